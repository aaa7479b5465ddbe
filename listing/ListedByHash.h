#pragma once
// The notification names that the reader marks listed rows by (TListedByHash), looked
// up by the folded hash the duplicate test computes for each row anyway.

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>

#include <vector>

class TListing;

// The notification names by the duplicate test's hash of a name (case folded), so that
// marking a stored row costs a probe and no hash of its own; a hit is compared exactly.
class TListedByHash {
public:
    explicit TListedByHash(const QStringList& names);
    // Names that are all ASCII (the same bytes in either encoding), with no string each
    // and no copy: room for count names, then AddAscii for each (count at most), its
    // bytes inside a buffer given to KeepBytes (one that owns its bytes, which then stay
    // where they are).
    explicit TListedByHash(qsizetype count);
    void KeepBytes(const QByteArray& bytes) { kept_.push_back(bytes); }
    void AddAscii(QByteArrayView name);
    // How many names were added (a name listed twice counts twice).
    qsizetype Count() const { return qsizetype(entries_.size()); }
    // Whether a name (bytes in the listing's encoding, h: its folded hash) is listed.
    bool Contains(QByteArrayView bytes, quint32 h, const TListing& listing) const;
    // Starts loading the slot a name of hash h is looked for in.
    void Prefetch(quint32 h) const { __builtin_prefetch(slots_.data() + (h & (slots_.size() - 1))); }

private:
    static constexpr quint32 kNotAscii = 0x80000000; // in TEntry::Length
    struct TEntry {
        const char* Utf8; // in utf8_ or a kept buffer
        quint32 Length;   // of the UTF-8 bytes, | kNotAscii
        qint32 Name;      // in names_; -1: none (an ASCII name)
    };
    struct TSlot {
        quint32 Hash;
        qint32 Entry; // -1: empty
    };
    void MakeSlots(qsizetype count);
    void Insert(quint32 hash, TEntry entry);
    QStringList names_;
    QByteArray utf8_;
    std::vector<QByteArray> kept_;
    std::vector<TEntry> entries_;
    std::vector<TSlot> slots_;
};

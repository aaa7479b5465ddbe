#pragma once
// The listing file format: the two location sections, the cut of an entry line and the
// alignment tests; every reader fills a TListing.

#include "listing/Listing.h"
#include "listing/IdentifierContent.h"
#include "platform/Errors.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <vector>

inline const QString kVariablesTitle = QStringLiteral("//** Variables locations **");
inline const QString kConstantsTitle = QStringLiteral("//** Constants locations **");

// False for an entry that names no identifier: the empty name, or a location title
// line (both come from a section with no entries of its own). Such entries are kept
// in the tables but never reported.
bool NamesAnIdentifier(QStringView name);
bool NamesAnIdentifier(QByteArrayView nameBytes);

// Status of a listing line. The address token is the text up to the first character
// with a code of 0 to 32 (a blank, a tab, ...), so tab-separated lines are judged by
// their address too.
QString GetAlignmentStatus(const QString& line);
// Status of an address field alone (used by re-evaluation): "Misaligned (odd address)"
// if the odd test passes, else "Misaligned (to DWord)" if the DWord test passes, else
// "Aligned". An empty address cannot be judged and gives "Not found".
QString GetAddressStatus(const QString& address);
const QString& GetAddressStatus(QStringView address);

// Case-insensitive key for names: Unicode case folding.
QString FoldName(const QString& name);

// Cuts one section line of the given kind ("V" or "C") and appends it as a row (line
// number 0), unless a row's name folds equal to its name. Looks at every row: for
// small stores.
void ParseLocationLine(const QString& line, const QString& kind, TListing& listing);
// The listing held as lines of text, into a fresh store (FilePath empty).
void ParseListing(const QStringList& lines, TListing& listing);
// The listing held as the file's bytes, into a fresh store (FilePath empty).
void ParseListingBytes(QByteArrayView bytes, TListing& listing, const QStringList* listed = nullptr);
// A file read as a listing that is none (RefuseNonListing).
class TNotAListingError : public TQuorvaneError {
public:
    using TQuorvaneError::TQuorvaneError;
};

// Throws TNotAListingError naming the file when what was read is no listing to judge: a
// binary file, or one that holds neither location title. Saying "nothing misaligned"
// for it would hide a wrong path. For listings only (an ELF store has no titles).
void RefuseNonListing(const TListing& listing, const QString& path);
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

// Gives the names to mark rows with (see ReadListing) when the reading first needs them,
// which is after the scan for the tables: a caller may still be loading them meanwhile.
// nullptr: no names, no marks.
using TListedSource = std::function<const TListedByHash*()>;

// Reads the listing at path into a fresh store (FilePath set). Throws TQuorvaneError
// (the store untouched) when the file cannot be read.
// With notification names (listed), every row whose name is one of them, exactly, is
// marked (TListing::Listed): looked up as the row is stored, with the hash its
// duplicate test computes anyway.
void ReadListing(const QString& path, TListing& listing, const QStringList* listed = nullptr);
void ReadListing(const QString& path, TListing& listing, const TListedSource& listed);
void ParseListingBytes(QByteArrayView bytes, TListing& listing, const TListedSource& listed);

// The listed-names table: the names' UTF-8 bytes in one arena, slots probed linearly by
// the folded hash the duplicate test computes anyway.
#include "listing/ListedByHash.h"

#include "listing/FoldedNameSet.h" // FoldedHash
#include "listing/Listing.h"

#include <algorithm>

// One arena for the names' UTF-8 bytes, and the names themselves shared with the
// caller's list: ten thousand names, each with a string of its own, cost more fresh
// memory than the look-ups they serve.
TListedByHash::TListedByHash(const QStringList& names) : names_(names)
{
    MakeSlots(names.size());
    qsizetype bytes = 0;
    for (const QString& name : names)
        bytes += name.size() * 3;
    utf8_.reserve(bytes); // whole: the entries point into it
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString& name = names[i];
        const qsizetype begin = utf8_.size();
        utf8_ += name.toUtf8();
        const QByteArrayView bytesOf(utf8_.constData() + begin, utf8_.size() - begin);
        const bool ascii = std::all_of(bytesOf.begin(), bytesOf.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (!ascii && QString::fromUtf8(bytesOf) != name) {
            utf8_.truncate(begin);
            continue; // a lone surrogate: no listing text equals it
        }
        const auto* units = reinterpret_cast<const char16_t*>(name.utf16());
        const quint32 h = quorvane_names::FoldedHash(units, name.size(), [&name] { return name; });
        Insert(h, TEntry{bytesOf.data(), quint32(bytesOf.size()) | (ascii ? 0 : kNotAscii), qint32(i)});
    }
}

TListedByHash::TListedByHash(qsizetype count)
{
    MakeSlots(count);
}

void TListedByHash::AddAscii(QByteArrayView name)
{
    // The hash of the same text as UTF-16 units, which the other constructor takes.
    const auto* units = reinterpret_cast<const unsigned char*>(name.data());
    const quint32 h = quorvane_names::FoldedHash(units, name.size(), [name] { return QString::fromLatin1(name); });
    Insert(h, TEntry{name.data(), quint32(name.size()), -1});
}

// Linear probing up to a load of 3/4: the table is fresh memory, and a probe that
// reaches a slot compares its hash before any bytes.
void TListedByHash::MakeSlots(qsizetype count)
{
    size_t size = 16;
    while (size * 3 < size_t(count) * 4)
        size *= 2;
    slots_.assign(size, TSlot{0, -1});
    entries_.reserve(size_t(count));
}

void TListedByHash::Insert(quint32 hash, TEntry entry)
{
    size_t s = hash & (slots_.size() - 1);
    while (slots_[s].Entry >= 0)
        s = (s + 1) & (slots_.size() - 1);
    slots_[s] = TSlot{hash, qint32(entries_.size())};
    entries_.push_back(entry);
}

bool TListedByHash::Contains(QByteArrayView bytes, quint32 h, const TListing& listing) const
{
    for (size_t s = h & (slots_.size() - 1); slots_[s].Entry >= 0; s = (s + 1) & (slots_.size() - 1)) {
        if (slots_[s].Hash != h)
            continue;
        const TEntry& e = entries_[size_t(slots_[s].Entry)];
        // UTF-8 text is equal exactly when its bytes are; an ASCII name has the same
        // bytes in either encoding.
        if ((!(e.Length & kNotAscii) || listing.Utf8()) ? bytes == QByteArrayView(e.Utf8, e.Length & ~kNotAscii)
                                                        : listing.Decode(bytes) == names_[e.Name])
            return true;
    }
    return false;
}

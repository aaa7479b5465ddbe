#pragma once
// The case-insensitive name set of the duplicate test: a listing keeps the first of
// names that are equal when case is ignored (Unicode case folding, FoldName).
//
// Names are held by their owner (a string list, or a store's undecoded bytes) and the
// set keeps only (hash, row) pairs. ASCII text, nearly every name, is folded on the fly
// eight characters a step; anything else is decoded and goes through FoldName. A name
// gets the same hash in either form, so both owners give the same answers.

#include "listing/ListingParser.h" // FoldName

#include <QString>

#include <algorithm>
#include <cstring>
#include <vector>

namespace quorvane_names {

// Case-insensitive hash and equality of names held as UTF-16 units or as undecoded
// bytes (of either encoding, whose bytes below 0x80 are ASCII). ASCII text is folded on
// the fly; anything else is decoded (decode() gives the text) and goes through FoldName.
// Same equivalence, and the same hash for a name in either form, as comparing FoldName.
inline char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

inline quint32 MixHash(quint32 h, char16_t c) { return (((h << 5) | (h >> 27)) ^ c) * 0x9E3779B1u; }

inline quint32 FinishHash(quint32 h)
{
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    return h;
}

constexpr quint64 kOnes = 0x0101010101010101ull;

// Eight ASCII bytes with their capital letters made small (no byte carries into the next).
inline quint64 LowerAscii8(quint64 w)
{
    const quint64 atLeastA = w + kOnes * (0x80 - 'A');
    const quint64 pastZ = w + kOnes * (0x80 - 'Z' - 1);
    return w | ((atLeastA & ~pastZ & (kOnes * 0x80)) >> 2);
}

inline quint64 MixWord(quint64 h, quint64 w)
{
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 32);
}

// Eight units at p as bytes; false when one is not ASCII.
inline bool LoadAscii8(const unsigned char* p, quint64& w)
{
    std::memcpy(&w, p, 8);
    return (w & (kOnes * 0x80)) == 0;
}
inline bool LoadAscii8(const char16_t* p, quint64& w)
{
    char16_t any = 0;
    w = 0;
    for (int k = 0; k < 8; ++k) {
        any |= p[k];
        w |= quint64(p[k] & 0xFF) << (8 * k);
    }
    return any < 0x80;
}

// Hash of ASCII text folded, eight characters a step; false when a unit is not ASCII.
template <class Unit>
bool AsciiFoldedHash(const Unit* p, qsizetype n, quint32& hash)
{
    quint64 h = 0x811C9DC5u + quint64(n);
    qsizetype i = 0;
    for (quint64 w; n - i >= 8; i += 8) {
        if (!LoadAscii8(p + i, w))
            return false;
        h = MixWord(h, LowerAscii8(w));
    }
    if (i < n) {
        quint64 w = 0;
        for (int k = 0; i + k < n; ++k) {
            if (p[i + k] >= 0x80)
                return false;
            w |= quint64(p[i + k]) << (8 * k);
        }
        h = MixWord(h, LowerAscii8(w));
    }
    h *= 0xC2B2AE3D27D4EB4Full;
    hash = quint32(h ^ (h >> 32));
    return true;
}

// Same hash for texts that fold equal, whichever form they come in: a name that folds
// to ASCII text gets the hash of that text.
template <class Unit, class Decode>
quint32 FoldedHash(const Unit* p, qsizetype n, Decode&& decode)
{
    quint32 hash = 0;
    if (AsciiFoldedHash(p, n, hash))
        return hash;
    const QString folded = FoldName(decode());
    const auto* units = reinterpret_cast<const char16_t*>(folded.constData());
    if (AsciiFoldedHash(units, folded.size(), hash))
        return hash;
    quint32 h = 0x811C9DC5u;
    for (qsizetype i = 0; i < folded.size(); ++i)
        h = MixHash(h, units[i]);
    return FinishHash(h);
}

template <class Unit, class DecodeA, class DecodeB>
bool FoldedEqual(const Unit* pa, qsizetype na, const Unit* pb, qsizetype nb, DecodeA&& decodeA, DecodeB&& decodeB)
{
    const qsizetype n = std::min(na, nb);
    for (qsizetype i = 0; i < n; ++i) {
        if ((pa[i] | pb[i]) >= 0x80)
            return FoldName(decodeA()) == FoldName(decodeB());
        if (LowerAscii(pa[i]) != LowerAscii(pb[i]))
            return false; // an ASCII prefix folds on its own
    }
    const Unit* longer = na > nb ? pa : pb;
    for (qsizetype i = n; i < std::max(na, nb); ++i)
        if (longer[i] >= 0x80)
            return FoldName(decodeA()) == FoldName(decodeB());
    return na == nb;
}

// Duplicate test on folded names without a folded copy per name: an open-addressing
// table keyed by a hash of the folded name. A slot is four bytes, the row and, in the
// bits the row does not need, a tag of the name's hash that spares most name
// comparisons: the table is fresh memory, which is dear.
// Names: the taken names, row by row: a type View, qsizetype size(), View at(row),
// quint32 Hash(View), bool FoldedEqual(View, View).
template <class Names>
class TFoldedNameTable {
public:
    using View = typename Names::View;

    explicit TFoldedNameTable(Names names) : names_(names)
    {
        Rehash(64, 0); // never empty, so Prefetch needs no test (GCC drops a prefetch behind one)
        for (qsizetype i = 0; i < names_.size(); ++i)
            Take(names_.at(i), names_.Hash(names_.at(i)), qint32(i));
    }
    // Room for count more names, rows up to that many beyond the names there are.
    void Reserve(qsizetype count)
    {
        const qsizetype wanted = (count_ + count) * 4 / 3 + 1;
        if (qsizetype(slots_.size()) < wanted)
            Rehash(wanted, names_.size() + count);
    }
    quint32 HashOf(View name) const { return names_.Hash(name); }
    // Starts loading the slot where a name of hash h is looked for (the look-up is a
    // cache miss in a large table; the caller does other work meanwhile).
    void Prefetch(quint32 h) const
    {
        __builtin_prefetch(slots_.data() + Home(h));
    }
    // True (and the name taken, as row names_.size()) when no taken name folds equal.
    bool Take(View name) { return Take(name, names_.Hash(name)); }
    bool Take(View name, quint32 h) { return Take(name, h, qint32(names_.size())); }
    // row: where the name stands among the names, when it is there already.
    bool Take(View name, quint32 h, qint32 row)
    {
        if (Full() || quint64(row) + 1 > rowMask_)
            Rehash(std::max<qsizetype>(64, qsizetype(slots_.size()) * 2), qsizetype(row) + 1);
        const quint32 tag = Tag(h);
        for (size_t i = Home(h);; i = Next(i)) {
            const quint32 slot = slots_[i];
            if (slot == 0) {
                slots_[i] = tag | quint32(row + 1);
                ++count_;
                return true;
            }
            if ((slot & ~rowMask_) == tag && names_.FoldedEqual(names_.at(qint32(slot & rowMask_) - 1), name))
                return false;
        }
    }

private:
    // Linear probing up to a load of 3/4. Its size is what Reserve asks, not the next
    // power of two: a hash picks its first slot by multiplying, not by masking.
    bool Full() const { return (count_ + 1) * 4 > qsizetype(slots_.size()) * 3; }
    size_t Home(quint32 h) const { return size_t((quint64(h) * slots_.size()) >> 32); }
    size_t Next(size_t i) const { return i + 1 == slots_.size() ? 0 : i + 1; }
    // The hash's low bits, where the row leaves room: its high bits pick the first slot,
    // so neighbours share those.
    quint32 Tag(quint32 h) const { return quint32(quint64(h) << rowBits_) & ~rowMask_; }

    // rows: one more than the largest row to be held.
    void Rehash(qsizetype atLeast, qsizetype rows)
    {
        std::vector<quint32> old(size_t(std::max<qsizetype>(64, atLeast)), 0);
        old.swap(slots_);
        const quint32 oldMask = rowMask_;
        rowMask_ = 1;
        rowBits_ = 1;
        while (rowMask_ < quint32(std::min<qsizetype>(std::max<qsizetype>(rows, qsizetype(slots_.size())), 0x7FFFFFFF))) {
            rowMask_ = rowMask_ * 2 + 1; // at least the rows, and every row a table this size can hold
            ++rowBits_;
        }
        count_ = 0;
        for (const quint32 slot : old) {
            if (slot == 0)
                continue;
            const qint32 row = qint32(slot & oldMask) - 1;
            const quint32 h = names_.Hash(names_.at(row));
            size_t i = Home(h);
            while (slots_[i] != 0)
                i = Next(i);
            slots_[i] = Tag(h) | quint32(row + 1);
            ++count_;
        }
    }

    Names names_;
    std::vector<quint32> slots_; // 0: empty; else the hash's tag bits | row + 1
    quint32 rowMask_ = 0;
    int rowBits_ = 0;
    qsizetype count_ = 0;
};

} // namespace quorvane_names

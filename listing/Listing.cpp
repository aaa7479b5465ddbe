/*
 * Packs a listing's rows into one byte text and answers look-ups by name, by former name and by
 * address order. AppendRow writes two length codes followed by name, address and size, while
 * SetStart records where rows begin. Flags, line runs, sections and source facts are kept beside
 * the text by row number, so RemoveRows has to move them all together. The look-ups are const but
 * fill caches on first use: the name index, the old-name index and the table of preceding rows.
 * Gap builds on RowBefore, which PrepareRowsBefore can spare a full ordering when the rows to ask
 * about are known.
 */
#include "listing/Listing.h"

#include "listing/ListingParser.h"
#include "platform/Errors.h"
#include "platform/TextDecoding.h"

#include <QHashFunctions>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>

// Gives the name's bytes in the listing's encoding, or none when no text of the listing can equal
// it. Callers can then compare bytes and need not decode a string for each row.
std::optional<QByteArray> EncodeName(const QString& name, const TListing& listing)
{
    QByteArray bytes;
    if (listing.Utf8()) {
        bytes = name.toUtf8();
    } else {
        // The byte table turned round, built on the first call and reused. A character that no
        // byte stands for is missing from it, and the name is then given up as a whole.
        static const auto inverse = [] {
            QHash<char16_t, char> map;
            for (unsigned b = 0; b < 256; ++b)
                map.insert(Windows1252ToUnicode(static_cast<unsigned char>(b)), char(b));
            return map;
        }();
        bytes.reserve(name.size());
        for (QChar c : name) {
            const auto it = inverse.constFind(c.unicode());
            if (it == inverse.constEnd())
                return std::nullopt;
            bytes += *it;
        }
    }
    if (listing.Decode(bytes) != name)
        return std::nullopt; // e.g. a lone surrogate
    return bytes;
}

QString NameKey(const QString& name, const TListing& listing)
{
    return listing.ExactCase() ? name : FoldName(name);
}

// A name that cannot be encoded still gets an entry, an empty one, so that position i in keys_
// stays position i in names.
TListedNames::TListedNames(const QStringList& names, const TListing& listing)
{
    keys_.reserve(size_t(names.size()));
    for (const QString& name : names)
        keys_.push_back(EncodeName(name, listing));
    index_.emplace(qsizetype(keys_.size()), [this](qsizetype i) { return Key(i); });
}

qsizetype TListedNames::Find(QByteArrayView name) const
{
    return index_->Find(name, [this](qsizetype i) { return Key(i); });
}

std::vector<std::pair<QString, QString>> MatchedByOldName(const QStringList& names, const TListing& listing)
{
    std::vector<std::pair<QString, QString>> matched;
    if (!listing.HasOldNames())
        return matched;
    // Pairs each name asked for with the present name of the row that used to bear it. A name that
    // some row bears today is skipped, as it needs no detour.
    for (const QString& name : names) {
        if (listing.FindRow(name) >= 0)
            continue;
        const qsizetype row = listing.FindOldName(name);
        if (row >= 0)
            matched.emplace_back(name, listing.Name(row));
    }
    return matched;
}

// The index is built on the first call and takes in just the rows whose address starts with "0x";
// a row without such an address is not found by its name.
qsizetype TListing::FindRow(const QString& name) const
{
    const std::optional<QByteArray> bytes = EncodeName(name, *this);
    if (!bytes)
        return -1;
    const auto nameOf = [this](qsizetype row) -> std::optional<QByteArrayView> { return NameBytes(row); };
    if (!index_)
        index_.emplace(Count(), [&](qsizetype row) -> std::optional<QByteArrayView> {
            // Held in a local because the view may point into the object itself, when the address
            // text had to be rebuilt from its number.
            const TAddressBytes address = AddressBytes(row);
            if (!address.View().startsWith("0x"))
                return std::nullopt;
            return NameBytes(row);
        });
    return index_->Find(*bytes, nameOf);
}

// The type's own demand outranks the two status bits: an address that passes the general alignment
// tests still reads as misaligned when kForType is set.
const QString& TListing::Status(qsizetype row) const
{
    static const QString* const statuses[] = {&kStatusNotFound, &kStatusAligned, &kStatusOdd, &kStatusDWord};
    const quint8 flags = flags_[size_t(row)];
    return flags & kForType ? kStatusForType : *statuses[flags & kStatusMask];
}

const QString& TListing::Kind(qsizetype row) const
{
    return flags_[size_t(row)] & kConstant ? kKindConstant : kKindVariable;
}

TIdentifierContent TListing::Identifier(qsizetype row) const
{
    return TIdentifierContent{Name(row), Status(row), Address(row), Kind(row), Size(row)};
}

void TListing::Reserve(qsizetype rows, qsizetype bytes)
{
    offsets_.reserve(offsets_.size() + size_t(rows));
    ReserveGroups();
    flags_.reserve(flags_.size() + size_t(rows));
    // Two length bytes a row besides its fields.
    if (capacity_ - used_ < bytes + 2 * rows)
        Grow(bytes + 2 * rows);
}

quint32 TListing::TParts::WideStart(qsizetype i) const
{
    return WideStarts[Groups[size_t(i) / kGroupRows].Wide + size_t(i) % kGroupRows];
}

// Records where row i begins, as a 16-bit distance from the start of its group. A distance that
// does not fit gives the group a block of full 32-bit starts, and kWideOffset then marks the rows
// to be read from there. Index i must be an existing entry or exactly the next one, and a group's
// first row must be set before its others.
void TListing::SetStart(size_t i, quint32 start)
{
    const size_t g = i / kGroupRows;
    if (i % kGroupRows == 0) {
        const TGroup group{start, kNarrow};
        if (g == groups_.size())
            groups_.push_back(group);
        else
            groups_[g] = group;
        // The text position from which a further row of this group would make wideStarts_
        // reallocate. There is no such position when a whole block still fits its capacity.
        wideLimit_ = wideStarts_.capacity() - wideStarts_.size() >= kGroupRows ? ~quint64(0)
                                                                               : quint64(start) + kWideOffset;
    }
    TGroup& group = groups_[g];
    quint16 offset = kWideOffset;
    // Once a group is wide, its later rows go to the block too, while the earlier ones keep their
    // short distances; a reader has to decide by the row's offset and not by the group.
    if (group.Wide == kNarrow && start - group.Base < kWideOffset) {
        offset = quint16(start - group.Base);
    } else {
        if (group.Wide == kNarrow) {
            group.Wide = quint32(wideStarts_.size());
            wideStarts_.resize(wideStarts_.size() + kGroupRows);
            wideLimit_ = ~quint64(0);
        }
        wideStarts_[group.Wide + i % kGroupRows] = start;
    }
    // An index inside the list is a rewrite, as RemoveRows does when rows move down; otherwise the
    // offset is appended.
    if (i < offsets_.size()) {
        offsets_[i] = offset;
        return;
    }
    if (offsets_.size() == offsets_.capacity()) {
        offsets_.reserve(offsets_.capacity() * 2);
        ReserveGroups();
    }
    offsets_.push_back(offset);
}

// Makes room for n more bytes behind used_, at least doubling the buffer so that repeated appends
// stay cheap. The old buffer is freed, so byte views into the text do not outlive this call.
void TListing::Grow(qsizetype n)
{
    qsizetype larger = std::max<qsizetype>(capacity_ * 2, 1024);
    while (larger - used_ < n)
        larger *= 2;
    std::unique_ptr<char[]> bigger(new char[size_t(larger)]); // not zeroed: only written parts are read
    if (used_ > 0)
        std::memcpy(bigger.get(), text_.get(), size_t(used_));
    text_ = std::move(bigger);
    capacity_ = larger;
}

QString TListing::Decode(QByteArrayView bytes) const
{
    if (bytes.isEmpty())
        return QString();
    return utf8_ ? DecodeUtf8Piece(bytes) : DecodeWindows1252(bytes);
}

namespace {

struct TCompactAddress {
    // The number alone would lose leading zeros, so the count of digits travels with it.
    quint64 Value;
    quint32 Code;
    qsizetype Digits;
};

// "0x" and 1 to 16 hexadecimal digits of one letter case, as a number and its code
// (see TListing::Spans); none for any other text, which is kept as it stands.
std::optional<TCompactAddress> CompactAddress(QByteArrayView text)
{
    // At least one digit means at least three characters, which makes the two prefix reads below
    // valid; more than 16 digits would not fit 64 bits.
    const qsizetype digits = text.size() - 2;
    if (digits < 1 || digits > 16 || text[0] != '0' || text[1] != 'x')
        return std::nullopt;
    quint64 value = 0;
    bool upper = false;
    bool lower = false;
    for (qsizetype i = 2; i < text.size(); ++i) {
        const char c = text[i];
        quint64 d;
        if (c >= '0' && c <= '9') {
            d = quint64(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            d = quint64(c - 'A' + 10);
            upper = true;
        } else if (c >= 'a' && c <= 'f') {
            d = quint64(c - 'a' + 10);
            lower = true;
        } else {
            return std::nullopt;
        }
        value = value << 4 | d;
    }
    // The code has room for one letter case per address, so a mixed text such as "0xAb" could not
    // be restored exactly and is stored as text instead.
    if (upper && lower)
        return std::nullopt;
    // An odd code marks a number, an even one (twice the length) a text. "0x08001A2C" has 8 digits
    // with capitals: 1 + 2 * (7 + 16) = 47. In lower case or with no letters, 8 digits give 15.
    // The largest code is 63, so it fits one length byte.
    return TCompactAddress{value, quint32(1 + 2 * ((digits - 1) + (upper ? 16 : 0))), digits};
}

// Writes seven bits a byte, lowest first, with the top bit set on all but the last: 300 becomes AC
// 02. Returns the position behind the last byte written.
char* WriteLength(char* p, quint64 value)
{
    while (value >= 0x80) {
        *p++ = char(0x80 | (value & 0x7F));
        value >>= 7;
    }
    *p++ = char(value);
    return p;
}

} // namespace

void TListing::AppendLine(qsizetype row, quint32 line)
{
    if (!lineRuns_.empty()) {
        const TLineRun& run = lineRuns_.back();
        const quint64 expected = run.Line == 0 ? 0 : quint64(run.Line) + quint64(row - run.Row);
        if (expected == line)
            return;
    }
    lineRuns_.push_back(TLineRun{qint32(row), line});
}

qint64 TListing::Line(qsizetype row) const
{
    // Finds the first run that begins after the row; the one before it covers the row. With the
    // runs {0, 10} and {3, 20}, row 2 gives 10 + 2 = 12.
    const auto it = std::upper_bound(lineRuns_.begin(), lineRuns_.end(), row,
                                     [](qsizetype r, const TLineRun& run) { return r < run.Row; });
    if (it == lineRuns_.begin())
        return 0;
    const TLineRun& run = *(it - 1);
    return run.Line == 0 ? 0 : qint64(run.Line) + (row - run.Row);
}

// The three fields must not be views into this listing's own text, since Grow may free it before
// they are copied. The size gets no length of its own: it reaches to the start of the next row.
void TListing::AppendRow(QByteArrayView name, QByteArrayView address, QByteArrayView size,
                         quint8 flags, qint64 line, std::optional<quint16> section)
{
    Changed();
    const qsizetype fields = name.size() + address.size() + size.size();
    const qsizetype room = fields + 20; // the two lengths take at most ten bytes each
    // Tested before a byte is written, because row starts are held in 32 bits and would wrap
    // beyond this.
    if (quint64(used_) + quint64(room) > 0xFFFFFFFFu)
        throw TQuorvaneError(QStringLiteral("The listing's identifiers take more than 4 GiB: too large to check."));
    if (capacity_ - used_ < room)
        Grow(room);
    char* p = text_.get() + used_;
    p = WriteLength(p, quint64(name.size()));
    const std::optional<TCompactAddress> compact = CompactAddress(address);
    p = WriteLength(p, compact ? compact->Code : quint64(address.size()) * 2);
    auto put = [&p](QByteArrayView field) {
        if (!field.isEmpty())
            std::memcpy(p, field.data(), size_t(field.size()));
        p += field.size();
    };
    put(name);
    if (compact) {
        quint64 value = compact->Value;
        // Two digits a byte, lowest byte first, an odd count rounded up: the 8 digits of
        // 0x08001A2C are stored as 2C 1A 00 08, and 7 digits would take 4 bytes as well.
        for (qsizetype k = (compact->Digits + 1) / 2; k > 0; --k, value >>= 8)
            *p++ = char(value & 0xFF);
    } else {
        put(address);
    }
    put(size);
    used_ = p - text_.get();
    // Most rows: the next offset in a narrow group, with room.
    const size_t end = offsets_.size();
    // The offset stored here is the end of the new row and at the same time the start of the next,
    // so offsets_ stays one entry longer than the rows.
    const TGroup& group = groups_.back();
    if (end % kGroupRows != 0 && group.Wide == kNarrow && quint32(used_) - group.Base < kWideOffset
        && end < offsets_.capacity())
        offsets_.push_back(quint16(quint32(used_) - group.Base));
    else
        SetStart(end, quint32(used_));
    // Only facts of the type decide kForType.
    flags_.push_back(quint8((flags & ~(kForType | kNoIdentifier)) | (NamesAnIdentifier(name) ? 0 : kNoIdentifier)));
    const qsizetype row = Count() - 1;
    AppendLine(row, quint32(std::clamp<qint64>(line, 0, 0xFFFFFFFF))); // 0: unknown
    // sections_ stays empty until a row comes with a section of its own; from then on it has an
    // entry for each row. A row that brings none counts as section 1 when constant and 0
    // otherwise.
    if (section || !sections_.empty()) {
        if (sections_.empty()) {
            sections_.reserve(flags_.capacity());
            for (qsizetype r = 0; r < row; ++r)
                sections_.push_back(Section(r));
        }
        sections_.push_back(section ? *section : quint16(flags & kConstant ? 1 : 0));
    }
    if (!sourceOf_.empty())
        sourceOf_.emplace_back();
    // Notes whether the rows still come in ascending order of section and address, which lets
    // RowBefore do without a table. Equal addresses keep the order, rows without a hexadecimal
    // address are passed over, and one step back ends it for good. The row's offset and flags must
    // already be stored, as AddressValue and Section read them.
    if (ordered_) {
        if (const std::optional<quint64> value = compact ? std::optional<quint64>(compact->Value) : AddressValue(row)) {
            const quint16 in = Section(row);
            if (lastAddressed_ >= 0 && (in < lastSection_ || (in == lastSection_ && *value < lastAddress_)))
                ordered_ = false;
            lastAddressed_ = row;
            lastAddress_ = *value;
            lastSection_ = in;
        }
    }
}

// The row numbers must ascend without repeats: they are searched by halving here and matched one
// after the other in the loop below.
void TListing::RemoveRows(const std::vector<qsizetype>& rows)
{
    Changed();
    if (!oldNames_.empty()) {
        // Old names follow their rows to the new row numbers (the order stays).
        size_t kept = 0;
        for (const TOldName& entry : oldNames_) {
            // The distance to this position is the number of removed rows below the entry: with
            // rows 2 and 5 taken out, the old name of row 7 moves to row 5.
            const auto at = std::lower_bound(rows.begin(), rows.end(), qsizetype(entry.Row));
            if (at != rows.end() && *at == entry.Row)
                continue;
            oldNames_[kept] = entry;
            oldNames_[kept].Row = qint32(entry.Row - (at - rows.begin()));
            ++kept;
        }
        oldNames_.resize(kept);
        oldIndex_.reset();
    }
    // Rows keep their text back to back, so the text after a removed row moves down.
    // The starts are rewritten in place as rows move down: a row's old start is read
    // before anything at or after its number is written, except its group's, which is
    // kept aside when the first of the group is read; the wide blocks are made anew.
    const std::vector<quint32> oldWide = std::exchange(wideStarts_, {});
    TGroup oldGroup = groups_[0];
    const auto oldStart = [&](qsizetype i) {
        if (size_t(i) % kGroupRows == 0)
            oldGroup = groups_[size_t(i) / kGroupRows];
        const quint16 offset = offsets_[size_t(i)];
        return offset != kWideOffset ? oldGroup.Base + offset : oldWide[oldGroup.Wide + size_t(i) % kGroupRows];
    };
    std::vector<TLineRun> runs;
    size_t next = 0;
    size_t run = 0;
    qsizetype kept = 0;
    qsizetype write = 0; // text position of the next kept row
    qint64 end = oldStart(0);
    for (qsizetype row = 0; row < Count(); ++row) {
        while (run + 1 < lineRuns_.size() && lineRuns_[run + 1].Row <= row)
            ++run;
        const qint64 begin = end;
        // Read for removed rows too: it is the next row's begin, and oldStart relies on being
        // asked for the starts in turn, as it picks up a group's old values at the group's first
        // row.
        end = oldStart(row + 1);
        if (next < rows.size() && rows[next] == row) {
            ++next;
            continue;
        }
        if (begin != write)
            std::memmove(text_.get() + write, text_.get() + begin, size_t(end - begin));
        SetStart(size_t(kept), quint32(write));
        flags_[size_t(kept)] = flags_[size_t(row)];
        const TLineRun& from = lineRuns_[run];
        const quint32 line = from.Line == 0 ? 0 : quint32(from.Line + quint32(row - from.Row));
        if (runs.empty() || (runs.back().Line == 0 ? line != 0 : line != runs.back().Line + quint32(kept - runs.back().Row)))
            runs.push_back(TLineRun{qint32(kept), line});
        if (!sections_.empty())
            sections_[size_t(kept)] = sections_[size_t(row)];
        if (!sourceOf_.empty())
            sourceOf_[size_t(kept)] = sourceOf_[size_t(row)]; // the facts of removed rows stay unused
        write += end - begin;
        ++kept;
    }
    // The end of the last kept row, which also serves as the start of the next row appended.
    SetStart(size_t(kept), quint32(write));
    offsets_.resize(size_t(kept) + 1);
    groups_.resize(size_t(kept) / kGroupRows + 1);
    flags_.resize(size_t(kept));
    lineRuns_ = std::move(runs);
    if (!sections_.empty())
        sections_.resize(size_t(kept));
    if (!sourceOf_.empty())
        sourceOf_.resize(size_t(kept));
    used_ = write;
    // Taking rows out keeps the others' order; only the last addressed row moves.
    lastAddressed_ = -1;
    for (qsizetype row = kept - 1; row >= 0 && lastAddressed_ < 0; --row)
        if (AddressValue(row))
            lastAddressed_ = row;
}

namespace {

// Digit values by byte, 0xFF for a byte that is no hexadecimal digit: a table look-up
// a digit, since every row's address is read when the rows are ordered.
constexpr std::array<quint8, 256> kHexDigits = [] {
    std::array<quint8, 256> table{};
    table.fill(0xFF);
    for (int c = '0'; c <= '9'; ++c)
        table[size_t(c)] = quint8(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
        table[size_t(c)] = quint8(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c)
        table[size_t(c)] = quint8(c - 'A' + 10);
    return table;
}();

std::optional<quint64> HexValue(QByteArrayView digits)
{
    if (digits.isEmpty() || digits.size() > 16)
        return std::nullopt;
    quint64 value = 0;
    quint8 bad = 0;
    for (char c : digits) {
        const quint8 d = kHexDigits[static_cast<unsigned char>(c)];
        // A true digit has an empty upper half, while the table's 0xFF leaves bits in bad.
        // Collecting them and testing once after the loop spares a branch for each digit.
        bad |= d & 0xF0;
        value = value << 4 | (d & 0x0F);
    }
    if (bad)
        return std::nullopt;
    return value;
}

} // namespace

// Gives the address as the listing wrote it. For a text the view points into the listing; for a
// number it points into the returned object's own buffer, so that object must live as long as the
// view is used.
TListing::TAddressBytes TListing::AddressBytes(qsizetype row) const
{
    const TSpans s = Spans(row);
    TAddressBytes bytes;
    if (!(s.AddressCode & 1)) {
        bytes.view_ = QByteArrayView(s.Address, s.AddressLength);
        return bytes;
    }
    const qsizetype digits = CompactDigits(s.AddressCode);
    // Codes of numbers without capitals end at 31 and those with capitals begin at 33, so one
    // comparison tells the letter case.
    const char* hex = s.AddressCode > 32 ? "0123456789ABCDEF" : "0123456789abcdef";
    quint64 value = 0;
    for (qsizetype k = s.AddressLength - 1; k >= 0; --k)
        value = value << 8 | static_cast<unsigned char>(s.Address[k]);
    bytes.made_[0] = '0';
    bytes.made_[1] = 'x';
    // Fills the digits from the right, which brings back leading zeros: the bytes 2C 1A 00 08 with
    // code 47 give "0x08001A2C" again.
    for (qsizetype i = digits; i >= 1; --i, value >>= 4)
        bytes.made_[1 + i] = hex[value & 0xF];
    bytes.view_ = QByteArrayView(bytes.made_, digits + 2);
    return bytes;
}

// Reads a packed address straight from its bytes. An address kept as text still has a value if it
// is "0x" with 1 to 16 hexadecimal digits, mixed letter case included.
std::optional<quint64> TListing::AddressValue(qsizetype row) const
{
    const TSpans s = Spans(row);
    if (s.AddressCode & 1) {
        quint64 value = 0;
        for (qsizetype k = s.AddressLength - 1; k >= 0; --k)
            value = value << 8 | static_cast<unsigned char>(s.Address[k]);
        return value;
    }
    // Plain byte tests: every row's address is read when the rows are ordered.
    const char* p = s.Address;
    if (s.AddressLength < 3 || p[0] != '0' || p[1] != 'x')
        return std::nullopt;
    return HexValue(QByteArrayView(p + 2, s.AddressLength - 2));
}

std::optional<quint64> TListing::SizeValue(qsizetype row) const
{
    const QByteArrayView text = SizeBytes(row);
    if (text.startsWith("0x"))
        return HexValue(text.sliced(2));
    // Nineteen decimal digits stay below 2 to the power of 64, so the sum below cannot overflow; a
    // longer text gives no value.
    if (text.isEmpty() || text.size() > 19)
        return std::nullopt;
    quint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + quint64(c - '0');
    }
    return value;
}

// Returns the row that comes just before this one by section, address and row number, or -1 when
// the row has no hexadecimal address or is the first of its section. It tries the cheapest source
// first: the neighbours above, then the prepared answers, then a table of all rows.
qsizetype TListing::RowBefore(qsizetype row) const
{
    if (ordered_ && before_.empty()) {
        // The nearest row above with a hexadecimal address; a few rows without one (the
        // entry of an empty table) are stepped over, many send the rows to the table.
        if (!AddressValue(row))
            return -1;
        qsizetype r = row - 1;
        // Since the rows are in order, the nearest addressed row above decides: if it lies in
        // another section, this row is the first of its own. After eight rows without an address
        // the search is left to the table.
        for (int steps = 0; r >= 0 && steps < 8; --r, ++steps)
            if (AddressValue(r))
                return Section(r) == Section(row) ? r : -1;
        if (r < 0)
            return -1;
    }
    // A row that was not among those prepared is not in this list and falls through to the full
    // table, which from then on answers for all rows.
    if (before_.empty() && !someBefore_.empty()) {
        const auto it = std::lower_bound(someBefore_.begin(), someBefore_.end(), row,
                                         [](const std::pair<qint32, qint32>& e, qsizetype r) { return e.first < r; });
        if (it != someBefore_.end() && it->first == row)
            return it->second;
    }
    if (before_.empty() && Count() > 0)
        OrderAllRows();
    return before_[size_t(row)];
}

namespace {

// A row's place in the order "the object before" follows: section, address, row.
// Compared as one number, high to low.
struct TRankKey {
    quint64 High; // section above the address's upper 48 bits
    quint64 Low;  // the address's lower 16 bits above the row
    friend bool operator<(const TRankKey& a, const TRankKey& b)
    {
        return a.High < b.High || (a.High == b.High && a.Low < b.Low);
    }
};

// For section 1, address 0x20001234 and row 5, High holds 1 above 0x2000 and Low holds 0x1234
// above 5. The row number breaks ties between equal addresses, so two rows never share a key.
TRankKey RankKey(quint16 section, quint64 address, qint32 row)
{
    return TRankKey{quint64(section) << 48 | address >> 16, (address & 0xFFFF) << 32 | quint32(row)};
}

} // namespace

// Finds the preceding rows of a few given rows in one pass over the listing, where OrderAllRows
// would sort them all. The answers replace those of an earlier call.
void TListing::PrepareRowsBefore(const std::vector<int>& rows) const
{
    if (!before_.empty() || ordered_ || rows.empty())
        return; // answered in place already
    // The findings' keys, sorted; then each row is put against the first finding ranked
    // above it, whose object before it may be. A row ranked below a finding one up is
    // no candidate: that finding, or one between, ranks higher.
    std::vector<TRankKey> keys;
    keys.reserve(rows.size());
    std::vector<std::pair<qint32, qint32>> answers;
    answers.reserve(rows.size());
    for (int row : rows) {
        answers.emplace_back(row, -1);
        if (const std::optional<quint64> address = AddressValue(row))
            keys.push_back(RankKey(Section(row), *address, row));
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end(),
                           [](const TRankKey& a, const TRankKey& b) { return !(a < b) && !(b < a); }),
               keys.end());
    // best[i] is the highest key seen so far that ranks below keys[i] and not below keys[i - 1];
    // bestRow[i] is its row, -1 while there is none.
    std::vector<TRankKey> best(keys.size());
    std::vector<qint32> bestRow(keys.size(), -1);
    const size_t k = keys.size();
    for (qsizetype r = 0; r < Count() && k > 0; ++r) {
        const std::optional<quint64> address = AddressValue(r);
        if (!address)
            continue;
        const quint16 section = Section(r);
        const TRankKey key = RankKey(section, *address, qint32(r));
        // The first key above: a search without branches on the comparisons.
        size_t lo = 0;
        for (size_t n = k; n > 1;) {
            const size_t half = n / 2;
            lo = !(key < keys[lo + half]) ? lo + half : lo;
            n -= half;
        }
        // lo is now the number of findings ranked at or below this row. A finding therefore does
        // not meet itself but is a candidate for the next one: with findings at 0x10 and 0x20, the
        // row at 0x10 is offered to 0x20, and a row at 0x18 then beats it.
        lo += !(key < keys[lo]);
        // Keys sort by section first, so if the first finding above lies in another section, no
        // finding above is in this row's.
        if (lo == k || quint16(keys[lo].High >> 48) != section)
            continue;
        if (bestRow[lo] < 0 || best[lo] < key) {
            best[lo] = key;
            bestRow[lo] = qint32(r);
        }
    }
    for (auto& [row, before] : answers) {
        const std::optional<quint64> address = AddressValue(row);
        if (!address)
            continue;
        const TRankKey key = RankKey(Section(row), *address, row);
        // The row's own key is certain to be among the keys, so the search lands exactly on it.
        before = bestRow[size_t(std::lower_bound(keys.begin(), keys.end(), key) - keys.begin())];
    }
    // RowBefore searches this list by halving, so it must be sorted by row; a row given twice has
    // equal entries, of which one is dropped.
    std::sort(answers.begin(), answers.end());
    answers.erase(std::unique(answers.begin(), answers.end()), answers.end());
    someBefore_ = std::move(answers);
}

void TListing::OrderAllRows() const
{
    before_.assign(size_t(Count()), -1);
    // A compiler writes its tables in address order: then one pass over the rows
    // tells each its predecessor, with no sort and no table of keys (whose fresh
    // memory costs more than the pass on a large listing).
    bool ordered = true;
    qsizetype last = -1;
    quint64 lastAddress = 0;
    quint16 lastSection = 0;
    for (qsizetype r = 0; r < Count() && ordered; ++r) {
        const std::optional<quint64> address = AddressValue(r);
        if (!address)
            continue;
        const quint16 section = Section(r);
        if (last >= 0 && (section < lastSection || (section == lastSection && *address < lastAddress)))
            ordered = false;
        else if (last >= 0 && section == lastSection)
            before_[size_t(r)] = qint32(last);
        last = r;
        lastAddress = *address;
        lastSection = section;
    }
    if (ordered)
        return;
    // (section, address, row) of every row with a hexadecimal address, put in that order
    // by a radix sort, least significant byte first: taken in row order and stable, so
    // the row needs no pass, and a byte that every key shares (the upper bytes of a
    // firmware's addresses, the section of a listing's table) none either.
    struct TKey {
        quint64 Address;
        qint32 Row;
        quint16 Section;
    };
    std::vector<TKey> keys;
    keys.reserve(size_t(Count()));
    for (qsizetype r = 0; r < Count(); ++r)
        if (const std::optional<quint64> address = AddressValue(r))
            keys.push_back({*address, qint32(r), Section(r)});
    std::vector<TKey> other(keys.size());
    // Counts go one place up, so after summing, counts[b] is where byte b begins. For the bytes 2,
    // 0, 2 the zero goes to place 0 and the twos to 1 and 2, in their old order. Each pass has to
    // keep that order, or it would undo the passes before it.
    auto pass = [&](auto byteOf) {
        std::array<size_t, 257> counts{};
        for (const TKey& key : keys)
            ++counts[size_t(byteOf(key)) + 1];
        for (size_t b = 0; b < 256; ++b)
            if (counts[b + 1] == keys.size())
                return; // one value for all
        for (size_t b = 1; b < 257; ++b)
            counts[b] += counts[b - 1];
        for (const TKey& key : keys)
            other[counts[byteOf(key)]++] = key;
        keys.swap(other);
    };
    for (int shift = 0; shift < 64; shift += 8)
        pass([shift](const TKey& key) { return quint8(key.Address >> shift); });
    // The section passes come last because the section outranks the address.
    for (int shift = 0; shift < 16; shift += 8)
        pass([shift](const TKey& key) { return quint8(key.Section >> shift); });
    // The attempt above may have filled in some rows before it met one out of order, so the table
    // is cleared first.
    std::fill(before_.begin(), before_.end(), -1);
    for (size_t k = 1; k < keys.size(); ++k)
        if (keys[k - 1].Section == keys[k].Section)
            before_[size_t(keys[k].Row)] = keys[k - 1].Row;
}

// Counts the free bytes between the end of the object before and this one: 8 bytes at 0x100
// followed by an object at 0x110 leave 8, and 0 means that they touch. There is no value without a
// row before or a readable size.
std::optional<quint64> TListing::Gap(qsizetype row) const
{
    const qsizetype before = RowBefore(row);
    if (before < 0)
        return std::nullopt;
    const std::optional<quint64> size = SizeValue(before);
    if (!size)
        return std::nullopt;
    // Both values exist, since RowBefore gives a row only when it and the row asked about have
    // hexadecimal addresses.
    const quint64 start = *AddressValue(before);
    const quint64 address = *AddressValue(row);
    // Compared by subtraction because start plus size could overflow.
    if (*size > address - start) // address >= start by the order
        return std::nullopt; // they overlap (aliases, or a size larger than the room)
    return address - start - *size;
}

QString TListing::OldName(qsizetype row) const
{
    // oldNames_ is kept sorted by row, with entries just for rows that have an old name; the
    // others give an empty string.
    const auto it = std::lower_bound(oldNames_.begin(), oldNames_.end(), row,
                                     [](const TOldName& entry, qsizetype r) { return entry.Row < r; });
    if (it == oldNames_.end() || it->Row != row)
        return QString();
    return QString::fromUtf8(oldText_.constData() + it->Offset, qsizetype(it->Size));
}

void TListing::SetOldName(qsizetype row, const QString& name)
{
    SetOldNameUtf8(row, QByteArrayView(name.toUtf8()));
}

// Sets, replaces or, with an empty text, removes a row's old name. The index by old name is
// dropped first, as it would otherwise go on answering from the earlier names.
void TListing::SetOldNameUtf8(qsizetype row, QByteArrayView utf8)
{
    oldIndex_.reset();
    // Names usually set in row order go straight to the end; any other row is searched for, so
    // that the insertion below keeps the list sorted.
    auto it = oldNames_.empty() || oldNames_.back().Row < row
                  ? oldNames_.end()
                  : std::lower_bound(oldNames_.begin(), oldNames_.end(), row,
                                     [](const TOldName& entry, qsizetype r) { return entry.Row < r; });
    const bool present = it != oldNames_.end() && it->Row == row;
    if (utf8.isEmpty()) {
        if (present)
            oldNames_.erase(it);
        return;
    }
    // A replaced name's bytes stay unused in the text: names are set once in practice.
    const TOldName entry{qint32(row), quint32(oldText_.size()), quint32(utf8.size())};
    oldText_.append(utf8.data(), utf8.size());
    if (present)
        *it = entry;
    else
        oldNames_.insert(it, entry);
}

// Finds the row that used to bear the name, provided that exactly one did: if rows 3 and 8 were
// both once called x, the answer for x is -1. The index for this is built on the first call after
// a change.
qsizetype TListing::FindOldName(const QString& name) const
{
    if (oldNames_.empty())
        return -1;
    if (!oldIndex_) {
        oldIndex_.emplace();
        oldIndex_->reserve(qsizetype(oldNames_.size()));
        for (const TOldName& entry : oldNames_) {
            const QString old = QString::fromUtf8(oldText_.constData() + entry.Offset, qsizetype(entry.Size));
            const auto known = oldIndex_->find(old);
            if (known == oldIndex_->end())
                oldIndex_->insert(old, entry.Row);
            else
                *known = -1; // two rows had that name
        }
    }
    const auto it = oldIndex_->constFind(name);
    if (it == oldIndex_->cend() || *it < 0)
        return -1;
    // A row that bears the name now takes it.
    if (FindRow(name) >= 0)
        return -1;
    return *it;
}

void TListing::SetSource(qsizetype row, TSourceFacts facts)
{
    // Read before the facts are moved away in the next statement.
    const quint32 line = facts.Line;
    SetSource(row, AddSharedSource(std::move(facts)), line);
}

// The returned number stays valid because entries are only added at the end, which lets several
// rows refer to the same facts.
qint32 TListing::AddSharedSource(TSourceFacts facts)
{
    sources_.push_back(std::move(facts));
    return qint32(sources_.size() - 1);
}

// Ties a row to facts added earlier by AddSharedSource and settles its kForType flag from their
// alignment. The first call makes room for all present rows, and AppendRow keeps the list in step
// afterwards.
void TListing::SetSource(qsizetype row, qint32 shared, quint32 line)
{
    if (sourceOf_.empty()) {
        sourceOf_.reserve(flags_.capacity());
        sourceOf_.resize(size_t(Count()));
    }
    const std::optional<quint32> alignment = sources_[size_t(shared)].Alignment;
    const std::optional<quint64> address = AddressValue(row);
    quint8& flags = flags_[size_t(row)];
    // With an alignment of 4, address 0x20000002 leaves 2 and is flagged, while 0x20000004 is not.
    // Asking for more than 1 first also keeps a zero out of the division. Where the test fails, a
    // flag set by earlier facts is cleared.
    const bool forType = alignment && *alignment > 1 && address && (flags & kStatusMask) != kNotFound
                         && *address % *alignment != 0;
    flags = quint8(forType ? flags | kForType : flags & ~kForType);
    sourceOf_[size_t(row)] = TSourceRow{shared, line};
}

// Always gives a full row: a name without a match comes back with the "Not found" status, unknown
// kind and placeholders, so callers need no separate test.
TIdentifierContent FindIdentifier(const TListing& listing, const QString& name)
{
    const qsizetype row = listing.FindRow(name);
    if (row < 0)
        return TIdentifierContent{name, kStatusNotFound, kPlaceholder, kKindUnknown, kPlaceholder};
    return TIdentifierContent{name, listing.Status(row), listing.Address(row), listing.Kind(row),
                              listing.Size(row)};
}

// This and the three getters after it each look the name up anew and build the whole row for one
// field; for several fields of one name, a single FindIdentifier does the work once.
QString GetIdentifierStatus(const TListing& listing, const QString& name)
{
    return FindIdentifier(listing, name).Status;
}

QString GetIdentifierAddress(const TListing& listing, const QString& name)
{
    return FindIdentifier(listing, name).Address;
}

QString GetIdentifierKind(const TListing& listing, const QString& name)
{
    return FindIdentifier(listing, name).Kind;
}

QString GetIdentifierSize(const TListing& listing, const QString& name)
{
    return FindIdentifier(listing, name).Size;
}

// The listing format: where the two location sections are (titles, the two head lines,
// which lines belong), how an entry line is cut (name, address, size, kind) and how an
// address is judged (the odd test before the DWord test). The same rules run over a
// list of text lines (ParseListing) and over raw bytes (ReadListing, ReadListing),
// which find the lines with ByteLines.h and drop duplicate names with FoldedNameSet.h.
// Reading a file is two passes: pass 1 finds the sections' byte ranges and the
// encoding, pass 2 cuts only those ranges into the record or the store.

#include "listing/ListingParser.h"

#include "listing/ByteLines.h"
#include "listing/FoldedNameSet.h"
#include "listing/LeanListing.h"

#include "platform/TextDecoding.h"
#include "platform/TextFile.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using namespace quorvane_lines;
using namespace quorvane_names;

constexpr std::string_view kVariablesTitleBytes = "//** Variables locations **";
constexpr std::string_view kConstantsTitleBytes = "//** Constants locations **";
const QString kHexPrefix = QStringLiteral("0x");

inline bool IsOddChar(char16_t c)
{
    switch (c) {
    case u'1': case u'3': case u'5': case u'7': case u'9':
    case u'B': case u'D': case u'F': case u'b': case u'd': case u'f':
        return true;
    default:
        return false;
    }
}

inline bool IsDWordAlignedChar(char16_t c)
{
    return c == u'0' || c == u'4' || c == u'8' || c == u'C' || c == u'c';
}

// The two tests on an address text given as its length (UTF-16 units) and last unit.
inline const QString& StatusFromAddress(qsizetype length, char16_t last)
{
    if (length > 0 && IsOddChar(last))
        return kStatusOdd;
    if (length == 10 && !IsDWordAlignedChar(last))
        return kStatusDWord;
    return kStatusAligned;
}

inline bool IsBlank(char16_t c) { return c <= 32; }

QStringView TrimControls(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && IsBlank(s[b].unicode()))
        ++b;
    while (e > b && IsBlank(s[e - 1].unicode()))
        --e;
    return s.sliced(b, e - b);
}

QString ToQString(const QString& whole, QStringView part)
{
    if (part.size() == whole.size())
        return whole; // shared, no copy
    return part.toString();
}

// Keeps FoldedNames in step with Names when a caller filled Names itself: the invariant
// is one folded key per name (duplicates never enter Names).
void SyncFoldedNames(TParseResult& result)
{
    if (result.FoldedNames.size() == result.Names.size())
        return;
    result.FoldedNames.clear();
    result.FoldedNames.reserve(result.Names.size());
    for (const QString& n : result.Names)
        result.FoldedNames.insert(FoldName(n));
}

// Adds the folded name; false when it was already taken.
bool TakeName(TParseResult& result, const QString& name)
{
    const qsizetype before = result.FoldedNames.size();
    result.FoldedNames.insert(FoldName(name));
    return result.FoldedNames.size() != before;
}

void Append(TParseResult& result, QString&& name, const QString& status, QString&& address,
            const QString& kind, QString&& size)
{
    result.Names.append(std::move(name));
    result.Statuses.append(status);
    result.Addresses.append(std::move(address));
    result.Kinds.append(kind);
    result.Sizes.append(std::move(size));
}

// ---------------------------------------------------------------- generic section walk
//
// Lines is a forward sequence of lines: Cursor begin(), bool atEnd(Cursor),
// Cursor next(Cursor), bool startsWithVariablesTitle(Cursor),
// bool startsWithConstantsTitle(Cursor), bool contains0x(Cursor),
// void cut(Cursor, const QString& kind, TParseResult&).
template <class Lines>
void WalkSection(const Lines& lines, typename Lines::Cursor title, const QString& kind,
                 TParseResult& result)
{
    auto c = title;
    for (int k = 0; k < 3; ++k) {
        c = lines.next(c);
        if (lines.atEnd(c))
            return; // first entry line beyond the last line: no entries
    }
    lines.cut(c, kind, result); // the first entry line belongs whatever it holds
    for (c = lines.next(c); !lines.atEnd(c) && lines.contains0x(c); c = lines.next(c))
        lines.cut(c, kind, result);
}

template <class Lines>
void ParseSections(const Lines& lines, TParseResult& result)
{
    SyncFoldedNames(result);
    typename Lines::Cursor variables{}, constants{};
    bool haveVariables = false, haveConstants = false;
    for (auto c = lines.begin(); !lines.atEnd(c) && !(haveVariables && haveConstants);
         c = lines.next(c)) {
        if (!haveVariables && lines.startsWithVariablesTitle(c)) {
            variables = c;
            haveVariables = true;
        } else if (!haveConstants && lines.startsWithConstantsTitle(c)) {
            constants = c;
            haveConstants = true;
        }
    }
    if (haveVariables)
        WalkSection(lines, variables, kKindVariable, result);
    if (haveConstants)
        WalkSection(lines, constants, kKindConstant, result);
}

// ---------------------------------------------------------------- a QStringList
struct StringLines {
    const QStringList& lines;
    using Cursor = qsizetype;
    Cursor begin() const { return 0; }
    bool atEnd(Cursor c) const { return c >= lines.size(); }
    Cursor next(Cursor c) const { return c + 1; }
    bool startsWithVariablesTitle(Cursor c) const { return lines.at(c).startsWith(kVariablesTitle); }
    bool startsWithConstantsTitle(Cursor c) const { return lines.at(c).startsWith(kConstantsTitle); }
    bool contains0x(Cursor c) const { return lines.at(c).contains(kHexPrefix); }
    void cut(Cursor c, const QString& kind, TParseResult& r) const
    {
        ParseLocationLine(lines.at(c), kind, r);
    }
};

// ---------------------------------------------------------------- raw bytes
//
// The fast road (ReadListing, ParseListingBytes) works on the undecoded bytes: both
// encodings that DecodeText chooses between keep ASCII bytes as the same characters and
// never make an ASCII character out of other bytes, so line breaks, titles, "0x",
// brackets and characters 0 to 32 are found on the bytes, and only the kept fields are
// decoded. Pass 1 finds the byte ranges of the two sections (and, over the whole text,
// whether it is valid UTF-8); pass 2 cuts the lines of those ranges. ReadListing streams
// the file through a small buffer in both passes, so no copy of the whole file is made.

// Pass 1: which lines make up each section, as byte ranges of whole lines.
class TSectionFinder {
public:
    struct TSection {
        qint64 Begin = -1; // offset of the first entry line; -1 when none
        qint64 End = -1;   // offset just after the last entry line's break
        qsizetype Lines = 0;
        qint64 FirstLine = 0; // 1-based line number of the first entry line
    };

    void OnLine(const char* s, const char* e, qint64 offset)
    {
        ++line_;
        Step(variables_, kVariablesTitleBytes, s, e, offset, line_);
        Step(constants_, kConstantsTitleBytes, s, e, offset, line_);
    }
    bool TitleFound() const { return variables_.Phase != kSearching || constants_.Phase != kSearching; }
    // Both sections found and ended: later lines change nothing.
    bool Done() const { return variables_.Phase == kDone && constants_.Phase == kDone; }
    // end: offset of the end of the text.
    void Finish(qint64 end)
    {
        for (TState* st : {&variables_, &constants_})
            if (st->Phase == kEntries)
                st->Section.End = end;
    }
    const TSection& Variables() const { return variables_.Section; }
    const TSection& Constants() const { return constants_.Section; }

private:
    enum TPhase { kSearching, kHead1, kHead2, kFirstEntry, kEntries, kDone };
    struct TState {
        TPhase Phase = kSearching;
        TSection Section;
    };

    static void Step(TState& st, std::string_view title, const char* s, const char* e, qint64 offset,
                     qint64 line)
    {
        switch (st.Phase) {
        case kSearching:
            if (e - s >= qsizetype(title.size()) && *s == '/' && std::memcmp(s, title.data(), title.size()) == 0)
                st.Phase = kHead1;
            return;
        case kHead1:
            st.Phase = kHead2;
            return;
        case kHead2:
            st.Phase = kFirstEntry;
            return;
        case kFirstEntry: // belongs to the section whatever it holds
            st.Section.Begin = offset;
            st.Section.Lines = 1;
            st.Section.FirstLine = line;
            st.Phase = kEntries;
            return;
        case kEntries:
            if (std::string_view(s, size_t(e - s)).find("0x") != std::string_view::npos) {
                ++st.Section.Lines;
            } else {
                st.Section.End = offset;
                st.Phase = kDone;
            }
            return;
        case kDone:
            return;
        }
    }

    TState variables_, constants_;
    qint64 line_ = 0;
};

// Names of a result's list, for the folded-name table.
struct TListNames {
    const QStringList* List;
    using View = QStringView;
    qsizetype size() const { return List->size(); }
    View at(qsizetype row) const { return List->at(row); }
    static const char16_t* Units(View v) { return reinterpret_cast<const char16_t*>(v.data()); }
    quint32 Hash(View v) const { return FoldedHash(Units(v), v.size(), [v] { return v.toString(); }); }
    bool FoldedEqual(View a, View b) const
    {
        return ::FoldedEqual(Units(a), a.size(), Units(b), b.size(), [a] { return a.toString(); },
                             [b] { return b.toString(); });
    }
};

// Names of a lean store (undecoded bytes), for the folded-name table.
struct TLeanNames {
    const TLeanListing* Listing;
    using View = QByteArrayView;
    qsizetype size() const { return Listing->Count(); }
    View at(qsizetype row) const { return Listing->NameBytes(row); }
    static const unsigned char* Units(View v) { return reinterpret_cast<const unsigned char*>(v.data()); }
    quint32 Hash(View v) const
    {
        return FoldedHash(Units(v), v.size(), [this, v] { return Listing->Decode(v); });
    }
    bool FoldedEqual(View a, View b) const
    {
        return ::FoldedEqual(Units(a), a.size(), Units(b), b.size(), [this, a] { return Listing->Decode(a); },
                             [this, b] { return Listing->Decode(b); });
    }
};

// The duplicate test of ParseLocationLine: the result's own FoldedNames.
// Prepare(name) starts a look-up and returns a ticket; Take(name, ticket) finishes it.
struct TSetDedupe {
    TParseResult& Result;
    void Reserve(qsizetype count) { Result.FoldedNames.reserve(Result.FoldedNames.size() + count); }
    quint32 Prepare(const QString&) { return 0; }
    bool Take(const QString& name, quint32) { return TakeName(Result, name); }
};

struct TTableDedupe {
    TFoldedNameTable<TListNames> Table;
    void Reserve(qsizetype count) { Table.Reserve(count); }
    quint32 Prepare(const QString& name)
    {
        const quint32 h = Table.HashOf(name);
        Table.Prefetch(h);
        return h;
    }
    bool Take(const QString& name, quint32 h) { return Table.Take(name, h); }
};

// One section line cut into byte ranges, with the line's status.
struct TCutLine {
    const char* NameBegin;
    const char* NameEnd;
    const char* AddressBegin;
    const char* AddressEnd;
    const char* SizeBegin;
    const char* SizeEnd;
    quint8 Status; // TLeanListing::kNotFound ... kDWord
};

inline const QString& StatusText(quint8 status)
{
    static const QString* const texts[] = {&kStatusNotFound, &kStatusAligned, &kStatusOdd, &kStatusDWord};
    return *texts[status];
}

inline quint8 StatusCode(qsizetype length, char16_t last)
{
    if (length > 0 && IsOddChar(last))
        return TLeanListing::kOdd;
    if (length == 10 && !IsDWordAlignedChar(last))
        return TLeanListing::kDWord;
    return TLeanListing::kAligned;
}

// Pass 2: cuts one section line given as bytes, as ParseLocationLine cuts its text, and
// hands the pieces to the sink: void Add(const TCutLine&, bool constant).
template <class Sink>
class TByteCutter {
public:
    TByteCutter(bool utf8, Sink& sink) : utf8_(utf8), sink_(sink) {}

    void Cut(const char* s, const char* e, bool constant, qint64 line)
    {
        TCutLine cut;
        // name: after the first "]", else the whole line; trimmed
        const char* rb = Find(']', s, e);
        cut.NameBegin = rb ? rb + 1 : s;
        cut.NameEnd = e;
        Trim(cut.NameBegin, cut.NameEnd);
        // address: before the first "[", trimmed; empty without "["
        const char* lb = Find('[', s, e);
        cut.AddressBegin = s;
        cut.AddressEnd = lb ? lb : s;
        Trim(cut.AddressBegin, cut.AddressEnd);
        // size: the rest after the first "[" (the whole line without one), up to its first "]"
        cut.SizeBegin = lb ? lb + 1 : s;
        const char* restRb = Find(']', cut.SizeBegin, e);
        cut.SizeEnd = restRb ? restRb : e;
        // status: the token up to the first character with a code of 0 to 32
        cut.Status = TLeanListing::kNotFound;
        if (e - s >= 2 && s[0] == '0' && s[1] == 'x') {
            const char* te = s + 2;
            while (te < e && static_cast<unsigned char>(*te) > 32)
                ++te;
            const auto last = static_cast<unsigned char>(te[-1]);
            // A non-ASCII last byte never decodes to one of the digits the tests look at.
            cut.Status = StatusCode(DecodedLength(s, te), last < 0x80 ? char16_t(last) : u'\uFFFD');
        }
        sink_.Add(cut, constant, line);
    }

private:
    static const char* Find(char ch, const char* b, const char* e)
    {
        return static_cast<const char*>(std::memchr(b, ch, size_t(e - b)));
    }
    static void Trim(const char*& b, const char*& e)
    {
        while (b < e && static_cast<unsigned char>(*b) <= 32)
            ++b;
        while (e > b && static_cast<unsigned char>(e[-1]) <= 32)
            --e;
    }
    // Length in UTF-16 units of the decoded bytes.
    qsizetype DecodedLength(const char* b, const char* e) const
    {
        if (!utf8_)
            return e - b;
        qsizetype n = 0;
        for (const char* p = b; p < e; ++p) {
            const auto u = static_cast<unsigned char>(*p);
            if ((u & 0xC0) != 0x80)
                n += u >= 0xF0 ? 2 : 1; // four-byte forms become surrogate pairs
        }
        return n;
    }

    bool utf8_;
    Sink& sink_;
};

// The five string lists of a TParseResult, with a duplicate test Dedupe.
template <class Dedupe>
class TResultSink {
public:
    TResultSink(bool utf8, TParseResult& result, Dedupe& dedupe) : utf8_(utf8), result_(result), dedupe_(dedupe) {}

    void Reserve(qsizetype lines, qint64 /*bytes*/)
    {
        const qsizetype n = result_.Names.size() + lines;
        result_.Names.reserve(n);
        result_.Statuses.reserve(n);
        result_.Addresses.reserve(n);
        result_.Kinds.reserve(n);
        result_.Sizes.reserve(n);
        dedupe_.Reserve(lines);
    }

    void Finish() {}

    void Add(const TCutLine& cut, bool constant, qint64 /*line*/)
    {
        QString name = Decode(cut.NameBegin, cut.NameEnd);
        // The duplicate test is finished after the other fields are decoded, so that its
        // table look-up overlaps with that work; a dropped line wastes only the decoding.
        const quint32 ticket = dedupe_.Prepare(name);
        QString address = Decode(cut.AddressBegin, cut.AddressEnd);
        QString size = Size(cut.SizeBegin, cut.SizeEnd);
        if (!dedupe_.Take(name, ticket))
            return;
        Append(result_, std::move(name), StatusText(cut.Status), std::move(address),
               constant ? kKindConstant : kKindVariable, std::move(size));
    }

private:
    QString Decode(const char* b, const char* e) const
    {
        if (b == e)
            return QString();
        const QByteArrayView piece(b, e - b);
        return utf8_ ? DecodeUtf8Piece(piece) : DecodeWindows1252(piece);
    }
    // Sizes repeat ("1", "2", "4"...): short ASCII ones are shared.
    QString Size(const char* b, const char* e)
    {
        const qsizetype n = e - b;
        if (n > 7)
            return Decode(b, e);
        quint64 key = quint64(n) << 56;
        for (qsizetype i = 0; i < n; ++i) {
            const auto u = static_cast<unsigned char>(b[i]);
            if (u >= 0x80)
                return Decode(b, e);
            key |= quint64(u) << (8 * i);
        }
        auto it = sizes_.constFind(key);
        if (it == sizes_.constEnd())
            it = sizes_.insert(key, QString::fromLatin1(b, n));
        return *it;
    }

    bool utf8_;
    TParseResult& result_;
    Dedupe& dedupe_;
    QHash<quint64, QString> sizes_;
};

// The lean store: the fields' bytes as they stand in the file, back to back. Every
// line becomes a row at once and its duplicate test follows some rows later, so that
// the look-up's cache miss (the table is large) has long been fetched by then; rows
// found to be duplicates are taken out at the end.
class TLeanSink {
public:
    TLeanSink(bool utf8, TLeanListing& listing) : listing_(listing), table_(TLeanNames{&listing})
    {
        listing_.SetUtf8(utf8);
    }

    // bytes: of all section lines, more than the fields take.
    void Reserve(qsizetype lines, qint64 bytes)
    {
        listing_.Reserve(lines, qsizetype(bytes));
        table_.Reserve(lines);
    }

    void Add(const TCutLine& cut, bool constant, qint64 line)
    {
        const qsizetype row = listing_.Count();
        listing_.AppendRow(Bytes(cut.NameBegin, cut.NameEnd), Bytes(cut.AddressBegin, cut.AddressEnd),
                           Bytes(cut.SizeBegin, cut.SizeEnd),
                           quint8(cut.Status | (constant ? TLeanListing::kConstant : 0)), line);
        const quint32 h = table_.HashOf(listing_.NameBytes(row));
        table_.Prefetch(h);
        if (row >= qsizetype(kLag))
            Test(row - qsizetype(kLag)); // frees its place in hashes_
        hashes_[size_t(row) % kLag] = h;
    }

    void Finish()
    {
        for (qsizetype row = std::max<qsizetype>(0, listing_.Count() - qsizetype(kLag)); row < listing_.Count(); ++row)
            Test(row);
        if (!duplicates_.empty())
            listing_.RemoveRows(duplicates_);
    }

private:
    static QByteArrayView Bytes(const char* b, const char* e) { return QByteArrayView(b, e - b); }
    // In row order, so that a row meets only the rows before it that were kept.
    void Test(qsizetype row)
    {
        if (!table_.Take(listing_.NameBytes(row), hashes_[size_t(row) % kLag], qint32(row)))
            duplicates_.push_back(row);
    }

    static constexpr size_t kLag = 16;
    TLeanListing& listing_;
    TFoldedNameTable<TLeanNames> table_;
    quint32 hashes_[kLag] = {};
    std::vector<qsizetype> duplicates_;
};

// Makes room in the sink for both sections, hands each non-empty one to cutSection
// (variables first, then constants, flagged as such) and finishes the sink.
template <class Sink, class CutSection>
void CutSections(const TSectionFinder& finder, Sink& sink, const CutSection& cutSection)
{
    const auto& variables = finder.Variables();
    const auto& constants = finder.Constants();
    sink.Reserve(variables.Lines + constants.Lines,
                 (variables.End - variables.Begin) + (constants.End - constants.Begin));
    if (variables.Lines > 0)
        cutSection(variables, false);
    if (constants.Lines > 0)
        cutSection(constants, true);
    sink.Finish();
}

// The lines of both sections in [data, ...), variables first.
template <class Sink>
void CutSectionsInMemory(const char* data, const TSectionFinder& finder, bool utf8, Sink& sink)
{
    TByteCutter<Sink> cutter(utf8, sink);
    CutSections(finder, sink, [&](const TSectionFinder::TSection& section, bool constant) {
        qint64 line = section.FirstLine;
        SplitCompleteLines(data + section.Begin, qsizetype(section.End - section.Begin), section.Begin,
                           true, [&](const char* s, const char* e, qint64) { cutter.Cut(s, e, constant, line++); });
    });
}

// Pass 1 over a file, to its end whatever size it claims: the sections and whether the
// whole file is valid UTF-8. skip: bytes at the start that are not text (a UTF-8 mark).
TSectionFinder FindSectionsInFile(TFileLineReader& reader, qint64 skip, bool& utf8)
{
    TSectionFinder finder;
    utf8 = true;
    const qint64 end = reader.Run(
        skip, std::numeric_limits<qint64>::max(),
        [&](const char* s, const char* e, qint64 offset) { finder.OnLine(s, e, offset); },
        [&](const char* b, const char* e) {
            if (utf8 && !IsValidUtf8(QByteArrayView(b, e - b)))
                utf8 = false; // blocks end after an ASCII byte, so no sequence is split
        },
        // After both sections only the encoding is left to learn.
        [&] { return finder.Done(); });
    finder.Finish(end);
    return finder;
}

// The sections of bytes held in memory, and whether they are valid UTF-8.
TSectionFinder FindSectionsInMemory(QByteArrayView bytes, bool& utf8)
{
    utf8 = IsValidUtf8(bytes);
    const qsizetype first = utf8 ? Utf8BomLength(bytes) : 0;
    TSectionFinder finder;
    SplitCompleteLines(bytes.data() + first, bytes.size() - first, first, true,
                       [&](const char* s, const char* e, qint64 offset) { finder.OnLine(s, e, offset); });
    finder.Finish(bytes.size());
    return finder;
}

// What a read learned of the file beyond its rows.
struct TFileFacts {
    bool TitleFound = false;
    bool Binary = false;
};

// Both passes over the file at path. makeSink(utf8) gives the sink of pass 2 (it is
// only known after pass 1 which encoding the fields are decoded from). Throws the
// open and read errors.
template <class MakeSink>
TFileFacts ReadSections(const QString& path, MakeSink&& makeSink)
{
    QFile file;
    OpenFileForReading(file, path, QIODevice::Unbuffered); // throws
    if (file.isSequential()) {
        // A pipe or device: no second pass over it, read it whole.
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw FileReadError(path, file.errorString());
        bool utf8 = true;
        const TSectionFinder finder = FindSectionsInMemory(bytes, utf8);
        auto sink = makeSink(utf8);
        CutSectionsInMemory(bytes.constData(), finder, utf8, *sink);
        return TFileFacts{finder.TitleFound(), HasNul(bytes)};
    }
    TFileLineReader reader(file, path);
    // Pass 1 over the whole file. A leading byte-order mark is skipped; should the file
    // then prove not to be UTF-8, the mark is text and the pass runs again with it.
    QByteArray head(kBinaryProbe, Qt::Uninitialized);
    const qint64 headSize = file.read(head.data(), head.size());
    if (headSize < 0)
        throw FileReadError(path, file.errorString());
    head.truncate(qsizetype(headSize));
    const qint64 bom = Utf8BomLength(head);
    bool utf8 = true;
    TSectionFinder finder = FindSectionsInFile(reader, bom, utf8);
    if (!utf8 && bom > 0)
        finder = FindSectionsInFile(reader, 0, utf8);

    // Pass 2: only the byte ranges of the two sections.
    auto sink = makeSink(utf8);
    TByteCutter<std::remove_reference_t<decltype(*sink)>> cutter(utf8, *sink);
    CutSections(finder, *sink, [&](const TSectionFinder::TSection& section, bool constant) {
        qint64 line = section.FirstLine;
        reader.Run(
            section.Begin, section.End,
            [&](const char* s, const char* e, qint64) { cutter.Cut(s, e, constant, line++); },
            [](const char*, const char*) {}, [] { return false; });
    });
    return TFileFacts{finder.TitleFound(), HasNul(head)};
}

} // namespace

bool NamesAnIdentifier(QStringView name)
{
    return !name.isEmpty() && !name.startsWith(kVariablesTitle) && !name.startsWith(kConstantsTitle);
}

bool NamesAnIdentifier(QByteArrayView nameBytes)
{
    // The titles are ASCII, the same bytes in either encoding.
    const std::string_view s(nameBytes.data(), size_t(nameBytes.size()));
    return !s.empty() && !s.starts_with(kVariablesTitleBytes) && !s.starts_with(kConstantsTitleBytes);
}

QString GetAlignmentStatus(const QString& line)
{
    if (!line.startsWith(kHexPrefix))
        return kStatusNotFound;
    qsizetype end = 2;
    const QChar* p = line.constData();
    while (end < line.size() && !IsBlank(p[end].unicode()))
        ++end;
    return StatusFromAddress(end, p[end - 1].unicode());
}

QString GetAddressStatus(const QString& address)
{
    return GetAddressStatus(QStringView(address));
}

const QString& GetAddressStatus(QStringView address)
{
    if (address.isEmpty())
        return kStatusNotFound;
    return StatusFromAddress(address.size(), address.back().unicode());
}

QString FoldName(const QString& name)
{
    return name.toCaseFolded();
}

void ParseLocationLine(const QString& line, const QString& kind, TParseResult& result)
{
    SyncFoldedNames(result);
    const QStringView view(line);
    const qsizetype rb = view.indexOf(u']');
    QString name = ToQString(line, TrimControls(rb >= 0 ? view.sliced(rb + 1) : view));
    if (!TakeName(result, name))
        return;
    const qsizetype lb = view.indexOf(u'[');
    QString address = lb >= 0 ? TrimControls(view.first(lb)).toString() : QString();
    const QStringView rest = lb >= 0 ? view.sliced(lb + 1) : view;
    const qsizetype restRb = rest.indexOf(u']');
    QString size = ToQString(line, restRb >= 0 ? rest.first(restRb) : rest);
    Append(result, std::move(name), GetAlignmentStatus(line), std::move(address), kind,
           std::move(size));
}

void ParseListing(const QStringList& lines, TParseResult& result)
{
    ParseSections(StringLines{lines}, result);
}

void ParseListingBytes(QByteArrayView bytes, TParseResult& result)
{
    SyncFoldedNames(result);
    bool utf8 = true;
    const TSectionFinder finder = FindSectionsInMemory(bytes, utf8);
    TSetDedupe dedupe{result};
    TResultSink<TSetDedupe> sink(utf8, result, dedupe);
    CutSectionsInMemory(bytes.data(), finder, utf8, sink);
}

void ReadListing(const QString& path, TLstFile& record)
{
    TParseResult result;
    TTableDedupe dedupe{TFoldedNameTable<TListNames>(TListNames{&result.Names})};
    std::unique_ptr<TResultSink<TTableDedupe>> sink;
    ReadSections(path, [&](bool utf8) {
        sink = std::make_unique<TResultSink<TTableDedupe>>(utf8, result, dedupe);
        return sink.get();
    }); // throws; record untouched
    record.FilePath = path;
    record.Names = std::move(result.Names);
    record.Statuses = std::move(result.Statuses);
    record.Addresses = std::move(result.Addresses);
    record.Kinds = std::move(result.Kinds);
    record.Sizes = std::move(result.Sizes);
}

void ParseListingBytes(QByteArrayView bytes, TLeanListing& listing)
{
    TLeanListing fresh;
    bool utf8 = true;
    const TSectionFinder finder = FindSectionsInMemory(bytes, utf8);
    TLeanSink sink(utf8, fresh);
    CutSectionsInMemory(bytes.data(), finder, utf8, sink);
    fresh.SetFileFacts(finder.TitleFound(), HasNul(bytes));
    listing = std::move(fresh);
}

void ReadListing(const QString& path, TLeanListing& listing)
{
    TLeanListing fresh;
    std::unique_ptr<TLeanSink> sink;
    const TFileFacts facts = ReadSections(path, [&](bool utf8) {
        sink = std::make_unique<TLeanSink>(utf8, fresh);
        return sink.get();
    }); // throws; listing untouched
    fresh.SetFileFacts(facts.TitleFound, facts.Binary);
    fresh.FilePath = path;
    listing = std::move(fresh);
}

#include "listing/ListingParser.h"

#include "platform/TextDecoding.h"
#include "platform/TextFile.h"

#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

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
// Index of the first CR or LF in [p, end), or end.
inline const char* FindLineBreak(const char* p, const char* end)
{
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
        if (mask != 0)
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#else
    constexpr quint64 ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    while (end - p >= 8) {
        quint64 w;
        std::memcpy(&w, p, 8);
        const quint64 a = w ^ (ones * '\r');
        const quint64 b = w ^ (ones * '\n');
        if ((((a - ones) & ~a) | ((b - ones) & ~b)) & highs)
            break;
        p += 8;
    }
#endif
    while (p < end && *p != '\r' && *p != '\n')
        ++p;
    return p;
}

struct ByteLines {
    const char* data;
    qsizetype size;
    qsizetype first; // after a UTF-8 byte-order mark
    bool utf8;

    struct Cursor {
        qsizetype start = 0;
        qsizetype end = 0; // line end (the break or the text's end)
    };

    Cursor at(qsizetype start) const
    {
        if (start >= size)
            return Cursor{size, size};
        return Cursor{start, FindLineBreak(data + start, data + size) - data};
    }
    Cursor begin() const { return at(first); }
    bool atEnd(const Cursor& c) const { return c.start >= size; }
    Cursor next(const Cursor& c) const
    {
        qsizetype e = c.end;
        if (e >= size)
            return Cursor{size, size};
        if (data[e] == '\r' && e + 1 < size && data[e + 1] == '\n')
            ++e;
        return at(e + 1);
    }
    bool startsWith(const Cursor& c, std::string_view title) const
    {
        return c.end - c.start >= static_cast<qsizetype>(title.size()) &&
               std::memcmp(data + c.start, title.data(), title.size()) == 0;
    }
    bool startsWithVariablesTitle(const Cursor& c) const { return startsWith(c, kVariablesTitleBytes); }
    bool startsWithConstantsTitle(const Cursor& c) const { return startsWith(c, kConstantsTitleBytes); }
    bool contains0x(const Cursor& c) const
    {
        return std::string_view(data + c.start, static_cast<size_t>(c.end - c.start)).find("0x") !=
               std::string_view::npos;
    }

    QString decode(qsizetype b, qsizetype e) const
    {
        const QByteArrayView piece(data + b, e - b);
        return utf8 ? DecodeUtf8Piece(piece) : DecodeWindows1252(piece);
    }
    // Position of ch in [b, e), or -1.
    qsizetype find(char ch, qsizetype b, qsizetype e) const
    {
        const void* hit = std::memchr(data + b, ch, static_cast<size_t>(e - b));
        return hit ? static_cast<const char*>(hit) - data : -1;
    }
    void trim(qsizetype& b, qsizetype& e) const
    {
        while (b < e && static_cast<unsigned char>(data[b]) <= 32)
            ++b;
        while (e > b && static_cast<unsigned char>(data[e - 1]) <= 32)
            --e;
    }
    // Length in UTF-16 units of the decoded bytes [b, e).
    qsizetype decodedLength(qsizetype b, qsizetype e) const
    {
        if (!utf8)
            return e - b;
        qsizetype n = 0;
        for (qsizetype i = b; i < e; ++i) {
            const auto u = static_cast<unsigned char>(data[i]);
            if ((u & 0xC0) != 0x80)
                n += u >= 0xF0 ? 2 : 1; // four-byte forms become surrogate pairs
        }
        return n;
    }

    void cut(const Cursor& c, const QString& kind, TParseResult& r) const
    {
        const qsizetype s = c.start, e = c.end;
        // name: after the first "]", else the whole line; trimmed
        const qsizetype rb = find(']', s, e);
        qsizetype nb = rb >= 0 ? rb + 1 : s, ne = e;
        trim(nb, ne);
        QString name = decode(nb, ne);
        if (!TakeName(r, name))
            return;
        // address: before the first "[", trimmed; empty without "["
        const qsizetype lb = find('[', s, e);
        qsizetype ab = s, ae = s;
        if (lb >= 0) {
            ae = lb;
            trim(ab, ae);
        }
        QString address = decode(ab, ae);
        // size: the rest after the first "[" (the whole line without one), up to its first "]"
        const qsizetype restB = lb >= 0 ? lb + 1 : s;
        const qsizetype restRb = find(']', restB, e);
        QString size = decode(restB, restRb >= 0 ? restRb : e);
        // status: the token up to the first character with a code of 0 to 32
        const QString* status = &kStatusNotFound;
        if (e - s >= 2 && data[s] == '0' && data[s + 1] == 'x') {
            qsizetype te = s + 2;
            while (te < e && static_cast<unsigned char>(data[te]) > 32)
                ++te;
            const auto last = static_cast<unsigned char>(data[te - 1]);
            // A non-ASCII last byte never decodes to one of the digits the tests look at.
            status = &StatusFromAddress(decodedLength(s, te), last < 0x80 ? char16_t(last) : u'\uFFFD');
        }
        Append(r, std::move(name), *status, std::move(address), kind, std::move(size));
    }
};

} // namespace

bool IsOddAddress(const QString& address)
{
    return !address.isEmpty() && IsOddChar(address.back().unicode());
}

bool IsDWordMisaligned(const QString& address)
{
    return address.size() == 10 && !IsDWordAlignedChar(address.back().unicode());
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
    const bool utf8 = IsValidUtf8(bytes);
    const qsizetype first = utf8 ? Utf8BomLength(bytes) : 0;
    ParseSections(ByteLines{bytes.data(), bytes.size(), first, utf8}, result);
}

void ReadListing(const QString& path, TLstFile& record)
{
    const QByteArray bytes = ReadFileBytes(path); // throws; record untouched
    TParseResult result;
    ParseListingBytes(bytes, result);
    record.FilePath = path;
    record.Names = std::move(result.Names);
    record.Statuses = std::move(result.Statuses);
    record.Addresses = std::move(result.Addresses);
    record.Kinds = std::move(result.Kinds);
    record.Sizes = std::move(result.Sizes);
}

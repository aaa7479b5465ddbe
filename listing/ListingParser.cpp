// The reading of a listing: where the two location sections are (titles, the two head
// lines, which lines belong) and how an entry line is cut (name, address, size, kind, and
// its status by the tests of AlignmentStatus.h). Every reader runs these rules over the
// file's undecoded bytes into a TListing; the machinery under them (line cutting, buffered
// reading) is in ByteLines.h, the duplicate test in FoldedNameSet.h, the listed names in
// ListedByHash.h, the encodings in platform/TextDecoding.h.
//
// Reading is two passes. Pass 1 counts lines in blocks and looks only at lines that
// start with "/" (a title may be one) until a title is seen; from there it walks the
// section line by line, then goes back to blocks; once both sections have ended nothing
// later in the file can change the rows, so the reading stops there. Pass 2 cuts the
// lines of the sections' byte ranges into the store.
//
// The encoding (valid UTF-8, else Windows-1252) changes the rows only through the kept
// fields and through a leading byte-order mark (skipped only in UTF-8, so that line 1
// can be a title). So it is decided, by checking the file from its first non-ASCII byte
// on, only when a section line holds such a byte or a marked file has a title on line 1.

#include "listing/ListingParser.h"

#include "listing/ByteLines.h"
#include "listing/FoldedNameSet.h"
#include "listing/Listing.h"

#include "platform/Errors.h"
#include "platform/FileChange.h"
#include "platform/TextDecoding.h"
#include "platform/TextFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <algorithm>
#include <atomic>
#include <exception>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using namespace quorvane_lines;
using namespace quorvane_names;
using namespace quorvane_status;

// ------------------------------------------------------------------ the line cut

struct TEntryCut {
    QByteArrayView Name;
    QByteArrayView Address;
    QByteArrayView Size;
    quint8 Status; // TListing::kNotFound ... kDWord
};

inline const char* Find(char ch, const char* b, const char* e)
{
    return static_cast<const char*>(std::memchr(b, ch, size_t(e - b)));
}

// Without the characters with codes 0 to 32 at both ends.
inline QByteArrayView Trimmed(const char* b, const char* e)
{
    while (b < e && static_cast<unsigned char>(*b) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(e[-1]) <= 32)
        --e;
    return QByteArrayView(b, e - b);
}

// Length in UTF-16 units of the bytes decoded.
inline qsizetype DecodedLength(const char* b, const char* e, bool utf8)
{
    if (!utf8)
        return e - b;
    qsizetype n = 0;
    for (const char* p = b; p < e; ++p) {
        const auto u = static_cast<unsigned char>(*p);
        if ((u & 0xC0) != 0x80)
            n += u >= 0xF0 ? 2 : 1; // four-byte forms become surrogate pairs
    }
    return n;
}

// The first "[" and the first "]" of [s, e) (null when absent), in one pass.
inline void FindBrackets(const char* s, const char* e, const char*& lb, const char*& rb)
{
    lb = rb = nullptr;
    const char* p = s;
#if defined(__SSE2__)
    const __m128i lbs = _mm_set1_epi8('[');
    const __m128i rbs = _mm_set1_epi8(']');
    for (; e - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned l = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lbs)));
        const unsigned r = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, rbs)));
        if (!lb && l)
            lb = p + std::countr_zero(l);
        if (!rb && r)
            rb = p + std::countr_zero(r);
        if (lb && rb)
            return;
    }
#endif
    for (; p < e && !(lb && rb); ++p) {
        if (*p == '[' && !lb)
            lb = p;
        else if (*p == ']' && !rb)
            rb = p;
    }
}

// The first byte of [p, e) with a code of 0 to 32, or e; high is set when a byte 0x80 or
// above comes before it.
inline const char* BlankOrEnd(const char* p, const char* e, bool& high)
{
#if defined(__SSE2__)
    const __m128i blank = _mm_set1_epi8(32);
    for (; e - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned blanks = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, blank), blank)));
        const unsigned highs = unsigned(_mm_movemask_epi8(v));
        if (blanks) {
            const int k = std::countr_zero(blanks);
            high = high || (highs & ((1u << k) - 1)) != 0;
            return p + k;
        }
        high = high || highs != 0;
    }
#endif
    for (; p < e && static_cast<unsigned char>(*p) > 32; ++p)
        high = high || static_cast<unsigned char>(*p) >= 0x80;
    return p;
}

// One section line [s, e) cut into its fields, whatever it holds.
TEntryCut CutEntryLine(const char* s, const char* e, bool utf8)
{
    TEntryCut cut;
    const char* lb = nullptr;
    const char* rb = nullptr;
    FindBrackets(s, e, lb, rb);
    // name: after the first "]", else the whole line; trimmed
    cut.Name = Trimmed(rb ? rb + 1 : s, e);
    // address: before the first "[", trimmed; empty without "["
    cut.Address = Trimmed(s, lb ? lb : s);
    // size: the rest after the first "[" (the whole line without one), up to its first "]"
    const char* sizeBegin = lb ? lb + 1 : s;
    const char* sizeEnd = !rb ? nullptr : rb >= sizeBegin ? rb : Find(']', sizeBegin, e);
    cut.Size = QByteArrayView(sizeBegin, (sizeEnd ? sizeEnd : e) - sizeBegin);
    // status: of the line's "0x" token, up to the first character with a code of 0 to 32
    cut.Status = TListing::kNotFound;
    if (e - s >= 2 && s[0] == '0' && s[1] == 'x') {
        bool high = false;
        const char* te = BlankOrEnd(s + 2, e, high);
        const auto last = static_cast<unsigned char>(te[-1]);
        // A non-ASCII last byte never decodes to one of the digits the tests look at.
        const qsizetype length = high ? DecodedLength(s, te, utf8) : te - s;
        cut.Status = StatusCode(length, last < 0x80 ? char16_t(last) : u'\uFFFD');
    }
    return cut;
}

// ------------------------------------------------------------------ the sections

inline bool StartsWith(const char* s, const char* e, std::string_view title)
{
    return e - s >= qsizetype(title.size()) && std::memcmp(s, title.data(), title.size()) == 0;
}

inline bool Contains0x(const char* s, const char* e)
{
    if (e - s >= 2 && s[0] == '0' && s[1] == 'x')
        return true; // where an entry line has it
    return std::string_view(s, size_t(e - s)).find("0x") != std::string_view::npos;
}

// One location section: the first line that starts with its title opens it; the two
// lines after the title are column heads; the third belongs whatever it holds; each
// later line belongs while it contains "0x", and the first that does not ends the
// section. Fed every line from the title on; which lines belong, as a byte range.
class TSection {
public:
    explicit TSection(std::string_view title) : title_(title) {}

    bool Searching() const { return phase_ == kSearching; }
    // Lines after the title are still to be judged.
    bool Walking() const { return phase_ != kSearching && phase_ != kDone; }
    bool Ended() const { return phase_ == kDone; }
    bool StartsTitle(const char* s, const char* e) const { return StartsWith(s, e, title_); }
    qint64 TitleLine() const { return titleLine_; }
    // Past the first entry: a line belongs while it contains "0x".
    bool InEntries() const { return phase_ == kEntries; }
    // The step of a line that contains "0x", in entries.
    void AddEntry() { ++Lines; }

    // One line [s, e) at offset, numbered line (from 1). True when it belongs.
    bool Step(const char* s, const char* e, qint64 offset, qint64 line)
    {
        switch (phase_) {
        case kSearching:
            if (StartsTitle(s, e)) {
                titleLine_ = line;
                phase_ = kHead1;
            }
            return false;
        case kHead1:
            phase_ = kHead2;
            return false;
        case kHead2:
            phase_ = kFirstEntry;
            return false;
        case kFirstEntry:
            Begin = offset;
            FirstLine = line;
            Lines = 1;
            phase_ = kEntries;
            return true;
        case kEntries:
            if (Contains0x(s, e)) {
                ++Lines;
                return true;
            }
            End = offset;
            phase_ = kDone;
            return false;
        case kDone:
            return false;
        }
        return false;
    }
    // The text ends at offset end: a section still open runs to it (and stays unclosed).
    void Finish(qint64 end)
    {
        if (phase_ == kEntries)
            End = end;
        if (phase_ != kSearching)
            phase_ = kDone;
    }

    qint64 Begin = 0;     // offset of the first entry line
    qint64 End = 0;       // offset just after the last entry line's break
    qsizetype Lines = 0;  // entry lines
    qint64 FirstLine = 0; // number of the first entry line
    // A whole line (its break included) after the last entry ended the section: a
    // table that runs to the end of the text may still be being written.
    bool Closed = false;

private:
    enum TPhase { kSearching, kHead1, kHead2, kFirstEntry, kEntries, kDone };
    std::string_view title_;
    TPhase phase_ = kSearching;
    qint64 titleLine_ = 0;
};

// Pass 1: finds both sections, learning on the way whether a section line holds a
// non-ASCII byte and where the first non-ASCII byte of the text is. Fed the text in
// pieces (Feed), it stops as soon as nothing later can change the rows.
class TSectionScan {
public:
    TSection Variables{kVariablesTitleBytes};
    TSection Constants{kConstantsTitleBytes};

    bool TitleFound() const { return !Variables.Searching() || !Constants.Searching(); }
    bool SectionNonAscii() const { return sectionNonAscii_; }
    qint64 FirstNonAscii() const { return scan_.FirstHigh; }

    // [data, data + n) at offset base; eof: nothing follows. Returns the bytes taken
    // (whole lines, or blocks that no title compare runs past), or -1 when done.
    qsizetype Feed(const char* data, qsizetype n, qint64 base, bool eof)
    {
        const char* const end = data + n;
        const char* p = data;
        for (;;) {
            if (Variables.Ended() && Constants.Ended())
                return -1;
            if (walking_) {
                if (TSection* open = LoneEntries())
                    p = TakeEntryLines(*open, p, end);
                const char* lineEnd = nullptr;
                const char* next = nullptr;
                if (!NextLine(p, end, eof, lineEnd, next))
                    break;
                OnLine(p, lineEnd, next, base + (p - data));
                p = next;
                continue;
            }
            // Blocks, up to where a title compare still has the title's length ahead.
            const char* limit = eof ? end : std::max(p, end - kTitleRoom);
            p = ScanLineStarts(p, limit, base + (p - data), '/', scan_, [this, end](const char* q, qint64) {
                return (Variables.Searching() && Variables.StartsTitle(q, end))
                       || (Constants.Searching() && Constants.StartsTitle(q, end));
            });
            if (p == limit)
                break;
            walking_ = true; // at a title line
        }
        if (eof && p == end)
            Finish(base + n);
        return p - data;
    }

    void Finish(qint64 end)
    {
        Variables.Finish(end);
        Constants.Finish(end);
    }

private:
    static constexpr qsizetype kTitleRoom = 32;

    // The one section in its entries, while the other is not walking; else none.
    TSection* LoneEntries()
    {
        if (Variables.InEntries() && !Constants.Walking())
            return &Variables;
        if (Constants.InEntries() && !Variables.Walking())
            return &Constants;
        return nullptr;
    }

    // The lines from p on that only add to the open section's entries, taken without the
    // full step: whole lines (their break seen) that contain "0x", hold no byte 0x80 or
    // above and do not start with "/" (a title the other section may be searching for).
    // Returns the first line that needs the full step, or the end of what is there.
    const char* TakeEntryLines(TSection& section, const char* p, const char* end)
    {
        for (;;) {
            bool high = false;
            const char* brk = FindLineBreakNotingHigh(p, end, high);
            if (brk == end || high || *p == '/' || !Contains0x(p, brk))
                return p;
            const char* next = brk + 1;
            if (*brk == '\r') {
                if (next == end)
                    return p; // may be half of CR LF
                if (*next == '\n')
                    ++next;
            }
            ++scan_.Lines;
            section.AddEntry();
            p = next;
        }
    }

    void OnLine(const char* s, const char* e, const char* next, qint64 offset)
    {
        const qint64 line = ++scan_.Lines;
        const bool variablesOpen = Variables.Walking();
        const bool constantsOpen = Constants.Walking();
        const bool variable = Variables.Step(s, e, offset, line);
        const bool constant = Constants.Step(s, e, offset, line); // the sections may overlap
        // Only a line that ends in its break: a half-written last line closes nothing.
        if (variablesOpen && Variables.Ended())
            Variables.Closed = next != e;
        if (constantsOpen && Constants.Ended())
            Constants.Closed = next != e;
        const bool belongs = variable || constant;
        if (((belongs && !sectionNonAscii_) || scan_.FirstHigh < 0) && HasHighByte(s, next)) {
            const char* high = std::find_if(s, next, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
            if (high != next && scan_.FirstHigh < 0)
                scan_.FirstHigh = offset + (high - s);
            if (belongs && high < e)
                sectionNonAscii_ = true;
        }
        if (!Variables.Walking() && !Constants.Walking()) {
            walking_ = false; // back to blocks, at the start of the next line
            scan_.AfterLf = true;
            scan_.AfterCr = false;
        }
    }

    TLineScan scan_;
    bool walking_ = false;
    bool sectionNonAscii_ = false;
};

// ------------------------------------------------------------------ into the store

// Names of the store (undecoded bytes), for the folded-name table: read through a view
// of the stored rows (the table may be filled on another thread than the store), decoded
// by the store (the rare non-ASCII name).
struct TStoreNames {
    const TListing* Listing;
    const TListing::TRowsView* Rows;
    using View = QByteArrayView;
    qsizetype size() const { return Rows->Count(); }
    View at(qsizetype row) const { return Rows->NameBytes(row); }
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

// Pass 2: the section lines cut into the store, the fields' bytes as they stand in the
// file. Every line becomes a row at once and its duplicate test follows some rows
// later, so that the look-ups' cache misses (the tables are large) have long been
// fetched by then; rows found to be duplicates are taken out at the end.
// On a large table the duplicate test and the marks run on a second thread, a batch of
// rows behind the cutting: the rows it reads are complete and stay where they are,
// since the store is reserved for every line (it is drained first where a row would
// not fit), and it writes only the marks of rows already stored.
class TStoreSink {
public:
    TStoreSink(bool utf8, TListing& listing, const TListedByHash* listed)
        : utf8_(utf8), listing_(listing), listed_(listed), table_(TStoreNames{&listing, &rows_})
    {
        listing_.SetUtf8(utf8);
        listing_.SetListedMarks(listed != nullptr);
    }
    ~TStoreSink()
    {
        if (follower_.joinable()) {
            Publish(listing_.Count(), true); // unwinding: let it end
            follower_.join();
        }
    }

    // bytes: of all section lines, more than the fields take.
    void Reserve(qsizetype lines, qint64 bytes)
    {
        listing_.Reserve(lines, qsizetype(bytes));
        // The table is the follower's alone: its fresh pages are touched there, beside
        // the cutting rather than before it.
        if (lines >= kFollowFrom) {
            following_ = true;
            follower_ = std::thread([this, lines] { Follow(lines); });
        } else {
            table_.Reserve(lines);
        }
    }

    void Add(const char* s, const char* e, bool constant, qint64 line)
    {
        const TEntryCut cut = CutEntryLine(s, e, utf8_);
        const qsizetype row = listing_.Count();
        if (following_) {
            if (!listing_.HasRoomFor(cut.Name.size() + cut.Address.size() + cut.Size.size()))
                Drain(); // the store is about to move: nothing may read it meanwhile
            listing_.AppendRow(cut.Name, cut.Address, cut.Size,
                               quint8(cut.Status | (constant ? TListing::kConstant : 0)), line);
            if ((row + 1) % kBatch == 0)
                Publish(row + 1, false);
            return;
        }
        listing_.AppendRow(cut.Name, cut.Address, cut.Size,
                           quint8(cut.Status | (constant ? TListing::kConstant : 0)), line);
        rows_ = listing_.RowsView(row + 1); // the store may have moved
        Step(row);
    }

    void Finish()
    {
        if (following_) {
            Publish(listing_.Count(), true);
            follower_.join();
            if (failure_)
                std::rethrow_exception(failure_);
        } else {
            Tail(listing_.Count());
        }
        if (!duplicates_.empty())
            listing_.RemoveRows(duplicates_);
    }

private:
    static constexpr size_t kLag = 16;
    static constexpr qsizetype kFollowFrom = 32768; // below this a thread costs more than it saves
    static constexpr qsizetype kBatch = 4096;

    // Hashes row, starts loading its slots and tests the row kLag before it.
    void Step(qsizetype row)
    {
        const quint32 h = table_.HashOf(rows_.NameBytes(row));
        table_.Prefetch(h);
        if (listed_)
            listed_->Prefetch(h);
        if (row >= qsizetype(kLag))
            Test(row - qsizetype(kLag)); // frees its place in hashes_
        hashes_[size_t(row) % kLag] = h;
    }
    // The last rows' tests, once count rows are stored.
    void Tail(qsizetype count)
    {
        for (qsizetype row = std::max<qsizetype>(0, count - qsizetype(kLag)); row < count; ++row)
            Test(row);
    }

    // In row order, so that a row meets only the rows before it that were kept.
    void Test(qsizetype row)
    {
        const QByteArrayView name = rows_.NameBytes(row);
        const quint32 h = hashes_[size_t(row) % kLag];
        if (listed_ && listed_->Contains(name, h, listing_))
            rows_.MarkListed(row);
        if (!table_.Take(name, h, qint32(row)))
            duplicates_.push_back(row);
    }

    // The cutting side: rows [0, count) are stored (and done: no more will come). One
    // value for both, so that either change wakes the follower.
    void Publish(qsizetype count, bool done)
    {
        state_.store(count * 2 + (done ? 1 : 0), std::memory_order_release);
        state_.notify_one();
    }
    // The cutting side: waits until the follower has stepped every stored row.
    void Drain()
    {
        const qsizetype count = listing_.Count();
        Publish(count, false);
        for (qsizetype seen = stepped_.load(std::memory_order_acquire); seen < count;
             seen = stepped_.load(std::memory_order_acquire))
            stepped_.wait(seen, std::memory_order_acquire);
    }
    // The follower: makes room in the table for lines rows, steps the rows as they are
    // published, then the tail.
    void Follow(qsizetype lines)
    {
        qsizetype next = 0;
        try {
            table_.Reserve(lines);
            for (qsizetype seen = 0;;) {
                const qsizetype state = state_.load(std::memory_order_acquire);
                if (state != seen) {
                    // Rows were published, and the store may have moved before (only
                    // once this side had stepped every row and waited: see Drain).
                    rows_ = listing_.RowsView(state / 2);
                    seen = state;
                }
                for (const qsizetype count = state / 2; next < count; ++next)
                    Step(next);
                stepped_.store(next, std::memory_order_release);
                stepped_.notify_one();
                if (state & 1) {
                    Tail(next);
                    return;
                }
                state_.wait(state, std::memory_order_acquire);
            }
        } catch (...) {
            failure_ = std::current_exception(); // told by Finish
            stepped_.store(std::numeric_limits<qsizetype>::max(), std::memory_order_release);
            stepped_.notify_one();
        }
    }

    // The cutting side's, read on every row.
    bool utf8_;
    TListing& listing_;
    const TListedByHash* listed_;
    bool following_ = false;
    // The testing side's (the follower's, when there is one), which it writes on every
    // row: on cache lines of their own, which the cutting side never reads.
    alignas(64) TListing::TRowsView rows_;
    TFoldedNameTable<TStoreNames> table_;
    quint32 hashes_[kLag] = {};
    std::vector<qsizetype> duplicates_;
    std::exception_ptr failure_;
    alignas(64) std::atomic<qsizetype> state_{0}; // rows published * 2, + 1 when no more come
    std::atomic<qsizetype> stepped_{0};           // rows the follower has stepped
    std::thread follower_;                        // joined by Finish, or when unwinding
};

// Cuts both sections into a fresh store: the variables first, then the constants.
// cutRange(section, constant, onLine) hands every line of a section's byte range to
// onLine(begin, end).
template <class CutRange>
void CutSections(const TSectionScan& scan, bool utf8, TListing& listing, const TListedByHash* listed,
                 CutRange&& cutRange)
{
    TStoreSink sink(utf8, listing, listed);
    sink.Reserve(scan.Variables.Lines + scan.Constants.Lines,
                 (scan.Variables.End - scan.Variables.Begin) + (scan.Constants.End - scan.Constants.Begin));
    for (const TSection* section : {&scan.Variables, &scan.Constants}) {
        if (section->Lines == 0)
            continue;
        const bool constant = section == &scan.Constants;
        qint64 line = section->FirstLine;
        cutRange(*section, [&](const char* s, const char* e) { sink.Add(s, e, constant, line++); });
    }
    sink.Finish();
}

void SetTableFacts(const TSectionScan& scan, TListing& listing)
{
    quint8 found = 0;
    quint8 closed = 0;
    for (const auto& [section, bit] : {std::pair{&scan.Variables, TListing::kVariablesTable},
                                       std::pair{&scan.Constants, TListing::kConstantsTable}}) {
        if (section->Searching())
            continue;
        found |= bit;
        if (section->Closed)
            closed |= bit;
    }
    listing.SetTableFacts(found, closed);
}

// Whether the encoding matters for the rows: a section line holds a non-ASCII byte, or
// a byte-order mark decides whether line 1 is a title.
bool EncodingMatters(const TSectionScan& scan, qint64 bom)
{
    return scan.SectionNonAscii() || (bom > 0 && (scan.Variables.TitleLine() == 1 || scan.Constants.TitleLine() == 1));
}

// Both passes over bytes held in memory. bom: whether a leading byte-order mark may be
// skipped (not for text that was lines before).
void ParseInMemory(QByteArrayView bytes, bool bom, TListing& listing, const TListedSource& listed)
{
    const qint64 mark = bom ? Utf8BomLength(bytes) : 0;
    auto scanFrom = [&](qint64 start) {
        TSectionScan scan;
        scan.Feed(bytes.data() + start, bytes.size() - start, start, true);
        return scan;
    };
    TSectionScan scan = scanFrom(mark);
    bool utf8 = true;
    if (EncodingMatters(scan, mark)) {
        utf8 = IsValidUtf8(bytes.sliced(mark > 0 ? 0 : scan.FirstNonAscii()));
        if (!utf8 && mark > 0)
            scan = scanFrom(0); // the mark is text
    }
    TListing fresh;
    CutSections(scan, utf8, fresh, listed ? listed() : nullptr, [&](const TSection& section, auto&& onLine) {
        SplitCompleteLines(bytes.data() + section.Begin, qsizetype(section.End - section.Begin), section.Begin, true,
                           [&](const char* s, const char* e, qint64) { onLine(s, e); });
    });
    fresh.SetFileFacts(scan.TitleFound(), HasNul(bytes));
    SetTableFacts(scan, fresh);
    listing = std::move(fresh);
}

// Both passes over a file that can be read twice.
void ParseFile(QFile& file, const QString& path, TListing& listing, const TListedSource& listed)
{
    QByteArray head(kBinaryProbe, Qt::Uninitialized);
    const qint64 headSize = file.read(head.data(), head.size());
    if (headSize < 0)
        throw FileReadError(path, file.errorString());
    head.truncate(qsizetype(headSize));
    if (HasNul(head))
        throw BinaryListingError(path); // not read on: a 2 GB sparse file of zeros is no listing either
    const qint64 mark = Utf8BomLength(head);

    TFileChunks chunks(file, path);
    auto scanFrom = [&](qint64 start) {
        TSectionScan scan;
        const qint64 stop = chunks.Run(start, std::numeric_limits<qint64>::max(),
                                       [&scan](const char* data, qsizetype n, qint64 base, bool eof) {
                                           return scan.Feed(data, n, base, eof);
                                       });
        scan.Finish(stop); // the file may have ended sooner than it said
        return scan;
    };
    TSectionScan scan = scanFrom(mark);
    bool utf8 = true;
    if (EncodingMatters(scan, mark)) {
        utf8 = IsValidUtf8From(chunks, mark > 0 ? 0 : scan.FirstNonAscii());
        if (!utf8 && mark > 0)
            scan = scanFrom(0); // the mark is text
    }
    TListing fresh;
    CutSections(scan, utf8, fresh, listed ? listed() : nullptr, [&](const TSection& section, auto&& onLine) {
        chunks.Run(section.Begin, section.End, [&](const char* data, qsizetype n, qint64 base, bool eof) {
            return SplitCompleteLines(data, n, base, eof, [&](const char* s, const char* e, qint64) { onLine(s, e); });
        });
    });
    fresh.SetFileFacts(scan.TitleFound(), false);
    SetTableFacts(scan, fresh);
    listing = std::move(fresh);
}

// The first bytes of a pipe: up to the binary test's length, fewer only at its end.
QByteArray ReadHead(QFile& file, const QString& path)
{
    QByteArray head(kBinaryProbe, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < head.size()) {
        const qint64 got = file.read(head.data() + filled, head.size() - filled);
        if (got < 0)
            throw FileReadError(path, file.errorString());
        if (got == 0)
            break;
        filled += qsizetype(got);
    }
    head.truncate(filled);
    return head;
}

} // namespace

TNotAListingError BinaryListingError(const QString& path)
{
    return TNotAListingError(QStringLiteral("binary file, not a compiler listing: %1 holds NUL bytes "
                                            "in its first kilobytes")
                                 .arg(path));
}

void ParseLocationLine(const QString& line, const QString& kind, TListing& listing)
{
    const QByteArray bytes = listing.Utf8() ? line.toUtf8() : EncodeWindows1252(line);
    const TEntryCut cut = CutEntryLine(bytes.constData(), bytes.constData() + bytes.size(), listing.Utf8());
    const QString folded = FoldName(listing.Decode(cut.Name));
    for (qsizetype row = 0; row < listing.Count(); ++row)
        if (FoldName(listing.Name(row)) == folded)
            return;
    listing.AppendRow(cut.Name, cut.Address, cut.Size,
                      quint8(cut.Status | (kind == kKindConstant ? TListing::kConstant : 0)), 0);
}

void ParseListing(const QStringList& lines, TListing& listing)
{
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes += line.toUtf8();
        bytes += '\n'; // after every line, so that a last empty line stays a line
    }
    ParseInMemory(bytes, false, listing, nullptr);
}

namespace {

// The names as a source that prepares them when first asked, into holder.
TListedSource SourceOf(const QStringList* listed, std::optional<TListedByHash>& holder)
{
    if (!listed)
        return {};
    return [listed, &holder] {
        holder.emplace(*listed);
        return &*holder;
    };
}

} // namespace

void ParseListingBytes(QByteArrayView bytes, TListing& listing, const QStringList* listed)
{
    std::optional<TListedByHash> names;
    ParseInMemory(bytes, true, listing, SourceOf(listed, names));
}

void ParseListingBytes(QByteArrayView bytes, TListing& listing, const TListedSource& listed)
{
    ParseInMemory(bytes, true, listing, listed);
}

void RefuseNonListing(const TListing& listing, const QString& path)
{
    if (listing.Binary())
        throw BinaryListingError(path);
    if (!listing.TitleFound())
        throw TNotAListingError(QStringLiteral("no variables or constants location table found in %1: "
                                            "not a compiler listing, or its format is not one "
                                            "Quorvane reads")
                                 .arg(path));
}

void ReadListing(const QString& path, TListing& listing, const QStringList* listed)
{
    std::optional<TListedByHash> names;
    ReadListing(path, listing, SourceOf(listed, names));
}

void ReadListing(const QString& path, TListing& listing, const TListedSource& listed)
{
    QFile file;
    OpenFileForReading(file, path, QIODevice::Unbuffered); // throws; listing untouched
    if (file.isSequential()) {
        QByteArray head = ReadHead(file, path);
        ReadListingFromPipe(file, std::move(head), path, listing, listed);
        return;
    }
    const TOpenFileStamp stamp(file);
    FileOpenedForReading(path);
    TListing fresh;
    try {
        ParseFile(file, path, fresh, listed);
    } catch (const TQuorvaneError&) {
        stamp.ThrowIfChanged(path); // a half-written file's faults are not the file's
        throw;
    }
    // Cut from two passes over a file that changed between them: not the file as it is.
    stamp.ThrowIfChanged(path);
    fresh.FilePath = path;
    listing = std::move(fresh);
}

void ReadListingFromPipe(QFile& pipe, QByteArray head, const QString& path, TListing& listing,
                         const TListedSource& listed)
{
    if (head.size() < kBinaryProbe)
        head += ReadHead(pipe, path).left(kBinaryProbe - head.size());
    if (HasNul(head))
        throw BinaryListingError(path); // at once: the pipe may never end
    // The rest goes to a temporary file, read as a listing file is: held whole, the bytes
    // would cost four times the store.
    QTemporaryFile spool(QDir::tempPath() + QStringLiteral("/quorvane-pipe-XXXXXX"));
    TListing fresh;
    if (spool.open()) {
        auto spoolFailure = [&] {
            return TQuorvaneError(QStringLiteral("Cannot read \"%1\": no room for the piped listing in %2: %3")
                                      .arg(path, QDir::toNativeSeparators(QDir::tempPath()), spool.errorString()));
        };
        if (spool.write(head) != head.size())
            throw spoolFailure();
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (;;) {
            const qint64 got = pipe.read(chunk.data(), chunk.size());
            if (got < 0)
                throw FileReadError(path, pipe.errorString());
            if (got == 0)
                break;
            if (spool.write(chunk.constData(), got) != got)
                throw spoolFailure();
        }
        if (!spool.flush() || !spool.seek(0))
            throw spoolFailure();
        ParseFile(spool, path, fresh, listed);
    } else {
        // No temporary folder: in memory, as before.
        QByteArray bytes = head + pipe.readAll();
        if (pipe.error() != QFileDevice::NoError)
            throw FileReadError(path, pipe.errorString());
        ParseInMemory(bytes, true, fresh, listed);
    }
    fresh.FilePath = path;
    listing = std::move(fresh);
}

#pragma once
// Cutting a byte stream into lines, and the file reading under it.
//
// A listing is read on its undecoded bytes: both encodings a listing may be in (UTF-8,
// else Windows-1252) keep the bytes below 0x80 as the same ASCII characters and never
// make an ASCII character out of other bytes, so line breaks (and, a layer up, titles,
// "0x", brackets and blanks) are found on the bytes; only kept fields are decoded.
// Lines end at CR LF, a lone LF or a lone CR; a break at the very end adds no line.
//
// Two ways through the bytes:
// - ScanLineStarts counts lines sixteen bytes a step and stops only at a line that
//   starts with a given byte: the way over the bulk of a file, which is never cut.
// - FindLineBreak / SplitCompleteLines cut every line: the way over the few lines that
//   matter.
// A file is streamed through a small buffer (TFileChunks), so no copy of the whole file
// is made.

#include "platform/TextDecoding.h"

#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvane_lines {

// ------------------------------------------------------------------ one line at a time

// The line-break search without intrinsics, eight bytes a step (the path of every
// platform without SSE2, and tested on all of them). It also sets high when a byte 0x80
// or above stands before the break (and leaves it as it is otherwise): a walk over
// lines learns both in one pass.
inline const char* FindLineBreakNotingHighPortable(const char* p, const char* end, bool& high)
{
    constexpr quint64 ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    while (end - p >= 8) {
        quint64 w;
        std::memcpy(&w, p, 8);
        const quint64 a = w ^ (ones * '\r');
        const quint64 b = w ^ (ones * '\n');
        if ((((a - ones) & ~a) | ((b - ones) & ~b)) & highs)
            break;
        high = high || (w & highs) != 0;
        p += 8;
    }
    for (; p < end && *p != '\r' && *p != '\n'; ++p)
        high = high || static_cast<unsigned char>(*p) >= 0x80;
    return p;
}

// The same without noting high bytes.
inline const char* FindLineBreakPortable(const char* p, const char* end)
{
    bool high = false; // unused: the compiler drops its work
    return FindLineBreakNotingHighPortable(p, end, high);
}

// Position of the first CR or LF in [p, end), or end.
inline const char* FindLineBreak(const char* p, const char* end)
{
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
        if (mask != 0)
            return p + std::countr_zero(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    return FindLineBreakPortable(p, end);
}

inline const char* FindLineBreakNotingHigh(const char* p, const char* end, bool& high)
{
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned breaks = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
        const unsigned highs = unsigned(_mm_movemask_epi8(v));
        if (breaks != 0) {
            const int k = std::countr_zero(breaks);
            high = high || (highs & ((1u << k) - 1)) != 0;
            return p + k;
        }
        high = high || highs != 0;
        p += 16;
    }
#endif
    return FindLineBreakNotingHighPortable(p, end, high);
}

// Where the line that starts at p ends and the next one starts. False when that is not
// known yet: no break before end, or a CR at the very end that may be half of CR LF
// (unless eof).
inline bool NextLine(const char* p, const char* end, bool eof, const char*& lineEnd, const char*& next)
{
    const char* brk = FindLineBreak(p, end);
    if (brk == end) {
        if (!eof || p == end)
            return false;
        lineEnd = next = end;
        return true;
    }
    next = brk + 1;
    if (*brk == '\r') {
        if (next == end && !eof)
            return false;
        if (next < end && *next == '\n')
            ++next;
    }
    lineEnd = brk;
    return true;
}

// Calls onLine(begin, end, lineOffset) for every complete line in [data, data + n), where
// base is the offset of data. Without eof, a line is complete only when its break is
// seen in full. With eof, the rest is the last line. Returns the number of bytes
// consumed, always up to a line's end.
template <class OnLine>
qsizetype SplitCompleteLines(const char* data, qsizetype n, qint64 base, bool eof, OnLine&& onLine)
{
    const char* const end = data + n;
    const char* p = data;
    const char* lineEnd = nullptr;
    const char* next = nullptr;
    while (NextLine(p, end, eof, lineEnd, next)) {
        onLine(p, lineEnd, base + (p - data));
        p = next;
    }
    return p - data;
}

// True when a byte of [p, end) is 0x80 or above (not ASCII).
inline bool HasHighByte(const char* p, const char* end)
{
    quint64 any = 0;
    for (; end - p >= 8; p += 8) {
        quint64 w;
        std::memcpy(&w, p, 8);
        any |= w;
    }
    for (; p < end; ++p)
        any |= static_cast<unsigned char>(*p);
    return (any & 0x8080808080808080ull) != 0;
}

// ------------------------------------------------------------------ counting lines

// Bits set in a mask. std::popcount is a library call where the x86-64 baseline has no
// POPCNT instruction; this is a few register operations.
inline int CountBits64(quint64 x)
{
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return int((x * 0x0101010101010101ull) >> 56);
}

// Where a scan of line starts stands. A line starts at offset 0 and after every break:
// after LF, and after a CR that no LF follows. Lines: line starts before the position.
struct TLineScan {
    qint64 Lines = 0;
    bool AfterLf = true;  // the byte before the position is LF (or the position is a line start)
    bool AfterCr = false; // it is CR
    // Offset of the first byte 0x80 or above; -1: none yet. A scan stopped at a mark may
    // have looked past it (the rest of its block), so this may already be set for bytes
    // after the position; a caller going over those bytes sets it when it is still -1.
    qint64 FirstHigh = -1;
};

// The masks of 64 bytes: bit j stands for byte j.
struct TBlockMasks {
    quint64 Lf = 0;
    quint64 Cr = 0;
    quint64 Mark = 0;
    bool High = false; // a byte 0x80 or above is among them
};

// Bytes 0x80 where the byte of w equals c, else 0x00 (no carries between bytes).
inline quint64 EqualBytes(quint64 w, unsigned char c)
{
    constexpr quint64 low7 = 0x7F7F7F7F7F7F7F7Full;
    const quint64 x = w ^ (0x0101010101010101ull * c);
    return ~(((x & low7) + low7) | x | low7);
}

// Bit j set where byte j of a mask made by EqualBytes is 0x80.
inline quint64 ByteBits(quint64 m)
{
    return ((m >> 7) * 0x0102040810204080ull) >> 56;
}

// The masks of the 64 bytes at p, eight bytes a step without intrinsics.
inline TBlockMasks BlockMasksPortable(const char* p, char mark)
{
    TBlockMasks m;
    quint64 any = 0;
    for (int k = 0; k < 8; ++k) {
        const quint64 w = qFromLittleEndian<quint64>(p + 8 * k); // byte j in bits 8j..8j+7
        m.Lf |= ByteBits(EqualBytes(w, '\n')) << (8 * k);
        m.Cr |= ByteBits(EqualBytes(w, '\r')) << (8 * k);
        m.Mark |= ByteBits(EqualBytes(w, static_cast<unsigned char>(mark))) << (8 * k);
        any |= w;
    }
    m.High = (any & 0x8080808080808080ull) != 0;
    return m;
}

// The first line of the 64 bytes at p that starts with the mark (bit j of marks, among
// the line starts in starts) and that onMark takes: the scan then stands there. Null
// when onMark takes none.
template <class OnMark>
inline const char* MarkTaken(const char* p, quint64 starts, quint64 marks, TLineScan& scan, OnMark& onMark)
{
    for (; marks != 0; marks &= marks - 1) {
        const int j = std::countr_zero(marks);
        const qint64 before = scan.Lines + CountBits64(starts & ((quint64(1) << j) - 1));
        if (onMark(p + j, before)) {
            scan.Lines = before;
            scan.AfterLf = true;
            scan.AfterCr = false;
            return p + j;
        }
    }
    return nullptr;
}

// One byte of a line-start scan, at offset: true when the scan stops there (a line that
// starts with mark and that onMark takes).
template <class OnMark>
inline bool ScanLineStartByte(const char* p, qint64 offset, char mark, TLineScan& scan, OnMark& onMark)
{
    const char c = *p;
    if (scan.AfterLf || (scan.AfterCr && c != '\n')) {
        if (c == mark && onMark(p, scan.Lines)) {
            scan.AfterLf = true; // a line start, whatever stood before it
            scan.AfterCr = false;
            return true;
        }
        ++scan.Lines;
    }
    if (static_cast<unsigned char>(c) >= 0x80 && scan.FirstHigh < 0)
        scan.FirstHigh = offset;
    scan.AfterLf = c == '\n';
    scan.AfterCr = c == '\r';
    return false;
}

// Scans [p, end) (base: the offset of p) until a line that starts with the byte mark
// and for which onMark(position, lineIndex) returns true; lineIndex counts the lines
// before it. Returns that position, with scan standing there; else end, with scan
// standing at end. A CR at end is decided by the first byte of the next call.
// Without intrinsics, 64 bytes a step: masks of LF, CR and mark give the line starts of
// a block, whose count is a popcount; only a mark at a line start is looked at.
template <class OnMark>
const char* ScanLineStartsPortable(const char* p, const char* end, qint64 base, char mark, TLineScan& scan,
                                   OnMark&& onMark)
{
    const char* const begin = p;
    for (; end - p >= 64; p += 64) {
        const TBlockMasks m = BlockMasksPortable(p, mark);
        // Bit j: a line starts at p + j (the byte before is LF, or CR with no LF at j).
        const quint64 starts = ((m.Lf << 1) | quint64(scan.AfterLf)) | (((m.Cr << 1) | quint64(scan.AfterCr)) & ~m.Lf);
        if (m.High && scan.FirstHigh < 0) {
            int k = 0;
            while (static_cast<unsigned char>(p[k]) < 0x80)
                ++k;
            scan.FirstHigh = base + (p - begin) + k;
        }
        if (const char* at = MarkTaken(p, starts, starts & m.Mark, scan, onMark))
            return at;
        scan.Lines += CountBits64(starts);
        scan.AfterLf = (m.Lf >> 63) != 0;
        scan.AfterCr = (m.Cr >> 63) != 0;
    }
    // The last bytes one at a time.
    for (; p < end; ++p)
        if (ScanLineStartByte(p, base + (p - begin), mark, scan, onMark))
            return p;
    return end;
}

#if defined(__SSE2__)
// The same with SSE2. A line start is found on two loads, the bytes at and before each
// position, so no state runs from one sixteen bytes to the next; the starts are summed
// in byte lanes (at most 4 a lane per 64 bytes, so 63 blocks before a lane could
// overflow) and the lanes added up once a run. Every block is tested for a mark at a
// line start and, in the run's end, for a byte 0x80 or above: only those rare blocks are
// looked at bit by bit.
template <class OnMark>
const char* ScanLineStartsSse2(const char* p, const char* end, qint64 base, char mark, TLineScan& scan,
                               OnMark&& onMark)
{
    const char* const begin = p;
    // The first byte's break, if any, stands before p: decided by the state.
    if (p == end || ScanLineStartByte(p, base, mark, scan, onMark))
        return p;
    ++p;
    const __m128i lfs = _mm_set1_epi8('\n');
    const __m128i crs = _mm_set1_epi8('\r');
    const __m128i marks = _mm_set1_epi8(mark);
    // Lanes 0xFF where a line starts at q + lane: LF before it, or CR before it and no LF
    // at it. Adds to marked the lanes of a mark at a line start, to high the bytes.
    auto startsAt = [&](const char* q, __m128i& marked, __m128i& high) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q - 1));
        const __m128i starts = _mm_or_si128(_mm_cmpeq_epi8(before, lfs),
                                            _mm_andnot_si128(_mm_cmpeq_epi8(bytes, lfs), _mm_cmpeq_epi8(before, crs)));
        marked = _mm_or_si128(marked, _mm_and_si128(starts, _mm_cmpeq_epi8(bytes, marks)));
        high = _mm_or_si128(high, bytes);
        return starts;
    };
    while (end - p >= 64) {
        const char* const runBegin = p;
        const char* const runEnd = p + 64 * std::min<qint64>(63, (end - p) / 64);
        __m128i counts = _mm_setzero_si128();
        __m128i high = _mm_setzero_si128();
        // Written out four times: the compiler keeps the loop of a 64-byte block rolled.
        for (; p < runEnd; p += 64) {
            __m128i marked = _mm_setzero_si128();
            const __m128i s0 = startsAt(p, marked, high);
            const __m128i s1 = startsAt(p + 16, marked, high);
            const __m128i s2 = startsAt(p + 32, marked, high);
            const __m128i s3 = startsAt(p + 48, marked, high);
            if (_mm_movemask_epi8(marked) != 0)
                break; // this block's starts are not counted yet
            counts = _mm_sub_epi8(counts, _mm_add_epi8(_mm_add_epi8(s0, s1), _mm_add_epi8(s2, s3)));
        }
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        scan.Lines += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
        if (scan.FirstHigh < 0 && _mm_movemask_epi8(high) != 0) {
            const char* q = runBegin; // a byte of this run, up to p's block, is 0x80 or above
            while (static_cast<unsigned char>(*q) < 0x80)
                ++q;
            scan.FirstHigh = base + (q - begin);
        }
        if (p == runEnd)
            continue;
        // A block with a mark at a line start: its starts bit by bit.
        quint64 starts = 0;
        quint64 markBits = 0;
        for (int k = 0; k < 4; ++k) {
            __m128i marked = _mm_setzero_si128();
            __m128i unused = _mm_setzero_si128();
            starts |= quint64(unsigned(_mm_movemask_epi8(startsAt(p + 16 * k, marked, unused)))) << (16 * k);
            markBits |= quint64(unsigned(_mm_movemask_epi8(marked))) << (16 * k);
        }
        if (const char* at = MarkTaken(p, starts, markBits, scan, onMark))
            return at;
        scan.Lines += CountBits64(starts);
        p += 64;
    }
    scan.AfterLf = p[-1] == '\n';
    scan.AfterCr = p[-1] == '\r';
    for (; p < end; ++p)
        if (ScanLineStartByte(p, base + (p - begin), mark, scan, onMark))
            return p;
    return end;
}
#endif

template <class OnMark>
const char* ScanLineStarts(const char* p, const char* end, qint64 base, char mark, TLineScan& scan,
                           OnMark&& onMark)
{
#if defined(__SSE2__)
    return ScanLineStartsSse2(p, end, base, mark, scan, onMark);
#else
    return ScanLineStartsPortable(p, end, base, mark, scan, onMark);
#endif
}

// ------------------------------------------------------------------ UTF-8 in pieces

// The length of [data, data + n) without a UTF-8 sequence that the end cuts short, so
// that a text checked in pieces is checked whole.
inline qsizetype Utf8CompleteLength(const char* data, qsizetype n)
{
    for (qsizetype back = 1; back <= std::min<qsizetype>(3, n); ++back) {
        const auto c = static_cast<unsigned char>(data[n - back]);
        if ((c & 0xC0) == 0x80)
            continue; // a continuation byte: its lead stands further back
        const qsizetype length = c >= 0xF8 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return length > back ? n - back : n;
    }
    return n;
}

// ------------------------------------------------------------------ reading a file

// Streams a byte range of an open file through a buffer that grows only for a piece
// its consumer cannot take in part (a long line). Throws the read error.
class TFileChunks {
public:
    TFileChunks(QFile& file, const QString& path) : file_(file), path_(path) {}

    // Hands [start, end) to consume(data, n, offset, eof) in pieces; consume returns how
    // many bytes it took (the rest comes again, with more after it), or -1 to stop.
    // Returns the offset where the reading ended (end, the end of the file if sooner,
    // or where consume stopped).
    template <class Consume>
    qint64 Run(qint64 start, qint64 end, Consume&& consume)
    {
        if (!file_.seek(start))
            throw FileReadError(path_, file_.errorString());
        qint64 position = start; // file offset of buffer_[0]
        qsizetype filled = 0;
        bool eof = start >= end;
        for (;;) {
            if (!eof) {
                const qint64 want = std::min<qint64>(qint64(capacity_ - filled), end - (position + filled));
                const qint64 got = file_.read(buffer_.get() + filled, want);
                if (got < 0)
                    throw FileReadError(path_, file_.errorString());
                filled += qsizetype(got);
                if (got == 0 || position + filled >= end)
                    eof = true; // the range is read (or the file got shorter)
            }
            const qsizetype consumed = consume(buffer_.get(), filled, position, eof);
            if (consumed < 0)
                return position;
            if (consumed > 0 && consumed < filled)
                std::memmove(buffer_.get(), buffer_.get() + consumed, size_t(filled - consumed));
            position += consumed;
            filled -= consumed;
            if (eof && (filled == 0 || consumed == 0))
                return position;
            if (filled == capacity_)
                Grow();
        }
    }

private:
    void Grow()
    {
        const qsizetype larger = capacity_ * 2;
        std::unique_ptr<char[]> bigger(new char[size_t(larger)]);
        std::memcpy(bigger.get(), buffer_.get(), size_t(capacity_));
        buffer_ = std::move(bigger);
        capacity_ = larger;
    }

    QFile& file_;
    const QString& path_;
    qsizetype capacity_ = 256 * 1024;
    std::unique_ptr<char[]> buffer_{new char[size_t(capacity_)]};
};

// Whether the bytes of the file from offset start to its end are valid UTF-8.
inline bool IsValidUtf8From(TFileChunks& chunks, qint64 start)
{
    bool valid = true;
    chunks.Run(start, std::numeric_limits<qint64>::max(),
                                [&](const char* data, qsizetype n, qint64, bool eof) -> qsizetype {
                                    const qsizetype whole = eof ? n : Utf8CompleteLength(data, n);
                                    valid = IsValidUtf8(QByteArrayView(data, whole));
                                    return valid ? whole : -1;
                                });
    return valid;
}

// How far into a file NUL bytes are looked for: text never holds one, and a compiler
// listing is text from its first line.
constexpr qsizetype kBinaryProbe = 8192;

inline bool HasNul(QByteArrayView head)
{
    // memchr wants a pointer even for no bytes, and an empty view may hold none.
    return !head.isEmpty() && std::memchr(head.data(), 0, size_t(std::min(head.size(), kBinaryProbe))) != nullptr;
}

} // namespace quorvane_lines

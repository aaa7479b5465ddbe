#pragma once
// Cutting a byte stream into lines, and what the bytes say about the text as a whole.
//
// A listing is read on its undecoded bytes: both encodings a listing may be in (UTF-8,
// else Windows-1252) keep the bytes below 0x80 as the same ASCII characters and never
// make an ASCII character out of other bytes, so line breaks (and, a layer up, titles,
// "0x", brackets and blanks) are found on the bytes; only kept fields are decoded.
// Lines end at CR LF, a lone LF or a lone CR; a break at the very end adds no line.
// A file is streamed through a small buffer, so no copy of the whole file is made.
// Which encoding: UTF-8 when every byte after an optional byte-order mark is valid
// UTF-8, else Windows-1252 (see IsValidUtf8 and Utf8BomLength in TextDecoding.h).

#include "platform/TextDecoding.h"

#include <QByteArrayView>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvane_lines {

// The line-break search without intrinsics, eight bytes a step: the path of every
// platform without SSE2, and tested on all of them.
inline const char* FindLineBreakPortable(const char* p, const char* end)
{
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
    while (p < end && *p != '\r' && *p != '\n')
        ++p;
    return p;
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
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    return FindLineBreakPortable(p, end);
}

// Calls onLine(begin, end, lineOffset) for every complete line in [data, data + n), where
// base is the offset of data. Without eof, a line is complete only when its break is
// seen in full (a CR at the very end might be the first half of CR LF). With eof, the
// rest is the last line; a break at the very end adds no empty line. Returns the number
// of bytes consumed, always up to a line's end.
template <class OnLine>
qsizetype SplitCompleteLines(const char* data, qsizetype n, qint64 base, bool eof, OnLine&& onLine)
{
    const char* const end = data + n;
    const char* p = data;
    while (p < end) {
        const char* brk = FindLineBreak(p, end);
        if (brk == end) {
            if (!eof)
                break;
            onLine(p, end, base + (p - data));
            return n;
        }
        const char* next = brk + 1;
        if (*brk == '\r') {
            if (next == end && !eof)
                break;
            if (next < end && *next == '\n')
                ++next;
        }
        onLine(p, brk, base + (p - data));
        p = next;
    }
    return p - data;
}

// Streams the byte range [start, end) of an open file through a buffer and splits it
// into lines. onBlock(begin, end) sees the consumed bytes, which always end at a line's
// end. A line longer than the buffer grows it. Throws the read error.
class TFileLineReader {
public:
    TFileLineReader(QFile& file, const QString& path) : file_(file), path_(path) {}

    // Returns the offset where the reading ended (end, or the end of the file if sooner).
    // While skipLines() holds, whole blocks go to onBlock without being split into lines;
    // they still end just after an ASCII byte, so no UTF-8 sequence is split.
    template <class OnLine, class OnBlock, class SkipLines>
    qint64 Run(qint64 start, qint64 end, OnLine&& onLine, OnBlock&& onBlock, SkipLines&& skipLines)
    {
        if (capacity_ != kInitialCapacity) { // a long line of an earlier run grew it
            capacity_ = kInitialCapacity;
            buffer_.reset(new char[size_t(capacity_)]);
        }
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
            const qsizetype consumed = skipLines() ? UpToLastAscii(buffer_.get(), filled, eof)
                                                   : SplitCompleteLines(buffer_.get(), filled, position, eof, onLine);
            onBlock(buffer_.get(), buffer_.get() + consumed);
            if (consumed > 0 && consumed < filled)
                std::memmove(buffer_.get(), buffer_.get() + consumed, size_t(filled - consumed));
            position += consumed;
            filled -= consumed;
            if (eof && filled == 0)
                return position;
            if (filled == capacity_)
                Grow();
        }
    }

private:
    static qsizetype UpToLastAscii(const char* data, qsizetype n, bool eof)
    {
        if (eof)
            return n;
        qsizetype k = n;
        while (k > 0 && static_cast<unsigned char>(data[k - 1]) >= 0x80)
            --k;
        return k;
    }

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
    static constexpr qsizetype kInitialCapacity = 256 * 1024;
    qsizetype capacity_ = kInitialCapacity;
    std::unique_ptr<char[]> buffer_{new char[size_t(capacity_)]};
};

// How far into a file NUL bytes are looked for: text never holds one, and a compiler
// listing is text from its first line.
constexpr qsizetype kBinaryProbe = 8192;

inline bool HasNul(QByteArrayView head)
{
    return std::memchr(head.data(), 0, size_t(std::min(head.size(), kBinaryProbe))) != nullptr;
}

} // namespace quorvane_lines

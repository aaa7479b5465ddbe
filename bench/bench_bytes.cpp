// The hand-written vector code against what the platform already gives, on a
// listing-like text of 2,000,000 lines: counting lines while looking at the lines that
// start with "/" (the block scan in SSE2 and portable, against counting LF with memchr,
// which does less; and the block scan over one cache-warm buffer, as the reader runs
// it), the line-break search (SSE2, the portable eight-byte path, two memchr calls), the
// UTF-8 check (ours, Qt's) on ASCII text and on text with a non-ASCII letter in every
// line, and the widening of short ASCII fields (our Windows-1252 decoder,
// QString::fromLatin1). Best of 7 runs.

#include "listing/ByteLines.h"
#include "platform/TextDecoding.h"

#include <QElapsedTimer>
#include <QString>
#include <QUtf8StringView>

#include <cstdio>
#include <cstring>
#include <functional>

namespace {

QByteArray ListingLikeText()
{
    QByteArray text;
    text.reserve(110 * 1000 * 1000);
    for (int i = 0; i < 2000000; ++i) {
        if (i % 10 == 0)
            text += "0x" + QByteArray::number(0x20000000 + i * 2, 16).toUpper() + "    [4]    g_identifier_"
                    + QByteArray::number(i) + "\r\n";
        else
            text += "      LDR      R1,[R0, #+" + QByteArray::number(i % 64) + "]   ; load the next field\r\n";
    }
    return text;
}

double BestMs(const std::function<qint64()>& run, qint64& result)
{
    double best = 1e18;
    for (int k = 0; k < 7; ++k) {
        QElapsedTimer t;
        t.start();
        result = run();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

template <class Find>
qint64 CountLines(const QByteArray& text, Find find)
{
    const char* p = text.constData();
    const char* const end = p + text.size();
    qint64 lines = 0;
    while (p < end) {
        p = find(p, end);
        ++lines;
        if (p < end && *p == '\r' && p + 1 < end && p[1] == '\n')
            ++p;
        ++p;
    }
    return lines;
}

// The reader scans a file through a 256 KiB buffer, which stays in the cache: the same
// scan over one buffer's worth of the text, again and again, shows the scan's own cost
// apart from the memory's (reported per 100 MB).
template <class Scan>
qint64 CountLineStartsInABuffer(const QByteArray& text, Scan scan)
{
    constexpr qsizetype kBuffer = 256 * 1024;
    const char* begin = text.constData() + text.size() / 2;
    quorvane_lines::TLineScan state;
    qint64 marked = 0;
    for (qsizetype done = 0; done < 100 * 1000 * 1000; done += kBuffer)
        scan(begin, begin + kBuffer, done, '/', state, [&](const char*, qint64) {
            ++marked;
            return false;
        });
    return state.Lines + marked;
}

template <class Scan>
qint64 CountLineStarts(const QByteArray& text, Scan scan)
{
    quorvane_lines::TLineScan state;
    qint64 marked = 0;
    scan(text.constData(), text.constData() + text.size(), 0, '/', state, [&](const char*, qint64) {
        ++marked;
        return false;
    });
    return state.Lines + marked;
}

qint64 CountLfWithMemchr(const QByteArray& text)
{
    qint64 lines = 0;
    const char* p = text.constData();
    const char* const end = p + text.size();
    while ((p = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)))) != nullptr) {
        ++lines;
        ++p;
    }
    return lines;
}

const char* TwoMemchr(const char* p, const char* end)
{
    const auto* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
    const char* stop = lf ? lf : end;
    const auto* cr = static_cast<const char*>(std::memchr(p, '\r', size_t(stop - p)));
    return cr ? cr : stop;
}

} // namespace

int main()
{
    const QByteArray text = ListingLikeText();
    std::printf("text: %lld bytes\n", static_cast<long long>(text.size()));
    qint64 r = 0;
    std::printf("line starts, block scan:      %7.1f ms",
                BestMs([&] { return CountLineStarts(text, [](auto&&... a) { return quorvane_lines::ScanLineStarts(a...); }); }, r));
    std::printf("  (%lld)\n", static_cast<long long>(r));
    std::printf("line starts, portable scan:   %7.1f ms",
                BestMs([&] { return CountLineStarts(text, [](auto&&... a) { return quorvane_lines::ScanLineStartsPortable(a...); }); }, r));
    std::printf("  (%lld)\n", static_cast<long long>(r));
    std::printf("line starts, block scan, 100 MB through a 256 KiB buffer: %7.1f ms",
                BestMs([&] { return CountLineStartsInABuffer(text, [](auto&&... a) { return quorvane_lines::ScanLineStarts(a...); }); }, r));
    std::printf("  (%lld)\n", static_cast<long long>(r));
    std::printf("LF count, memchr:             %7.1f ms", BestMs([&] { return CountLfWithMemchr(text); }, r));
    std::printf("  (%lld)\n", static_cast<long long>(r));
#if defined(__SSE2__)
    std::printf("line breaks, SSE2:            %7.1f ms", BestMs([&] { return CountLines(text, quorvane_lines::FindLineBreak); }, r));
    std::printf("  (%lld lines)\n", static_cast<long long>(r));
#endif
    std::printf("line breaks, portable:        %7.1f ms", BestMs([&] { return CountLines(text, quorvane_lines::FindLineBreakPortable); }, r));
    std::printf("  (%lld lines)\n", static_cast<long long>(r));
    std::printf("line breaks, two memchr:      %7.1f ms", BestMs([&] { return CountLines(text, TwoMemchr); }, r));
    std::printf("  (%lld lines)\n", static_cast<long long>(r));

    std::printf("UTF-8 check, IsValidUtf8:     %7.1f ms\n", BestMs([&] { return qint64(IsValidUtf8(text)); }, r));
    std::printf("UTF-8 check, Qt isValidUtf8:  %7.1f ms\n",
                BestMs([&] { return qint64(QUtf8StringView(text.constData(), text.size()).isValidUtf8()); }, r));

    QByteArray accented = text;
    for (qsizetype at = 40; at + 1 < accented.size(); at += 50) {
        accented[at] = char(0xC3); // "ä"
        accented[at + 1] = char(0xA4);
    }
    std::printf("UTF-8 check, a non-ASCII letter every 50 bytes: IsValidUtf8 %.1f ms",
                BestMs([&] { return qint64(IsValidUtf8(accented)); }, r));
    std::printf(", Qt isValidUtf8 %.1f ms\n",
                BestMs([&] { return qint64(QUtf8StringView(accented.constData(), accented.size()).isValidUtf8()); }, r));

    // The fields a store decodes on demand: short ASCII pieces.
    auto widen = [&](auto decode) {
        qint64 units = 0;
        for (qsizetype at = 0; at + 24 <= text.size(); at += 97)
            units += decode(QByteArrayView(text.constData() + at, 24)).size();
        return units;
    };
    std::printf("short fields, DecodeWindows1252: %7.1f ms\n",
                BestMs([&] { return widen([](QByteArrayView v) { return DecodeWindows1252(v); }); }, r));
    std::printf("short fields, QString::fromLatin1: %7.1f ms\n",
                BestMs([&] { return widen([](QByteArrayView v) { return QString::fromLatin1(v); }); }, r));
    return 0;
}

/*
 * Reads files into text and writes bytes back. ReadTextFileLines chains the reading side: the
 * bytes are read whole, DecodeText picks UTF-8 when all of them are valid and Windows-1252
 * otherwise, and SplitLines cuts the result. Reading reports failure by throwing an error that
 * names the file, while SaveFileBytes returns the reason as text, empty on success. One table of
 * 32 code points serves both directions of Windows-1252.
 */
#include "platform/TextFile.h"


#include "platform/Errors.h"
#include "platform/FileChange.h"
#include "platform/TextDecoding.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <cerrno>
#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Windows-1252 0x80-0x9F. Undefined bytes keep their Latin-1 (C1 control) code point.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98-9F
};

// memcpy allows a load from any address, where a cast pointer would need alignment.
inline quint64 LoadWord(const unsigned char* p)
{
    quint64 w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

} // namespace

char16_t Windows1252ToUnicode(unsigned char byte)
{
    if (byte >= 0x80 && byte <= 0x9F)
        return kCp1252High[byte - 0x80];
    return byte;
}

QByteArray EncodeWindows1252(QStringView text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        char byte = '?';
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            byte = char(c);
        } else {
            // Undefined bytes stand in the table as themselves, so U+0081 goes back to 0x81 and
            // text decoded from Windows-1252 encodes to the same bytes.
            for (unsigned b = 0x80; b <= 0x9F; ++b)
                if (kCp1252High[b - 0x80] == c)
                    byte = char(b);
        }
        bytes[i] = byte;
    }
    return bytes;
}

bool IsValidUtf8(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p < end) {
        // ASCII fast path, sixteen (or eight) bytes at a time.
#if defined(__SSE2__)
        while (end - p >= 32) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
            // movemask gathers the top bit of each byte; a non-zero result means a non-ASCII byte
            // among the 32, which the loops below then locate.
            if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0)
                break;
            p += 32;
        }
#endif
        while (end - p >= 8 && (LoadWord(p) & 0x8080808080808080ull) == 0)
            p += 8;
        if (p >= end)
            break;
        const unsigned char c = *p;
        // Reached for ASCII bytes that share a word with a non-ASCII one, or that lie in the last
        // seven.
        if (c < 0x80) {
            ++p;
            continue;
        }
        qsizetype need;
        // Only the second byte's range depends on the lead: E0 80 80 fails because 80 is below A0.
        // Later bytes need just the 10xxxxxx form.
        unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            if (c == 0xE0)
                lo = 0xA0; // no overlong forms
            else if (c == 0xED)
                hi = 0x9F; // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F; // nothing above U+10FFFF
        } else {
            return false; // continuation byte alone, C0, C1, F5-FF
        }
        // The lead and its need bytes must all be there: E2 82 at the end has 2 bytes left and
        // need 2, so it fails before p[2] is read.
        if (end - p <= need)
            return false;
        if (p[1] < lo || p[1] > hi)
            return false;
        for (qsizetype k = 2; k <= need; ++k)
            if ((p[k] & 0xC0) != 0x80)
                return false;
        p += need + 1;
    }
    return true;
}

qsizetype Utf8BomLength(QByteArrayView bytes)
{
    return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
                   static_cast<unsigned char>(bytes[1]) == 0xBB &&
                   static_cast<unsigned char>(bytes[2]) == 0xBF
               ? 3
               : 0;
}

QString DecodeUtf8Piece(QByteArrayView bytes)
{
    // QString::fromUtf8 drops a leading byte-order mark; a piece keeps it as U+FEFF.
    if (Utf8BomLength(bytes) == 0)
        return QString::fromUtf8(bytes);
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

QString DecodeWindows1252(QByteArrayView bytes)
{
    // Windows-1252 is Latin-1 but for 0x80-0x9F: Qt widens, the few such bytes are
    // mended after (faster than widening by hand on the short fields decoded here).
    QString out = QString::fromLatin1(bytes);
    const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (n - i >= 8 && (LoadWord(src + i) & 0x8080808080808080ull) == 0)
        i += 8; // ASCII: nothing to mend
    // Fetched at the first byte to mend, so text without one never asks for writable data.
    char16_t* dst = nullptr;
    for (; i < n; ++i) {
        // The top three bits are 100 exactly for 0x80-0x9F. 0x93 passes and takes entry 0x13,
        // U+201C.
        if ((src[i] & 0xE0) != 0x80)
            continue;
        if (!dst)
            dst = reinterpret_cast<char16_t*>(out.data());
        dst[i] = kCp1252High[src[i] - 0x80];
    }
    return out;
}

QString DecodeText(const QByteArray& bytes)
{
    // The whole text is judged at once: a single malformed sequence makes all of it Windows-1252.
    if (IsValidUtf8(bytes)) {
        const qsizetype bom = Utf8BomLength(bytes);
        return DecodeUtf8Piece(QByteArrayView(bytes).sliced(bom));
    }
    return DecodeWindows1252(bytes);
}

// CR LF, CR and LF each end a line, and a final line end adds no empty line: "a\r\n\nb\n" gives
// "a", "" and "b"; empty text gives no lines.
QStringList SplitLines(const QString& text)
{
    QStringList lines;
    const QChar* const data = text.constData();
    const qsizetype n = text.size();
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = data[i].unicode();
        if (c == u'\n' || c == u'\r') {
            lines.append(text.mid(start, i - start));
            if (c == u'\r' && i + 1 < n && data[i + 1].unicode() == u'\n')
                ++i;
            ++i;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

TQuorvaneError FileOpenError(const QString& path, const QString& reason)
{
    return TQuorvaneError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason));
}

TQuorvaneError FileReadError(const QString& path, const QString& reason)
{
    return TQuorvaneError(QStringLiteral("Cannot read file \"%1\". %2").arg(path, reason));
}

void OpenFileForReading(QFile& file, const QString& path, QIODevice::OpenMode extraMode)
{
    if (path.isEmpty())
        throw FileOpenError(path, QString::fromLocal8Bit(std::strerror(ENOENT)));
    if (QFileInfo(path).isDir())
        throw FileOpenError(path, QString::fromLocal8Bit(std::strerror(EISDIR)));
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly | extraMode))
        throw FileOpenError(path, file.errorString());
}

QByteArray ReadFileBytes(const QString& path)
{
    QFile file;
    OpenFileForReading(file, path);
    QByteArray bytes = file.readAll();
    // readAll returns what it got even after a failure, so only error() tells a short read from a
    // full one.
    if (file.error() != QFileDevice::NoError)
        throw FileReadError(path, file.errorString());
    return bytes;
}

QStringList ReadTextFileLines(const QString& path)
{
    return SplitLines(DecodeText(ReadFileBytes(path)));
}

bool FileExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

QString WriteFailureReason(QFileDevice& file)
{
    const QString reason = file.errorString();
#if defined(Q_OS_UNIX)
    // Where Qt has no useful text, one more write is tried to make the system set errno again. If
    // it succeeds, a zero byte has gone into the file, so the caller must not commit it
    // afterwards.
    if ((reason.isEmpty() || reason == QLatin1String("Unknown error")) && file.handle() >= 0) {
        const char probe = 0;
        if (::write(file.handle(), &probe, 1) < 0)
            return QString::fromLocal8Bit(std::strerror(errno));
    }
#endif
    return reason;
}

QString SaveFileBytes(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    // Where no temporary file can be created beside the target, Qt then writes into the target
    // itself, and the replace is not atomic.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // A write may only fill the buffer; the flush is where a full disk shows, and
    // QSaveFile would commit the short file regardless.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        // Taken before cancelWriting, which sets an error text of its own.
        const QString reason = WriteFailureReason(file);
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

// Reading 8-bit text files: decoding, line splitting, file errors.

#include "platform/Errors.h"
#include "platform/TextDecoding.h"
#include "platform/TextFile.h"
#include "tests/QtPrinters.h"
#include "tests/platform/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <cstring>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// True only if the file opened and accepted the full byte count. The QFile closes on return, which
// flushes it, so the caller can read the file straight away.
bool Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A negative n takes the bytes up to the first NUL. Text that contains NULs has to pass its
// length.
QString Decoded(const char* bytes, qsizetype n = -1)
{
    return DecodeText(n < 0 ? QByteArray(bytes) : QByteArray(bytes, n));
}

TEST(DecodeText, ValidUtf8IsUtf8)
{
    EXPECT_EQ(Decoded(""), QString());
    EXPECT_EQ(Decoded("plain ascii"), QStringLiteral("plain ascii"));
    EXPECT_EQ(Decoded("caf\xC3\xA9"), QStringLiteral(u"caf\u00e9"));
    EXPECT_EQ(Decoded("\xE2\x82\xAC 5"), QStringLiteral(u"\u20ac 5"));
    // Four bytes become one code point above U+FFFF, which takes two UTF-16 units in the QString.
    // The next line tests U+10FFFF, the highest code point there is.
    EXPECT_EQ(Decoded("\xF0\x9F\x98\x80"), QStringLiteral(u"\U0001F600"));
    EXPECT_EQ(Decoded("\xF4\x8F\xBF\xBF"), QString::fromUcs4(U"\U0010FFFF", 1));
}

TEST(DecodeText, Utf8ByteOrderMarkIsDropped)
{
    // The literal is split because a, b and c are hex digits and would otherwise be read as part
    // of the \xBF escape.
    EXPECT_EQ(Decoded("\xEF\xBB\xBF" "abc"), QStringLiteral("abc"));
    EXPECT_EQ(Decoded("\xEF\xBB\xBF"), QString());
    // a second mark right after the first is text
    EXPECT_EQ(Decoded("\xEF\xBB\xBF\xEF\xBB\xBF" "abc"), QStringLiteral(u"\ufeffabc"));
    // only a leading one
    EXPECT_EQ(Decoded("a\xEF\xBB\xBF"), QStringLiteral(u"a\ufeff"));
}

TEST(DecodeText, InvalidUtf8IsWindows1252)
{
    // \xE9 opens a three-byte UTF-8 sequence, but the text ends there. That makes it invalid, so
    // the byte is read as Windows-1252.
    EXPECT_EQ(Decoded("caf\xE9"), QStringLiteral(u"caf\u00e9"));
    EXPECT_EQ(Decoded("\x80\x82\x8A\x99\x9F"), QStringLiteral(u"\u20ac\u201a\u0160\u2122\u0178"));
    // undefined 1252 bytes keep their Latin-1 code point
    EXPECT_EQ(Decoded("\x81\x8D\x8F\x90\x9D"), QStringLiteral(u"\u0081\u008d\u008f\u0090\u009d"));
    EXPECT_EQ(Decoded("\xA0\xFF"), QStringLiteral(u"\u00a0\u00ff"));
    // a byte-order mark before invalid bytes is 1252 text too
    EXPECT_EQ(Decoded("\xEF\xBB\xBF\xFF"), QStringLiteral(u"\u00ef\u00bb\u00bf\u00ff"));
    // one bad byte anywhere decides for the whole text
    EXPECT_EQ(Decoded("\xC3\xA9 and \xE9"), QStringLiteral(u"\u00c3\u00a9 and \u00e9"));
}

TEST(DecodeText, MalformedUtf8Forms)
{
    // Each entry breaks a different UTF-8 rule, so a validator that only counts continuation bytes
    // would accept some of them, such as the overlong forms and the surrogate.
    const char* invalid[] = {
        "\xC0\xAF",         // overlong "/"
        "\xE0\x80\xAF",     // overlong
        "\xED\xA0\x80",     // surrogate
        "\xF4\x90\x80\x80", // above U+10FFFF
        "\xF5\x80\x80\x80", "\xFE", "\xFF",
        "\x80",             // lone continuation byte
        "\xC3",             // truncated at the end
        "\xE2\x82",         // truncated at the end
        "\xC3(",            // bad continuation
    };
    for (const char* s : invalid) {
        EXPECT_FALSE(IsValidUtf8(QByteArrayView(s))) << s;
        // The length proves the fallback: "\xE2\x82" must give two characters, one for each byte,
        // and not a single replacement character.
        EXPECT_EQ(DecodeText(QByteArray(s)).size(), qsizetype(std::strlen(s))) << s; // one char a byte
    }
    // Runs over the 256 byte values, so decoding a text and looking up a single byte cannot drift
    // apart.
    for (unsigned b = 0; b < 256; ++b)
        EXPECT_EQ(DecodeWindows1252(QByteArray(1, char(b))).at(0).unicode(), Windows1252ToUnicode(b));
}

// Qt's decoder is the reference, because neighbouring pieces can combine: "\xC3" followed by
// "\x80" is valid although each is invalid alone.
TEST(DecodeText, ValidatorAgreesWithQtOnRandomBytes)
{
    // Across word boundaries of the ASCII fast path too.
    uint32_t seed = 12345;
    // Unsigned arithmetic wraps at 32 bits by definition, and with the fixed seed a failing input
    // comes back on each run.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    // Five chars hold the longest piece, four bytes, with its terminating NUL, which the append
    // below relies on.
    const char pieces[][5] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3", "\x80", "\xED\xA0\x80", "0123"};
    for (int i = 0; i < 3000; ++i) {
        QByteArray bytes;
        // Up to 19 pieces are joined, 76 bytes at most. The shift drops the low bits of the
        // generator: with eight pieces the modulo would otherwise use only the lowest three, which
        // repeat after at most eight steps.
        for (int k = 0, n = int(next() % 20); k < n; ++k)
            bytes += pieces[(next() >> 8) % std::size(pieces)];
        // Stateless makes a sequence cut off at the end an error. Otherwise the decoder would keep
        // it and wait for more input.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // decode() does its work only when its result is turned into a QString, so this variable
        // is needed before hasError() can be asked.
        const QString viaQt = decoder.decode(bytes);
        ASSERT_EQ(IsValidUtf8(bytes), !decoder.hasError()) << bytes.toHex().toStdString();
    }
}

TEST(DecodeText, NulBytesAreKept)
{
    const QString text = Decoded("a\0b\0", 4);
    // An ASSERT, because the access to at(1) below is valid only if the text did not end at the
    // first NUL.
    ASSERT_EQ(text.size(), 4);
    EXPECT_EQ(text.at(1).unicode(), 0);
    // The invalid byte sends this text through Windows-1252, which must keep the NUL as well.
    EXPECT_EQ(Decoded("\xE9\0", 2), QString::fromUtf16(u"\u00e9\0", 2));
}

TEST(DecodeText, HundredMegabyteSingleLine)
{
    QByteArray bytes(100 * 1024 * 1024, 'x');
    // One bad byte halfway through 100 MiB must still switch the whole text, including the part
    // before it, to Windows-1252. The size check that follows shows one character for each byte.
    bytes[bytes.size() / 2] = '\xE9'; // invalid UTF-8 in the middle: 1252
    const QString text = DecodeText(bytes);
    ASSERT_EQ(text.size(), bytes.size());
    EXPECT_EQ(text.at(text.size() / 2), QChar(0xE9));
    const QStringList lines = SplitLines(text);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].size(), bytes.size());
}

TEST(SplitLines, BreaksAndEnds)
{
    // A break ends a line and does not start a new one, so "a\n" is one line, "\n" is one empty
    // line and an empty text has none. CR LF counts once: "a\r\r\nb" is a lone CR and then a CR
    // LF, which leaves one empty line between a and b.
    const struct {
        const char16_t* Text;
        QStringList Lines;
    } cases[] = {
        {u"", {}},
        {u"a", {"a"}},
        {u"a\n", {"a"}},
        {u"a\r\n", {"a"}},
        {u"a\r", {"a"}},
        {u"\n", {""}},
        {u"\r\n", {""}},
        {u"\n\n", {"", ""}},
        {u"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {u"a\n\rb", {"a", "", "b"}},
        {u"a\r\r\nb", {"a", "", "b"}},
        {u"a\n\nb\n", {"a", "", "b"}},
        {u"\u2028x\u0085", {QStringLiteral(u"\u2028x\u0085")}}, // only CR and LF break
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitLines(QString::fromUtf16(c.Text)), c.Lines) << QString::fromUtf16(c.Text).toStdString();
}

TEST(ReadFile, ReadsBytesAndLines)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.lst"));
    // Ten bytes: "one" and CR LF make five, "two" and \xE9 four, LF one. The bytes must come back
    // unchanged, while the lines are decoded and lose their breaks.
    ASSERT_TRUE(Write(path, QByteArray("one\r\ntwo\xE9\n", 10)));
    EXPECT_EQ(ReadFileBytes(path), QByteArray("one\r\ntwo\xE9\n", 10));
    EXPECT_EQ(ReadTextFileLines(path), (QStringList{"one", QStringLiteral(u"two\u00e9")}));
    const QString empty = dir.filePath(QStringLiteral("empty.lst"));
    ASSERT_TRUE(Write(empty, QByteArray()));
    // An empty file is not an error: it gives no bytes and no lines.
    EXPECT_EQ(ReadFileBytes(empty), QByteArray());
    EXPECT_EQ(ReadTextFileLines(empty), QStringList());
}

// An empty result means that the read went through, so the callers' checks for a path or reason
// fail if no error was thrown.
QString ErrorOf(const QString& path)
{
    try {
        ReadFileBytes(path);
    } catch (const TQuorvaneError& e) {
        return e.Message();
    }
    return QString();
}

TEST(ReadFile, MissingFileErrorNamesTheFileAndTheReason)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("missing.lst"));
    const QString message = ErrorOf(path);
    EXPECT_TRUE(message.startsWith(QStringLiteral("Cannot open file \"%1\".").arg(path))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("No such file or directory"))) << message.toStdString();
    EXPECT_THROW(ReadTextFileLines(path), TQuorvaneError);
}

TEST(ReadFile, FolderErrorNamesTheFileAndTheReason)
{
    QTemporaryDir dir;
    const QString message = ErrorOf(dir.path());
    EXPECT_TRUE(message.contains(QLatin1Char('"') + dir.path() + QLatin1Char('"'))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("Is a directory"))) << message.toStdString();
}

TEST(ReadFile, PathThroughAFileErrorNamesTheFileAndTheReason)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("plain.lst"));
    ASSERT_TRUE(Write(file, "x"));
    const QString path = file + QStringLiteral("/inner.lst");
    // Here a component of the path is a plain file. The size check below only asks that some
    // reason follows the path, without fixing its words.
    const QString message = ErrorOf(path);
    EXPECT_TRUE(message.startsWith(QStringLiteral("Cannot open file \"%1\". ").arg(path))) << message.toStdString();
    EXPECT_GT(message.size(), QStringLiteral("Cannot open file \"%1\". ").arg(path).size());
}

TEST(ReadFile, UnreadableFileErrorNamesTheFile)
{
    // Permissions do not stop root: as root (CI) the read runs as "nobody".
    QTemporaryDir dir;
    // QTemporaryDir makes a folder only its owner can enter. Opening it to others ensures that the
    // refusal comes from the file's own permissions.
    ASSERT_TRUE(quorvane_test::SetMode(dir.path(), 0755));
    const QString path = dir.filePath(QStringLiteral("locked.lst"));
    ASSERT_TRUE(Write(path, "x"));
    QFile::setPermissions(path, QFileDevice::Permissions());
    // An empty optional means that the read was not tried as an unprivileged user, which the next
    // check keeps apart from a read that succeeded.
    const std::optional<QString> message = quorvane_test::RunUnprivileged([&] { return ErrorOf(path); });
    ASSERT_TRUE(message.has_value()) << "could not act as an unprivileged user";
    EXPECT_TRUE(message->contains(path)) << message->toStdString();
    EXPECT_TRUE(message->contains(QStringLiteral("Permission denied"))) << message->toStdString();
}

TEST(ReadFile, EmptyPathIsAnError)
{
    EXPECT_THROW(ReadFileBytes(QString()), TQuorvaneError);
}

TEST(FileExists, FilesButNotFolders)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.lst"));
    // Asked before the file is written, so the later true comes from the file and not from the
    // path alone.
    EXPECT_FALSE(FileExists(path));
    ASSERT_TRUE(Write(path, "x"));
    EXPECT_TRUE(FileExists(path));
    EXPECT_FALSE(FileExists(dir.path()));
    EXPECT_FALSE(FileExists(QString()));
    EXPECT_FALSE(FileExists(dir.filePath(QStringLiteral("nope/a.lst"))));
}

} // namespace

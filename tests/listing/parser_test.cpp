// The listing file format and its parser.
//
// Every table case runs through the three roads to a parse result and expects the same
// rows from each: ParseListing over SplitLines(DecodeText(bytes)), the byte-level
// ParseListingBytes, and ReadListing on a file holding the bytes.

#include "ListingTestSupport.h"

#include "listing/ByteLines.h"
#include "listing/LeanListing.h"
#include "listing/ListingParser.h"
#include "platform/Errors.h"
#include "platform/TextFile.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#endif

using quorvane_test::RowsOf;
using quorvane_test::TRow;

namespace {

const QString NF = kStatusNotFound;
const QString AL = kStatusAligned;
const QString OD = kStatusOdd;
const QString DW = kStatusDWord;

const QByteArray VT = "//** Variables locations **";
const QByteArray CT = "//** Constants locations **";
const QByteArray VH = "//ADDRESS    SIZE    VARIABLE\n//----------------------------------------------\n";
const QByteArray CH = "//ADDRESS    SIZE    CONSTANT\n//----------------------------------------------\n";

TRow V(const QString& name, const QString& status, const QString& address, const QString& size)
{
    return {name, status, address, kKindVariable, size};
}
TRow C(const QString& name, const QString& status, const QString& address, const QString& size)
{
    return {name, status, address, kKindConstant, size};
}

struct TParseCase {
    const char* Label;
    QByteArray Bytes;
    std::vector<TRow> Expected;
};

std::vector<TParseCase> ParseCases()
{
    std::vector<TParseCase> cases;
    cases.push_back({"both sections among ordinary lines",
                     "    MOV R0, #0\n" + VT + "\n" + VH +
                         "0xA0000000 [4] counter\n"
                         "0xA0000005 [1] flag\n"
                         "0x20000002 [2] halfword_at_2\n"
                         "\n" +
                         CT + "\n" + CH +
                         "0x08001000 [16] crc_table\n"
                         "0x08001013 [0] bit_const\n"
                         "   END\n",
                     {V("counter", AL, "0xA0000000", "4"), V("flag", OD, "0xA0000005", "1"),
                      V("halfword_at_2", DW, "0x20000002", "2"),
                      C("crc_table", AL, "0x08001000", "16"), C("bit_const", OD, "0x08001013", "0")}});
    cases.push_back({"title with trailing blanks and text opens its section",
                     VT + " (module main.c)  \t\n" + VH + "0xA0000000 [4] a\n",
                     {V("a", AL, "0xA0000000", "4")}});
    cases.push_back({"title with a leading blank does not open its section",
                     " " + VT + "\n" + VH + "0xA0000000 [4] a\n", {}});
    cases.push_back({"title in other case does not open its section",
                     "//** variables locations **\n" + VH + "0xA0000000 [4] a\n", {}});
    cases.push_back({"section runs to the end of the file without a final break",
                     VT + "\n" + VH + "0xA0000000 [4] a\n0xA0000004 [4] b", 
                     {V("a", AL, "0xA0000000", "4"), V("b", AL, "0xA0000004", "4")}});
    cases.push_back({"section runs to the end of the file with a final break",
                     VT + "\n" + VH + "0xA0000000 [4] a\n0xA0000004 [4] b\n",
                     {V("a", AL, "0xA0000000", "4"), V("b", AL, "0xA0000004", "4")}});
    cases.push_back({"a blank line after the last entry is not an entry",
                     VT + "\n" + VH + "0xA0000000 [4] a\n\n",
                     {V("a", AL, "0xA0000000", "4")}});
    cases.push_back({"empty section yields one entry from its blank line; a second one is a duplicate",
                     VT + "\n" + VH + "\n" + CT + "\n" + CH + "\n0x08000000 [4] c1\n",
                     {V("", NF, "", ""), C("c1", AL, "0x08000000", "4")}});
    cases.push_back({"the other section's title as the single entry still opens its section",
                     VT + "\n" + VH + CT + "\n" + CH + "0x08000000 [4] c1\n",
                     {V(QString::fromLatin1(CT), NF, "", QString::fromLatin1(CT)),
                      C("c1", AL, "0x08000000", "4")}});
    cases.push_back({"variables followed at once by the constants title",
                     VT + "\n" + VH + "0xA0000000 [4] a\n" + CT + "\n" + CH + "0x08000000 [4] c1\n",
                     {V("a", AL, "0xA0000000", "4"), C("c1", AL, "0x08000000", "4")}});
    cases.push_back({"constants before variables in the file: variables still come first",
                     CT + "\n" + CH + "0x08000000 [4] c1\n\n" + VT + "\n" + VH + "0xA0000000 [4] v1\n",
                     {V("v1", AL, "0xA0000000", "4"), C("c1", AL, "0x08000000", "4")}});
    cases.push_back({"only the first title of a kind counts",
                     VT + "\n" + VH + "0xA0000000 [4] a\n\n" + VT + "\n" + VH + "0xA0000004 [4] b\n",
                     {V("a", AL, "0xA0000000", "4")}});
    cases.push_back({"odd test before DWord test; ten-character rule",
                     VT + "\n" + VH +
                         "0xA0000001 [1] o1\n0xA0000003 [1] o3\n0xA0000005 [1] o5\n"
                         "0xA0000007 [1] o7\n0xA0000009 [1] o9\n0xA000000B [1] oB\n"
                         "0xA000000D [1] oD\n0xA000000F [1] oF\n0xA000000b [1] lower_b\n"
                         "0xA000000d [1] lower_d\n0xA000000f [1] lower_f\n"
                         "0xA0000002 [2] d2\n0xA0000006 [2] d6\n0xA000000A [2] dA\n"
                         "0xA000000a [2] lower_a\n0xA000000E [2] dE\n0xA000000e [2] lower_e\n"
                         "0xA0000000 [4] a0\n0xA0000004 [4] a4\n0xA0000008 [4] a8\n"
                         "0xA000000C [4] aC\n0xA000000c [4] lower_c\n"
                         "0x1002 [2] short_even\n0x1003 [1] short_odd\n"
                         "0x0000000002 [2] twelve_chars\n0x100000003 [1] eleven_odd\n",
                     {V("o1", OD, "0xA0000001", "1"), V("o3", OD, "0xA0000003", "1"),
                      V("o5", OD, "0xA0000005", "1"), V("o7", OD, "0xA0000007", "1"),
                      V("o9", OD, "0xA0000009", "1"), V("oB", OD, "0xA000000B", "1"),
                      V("oD", OD, "0xA000000D", "1"), V("oF", OD, "0xA000000F", "1"),
                      V("lower_b", OD, "0xA000000b", "1"), V("lower_d", OD, "0xA000000d", "1"),
                      V("lower_f", OD, "0xA000000f", "1"),
                      V("d2", DW, "0xA0000002", "2"), V("d6", DW, "0xA0000006", "2"),
                      V("dA", DW, "0xA000000A", "2"), V("lower_a", DW, "0xA000000a", "2"),
                      V("dE", DW, "0xA000000E", "2"), V("lower_e", DW, "0xA000000e", "2"),
                      V("a0", AL, "0xA0000000", "4"), V("a4", AL, "0xA0000004", "4"),
                      V("a8", AL, "0xA0000008", "4"), V("aC", AL, "0xA000000C", "4"),
                      V("lower_c", AL, "0xA000000c", "4"),
                      V("short_even", AL, "0x1002", "2"), V("short_odd", OD, "0x1003", "1"),
                      V("twelve_chars", AL, "0x0000000002", "2"),
                      V("eleven_odd", OD, "0x100000003", "1")}});
    cases.push_back({"bracket cuts",
                     VT + "\n" + VH +
                         "0xA0000000 [ 4 ] spaced_size\n"
                         "0xA0000004 4 no_brackets\n"
                         "0xA0000008 [8 open_only\n"
                         "0xA000000C 12] close_only\n"
                         "0xA0000014 [4] [x] twice\n"
                         "junk] 0x [y\n"
                         "  0xA0000018  [ 2 ]   padded_name  \t\n",
                     {V("spaced_size", AL, "0xA0000000", " 4 "),
                      V("0xA0000004 4 no_brackets", AL, "", "0xA0000004 4 no_brackets"),
                      V("0xA0000008 [8 open_only", AL, "0xA0000008", "8 open_only"),
                      V("close_only", AL, "", "0xA000000C 12"),
                      V("[x] twice", AL, "0xA0000014", "4"),
                      V("0x [y", NF, "junk] 0x", "y"),
                      V("padded_name", NF, "0xA0000018", " 2 ")}});
    cases.push_back({"blank before 0x: not found, address still trimmed",
                     VT + "\n" + VH + "  0xA0000000 [4] foo\n",
                     {V("foo", NF, "0xA0000000", "4")}});
    cases.push_back({"names differing only in case: the first stays (variables before constants)",
                     CT + "\n" + CH + "0x08000000 [4] COUNTER\n0x08000004 [4] other\n\n" + VT +
                         "\n" + VH + "0xA0000000 [4] Counter\n0xA0000004 [4] counter\n"
                         "0xA0000008 [2] Z\xC3\xA4hler\n0xA000000C [2] Z\xC3\x84HLER\n",
                     {V("Counter", AL, "0xA0000000", "4"),
                      V(QStringLiteral(u"Z\u00e4hler"), AL, "0xA0000008", "2"),
                      C("other", AL, "0x08000004", "4")}});
    cases.push_back({"CR, LF and CR LF mixed",
                     VT + "\r\n//ADDRESS\r//----\n0xA0000000 [4] a\r\n0xA0000001 [1] b\r"
                          "0xA0000002 [2] c\n\r0xA0000004 [4] after_blank\r\n",
                     {V("a", AL, "0xA0000000", "4"), V("b", OD, "0xA0000001", "1"),
                      V("c", DW, "0xA0000002", "2")}});
    cases.push_back({"listing without titles", "0xA0000000 [4] a\n0xA0000004 [4] b\n", {}});
    cases.push_back({"empty file", "", {}});
    cases.push_back({"title alone", VT, {}});
    cases.push_back({"title and one line", VT + "\n//ADDRESS\n", {}});
    cases.push_back({"title and two lines", VT + "\n//ADDRESS\n//----", {}});
    cases.push_back({"title and two lines with a final break", VT + "\n//ADDRESS\n//----\n", {}});
    cases.push_back({"title, two lines and one blank line", VT + "\n//ADDRESS\n//----\n\n",
                     {V("", NF, "", "")}});
    cases.push_back({"last line contains 0x after other text",
                     VT + "\n" + VH + "0xA0000000 [4] a\n  foo 0x12",
                     {V("a", AL, "0xA0000000", "4"), V("foo 0x12", NF, "", "  foo 0x12")}});
    cases.push_back({"tab-separated lines are judged by their address",
                     VT + "\n" + VH + "0xA0000001\t[1]\tfoo\n0xA0000000\t[4]\tbar\n0xA0000002\t[2]\tbaz\n",
                     {V("foo", OD, "0xA0000001", "1"), V("bar", AL, "0xA0000000", "4"),
                      V("baz", DW, "0xA0000002", "2")}});
    cases.push_back({"bit-sized and byte-sized entries",
                     VT + "\n" + VH + "0x20000100 [0] ready_bit\n0x20000101 [1] rx_byte\n",
                     {V("ready_bit", AL, "0x20000100", "0"), V("rx_byte", OD, "0x20000101", "1")}});
    cases.push_back({"NUL bytes stay inside the fields",
                     VT + "\n" + VH + QByteArray("0xA0000000 [4] a\0b\n\0 0x [1] z\n", 30),
                     {V(QString::fromUtf16(u"a\0b", 3), AL, "0xA0000000", "4"), V("z", NF, "0x", "1")}});
    cases.push_back({"Windows-1252 bytes", VT + "\n" + VH + "0xA0000000 [4] z\xE4hler_\x80\n",
                     {V(QStringLiteral(u"z\u00e4hler_\u20ac"), AL, "0xA0000000", "4")}});
    cases.push_back({"UTF-8 with a byte-order mark before the title",
                     "\xEF\xBB\xBF" + VT + "\n" + VH + "0xA0000000 [4] z\xC3\xA4hler\n",
                     {V(QStringLiteral(u"z\u00e4hler"), AL, "0xA0000000", "4")}});
    cases.push_back({"non-ASCII characters in an address",
                     VT + "\n" + VH + "0x\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4 [4] wide\n"
                          "0x\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80 [4] astral\n",
                     {V("wide", DW, QStringLiteral(u"0x\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4"), "4"),
                      V("astral", DW, QStringLiteral(u"0x\U0001F600\U0001F600\U0001F600\U0001F600"), "4")}});
    cases.push_back({"byte-order mark before invalid UTF-8: the mark is text, no title",
                     "\xEF\xBB\xBF" + VT + "\n" + VH + "0xA0000000 [4] a\xFF\n", {}});
    cases.push_back({"invalid UTF-8 after the sections decides for Windows-1252",
                     VT + "\n" + VH + "0xA0000000 [4] z\xC3\xA4hler\n\nMOV R0, #0 ; \xFF\n",
                     {V(QStringLiteral(u"z\u00c3\u00a4hler"), AL, "0xA0000000", "4")}});
    cases.push_back({"case folding beyond ASCII: Kelvin sign, long s, sharp s",
                     VT + "\n" + VH +
                         "0xA0000000 [4] Kelvin\n0xA0000004 [4] \xE2\x84\xAA" "elvin\n"
                         "0xA0000008 [4] \xC5\xBF" "tate\n0xA000000C [4] STATE\n"
                         "0xA0000010 [4] Stra\xC3\x9F" "e\n0xA0000014 [4] STRASSE\n"
                         "0xA0000018 [4] STRA\xE1\xBA\x9E" "E\n",
                     {V("Kelvin", AL, "0xA0000000", "4"),
                      V(QStringLiteral(u"\u017ftate"), AL, "0xA0000008", "4"),
                      V(QStringLiteral(u"Stra\u00dfe"), AL, "0xA0000010", "4"),
                      V("STRASSE", AL, "0xA0000014", "4")}});
    cases.push_back({"sections overlapping: the constants title right after the variables title",
                     VT + "\n" + CT + "\n//h\n0xA0000000 [4] both\n0xA0000004 [4] next\n",
                     {V("both", AL, "0xA0000000", "4"), V("next", AL, "0xA0000004", "4")}});
    return cases;
}

class ParseTable : public ::testing::TestWithParam<TParseCase> {};

TEST_P(ParseTable, AllThreeRoadsGiveTheExpectedRows)
{
    const TParseCase& c = GetParam();

    TParseResult viaLines;
    ParseListing(SplitLines(DecodeText(c.Bytes)), viaLines);
    EXPECT_EQ(RowsOf(viaLines), c.Expected) << "ParseListing";

    TParseResult viaBytes;
    ParseListingBytes(c.Bytes, viaBytes);
    EXPECT_EQ(RowsOf(viaBytes), c.Expected) << "ParseListingBytes";
    EXPECT_EQ(viaBytes.FoldedNames, viaLines.FoldedNames);
    EXPECT_EQ(viaBytes.FoldedNames.size(), viaBytes.Names.size());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("case.lst"));
    ASSERT_TRUE(quorvane_test::WriteBytes(path, c.Bytes));
    TLstFile record;
    record.NotificationType = 7;
    ReadListing(path, record);
    EXPECT_EQ(RowsOf(record), c.Expected) << "ReadListing";
    EXPECT_EQ(record.FilePath, path);
    EXPECT_EQ(record.NotificationType, 7u);
}

INSTANTIATE_TEST_SUITE_P(Listing, ParseTable, ::testing::ValuesIn(ParseCases()),
                         [](const ::testing::TestParamInfo<TParseCase>& info) {
                             return "case" + std::to_string(info.index);
                         });

// ------------------------------------------------------------------ alignment tests

// The status every road gives an address: alone (re-evaluation), as the token of a
// line of text, and as a line cut from the raw bytes of a listing.
std::vector<QString> StatusesOf(const char* address)
{
    const QString a = QString::fromLatin1(address);
    std::vector<QString> statuses{GetAddressStatus(a)};
    if (!a.startsWith("0x"))
        return statuses; // a line status needs the "0x" at the start
    statuses.push_back(GetAlignmentStatus(a + " [4] x"));
    TParseResult parsed;
    ParseListingBytes("//** Variables locations **\n//\n//\n" + QByteArray(address) + " [4] x\n", parsed);
    statuses.push_back(parsed.Statuses.value(0));
    TLeanListing lean;
    ParseListingBytes("//** Variables locations **\n//\n//\n" + QByteArray(address) + " [4] x\n", lean);
    statuses.push_back(lean.Count() == 1 ? lean.Status(0) : QString());
    return statuses;
}

TEST(AlignmentTests, OddTestLooksOnlyAtTheLastCharacter)
{
    for (const char* s : {"1", "3", "5", "7", "9", "B", "D", "F", "b", "d", "f", "-1", "xyz3", "0x1",
                          "0xA0000001", "0xA000000B"}) // before the DWord test
        for (const QString& status : StatusesOf(s))
            EXPECT_EQ(status, OD) << s;
    for (const char* s : {"0", "2", "A", "a", "E", "c", "x", "0x", "0xA0000000", " "})
        for (const QString& status : StatusesOf(s))
            EXPECT_NE(status, OD) << s;
}

TEST(AlignmentTests, DWordTestNeedsTenCharacters)
{
    for (const char* s : {"0xA0000002", "0xA0000006", "0xA000000A", "0xA000000a", "0xA000000E",
                          "0xA000000e", "0xA000000G"})
        for (const QString& status : StatusesOf(s))
            EXPECT_EQ(status, DW) << s;
    for (const char* s : {"0xA0000000", "0xA0000004", "0xA0000008", "0xA000000C", "0xA000000c",
                          "0x1002", "0x0000000002", "1002"})
        for (const QString& status : StatusesOf(s))
            EXPECT_EQ(status, AL) << s;
}

TEST(AlignmentTests, StatusOfALine)
{
    const struct {
        const char* Line;
        QString Status;
    } cases[] = {
        {"0xA0000001 [1] x", OD},
        {"0xA0000002 [2] x", DW},
        {"0xA0000000 [4] x", AL},
        {"0x1002 [2] x", AL},
        {" 0xA0000001 [1] x", NF},
        {"0XA0000001 [1] x", NF},
        {"", NF},
        {"0", NF},
        {"0x", AL},
        {"0x3", OD},
        {"0xA0000003", OD},          // no blank at all: the whole line is the token
        {"0xA0000002\t[2]\tx", DW},  // tab-separated: token ends at the tab
        {"0xA0000002[2] x", AL},     // token "0xA0000002[2]" (ends at the blank)
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetAlignmentStatus(QString::fromLatin1(c.Line)), c.Status) << c.Line;
}

TEST(AlignmentTests, StatusOfAnAddressAlone)
{
    EXPECT_EQ(GetAddressStatus(QStringLiteral("0xA0000003")), OD);
    EXPECT_EQ(GetAddressStatus(QStringLiteral("0xA0000002")), DW);
    EXPECT_EQ(GetAddressStatus(QStringLiteral("0xA0000000")), AL);
    EXPECT_EQ(GetAddressStatus(QStringLiteral("-1")), OD);
    EXPECT_EQ(GetAddressStatus(QStringLiteral("1002")), AL);
    EXPECT_EQ(GetAddressStatus(QString()), NF); // cannot be judged
}

// ------------------------------------------------------------------ ParseLocationLine

TEST(ParseLocationLine, AppendsFiveValuesAndSkipsCaseDuplicates)
{
    TParseResult r;
    ParseLocationLine(QStringLiteral("0xA0000001 [1] Flag"), kKindVariable, r);
    ParseLocationLine(QStringLiteral("0xA0000004 [4] FLAG"), kKindConstant, r);
    ParseLocationLine(QStringLiteral("0xA0000004 [4] other"), kKindConstant, r);
    EXPECT_EQ(RowsOf(r), (std::vector<TRow>{V("Flag", OD, "0xA0000001", "1"),
                                            C("other", AL, "0xA0000004", "4")}));
    EXPECT_EQ(r.FoldedNames, (QSet<QString>{QStringLiteral("flag"), QStringLiteral("other")}));
}

TEST(ParseLocationLine, NamesFilledByTheCallerStillCountAsTaken)
{
    TParseResult r;
    r.Names = QStringList{QStringLiteral("Taken")};
    r.Statuses = QStringList{AL};
    r.Addresses = QStringList{QStringLiteral("0x0")};
    r.Kinds = QStringList{kKindVariable};
    r.Sizes = QStringList{QStringLiteral("4")};
    ParseLocationLine(QStringLiteral("0xA0000000 [4] TAKEN"), kKindVariable, r);
    EXPECT_EQ(r.Names.size(), 1);
}

TEST(ParseLocationLine, FoldNameIsUnicodeCaseFolding)
{
    EXPECT_EQ(FoldName(QStringLiteral(u"Z\u00c4HLER")), FoldName(QStringLiteral(u"z\u00e4hler")));
    EXPECT_NE(FoldName(QStringLiteral("a")), FoldName(QStringLiteral("b")));
}

// ------------------------------------------------------------------ ReadListing

TEST(ReadListing, ReplacesPathAndColumnsKeepsNotificationType)
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("a.lst"));
    const QString second = dir.filePath(QStringLiteral("b.lst"));
    ASSERT_TRUE(quorvane_test::WriteBytes(first, VT + "\n" + VH + "0xA0000000 [4] a\n0xA0000004 [4] b\n"));
    ASSERT_TRUE(quorvane_test::WriteBytes(second, CT + "\n" + CH + "0x08000002 [2] c\n"));
    TLstFile record;
    record.NotificationType = 1;
    ReadListing(first, record);
    EXPECT_EQ(record.Names, (QStringList{"a", "b"}));
    ReadListing(second, record);
    EXPECT_EQ(record.FilePath, second);
    EXPECT_EQ(RowsOf(record), (std::vector<TRow>{C("c", DW, "0x08000002", "2")}));
    EXPECT_EQ(record.NotificationType, 1u);
}

TEST(ReadListing, UnreadableFileThrowsAndLeavesTheRecordAlone)
{
    QTemporaryDir dir;
    TLstFile record;
    record.FilePath = QStringLiteral("old.lst");
    record.Names = QStringList{QStringLiteral("keep")};
    record.Statuses = QStringList{AL};
    record.Addresses = QStringList{QStringLiteral("0xA0000000")};
    record.Kinds = QStringList{kKindVariable};
    record.Sizes = QStringList{QStringLiteral("4")};
    const TLstFile before = record;
    const QString missing = dir.filePath(QStringLiteral("missing.lst"));
    try {
        ReadListing(missing, record);
        FAIL() << "no error";
    } catch (const TQuorvaneError& e) {
        EXPECT_TRUE(e.Message().contains(missing)) << e.Message().toStdString();
    }
    EXPECT_EQ(record, before);
    EXPECT_THROW(ReadListing(dir.path(), record), TQuorvaneError);
    EXPECT_EQ(record, before);
}

// ------------------------------------------------------------------ differential test
//
// Random listings built from listing-like pieces and raw bytes: the byte-level parser
// must give exactly what ParseListing gives over the decoded lines.

QByteArray RandomListing(QRandomGenerator& rng)
{
    static const QByteArray pieces[] = {
        VT, CT, " " + VT, VT + " trailing", "//ADDRESS    SIZE    VARIABLE", "//-----",
        "0xA0000000 [4] alpha", "0xA0000001 [1] Alpha", "0x2000000A [2] beta", "0x1002 [2] gamma",
        "  0x20000004 [ 4 ] delta ", "0x20000008\t[4]\teps", "no brackets 0x", "x] 0x [y",
        "0xA000000C 12] q", "0x [", "]", "[", "0x", "", "   ", "MOV R0, #1", "0xC3\xA4 [4] \xC3\xA4",
        "0x\xE4 [4] \xE4", "\xEF\xBB\xBF", QByteArray("\0", 1), "\xC0\xAF", "\xED\xA0\x80",
        "\xF0\x9F\x98\x80", "0x\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80 [1] e",
        "ZETA", "zeta", "\x80\x81\x9F",
    };
    static const QByteArray breaks[] = {"\n", "\r\n", "\r", "\n\r", ""};
    QByteArray out;
    const int lines = rng.bounded(0, 30);
    for (int i = 0; i < lines; ++i) {
        out += pieces[rng.bounded(int(std::size(pieces)))];
        if (rng.bounded(4) == 0)
            out += pieces[rng.bounded(int(std::size(pieces)))];
        if (rng.bounded(8) == 0)
            out += char(rng.bounded(256));
        out += breaks[rng.bounded(int(std::size(breaks)))];
    }
    return out;
}

TEST(ParserDifferential, ByteParserMatchesLineParser)
{
    QRandomGenerator rng(20240607);
    for (int iteration = 0; iteration < 5000; ++iteration) {
        const QByteArray bytes = RandomListing(rng);
        TParseResult viaLines, viaBytes;
        ParseListing(SplitLines(DecodeText(bytes)), viaLines);
        ParseListingBytes(bytes, viaBytes);
        ASSERT_EQ(RowsOf(viaBytes), RowsOf(viaLines)) << "bytes: " << bytes.toHex().toStdString();
    }
}

// ------------------------------------------------------------------ robustness

TEST(ParserRobustness, HundredMegabyteLineDoesNotHang)
{
    constexpr qsizetype kLong = 100 * 1024 * 1024;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.lst"));
    {
        QByteArray bytes = VT + "\n" + VH + "0xA0000000 [4] ";
        bytes += QByteArray(kLong, 'n');
        bytes += "\n";
        ASSERT_TRUE(quorvane_test::WriteBytes(path, bytes));
    }
    TLstFile record;
    ReadListing(path, record);
    ASSERT_EQ(record.Names.size(), 1);
    EXPECT_EQ(record.Names[0].size(), kLong);
    EXPECT_EQ(record.Statuses[0], AL);
    EXPECT_EQ(record.Sizes[0], QStringLiteral("4"));
}

// ReadListing streams the file through a 256 KiB buffer: lines, CR LF pairs and long
// lines across the buffer's edges must split as in memory.
TEST(ParserRobustness, StreamingAcrossBufferEdges)
{
    constexpr qsizetype kBuffer = 256 * 1024;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("edges.lst"));
    int checked = 0;
    for (const QByteArray& head : {QByteArray(), QByteArray("\xEF\xBB\xBF")}) {
        for (qsizetype shift = -3; shift <= 2; ++shift) {
            for (const QByteArray& brk : {QByteArray("\r\n"), QByteArray("\r"), QByteArray("\n")}) {
                // Pass 1 edge: a filler whose break sits on the first buffer edge.
                QByteArray bytes = head + "MOV R0, #0\r\n";
                const qsizetype pad = kBuffer + head.size() + shift - bytes.size();
                bytes += QByteArray(pad, 'x') + brk;
                bytes += VT + brk + "//A" + brk + "//-" + brk;
                // Pass 2 edge: a section longer than the buffer, a break on its edge.
                const qsizetype sectionBegin = bytes.size();
                for (int i = 0; bytes.size() - sectionBegin < kBuffer - 40; ++i)
                    bytes += "0x2000" + QByteArray::number(1000 + i % 9000) + " [4] v" + QByteArray::number(i) + brk;
                const qsizetype fill = sectionBegin + kBuffer + shift - bytes.size() - 20;
                bytes += "0x20000000 [2] edge" + QByteArray(std::max<qsizetype>(0, fill), 'e') + brk;
                bytes += "0x20000004 [4] after_edge" + brk;
                // A line longer than the buffer inside the section, another one outside.
                bytes += "0x20000008 [8] " + QByteArray(3 * kBuffer, 'L') + brk;
                bytes += "0x2000000C [4] last" + brk + "MOV R1, #1" + brk;
                bytes += QByteArray(2 * kBuffer, 'o') + brk + CT + brk + "//A" + brk + "//-" + brk;
                bytes += "0x08000000 [4] c" + brk;

                ASSERT_TRUE(quorvane_test::WriteBytes(path, bytes));
                TParseResult expected;
                ParseListing(SplitLines(DecodeText(bytes)), expected);
                ASSERT_GT(expected.Names.size(), 1000);
                TLstFile record;
                ReadListing(path, record);
                ASSERT_EQ(RowsOf(record), RowsOf(expected)) << "shift " << shift << " break " << brk.toHex().toStdString();
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 36);
}

TEST(ParserDifferential, ReadListingMatchesLineParser)
{
    QRandomGenerator rng(777);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("random.lst"));
    for (int iteration = 0; iteration < 600; ++iteration) {
        const QByteArray bytes = RandomListing(rng);
        ASSERT_TRUE(quorvane_test::WriteBytes(path, bytes));
        TParseResult viaLines;
        ParseListing(SplitLines(DecodeText(bytes)), viaLines);
        TLstFile record;
        ReadListing(path, record);
        ASSERT_EQ(RowsOf(record), RowsOf(viaLines)) << "bytes: " << bytes.toHex().toStdString();
    }
}

#if defined(Q_OS_UNIX)
TEST(ReadListing, ReadsAPipe)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pipe.lst"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const QByteArray bytes = VT + "\n" + VH + "0xA0000002 [2] piped\n";
    std::thread writer([&] {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    });
    TLstFile record;
    ReadListing(path, record);
    writer.join();
    EXPECT_EQ(RowsOf(record), (std::vector<TRow>{V("piped", DW, "0xA0000002", "2")}));
}
#endif

// ------------------------------------------------------------------ the shipped example

TEST(FirmwareExample, KnownRows)
{
    const QString path = QStringLiteral(QUORVANE_SOURCE_DIR "/examples/firmware.lst");
    TLstFile record;
    ReadListing(path, record);
    TParseResult viaLines;
    ParseListing(ReadTextFileLines(path), viaLines);
    ASSERT_EQ(RowsOf(record), RowsOf(viaLines));

    const qsizetype variables = record.Kinds.count(kKindVariable);
    const qsizetype constants = record.Kinds.count(kKindConstant);
    EXPECT_EQ(variables, 205);
    EXPECT_EQ(constants, 89); // one repeats a variable's name in other case
    EXPECT_EQ(variables + constants, record.Names.size());
    // variables first
    EXPECT_EQ(record.Kinds.indexOf(kKindConstant), variables);

    TLeanListing store;
    ReadListing(path, store);
    auto row = [&](const char* name) { return FindIdentifier(store, QString::fromLatin1(name)); };
    EXPECT_EQ(row("g_SystemTickCount"),
              (TIdentifierContent{"g_SystemTickCount", AL, "0x20000000", kKindVariable, "4"}));
    EXPECT_EQ(row("g_UartRxHead"), (TIdentifierContent{"g_UartRxHead", DW, "0x2000001A", kKindVariable, "2"}));
    EXPECT_EQ(row("g_SensorStatusByte"),
              (TIdentifierContent{"g_SensorStatusByte", OD, "0x2000002D", kKindVariable, "1"}));
    EXPECT_EQ(row("g_CanBusOffFlag"), (TIdentifierContent{"g_CanBusOffFlag", OD, "0x20000801", kKindVariable, "0"}));
    EXPECT_EQ(row("k_Crc32Table"), (TIdentifierContent{"k_Crc32Table", AL, "0x08010000", kKindConstant, "1024"}));
    EXPECT_EQ(row("k_FirmwareVersion"),
              (TIdentifierContent{"k_FirmwareVersion", DW, "0x0801040E", kKindConstant, "6"}));
    // "G_SYSTEMTICKCOUNT" stands again in the constants section: dropped as a duplicate.
    EXPECT_EQ(record.Names.count(QStringLiteral("G_SYSTEMTICKCOUNT")), 0);
    EXPECT_EQ(row("G_SYSTEMTICKCOUNT").Status, NF);
    for (const QString& status : {OD, DW, AL})
        EXPECT_GT(record.Statuses.count(status), 5) << status.toStdString();
}

} // namespace

// ------------------------------------------------------------------ line breaks on bytes

namespace {

// The vector search (where the build has one) and the portable one find the first CR or
// LF wherever it stands relative to their 16- and 8-byte steps.
TEST(ByteLines, LineBreakSearchesAgreeWithAPlainScan)
{
    QRandomGenerator rng(7);
    for (int iteration = 0; iteration < 20000; ++iteration) {
        QByteArray bytes(rng.bounded(0, 80), 'a');
        for (char& c : bytes) {
            const int r = rng.bounded(100);
            c = r < 2 ? '\r' : r < 4 ? '\n' : r < 10 ? char(0x80 + rng.bounded(0x80)) : char(rng.bounded(32, 127));
        }
        const char* b = bytes.constData();
        const char* e = b + bytes.size();
        const qsizetype start = bytes.isEmpty() ? 0 : rng.bounded(int(bytes.size()));
        const char* expected = std::find_if(b + start, e, [](char c) { return c == '\r' || c == '\n'; });
        ASSERT_EQ(quorvane_lines::FindLineBreak(b + start, e), expected) << bytes.toHex().toStdString();
        ASSERT_EQ(quorvane_lines::FindLineBreakPortable(b + start, e), expected) << bytes.toHex().toStdString();
    }
}

} // namespace

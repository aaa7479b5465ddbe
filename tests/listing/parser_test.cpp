// The listing file format and its reader.
//
// Every table case runs through each way in to the reader and expects the same rows
// from each: ParseListingBytes on the bytes, ParseListing on the decoded lines, and
// ReadListing on a file holding the bytes. Random listings are compared with the plain
// reading of the format in ReferenceListing.h.

#include "ListingTestSupport.h"

#include "listing/ByteLines.h"
#include "listing/Listing.h"
#include "listing/ListingParser.h"
#include "platform/Errors.h"
#include "platform/TextFile.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using quorvane_test::RowsOf;
using quorvane_test::TRow;

namespace {

// Short aliases keep the expected rows of the case table to one line each. Tests below compare
// against these four, so a status renamed in the headers needs no change here.
const QString NF = kStatusNotFound;
const QString AL = kStatusAligned;
const QString OD = kStatusOdd;
const QString DW = kStatusDWord;

// The titles carry no line break, so a case can add trailing text, put a blank in front or choose
// CR, LF or CR LF itself.
const QByteArray VT = "//** Variables locations **";
const QByteArray CT = "//** Constants locations **";
// Two head lines follow a title and are skipped by position, whatever they say: other cases use
// "//ADDRESS" and "//----" or just "//A" and "//-". This text ends its second line with LF, so
// what a case appends next is the section's first entry.
const QByteArray VH = "//ADDRESS    SIZE    VARIABLE\n//----------------------------------------------\n";
const QByteArray CH = "//ADDRESS    SIZE    CONSTANT\n//----------------------------------------------\n";

// The arguments follow the reading order of a listing line, address before size, while TRow holds
// the kind between the two. V and C fill in the kind so that a case cannot mix up the fields.
TRow V(const QString& name, const QString& status, const QString& address, const QString& size)
{
    return {name, status, address, kKindVariable, size};
}
TRow C(const QString& name, const QString& status, const QString& address, const QString& size)
{
    return {name, status, address, kKindConstant, size};
}

// Expected lists the rows in store order: variables first and constants after them, whatever the
// order in the bytes, with names that repeat an earlier one in other case left out.
struct TParseCase {
    const char* Label;
    QByteArray Bytes;
    std::vector<TRow> Expected;
};

// The cases pin down the format one rule at a time: a title at the start of a line opens a
// section, two head lines are skipped, the next line is an entry whatever it holds, and further
// lines are entries as long as they contain "0x". The first line without "0x" ends the section. A
// change to the reader that moves one of these rules shows up as a difference in rows.
std::vector<TParseCase> ParseCases()
{
    std::vector<TParseCase> cases;
    // The blank line ends the variables and "   END" ends the constants, since neither holds "0x".
    // The statuses follow from the last address digit: ...05 and ...13 are odd, the ten-character
    // 0x20000002 is DWord, and ...00 is aligned.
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
    // The title is compared as a prefix of the line, so whatever follows it there is ignored.
    cases.push_back({"title with trailing blanks and text opens its section",
                     VT + " (module main.c)  \t\n" + VH + "0xA0000000 [4] a\n",
                     {V("a", AL, "0xA0000000", "4")}});
    // The title has to begin at the line's first character. Without an open section the entry
    // lines are ordinary text and give no rows.
    cases.push_back({"title with a leading blank does not open its section",
                     " " + VT + "\n" + VH + "0xA0000000 [4] a\n", {}});
    cases.push_back({"title in other case does not open its section",
                     "//** variables locations **\n" + VH + "0xA0000000 [4] a\n", {}});
    // The last line counts as an entry even when the file stops without a break after it.
    cases.push_back({"section runs to the end of the file without a final break",
                     VT + "\n" + VH + "0xA0000000 [4] a\n0xA0000004 [4] b", 
                     {V("a", AL, "0xA0000000", "4"), V("b", AL, "0xA0000004", "4")}});
    cases.push_back({"section runs to the end of the file with a final break",
                     VT + "\n" + VH + "0xA0000000 [4] a\n0xA0000004 [4] b\n",
                     {V("a", AL, "0xA0000000", "4"), V("b", AL, "0xA0000004", "4")}});
    cases.push_back({"a blank line after the last entry is not an entry",
                     VT + "\n" + VH + "0xA0000000 [4] a\n\n",
                     {V("a", AL, "0xA0000000", "4")}});
    // The first line after the heads is taken unconditionally, so an empty one becomes an entry
    // with an empty name, address and size. The constants section begins the same way, but its
    // empty name repeats the first and is dropped. The section still goes on to c1, so a dropped
    // duplicate must not end the walk.
    cases.push_back({"empty section yields one entry from its blank line; a second one is a duplicate",
                     VT + "\n" + VH + "\n" + CT + "\n" + CH + "\n0x08000000 [4] c1\n",
                     {V("", NF, "", ""), C("c1", AL, "0x08000000", "4")}});
    // The constants title stands where the first variable is expected and so becomes that entry.
    // It has no brackets, so the whole line serves as both name and size and the address stays
    // empty. Title search must still see this line, or c1 would be lost.
    cases.push_back({"the other section's title as the single entry still opens its section",
                     VT + "\n" + VH + CT + "\n" + CH + "0x08000000 [4] c1\n",
                     {V(QString::fromLatin1(CT), NF, "", QString::fromLatin1(CT)),
                      C("c1", AL, "0x08000000", "4")}});
    // The constants title holds no "0x", so it ends the variables section without a blank line
    // between them, and the same line opens the next section.
    cases.push_back({"variables followed at once by the constants title",
                     VT + "\n" + VH + "0xA0000000 [4] a\n" + CT + "\n" + CH + "0x08000000 [4] c1\n",
                     {V("a", AL, "0xA0000000", "4"), C("c1", AL, "0x08000000", "4")}});
    // Rows are grouped by kind and not by position in the file. A reader that appended sections as
    // it met them would put c1 first here.
    cases.push_back({"constants before variables in the file: variables still come first",
                     CT + "\n" + CH + "0x08000000 [4] c1\n\n" + VT + "\n" + VH + "0xA0000000 [4] v1\n",
                     {V("v1", AL, "0xA0000000", "4"), C("c1", AL, "0x08000000", "4")}});
    // The second variables title is ordinary text once the first has been found, so b is never
    // reached.
    cases.push_back({"only the first title of a kind counts",
                     VT + "\n" + VH + "0xA0000000 [4] a\n\n" + VT + "\n" + VH + "0xA0000004 [4] b\n",
                     {V("a", AL, "0xA0000000", "4")}});
    // The odd test looks at the last character alone and runs first. The DWord test then needs an
    // address of exactly ten characters that ends in something other than 0, 4, 8 or C. So 0x1002
    // (6 characters) and 0x0000000002 (12) are aligned in spite of the final 2, while 0x100000003
    // (11) is still odd because that test has no length rule.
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
    // The address is the trimmed text before the first "[", the name the trimmed text after the
    // first "]", and the size the untrimmed text after "[" up to the next "]". A missing bracket
    // leaves its cut undone: "0xA000000C 12] close_only" has no address and the size "0xA000000C
    // 12". In "junk] 0x [y" no "]" follows the "[", so the size runs to the end of the line, "y".
    // The status comes from the start of the line and not from the address field, so "no_brackets"
    // is aligned with an empty address.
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
    // The status wants "0x" at the line's first character, while the address field is trimmed. The
    // two can therefore disagree: a readable address beside the status not found.
    cases.push_back({"blank before 0x: not found, address still trimmed",
                     VT + "\n" + VH + "  0xA0000000 [4] foo\n",
                     {V("foo", NF, "0xA0000000", "4")}});
    // Names are compared by folded case across both kinds, in store order. COUNTER stands first in
    // the file but is a constant, so the variable Counter is taken before it and COUNTER is
    // dropped. The row "other" shows that the rest of the section is still read after a drop.
    cases.push_back({"names differing only in case: the first stays (variables before constants)",
                     CT + "\n" + CH + "0x08000000 [4] COUNTER\n0x08000004 [4] other\n\n" + VT +
                         "\n" + VH + "0xA0000000 [4] Counter\n0xA0000004 [4] counter\n"
                         "0xA0000008 [2] Z\xC3\xA4hler\n0xA000000C [2] Z\xC3\x84HLER\n"
                         // 'Z' and 'z', the ends of the letters a fold must cover
                         "0xA0000010 [4] Zeta\n0xA0000014 [4] zeta\n0xA0000018 [4] alpha\n0xA000001C [4] ALPHA\n",
                     {V("Counter", AL, "0xA0000000", "4"),
                      V(QStringLiteral(u"Z\u00e4hler"), AL, "0xA0000008", "2"),
                      V("Zeta", AL, "0xA0000010", "4"), V("alpha", AL, "0xA0000018", "4"),
                      C("other", AL, "0x08000004", "4")}});
    // CR LF is one break, but LF CR is two with an empty line between them. After "c" that empty
    // line ends the section, so after_blank is not a row.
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
    // A final break does not start another line: the section has its two heads and no entry. With
    // one more break, as in the next case, there is an empty third line, and that is taken as the
    // first entry.
    cases.push_back({"title and two lines with a final break", VT + "\n//ADDRESS\n//----\n", {}});
    cases.push_back({"title, two lines and one blank line", VT + "\n//ADDRESS\n//----\n\n",
                     {V("", NF, "", "")}});
    // After the first entry a line belongs to the section when "0x" stands anywhere in it, not
    // just at the start. The name is trimmed to "foo 0x12", while the size keeps the two leading
    // blanks.
    cases.push_back({"last line contains 0x after other text",
                     VT + "\n" + VH + "0xA0000000 [4] a\n  foo 0x12",
                     {V("a", AL, "0xA0000000", "4"), V("foo 0x12", NF, "", "  foo 0x12")}});
    // The address token ends at a tab as well as at a blank. If the tab counted as part of the
    // token, 0xA0000002 would be longer than ten characters and lose its DWord status.
    cases.push_back({"tab-separated lines are judged by their address",
                     VT + "\n" + VH + "0xA0000001\t[1]\tfoo\n0xA0000000\t[4]\tbar\n0xA0000002\t[2]\tbaz\n",
                     {V("foo", OD, "0xA0000001", "1"), V("bar", AL, "0xA0000000", "4"),
                      V("baz", DW, "0xA0000002", "2")}});
    // The size plays no part in the status: an entry of size 0 at ...100 is aligned, and one of
    // size 1 at ...101 is odd by its last digit alone.
    cases.push_back({"bit-sized and byte-sized entries",
                     VT + "\n" + VH + "0x20000100 [0] ready_bit\n0x20000101 [1] rx_byte\n",
                     {V("ready_bit", AL, "0x20000100", "0"), V("rx_byte", OD, "0x20000101", "1")}});
    // The explicit length of 30 is needed because a QByteArray made from a plain C string stops at
    // the first NUL. The NUL between a and b stays in the name. The one that opens the next line
    // is trimmed off the address together with the blank, yet it keeps "0x" from standing at the
    // line's start, so z is not found. A change to the literal has to change the 30 too.
    cases.push_back({"NUL bytes stay inside the fields",
                     VT + "\n" + VH + QByteArray("0xA0000000 [4] a\0b\n\0 0x [1] z\n", 30),
                     {V(QString::fromUtf16(u"a\0b", 3), AL, "0xA0000000", "4"), V("z", NF, "0x", "1")}});
    // The byte E4 followed by "h" is not valid UTF-8, so the text is read as Windows-1252, where
    // E4 is the a-umlaut and 80 the euro sign.
    cases.push_back({"Windows-1252 bytes", VT + "\n" + VH + "0xA0000000 [4] z\xE4hler_\x80\n",
                     {V(QStringLiteral(u"z\u00e4hler_\u20ac"), AL, "0xA0000000", "4")}});
    // In valid UTF-8 a leading byte-order mark is not part of the first line, so the title still
    // stands at the line's start.
    cases.push_back({"UTF-8 with a byte-order mark before the title",
                     "\xEF\xBB\xBF" + VT + "\n" + VH + "0xA0000000 [4] z\xC3\xA4hler\n",
                     {V(QStringLiteral(u"z\u00e4hler"), AL, "0xA0000000", "4")}});
    // The ten-character rule counts UTF-16 units, not bytes or code points. Eight umlauts after
    // "0x" make 2 + 8 = 10 units from 18 bytes. Four emoji are surrogate pairs and make 2 + 4 * 2
    // = 10 as well. A parser that works on bytes has to convert the length before it judges the
    // address.
    cases.push_back({"non-ASCII characters in an address",
                     VT + "\n" + VH + "0x\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4 [4] wide\n"
                          "0x\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80 [4] astral\n",
                     {V("wide", DW, QStringLiteral(u"0x\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4"), "4"),
                      V("astral", DW, QStringLiteral(u"0x\U0001F600\U0001F600\U0001F600\U0001F600"), "4")}});
    // The FF makes the whole text Windows-1252. The three mark bytes then become ordinary
    // characters in front of the title, which no longer starts its line, and so there are no rows
    // at all.
    cases.push_back({"byte-order mark before invalid UTF-8: the mark is text, no title",
                     "\xEF\xBB\xBF" + VT + "\n" + VH + "0xA0000000 [4] a\xFF\n", {}});
    // One encoding holds for the whole file. The FF stands after the section, yet it turns the
    // bytes C3 A4 inside the name into two characters. Rows cannot be decoded for good until the
    // rest of the text has been checked.
    cases.push_back({"invalid UTF-8 after the sections decides for Windows-1252",
                     VT + "\n" + VH + "0xA0000000 [4] z\xC3\xA4hler\n\nMOV R0, #0 ; \xFF\n",
                     {V(QStringLiteral(u"z\u00c3\u00a4hler"), AL, "0xA0000000", "4")}});
    // Both sections are closed long before the FF, so a reader that stopped once it had its rows
    // would pick UTF-8 and give another name. It has to check the bytes to the end.
    cases.push_back({"both sections end, then an invalid UTF-8 byte far after them decides for Windows-1252",
                     VT + "\n" + VH + "0xA0000000 [4] z\xC3\xA4hler\n\n" + CT + "\n" + CH + "0x08000000 [4] c\n\n" +
                         QByteArray(5000, ';') + "\nMOV R0, #0 ; \xFF\n",
                     {V(QStringLiteral(u"z\u00c3\u00a4hler"), AL, "0xA0000000", "4"), C("c", AL, "0x08000000", "4")}});
    cases.push_back({"both sections end, non-ASCII bytes only outside them",
                     "\xFF\n" + VT + "\n" + VH + "0xA0000001 [1] a\n\n" + CT + "\n" + CH + "0x08000000 [4] c\n\xC3\xA4\n",
                     {V("a", OD, "0xA0000001", "1"), C("c", AL, "0x08000000", "4")}});
    // The comparison uses simple one-to-one case folding. The Kelvin sign folds to k and the long
    // s to s, so "Kelvin" and "state" each appear once. The sharp s does not expand to "ss", so
    // STRASSE stays beside it, while the capital sharp s folds to the small one and is dropped.
    // The literals are split after an escape because a following "e" or "E" would be read as
    // another hex digit.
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
    // Both sections cover the same lines, shifted by one. For the variables the heads are the
    // constants title and "//h", so "both" and "next" are entries. For the constants the heads are
    // "//h" and the line of "both", which leaves "next" as the sole constant, dropped as a
    // duplicate of the variable.
    cases.push_back({"sections overlapping: the constants title right after the variables title",
                     VT + "\n" + CT + "\n//h\n0xA0000000 [4] both\n0xA0000004 [4] next\n",
                     {V("both", AL, "0xA0000000", "4"), V("next", AL, "0xA0000004", "4")}});
    return cases;
}

class ParseTable : public ::testing::TestWithParam<TParseCase> {};

TEST_P(ParseTable, EveryWayInGivesTheExpectedRows)
{
    const TParseCase& c = GetParam();

    TListing inMemory;
    // The bytes are parsed first because the result also tells, through Binary(), whether
    // ReadListing is expected to refuse the same content further down.
    ParseListingBytes(c.Bytes, inMemory);
    EXPECT_EQ(RowsOf(inMemory), c.Expected) << "ParseListingBytes";

    TListing viaLines;
    ParseListing(SplitLines(DecodeText(c.Bytes)), viaLines);
    EXPECT_EQ(RowsOf(viaLines), c.Expected) << "ParseListing";

    // The reference is held to the hand-written rows as well. The random tests have no such rows
    // and rely on it alone, so an error in it has to show up here.
    EXPECT_EQ(quorvane_test::ReferenceRowsOf(c.Bytes), c.Expected) << "the plain reading";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("case.lst"));
    ASSERT_TRUE(quorvane_test::WriteBytes(path, c.Bytes));
    TListing read;
    if (inMemory.Binary()) {
        // A file is refused from its first kilobytes, before any row is cut.
        EXPECT_THROW(ReadListing(path, read), TNotAListingError) << "ReadListing";
        return;
    }
    ReadListing(path, read);
    EXPECT_EQ(RowsOf(read), c.Expected) << "ReadListing";
    EXPECT_EQ(read.FilePath, path);
}

INSTANTIATE_TEST_SUITE_P(Listing, ParseTable, ::testing::ValuesIn(ParseCases()),
                         [](const ::testing::TestParamInfo<TParseCase>& info) {
                             // The name is built from the position because test names may hold
                             // only letters, digits and underscores, which the labels do not keep
                             // to. A case inserted in the middle renumbers all that follow it,
                             // which matters to anyone who filters by name.
                             return "case" + std::to_string(info.index);
                         });

// ------------------------------------------------------------------ alignment tests

// The status every road gives an address: alone (re-evaluation), as the token of a
// line of text, and as a line cut from the raw bytes of a listing.
std::vector<QString> StatusesOf(const char* address)
{
    const QString a = QString::fromLatin1(address);
    // An address alone can be judged without "0x" in front, so this status is there for each
    // input. The two from a line are added only if the address begins with "0x".
    std::vector<QString> statuses{GetAddressStatus(a)};
    if (!a.startsWith("0x"))
        return statuses; // a line status needs the "0x" at the start
    statuses.push_back(GetAlignmentStatus(a + " [4] x"));
    TListing parsed;
    // The two "//" lines fill the places of the heads, which puts the address on the first entry
    // line.
    ParseListingBytes("//** Variables locations **\n//\n//\n" + QByteArray(address) + " [4] x\n", parsed);
    // Status(0) is read only after the count has shown that the parse gave exactly one row.
    statuses.push_back(parsed.Count() == 1 ? parsed.Status(0) : QString());
    return statuses;
}

TEST(AlignmentTests, OddTestLooksOnlyAtTheLastCharacter)
{
    // The characters are not checked to be a number: "-1" and "xyz3" are odd because of their last
    // one. 0xA0000001 and 0xA000000B have ten characters and an end other than 0, 4, 8 or C, so
    // they would pass for DWord if the odd test did not come first.
    for (const char* s : {"1", "3", "5", "7", "9", "B", "D", "F", "b", "d", "f", "-1", "xyz3", "0x1",
                          "0xA0000001", "0xA000000B"}) // before the DWord test
        for (const QString& status : StatusesOf(s))
            EXPECT_EQ(status, OD) << s;
    // These inputs end up with different statuses, so the loop checks just that none of them is
    // odd. A single "E" or "c" is an even hex digit in either case, and "x" and a blank are no
    // digits at all.
    for (const char* s : {"0", "2", "A", "a", "E", "c", "x", "0x", "0xA0000000", " "})
        for (const QString& status : StatusesOf(s))
            EXPECT_NE(status, OD) << s;
}

TEST(AlignmentTests, DWordTestNeedsTenCharacters)
{
    // The final G shows how the test is built: it does not look for 2, 6, A or E but takes any
    // last character that is neither odd nor one of 0, 4, 8 and C.
    for (const char* s : {"0xA0000002", "0xA0000006", "0xA000000A", "0xA000000a", "0xA000000E",
                          "0xA000000e", "0xA000000G"})
        for (const QString& status : StatusesOf(s))
            EXPECT_EQ(status, DW) << s;
    // 0x1002 is too short and 0x0000000002 too long for the DWord test, so both fall through to
    // aligned. "1002" has no "0x" and is therefore judged only as an address alone.
    for (const char* s : {"0xA0000000", "0xA0000004", "0xA0000008", "0xA000000C", "0xA000000c",
                          "0x1002", "0x0000000002", "1002"})
        for (const QString& status : StatusesOf(s))
            EXPECT_EQ(status, AL) << s;
}

TEST(AlignmentTests, StatusOfALine)
{
    // The line has to begin with a lower-case "0x"; a blank in front or "0X" gives not found. The
    // token then runs to the first blank or tab, or to the end of the line. "0xA0000002[2]" is
    // thus one token of 13 characters ending in "]", neither odd nor ten long, and so aligned.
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
    // An address by itself needs no "0x", unlike a line: "1002" is judged by its characters and
    // comes out aligned.
    EXPECT_EQ(GetAddressStatus(QStringLiteral("1002")), AL);
    EXPECT_EQ(GetAddressStatus(QString()), NF); // cannot be judged
}

// ------------------------------------------------------------------ ParseLocationLine

TEST(ParseLocationLine, AppendsFiveValuesAndSkipsCaseDuplicates)
{
    // Lines added one by one stay in the order of the calls, and the first spelling wins whatever
    // its kind. The constant with the capital umlaut is therefore kept and the later variable
    // dropped, the reverse of what a whole listing with both sections would give.
    TListing r;
    ParseLocationLine(QStringLiteral("0xA0000001 [1] Flag"), kKindVariable, r);
    ParseLocationLine(QStringLiteral("0xA0000004 [4] FLAG"), kKindConstant, r);
    ParseLocationLine(QStringLiteral("0xA0000004 [4] other"), kKindConstant, r);
    ParseLocationLine(QStringLiteral(u"0xA0000002 [2] Z\u00c4HLER"), kKindConstant, r);
    ParseLocationLine(QStringLiteral(u"0xA0000002 [2] z\u00e4hler"), kKindVariable, r);
    EXPECT_EQ(RowsOf(r), (std::vector<TRow>{V("Flag", OD, "0xA0000001", "1"),
                                            C("other", AL, "0xA0000004", "4"),
                                            C(QStringLiteral(u"Z\u00c4HLER"), DW, "0xA0000002", "2")}));
}

TEST(ParseLocationLine, RowsAlreadyInTheStoreCountAsTaken)
{
    // A store read from a Windows-1252 file keeps its encoding for the lines added.
    TListing r;
    // The byte C4 followed by "r" is not valid UTF-8, which makes this store a Windows-1252 one.
    // The assertion on Utf8() guards that premise, since the rest would prove nothing about the
    // encoding if the store held UTF-8.
    ParseListingBytes("//** Variables locations **\n//\n//\n0xA0000000 [4] Taken\n0xA0000004 [4] \xC4rger\n", r);
    ASSERT_FALSE(r.Utf8());
    ParseLocationLine(QStringLiteral("0xA0000000 [4] TAKEN"), kKindVariable, r);
    ParseLocationLine(QStringLiteral(u"0xA0000000 [4] \u00e4RGER"), kKindVariable, r);
    // The euro sign has a place in Windows-1252, so a store in that encoding can hold the new
    // name. The two calls before it add nothing: both names fold to ones that came from the parsed
    // bytes.
    ParseLocationLine(QStringLiteral(u"0xA0000003 [1] \u20acuro"), kKindConstant, r);
    EXPECT_EQ(RowsOf(r), (std::vector<TRow>{V("Taken", AL, "0xA0000000", "4"),
                                            V(QStringLiteral(u"\u00c4rger"), AL, "0xA0000004", "4"),
                                            C(QStringLiteral(u"\u20acuro"), OD, "0xA0000003", "1")}));
}

TEST(ParseLocationLine, FoldNameIsUnicodeCaseFolding)
{
    EXPECT_EQ(FoldName(QStringLiteral(u"Z\u00c4HLER")), FoldName(QStringLiteral(u"z\u00e4hler")));
    // Without this check a fold that mapped all names to one value would pass.
    EXPECT_NE(FoldName(QStringLiteral("a")), FoldName(QStringLiteral("b")));
}

// ------------------------------------------------------------------ ReadListing

TEST(ReadListing, ReplacesPathAndColumnsKeepsNotificationType)
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("a.lst"));
    const QString second = dir.filePath(QStringLiteral("b.lst"));
    ASSERT_TRUE(quorvane_test::WriteBytes(first, VT + "\n" + VH + "0xA0000000 [4] a\n0xA0000004 [4] b\n"));
    // The second file has constants alone, so a variable left over from the first read would show
    // up as an extra row.
    ASSERT_TRUE(quorvane_test::WriteBytes(second, CT + "\n" + CH + "0x08000002 [2] c\n"));
    TListing store;
    ReadListing(first, store);
    EXPECT_EQ(quorvane_test::ColumnsOf(store).Names, (QStringList{"a", "b"}));
    ReadListing(second, store);
    EXPECT_EQ(store.FilePath, second);
    EXPECT_EQ(RowsOf(store), (std::vector<TRow>{C("c", DW, "0x08000002", "2")}));
}

// ------------------------------------------------------------------ differential test
//
// Random listings built from listing-like pieces and raw bytes: the byte-level parser
// must give exactly what ParseListing gives over the decoded lines.

QByteArray RandomListing(QRandomGenerator& rng)
{
    // The pieces mix titles, whole and damaged entries, and lone brackets with bytes that are
    // valid UTF-8 in some and invalid in others, such as the overlong C0 AF and the encoded
    // surrogate ED A0 80. As one invalid sequence switches the whole text to Windows-1252, both
    // encodings come up. The NUL needs its explicit length, or the piece would be empty.
    static const QByteArray pieces[] = {
        VT, CT, " " + VT, VT + " trailing", "//ADDRESS    SIZE    VARIABLE", "//-----",
        "0xA0000000 [4] alpha", "0xA0000001 [1] Alpha", "0x2000000A [2] beta", "0x1002 [2] gamma",
        "  0x20000004 [ 4 ] delta ", "0x20000008\t[4]\teps", "no brackets 0x", "x] 0x [y",
        "0xA000000C 12] q", "0x [", "]", "[", "0x", "", "   ", "MOV R0, #1", "0xC3\xA4 [4] \xC3\xA4",
        "0x\xE4 [4] \xE4", "\xEF\xBB\xBF", QByteArray("\0", 1), "\xC0\xAF", "\xED\xA0\x80",
        "\xF0\x9F\x98\x80", "0x\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80 [1] e",
        "ZETA", "zeta", "\x80\x81\x9F",
    };
    // LF CR makes an extra empty line, which can end a section. The empty break joins a piece to
    // the next one, so titles and entries also turn up in the middle of a line.
    static const QByteArray breaks[] = {"\n", "\r\n", "\r", "\n\r", ""};
    QByteArray out;
    // The upper bound is exclusive: 0 to 29 lines, so the empty text occurs too.
    const int lines = rng.bounded(0, 30);
    for (int i = 0; i < lines; ++i) {
        out += pieces[rng.bounded(int(std::size(pieces)))];
        // About one line in four gets a second piece and one in eight a random byte. That byte may
        // itself be CR, LF, NUL or a high byte, and so may split the line or change the encoding.
        if (rng.bounded(4) == 0)
            out += pieces[rng.bounded(int(std::size(pieces)))];
        if (rng.bounded(8) == 0)
            out += char(rng.bounded(256));
        out += breaks[rng.bounded(int(std::size(breaks)))];
    }
    return out;
}

TEST(ParserDifferential, InMemoryReaderMatchesThePlainReading)
{
    // The fixed seed gives the same listings on each run, so a failure comes back. The message
    // prints the bytes in hex, from which the case can be rebuilt without the generator.
    QRandomGenerator rng(20240607);
    for (int iteration = 0; iteration < 5000; ++iteration) {
        const QByteArray bytes = RandomListing(rng);
        TListing inMemory;
        ParseListingBytes(bytes, inMemory);
        ASSERT_EQ(RowsOf(inMemory), quorvane_test::ReferenceRowsOf(bytes)) << "bytes: " << bytes.toHex().toStdString();
    }
}

// ------------------------------------------------------------------ robustness

TEST(ParserRobustness, HundredMegabyteLineDoesNotHang)
{
    constexpr qsizetype kLong = 100 * 1024 * 1024;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.lst"));
    {
        // The inner block ends the life of this buffer before the file is read, so the test does
        // not hold its own hundred megabytes while ReadListing fills the store.
        QByteArray bytes = VT + "\n" + VH + "0xA0000000 [4] ";
        bytes += QByteArray(kLong, 'n');
        bytes += "\n";
        ASSERT_TRUE(quorvane_test::WriteBytes(path, bytes));
    }
    TListing store;
    ReadListing(path, store);
    ASSERT_EQ(store.Count(), 1);
    // The name has to arrive at full length, 104,857,600 characters: a long line may be neither
    // cut nor split at a buffer's edge.
    EXPECT_EQ(store.Name(0).size(), kLong);
    EXPECT_EQ(store.Status(0), AL);
    EXPECT_EQ(store.Size(0), QStringLiteral("4"));
}

// ReadListing streams the file through a 256 KiB buffer: lines, CR LF pairs and long
// lines across the buffer's edges must split as in memory.
TEST(ParserRobustness, StreamingAcrossBufferEdges)
{
    // This has to stay equal to the buffer size ReadListing uses. With another value the test
    // would still pass, but the breaks would no longer fall on an edge.
    constexpr qsizetype kBuffer = 256 * 1024;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("edges.lst"));
    for (const QByteArray& head : {QByteArray(), QByteArray("\xEF\xBB\xBF")}) {
        // With CR LF and no mark, a shift of -1 puts the CR on the last byte of the first buffer
        // and the LF on the first byte of the next. The other shifts move the break to either side
        // of that edge.
        for (qsizetype shift = -3; shift <= 2; ++shift) {
            for (const QByteArray& brk : {QByteArray("\r\n"), QByteArray("\r"), QByteArray("\n")}) {
                // Pass 1 edge: a filler whose break sits on the first buffer edge.
                QByteArray bytes = head + "MOV R0, #0\r\n";
                // The filler is sized so that its break begins at kBuffer + shift, counted from
                // after the mark. Without a mark and with shift -1 that is 262144 - 1 - 12 =
                // 262131 filler bytes after the 12 of the MOV line, and the break starts at offset
                // 262143.
                const qsizetype pad = kBuffer + head.size() + shift - bytes.size();
                bytes += QByteArray(pad, 'x') + brk;
                bytes += VT + brk + "//A" + brk + "//-" + brk;
                // Pass 2 edge: a section longer than the buffer, a break on its edge.
                const qsizetype sectionBegin = bytes.size();
                // Filling the section takes more than 9000 entries, so the address wraps at 9000
                // to keep its four decimal digits and its ten characters. The name uses the plain
                // counter and so stays unique, since a repeated one would be dropped as a
                // duplicate.
                for (int i = 0; bytes.size() - sectionBegin < kBuffer - 40; ++i)
                    bytes += "0x2000" + QByteArray::number(1000 + i % 9000) + " [4] v" + QByteArray::number(i) + brk;
                // The entry text before the filler has 19 characters, so with 20 taken off the
                // break starts one byte before sectionBegin + kBuffer + shift. The last entry of
                // the loop may already have used up that room. The fill is then negative, and the
                // max below turns it into no filler at all.
                const qsizetype fill = sectionBegin + kBuffer + shift - bytes.size() - 20;
                bytes += "0x20000000 [2] edge" + QByteArray(std::max<qsizetype>(0, fill), 'e') + brk;
                bytes += "0x20000004 [4] after_edge" + brk;
                // A line longer than the buffer inside the section, another one outside.
                bytes += "0x20000008 [8] " + QByteArray(3 * kBuffer, 'L') + brk;
                // "MOV R1, #1" has no "0x" and ends the section. The line of two buffers' length
                // that follows then lies outside any section, so the reader has to get past it to
                // find the constants title.
                bytes += "0x2000000C [4] last" + brk + "MOV R1, #1" + brk;
                bytes += QByteArray(2 * kBuffer, 'o') + brk + CT + brk + "//A" + brk + "//-" + brk;
                bytes += "0x08000000 [4] c" + brk;

                ASSERT_TRUE(quorvane_test::WriteBytes(path, bytes));
                const auto expected = quorvane_test::ReferenceRowsOf(bytes);
                // Makes sure the layout really produced a long section. If the title were missed
                // by the reference too, two empty results would compare equal.
                ASSERT_GT(expected.size(), 1000u);
                TListing streamed;
                ReadListing(path, streamed);
                ASSERT_EQ(RowsOf(streamed), expected) << "shift " << shift << " break " << brk.toHex().toStdString();
            }
        }
    }
}

// Between titles the reader takes the file in blocks and compares a title only where a
// line starts with "/"; a block ends short of the buffer's end by more than a title's
// length. A title, or a CR LF before it, on any byte around the edge of the first
// buffer must be found as in memory, the lines numbered alike.
TEST(ParserRobustness, TitlesAroundTheBufferEdge)
{
    constexpr qsizetype kBuffer = 256 * 1024;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("title-edge.lst"));
    // Here at is the offset of the title's first byte. The range moves it from 48 bytes before the
    // edge to 4 after it, one byte at a time, so that the edge falls before, inside and after the
    // title.
    for (qsizetype at = kBuffer - 48; at <= kBuffer + 4; ++at) {
        for (const QByteArray& brk : {QByteArray("\r\n"), QByteArray("\r"), QByteArray("\n")}) {
            QByteArray bytes;
            // The loop stops within 200 bytes of the target. The line of slashes then takes up
            // exactly what is left, minus its own break, so the title starts at offset at for all
            // three breaks.
            for (int i = 0; bytes.size() < at - 200; ++i)
                bytes += "   LDR R" + QByteArray::number(i % 10) + ", [R2]" + brk;
            bytes += QByteArray(at - bytes.size() - brk.size(), '/') + brk; // slashes, but no title
            // The "/" line holds no "0x" and so ends the variables section. It also starts with
            // the character that sets off a title comparison, right before the real constants
            // title.
            bytes += VT + brk + "//A" + brk + "//-" + brk + "0xA0000002 [2] v" + brk + "/" + brk;
            bytes += CT + brk + "//A" + brk + "//-" + brk + "0x08000001 [1] c" + brk;
            ASSERT_TRUE(quorvane_test::WriteBytes(path, bytes));
            TListing streamed, inMemory;
            ReadListing(path, streamed);
            ParseListingBytes(bytes, inMemory);
            ASSERT_EQ(RowsOf(streamed), (std::vector<TRow>{V("v", DW, "0xA0000002", "2"), C("c", OD, "0x08000001", "1")}))
                << "title at " << at << " break " << brk.toHex().toStdString();
            ASSERT_EQ(RowsOf(inMemory), RowsOf(streamed));
            // Every line before the title ends with the same break; then the title, two
            // heads, "v", "/", the other title, two heads and "c".
            const qint64 titleLine = bytes.left(at).count(brk) + 1;
            ASSERT_EQ(streamed.Line(0), titleLine + 3);
            ASSERT_EQ(streamed.Line(1), titleLine + 8);
            ASSERT_EQ(inMemory.Line(0), titleLine + 3);
            ASSERT_EQ(inMemory.Line(1), titleLine + 8);
        }
    }
}

// Inside a section the first pass takes plain entry lines (holding "0x", no byte 0x80 or
// above, not starting with "/") by counting them; any other line gets the full step. An
// entry line's break on any byte around the first buffer's edge, plain and other lines
// after it, and the line that ends the section must give the rows, their line numbers
// and the section's end as the plain reading does.
TEST(ParserRobustness, EntryLinesAroundTheBufferEdge)
{
    constexpr qsizetype kBuffer = 256 * 1024;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("entry-edge.lst"));
    // Each tail makes the walk leave or resume its quick way through plain entries just after the
    // edge. The empty line ends the section, so after_empty is no row. In the last tail the title
    // line contains "0x1": it is a variables entry and opens the constants as well, so the
    // constants title added later is a second one and does not count.
    const struct {
        const char* Name;
        QByteArray After; // lines after the edge, before the section ends (\n: the break)
    } tails[] = {
        {"plain entries", "0x20000010 [4] p1\n0x20000014 [4] p2\n"},
        {"a high byte", "0x20000010 [4] caf\xC3\xA9\n0x20000014 [4] p2\n"},
        {"a slash first", "/0x20000010 [4] slash\n0x20000014 [4] p2\n"},
        {"0x late in the line", "  v 0x [4] late\n0x20000014 [4] p2\n"},
        {"an empty line", "\n0x20000014 [4] after_empty\n"},
        {"the other title", "//** Constants locations ** 0x1\n//A\n//-\n0x08000001 [1] inner\n"},
    };
    for (const auto& tail : tails) {
        for (qsizetype at = kBuffer - 20; at <= kBuffer + 4; ++at) {
            for (const QByteArray& brk : {QByteArray("\r\n"), QByteArray("\r"), QByteArray("\n")}) {
                QByteArray bytes;
                // Ordinary lines fill the file up to about 3000 bytes before the edge, so the
                // section starts in the first buffer and runs across its end.
                for (int i = 0; bytes.size() < kBuffer - 3000; ++i)
                    bytes += "   LDR R" + QByteArray::number(i % 10) + ", [R2]" + brk;
                bytes += VT + brk + "//A" + brk + "//-" + brk;
                for (int i = 0; bytes.size() < at - 80; ++i)
                    bytes += "0x2000" + QByteArray::number(1000 + i) + " [4] v" + QByteArray::number(i) + brk;
                // This entry's break starts at offset at.
                const QByteArray entry = "0x20000008 [8] edge";
                // The padding brings this entry's text to end at offset at, where its break
                // starts. The loop above stops about 80 bytes short, which leaves room for the 19
                // characters of the entry and at least some padding.
                bytes += entry + QByteArray(at - bytes.size() - entry.size(), 'e') + brk;
                // The replacement works on a copy, because the same tail is used again for the
                // other breaks and offsets.
                bytes += QByteArray(tail.After).replace("\n", brk);
                bytes += "MOV R1, #1" + brk + CT + brk + "//A" + brk + "//-" + brk + "0x08000004 [4] c" + brk + "end";
                ASSERT_TRUE(quorvane_test::WriteBytes(path, bytes));
                const auto expected = quorvane_reference::ReferenceRows(bytes);
                TListing streamed, inMemory;
                ReadListing(path, streamed);
                ParseListingBytes(bytes, inMemory);
                const std::string where =
                    std::string(tail.Name) + ", break at " + std::to_string(at) + ", " + brk.toHex().toStdString();
                // Rows are compared before the line numbers: the loop below indexes the expected
                // rows by the streamed count, which is in range only once both lists are known to
                // match.
                ASSERT_EQ(RowsOf(streamed), RowsOf(expected)) << where;
                for (qsizetype row = 0; row < streamed.Count(); ++row) {
                    ASSERT_EQ(streamed.Line(row), expected[size_t(row)].Line) << where << ", row " << row;
                    ASSERT_EQ(inMemory.Line(row), expected[size_t(row)].Line) << where << ", row " << row;
                }
                ASSERT_EQ(RowsOf(inMemory), RowsOf(expected)) << where;
                EXPECT_EQ(streamed.TablesClosed(), inMemory.TablesClosed()) << where;
                // In each tail a whole line without "0x" follows the variables, at the latest the
                // MOV line, so the table must be reported as closed.
                EXPECT_TRUE(streamed.TablesClosed() & TListing::kVariablesTable) << where;
            }
        }
    }
}

TEST(ParserDifferential, StreamedReaderMatchesTheInMemoryOne)
{
    QRandomGenerator rng(777);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("random.lst"));
    for (int iteration = 0; iteration < 600; ++iteration) {
        const QByteArray bytes = RandomListing(rng);
        ASSERT_TRUE(quorvane_test::WriteBytes(path, bytes));
        TListing streamed, inMemory;
        ParseListingBytes(bytes, inMemory);
        // Random bytes can make content that ReadListing refuses. Such a round checks the
        // exception and goes on to the next listing, as there are no streamed rows to compare.
        if (inMemory.Binary()) {
            EXPECT_THROW(ReadListing(path, streamed), TNotAListingError) << "refused from its first kilobytes";
            continue;
        }
        ReadListing(path, streamed);
        ASSERT_EQ(RowsOf(streamed), RowsOf(inMemory)) << "bytes: " << bytes.toHex().toStdString();
        ASSERT_EQ(RowsOf(streamed), quorvane_test::ReferenceRowsOf(bytes)) << "bytes: " << bytes.toHex().toStdString();
        // The rows alone do not tell whether a title stood in the text or whether a table was
        // closed, so these facts are compared between the two readers as well.
        EXPECT_EQ(streamed.TitleFound(), inMemory.TitleFound());
        EXPECT_EQ(streamed.TablesFound(), inMemory.TablesFound());
        EXPECT_EQ(streamed.TablesClosed(), inMemory.TablesClosed()) << "bytes: " << bytes.toHex().toStdString();
    }
}

// Whether each table was closed by a whole line after its rows: what tells a listing
// still being written from a finished one.
TEST(TableFacts, TablesFoundAndClosed)
{
    constexpr quint8 kV = TListing::kVariablesTable;
    constexpr quint8 kC = TListing::kConstantsTable;
    const QByteArray rowV = "0x20000000    [4]    a\n";
    const QByteArray rowC = "0x08000000    [4]    k\n";
    // A table counts as found from its title on, even if the heads are cut. It counts as closed
    // only when a line without "0x" follows its rows and has its own break. A final "0" without a
    // break does not close it: it could be the start of another "0x..." row still to be written.
    // "0x0800" at the end is itself a row, so there only the variables are closed.
    const struct {
        const char* what;
        QByteArray bytes;
        quint8 found, closed;
    } cases[] = {
        {"finished, text after both", VT + "\n" + VH + rowV + "\n" + CT + "\n" + CH + rowC + "; end\n", kV | kC, kV | kC},
        {"blank line after both, CR LF", QByteArray(VT + "\n" + VH + rowV + "\n" + CT + "\n" + CH + rowC + "\n").replace("\n", "\r\n"), kV | kC, kV | kC},
        {"cut in the constants' rows", VT + "\n" + VH + rowV + "\n" + CT + "\n" + CH + rowC + "0x0800", kV | kC, kV},
        {"cut after a whole row", VT + "\n" + VH + rowV + QByteArray(rowV).replace('a', 'b'), kV, 0},
        {"closing line without its break", VT + "\n" + VH + rowV + "0", kV, 0},
        {"cut in the heads", VT + "\n" + VH.left(10), kV, 0},
        {"between the tables", VT + "\n" + VH + rowV + "\n", kV, kV},
        {"no table", "just text\n", 0, 0},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.lst"));
    for (const auto& c : cases) {
        ASSERT_TRUE(quorvane_test::WriteBytes(path, c.bytes));
        TListing inMemory, streamed;
        ParseListingBytes(c.bytes, inMemory);
        ReadListing(path, streamed);
        for (const TListing* l : {&inMemory, &streamed}) {
            EXPECT_EQ(l->TablesFound(), c.found) << c.what;
            EXPECT_EQ(l->TablesClosed(), c.closed) << c.what;
        }
    }
}


// ------------------------------------------------------------------ the shipped example

TEST(FirmwareExample, KnownRows)
{
    const QString path = QStringLiteral(QUORVANE_SOURCE_DIR "/examples/firmware.lst");
    TListing store;
    ReadListing(path, store);
    // The whole example is compared with the plain reading first. The counts and single rows below
    // then pin the file's content, so a change to the example calls for new numbers here.
    ASSERT_EQ(RowsOf(store), quorvane_test::ReferenceRowsOf(ReadFileBytes(path)));
    const TLstFile record = quorvane_test::ColumnsOf(store);

    const qsizetype variables = record.Kinds.count(kKindVariable);
    const qsizetype constants = record.Kinds.count(kKindConstant);
    EXPECT_EQ(variables, 205);
    EXPECT_EQ(constants, 89); // one repeats a variable's name in other case
    EXPECT_EQ(variables + constants, record.Names.size());
    // variables first
    EXPECT_EQ(record.Kinds.indexOf(kKindConstant), variables);

    // Looks a row up by its name in the store, which also exercises FindIdentifier on data read
    // from a file.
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
    // The lookup goes by exact case: g_SystemTickCount is in the store, yet its upper-case
    // spelling is not found. Folding serves to drop duplicates and not to find names.
    EXPECT_EQ(row("G_SYSTEMTICKCOUNT").Status, NF);
    // Each of the three statuses has to occur at least six times, so the example keeps covering
    // all of them.
    for (const QString& status : {OD, DW, AL})
        EXPECT_GT(record.Statuses.count(status), 5) << status.toStdString();
}

} // namespace

// ------------------------------------------------------------------ line breaks on bytes

namespace {

// The vector search (where the build has one) and the portable one find the first CR or
// LF wherever it stands relative to their 16- and 8-byte steps, and whether a high byte
// stands before it.
TEST(ByteLines, LineBreakSearchesAgreeWithAPlainScan)
{
    QRandomGenerator rng(7);
    for (int iteration = 0; iteration < 20000; ++iteration) {
        // Lengths of 0 to 79 bytes together with a random start give ranges shorter than one step,
        // several steps long, and with a remainder at the end.
        QByteArray bytes(rng.bounded(0, 80), 'a');
        for (char& c : bytes) {
            // Of a hundred bytes about two are CR, two LF and six high; the rest are printable
            // ASCII. Breaks are rare enough that many texts have none after the start, and then
            // the end pointer is the expected answer.
            const int r = rng.bounded(100);
            c = r < 2 ? '\r' : r < 4 ? '\n' : r < 10 ? char(0x80 + rng.bounded(0x80)) : char(rng.bounded(32, 127));
        }
        const char* b = bytes.constData();
        const char* e = b + bytes.size();
        const qsizetype start = bytes.isEmpty() ? 0 : rng.bounded(int(bytes.size()));
        const char* expected = std::find_if(b + start, e, [](char c) { return c == '\r' || c == '\n'; });
        ASSERT_EQ(quorvane_lines::FindLineBreak(b + start, e), expected) << bytes.toHex().toStdString();
        ASSERT_EQ(quorvane_lines::FindLineBreakPortable(b + start, e), expected) << bytes.toHex().toStdString();
        // The walk over section lines learns in the same pass whether one holds a high
        // byte: only those before the break count, and a flag already set stays set.
        const bool highBefore = std::any_of(b + start, expected, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        // Starting with the flag already set shows that a search adds to it and does not clear it,
        // which lets one flag gather the answer over several lines.
        for (const bool already : {false, true}) {
            bool high = already;
            ASSERT_EQ(quorvane_lines::FindLineBreakNotingHigh(b + start, e, high), expected) << bytes.toHex().toStdString();
            ASSERT_EQ(high, already || highBefore) << bytes.toHex().toStdString();
            high = already;
            ASSERT_EQ(quorvane_lines::FindLineBreakNotingHighPortable(b + start, e, high), expected)
                << bytes.toHex().toStdString();
            ASSERT_EQ(high, already || highBefore) << bytes.toHex().toStdString();
        }
    }
}

} // namespace

// ------------------------------------------------------------------ counting lines in blocks

namespace {

// What a scan of line starts must report, worked out the plain way: every line start
// (offset 0, after LF, after a CR that no LF follows) that begins with the mark, with
// the number of lines before it; the line count; the first byte 0x80 or above.
struct TScanFacts {
    // Pairs of the mark's offset and the number of lines that started before it, in the order of
    // the text.
    std::vector<std::pair<qint64, qint64>> Marked;
    qint64 Lines = 0;
    // -1 stands for no high byte, since 0 is a valid offset.
    qint64 FirstHigh = -1;
    bool operator==(const TScanFacts&) const = default;
};

// Lets the test framework print the facts in words when a comparison fails.
std::ostream& operator<<(std::ostream& os, const TScanFacts& f)
{
    os << "{lines " << f.Lines << ", first high " << f.FirstHigh << ", marked";
    for (const auto& [at, before] : f.Marked)
        os << " " << at << "/" << before;
    return os << "}";
}

TScanFacts PlainScanFacts(const QByteArray& bytes, char mark)
{
    TScanFacts facts;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // An LF right after a CR belongs to the same break and starts no line. A break at the very
        // end starts none either, as no byte follows it. In "//\n/\r/\r\n/" the starts are 0, 3, 5
        // and 8, which gives the marks 0/0, 3/1, 5/2 and 8/3 and four lines.
        const bool start = i == 0 || bytes[i - 1] == '\n' || (bytes[i - 1] == '\r' && bytes[i] != '\n');
        // The mark is recorded before its own line is counted, so the second number is the lines
        // before it.
        if (start && bytes[i] == mark)
            facts.Marked.push_back({i, facts.Lines});
        facts.Lines += start;
        if (static_cast<unsigned char>(bytes[i]) >= 0x80 && facts.FirstHigh < 0)
            facts.FirstHigh = i;
    }
    return facts;
}

// The scan over the bytes handed in pieces of the given size, never stopping.
template <class Scan>
TScanFacts ScanFactsInPieces(const QByteArray& bytes, qsizetype piece, char mark, Scan scan)
{
    TScanFacts facts;
    // One state goes through all the pieces. When a piece ends in CR, only the next one shows
    // whether an LF follows, and the line count and the first high byte have to carry on across
    // the cut too.
    quorvane_lines::TLineScan state;
    const char* const begin = bytes.constData();
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        const char* p = begin + at;
        const char* end = begin + std::min(bytes.size(), at + piece);
        // The callback refuses each mark by returning false, so the scan has to run to the end of
        // its piece and return that pointer. The offset at is passed along so that FirstHigh
        // counts from the start of the text and not of the piece.
        EXPECT_EQ(scan(p, end, at, mark, state, [&](const char* q, qint64 before) {
                      facts.Marked.push_back({q - begin, before});
                      return false;
                  }),
                  end);
    }
    facts.Lines = state.Lines;
    facts.FirstHigh = state.FirstHigh;
    return facts;
}

// The forwarding references keep the state argument a reference, so the counts land in the
// caller's TLineScan. As objects, the two scans can be handed to the same helpers.
const auto kVectorScan = [](auto&&... a) { return quorvane_lines::ScanLineStarts(a...); };
const auto kPortableScan = [](auto&&... a) { return quorvane_lines::ScanLineStartsPortable(a...); };

TEST(ByteLines, BlockScanFindsLineStartsAsAPlainScan)
{
    auto at = [](qsizetype offset, const QByteArray& text) { return QByteArray(offset, 'a') + text; };
    // Offsets 15 and 16, and 63 and 64, put breaks, marks and high bytes on both sides of the 16-
    // and 64-byte steps. With at(15, "\r\n/") the CR is the last byte of the first 16 and the LF
    // the first of the next.
    std::vector<QByteArray> inputs = {
        "", "/", "\r", "\n", "\r\n", "\n\r", "\r\r\n/", "//\n/\r/\r\n/",
        at(15, "\r\n/"),           // CR LF across the first block edge
        at(15, "\r/"),             // a lone CR at a block's end: the mark after it starts a line
        at(15, "\n/"), at(16, "/"), at(14, "\r\n\n/"), at(31, "\r\n/x"),
        at(15, "\r") + at(15, "\r") + "\n",
        at(15, "\xC3\xA4\n/"),     // a non-ASCII byte on a block's last byte
        at(16, "\x80"), at(3, "\xFF") + at(40, "\x80"),
        at(63, "\r\n/"), at(63, "\r/"), at(63, "\n/"), at(64, "/"), at(62, "\r\n\n/"), at(127, "\r\n/x"),
        at(63, "\xC3\xA4\n/"), at(64, "\x80"), at(70, "\x80") + at(100, "/"), at(63, "\r") + at(63, "\r") + "\n",
        QByteArray(140, '\r'), QByteArray(140, '\n'), QByteArray(133, '/'), QByteArray("\r\n", 2).repeated(70),
    };
    QRandomGenerator rng(31);
    // Six bytes in ten are a break or a mark here, so many line starts fall within one block, next
    // to each other and at its edges.
    for (int i = 0; i < 3000; ++i) {
        QByteArray bytes(rng.bounded(0, 200), 'a');
        for (char& c : bytes) {
            const int r = rng.bounded(10);
            c = r < 2 ? '\r' : r < 4 ? '\n' : r < 6 ? '/' : r < 7 ? char(0x80 + rng.bounded(0x80)) : 'a';
        }
        inputs.push_back(bytes);
    }
    for (const QByteArray& bytes : inputs) {
        const TScanFacts expected = PlainScanFacts(bytes, '/');
        // A piece of one byte cuts between each pair of bytes, CR and LF included. Sizes of 5, 17
        // and 65 keep shifting the cuts against the block steps, and 1000 is longer than any input
        // here, so the scan takes it whole.
        for (const qsizetype piece : {qsizetype(1), qsizetype(5), qsizetype(17), qsizetype(64), qsizetype(65), qsizetype(1000)}) {
            ASSERT_EQ(ScanFactsInPieces(bytes, piece, '/', kVectorScan), expected)
                << bytes.toHex().toStdString() << " in pieces of " << piece;
            ASSERT_EQ(ScanFactsInPieces(bytes, piece, '/', kPortableScan), expected)
                << bytes.toHex().toStdString() << " in pieces of " << piece;
        }
    }
}

// A scan stopped at a mark stands there, with the lines before it counted, and goes on
// from there as from any line start.
template <class Scan>
void ExpectStopsAtTheMark(Scan scan, const char* which)
{
    // The marks stand at offsets 22 ("/no"), 26 ("/yes") and 62 ("/end"), after a CR LF, a lone CR
    // and an LF.
    const QByteArray bytes = QByteArray(20, 'a') + "\r\n/no\r/yes\n" + QByteArray(30, 'b') + "\n/end";
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    quorvane_lines::TLineScan state;
    // The callback refuses "/no" and accepts "/yes". The count at the stop is then 2: the line of
    // a's and the "/no" line, but not yet the line of the mark itself.
    const char* stop = scan(begin, end, 0, '/', state, [](const char* q, qint64) { return q[1] == 'y'; });
    ASSERT_EQ(stop - begin, bytes.indexOf("/yes")) << which;
    EXPECT_EQ(state.Lines, 2) << which;
    const char* next = begin + bytes.indexOf('\n', stop - begin) + 1;
    // The scan leaves the line it stopped at uncounted, so a caller that takes that line has to
    // add it before going on from the next start. That makes 3, and the line of b's brings the
    // count to 4 at "/end".
    ++state.Lines; // the caller took the "/yes" line
    stop = scan(next, end, next - begin, '/', state, [](const char*, qint64) { return true; });
    EXPECT_EQ(stop - begin, bytes.indexOf("/end")) << which;
    EXPECT_EQ(state.Lines, 4) << which;
}

// A scan stopped at a mark stands there, with the lines before it counted, and goes on
// from there as from any line start.
TEST(ByteLines, BlockScanStopsAtTheMarkItIsToldTo)
{
    ExpectStopsAtTheMark(kVectorScan, "vector");
    ExpectStopsAtTheMark(kPortableScan, "portable");
}

// Long texts: the vector scan sums line starts in byte lanes over runs of 63 blocks of
// 64 bytes after its first byte, so a lane may be bumped up to 252 times before it is
// added up; breaks, marks and high bytes stand on either side of the 16- and 64-byte
// steps, of a run's end and of the pieces' edges.
TEST(ByteLines, BlockScanCountsLongTextsAsAPlainScan)
{
    constexpr qsizetype kRun = 1 + 63 * 64; // the first byte, then one run
    auto at = [](qsizetype offset, const QByteArray& text) { return QByteArray(offset, 'a') + text; };
    std::vector<QByteArray> inputs = {
        QByteArray(9000, '\n'), QByteArray(9000, '\r'), QByteArray("\r\n", 2).repeated(4500),
        QByteArray("\n\r", 2).repeated(4500), QByteArray("/\n", 2).repeated(4500), QByteArray("/\r", 2).repeated(4500),
        QByteArray(9000, '\n') + "/" + QByteArray(3000, '\r') + "/",
        at(kRun - 1, "\r\n/"), at(kRun - 1, "\r/"), at(kRun - 2, "\n/"), at(kRun, "\n/\r"), at(kRun + 1, "/"),
        at(kRun - 1, "\x80/"), at(kRun, "\xC3\xA4"), at(2 * kRun + 5, "\r\n/") + QByteArray(5000, '\n'),
        QByteArray(kRun - 1, '\n') + "\r" + QByteArray(kRun, '\n') + "/",
        at(8000, "\xFF") + "\n/" + at(100, "\x80"),
    };
    // The 5000 line feeds in front take the text past the end of the first run, and the CRs behind
    // keep the line count high, so a lane added up too late or dropped at a run's end shows as a
    // wrong total.
    for (const qsizetype edge : {qsizetype(16), qsizetype(17), qsizetype(64), qsizetype(65), qsizetype(128), qsizetype(129)})
        for (const QByteArray& around : {QByteArray("\r\n/"), QByteArray("\r/"), QByteArray("\n/"), QByteArray("\n\r\n/")})
            for (const qsizetype shift : {-3, -2, -1, 0, 1})
                inputs.push_back(QByteArray(5000, '\n') + at(edge + shift, around) + QByteArray(300, '\r'));
    QRandomGenerator rng(47);
    for (int i = 0; i < 60; ++i) {
        // From a line every few bytes to one every few hundred, marks and high bytes rarer.
        const int breaks = 1 + rng.bounded(300);
        QByteArray bytes(rng.bounded(3000, 20000), 'a');
        for (char& c : bytes) {
            const int r = rng.bounded(breaks * 4);
            c = r == 0 ? '\r' : r < 3 ? '\n' : r < 4 ? '/' : r == 5 && i % 3 == 0 ? char(0x80 + rng.bounded(0x80)) : 'a';
        }
        inputs.push_back(bytes);
    }
    for (const QByteArray& bytes : inputs) {
        const TScanFacts expected = PlainScanFacts(bytes, '/');
        // kRun takes exactly the first byte and one full run, and kRun + 63 leaves a rest one byte
        // short of a block. The largest piece exceeds all the inputs and hands them over in a
        // single call.
        for (const qsizetype piece : {qsizetype(1), qsizetype(63), qsizetype(65), kRun, kRun + 63, qsizetype(256 * 1024)}) {
            ASSERT_EQ(ScanFactsInPieces(bytes, piece, '/', kVectorScan), expected)
                << "length " << bytes.size() << " in pieces of " << piece;
            ASSERT_EQ(ScanFactsInPieces(bytes, piece, '/', kPortableScan), expected)
                << "length " << bytes.size() << " in pieces of " << piece;
        }
    }
}

// Stopped at a mark, wherever it stands, the scan has counted exactly the lines before
// it and has found a high byte that stands before it; one after it may be found only
// when it is the text's first.
TEST(ByteLines, BlockScanStopsWithTheFactsBeforeTheMark)
{
    const struct {
        const char* Name;
        QByteArray Line; // the text before the mark is made of these
        bool High;       // a high byte somewhere before the mark
    } shapes[] = {
        {"CR LF lines", "mov r0, r1\r\n", false}, {"LF lines", "x\n", false}, {"lone CRs", "ab\r", true},
        {"a refused mark on each line", "/no\n", false}, {"empty lines", "\n", true},
    };
    for (const auto& shape : shapes) {
        for (const qsizetype length : {0, 1, 15, 16, 17, 63, 64, 65, 66, 127, 128, 129, 4031, 4032, 4033, 4034, 9000}) {
            // One copy more than fits is made and then cut to the exact length, so the mark lands
            // on the chosen offset for each shape.
            QByteArray before = shape.Line.repeated(length / shape.Line.size() + 1).left(length);
            // The cut can fall inside a line, and the mark would then not stand at a line start.
            // Its last byte is turned into LF in that case. A final CR may stay, as the "/" after
            // it makes it a lone CR and so a full break.
            if (!before.isEmpty() && before.back() != '\n' && before.back() != '\r')
                before.back() = '\n';
            if (shape.High && length > 8)
                before[length / 3] = char(0xE9);
            const QByteArray bytes = before + "/yes\r\n" + QByteArray(100, 'b') + "\xC3\xA4\n";
            const qint64 stopAt = before.size();
            const TScanFacts upTo = PlainScanFacts(bytes.left(stopAt), '/');
            auto check = [&](auto scan, const char* which) {
                quorvane_lines::TLineScan state;
                const char* begin = bytes.constData();
                const char* stop = scan(begin, begin + bytes.size(), 0, '/', state,
                                        [](const char* q, qint64) { return q[1] == 'y'; });
                ASSERT_EQ(stop - begin, stopAt) << which << ", " << shape.Name << ", " << length;
                EXPECT_EQ(state.Lines, upTo.Lines) << which << ", " << shape.Name << ", " << length;
                // A high byte before the mark must be reported exactly. With none there, a scan
                // that takes a whole block at once may have seen past the mark, so the position of
                // the first one behind it is accepted as well as -1.
                if (upTo.FirstHigh >= 0)
                    EXPECT_EQ(state.FirstHigh, upTo.FirstHigh) << which << ", " << shape.Name << ", " << length;
                else
                    EXPECT_TRUE(state.FirstHigh == -1 || state.FirstHigh == bytes.indexOf("\xC3"))
                        << which << ", " << shape.Name << ", " << length << ": " << state.FirstHigh;
            };
            check(kVectorScan, "vector");
            check(kPortableScan, "portable");
        }
    }
}

// A text checked in pieces cut where Utf8CompleteLength says is checked whole.
TEST(ByteLines, Utf8CompleteLengthKeepsSequencesWhole)
{
    // The result is the length up to an unfinished sequence at the end: "a" E2 82 gives 1, because
    // the third byte may come with the next piece. Bytes that no later byte can complete, such as
    // stray 80s or FF, count in full, so the check of this piece sees them and they are not put
    // off to the next.
    const struct {
        QByteArray Bytes;
        qsizetype Complete;
    } cases[] = {
        {"", 0}, {"abc", 3}, {"a\xC3", 1}, {"a\xC3\xA4", 3}, {"a\xE2\x82", 1}, {"a\xE2\x82\xAC", 4},
        {"a\xF0\x9F\x98", 1}, {"a\xF0\x9F\x98\x80", 5}, {"\x80\x80\x80", 3}, {"a\x80", 2}, {"\xFF", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quorvane_lines::Utf8CompleteLength(c.Bytes.constData(), c.Bytes.size()), c.Complete)
            << c.Bytes.toHex().toStdString();
}

} // namespace

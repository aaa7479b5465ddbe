// Beyond the status: the object before each identifier and the gap, the facts of its
// declaration with "Misaligned (for its type)", and the fix text.

#include "tests/listing/ListingTestSupport.h"

#include "check/Findings.h"
#include "listing/Listing.h"
#include "listing/ListingParser.h"
#include "state/LstFile.h"
#include "check/Report.h"

#include <QDir>

#include <algorithm>

#include <gtest/gtest.h>

using quorvane_test::StoreOf;

namespace {

const QString kForType = QStringLiteral("Misaligned (for its type)");

qsizetype RowOf(const TListing& listing, const QString& name)
{
    for (qsizetype r = 0; r < listing.Count(); ++r)
        if (listing.Name(r) == name)
            return r;
    ADD_FAILURE() << "no row " << name.toStdString();
    return -1;
}

// A listing whose tables are out of address order, with an address that is not a
// number, a size that is not one and two objects that overlap.
const QByteArray kNeighbours =
    "//** Variables locations **\n"
    "//ADDRESS    SIZE    VARIABLE\n"
    "//----------------\n"
    "0x20000010 [4] v_later\n"
    "0x20000000 [6] v_first\n"
    "0x20000007 [1] v_odd\n"
    "0xZZ000000 [4] v_nothex\n"
    "0x20000014 [abc] v_unsized\n"
    "0x20000018 [2] v_after_unsized\n"
    "0x2000001A [8] v_big\n"
    "0x2000001C [2] v_inside_big\n"
    "\n"
    "//** Constants locations **\n"
    "//ADDRESS    SIZE    CONSTANT\n"
    "//----------------\n"
    "0x08000100 [2] k_first\n"
    "0x08000104 [4] k_second\n";

TEST(ObjectBefore, ListingTablesAreSectionsAndAddressesAreReadAsNumbers)
{
    TListing listing;
    ParseListingBytes(kNeighbours, listing);
    struct TCase {
        const char* Name;
        const char* Before; // nullptr: none
        std::optional<quint64> Gap;
    };
    const TCase cases[] = {
        {"v_first", nullptr, std::nullopt},     // first of the variables, though not first in the file
        {"v_odd", "v_first", 1},                // 0x20000000 + 6 = 0x20000006
        {"v_later", "v_odd", 8},                // sorted by address, not by line
        {"v_nothex", nullptr, std::nullopt},    // an address that is no number has no place
        {"v_unsized", "v_later", 0},
        {"v_after_unsized", "v_unsized", std::nullopt}, // the size before is no number
        {"v_big", "v_after_unsized", 0},
        {"v_inside_big", "v_big", std::nullopt}, // overlaps the object before
        {"k_first", nullptr, std::nullopt},     // the constants are a section of their own
        {"k_second", "k_first", 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const qsizetype row = RowOf(listing, QString::fromLatin1(c.Name));
        const qsizetype before = listing.RowBefore(row);
        if (c.Before)
            ASSERT_EQ(before, RowOf(listing, QString::fromLatin1(c.Before)));
        else
            EXPECT_EQ(before, -1);
        EXPECT_EQ(listing.Gap(row), c.Gap);
    }
    // Reading the numbers changed nothing in the text rule of the status.
    EXPECT_EQ(listing.Status(RowOf(listing, QStringLiteral("v_nothex"))), QStringLiteral("Aligned"));
    EXPECT_EQ(listing.AddressValue(RowOf(listing, QStringLiteral("v_later"))), 0x20000010u);
    EXPECT_EQ(listing.AddressValue(RowOf(listing, QStringLiteral("v_nothex"))), std::nullopt);
}

// Tables in address order take a single pass instead of a sort: the same rows in file
// order and reversed must give the same neighbours, gaps and texts, addresses that are
// no number and an unsized object included.
TEST(ObjectBefore, TablesInAddressOrderAndShuffledAgree)
{
    const QList<QByteArray> variables = {
        "0x20000000 [6] v_first",    "0x20000007 [1] v_odd", "0xZZ [4] v_nothex",
        "0x20000010 [abc] v_unsized", "0x20000018 [2] v_after_unsized",
        "0x2000001A [8] v_big",    "0x2000001C [2] v_inside_big",
    };
    auto parse = [](const QList<QByteArray>& lines) {
        TListing listing;
        ParseListingBytes("//** Variables locations **\n//\n//\n" + lines.join('\n')
                              + "\n\n//** Constants locations **\n//\n//\n0x08000001 [1] k_only\n",
                          listing);
        return listing;
    };
    QList<QByteArray> shuffled = variables;
    std::reverse(shuffled.begin(), shuffled.end());
    const TListing ordered = parse(variables);
    const TListing reversed = parse(shuffled);
    for (const char* name : {"v_first", "v_odd", "v_nothex", "v_unsized", "v_after_unsized", "v_big",
                             "v_inside_big", "k_only"}) {
        SCOPED_TRACE(name);
        const qsizetype a = RowOf(ordered, QString::fromLatin1(name));
        const qsizetype b = RowOf(reversed, QString::fromLatin1(name));
        const qsizetype beforeA = ordered.RowBefore(a);
        const qsizetype beforeB = reversed.RowBefore(b);
        ASSERT_EQ(beforeA < 0, beforeB < 0);
        if (beforeA >= 0)
            EXPECT_EQ(ordered.Name(beforeA), reversed.Name(beforeB));
        EXPECT_EQ(ordered.Gap(a), reversed.Gap(b));
        EXPECT_EQ(WhyText(ordered, a), WhyText(reversed, b));
    }
    // Equal addresses: the later line follows the earlier one.
    const TListing aliases = parse({"0x20000004 [4] v_a", "0x20000004 [4] v_b"});
    EXPECT_EQ(WhyText(aliases, RowOf(aliases, QStringLiteral("v_b"))),
              QStringLiteral("after v_a at 0x20000004 [4], overlapping it"));
    // Nothing is said of the room after an object whose size is no number.
    EXPECT_EQ(WhyText(ordered, RowOf(ordered, QStringLiteral("v_after_unsized"))),
              QStringLiteral("after v_unsized at 0x20000010 [abc]"));
    EXPECT_EQ(WhyText(ordered, RowOf(ordered, QStringLiteral("k_only"))), QStringLiteral("first in its section"));
}

// The object before, worked out the plain way: every row with a hexadecimal address
// sorted by (section, address, row); each row's predecessor in its section.
std::vector<qsizetype> ReferenceRowsBefore(const TListing& listing)
{
    std::vector<qsizetype> rows;
    for (qsizetype row = 0; row < listing.Count(); ++row)
        if (listing.AddressValue(row))
            rows.push_back(row);
    std::stable_sort(rows.begin(), rows.end(), [&](qsizetype a, qsizetype b) {
        if (listing.Section(a) != listing.Section(b))
            return listing.Section(a) < listing.Section(b);
        return *listing.AddressValue(a) < *listing.AddressValue(b);
    });
    std::vector<qsizetype> before(size_t(listing.Count()), -1);
    for (size_t k = 1; k < rows.size(); ++k)
        if (listing.Section(rows[k - 1]) == listing.Section(rows[k]))
            before[size_t(rows[k])] = rows[k - 1];
    return before;
}

// Tables in address order answer from the rows above; others (and runs of addresses that
// are no number too long to step over) from a worked-out table: both must agree with
// the plain way, also after duplicates are taken out and rows appended.
TEST(ObjectBefore, AgreesWithASortOfEveryRow)
{
    struct TCase {
        const char* Name;
        int Rows;
        int NotHexEvery; // 0: none
        int NotHexRun;   // rows without a number in each such place
        bool Shuffled;
    };
    const TCase cases[] = {
        {"ordered", 300, 0, 0, false},
        {"ordered, short runs without a number", 300, 17, 3, false},
        {"ordered, runs too long to step over", 300, 40, 12, false},
        {"shuffled", 300, 0, 0, true},
        {"shuffled, runs without a number", 300, 23, 9, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QByteArray bytes;
        for (const char* title : {"//** Variables locations **", "//** Constants locations **"}) {
            QList<QByteArray> lines;
            quint32 address = title[5] == 'V' ? 0x20000000u : 0x08000000u;
            for (int i = 0; i < c.Rows; ++i) {
                address += quint32((i * 7) % 5); // equal addresses too
                lines << QString::asprintf("0x%08X [%d] %c_%d", address, (i % 4) + 1, title[5], i).toLatin1();
                if (c.NotHexEvery && i % c.NotHexEvery == 0)
                    for (int k = 0; k < c.NotHexRun; ++k)
                        lines << QString::asprintf("0x%dZ [4] %c_nothex_%d_%d", k, title[5], i, k).toLatin1();
                if (i % 50 == 0)
                    lines << QString::asprintf("0x%08X [2] %c_%d", address, title[5] + 32, i).toLatin1(); // a duplicate
            }
            if (c.Shuffled)
                std::reverse(lines.begin(), lines.end());
            bytes += QByteArray(title) + "\n//\n//\n" + lines.join('\n') + "\n\n";
        }
        TListing listing;
        ParseListingBytes(bytes, listing);
        ASSERT_GE(listing.Count(), 2 * c.Rows); // the duplicates taken out
        for (int round = 0; round < 2; ++round) {
            const std::vector<qsizetype> expected = ReferenceRowsBefore(listing);
            for (qsizetype row = 0; row < listing.Count(); ++row)
                ASSERT_EQ(listing.RowBefore(row), expected[size_t(row)]) << "round " << round << " row " << row;
            listing.AppendRow("late", "0x20000000", "4", TListing::kAligned, 0);
        }
    }
}

// The check works the object before out for its findings alone: whatever rows it asks
// for, out of address order, the answers must be the plain way's, and rows asked after
// them (answered by the whole order then) too.
TEST(ObjectBefore, WorkedOutForSomeRowsAgreesWithASortOfEveryRow)
{
    // Variables then constants, in the order given by each case's address of row i.
    auto build = [](int rows, quint32 (*addressOf)(int), bool notHex) {
        QByteArray bytes;
        for (const char* title : {"//** Variables locations **", "//** Constants locations **"}) {
            QList<QByteArray> lines;
            const quint32 base = title[5] == 'V' ? 0x20000000u : 0x08000000u;
            for (int i = 0; i < rows; ++i) {
                lines << QString::asprintf("0x%08X [%d] %c_%d", base + addressOf(i), (i % 4) + 1, title[5], i)
                             .toLatin1();
                if (notHex && i % 9 == 4)
                    lines << QString::asprintf("0x%dZ [4] %c_nothex_%d", i, title[5], i).toLatin1();
            }
            bytes += QByteArray(title) + "\n//\n//\n" + lines.join('\n') + "\n\n";
        }
        TListing listing;
        ParseListingBytes(bytes, listing);
        return listing;
    };
    struct TShape {
        const char* Name;
        quint32 (*AddressOf)(int);
        bool NotHex;
    };
    const TShape shapes[] = {
        {"descending", [](int i) { return quint32(4000 - 4 * i); }, false},
        {"equal addresses in runs", [](int i) { return quint32((i * 37 % 200) / 5 * 8); }, false},
        {"shuffled, addresses that are no number", [](int i) { return quint32((i * 7919) % 1000) * 4 + 1; }, true},
        {"one row out of order", [](int i) { return quint32(i == 150 ? 2 : 8 * i + 8); }, false},
    };
    // Which rows are asked for: every row, a few spread out, the lowest address of each
    // table, the rows whose address is no number, one row.
    struct TPick {
        const char* Name;
        bool (*Asked)(const TListing&, qsizetype, const std::vector<qsizetype>&);
    };
    const TPick picks[] = {
        {"every row", [](const TListing&, qsizetype, const std::vector<qsizetype>&) { return true; }},
        {"every seventh", [](const TListing&, qsizetype row, const std::vector<qsizetype>&) { return row % 7 == 3; }},
        {"lowest of each table",
         [](const TListing& l, qsizetype row, const std::vector<qsizetype>& before) {
             return l.AddressValue(row) && before[size_t(row)] < 0;
         }},
        {"no number", [](const TListing& l, qsizetype row, const std::vector<qsizetype>&) { return !l.AddressValue(row); }},
        {"one", [](const TListing& l, qsizetype row, const std::vector<qsizetype>&) { return row == l.Count() - 2; }},
    };
    for (const TShape& shape : shapes) {
        for (const TPick& pick : picks) {
            SCOPED_TRACE(std::string(shape.Name) + ", " + pick.Name);
            const TListing listing = build(300, shape.AddressOf, shape.NotHex);
            const std::vector<qsizetype> expected = ReferenceRowsBefore(listing);
            std::vector<int> asked;
            for (qsizetype row = 0; row < listing.Count(); ++row)
                if (pick.Asked(listing, row, expected))
                    asked.push_back(int(row));
            if (asked.empty())
                continue; // a shape without such rows
            listing.PrepareRowsBefore(asked);
            for (int row : asked)
                ASSERT_EQ(listing.RowBefore(row), expected[size_t(row)]) << "row " << row;
            for (qsizetype row = 0; row < listing.Count(); ++row)
                ASSERT_EQ(listing.RowBefore(row), expected[size_t(row)]) << "then row " << row;
        }
    }
}

// Sections a reader gives (an ELF file's) interleaved in the rows: a finding's object
// before is never in another section, even one ranked right below it.
TEST(ObjectBefore, WorkedOutForSomeRowsKeepsToTheirSection)
{
    TListing listing;
    listing.AppendRow("s4_high", "0x20000100", "4", TListing::kAligned, 0, quint16(4));
    listing.AppendRow("s3_b", "0x20000009", "4", TListing::kOdd, 0, quint16(3));
    listing.AppendRow("s4_low", "0x20000000", "4", TListing::kAligned, 0, quint16(4));
    listing.AppendRow("s3_a", "0x20000000", "4", TListing::kAligned, 0, quint16(3));
    listing.AppendRow("s5_only", "0x10000001", "4", TListing::kOdd, 0, quint16(5));
    listing.AppendRow("s3_c", "0x20000009", "4", TListing::kOdd, 0, quint16(3));
    listing.PrepareRowsBefore({2, 1, 4, 5});
    EXPECT_EQ(listing.RowBefore(2), -1); // lowest of section 4, above all of section 3
    EXPECT_EQ(listing.RowBefore(1), 3);
    EXPECT_EQ(listing.RowBefore(4), -1);
    EXPECT_EQ(listing.RowBefore(5), 1); // equal address: the earlier row first
    EXPECT_EQ(listing.Gap(5), std::nullopt); // they overlap
    EXPECT_EQ(listing.RowBefore(0), 2);
}

TEST(ObjectBefore, FollowsRowsAddedAndRemoved)
{
    TListing listing;
    ParseListingBytes(kNeighbours, listing);
    const qsizetype odd = RowOf(listing, QStringLiteral("v_odd"));
    ASSERT_EQ(listing.Name(listing.RowBefore(odd)), QStringLiteral("v_first"));
    listing.RemoveRows({RowOf(listing, QStringLiteral("v_first"))});
    EXPECT_EQ(listing.RowBefore(RowOf(listing, QStringLiteral("v_odd"))), -1);
    listing.AppendRow("v_new", "0x20000004", "2", TListing::kDWord, 0);
    EXPECT_EQ(listing.Name(listing.RowBefore(RowOf(listing, QStringLiteral("v_odd")))), QStringLiteral("v_new"));
    EXPECT_EQ(listing.Gap(RowOf(listing, QStringLiteral("v_odd"))), 1u);
}

TEST(ObjectBefore, SectionsGivenByTheReaderSeparateNeighbours)
{
    TListing listing;
    listing.AppendRow("a", "0x20000000", "4", TListing::kAligned, 0, quint16(3));
    listing.AppendRow("b", "0x20000004", "4", TListing::kAligned, 0, quint16(4));
    listing.AppendRow("c", "0x20000008", "4", TListing::kAligned, 0, quint16(3));
    EXPECT_EQ(listing.RowBefore(1), -1);
    EXPECT_EQ(listing.RowBefore(2), 0);
    EXPECT_EQ(listing.Gap(2), 4u);
}

TEST(ForItsType, AlignmentOfTheTypeDecidesAndOutranksOddAndDWord)
{
    struct TCase {
        const char* Address;
        std::optional<quint32> Alignment;
        const char* Status;
    };
    const TCase cases[] = {
        {"0x20000003", 4, "Misaligned (for its type)"}, // would be odd
        {"0x20000002", 4, "Misaligned (for its type)"}, // would be DWord
        {"0x20000004", 8, "Misaligned (for its type)"}, // word-aligned, but a uint64_t on a 32-bit word
        {"0x20000008", 8, "Aligned"},
        {"0x20000003", 1, "Misaligned (odd address)"},  // a byte array: its own type is content
        {"0x20000002", std::nullopt, "Misaligned (to DWord)"}, // unknown: no finding of its own
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Address);
        TListing listing;
        ParseListingBytes("//** Variables locations **\n//\n//\n" + QByteArray(c.Address) + " [4] g\n", listing);
        ASSERT_FALSE(listing.Source(0).has_value());
        TSourceFacts facts;
        facts.Type = QStringLiteral("uint32_t");
        facts.Alignment = c.Alignment;
        listing.SetSource(0, facts);
        ASSERT_TRUE(listing.Source(0).has_value());
        EXPECT_EQ(listing.Source(0)->Type, QStringLiteral("uint32_t"));
        EXPECT_EQ(listing.Status(0), QString::fromLatin1(c.Status));
        EXPECT_EQ(listing.IsAligned(0), QString::fromLatin1(c.Status) == QStringLiteral("Aligned"));
        // Facts replaced: the status follows the new ones.
        listing.SetSource(0, TSourceFacts{});
        EXPECT_NE(listing.Status(0), kForType);
    }
}

TEST(ForItsType, ReportedWhateverTheNotificationListSaysButAnIgnoreListCanNameIt)
{
    TListing listing;
    ParseListingBytes("//** Variables locations **\n//\n//\n"
                      "0x20000002 [4] g_word\n"
                      "0x20000003 [1] g_byte\n"
                      "0x20000006 [2] g_half\n",
                      listing);
    TSourceFacts word;
    word.Alignment = 4;
    listing.SetSource(0, word);
    const std::vector<int> candidates = ReportCandidateRows(listing);
    ASSERT_EQ(candidates.size(), 3u);
    // Type 0 with an empty list: only the fault of its own type.
    EXPECT_EQ(SelectReportedRows(listing, candidates, false, {}, 0), std::vector<int>{0});
    EXPECT_EQ(SelectReportedRows(listing, candidates, false, {QStringLiteral("g_half")}, 0),
              (std::vector<int>{0, 2}));
    // Type 1 ignores what it names, this too.
    EXPECT_EQ(SelectReportedRows(listing, candidates, false, {QStringLiteral("g_word")}, 1),
              (std::vector<int>{1, 2}));

    // A notification list re-evaluated against it shows the same status.
    TListOfLstFiles files;
    files.AddLstFile(QStringLiteral("/fw/app.lst"), {QStringLiteral("g_word"), QStringLiteral("g_half")},
                     {}, {}, {}, {}, 0);
    files.Reevaluate(0, listing);
    EXPECT_EQ(files.LstFileAt(0).Statuses,
              (QStringList{kForType, QStringLiteral("Misaligned (to DWord)")}));
}

TEST(FixText, SaysWhatToWriteAndWhere)
{
    const QString root = QDir::cleanPath(QDir::tempPath() + QStringLiteral("/fw"));
    TListing listing;
    ParseListingBytes("//** Variables locations **\n//\n//\n"
                      "0x20000000 [6] g_first\n"
                      "0x20000006 [2] g_packed_after\n"
                      "0x2000000A [2] g_padded\n"
                      "0x20000010 [4] g_ok\n"
                      "0x20000016 [4] g_word\n"
                      "\n"
                      "//** Constants locations **\n//\n//\n"
                      "0x08000102 [4] k_first\n",
                      listing);
    auto facts = [&](const char* file, quint32 line, std::optional<quint32> alignment, bool cxx) {
        TSourceFacts f;
        f.File = file ? root + QLatin1Char('/') + QLatin1String(file) : QString();
        f.Line = line;
        f.Alignment = alignment;
        f.Cxx = cxx;
        return f;
    };
    const qsizetype packedAfter = RowOf(listing, QStringLiteral("g_packed_after"));
    const qsizetype padded = RowOf(listing, QStringLiteral("g_padded"));
    const qsizetype word = RowOf(listing, QStringLiteral("g_word"));
    const qsizetype constant = RowOf(listing, QStringLiteral("k_first"));

    // Without debug information: what the addresses say.
    EXPECT_EQ(FixText(listing, packedAfter, root),
              QStringLiteral("it follows g_first with no gap, so nothing asks "
                             "for more alignment: align it to 4 bytes where it is declared"));
    EXPECT_EQ(FixText(listing, padded, root), QStringLiteral("align it to 4 bytes where it is declared"));
    EXPECT_EQ(FixText(listing, constant, root),
              QStringLiteral("the first object of its section starts at "
                             "0x08000102, not a multiple of 4: align the section's start in the "
                             "linker script, or align it to 4 bytes where it is declared"));
    EXPECT_EQ(FixText(listing, RowOf(listing, QStringLiteral("g_ok")), root), QString());
    // An ELF file read without debug information says so: -g would tell more.
    TListing elf;
    elf.SetElf(true);
    elf.AppendRow("g_a", "0x20000000", "2", TListing::kAligned, 0, quint16(1));
    elf.AppendRow("g_b", "0x20000002", "2", TListing::kDWord, 0, quint16(1));
    EXPECT_EQ(FixText(elf, 1, root),
              QStringLiteral("no debug information: it follows g_a with no gap, so nothing asks "
                             "for more alignment: align it to 4 bytes where it is declared"));

    // With the declaration: the attribute of the language, at file:line under the root.
    listing.SetSource(packedAfter, facts("src/a.c", 12, 1, false));
    EXPECT_EQ(FixText(listing, packedAfter, root),
              QStringLiteral("add __attribute__((aligned(4))) to its declaration at src/a.c:12"));
    listing.SetSource(padded, facts("lib/b.cpp", 7, std::nullopt, true));
    EXPECT_EQ(FixText(listing, padded, root), QStringLiteral("add alignas(4) to its declaration at lib/b.cpp:7"));
    listing.SetSource(word, facts("src/a.c", 30, 8, false));
    EXPECT_EQ(listing.Status(word), kForType);
    EXPECT_EQ(FixText(listing, word, root),
              QStringLiteral("its type needs 8-byte alignment: add __attribute__((aligned(8))) to its "
                             "declaration at src/a.c:30, or mend the linker script, section or "
                             "absolute address that places it here"));

    EXPECT_EQ(WhyText(listing, padded), QStringLiteral("after g_packed_after at 0x20000006 [2], gap 2 bytes"));
    EXPECT_EQ(WhyText(listing, constant), QStringLiteral("first in its section"));
}

// The texts are made from the store's bytes: a name that is not ASCII reads the same
// in either encoding of the listing, and a one-byte gap is one "byte".
// An ELF object with a debug record but no declaration (a compiler's own, such as
// __PRETTY_FUNCTION__) is no object without debug information: what the record says is said.
TEST(FixText, ARecordWithoutDeclarationSaysWhatItKnows)
{
    const QString afterA = QStringLiteral("it follows g_a with no gap, so nothing asks for more alignment: align it to "
                                          "%1 bytes where it is declared");
    struct TCase {
        const char* What;
        std::optional<TSourceFacts> Facts;
        QString Fix;
    } cases[] = {
        {"no record", std::nullopt, "no debug information: " + afterA.arg(4)},
        {"its type and alignment", TSourceFacts{{}, "const char[6]", {}, 0, 1, false},
         "its debug information gives no declaration, only its type const char[6], which needs 1-byte alignment: "
             + afterA.arg(4)},
        {"a type whose alignment is unknown", TSourceFacts{{}, "struct Frame", {}, 0, std::nullopt, false},
         "its debug information gives no declaration, only its type struct Frame: " + afterA.arg(4)},
        {"nothing but the record", TSourceFacts{}, "its debug information gives no declaration: " + afterA.arg(4)},
        {"below its type's alignment", TSourceFacts{{}, "uint64_t", {}, 0, 8, false},
         "its debug information gives no declaration, only its type uint64_t, which needs 8-byte alignment: "
             + afterA.arg(8)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TListing elf;
        elf.SetElf(true);
        elf.AppendRow("g_a", "0x20000000", "2", TListing::kAligned, 0, quint16(1));
        elf.AppendRow("g_b", "0x20000002", "2", TListing::kDWord, 0, quint16(1));
        if (c.Facts)
            elf.SetSource(1, *c.Facts);
        EXPECT_EQ(FixText(elf, 1, QString()), c.Fix);
    }
}

TEST(FixText, NamesOutsideAsciiInEitherEncoding)
{
    struct TCase {
        const char* Encoding;
        QByteArray Name; // as the file holds it
    } cases[] = {{"UTF-8", "g_\xC3\xA9t\xC3\xA9"}, {"Windows-1252", "g_\xE9t\xE9"}};
    const QString name = QStringLiteral("g_\u00E9t\u00E9");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Encoding);
        TListing listing;
        ParseListingBytes("//** Variables locations **\n//\n//\n0x20000000 [1] " + c.Name + "\n"
                              "0x20000001 [4] g_next\n0x20000006 [2] g_gap\n",
                          listing);
        ASSERT_EQ(listing.Utf8(), QByteArray(c.Encoding) == "UTF-8");
        const qsizetype next = RowOf(listing, QStringLiteral("g_next"));
        EXPECT_EQ(WhyText(listing, next), QStringLiteral("after %1 at 0x20000000 [1], gap 0 bytes").arg(name));
        EXPECT_EQ(FixText(listing, next, QString()),
                  QStringLiteral("it follows %1 with no gap, so nothing asks for more alignment: "
                                 "align it to 4 bytes where it is declared")
                      .arg(name));
        EXPECT_EQ(WhyText(listing, RowOf(listing, QStringLiteral("g_gap"))),
                  QStringLiteral("after g_next at 0x20000001 [4], gap 1 byte"));
        QByteArray bytes;
        AppendFieldUtf8(bytes, listing, listing.NameBytes(RowOf(listing, name)));
        EXPECT_EQ(bytes, name.toUtf8());
    }
}

TEST(FixText, SourcePathsRelativeToTheRootElseTheCurrentFolder)
{
    const QString cwd = QDir::currentPath();
    EXPECT_EQ(DisplaySourcePath(QStringLiteral("/fw/src/a.c"), QStringLiteral("/fw")), QStringLiteral("src/a.c"));
    EXPECT_EQ(DisplaySourcePath(QStringLiteral("/fw/src/../inc/a.h"), QStringLiteral("/fw/")), QStringLiteral("inc/a.h"));
    EXPECT_EQ(DisplaySourcePath(cwd + QStringLiteral("/x/y.c"), QStringLiteral("/elsewhere")), QStringLiteral("x/y.c"));
    EXPECT_EQ(DisplaySourcePath(cwd + QStringLiteral("/x/y.c"), QString()), QStringLiteral("x/y.c"));
    // A sibling folder whose name begins like the root's is outside it.
    EXPECT_EQ(DisplaySourcePath(QStringLiteral("/fw2/a.c"), QStringLiteral("/fw")),
              cwd.startsWith(QStringLiteral("/fw2")) ? QStringLiteral("a.c") : QStringLiteral("/fw2/a.c"));
    EXPECT_EQ(DisplaySourcePath(QString(), QStringLiteral("/fw")), QString());
}

} // namespace

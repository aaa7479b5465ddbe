// The listing store: the streamed and in-memory readers give the same rows, and
// re-evaluation and report selection over the store's raw bytes (in either encoding)
// give what the rules written out over the decoded rows give.

#include "ListingTestSupport.h"

#include "listing/Listing.h"
#include "listing/ListingParser.h"
#include "check/Report.h"

#include <QSet>
#include "platform/Errors.h"
#include "platform/TextFile.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <numeric>
#include <thread>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#endif

using quorvane_test::RowsOf;
using quorvane_test::TRow;

namespace {

const QByteArray kVariables = "//** Variables locations **";
const QByteArray kConstants = "//** Constants locations **";

// Names that clash only when case is ignored, in UTF-8 and in Windows-1252 (a single
// byte of the latter makes the whole file Windows-1252), plus plain ones.
const QByteArray kUtf8Names[] = {
    "alpha", "Alpha", "ALPHA", "beta", "g_counter", "G_Counter",
    "\xC3\xA4rger", "\xC3\x84rger",          // ärger / Ärger (UTF-8)
    "stra\xC3\x9F" "e", "STRASSE",           // folds to the same text
    "\xCF\x83igma", "\xCE\xA3IGMA",          // σ / Σ
    "\xE2\x84\xAA" "appa", "KAPPA",           // the Kelvin sign folds to an ASCII k
    "\xF0\x9F\x98\x80smile",                 // outside the BMP
    "?alpha", "\xEF\xBF\xBD" "alpha",          // what a lone surrogate may become in UTF-8
};
const QByteArray kWindows1252Names[] = {
    "\xE4rger", "\xC4rger",                  // ärger / Ärger (Windows-1252)
    "\x9A" "a", "\x8A" "a", "\x80uro",        // š / Š, €
    "\x81undefined",
};

// Half the listings stay UTF-8; a single Windows-1252 name makes a whole file Windows-1252.
QByteArray RandomName(QRandomGenerator& rng, bool utf8)
{
    const int pick = rng.bounded(int(std::size(kUtf8Names) + (utf8 ? 0 : std::size(kWindows1252Names))));
    QByteArray name = pick < int(std::size(kUtf8Names)) ? kUtf8Names[pick]
                                                        : kWindows1252Names[pick - int(std::size(kUtf8Names))];
    if (rng.bounded(3) == 0)
        name += QByteArray::number(rng.bounded(40));
    return name;
}

QByteArray RandomEntry(QRandomGenerator& rng, bool utf8)
{
    static const char* const lasts = "0123456789ABCDEFabcdef";
    QByteArray address = "0x" + QByteArray::number(rng.bounded(0x10000000u, 0xFFFFFFFFu), 16).toUpper();
    switch (rng.bounded(6)) {
    case 0: address = "0x" + QByteArray::number(rng.bounded(0x1000, 0xFFFF), 16); break; // short
    case 1: address.chop(1); address += lasts[rng.bounded(22)]; break;
    default: break;
    }
    const QByteArray name = RandomName(rng, utf8);
    const QByteArray size = QByteArray::number(1 << rng.bounded(4));
    switch (rng.bounded(12)) {
    case 0: return "  " + address + " [" + size + "] " + name;         // blank before 0x
    case 1: return address + "\t[" + size + "]\t" + name + " \t";      // tabs, trailing blanks
    case 2: return address + " [ " + size + " ] " + name;              // blanks inside the brackets
    case 3: return address + " " + name;                               // no brackets
    case 4: return "x] " + address + " [y";                            // brackets swapped
    case 5: return address + " [" + size + "]";                        // no name
    case 6: return "0x";
    default: return address + "    [" + size + "]    " + name;
    }
}

// A listing with both sections (in either order, either one sometimes missing or cut
// short), code around them, lines outside the expected form and mixed line breaks.
QByteArray RandomSectionedListing(QRandomGenerator& rng)
{
    static const QByteArray breaks[] = {"\n", "\r\n", "\r", "\r\n", "\n"};
    const bool utf8 = rng.bounded(2) == 0;
    QList<QByteArray> lines;
    auto code = [&] {
        for (int i = rng.bounded(4); i > 0; --i)
            lines << (rng.bounded(3) == 0 ? QByteArray() : "   MOV R" + QByteArray::number(i) + ", [R2, #4]");
    };
    auto section = [&](const QByteArray& title) {
        if (rng.bounded(10) == 0)
            return;
        lines << (rng.bounded(4) == 0 ? title + " trailing" : title) << "//ADDRESS    SIZE    NAME"
              << "//------";
        for (int i = rng.bounded(60); i > 0; --i)
            lines << RandomEntry(rng, utf8);
        if (rng.bounded(4) != 0)
            lines << QByteArray();
    };
    if (rng.bounded(8) == 0)
        lines << "\xEF\xBB\xBF";
    code();
    const bool constantsFirst = rng.bounded(2) == 0;
    section(constantsFirst ? kConstants : kVariables);
    code();
    section(constantsFirst ? kVariables : kConstants);
    code();
    if (rng.bounded(6) == 0)
        lines << (rng.bounded(2) ? kVariables : kConstants) << "0x20000001 [4] late"; // a second title counts not
    QByteArray out;
    for (const QByteArray& line : lines)
        out += line + breaks[rng.bounded(int(std::size(breaks)))];
    if (!out.isEmpty() && rng.bounded(3) == 0)
        out.chop(1); // no break at the end, or half a CR LF
    return out;
}

// A notification list drawn from the listing's names, with other-case spellings, names
// that are absent and repeats.
QStringList RandomNotificationList(QRandomGenerator& rng, const QStringList& listingNames)
{
    QStringList names;
    for (int i = rng.bounded(12); i > 0; --i) {
        switch (rng.bounded(5)) {
        case 0: names << QStringLiteral("absent_%1").arg(i); break;
        case 4: // not in every encoding, or in none
            names << QStringLiteral(u"\u00E4rger") << QStringLiteral(u"\u03C3igma") << QStringLiteral(u"\u20ACuro")
                  << QString(QChar(0xD800)) + QStringLiteral("alpha");
            break;
        case 1:
            if (!listingNames.isEmpty())
                names << listingNames.at(rng.bounded(int(listingNames.size()))).toUpper();
            break;
        default:
            if (!listingNames.isEmpty())
                names << listingNames.at(rng.bounded(int(listingNames.size())));
            break;
        }
    }
    if (!names.isEmpty() && rng.bounded(3) == 0)
        names << names.front();
    return names;
}

// Each row's line number names the line it was cut from, rising within each section;
// the in-memory reader numbers the same.
void ExpectLinesOfRows(const TListing& store, const TListing& inMemory, const QByteArray& bytes)
{
    const std::string where = "bytes: " + bytes.toHex().toStdString();
    const QStringList lines = SplitLines(DecodeText(bytes));
    ASSERT_EQ(inMemory.Count(), store.Count()) << where;
    qint64 previous[2] = {0, 0};
    for (qsizetype row = 0; row < store.Count(); ++row) {
        const qint64 line = store.Line(row);
        ASSERT_EQ(inMemory.Line(row), line) << where << " row " << row;
        ASSERT_TRUE(line >= 1 && line <= lines.size()) << where << " row " << row << " line " << line;
        TListing one;
        ParseLocationLine(lines.at(line - 1), kKindVariable, one);
        ASSERT_EQ(one.Name(0), store.Name(row)) << where << " row " << row;
        qint64& before = previous[store.Kind(row) == kKindConstant];
        ASSERT_GT(line, before) << where << " row " << row;
        before = line;
    }
}

QStringList NamesOf(const TListing& store)
{
    QStringList names;
    for (qsizetype row = 0; row < store.Count(); ++row)
        names << store.Name(row);
    return names;
}

// Re-evaluation and report selection look names up as bytes in the listing's encoding;
// the rules written out over the decoded rows must give the same.
void ExpectRulesOverDecodedRows(const TListing& store, const QStringList& listed, const QByteArray& bytes)
{
    const std::string where = "bytes: " + bytes.toHex().toStdString();
    const std::vector<TRow> rows = RowsOf(store);

    TListOfLstFiles files;
    files.AddLstFile(QStringLiteral("tracked.lst"), listed, {}, {}, {}, {}, 1);
    files.Reevaluate(0, store);
    std::vector<TRow> expected;
    for (const QString& name : listed) {
        const auto first = std::find_if(rows.begin(), rows.end(), [&](const TRow& r) { return r.Name == name; });
        if (first == rows.end())
            expected.push_back({name, kStatusNotFound, kPlaceholder, kKindUnknown, kPlaceholder});
        else
            expected.push_back({name, GetAddressStatus(first->Address), first->Address, first->Kind, first->Size});
    }
    EXPECT_EQ(RowsOf(files.LstFileAt(0)), expected) << where;

    std::vector<int> candidates;
    for (int row = 0; row < int(rows.size()); ++row)
        if (rows[size_t(row)].Status != kStatusAligned && NamesAnIdentifier(rows[size_t(row)].Name))
            candidates.push_back(row);
    EXPECT_EQ(ReportCandidateRows(store), candidates) << where;
    const QSet<QString> listedSet(listed.begin(), listed.end());
    for (const bool reportOnAll : {false, true}) {
        for (const quint32 type : {0u, 1u, 2u}) {
            std::vector<int> reported;
            for (int row : candidates)
                if (reportOnAll || listedSet.contains(rows[size_t(row)].Name) == (type == 0))
                    reported.push_back(row);
            EXPECT_EQ(SelectReportedRows(store, candidates, reportOnAll, listed, type), reported)
                << where << " all " << reportOnAll << " type " << type;
        }
    }
}

// Rows marked with the notification names while they are stored (from the file and
// from bytes in memory) select what looking the names up afterwards selects.
void ExpectMarkedSelection(const QString& path, const QByteArray& bytes, const TListing& store,
                           const QStringList& listed, const std::string& where)
{
    TListing fromFile, fromBytes;
    ReadListing(path, fromFile, &listed);
    ParseListingBytes(bytes, fromBytes, &listed);
    EXPECT_FALSE(store.HasListedMarks());
    for (const TListing* marked : {&fromFile, &fromBytes}) {
        ASSERT_TRUE(marked->HasListedMarks());
        ASSERT_EQ(RowsOf(*marked), RowsOf(store)) << where;
        const std::vector<int> candidates = ReportCandidateRows(*marked);
        for (const bool reportOnAll : {false, true})
            for (const quint32 type : {0u, 1u}) {
                int candidateCount = -1;
                ASSERT_EQ(SelectMarkedRows(*marked, reportOnAll, type, candidateCount),
                          SelectReportedRows(store, candidates, reportOnAll, listed, type))
                    << where << " all " << reportOnAll << " type " << type << " listed "
                    << listed.join(u'|').toStdString();
                ASSERT_EQ(candidateCount, int(candidates.size())) << where;
            }
    }
    // The report body written from the listing's bytes is the one written from strings,
    // whatever the settings (every row, the ones that name no identifier included).
    std::vector<int> rows(size_t(store.Count()));
    std::iota(rows.begin(), rows.end(), 0);
    for (int flags = 0; flags < 8; ++flags) {
        TMisalignedSettings settings;
        settings.SaveAddressesAndSizes = flags & 1;
        settings.SaveHeaders = flags & 2;
        settings.SaveBlankLine = flags & 4;
        ASSERT_EQ(ReportBodyFileBytes(store, rows, settings),
                  ReportFileBytes(ReportBody(IdentifiersAt(store, rows), settings)))
            << where << " settings " << flags;
    }
}

TEST(ListingStore, MatchesTheFullParseOnRandomListings)
{
    QRandomGenerator rng(5150);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("random.lst"));
    int rows = 0, nonAscii = 0;
    for (int iteration = 0; iteration < 1500; ++iteration) {
        const QByteArray bytes = RandomSectionedListing(rng);
        ASSERT_TRUE(quorvane_test::WriteBytes(path, bytes));
        TListing store;
        ReadListing(path, store);
        const QStringList names = NamesOf(store);
        const QStringList listed = RandomNotificationList(rng, names);
        ExpectRulesOverDecodedRows(store, listed, bytes);
        ExpectMarkedSelection(path, bytes, store, listed, "bytes: " + bytes.toHex().toStdString());

        // The plain reading decides duplicates on its own (a set of folded names), so a
        // fault of the name table shows here.
        const std::vector<TRow> expected = quorvane_test::ReferenceRowsOf(bytes);
        ASSERT_EQ(RowsOf(store), expected) << "bytes: " << bytes.toHex().toStdString();
        TListing inMemory;
        ParseListingBytes(bytes, inMemory);
        ASSERT_EQ(RowsOf(inMemory), expected) << "bytes: " << bytes.toHex().toStdString();
        ExpectLinesOfRows(store, inMemory, bytes);
        if (HasFatalFailure())
            return;
        rows += int(names.size());
        for (const QString& n : names)
            nonAscii += std::any_of(n.begin(), n.end(), [](QChar c) { return c.unicode() >= 0x80; });
    }
    // The generator must reach what it is for: many rows, non-ASCII names among them.
    EXPECT_GT(rows, 10000);
    EXPECT_GT(nonAscii, 1000);
}

// Sections longer than the read buffer, a line longer than it, and enough rows that the
// duplicate table and the text grow: the store must not lose or shift a field.
// After both sections, far beyond the buffer, come a second title (which counts not)
// and perhaps a byte that makes the whole file Windows-1252.
TEST(ListingStore, MatchesTheFullParseOnALargeListing)
{
    QRandomGenerator rng(99);
    QByteArray sections = "MOV R0, #0\r\n" + kConstants + "\r\n//A\r\n//-\r\n";
    for (int i = 0; i < 30000; ++i)
        sections += "0x" + QByteArray::number(0x08000000 + i * 2, 16).toUpper() + " [2] c_" + QByteArray::number(i)
                    + (i % 7 == 0 ? QByteArray("_\xC3\xA4") : QByteArray()) + "\r\n";
    sections += "0x20000000 [8] " + QByteArray(600 * 1024, 'L') + "\n\n" + kVariables + "\n//A\n//-\n";
    for (int i = 0; i < 30000; ++i)
        sections += RandomEntry(rng, true) + (i % 2 ? "\n" : "\r\n");
    QByteArray code = "\n";
    for (int i = 0; code.size() < 1024 * 1024; ++i)
        code += "   MOV R1, [R2, #" + QByteArray::number(i) + "]  ; \xC3\xA4\r\n";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.lst"));
    for (const QByteArray& end : {QByteArray(), QByteArray("\xE4\n"), QByteArray("\xC3")}) {
        const QByteArray bytes = sections + code + kVariables + "\n//A\n//-\n0x20000002 [2] late\n" + code + end;
        ASSERT_TRUE(quorvane_test::WriteBytes(path, bytes));
        TListing store;
        ReadListing(path, store);
        ASSERT_EQ(RowsOf(store), quorvane_test::ReferenceRowsOf(bytes)) << "end " << end.toHex().toStdString();
        const QStringList names = NamesOf(store);
        ASSERT_GT(names.size(), 30000);
        QStringList listed = names.mid(0, 2000);
        listed << QStringLiteral("absent") << names.last().toLower() << QStringLiteral("late");
        ExpectRulesOverDecodedRows(store, listed, "(large listing ending in " + end.toHex() + ")");
        listed << names.mid(names.size() - 3000) << QStringLiteral(u"c_7_\u00E4");
        ExpectMarkedSelection(path, bytes, store, listed, "large listing ending in " + end.toHex().toStdString());
    }
}

// A large table is tested for duplicates on a second thread while it is cut. Lines
// without brackets keep their text twice (as name and as size), more than the store was
// reserved for, so the store's memory moves while that thread is running.
TEST(ListingStore, ATableThatOutgrowsItsReserveMatchesTheFullParse)
{
    QByteArray bytes = kVariables + "\n//A\n//-\n";
    for (int i = 0; i < 40000; ++i) {
        const QByteArray name = (i % 1000 == 999 ? "G_NAME_" : "g_name_") + QByteArray::number(i % 1000 == 999 ? i - 1 : i);
        bytes += (i % 3 && i % 1000 < 998 ? "0x" + QByteArray::number(0x20000000 + i, 16) + " " + name
                        : "0x" + QByteArray::number(0x20000000 + i, 16) + " [4] " + name)
                 + "\n";
    }
    bytes += "\nend\n";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wide.lst"));
    ASSERT_TRUE(quorvane_test::WriteBytes(path, bytes));
    TListing store;
    ReadListing(path, store);
    ASSERT_EQ(RowsOf(store), quorvane_test::ReferenceRowsOf(bytes));
    const QStringList names = NamesOf(store);
    ASSERT_EQ(names.size(), 40000 - 40); // the duplicates in other letter case are dropped
    QStringList listed = names.mid(0, 1500);
    listed << names.mid(names.size() - 1500) << QStringLiteral("absent");
    ExpectMarkedSelection(path, bytes, store, listed, "table that outgrows its reserve");
}

// A large table with a name of 70 KB every few hundred lines: the groups of rows that
// hold one keep their later starts aside, in blocks that move as they grow while the
// second thread reads the stored rows.
TEST(ListingStore, ATableWithLongNamesMatchesTheFullParse)
{
    QByteArray bytes = kVariables + "\n//A\n//-\n";
    for (int i = 0; i < 40000; ++i) {
        QByteArray name = "g_" + QByteArray::number(i);
        if (i % 300 == 17)
            name += QByteArray(70000, char('a' + i % 26));
        bytes += "0x" + QByteArray::number(0x20000000 + 2 * i, 16) + " [2] " + name + "\n";
    }
    bytes += "\nend\n";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.lst"));
    ASSERT_TRUE(quorvane_test::WriteBytes(path, bytes));
    TListing store;
    ReadListing(path, store);
    ASSERT_EQ(RowsOf(store), quorvane_test::ReferenceRowsOf(bytes));
}

TEST(ListingStore, UnreadableFileThrowsNamingItAndLeavesTheStoreAlone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kept.lst"));
    ASSERT_TRUE(quorvane_test::WriteBytes(path, kVariables + "\n//A\n//-\n0xA0000002 [2] kept\n"));
    TListing store;
    ReadListing(path, store);
    const QString missing = dir.filePath(QStringLiteral("missing.lst"));
    for (const QString& bad : {missing, dir.path()}) {
        try {
            ReadListing(bad, store);
            ADD_FAILURE() << "no error for " << bad.toStdString();
        } catch (const TQuorvaneError& e) {
            EXPECT_TRUE(e.Message().contains(bad)) << e.Message().toStdString();
        }
        ASSERT_EQ(store.Count(), 1);
        EXPECT_EQ(store.Name(0), QStringLiteral("kept"));
        EXPECT_EQ(store.Status(0), kStatusDWord);
    }
}

#if defined(Q_OS_UNIX)
TEST(ListingStore, ReadsAPipe)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pipe.lst"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const QByteArray bytes = kConstants + "\r\n//A\r\n//-\r\n0xA0000001 [1] \xE4piped\r\n0x10 [4] ok\r\n";
    std::thread writer([&] {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    });
    TListing store;
    ReadListing(path, store);
    writer.join();
    EXPECT_EQ(RowsOf(store), (std::vector<TRow>{
                                {QStringLiteral("\u00E4piped"), kStatusOdd, QStringLiteral("0xA0000001"), kKindConstant, QStringLiteral("1")},
                                {QStringLiteral("ok"), kStatusAligned, QStringLiteral("0x10"), kKindConstant, QStringLiteral("4")}}));
    EXPECT_EQ(store.Line(0), 4);
    EXPECT_EQ(store.Line(1), 5);
}
#endif

} // namespace

// A hexadecimal address of one letter case is kept as a number: its text must come back
// byte for byte (leading zeros, letter case, length), its value and status unchanged,
// and any other text must stay as it stands, also after rows are taken out around it.
TEST(ListingStore, AddressesKeptAsNumbersComeBackExactly)
{
    struct TCase {
        const char* Address;
        std::optional<quint64> Value;
    };
    const TCase cases[] = {
        {"0xA00C350A", 0xA00C350Au},
        {"0xa00c350b", 0xA00C350Bu},
        {"0x0000000C", 0xCu},                  // leading zeros
        {"0x7", 7u},                           // one digit
        {"0x10", 0x10u},                       // an even count of digits
        {"0x123", 0x123u},                     // an odd count
        {"0xFFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFFu}, // sixteen digits
        {"0x00000000000000001", std::nullopt}, // seventeen: kept as text
        {"0xAbCd0000", 0xABCD0000u},           // mixed case: kept as text
        {"0x", std::nullopt},
        {"0X20000000", std::nullopt},
        {"0x2000000G", std::nullopt},
        {"20000000", std::nullopt},
        {"", std::nullopt},
    };
    QByteArray bytes = "//** Variables locations **\n//\n//\n";
    int i = 0;
    for (const TCase& c : cases)
        bytes += QByteArray(c.Address) + " [4] g_" + QByteArray::number(i++) + "_0x\n"; // "0x" keeps the line in the table
    TListing store;
    ParseListingBytes(bytes, store);
    ASSERT_EQ(store.Count(), qsizetype(std::size(cases)));
    for (int round = 0; round < 2; ++round) {
        for (qsizetype row = 0; row < store.Count(); ++row) {
            const TCase& c = cases[std::stoi(store.Name(row).mid(2).toStdString())];
            SCOPED_TRACE(c.Address);
            EXPECT_EQ(store.Address(row), QString::fromLatin1(c.Address));
            const TListing::TAddressBytes address = store.AddressBytes(row);
            EXPECT_EQ(address.View(), QByteArrayView(c.Address));
            EXPECT_EQ(store.AddressValue(row), c.Value);
            EXPECT_EQ(store.Status(row), GetAlignmentStatus(QString::fromLatin1(c.Address) + QStringLiteral(" [4] g")));
            EXPECT_EQ(store.SizeBytes(row), QByteArrayView("4"));
        }
        store.RemoveRows({0, 3, 8}); // the text of the rows after them moves
    }
}

namespace {

// A row as the test appends it: name, address and size, and its line.
struct TStoredRow {
    QByteArray Name, Address, Size;
    qint64 Line;
};

TStoredRow StoredRow(qsizetype i, qsizetype nameLength)
{
    QByteArray name = "n" + QByteArray::number(i) + "_";
    name += QByteArray(std::max<qsizetype>(0, nameLength - name.size()), char('a' + i % 26));
    return {name, i % 3 ? "0x" + QByteArray::number(0x20000000 + 4 * i, 16) : QByteArray("0xAbC" + QByteArray::number(i)),
            QByteArray::number(i % 9), 100 + i};
}

void ExpectStoredRows(const TListing& store, const std::vector<TStoredRow>& rows, const std::string& where)
{
    ASSERT_EQ(store.Count(), qsizetype(rows.size())) << where;
    for (qsizetype row = 0; row < store.Count(); ++row) {
        const TStoredRow& r = rows[size_t(row)];
        ASSERT_EQ(store.NameBytes(row), QByteArrayView(r.Name)) << where << " row " << row;
        const TListing::TAddressBytes address = store.AddressBytes(row);
        ASSERT_EQ(address.View(), QByteArrayView(r.Address)) << where << " row " << row;
        ASSERT_EQ(store.SizeBytes(row), QByteArrayView(r.Size)) << where << " row " << row;
        ASSERT_EQ(store.Line(row), r.Line) << where << " row " << row;
    }
}

} // namespace

// Rows are found through a base per group of 64 rows and two bytes a row from it; a
// group whose rows reach 64 KiB past its base keeps its later rows' starts whole
// aside. Each case appends rows of the given name lengths (a row's text is its name
// and a dozen bytes more), reads them back, takes rows out, reads again, and appends
// more.
TEST(ListingStore, RowsReadBackAcrossNarrowAndWideGroups)
{
    struct TCase {
        std::string What;
        std::vector<qsizetype> NameLengths;
        std::vector<qsizetype> Removed;
    };
    const auto lengths = [](qsizetype count, auto lengthOf) {
        std::vector<qsizetype> v;
        for (qsizetype i = 0; i < count; ++i)
            v.push_back(lengthOf(i));
        return v;
    };
    const auto where = [](qsizetype count, auto take) {
        std::vector<qsizetype> v;
        for (qsizetype i = 0; i < count; ++i)
            if (take(i))
                v.push_back(i);
        return v;
    };
    std::vector<TCase> cases = {
        {"short rows only", lengths(300, [](qsizetype i) { return 5 + i % 40; }), {0, 1, 63, 64, 65, 127, 128, 299}},
        // About 3 KiB a row from row 30 on: the first group turns wide near row 50.
        {"a group turns wide midway", lengths(200, [](qsizetype i) { return i < 30 ? 10 : 3000; }), {}},
        {"a group turns wide midway, rows out on both sides of the switch",
         lengths(200, [](qsizetype i) { return i < 30 ? 10 : 3000; }), {0, 29, 30, 45, 50, 51, 63, 64}},
        {"every row wide", lengths(140, [](qsizetype i) { return 70000 + i; }), {1, 62, 63, 64, 100, 139}},
        // Taking the short rows out packs the long ones into fewer groups, which turn
        // wide only then; taking the long ones out makes wide groups narrow again.
        {"removal makes groups wide", lengths(400, [](qsizetype i) { return i % 4 == 0 ? 1500 : 4; }),
         where(400, [](qsizetype i) { return i % 4 != 0; })},
        {"removal makes wide groups narrow", lengths(400, [](qsizetype i) { return i % 50 == 7 ? 90000 : 20; }),
         where(400, [](qsizetype i) { return i % 50 == 7; })},
        {"all rows removed", lengths(100, [](qsizetype i) { return i % 2 ? 70000 : 3; }),
         where(100, [](qsizetype) { return true; })},
    };
    // The last offset two bytes hold is 65,534. A row's end is swept across it: the
    // first row's (its text is its name and 11 bytes), and a group's last row's after
    // 62 short ones of 15 to 18 bytes.
    for (qsizetype name = 65515; name <= 65540; ++name)
        cases.push_back({"first row's end at the boundary", lengths(70, [&](qsizetype i) { return i == 0 ? name : 7; }),
                         {0}});
    for (qsizetype name = 64500; name <= 64570; ++name)
        cases.push_back({"a group's last row's end at the boundary",
                         lengths(130, [&](qsizetype i) { return i == 62 ? name : 8; }), {62}});

    for (const TCase& c : cases) {
        const std::string what = c.What + " (longest name " +
                                 std::to_string(*std::max_element(c.NameLengths.begin(), c.NameLengths.end())) + ")";
        TListing store;
        std::vector<TStoredRow> rows;
        const auto append = [&](qsizetype i, qsizetype nameLength) {
            rows.push_back(StoredRow(i, nameLength));
            store.AppendRow(rows.back().Name, rows.back().Address, rows.back().Size, TListing::kAligned,
                            rows.back().Line);
        };
        for (qsizetype i = 0; i < qsizetype(c.NameLengths.size()); ++i)
            append(i, c.NameLengths[size_t(i)]);
        ExpectStoredRows(store, rows, what + ", appended");
        store.RemoveRows(c.Removed);
        for (auto it = c.Removed.rbegin(); it != c.Removed.rend(); ++it)
            rows.erase(rows.begin() + *it);
        ExpectStoredRows(store, rows, what + ", rows removed");
        // After a removal: a short row, a wide one, short ones past a group's end.
        for (qsizetype i = 0; i < 70; ++i)
            append(1000 + i, i == 1 ? 80000 : 6);
        ExpectStoredRows(store, rows, what + ", appended after the removal");
        if (HasFatalFailure())
            return;
    }
}

// The duplicate test's thread reads rows through a view taken when rows are published,
// while more rows are appended. Appends the store has room for must leave the view
// reading every row it covers, through groups turning wide; where there is no room (the
// cutting then waits for that thread) the store may move and a fresh view is taken. A
// mark set through the view is the store's.
TEST(ListingStore, ARowsViewReadsItsRowsWhileMoreAreAppended)
{
    const struct {
        const char* What;
        qsizetype Rows;
        qsizetype (*NameLength)(qsizetype);
    } cases[] = {
        {"short names", 3000, [](qsizetype i) { return 4 + i % 30; }},
        {"a long name now and then", 1500, [](qsizetype i) { return i % 97 == 5 ? 70000 + i : 12; }},
        {"every row long", 200, [](qsizetype i) { return 66000 + i; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TListing store;
        store.Reserve(c.Rows, 64 * 1024 * 1024);
        std::vector<TStoredRow> rows;
        std::optional<TListing::TRowsView> view;
        int fresh = 0;
        const auto expectViewed = [&] {
            for (qsizetype row = 0; row < view->Count(); ++row)
                ASSERT_EQ(view->NameBytes(row), QByteArrayView(rows[size_t(row)].Name)) << "row " << row;
        };
        for (qsizetype i = 0; i < c.Rows; ++i) {
            rows.push_back(StoredRow(i, c.NameLength(i)));
            const TStoredRow& r = rows.back();
            if (!store.HasRoomFor(r.Name.size() + r.Address.size() + r.Size.size())) {
                if (view)
                    expectViewed(); // the last look before the store may move
                view.reset();
            }
            store.AppendRow(r.Name, r.Address, r.Size, TListing::kAligned, r.Line);
            if (!view || i % 37 == 0) {
                if (view)
                    expectViewed();
                view = store.RowsView(store.Count());
                ++fresh;
            }
        }
        expectViewed();
        EXPECT_GT(fresh, 1);
        view = store.RowsView(store.Count());
        for (qsizetype row = 0; row < store.Count(); row += 7)
            view->MarkListed(row);
        for (qsizetype row = 0; row < store.Count(); ++row)
            ASSERT_EQ(store.Listed(row), row % 7 == 0) << "row " << row;
        ExpectStoredRows(store, rows, c.What);
    }
}

// The reader's second thread reads stored rows while more are appended, so a row that
// may turn its group wide needs a whole free block aside, else the store must say it
// has no room (the reader then waits for that thread before the block moves).
TEST(ListingStore, HasNoRoomOnlyWhereAWideGroupNeedsABlockThatIsNotThere)
{
    TListing store;
    store.Reserve(1000, 16 * 1024 * 1024);
    const auto append = [&](qsizetype nameLength) {
        const QByteArray name(nameLength, 'x');
        store.AppendRow(name, "0x20000000", "4", TListing::kAligned, 1);
    };
    for (int i = 0; i < 10; ++i)
        append(10);
    EXPECT_TRUE(store.HasRoomFor(100));
    EXPECT_TRUE(store.HasRoomFor(65000));  // the group's end stays below 64 KiB
    EXPECT_FALSE(store.HasRoomFor(66000)); // it may turn wide, and no block is free
    append(66000);
    EXPECT_TRUE(store.HasRoomFor(66000)); // the group is wide and has its block
    while (store.Count() < 63)
        append(10);
    EXPECT_TRUE(store.HasRoomFor(200000)); // its end starts the next group
    append(10);
    EXPECT_FALSE(store.HasRoomFor(66000)); // the next group may turn wide: no free block
    EXPECT_TRUE(store.HasRoomFor(100));
    append(66000); // a second block aside (this moves the first: the reader waited)
    EXPECT_EQ(store.NameBytes(10).size(), 66000);
    EXPECT_EQ(store.NameBytes(64).size(), 66000);
}

// The listing store: the streamed and in-memory readers give the same rows, and
// re-evaluation and report selection over the store's raw bytes (in either encoding)
// give what the rules written out over the decoded rows give.

#include "ListingTestSupport.h"

#include "listing/Listing.h"
#include "listing/ListingParser.h"
#include "listing/Report.h"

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

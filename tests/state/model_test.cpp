// Tracked listing files: records, lookups, the owning list, re-evaluation.

#include "tests/listing/ListingTestSupport.h"

#include "listing/ListingParser.h"
#include "state/LstFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using quorvane_test::RowsOf;
using quorvane_test::StoreOf;
using quorvane_test::TRow;

namespace {

// Expectations use the program's own constants, so rewording a status or a kind leaves these tests
// passing. The literal text of the odd-address status is spelt out in statefiles_test.cpp.
const QString NF = kStatusNotFound;
const QString AL = kStatusAligned;
const QString OD = kStatusOdd;
const QString DW = kStatusDWord;
const QString V = kKindVariable;
const QString C = kKindConstant;
const QString U = kKindUnknown;
const QString PH = kPlaceholder;

// A record from rows {name, status, address, kind ("V" or "C"), size}.
TLstFile Listing(const std::vector<TRow>& rows, const QString& path = QStringLiteral("/fw/app.lst"))
{
    // The rows go through a TListing and come out as a column record, so one table can feed both
    // the tests that need a listing and those that need a TLstFile.
    return quorvane_test::ColumnsOf(StoreOf(rows, path));
}

// A tracked record as the state restore makes it: names with "-1" placeholders.
TLstFile Tracked(const QStringList& names, const QString& path = QStringLiteral("/fw/app.lst"))
{
    TLstFile f;
    f.FilePath = path;
    f.Names = names;
    // The columns run in parallel: position i in Statuses, Addresses, Kinds and Sizes describes
    // Names[i]. A record with columns of different length would break the per-row comparisons
    // below.
    for (qsizetype i = 0; i < names.size(); ++i) {
        f.Statuses << NF;
        f.Addresses << PH;
        f.Kinds << PH;
        f.Sizes << PH;
    }
    // Not 0, so that the re-evaluation tests can see the type survive a refresh.
    f.NotificationType = 1;
    return f;
}

// What a look-up that finds nothing gives: the name exactly as asked, not found, and placeholders
// for address and size. The kind is the "unknown" constant here, unlike in Tracked(), where a
// record not yet evaluated has the placeholder as its kind.
TIdentifierContent Defaults(const QString& name)
{
    return {name, NF, PH, U, PH};
}

// Statuses are written by hand and not worked out from the addresses: blankBefore is "not found"
// although its address ends in 8. A look-up has to hand back the stored status, so the two must be
// able to disagree.
const std::vector<TRow> kSampleRows{
    {"counter", AL, "0xA0000000", V, "4"},
    {"Flag", OD, "0xA0000005", V, "1"},
    {"blankBefore", NF, "0xA0000008", V, "4"},  // line had a blank before "0x"
    {"noHex", NF, "", V, "noHex"},              // line had no "["
    {"dup", DW, "0xA0000012", V, "2"},
    {"later", AL, "0x08000000", C, "16"},
};
// Has to stay below kSampleRows and the short constants: objects at namespace scope in one file
// are initialised in the order of their definitions, and this one reads them.
const TLstFile kSample = Listing(kSampleRows);

// ------------------------------------------------------------------ columns

TEST(Columns, TextFormPutsCrLfAfterEachLine)
{
    EXPECT_EQ(ColumnToText({}), QString());
    // The last line gets its CR LF too, so three lines make three line ends, and the empty one in
    // the middle shows as two in a row.
    EXPECT_EQ(ColumnToText({"a", "", "b"}), QStringLiteral("a\r\n\r\nb\r\n"));
    // No text means no lines, not one empty line. This is what lets an empty column come back
    // empty.
    EXPECT_EQ(TextToColumn(QString()), QStringList());
    // The final CR LF ends "b" and does not open a fourth, empty line.
    EXPECT_EQ(TextToColumn(QStringLiteral("a\r\n\r\nb\r\n")), (QStringList{"a", "", "b"}));
    // A lone CR and a lone LF end a line as well, and a last line without an end still counts.
    EXPECT_EQ(TextToColumn(QStringLiteral("a\rb\nc")), (QStringList{"a", "b", "c"}));
    const QStringList column{"x", "", "y z", "-1"};
    EXPECT_EQ(TextToColumn(ColumnToText(column)), column);
}

// ------------------------------------------------------------------ FindIdentifier

TEST(FindIdentifier, FoundRowGivesItsOwnValues)
{
    const TListing sample = StoreOf(kSampleRows);
    // Field order is name, status, address, kind, size, the same as in the row tables.
    const TIdentifierContent expected{"Flag", OD, "0xA0000005", V, "1"};
    EXPECT_EQ(FindIdentifier(sample, "Flag"), expected);
    EXPECT_EQ(GetIdentifierStatus(sample, "Flag"), OD);
    EXPECT_EQ(GetIdentifierAddress(sample, "Flag"), QStringLiteral("0xA0000005"));
    EXPECT_EQ(GetIdentifierKind(sample, "Flag"), V);
    EXPECT_EQ(GetIdentifierSize(sample, "Flag"), QStringLiteral("1"));
    // A second kind is needed here: with "Flag" alone, a getter that answered "variable" for each
    // name would pass.
    EXPECT_EQ(GetIdentifierKind(sample, "later"), C);
}

// Names match by exact case. The defaults carry the spelling that was asked for, so "flag" comes
// back as "flag" although the listing holds "Flag". An empty listing gives the same answer as a
// missing name.
TEST(FindIdentifier, NameInOtherCaseGivesTheDefaults)
{
    const TListing sample = StoreOf(kSampleRows);
    EXPECT_EQ(FindIdentifier(sample, "flag"), Defaults("flag"));
    EXPECT_EQ(FindIdentifier(sample, "FLAG"), Defaults("FLAG"));
    EXPECT_EQ(FindIdentifier(sample, "missing"), Defaults("missing"));
    EXPECT_EQ(FindIdentifier(TListing{}, "x"), Defaults("x"));
}

// The row is there by name, but its address is empty, so it does not count as a match. The kind
// shows it: the row says variable, the answer says unknown.
TEST(FindIdentifier, RowWithoutHexAddressGivesTheDefaults)
{
    const TListing sample = StoreOf(kSampleRows);
    EXPECT_EQ(FindIdentifier(sample, "noHex"), Defaults("noHex"));
    EXPECT_EQ(GetIdentifierKind(sample, "noHex"), U);
}

// Only the address decides whether a row matches; its status is passed on as stored. A "not found"
// status in the result therefore does not prove that the look-up failed, but here the address and
// the size do tell the two apart.
TEST(FindIdentifier, BlankBeforeHexStillFoundWithItsNotFoundStatus)
{
    const TIdentifierContent expected{"blankBefore", NF, "0xA0000008", V, "4"};
    EXPECT_EQ(FindIdentifier(StoreOf(kSampleRows), "blankBefore"), expected);
}

TEST(FindIdentifier, FirstRowWithHexAddressWins)
{
    // Row 0 has the name but no address and is passed over, row 1 matches, and row 2 would match
    // too but comes later. The expected index is therefore 1, and the size "b" confirms which row
    // was read.
    const TListing f = StoreOf({{"x", NF, "", V, "a"}, {"x", OD, "0x1", V, "b"}, {"x", AL, "0x4", C, "c"}});
    EXPECT_EQ(FindIdentifier(f, "x").Size, QStringLiteral("b"));
    EXPECT_EQ(f.FindRow("x"), 1);
    EXPECT_EQ(f.FindRow("y"), -1);
}

// The name index against the rule written out as a scan, on listings with repeated
// names, names in other case, the empty name and addresses with and without "0x".
TEST(FindIdentifier, IndexGivesTheFirstMatchOfAScanOnRandomListings)
{
    // The fixed seed gives the same listings in each run, so the listing number in a failure
    // message can be reproduced.
    QRandomGenerator rng(4242);
    const QStringList names{"a", "A", "b", "c", "dd", "", "\u00e4"};
    // Two of the seven begin with a lower-case "0x" and so can match: "0x10" and "0x0000000002".
    // The capital X, the leading blank and the "0x" that is missing or comes too late must all be
    // refused.
    const QStringList addresses{"0x10", "0X10", " 0x1", "", "-1", "0x0000000002", "x0x"};
    for (int iteration = 0; iteration < 500; ++iteration) {
        std::vector<TRow> rows;
        // Gives 0 to 11 rows, so empty listings are covered as well.
        const int n = rng.bounded(12);
        for (int i = 0; i < n; ++i)
            rows.push_back({names[rng.bounded(names.size())], AL,
                            addresses[rng.bounded(addresses.size())], V, QString::number(i)});
        const TListing f = StoreOf(rows);
        for (const QString& name : names) {
            // The scan stops as soon as expected is no longer negative, which leaves it at the
            // first matching row, or at -1 when there is none.
            qsizetype expected = -1;
            for (qsizetype r = 0; r < qsizetype(rows.size()) && expected < 0; ++r)
                if (rows[size_t(r)].Name == name && rows[size_t(r)].Address.startsWith("0x"))
                    expected = r;
            ASSERT_EQ(f.FindRow(name), expected) << "listing " << iteration << ", name " << name.toStdString();
        }
    }
}

// The look-up before the change matters: it gives the name index a chance to be built, and a stale
// index would then miss "b" after the append. Removing row 0 also has to move "b" from row 1 to
// row 0, so dropping the removed name alone is not enough.
TEST(FindIdentifier, IndexFollowsRowsAddedAfterALookUp)
{
    TListing f = StoreOf({{"a", AL, "0x4", V, "4"}});
    EXPECT_EQ(f.FindRow("b"), -1);
    f.AppendRow("b", "0x8", "4", TListing::kAligned, 0);
    EXPECT_EQ(f.FindRow("b"), 1);
    f.RemoveRows({0});
    EXPECT_EQ(f.FindRow("a"), -1);
    EXPECT_EQ(f.FindRow("b"), 0);
}

// ------------------------------------------------------------------ TListOfLstFiles

TEST(ListOfLstFiles, AddGetSetAndFieldReads)
{
    TListOfLstFiles list;
    EXPECT_EQ(list.Count(), 0);
    // Adding returns the index of the new record, here 0 and then 1.
    EXPECT_EQ(list.AddLstFileCopy(kSample), 0);
    // Per-cell reads hold this view: adding records must not move the record it shows.
    const TLstFile* first = &list.LstFileAt(0);
    EXPECT_EQ(list.AddLstFile("/fw/b.lst", {"n"}, {AL}, {"0x0"}, {V}, {"4"}, 1), 1);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetLstFile(0), kSample);
    EXPECT_EQ(&list.LstFileAt(0), first);
    EXPECT_EQ(*first, kSample);
    EXPECT_EQ(list.GetPath(1), QStringLiteral("/fw/b.lst"));
    EXPECT_EQ(list.GetNotificationType(1), 1u);
    // Starts with a line of its own to show that the field reads replace the caller's list and do
    // not append to it.
    QStringList lines{"stale"};
    list.GetNames(1, lines);
    EXPECT_EQ(lines, QStringList{"n"});
    list.GetStatuses(1, lines);
    EXPECT_EQ(lines, QStringList{AL});
    list.GetAddresses(1, lines);
    EXPECT_EQ(lines, QStringList{"0x0"});
    list.GetKinds(1, lines);
    EXPECT_EQ(lines, QStringList{V});
    list.GetSizes(1, lines);
    EXPECT_EQ(lines, QStringList{"4"});

    // A copy: the edits below reach the list through SetLstFile and not before. They change the
    // number of rows, the path and the type, so the whole record has to be replaced.
    TLstFile changed = list.GetLstFile(1);
    changed.Names = QStringList{"m", "k"};
    changed.Statuses = changed.Addresses = changed.Kinds = changed.Sizes = QStringList{"1", "2"};
    changed.NotificationType = 0;
    changed.FilePath = "/other.lst";
    list.SetLstFile(1, changed);
    EXPECT_EQ(list.GetLstFile(1), changed);
    // The argument refers to the very slot that is written, so clearing the slot before reading
    // the argument would lose the record.
    list.SetLstFile(1, list.LstFileAt(1)); // writing a record onto itself
    EXPECT_EQ(list.GetLstFile(1), changed);
}

TEST(ListOfLstFiles, CopiesAreIndependent)
{
    TListOfLstFiles list;
    TLstFile record = kSample;
    list.AddLstFileCopy(record);
    record.Names.clear();
    EXPECT_EQ(list.GetLstFile(0).Names, kSample.Names);
    // A copy handed out keeps its columns when the list appends to the record in place.
    const TLstFile copy = list.GetLstFile(0);
    // Qt's string lists share their data until one is changed. The append has to detach the stored
    // columns, or the copy taken above would grow along with them.
    list.AppendEntry(0, TIdentifierContent{"added", AL, "0x4", V, "4"});
    EXPECT_EQ(copy, kSample);
    EXPECT_EQ(list.LstFileAt(0).Names.last(), QStringLiteral("added"));
}

// Deleting closes the gap, so later records move down by one and an index kept from before the
// call may name another file. After index 0 goes, "/2.lst" is record 0; the next delete, at index
// 1, takes "/3.lst".
TEST(ListOfLstFiles, DeleteRenumbers)
{
    TListOfLstFiles list;
    list.AddLstFileCopy(Tracked({"a"}, "/1.lst"));
    list.AddLstFileCopy(Tracked({"b"}, "/2.lst"));
    list.AddLstFileCopy(Tracked({"c"}, "/3.lst"));
    list.DeleteLstFile(0);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetPath(0), QStringLiteral("/2.lst"));
    EXPECT_EQ(list.GetPath(1), QStringLiteral("/3.lst"));
    list.DeleteLstFile(1);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetPath(0), QStringLiteral("/2.lst"));
}

TEST(ListOfLstFiles, BadIndexThrowsOutOfRange)
{
    TListOfLstFiles list;
    EXPECT_THROW(list.GetLstFile(0), std::out_of_range);
    list.AddLstFileCopy(kSample);
    // With one record the valid index is 0, so 1 is the first one past the end and -1 the last one
    // before the start.
    EXPECT_THROW(list.GetPath(1), std::out_of_range);
    EXPECT_THROW(list.GetPath(-1), std::out_of_range);
    EXPECT_THROW(list.LstFileAt(5), std::out_of_range);
    EXPECT_THROW(list.DeleteLstFile(1), std::out_of_range);
    EXPECT_THROW(list.SetLstFile(1, kSample), std::out_of_range);
    EXPECT_THROW(list.Reevaluate(1, StoreOf(kSampleRows)), std::out_of_range);
    QStringList lines;
    EXPECT_THROW(list.GetNames(1, lines), std::out_of_range);
    // The refused calls, the delete among them, left the list as it was.
    EXPECT_EQ(list.Count(), 1);
}

TEST(ListOfLstFiles, IndexOfPathFoldsOnlyAToZ)
{
    TListOfLstFiles list;
    list.AddLstFileCopy(Tracked({}, "C:/Firmware/Build/app.lst"));
    list.AddLstFileCopy(Tracked({}, QStringLiteral(u"/home/\u00e9quipe/App.lst")));
    // Adding does not look for duplicates. Entries 0 and 2 are equal once a-z is folded, and the
    // look-up answers with the lower index.
    list.AddLstFileCopy(Tracked({}, "C:/FIRMWARE/build/APP.LST")); // same path again
    EXPECT_EQ(list.IndexOfPath("C:/Firmware/Build/app.lst"), 0);
    EXPECT_EQ(list.IndexOfPath("c:/firmware/build/APP.lst"), 0); // first equal one
#ifndef Q_OS_WIN
    EXPECT_EQ(list.IndexOfPath("C:\\Firmware\\Build\\app.lst"), -1); // not a separator here
#endif
    // A part of a stored path is no match: the text is taken as a relative path of its own, not as
    // an ending to search for.
    EXPECT_EQ(list.IndexOfPath("Build/app.lst"), -1);
    // Not equal as text, but the same clean absolute path.
    EXPECT_EQ(list.IndexOfPath("C:/Firmware/Build/./app.lst"), 0);
    // "Tools/.." cancels out and leaves C:/Firmware/BUILD/app.lst, which equals entry 0 after
    // folding. Cleaning and folding have to work together here.
    EXPECT_EQ(list.IndexOfPath("C:/Firmware/Tools/../BUILD/app.lst"), 0);
    EXPECT_EQ(list.IndexOfPath(QStringLiteral(u"/HOME/\u00e9QUIPE/app.LST")), 1);
    EXPECT_EQ(list.IndexOfPath(QStringLiteral(u"/home/\u00c9quipe/App.lst")), -1); // accented in other case
    EXPECT_EQ(list.IndexOfPath(""), -1);
    // Full Unicode upper-casing would change the accented letter and turn the sharp s into two
    // letters. Folding a-z alone keeps both, and the length too.
    EXPECT_EQ(UpperAsciiOnly(QStringLiteral(u"abz\u00e9\u00df-1")), QStringLiteral(u"ABZ\u00e9\u00df-1"));
}

// A tracked path is found however it is spelt, and a relative entry is looked for beside
// the list file that holds it first, then (as always) from the current folder.
TEST(ListOfLstFiles, PathsResolveAgainstTheListFolderThenTheCurrentFolder)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // Expected paths are built from this text, so it is cleaned first to compare equal with
    // cleaned results.
    const QString root = QDir::cleanPath(tmp.path());
    // repo/tools/x is there to create the folder of the list file. only.lst exists in proj alone,
    // so it cannot be found beside the list.
    for (const char* f : {"repo/build/app.lst", "repo/tools/x", "proj/build/app.lst", "proj/only.lst"}) {
        const QString path = root + "/" + f;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The current folder belongs to the whole process, so the old one is kept and set back at the
    // end for the tests that run later.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root + "/proj"));
    // From repo/tools, "../build/app.lst" leads to repo/build/app.lst, which exists and is taken.
    // From the current folder proj the same text would lead to a build folder directly under the
    // root, where nothing was created.
    struct Case {
        QString stored;
        QString resolved; // "" = the stored text itself
    } cases[] = {
        {"../build/app.lst", root + "/repo/build/app.lst"}, // beside the list in repo/tools
        {"./../tools/../build/app.lst", root + "/repo/build/app.lst"},
        {"only.lst", ""},                                   // not beside the list: current folder
        {"nowhere.lst", ""},
        {root + "/proj/build/app.lst", ""},                 // absolute: as stored
        {"", ""},
    };
    for (const auto& c : cases) {
        // A path found beside the list comes back absolute with native separators; otherwise the
        // stored text comes back untouched, also when no such file exists.
        EXPECT_EQ(ResolveTrackedPath(c.stored, root + "/repo/tools"),
                  c.resolved.isEmpty() ? c.stored : QDir::toNativeSeparators(c.resolved))
            << c.stored.toStdString();
        EXPECT_EQ(ResolveTrackedPath(c.stored, QString()), c.stored) << "no list folder";
    }
    // The list in the current folder: the stored text already names the file, and stays.
    EXPECT_EQ(ResolveTrackedPath("build/app.lst", root + "/proj"), "build/app.lst");

    TListOfLstFiles list;
    // The slash at the end must make no difference to the resolved paths.
    list.SetListFolder(root + "/repo/tools/");
    list.AddLstFileCopy(Tracked({}, "../build/app.lst"));
    list.AddLstFileCopy(Tracked({}, root + "/proj/build/app.lst"));
    list.AddLstFileCopy(Tracked({}, "only.lst"));
    EXPECT_EQ(list.ResolvedPath(0), QDir::toNativeSeparators(root + "/repo/build/app.lst"));
    EXPECT_EQ(list.GetPath(0), "../build/app.lst") << "the stored text stays";
    // Entry 0 is relative to the list folder, entry 1 is absolute and entry 2 is found from the
    // current folder. The rows reach each of them both by its stored text or a variant and by
    // another kind of path.
    struct Lookup {
        QString given;
        int index;
    } lookups[] = {
        {"../build/app.lst", 0}, // equal as text: tried first, as always
        {root + "/repo/build/app.lst", 0},
        {"../repo/tools/../build/./app.lst", 0},
        {"build/app.lst", 1},    // relative given, absolute stored
        {"./build//app.lst", 1},
        {root + "/proj/only.lst", 2}, // absolute given, relative stored
        {root + "/proj/./sub/../only.lst", 2},
        {"build", -1},
        {"", -1},
    };
    for (const auto& l : lookups)
        EXPECT_EQ(list.IndexOfPath(l.given), l.index) << l.given.toStdString();
    EXPECT_TRUE(SameListingPath("BUILD/app.lst", root + "/proj/build/../build/app.lst")); // a-z folded
    EXPECT_TRUE(SameListingPath("build/app.lst", "./build/app.lst"));
    // An empty path must not be completed to the current folder, which "." names.
    EXPECT_FALSE(SameListingPath("", "."));
    ASSERT_TRUE(QDir::setCurrent(previous));
}

// ------------------------------------------------------------------ Reevaluate

TEST(Reevaluate, RefreshesFromTheListingAndRejudgesTheAddress)
{
    TListOfLstFiles list;
    // The tracked order differs from the order in the listing, and "missing" has no row, so
    // results must be matched by name and not by position.
    list.AddLstFileCopy(Tracked({"counter", "missing", "dword", "placeholder", "blankBefore", "Flag"}));
    const TListing listing = StoreOf({
        {"counter", NF, "0xA0000000", V, "4"},     // listing status is not consulted
        {"dword", AL, "0x20000012", C, "2"},       // ten characters ending in 2
        {"placeholder", AL, "-1", V, "-1"},        // "-1" passes the odd test
        {"blankBefore", NF, "0xA0000009", V, "1"}, // no "0x" condition here
        {"flag", OD, "0xA0000005", V, "1"},        // other case: not the same name
    });
    // Each status is worked out from the address found. 0xA0000000 ends in 0 and is aligned
    // although its row says "not found"; 0x20000012 has ten characters and ends in 2, so it gets
    // the DWord status; "-1" and 0xA0000009 end in an odd digit.
    list.Reevaluate(0, listing);
    EXPECT_EQ(RowsOf(list.LstFileAt(0)), (std::vector<TRow>{
                                              {"counter", AL, "0xA0000000", V, "4"},
                                              {"missing", NF, PH, U, PH},
                                              {"dword", DW, "0x20000012", C, "2"},
                                              {"placeholder", OD, "-1", V, "-1"},
                                              {"blankBefore", OD, "0xA0000009", V, "1"},
                                              {"Flag", NF, PH, U, PH},
                                          }));
    EXPECT_EQ(list.GetPath(0), QStringLiteral("/fw/app.lst"));
    EXPECT_EQ(list.GetNotificationType(0), 1u);
}

TEST(Reevaluate, EmptyAddressCannotBeJudgedAndIsNotFound)
{
    // The row is matched, since its kind and size are taken over, but an empty address has no last
    // digit to judge. The status becomes "not found" even though the listing says aligned.
    TListOfLstFiles list;
    list.AddLstFileCopy(Tracked({"noBracket"}));
    list.Reevaluate(0, StoreOf({{"noBracket", AL, "", V, "0xA0000000 4 noBracket"}}));
    EXPECT_EQ(RowsOf(list.LstFileAt(0)),
              (std::vector<TRow>{{"noBracket", NF, "", V, "0xA0000000 4 noBracket"}}));
}

TEST(Reevaluate, FirstMatchingRowAndDuplicatedTrackedNames)
{
    TListOfLstFiles list;
    // Both tracked "x" entries take the first row, so the aligned address 0x4 of the second row is
    // not used. Repeated names stay repeated and in place.
    list.AddLstFileCopy(Tracked({"x", "y", "x"}));
    list.Reevaluate(0, StoreOf({{"x", AL, "0x1", V, "first"},
                                {"x", AL, "0x4", C, "second"},
                                {"y", AL, "0x00000004", C, "4"}}));
    EXPECT_EQ(RowsOf(list.LstFileAt(0)), (std::vector<TRow>{
                                              {"x", OD, "0x1", V, "first"},
                                              {"y", AL, "0x00000004", C, "4"},
                                              {"x", OD, "0x1", V, "first"},
                                          }));
}

TEST(Reevaluate, EmptyNotificationListLeavesTheRecordAlone)
{
    TListOfLstFiles list;
    TLstFile odd;
    odd.FilePath = "/x.lst";
    odd.Statuses = QStringList{"stale"}; // not a valid record, but must stay as it was
    list.AddLstFileCopy(odd);
    list.Reevaluate(0, StoreOf(kSampleRows));
    EXPECT_EQ(list.GetLstFile(0), odd);
}

TEST(Reevaluate, SameResultsAsFirstMatchScanning)
{
    QRandomGenerator rng(99);
    const QStringList names{"a", "A", "b", "c", "dd", ""};
    // These reach each branch of the rule: empty, odd, ten characters ending in 2, and aligned.
    // "1002" ends in 2 but has four characters, so it counts as aligned.
    const QStringList addresses{"0x10", "0xA0000002", "0xA0000003", "", "-1", "1002", "0xA000000C"};
    for (int iteration = 0; iteration < 300; ++iteration) {
        std::vector<TRow> rows;
        for (int i = 0, n = rng.bounded(10); i < n; ++i)
            rows.push_back({names[rng.bounded(names.size())], NF,
                            addresses[rng.bounded(addresses.size())], V, QString::number(i)});
        const TListing store = StoreOf(rows);
        const TLstFile listing = Listing(rows);
        QStringList trackedNames;
        // Gives 1 to 7 names; a record without names is left alone and has its own test above.
        for (int i = 0, n = rng.bounded(1, 8); i < n; ++i)
            trackedNames << names[rng.bounded(names.size())];
        TListOfLstFiles list;
        list.AddLstFileCopy(Tracked(trackedNames));
        list.Reevaluate(0, store);
        const TLstFile& got = list.LstFileAt(0);
        for (qsizetype t = 0; t < trackedNames.size(); ++t) {
            qsizetype row = -1;
            // The first row with the name counts, whatever its address, unlike FindIdentifier,
            // which passes over rows without "0x".
            for (qsizetype r = 0; r < listing.Names.size() && row < 0; ++r)
                if (listing.Names[r] == trackedNames[t])
                    row = r;
            if (row < 0) {
                ASSERT_EQ(got.Statuses[t], NF);
                ASSERT_EQ(got.Addresses[t], PH);
                continue;
            }
            ASSERT_EQ(got.Addresses[t], listing.Addresses[row]);
            // The size is the row number, so this tells apart two rows with the same name and
            // address.
            ASSERT_EQ(got.Sizes[t], listing.Sizes[row]);
            // Emptiness has to be tested first below, because reading the last character needs a
            // non-empty text.
            const QString& a = listing.Addresses[row];
            // The rule written out: odd last digit first, then ten characters not
            // ending in 0, 4, 8 or C.
            const QString expected = a.isEmpty() ? NF
                                     : QStringLiteral("13579BDFbdf").contains(a.back()) ? OD
                                     : a.size() == 10 && !QStringLiteral("048Cc").contains(a.back()) ? DW
                                                                                            : AL;
            ASSERT_EQ(got.Statuses[t], expected);
        }
    }
}

TEST(Reevaluate, AgainstAParsedListing)
{
    // The heading is followed by two more lines before the rows begin. The row without brackets
    // gives its whole text as both name and size and has no address, so tracking it by that text
    // finds it but cannot judge it.
    const QByteArray text = "//** Variables locations **\n//A\n//-\n"
                            "0x20000002 [2] half\n0x20000004 [4] word\n0x20000005 4 noBracket\n";
    TListing listing;
    ParseListingBytes(text, listing);
    TListOfLstFiles list;
    list.AddLstFileCopy(Tracked({"word", "half", "0x20000005 4 noBracket"}));
    list.Reevaluate(0, listing);
    EXPECT_EQ(RowsOf(list.LstFileAt(0)),
              (std::vector<TRow>{{"word", AL, "0x20000004", V, "4"},
                                 {"half", DW, "0x20000002", V, "2"},
                                 {"0x20000005 4 noBracket", NF, "", V, "0x20000005 4 noBracket"}}));
}

} // namespace

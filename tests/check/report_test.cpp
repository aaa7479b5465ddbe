/*
 * Checks the misaligned-identifier report from end to end: timestamps, the choice of listing rows,
 * the text layout, and the files written to disk. The pure steps are driven by tables of labelled
 * cases, where rows picked from an in-memory listing or hand-built identifiers go in and expected
 * lines come out. The file tests work in a fresh temporary folder, compare raw bytes, and expect
 * failures to arrive either as TQuorvaneError or through a callback. Tests share no fixture, so
 * those that change process-wide or folder state put it back themselves.
 */
#include "check/Report.h"

#include "platform/Errors.h"
#include "tests/listing/ListingTestSupport.h"
#include "tests/platform/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TIdentifierContent Id(const QString& name, const QString& status, const QString& address,
                      const QString& kind, const QString& size)
{
    return TIdentifierContent{name, status, address, kind, size};
}

// Gives back a marker text when the file cannot be opened, so a missing file never compares equal
// to an empty one. The check for an emptied report relies on this.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// WriteOnly truncates what was there, and a short write counts as failure. The QFile is closed
// when the function returns, so the bytes are in the file before the caller goes on.
bool Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// ---- timestamp ------------------------------------------------------------------

struct TimestampCase {
    const char* label;
    QDateTime when;
    const char* expected;
};

TEST(ReportTimestamp, GeneralDateTimeFormWithReportFormats)
{
    const QDate day(2024, 3, 7);
    // The time part is dropped when hour, minute and second are all zero. Milliseconds do not
    // count: 00:00:00.500 still gives the date alone, while 00:00:01 brings the full form back.
    const TimestampCase cases[] = {
        {"afternoon, 24-hour", QDateTime(day, QTime(14, 5, 9)), "2024.03.07 14:05:09"},
        {"morning keeps leading zeros", QDateTime(day, QTime(7, 0, 1)), "2024.03.07 07:00:01"},
        {"noon", QDateTime(day, QTime(12, 0, 0)), "2024.03.07 12:00:00"},
        {"one second before midnight", QDateTime(day, QTime(23, 59, 59)), "2024.03.07 23:59:59"},
        {"exactly midnight: date alone", QDateTime(day, QTime(0, 0, 0)), "2024.03.07"},
        {"midnight with milliseconds: to the second", QDateTime(day, QTime(0, 0, 0, 500)),
         "2024.03.07"},
        {"one second after midnight", QDateTime(day, QTime(0, 0, 1)), "2024.03.07 00:00:01"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatTimestamp(c.when, ReportTimestampFormats()), QString::fromLatin1(c.expected))
            << c.label;
}

TEST(ReportTimestamp, DigitsDoNotFollowTheUserLocale)
{
    // The default locale is shared by the whole process, so the current one is captured before it
    // is replaced and put back right after the call; otherwise later tests would run under the
    // Arabic locale. That locale has its own digit shapes, which makes any locale-dependent
    // formatting visible in the result.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    const QString text =
        FormatTimestamp(QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9)), ReportTimestampFormats());
    QLocale::setDefault(saved);
    EXPECT_EQ(text, QStringLiteral("2024.03.07 14:05:09"));
}

TEST(ReportTimestamp, UnderscoresAndNulsBecomeColons)
{
    // Both substitutions are exercised at once: the underscores sit in the date format and the NUL
    // in the time format. So yyyy_MM_dd gives 2024:03:07, and hh, NUL, mm gives 14:05.
    TFormatSettings formats = ReportTimestampFormats();
    formats.ShortDateFormat = QStringLiteral("yyyy_MM_dd");
    formats.LongTimeFormat = QStringLiteral("hh") + QChar(0) + QStringLiteral("mm");
    EXPECT_EQ(FormatTimestamp(QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9)), formats),
              QStringLiteral("2024:03:07 14:05"));
}

// ---- candidates and selection -----------------------------------------------------

TEST(ReportCandidates, EveryStatusButExactlyAlignedInListingOrder)
{
    // Rows a and e are dropped for being aligned. The last two are dropped although their status
    // is Not found, which c shares, so the name decides as well as the status.
    const TListing listing = quorvane_test::StoreOf({
        {"a", kStatusAligned, "0xA0000000", "V", "4"},
        {"b", kStatusOdd, "0xA0000001", "V", "1"},
        {"c", kStatusNotFound, "", "V", ""},
        {"d", kStatusDWord, "0xA0000006", "C", "2"},
        {"e", kStatusAligned, "0x0004", "C", "4"},
        // What an empty section yields: an entry that names no identifier.
        {"", kStatusNotFound, "", "V", ""},
        {"//** Constants locations **", kStatusNotFound, "", "V", ""},
    });
    const auto candidates = IdentifiersAt(listing, ReportCandidateRows(listing));
    // Must be an ASSERT: with fewer than three entries the indexing below would run past the end.
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(candidates[0], Id("b", kStatusOdd, "0xA0000001", "V", "1"));
    EXPECT_EQ(candidates[1], Id("c", kStatusNotFound, "", "V", ""));
    EXPECT_EQ(candidates[2], Id("d", kStatusDWord, "0xA0000006", "C", "2"));
}

struct SelectionCase {
    const char* label;
    bool reportOnAll;
    QStringList listed;
    quint32 type;
    QStringList expected;
};

TEST(ReportSelection, NotificationListAndType)
{
    const TListing listing = quorvane_test::StoreOf({
        {"varOdd", kStatusOdd, "0xA0000001", "V", "1"},
        {"alignedOne", kStatusAligned, "0xA0000004", "V", "4"},
        {"varDw", kStatusDWord, "0xA0000002", "V", "2"},
        {"lost", kStatusNotFound, "", "V", ""},
        {"constOdd", kStatusOdd, "0xB0000003", "C", "4"},
    });
    const std::vector<int> candidates = ReportCandidateRows(listing);
    // The list is matched by exact, case-sensitive name. Type 0 keeps candidates that are on the
    // list and any other tested type keeps those that are not, so with constOdd and varOdd listed,
    // type 0 gives these two and type 1 gives varDw and lost. Output follows the listing, not the
    // order of the list.
    const SelectionCase cases[] = {
        {"all misaligned ignores list and type", true, {"varDw"}, 0,
         {"varOdd", "varDw", "lost", "constOdd"}},
        {"type 0 keeps the listed, in listing order", false, {"constOdd", "varOdd"}, 0,
         {"varOdd", "constOdd"}},
        {"type 1 keeps the unlisted", false, {"constOdd", "varOdd"}, 1, {"varDw", "lost"}},
        {"type 7 is treated like 1", false, {"constOdd", "varOdd"}, 7, {"varDw", "lost"}},
        {"type 0 with an empty list reports nothing", false, {}, 0, {}},
        {"type 1 with an empty list reports every candidate", false, {}, 1,
         {"varOdd", "varDw", "lost", "constOdd"}},
        {"case-different name does not match (type 0)", false, {"VAROdd"}, 0, {}},
        {"case-different name does not match (type 1)", false, {"VAROdd"}, 1,
         {"varOdd", "varDw", "lost", "constOdd"}},
        {"a Not found candidate is reported like a misaligned one", false, {"lost"}, 0, {"lost"}},
        {"listed names that are aligned or absent add nothing", false, {"alignedOne", "ghost"}, 0,
         {}},
    };
    for (const auto& c : cases) {
        QStringList names;
        // Selection yields row numbers, which mean something only together with the listing they
        // were computed from, so names are looked up in that same listing.
        for (int row : SelectReportedRows(listing, candidates, c.reportOnAll, c.listed, c.type))
            names << listing.Name(row);
        EXPECT_EQ(names, c.expected) << c.label;
    }
}

// ---- body -------------------------------------------------------------------------

TMisalignedSettings Content(bool addresses, bool headers, bool blank)
{
    // Sets just the three switches that shape the body; the other settings keep their defaults.
    // The arguments are all bool, so their order (addresses, headers, blank line) is easy to mix
    // up at a call.
    TMisalignedSettings s;
    s.SaveAddressesAndSizes = addresses;
    s.SaveHeaders = headers;
    s.SaveBlankLine = blank;
    return s;
}

struct BodyCase {
    const char* label;
    TMisalignedSettings settings;
    QStringList expected;
};

TEST(ReportBody, SettingsCombinations)
{
    // A constant before a variable, and a kind that is neither: the second form groups by
    // kind and leaves the stranger out; the bare form keeps everything in order.
    const std::vector<TIdentifierContent> reported = {
        Id("c1", kStatusOdd, "0xB0000003", "C", "4"),
        Id("v1", kStatusOdd, "0xA0000001", "V", "1"),
        Id("u1", kStatusNotFound, "-1", "U", "-1"),
        Id("v2", kStatusDWord, "0xA0000002", "V", " 2 "),
    };
    const QString h1 = kVariablesHeader, h2 = kVariablesColumns, rule = kHeaderRule;
    const QString h4 = kConstantsHeader, h5 = kConstantsColumns;
    // Turning on any one of the three switches is enough to move from the bare form to the grouped
    // one. That is why u1 appears only in the first case, and c1 moves from first to last in the
    // others. The size is copied as it stands, so " 2 " prints as [ 2 ] with its spaces.
    const BodyCase cases[] = {
        {"all off: bare names, every kind, listing order", Content(false, false, false),
         {"c1", "v1", "u1", "v2"}},
        {"blank line only: names, variables first", Content(false, false, true),
         {"v1", "v2", "", "c1"}},
        {"headers only", Content(false, true, false), {h1, h2, rule, "v1", "v2", h4, h5, rule, "c1"}},
        {"addresses only", Content(true, false, false),
         {"0xA0000001 [1] v1", "0xA0000002 [ 2 ] v2", "0xB0000003 [4] c1"}},
        {"addresses and blank", Content(true, false, true),
         {"0xA0000001 [1] v1", "0xA0000002 [ 2 ] v2", "", "0xB0000003 [4] c1"}},
        {"everything", Content(true, true, true),
         {h1, h2, rule, "0xA0000001 [1] v1", "0xA0000002 [ 2 ] v2", "", h4, h5, rule,
          "0xB0000003 [4] c1"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReportBody(reported, c.settings), c.expected) << c.label;

    // The table above compares the rule line with the constant itself, so it would not notice a
    // changed constant. This pins the text: two slashes and 46 dashes, 48 characters.
    EXPECT_EQ(kHeaderRule, QStringLiteral("//") + QString(46, QLatin1Char('-')));
}

TEST(ReportBody, NothingReportedStillGivesHeadersAndBlankLine)
{
    // Headers and the blank line depend on the switches alone, not on whether a group has rows.
    // With both on, an empty report still has seven lines: three, one blank, three.
    EXPECT_TRUE(ReportBody({}, Content(false, false, false)).isEmpty());
    EXPECT_EQ(ReportBody({}, Content(false, true, true)),
              (QStringList{kVariablesHeader, kVariablesColumns, kHeaderRule, QString(),
                           kConstantsHeader, kConstantsColumns, kHeaderRule}));
}

TEST(ReportText, MessageBoxAndNotices)
{
    EXPECT_EQ(ReportMessageText({}), QStringLiteral("Misaligned identifiers: \r\n"));
    // Each line, the title included, ends in CR LF, so an empty entry shows up as a bare line
    // break.
    EXPECT_EQ(ReportMessageText({"a", "", "b"}),
              QStringLiteral("Misaligned identifiers: \r\na\r\n\r\nb\r\n"));
    EXPECT_EQ(InputNotFoundNotice(QStringLiteral("C:\\b\\x.lst")),
              QStringLiteral("Input file not found: \"C:\\b\\x.lst\""));
    EXPECT_EQ(NotTrackedNotice(QStringLiteral("x.lst")),
              QStringLiteral("File not added for notifications: \"x.lst\""));
    // The suffix goes after the full file name; the .LST extension and its case are kept.
    EXPECT_EQ(ListingReportPath(QStringLiteral("C:\\Build\\App.LST")),
              QStringLiteral("C:\\Build\\App.LST.misaligned"));
}

// ---- report files -----------------------------------------------------------------

TEST(ReportFile, CrLfAfterEveryLineAndReplacedNotAppended)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("r.txt");
    // The old content is far longer than the new report, so a leftover tail would show in the
    // comparison.
    ASSERT_TRUE(Write(path, QByteArray(4096, 'x')));

    WriteReportFile(path, {"a", "", "b"});
    EXPECT_EQ(ReadAll(path), QByteArray("a\r\n\r\nb\r\n"));
    WriteReportFile(path, {});
    EXPECT_EQ(ReadAll(path), QByteArray());
}

TEST(ReportFile, FailuresNameTheFileAndKeepWhatIsThere)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath("no/such/folder/r.txt");
    // A try block is used in place of EXPECT_THROW because the message has to be inspected for the
    // path.
    try {
        WriteReportFile(missing, {"a"});
        ADD_FAILURE() << "a missing folder must fail";
    } catch (const TQuorvaneError& e) {
        EXPECT_TRUE(e.Message().contains(missing)) << e.Message().toStdString();
    }
    EXPECT_FALSE(QFile::exists(missing));

    EXPECT_THROW(WriteReportFile(QString(), {"a"}), TQuorvaneError);

    // A folder in the way: the write fails and the folder with its content stays.
    const QString folder = dir.filePath("taken");
    ASSERT_TRUE(QDir(dir.path()).mkdir("taken"));
    ASSERT_TRUE(Write(folder + "/inside.txt", "keep"));
    EXPECT_THROW(WriteReportFile(folder, {"a"}), TQuorvaneError);
    EXPECT_EQ(ReadAll(folder + "/inside.txt"), QByteArray("keep"));
}

TEST(ReportFile, PreCreatedFileInAFolderWithoutCreateRightIsWrittenInPlace)
{
    // A user-defined report file that an administrator created for the user in a
    // folder the user may not create files in.
    using namespace quorvane_test;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The folder is opened to other users first, since QTemporaryDir makes it accessible to its
    // owner only. The file is then created and made writable for everyone, and only afterwards
    // does 0555 take away the right to create. What remains possible is writing into the existing
    // file; a new file beside it, renamed over the old, would be refused.
    ASSERT_TRUE(SetMode(dir.path(), 0755));
    const QString path = dir.filePath("report.txt");
    ASSERT_TRUE(Write(path, "old report\r\n"));
    ASSERT_TRUE(SetMode(path, 0666));
    ASSERT_TRUE(SetMode(dir.path(), 0555));
    // Three outcomes are told apart: no value means the run did not take place, an empty string
    // means success, and other text is the error.
    const std::optional<QString> error = RunUnprivileged([&]() -> QString {
        // Without this check the test could pass in a folder that still allows creation, and would
        // then prove nothing.
        if (CanCreateIn(dir.path()))
            return QStringLiteral("precondition: the folder lets this user create files");
        try {
            WriteReportFile(path, {"v1", "v2"});
            return {};
        } catch (const TQuorvaneError& e) {
            return e.Message();
        }
    });
    // Restored before the assertions because a failing ASSERT leaves the test at once, and the
    // temporary folder cannot be emptied while it is read-only.
    SetMode(dir.path(), 0755);
    ASSERT_TRUE(error.has_value()) << "the unprivileged run did not happen";
    EXPECT_TRUE(error->isEmpty()) << error->toStdString();
    EXPECT_EQ(ReadAll(path), QByteArray("v1\r\nv2\r\n"));
}

TEST(ReportFiles, OrderFreshTimestampsAndIndependentFailures)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString listing = dir.filePath("App.LST");

    TMisalignedSettings s;
    s.SaveReportAsUserDefined = true;
    s.SaveReportAsLstMisaligned = true;
    s.StartReportWithTimestamp = true;
    s.UserDefinedFile = dir.filePath("user.txt");

    // The call count doubles as the seconds value, so the files reveal when the clock was read:
    // 14:05:01 in the user-defined file and 14:05:02 in the listing's. This proves both the
    // writing order and a separate reading for each file.
    int calls = 0;
    const auto clock = [&calls] {
        ++calls;
        return QDateTime(QDate(2024, 3, 7), QTime(14, 5, calls));
    };
    QStringList failures;
    const auto onFailure = [&](const QString& path, const QString&) { failures << path; };

    WriteReportFiles(listing, {"v1"}, s, ReportTimestampFormats(), clock, onFailure);
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_EQ(ReadAll(s.UserDefinedFile), QByteArray("2024.03.07 14:05:01\r\nv1\r\n"));
    EXPECT_EQ(ReadAll(listing + ".misaligned"), QByteArray("2024.03.07 14:05:02\r\nv1\r\n"));

    // The user-defined file fails (empty path); the listing's file is still written.
    s.UserDefinedFile.clear();
    s.StartReportWithTimestamp = false;
    WriteReportFiles(listing, {"v2"}, s, ReportTimestampFormats(), clock, onFailure);
    // Exactly one failure is expected, and its path is the empty one that was passed in.
    EXPECT_EQ(failures, QStringList{QString()});
    EXPECT_EQ(ReadAll(listing + ".misaligned"), QByteArray("v2\r\n"));

    // Switched off: nothing is touched.
    failures.clear();
    // The user-defined path is still empty here, so an attempt to write it would add a failure,
    // and the listing's report would change from v2 to v3.
    s.SaveReportAsUserDefined = false;
    s.SaveReportAsLstMisaligned = false;
    WriteReportFiles(listing, {"v3"}, s, ReportTimestampFormats(), clock, onFailure);
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_EQ(ReadAll(listing + ".misaligned"), QByteArray("v2\r\n"));
}

} // namespace

// quorvane-check run as a program: exit codes, output formats, state files.
// The binary is copied into a temporary folder so that its default state files
// ("beside the executable") are the test's own.

#include "tests/app/CheckProgramSupport.h"

#include "platform/TextDecoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

using namespace quorvane_test;

// The same identifiers, all aligned.
const QByteArray kAlignedListing =
    "//** Variables locations **\r\n"
    "//\r\n"
    "//\r\n"
    "0xA0000000    [4]    varOk\r\n"
    "0xA0000004    [1]    varOdd\r\n"
    "0xA0000008    [2]    varDw\r\n";

// Adds one way of running the program to the shared fixture. The tests build listings, settings
// and tracking lists, run the program once or more, then compare exit code, output and the files
// left on disk. The exit codes they expect are 0 when nothing is reported, 1 when some identifier
// is, 2 when the listing is untracked or a file can't be read or written, and 64 for wrong usage.
class CheckProgram : public CheckProgramTest {
protected:
    // Runs the check under a file-size limit (in the shell's blocks), with the signal
    // that would kill it ignored, so that writes past the limit fail with EFBIG instead.
    TRun CheckWithFileSizeLimit(int blocks, const QStringList& args) const
    {
        // After -c, the shell takes the first argument as $0 and the rest as "$@", so the
        // program's path fills $0 and its arguments pass through unsplit, empty ones included. An
        // ignored signal and the file-size limit both survive exec, and since exec replaces the
        // shell, the exit code is the program's own.
        QStringList shellArgs{"-c", QStringLiteral("trap '' XFSZ; ulimit -f %1; exec \"$0\" \"$@\"").arg(blocks),
                              exe};
        shellArgs += args;
        return Run("/bin/sh", shellArgs);
    }
};

TEST_F(CheckProgram, UsageErrorsHelpAndVersion)
{
    Write("app.lst", kListingWithLostVar);
    // In turn: no arguments, an empty listing name, an unknown format, a format without its value,
    // an unknown option, and a fifth positional argument after listing, settings, list and add
    // mode.
    const QStringList usage[] = {
        {},
        {""},
        {"--format", "xml", "app.lst"},
        {"--format"},
        {"--bogus", "app.lst"},
        {"app.lst", "s.ini", "l.ini", "add", "extra"},
    };
    for (const auto& args : usage) {
        const TRun r = Check(args);
        // Usage errors get 64, the conventional EX_USAGE value, so a script can tell a wrong
        // command line from code 2, which a correct command line can also give.
        EXPECT_EQ(r.code, 64) << args.join(' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty()) << args.join(' ').toStdString();
    }

    TRun help = Check({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.out.contains("Usage: quorvane-check"));
    TRun version = Check({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_TRUE(version.out.contains(QUORVANE_VERSION));

    // "--" lets a listing whose name begins with a dash through.
    Write("-odd.lst", kListingWithLostVar);
    // Code 2 instead of 64 is the proof here: the name was taken as a listing, which is merely
    // untracked. The two empty strings hold the places of the settings and list files and leave
    // the defaults in force.
    EXPECT_EQ(Check({"--", "-odd.lst", "", "", "skipadd"}).code, 2);
    EXPECT_FALSE(QFile::exists(DefaultList()));
}

TEST_F(CheckProgram, MissingListingIsReportedBesideIt)
{
    // With this setting the notice also goes to a file named after the listing plus ".misaligned",
    // even though the listing itself doesn't exist.
    Settings("SaveReportAsLstMisaligned=1\r\n");
    const QString listing = Path("build/gone.lst");
    // Only the listing may be missing. Its folder has to exist, or the notice file beside it could
    // not be created.
    ASSERT_TRUE(QDir(dir.path()).mkpath("build"));
    const TRun r = Check({listing, "", "", "add"});
    EXPECT_EQ(r.code, 2);
    const QString notice = "Input file not found: \"" + listing + "\"";
    EXPECT_EQ(r.out, notice + "\n");
    // The same text ends in a bare line feed on standard output but in CRLF in the saved file.
    EXPECT_EQ(Read("build/gone.lst.misaligned"), notice.toUtf8() + "\r\n");
    EXPECT_FALSE(QFile::exists(DefaultList())) << "nothing was added";
}

TEST_F(CheckProgram, UntrackedListingIsNotAddedWithoutAdd)
{
    Write("app.lst", kListingWithLostVar);
    const QString notice = "File not added for notifications: \"app.lst\"\n";
    // The fourth argument is matched with its case. Leaving it out or writing "ADD" draws a
    // warning on stderr that mentions "add", while "skipadd" is a deliberate choice and stays
    // quiet. The notice and code 2 are the same for all three.
    struct Case {
        QStringList args;
        bool warns;
    } cases[] = {{{"app.lst"}, true}, {{"app.lst", "", "", "skipadd"}, false},
                 {{"app.lst", "", "", "ADD"}, true}};
    for (const auto& c : cases) {
        const TRun r = Check(c.args);
        EXPECT_EQ(r.code, 2) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.out, notice);
        EXPECT_EQ(r.err.contains("\"add\""), c.warns) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(DefaultList()));
    }
}

TEST_F(CheckProgram, AddStoresThePathAsGivenAndChangesNothingElse)
{
    Write("app.lst", kListingWithLostVar);
    // A key the program does not write, and no line break at the end: every byte stays.
    const QByteArray before = "[/old.lst]\r\nIdentifierCount=1\r\nId_0=x\r\nFoo=bar";
    Write("exe/Quorvane.ini", before);
    Settings("ReportOnAllMisaligned=0\r\n");
    const QByteArray settingsBefore = Read("exe/QuorvaneSettings.ini");

    // The listing is named by a relative path on purpose: the section written below must be
    // [app.lst], not an absolute path.
    const TRun r = Check({"app.lst", "", "", "add"});
    // Type 0 reports the misaligned identifiers that the list names. A new entry names none, so
    // the run passes although this listing does hold misaligned ones.
    EXPECT_EQ(r.code, 0) << "an empty list of type 0 reports nothing";
    EXPECT_EQ(r.out, "Misaligned identifiers: \n");
    // The old content ends in the middle of a line, so the first CRLF closes "Foo=bar" before the
    // new section starts. Without it the section header would run on from that value.
    EXPECT_EQ(Read("exe/Quorvane.ini"),
              before + "\r\n[app.lst]\r\nIdentifierCount=0\r\nNotificationType=0\r\n\r\n");
    EXPECT_EQ(Read("exe/QuorvaneSettings.ini"), settingsBefore) << "settings are never written";

    // Tracked now: a second run asks nothing, adds nothing, writes no list.
    const QByteArray listAfter = Read("exe/Quorvane.ini");
    // Without "add", an untracked listing would give 2, so 0 shows that the entry just written is
    // found again under the same relative path.
    EXPECT_EQ(Check({"app.lst"}).code, 0);
    EXPECT_EQ(Read("exe/Quorvane.ini"), listAfter);
}

TEST_F(CheckProgram, AddUpdatesACustomListInPlace)
{
    Write("app.lst", kListingWithLostVar);
    Write("custom.ini", "[/gone.lst]\r\nIdentifierCount=1\r\nId_0=x\r\nFoo=bar\r\n");
    Write("settings.ini", "[Settings]\r\nReportOnAllMisaligned=1\r\n");

    // Naming both files replaces the defaults beside the executable, which is why neither default
    // may exist afterwards.
    const TRun r = Check({"app.lst", "settings.ini", "custom.ini", "add"});
    // The new entry is an empty list of type 0, which alone would give 0. ReportOnAllMisaligned=1
    // in the custom settings overrides it, so this code also shows that those settings were read.
    EXPECT_EQ(r.code, 1) << "every candidate is reported";
    const QByteArray custom = Read("custom.ini");
    EXPECT_TRUE(custom.contains("Foo=bar")) << custom.constData();
    EXPECT_TRUE(custom.contains("[app.lst]\r\nIdentifierCount=0\r\nNotificationType=0\r\n"))
        << custom.constData();
    EXPECT_FALSE(QFile::exists(DefaultList()));
    EXPECT_FALSE(QFile::exists(DefaultSettings()));
}

// One tracked listing is run through text, JSON and JUnit, and each must report the same three
// identifiers in listing order, not in the order they were tracked.
TEST_F(CheckProgram, TrackedListingIsReportedInEveryFormat)
{
    Write("app.lst", kListingWithLostVar);
    // "VARODD" differs only in case and does not match; constOk is aligned.
    Track(Path("app.lst"), {"constOdd", "varDw", "VARODD", "constOk", "lostVar"}, 0);
    Settings("SaveReportAsLstMisaligned=1\r\nSaveAddressesAndSizes=1\r\n");
    const QString listing = Path("app.lst");

    const TRun text = Check({listing});
    EXPECT_EQ(text.code, 1);
    // Gaps run from the end of the previous object: varOdd ends at 0xA0000001 + 1 = 0xA0000002,
    // where varDw starts, so 0. varDw ends at 0xA0000004 and lostVar starts at 0xA0000010, so 12.
    // varDw is reported although its address suits its 2 bytes, because the address is held
    // against 4. lostVar does sit on a multiple of 4 and is reported as "Not found".
    EXPECT_EQ(text.out, "Misaligned identifiers: \n"
                        "0xA0000002 [2] varDw\n"
                        "0xA0000010 [4] lostVar\n"
                        "0xB0000003 [4] constOdd\n"
                        "\nWhy and fix:\n"
                        "varDw: after varOdd at 0xA0000001 [1], gap 0 bytes; it follows varOdd with no gap, so "
                        "nothing asks for more alignment: align it to 4 bytes where it is declared\n"
                        "lostVar: after varDw at 0xA0000002 [2], gap 12 bytes\n"
                        "constOdd: first in its section; the first object of its section starts at 0xB0000003, "
                        "not a multiple of 4: align the section's start in the linker script, or align it to 4 "
                        "bytes where it is declared\n");
    // The saved file holds the rows alone, without the heading or the "Why and fix" part, and with
    // CRLF line ends.
    EXPECT_EQ(Read("app.lst.misaligned"),
              "0xA0000002 [2] varDw\r\n0xA0000010 [4] lostVar\r\n0xB0000003 [4] constOdd\r\n");

    // The text run has already written this file. Unless it is removed first, the check after the
    // JSON run would pass on the old copy.
    QFile::remove(Path("app.lst.misaligned"));
    const TRun json = Check({"--format", "json", listing});
    EXPECT_EQ(json.code, 1);
    EXPECT_TRUE(QFile::exists(Path("app.lst.misaligned"))) << "files are written whatever the format";
    QJsonParseError error;
    const QJsonObject root = QJsonDocument::fromJson(json.out.toUtf8(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.out.toStdString();
    EXPECT_EQ(root["listing"].toString(), listing);
    EXPECT_TRUE(root["tracked"].toBool());
    // The fallback of -1 makes a missing key fail, since toInt() would otherwise return 0, the
    // very value expected.
    EXPECT_EQ(root["notificationType"].toInt(-1), 0);
    const QJsonObject counts = root["counts"].toObject();
    EXPECT_EQ(counts["identifiers"].toInt(), 6);
    EXPECT_EQ(counts["candidates"].toInt(), 4); // varOdd, varDw, lostVar, constOdd
    // Four candidates less varOdd, which is tracked only as "VARODD" and so doesn't match, leaves
    // three.
    EXPECT_EQ(counts["reported"].toInt(), 3);
    const QJsonArray reported = root["reported"].toArray();
    ASSERT_EQ(reported.size(), 3);
    const QJsonObject lost = reported[1].toObject();
    EXPECT_EQ(lost["name"].toString(), "lostVar");
    EXPECT_EQ(lost["status"].toString(), "Not found");
    EXPECT_EQ(lost["address"].toString(), "0xA0000010");
    EXPECT_EQ(lost["size"].toString(), "4");
    EXPECT_EQ(lost["kind"].toString(), "V");

    // The format is joined with "=" here and given as a separate argument above, so both spellings
    // are covered.
    const TRun junit = Check({"--format=junit", listing});
    EXPECT_EQ(junit.code, 1);
    const TJUnitReport report = ReadJUnit(junit.out);
    ASSERT_TRUE(report.error.isEmpty()) << report.error.toStdString();
    EXPECT_EQ(report.Names("failure"), (QStringList{"varDw", "lostVar", "constOdd"}));
    EXPECT_EQ(report.suiteFailures, "3");
    const QString message = report.Case("constOdd").message;
    EXPECT_TRUE(message.contains("Misaligned (odd address)") && message.contains("0xB0000003"))
        << message.toStdString();
}

// The tracked names are looked up while the rows are stored, and the reported rows are
// written from the listing's bytes: in either encoding the same names match (exactly,
// case included) and the output is UTF-8.
TEST_F(CheckProgram, ListedNamesMatchInEitherEncoding)
{
    // Index 1 is index 0 in capitals. The accented letters are one byte in Windows-1252 and two in
    // UTF-8, and the euro sign is byte 0x80 in Windows-1252, which Latin-1 would turn into a
    // control character.
    const QString names[] = {QStringLiteral("z\u00E4hler"), QStringLiteral("Z\u00C4HLER"),
                             QStringLiteral("gr\u00F6\u00DFe"), QStringLiteral("plain"),
                             QStringLiteral("aligned_\u00E4"), QStringLiteral("\u20ACuro")};
    // Only the names go through the encoder; the rest is ASCII and so has the same bytes in both
    // encodings. The parameter is a plain function pointer, so the lambdas passed in must not
    // capture anything.
    auto listing = [&](QByteArray (*encode)(const QString&)) {
        return "//** Variables locations **\r\n//\r\n//\r\n"
               "0xA0000001    [4]    " + encode(names[0]) + "\r\n"   // listed
               "0xA0000003    [4]    " + encode(names[1]) + "\r\n"   // the same but for case: dropped
               "0xA0000005    [2]    " + encode(names[2]) + "\r\n"   // listed only in capitals
               "0xA0000007    [1]    " + encode(names[3]) + "\r\n"   // listed
               "0xA0000008    [4]    " + encode(names[4]) + "\r\n"   // listed, aligned
               "\r\n//** Constants locations **\r\n//\r\n//\r\n"
               "0xB0000002    [8]    " + encode(names[5]) + "\r\n"; // listed
    };
    struct Case {
        const char* encoding;
        QByteArray bytes;
    } cases[] = {
        {"UTF-8", listing([](const QString& n) { return n.toUtf8(); })},
        {"Windows-1252", listing([](const QString& n) { return EncodeWindows1252(n); })},
    };
    Settings("SaveReportAsLstMisaligned=1\r\nSaveAddressesAndSizes=1\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        Write("app.lst", c.bytes);
        // The two types split the same candidates: type 0 reports those on the list, type 1 those
        // that are not.
        for (const int type : {0, 1}) {
            Track(Path("app.lst"), {names[0], QStringLiteral("GR\u00D6SSE"), names[3], names[4], names[5]}, type);
            // In type 1 only the third name remains, because its capitalised form on the list
            // doesn't match it. The capitals at 0xA0000003 are misaligned and unlisted too, yet
            // absent: that row was dropped as a repeat of the first name.
            const QString reported = type == 0 ? QStringLiteral("0xA0000001 [4] z\u00E4hler\n0xA0000007 [1] plain\n"
                                                                "0xB0000002 [8] \u20ACuro\n")
                                               : QStringLiteral("0xA0000005 [2] gr\u00F6\u00DFe\n");
            const TRun r = Check({Path("app.lst")});
            EXPECT_EQ(r.code, 1) << r.err.toStdString();
            EXPECT_EQ(BoxPart(r.out), "Misaligned identifiers: \n" + reported) << "type " << type;
            // A copy is needed because replace() changes the string it is called on.
            QString file = reported;
            EXPECT_EQ(Read("app.lst.misaligned"), file.replace(QStringLiteral("\n"), QStringLiteral("\r\n")).toUtf8())
                << "type " << type;
        }
    }
}

TEST_F(CheckProgram, NothingReportedPassesInJUnit)
{
    Write("app.lst", kListingWithLostVar);
    // Both tracked names are aligned, so type 0 finds nothing to report even though other
    // identifiers in this listing are misaligned.
    Track("app.lst", {"varOk", "constOk"}, 0);
    const TRun r = Check({"--format", "junit", "app.lst"});
    EXPECT_EQ(r.code, 0);
    const TJUnitReport report = ReadJUnit(r.out);
    ASSERT_TRUE(report.error.isEmpty()) << report.error.toStdString();
    // A run with nothing to report still yields one test case, so the suite is not empty.
    ASSERT_EQ(report.cases.size(), 1u);
    EXPECT_EQ(report.cases[0].outcome, "") << "one passing case";
}

TEST_F(CheckProgram, TrackedInOtherCaseReadsTheTrackedFile)
{
    // Where names are case-sensitive the tracked path names another file: that is the
    // listing the tracked entry is evaluated against.
    Write("app.lst", kListingWithLostVar);
    // This needs a file system that keeps the two names apart; otherwise this write would replace
    // the listing above.
    Write("APP.LST", kAlignedListing);
    // varOdd tells which file was read: it sits at 0xA0000004 in APP.LST, which is aligned, but at
    // 0xA0000001 in app.lst, which would give code 1.
    Track(Path("APP.LST"), {"varOdd"}, 0);
    const TRun r = Check({Path("app.lst"), "", "", "add"});
    EXPECT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_FALSE(Read("exe/Quorvane.ini").contains("app.lst")) << "counted as tracked, not added";

    // The tracked file is gone: the listing cannot be read, and the error names it.
    QFile::remove(Path("APP.LST"));
    const TRun gone = Check({Path("app.lst")});
    EXPECT_EQ(gone.code, 2);
    EXPECT_TRUE(gone.err.contains(Path("APP.LST"))) << gone.err.toStdString();
}

TEST_F(CheckProgram, UnreadableStateFileStopsTheRun)
{
    Write("app.lst", kListingWithLostVar);
    // The list and the settings file are blocked one at a time, so each must stop the run on its
    // own and be named in the error.
    for (const QString& name : {QStringLiteral("Quorvane.ini"), QStringLiteral("QuorvaneSettings.ini")}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(QDir(Path("exe")).mkdir(name)); // a folder where the file should be
        const TRun r = Check({"app.lst", "", "", "add"});
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(r.err.contains(name)) << r.err.toStdString();
        EXPECT_TRUE(QFileInfo(Path("exe/" + name)).isDir()) << "nothing written over it";
        // A listing that is no listing either: that is the error told, as it always was.
        Write("bin.lst", QByteArray("\0\0\0", 3));
        // Two things are wrong in this run, and the listing's error has to win: the message speaks
        // of a binary file and doesn't mention the state file. The length 3 is passed above
        // because a literal alone would end at its first NUL.
        const TRun both = Check({"bin.lst", "", "", "add"});
        EXPECT_EQ(both.code, 2);
        EXPECT_TRUE(both.err.contains("binary") && !both.err.contains(name)) << both.err.toStdString();
        // The folder must go before the next turn, so that only one state file is blocked at a
        // time. rmdir removes only an empty folder, so this also shows that nothing was put inside
        // it.
        ASSERT_TRUE(QDir(Path("exe")).rmdir(name));
    }
}

TEST_F(CheckProgram, AReportFileThatCannotBeWrittenFailsTheRunAndEndsOnlyItself)
{
    Write("app.lst", kListingWithLostVar);
    Track("app.lst", {"varOdd"}, 0);
    const QString user = Path("no/such/folder/report.txt");
    // Two reports are requested: one into a folder that doesn't exist, which must fail, and one
    // beside the listing, which must still be completed.
    Settings("SaveReportAsUserDefined=1\r\nSaveReportAsLstMisaligned=1\r\nStartReportWithTimestamp=1\r\n"
             "UserDefinedFile=" + user.toUtf8() + "\r\n");
    const TRun r = Check({"app.lst"});
    // varOdd is misaligned and tracked, which alone would give 1; the failed write takes
    // precedence.
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(user)) << r.err.toStdString();
    const QStringList lines = QString::fromUtf8(Read("app.lst.misaligned")).split("\r\n");
    // The three parts are the timestamp, the one name, and the empty string after the final CRLF.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(QRegularExpression("^\\d{4}\\.\\d{2}\\.\\d{2}( \\d{2}:\\d{2}:\\d{2})?$")
                    .match(lines[0]).hasMatch())
        << lines[0].toStdString();
    // The name stands alone because SaveAddressesAndSizes isn't set here.
    EXPECT_EQ(lines[1], "varOdd");
    EXPECT_EQ(lines[2], "");
}

TEST_F(CheckProgram, NoticesInJsonAndJUnit)
{
    Write("app.lst", kListingWithLostVar);
    const QString gone = Path("gone.lst");
    struct Case {
        QString listing;
        QString notice;
    } cases[] = {{gone, "Input file not found: \"" + gone + "\""},
                 {"app.lst", "File not added for notifications: \"app.lst\""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listing.toStdString());
        const TRun json = Check({"--format", "json", c.listing, "", "", "skipadd"});
        EXPECT_EQ(json.code, 2);
        const QJsonObject root = QJsonDocument::fromJson(json.out.toUtf8()).object();
        EXPECT_EQ(root["notice"].toString(), c.notice) << json.out.toStdString();
        // The fallback is true so that a missing key fails the check instead of passing as false.
        EXPECT_FALSE(root["tracked"].toBool(true));
        EXPECT_EQ(root["reported"].toArray().size(), 0);
        EXPECT_EQ(root["exitCode"].toInt(), 2);

        const TRun junit = Check({"--format", "junit", c.listing, "", "", "skipadd"});
        EXPECT_EQ(junit.code, 2);
        const TJUnitReport report = ReadJUnit(junit.out);
        ASSERT_TRUE(report.error.isEmpty()) << report.error.toStdString();
        // A notice means the check could not be made, so JUnit carries it as an error, and the
        // list of failures stays empty.
        EXPECT_EQ(report.Messages("error"), QStringList{c.notice});
        EXPECT_EQ(report.suiteErrors, "1");
        EXPECT_EQ(report.Names("failure"), QStringList{});
    }
    EXPECT_FALSE(QFile::exists(DefaultList()));
}

TEST_F(CheckProgram, JsonGivesTheLineOfEachReportedIdentifier)
{
    Write("app.lst", kListingWithLostVar);
    Track(Path("app.lst"), {"varOdd", "varDw", "lostVar", "constOdd"}, 0);
    const TRun r = Check({"--format", "json", Path("app.lst")});
    EXPECT_EQ(r.code, 1);
    const QJsonArray reported = QJsonDocument::fromJson(r.out.toUtf8()).object()["reported"].toArray();
    QStringList got;
    for (const auto& v : reported)
        got << v.toObject()["name"].toString() + ":" + QString::number(v.toObject()["line"].toInteger());
    // The numbers are lines of the listing file, not positions in the report: lostVar and constOdd
    // are neighbours in the report, yet their lines are 8 and 13.
    EXPECT_EQ(got, (QStringList{"varOdd:6", "varDw:7", "lostVar:8", "constOdd:13"}));
}

TEST_F(CheckProgram, AFileThatIsNoListingStopsTheRun)
{
    // mustSay may hold %1, which stands for the listing's path. The binary samples give their
    // length, 7, because they contain NUL bytes, and "\x7f" is kept apart from "ELF" since the hex
    // escape would otherwise take in the E.
    struct Case {
        const char* name;
        QByteArray bytes;
        QString mustSay;
    } cases[] = {
        {"notes.txt", "just some text\r\nwith no location tables\r\n",
         "no variables or constants location table found in %1: not a compiler listing, or its "
         "format is not one Quorvane reads"},
        {"empty.lst", "", "no variables or constants location table found in %1"},
        // The titles are there, but so is a NUL byte: a binary file, not a listing.
        {"app.bin", QByteArray("\xca\xfe\xba\xbe\0\0\0", 7) + kListingWithLostVar, "binary"},
        // The ELF signature makes it an ELF file, and a broken one.
        {"app.o", QByteArray("\x7f" "ELF\0\0\0", 7) + kListingWithLostVar, "not a sound ELF file"},
    };
    // Both settings are on so that a file wrongly accepted would show itself, through reported
    // identifiers and a saved report.
    Settings("SaveReportAsLstMisaligned=1\r\nReportOnAllMisaligned=1\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.name, c.bytes);
        const QString path = Path(c.name);
        for (const char* format : {"text", "json", "junit"}) {
            const TRun r = Check({"--format", format, path, "", "", "add"});
            EXPECT_EQ(r.code, 2) << format;
            // Only messages with the placeholder go through arg(), which prints a warning when
            // there is nothing to replace.
            const QString said = c.mustSay.contains("%1") ? c.mustSay.arg(path) : c.mustSay;
            EXPECT_TRUE(r.err.contains(said)) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(path)) << r.err.toStdString();
        }
        // All three runs asked for "add", so the file's content must be refused before the
        // tracking list is touched.
        EXPECT_FALSE(QFile::exists(DefaultList())) << "nothing added, no list file written";
        EXPECT_FALSE(QFile::exists(path + ".misaligned"));
    }
}

TEST_F(CheckProgram, EmptySectionEntryIsNeverReported)
{
    // Each section's first entry line belongs to it whatever it holds: an empty
    // variables section yields the constants title as an entry, an empty constants
    // section a blank one. Neither names an identifier.
    const QByteArray listings[] = {
        "//** Variables locations **\r\n//\r\n//\r\n"
        "//** Constants locations **\r\n//\r\n//\r\n"
        "0xB0000004    [4]    constOk\r\n",
        "//** Variables locations **\r\n//\r\n//\r\n"
        "0xA0000000    [4]    varOk\r\n"
        "\r\n"
        "//** Constants locations **\r\n//\r\n//\r\n"
        "\r\n",
    };
    Settings("SaveReportAsLstMisaligned=1\r\nReportOnAllMisaligned=1\r\n");
    for (const QByteArray& bytes : listings) {
        Write("app.lst", bytes);
        // An empty list of type 1 excludes nothing. If the title or the blank entry counted as
        // misaligned, it would be reported and the code would be 1.
        Track(Path("app.lst"), {}, 1);
        for (const char* format : {"text", "json", "junit"}) {
            const TRun r = Check({"--format", format, Path("app.lst")});
            EXPECT_EQ(r.code, 0) << format << r.out.toStdString();
            EXPECT_FALSE(r.out.contains("Constants locations")) << r.out.toStdString();
        }
        const TRun json = Check({"--format", "json", Path("app.lst")});
        const QJsonObject counts = QJsonDocument::fromJson(json.out.toUtf8()).object()["counts"].toObject();
        // Two in both listings: the constants title and constOk in the first, varOk and the blank
        // entry in the second.
        EXPECT_EQ(counts["identifiers"].toInt(), 2) << "the entry stays in the listing";
        EXPECT_EQ(counts["reported"].toInt(), 0);
        EXPECT_EQ(Read("app.lst.misaligned"), "") << "an empty report";
    }
}

TEST_F(CheckProgram, AListFileThatCannotBeWrittenAfterAddIsExit2)
{
    Write("app.lst", kListingWithLostVar);
    // With a limit of 0 blocks, the first byte written to a regular file already fails, so the new
    // list entry can't be stored.
    const TRun r = CheckWithFileSizeLimit(0, {"app.lst", "", "", "add"});
    EXPECT_EQ(r.code, 2) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(DefaultList())) << r.err.toStdString();
    // Either outcome is accepted, no list file or an empty one, but not a partly written entry.
    EXPECT_TRUE(Read("exe/Quorvane.ini").isEmpty() || !QFile::exists(DefaultList()));
}

TEST_F(CheckProgram, AReportWriteFailingMidwayLeavesThePreviousReportWhole)
{
    // A large report fails past the limit while being written; a small one fits the
    // write buffer and fails only when flushed, which must not commit an empty file.
    const struct {
        // A saved row takes 42 to 45 bytes here, so 2000 rows come to about 87 KiB, well past a
        // limit of 4 or 8 KiB. The single row is 42 bytes, which is still too much for a limit of
        // 0.
        int identifiers;
        int blocks; // 8 blocks are 4 or 8 KiB, whatever the shell's block
    } cases[] = {{2000, 8}, {1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifiers);
        QByteArray listing = "//** Variables locations **\r\n//\r\n//\r\n";
        for (int i = 0; i < c.identifiers; ++i)
            listing += "0xA0000001    [1]    misalignedVariableNumber" + QByteArray::number(i) + "\r\n";
        Write("app.lst", listing);
        // An empty list of type 1 reports every candidate, and all the rows share the odd address
        // 0xA0000001, so the report grows with the number of identifiers.
        Track("app.lst", {}, 1);
        Settings("SaveReportAsLstMisaligned=1\r\nSaveAddressesAndSizes=1\r\n");
        const QByteArray previous = "0xA0000001 [1] fromTheRunBefore\r\n";
        // The earlier report is valid and differs from what this run would write, so truncating,
        // replacing or appending to it would all be noticed.
        Write("app.lst.misaligned", previous);
        const TRun r = CheckWithFileSizeLimit(c.blocks, {"app.lst"});
        EXPECT_EQ(r.code, 2) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("app.lst.misaligned")) << r.err.toStdString();
        EXPECT_EQ(Read("app.lst.misaligned"), previous);
        // QDir::Files leaves out the exe folder, and the names come back sorted, so the list can
        // be compared whole. A temporary file left beside the report would appear as a third
        // entry.
        const QStringList left = QDir(dir.path()).entryList(QDir::Files);
        EXPECT_EQ(left, (QStringList{"app.lst", "app.lst.misaligned"})) << "no partial file left behind";
    }
}

} // namespace

// quorvane-check as many CI jobs run it at once on one shared list file: nothing lost
// under load, only its own bytes changed, every named file checked, a verdict on
// standard error whatever the format, several outputs from one run, pipes, caps on
// what the review formats hold.

#include "tests/app/CheckProgramSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <memory>
#include <sys/stat.h>

namespace {

using namespace quorvane_test;

// The tests start the real program on files in a temporary folder and read back what it leaves:
// exit code, both streams, the list file and the documents. The helpers turn that into something
// to compare, the last line of standard error or a JSON object. Text that cannot be parsed gives
// an empty object, whose values read as false, 0 or empty, so a check that expects false reads
// with toBool(true): then a missing key fails it too.
class CheckShared : public CheckProgramTest {
protected:
    // The last line of standard error: the run's summary.
    static QString SummaryLine(const TRun& r)
    {
        // Standard error ends with a line break, which would leave an empty last part and hide the
        // summary; skipping empty parts makes the last real line the last entry.
        const QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
        return lines.isEmpty() ? QString() : lines.last();
    }
    static QJsonObject Json(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }
    static QJsonObject Json(const QByteArray& bytes) { return QJsonDocument::fromJson(bytes).object(); }
    static QJsonObject SarifRun(const QByteArray& bytes)
    {
        return Json(bytes)["runs"].toArray()[0].toObject();
    }
};

// Adding means reading the list and writing it back with one more section. If two processes
// overlapped in that, the later write would drop the section of the earlier, and the count of
// sections at the end would fall short of 21.
TEST_F(CheckShared, TwentyAddsAtOnceLoseNothing)
{
    const QByteArray before = "; shared by every build job\n[kept.lst]\nIdentifierCount=1\nId_0=x\nNotificationType=1\n";
    Write("list.ini", before);
    constexpr int kRuns = 20;
    // QProcess can be neither copied nor moved, so the vector holds pointers.
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int i = 0; i < kRuns; ++i) {
        const QString name = QStringLiteral("job%1.lst").arg(i);
        Write(name, kListing);
        auto p = std::make_unique<QProcess>();
        p->setWorkingDirectory(dir.path());
        // start() does not wait for the process to end, so the runs overlap; the waiting has a
        // loop of its own for that reason. The empty argument keeps the place of the settings
        // file, which stays at the default.
        p->start(exe, {"--quiet", "--format", "json", name, "", "list.ini", "add"});
        runs.push_back(std::move(p));
    }
    for (int i = 0; i < kRuns; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(runs[size_t(i)]->waitForFinished(120000));
        EXPECT_EQ(runs[size_t(i)]->exitCode(), 0) << runs[size_t(i)]->readAllStandardError().constData();
        EXPECT_TRUE(Json(runs[size_t(i)]->readAllStandardOutput())["added"].toBool());
    }
    const QByteArray after = Read("list.ini");
    EXPECT_TRUE(after.startsWith(before)) << "what was there stays, byte for byte";
    const QStringList sections = QString::fromUtf8(after).split('\n').filter(QRegularExpression("^\\["));
    EXPECT_EQ(sections.size(), kRuns + 1) << after.constData();
    for (int i = 0; i < kRuns; ++i)
        EXPECT_TRUE(sections.contains(QStringLiteral("[job%1.lst]").arg(i))) << i;
    EXPECT_FALSE(after.contains('\r')) << "the file's own LF line ends";
}

TEST_F(CheckShared, AddChangesOnlyItsOwnSection)
{
    Write("app.lst", kListing);
    // The new section takes over the line ends of the file. In the first row the file stops inside
    // its last line, so the appended text begins with a break that ends it. In the third, the lone
    // byte 0xE9 is not valid UTF-8 and would be lost if the file were decoded as such and written
    // back.
    struct Case {
        const char* name;
        QByteArray before;
        QByteArray added; // what add appends
    } cases[] = {
        {"LF, comments, no final break",
         "; team list\n\n[../build/x.lst]\n; why\nIdentifierCount=1\nId_0=a\nNotificationType=0",
         "\n[app.lst]\nIdentifierCount=0\nNotificationType=0\n\n"},
        {"CR LF with a blank line at the end", "[x.lst]\r\nIdentifierCount=0\r\n\r\n",
         "[app.lst]\r\nIdentifierCount=0\r\nNotificationType=0\r\n\r\n"},
        {"Windows-1252 text stays so", "[caf\xe9.lst]\r\nIdentifierCount=0\r\n",
         "[app.lst]\r\nIdentifierCount=0\r\nNotificationType=0\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("list.ini", c.before);
        const TRun r = Check({"app.lst", "", "list.ini", "add"});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(Read("list.ini"), c.before + c.added);
    }
}

// A listing is entered as a [name] line, so a line break in the name would cut that line in two;
// blanks at either end are refused as well.
TEST_F(CheckShared, NamesTheListFileCannotHoldAreRefused)
{
    const QByteArray list = "; kept as it is\n[x.lst]\nIdentifierCount=0\n";
    Write("list.ini", list);
    for (const char* name : {"two\nlines.lst", " lead.lst", "trail.lst ", "cr\rname.lst"}) {
        SCOPED_TRACE(name);
        // The listing exists under each of these names, so the 2 comes from the name and not from
        // a missing input.
        Write(name, kListing);
        const TRun r = Check({"--format", "json", name, "", "list.ini", "add"});
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(r.err.contains("list.ini")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("line break") || r.err.contains("blank")) << r.err.toStdString();
        EXPECT_FALSE(Json(r.out)["errors"].toArray().isEmpty()) << r.out.toStdString();
        EXPECT_EQ(Read("list.ini"), list);
        EXPECT_FALSE(QFile::exists(DefaultList()));
    }
}

// A missing state file is treated by how it was named: behind an option it ends the run with 2, in
// a positional place the default is used instead and the message names the missing file. An empty
// place counts as not given.
TEST_F(CheckShared, NamedStateFiles)
{
    Write("app.lst", kListing);
    // The exit code tells which settings were read. l.ini names no identifiers and has type 0, so
    // app.lst gives 1 under s.ini, which reports everything misaligned, and 0 under the defaults,
    // as in the row that misspells the positional settings.
    Write("s.ini", "[Settings]\r\nReportOnAllMisaligned=1\r\n");
    Write("l.ini", ListEntry("app.lst", {}, 0));
    const QByteArray list = Read("l.ini");
    struct Case {
        const char* name;
        QStringList args;
        int code;
        QString errorMentions; // empty: nothing to say
    } cases[] = {
        {"both named and there", {"--settings", "s.ini", "--list-file", "l.ini", "app.lst"}, 1, {}},
        {"missing settings", {"--settings", "typo.ini", "--list-file", "l.ini", "app.lst"}, 2, "typo.ini"},
        {"missing list", {"--list-file", "typo.ini", "app.lst", "", "", "skipadd"}, 2, "typo.ini"},
        {"settings twice", {"--settings", "s.ini", "app.lst", "s.ini"}, 64, "--settings"},
        {"list twice", {"--list-file", "l.ini", "app.lst", "", "l.ini"}, 64, "--list-file"},
        {"empty positional places are no second name", {"--list-file", "l.ini", "app.lst", "", "", "skipadd"}, 0, {}},
        {"positional settings missing: the default, named", {"app.lst", "typo-s.ini", "l.ini"}, 0, "typo-s.ini"},
        {"positional list missing: the default, named", {"app.lst", "s.ini", "typo-l.ini", "skipadd"}, 2, "typo-l.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TRun r = Check(c.args);
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        if (!c.errorMentions.isEmpty())
            EXPECT_TRUE(r.err.contains(c.errorMentions)) << r.err.toStdString();
        // None of the rows uses add, so no list file may appear and the existing one must keep its
        // bytes.
        EXPECT_FALSE(QFile::exists(DefaultList()));
        EXPECT_FALSE(QFile::exists(Path("typo.ini")));
        EXPECT_EQ(Read("l.ini"), list);
    }

    // A named list file that is not there yet is made by add, and only by add.
    const TRun add = Check({"--list-file", "new.ini", "app.lst", "", "", "add"});
    EXPECT_EQ(add.code, 0) << add.err.toStdString();
    EXPECT_EQ(Read("new.ini"), "[app.lst]\r\nIdentifierCount=0\r\nNotificationType=0\r\n\r\n");
    EXPECT_FALSE(QFile::exists(DefaultList()));
}

// Summary and notices go to standard error, so that standard output holds the document alone.
// --quiet removes the summary but not the message of a failure.
TEST_F(CheckShared, EveryFormatEndsWithASummaryOnStandardError)
{
    Write("app.lst", kListing);
    Track("app.lst", {"varOdd", "varDw", "constOdd"}, 0);
    Settings("SaveReportAsLstMisaligned=1\r\n");
    for (const QString& format : {"text", "json", "junit", "sarif", "github", "markdown", "gcc"}) {
        SCOPED_TRACE(format.toStdString());
        const TRun r = Check({"--format", format, "app.lst"});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
        EXPECT_EQ(SummaryLine(r), "quorvane-check: app.lst: 3 misaligned identifiers reported; "
                                  "wrote app.lst.misaligned; exit 1");
        const TRun quiet = Check({"--quiet", "--format", format, "app.lst"});
        EXPECT_EQ(quiet.code, 1);
        EXPECT_EQ(quiet.err, "");
        // Two runs over the same input must give the same bytes, so no format may carry a time
        // that changes between runs, and --quiet may not touch the document.
        EXPECT_EQ(quiet.out, r.out);

        // A notice reaches the log whatever the format.
        const TRun untracked = Check({"--quiet", "--format", format, "gone.lst"});
        EXPECT_EQ(untracked.code, 2);
        EXPECT_TRUE(untracked.err.contains("Input file not found: \"gone.lst\"")) << untracked.err.toStdString();
    }
    const TRun missing = Check({"--format", "sarif", "gone.lst"});
    EXPECT_TRUE(SummaryLine(missing).startsWith("quorvane-check: gone.lst: check failed (Input file not found"))
        << missing.err.toStdString();
    EXPECT_TRUE(SummaryLine(missing).endsWith("; exit 2"));
}

TEST_F(CheckShared, OutputsFromOneRun)
{
    Write("app.lst", kListing);
    Track("app.lst", {"varOdd", "varDw", "constOdd"}, 0);
    // The folder "out" does not exist yet and the program does not create it, so this run fails on
    // a.sarif. The mkpath below has to stay after it, or both runs would succeed.
    const TRun r = Check({"--output", "sarif=out/a.sarif", "--output", "markdown=b.md", "app.lst"});
    ASSERT_TRUE(QDir(dir.path()).mkpath("out"));
    const TRun again = Check({"--output", "sarif=out/a.sarif", "--output", "markdown=b.md", "app.lst"});
    EXPECT_EQ(again.code, 1) << again.err.toStdString();
    EXPECT_EQ(BoxPart(again.out), "Misaligned identifiers: \nvarOdd\nvarDw\nconstOdd\n") << "standard output keeps text";
    EXPECT_EQ(SarifRun(Read("out/a.sarif"))["results"].toArray().size(), 3);
    EXPECT_TRUE(Read("b.md").startsWith("**Quorvane\\: 3 misaligned identifiers in app\\.lst**"));
    EXPECT_TRUE(SummaryLine(again).endsWith("; wrote out/a.sarif, b.md; exit 1")) << again.err.toStdString();

    // The first run had no folder for a.sarif: exit 2 naming it, the rest written.
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains("Cannot write \"out/a.sarif\"")) << r.err.toStdString();
    EXPECT_EQ(r.out, again.out);

    const QStringList usage[] = {{"--output", "sarif", "app.lst"},
                                 {"--output", "xml=a.xml", "app.lst"},
                                 {"--output", "json=", "app.lst"},
                                 {"--output", "json=x", "--output", "sarif=./x", "app.lst"}};
    for (const QStringList& args : usage) {
        const TRun u = Check(args);
        EXPECT_EQ(u.code, 64) << args.join(' ').toStdString();
        EXPECT_TRUE(u.err.contains("--output")) << u.err.toStdString();
    }
}

// The error has to appear in the document itself, in the way each format has for it, because a job
// may read nothing else of the run.
TEST_F(CheckShared, ABaselineThatCannotBeReadGivesTheFailedRunInEveryFormat)
{
    Write("app.lst", kListing);
    Track("app.lst", {"varOdd"}, 0);
    Write("broken.json", "{\"reported\": [");
    const QStringList base{"--baseline", "broken.json", "app.lst"};
    auto run = [&](const char* format) { return Check(QStringList{"--format", format} + base); };

    const TRun text = run("text");
    EXPECT_EQ(text.code, 2);
    EXPECT_TRUE(text.out.contains("broken.json")) << text.out.toStdString();
    const QJsonObject json = Json(run("json").out);
    EXPECT_EQ(json["exitCode"].toInt(), 2);
    EXPECT_TRUE(json["errors"].toArray()[0].toString().contains("broken.json"));
    const TJUnitReport junit = ReadJUnit(run("junit").out);
    ASSERT_TRUE(junit.error.isEmpty()) << junit.error.toStdString();
    EXPECT_EQ(junit.suiteErrors, "1");
    const QJsonObject sarif = SarifRun(run("sarif").out.toUtf8());
    const QJsonObject invocation = sarif["invocations"].toArray()[0].toObject();
    EXPECT_FALSE(invocation["executionSuccessful"].toBool(true));
    EXPECT_TRUE(invocation["toolExecutionNotifications"].toArray()[0].toObject()["message"].toObject()["text"]
                    .toString().contains("broken.json"));
    // There is no file= here: the error belongs to the run, not to a line of the listing.
    EXPECT_TRUE(run("github").out.startsWith("::error title=quorvane-check::Baseline \"broken.json\""));
    EXPECT_TRUE(run("markdown").out.startsWith("**Quorvane\\: check failed for app\\.lst"));
    EXPECT_FALSE(QFile::exists(Path("app.lst.misaligned"))) << "nothing checked, nothing written";

    // --output gets the same document.
    const TRun both = Check(QStringList{"--output", "json=b.json"} + base);
    EXPECT_EQ(Json(Read("b.json"))["exitCode"].toInt(), 2);
}

TEST_F(CheckShared, AReportFileNotWrittenFailsTheRunButKeepsTheFindings)
{
    Write("app.lst", kListing);
    Track("app.lst", {"varOdd", "varDw"}, 0);
    // The settings name a folder as the report file.
    ASSERT_TRUE(QDir(dir.path()).mkpath("reports"));
    // A folder cannot be opened as a file for writing whatever the user's rights, so the failure
    // also comes when the tests run as root.
    Settings("SaveReportAsUserDefined=1\r\nUserDefinedFile=" + Path("reports").toUtf8() + "\r\n");
    const TRun r = Check({"--format", "sarif", "--output", "json=r.json", "--output", "junit=r.xml", "app.lst"});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(Path("reports"))) << r.err.toStdString();
    const QJsonObject run = SarifRun(r.out.toUtf8());
    EXPECT_FALSE(run["invocations"].toArray()[0].toObject()["executionSuccessful"].toBool(true));
    EXPECT_EQ(run["results"].toArray().size(), 2) << "the results stay, or code scanning closes the alerts";
    const QJsonObject json = Json(Read("r.json"));
    EXPECT_EQ(json["exitCode"].toInt(), 2);
    EXPECT_EQ(json["reported"].toArray().size(), 2);
    EXPECT_EQ(json["writeFailures"].toArray().size(), 1);
    const TJUnitReport junit = ReadJUnit(QString::fromUtf8(Read("r.xml")));
    EXPECT_EQ(junit.Names("failure"), (QStringList{"varOdd", "varDw"}));
    // Findings stay JUnit failures, while the file not written is an error in a test case of its
    // own, so the two kinds stay apart for whoever counts them.
    EXPECT_EQ(junit.Names("error"), QStringList{"report files"});
}

// A write failure of any output, whatever its place among them, is in every document
// of the run, with the system's reason.
TEST_F(CheckShared, EveryOutputRecordsEveryWriteFailure)
{
    Write("app.lst", kListing);
    Track("app.lst", {"varOdd", "varDw"}, 0);
    // /dev/full can be opened, but a write to it fails as on a full disk. It stands last in one
    // order and first in the other. In the first order a.json and b.sarif must tell of a failure
    // at an output named after them, so no document can be final before the other writes have been
    // tried.
    for (const QStringList& order : {QStringList{"json=a.json", "sarif=b.sarif", "junit=/dev/full"},
                                     QStringList{"junit=/dev/full", "json=a.json", "sarif=b.sarif"}}) {
        SCOPED_TRACE(order.join(' ').toStdString());
        // Without the removal the second order could pass on documents left by the first.
        QFile::remove(Path("a.json"));
        QFile::remove(Path("b.sarif"));
        QStringList args{"--format", "json"};
        for (const QString& o : order)
            args << "--output" << o;
        const TRun r = Check(args << "app.lst");
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(r.err.contains("Cannot write \"/dev/full\": No space left on device")) << r.err.toStdString();
        for (const QString& document : {Read("a.json"), r.out.toUtf8()}) {
            const QJsonObject json = Json(document);
            EXPECT_EQ(json["exitCode"].toInt(), 2);
            EXPECT_EQ(json["reported"].toArray().size(), 2);
            ASSERT_EQ(json["writeFailures"].toArray().size(), 1);
            EXPECT_TRUE(json["writeFailures"].toArray()[0].toString().contains("/dev/full"));
        }
        const QJsonObject sarif = SarifRun(Read("b.sarif"));
        EXPECT_FALSE(sarif["invocations"].toArray()[0].toObject()["executionSuccessful"].toBool(true));
    }
}

#if defined(Q_OS_LINUX)
// A disk that fills midway through an output or the report file: the system's reason,
// never "Unknown error", and the file there before is kept.
TEST_F(CheckShared, AFullDiskIsNamedAsSuch)
{
    const QString disk = Path("disk");
    ASSERT_TRUE(QDir().mkpath(disk));
    if (Run("/bin/mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", disk}).code != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here; /dev/full above stands in";
    // The destructor unmounts on every way out from here, a failed ASSERT included, since that
    // returns from the test body. It runs before the fixture goes, whose folder could not be
    // removed with a disk still mounted in it.
    struct TUnmount {
        QString Disk;
        ~TUnmount() { QProcess::execute("/bin/umount", {Disk}); }
    } unmount{disk};
    // Many findings, so that the documents outgrow the one page left free.
    QByteArray listing = kListingVariables;
    // Steps of 2 from 0x1001 keep the last digit odd, up to 0x131F for the last entry. Each name
    // has at least 34 characters, so the 400 together come to more than 13600 bytes.
    for (int i = 0; i < 400; ++i)
        listing += QByteArray("0xA00") + QByteArray::number(0x1001 + 2 * i, 16) + "    [1]    an_odd_variable_with_a_long_name_" + QByteArray::number(i) + "\r\n";
    Write("app.lst", listing);
    Track("app.lst", {}, 0);
    Settings("ReportOnAllMisaligned=1\r\nSaveReportAsUserDefined=1\r\nUserDefinedFile=" + (disk + "/report.txt").toUtf8() + "\r\n");
    Write("disk/out.json", "before");
    Write("disk/report.txt", "before");
    // With pages of 4 KiB the disk has 16: the filler takes 13 and the two small files one each,
    // which leaves one. A document of several pages therefore runs out of room midway.
    Write("disk/filler", QByteArray(52 * 1024, 'f'));
    const TRun r = Check({"--output", "json=" + disk + "/out.json", "app.lst"});
    EXPECT_EQ(r.code, 2);
    EXPECT_FALSE(r.err.contains("Unknown error")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Cannot write \"" + disk + "/out.json\": No space left on device")) << r.err.toStdString();
    // Two targets fail, and the reason is counted over the whole of standard error: a third
    // mention would fail the test just as a missing one would.
    EXPECT_TRUE(r.err.contains(disk + "/report.txt") && r.err.count("No space left on device") == 2) << r.err.toStdString();
    // The old content survives only if a file is replaced once the new one is complete, not
    // emptied first.
    EXPECT_EQ(Read("disk/out.json"), "before");
    EXPECT_EQ(Read("disk/report.txt"), "before");
}
#endif

// A pipe gives its bytes once. Opening the listing a second time would find nothing or wait for a
// writer that has gone, so everything has to come from a single read.
TEST_F(CheckShared, PipesAreReadOnceDevicesAreRefused)
{
    Write("app.lst", kListing);
    const QString fifo = Path("fifo.lst");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    Track(fifo, {"varOdd"}, 0);
    // The writer has written everything and gone before the read ends.
    QProcess writer;
    // Opening a FIFO for writing waits for a reader, and the other way round. The writer is
    // therefore started without waiting for it, and Check() then opens the other end.
    writer.start("/bin/sh", {"-c", "cat \"$0\" > \"$1\"", Path("app.lst"), fifo});
    const TRun r = Check({"--format", "json", fifo});
    EXPECT_TRUE(writer.waitForFinished(60000));
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    EXPECT_EQ(Json(r.out)["counts"].toObject()["identifiers"].toInt(), 5);

    // Process substitution, added on the way under the name it stands for.
    const TRun substituted =
        Run("/bin/bash", {"-c", "\"$0\" --format json --listing-name piped.lst <(cat app.lst) '' '' add", exe});
    EXPECT_EQ(substituted.code, 0) << substituted.err.toStdString();
    EXPECT_EQ(Json(substituted.out)["counts"].toObject()["identifiers"].toInt(), 5);
    EXPECT_TRUE(Json(substituted.out)["added"].toBool());

    // Read as a file, /dev/null would pass for an empty listing and add would enter it in the
    // list; it is refused instead.
    const TRun device = Check({"/dev/null", "", "", "add"});
    EXPECT_EQ(device.code, 2);
    EXPECT_TRUE(device.err.contains("\"/dev/null\" is a device or socket")) << device.err.toStdString();
}

// The same files are reached as real/proj and as ws, and the entry is relative to the folder of
// the list file. real/proj/tools with ../build/firmware.lst gives real/proj/build/firmware.lst,
// and the listing named through ws must come to the same path.
TEST_F(CheckShared, ASymlinkedWorkspaceFindsItsTrackedListing)
{
    Write("real/proj/build/firmware.lst", kListing);
    Write("real/proj/tools/Quorvane.ini", ListEntry("../build/firmware.lst", {"varOdd"}, 0));
    ASSERT_TRUE(QFile::link(Path("real/proj"), Path("ws")));
    const QByteArray list = Read("real/proj/tools/Quorvane.ini");
    // The job starts in the workspace through the link (its working folder is the real
    // one) and names the list file through the link.
    const TRun r = Check("ws", {"build/firmware.lst", "", Path("ws/tools/Quorvane.ini"), "add"});
    // Exit 1 shows the match: had the listing passed for a new one, add would have entered it with
    // no names and the run would have ended with 0.
    EXPECT_EQ(r.code, 1) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(BoxPart(r.out), "Misaligned identifiers: \nvarOdd\n");
    EXPECT_EQ(Read("real/proj/tools/Quorvane.ini"), list) << "tracked, so nothing added";
}

TEST_F(CheckShared, TwoSectionsForOneListingTheFirstWinsAndIsNamed)
{
    Write("app.lst", kListing);
    // The same listing twice: absolute first, reporting varOdd; then as written
    // beside the list, reporting nothing.
    Write("list.ini", ListEntry(Path("app.lst"), {"varOdd"}, 0) + ListEntry("app.lst", {}, 0));
    // The first section has to win for each spelling, even for the one written exactly like the
    // second section. The exit code shows which was used: 1 for the first, 0 for the second.
    for (const QString& spelling : {Path("app.lst"), QStringLiteral("app.lst"), QStringLiteral("./app.lst")}) {
        SCOPED_TRACE(spelling.toStdString());
        const TRun r = Check({spelling, "", "list.ini"});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(BoxPart(r.out), "Misaligned identifiers: \nvarOdd\n");
        EXPECT_TRUE(r.err.contains("warning: The list file \"list.ini\" names one listing in two sections, \"["
                                   + Path("app.lst") + "]\" and \"[app.lst]\"; the first one is used."))
            << r.err.toStdString();
    }
}

// A listing of n variables: all but the last thousand off a DWord boundary, those at
// odd addresses.
QByteArray ManyFindings(int n)
{
    QByteArray listing = "//** Variables locations **\r\n//\r\n//\r\n";
    // For n = 30000, var0 to var28999 get 0xA0000002, which is even but no multiple of 4, and
    // var29000 to var29999 get 0xA0000001. With n up to 1000 each address is odd. The addresses
    // repeat; the names tell the entries apart.
    for (int i = 0; i < n; ++i)
        listing += (i < n - 1000 ? "0xA0000002" : "0xA0000001") + QByteArray("    [1]    var") + QByteArray::number(i) + "\r\n";
    return listing;
}

// One run fills three capped formats, and each has to say how many findings it left out. Odd
// addresses go ahead of the others, so that the cap falls on the DWord findings.
TEST_F(CheckShared, ReviewFormatsStayWithinGithubsLimits)
{
    constexpr int kFindings = 30000;
    Write("big.lst", ManyFindings(kFindings));
    // An empty list of type 1 ignores nothing, so all 30000 are reported.
    Track("big.lst", {}, 1);
    const TRun r = Check({"--quiet", "--format", "sarif", "--output", "github=g.txt", "--output", "markdown=m.md",
                          "big.lst"});
    EXPECT_EQ(r.code, 1) << r.err.toStdString();

    const QJsonObject run = SarifRun(r.out.toUtf8());
    const QJsonArray results = run["results"].toArray();
    ASSERT_EQ(results.size(), 25000);
    // The odd addresses first, then the DWord ones, which the listing has first.
    const auto text = [&results](int i) {
        const QJsonObject result = results[i].toObject();
        return result["ruleId"].toString() + " " + result["message"].toObject()["text"].toString().section(' ', 0, 0);
    };
    // The 1000 odd ones fill places 0 to 999. The DWord ones follow in listing order and get the
    // other 24000 places, var0 to var23999. That leaves out var24000 to var28999, the 5000 of the
    // note below.
    EXPECT_EQ(text(0), "QV1001 var29000");
    EXPECT_EQ(text(999), "QV1001 var29999");
    EXPECT_EQ(text(1000), "QV1002 var0");
    EXPECT_EQ(text(24999), "QV1002 var23999");
    const QJsonArray notes = run["invocations"].toArray()[0].toObject()["toolExecutionNotifications"].toArray();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes[0].toObject()["message"].toObject()["text"].toString().startsWith("5000 findings left out"));
    // Leaving findings out at the cap is no failure of the run. toBool() gives false for a missing
    // key, so the key must be there as well.
    EXPECT_TRUE(run["invocations"].toArray()[0].toObject()["executionSuccessful"].toBool());

    const QStringList github = QString::fromUtf8(Read("g.txt")).split('\n', Qt::SkipEmptyParts);
    // Ten annotations and one closing line; the 30000 findings less the 10 shown are the 29990
    // that line speaks of.
    ASSERT_EQ(github.size(), 11);
    EXPECT_EQ(github.filter(QRegularExpression("^::error ")).size(), 10);
    EXPECT_TRUE(github[0].contains("::var29000 at 0xA0000001 [1]: ")) << github[0].toStdString();
    EXPECT_EQ(github.last(), "Quorvane: 30000 misaligned identifiers in big.lst; 29990 more not annotated (a step "
                             "shows at most 10 error annotations)");

    const QByteArray markdown = Read("m.md");
    // The limit counts bytes, so the raw file is measured and not the decoded text.
    EXPECT_LT(markdown.size(), 1024 * 1024);
    EXPECT_GT(markdown.size(), 1000 * 1000) << "filled, not cut short";
    const qsizetype rows = markdown.count("\n| var");
    const QRegularExpression left("_(\\d+) findings left out\\\\: a job summary holds at most 1 MiB");
    const auto match = left.match(QString::fromUtf8(markdown));
    ASSERT_TRUE(match.hasMatch()) << markdown.right(300).constData();
    // How many rows fit depends on their length, so no fixed number is expected: the rows shown
    // and the number left out must add up to all findings.
    EXPECT_EQ(rows + match.captured(1).toInt(), kFindings);
}

} // namespace

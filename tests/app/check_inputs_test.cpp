// quorvane-check given what a CI job gives it by mistake or by necessity: a piped listing,
// outputs that name its inputs, notification names that match nothing, baselines that are
// no baseline, options in every order, names with control bytes.

#include "tests/app/CheckProgramSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using namespace quorvane_test;

// Each test lays listings, settings and a list file in a temporary folder, runs the real program
// there and judges it from outside: by exit code, output streams and files left behind. The codes
// are kept apart: 0 for nothing to report, 1 for findings, 2 for a run that could not do its work,
// 64 for a wrong command line. Where a refusal must leave files alone, their bytes or their
// absence are checked as well as the message.
class CheckInputs : public CheckProgramTest {
protected:
    // Runs a bash command line in the temporary folder with $Q the check, so that a
    // listing can come through a pipe (process substitution) as CI jobs give it.
    TRun Bash(const QString& commandLine) const
    {
        // The word after a -c script becomes $0, so the program's path reaches the shell as an
        // argument and needs no quoting inside the script. Bash is named outright because <( ) is
        // not part of plain sh.
        return Run("/bin/bash", {"-c", "Q=\"$0\"; " + commandLine, exe});
    }
};

// Three runs on one piped listing: unnamed, it is refused; named with add, it is entered in the
// list; named again, it is matched to its entry. build/fw.lst itself is never created, so a result
// under that name can come only from --listing-name.
TEST_F(CheckInputs, APipedListingIsTrackedAndReportedUnderItsName)
{
    Write("build/fw.lst.src", kListing);
    Write("tools/s.ini", "[Settings]\r\nSaveReportAsLstMisaligned=1\r\n");
    const QString state = " --settings tools/s.ini --list-file tools/l.ini ";

    // Without a name, /dev/fd/63 would be tracked and match every later pipe.
    TRun r = Bash("\"$Q\"" + state + "<(cat build/fw.lst.src) add");
    EXPECT_EQ(r.code, 2) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("--listing-name")) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(Path("tools/l.ini")));
    EXPECT_TRUE(QDir(Path("build")).entryList({"*.misaligned"}).isEmpty());

    r = Bash("\"$Q\" --listing-name build/fw.lst --format json" + state + "<(cat build/fw.lst.src) add");
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(Read("tools/l.ini").contains("[build/fw.lst]\r\n")) << Read("tools/l.ini").constData();
    EXPECT_EQ(QJsonDocument::fromJson(r.out.toUtf8()).object().value("listing").toString(), "build/fw.lst");
    EXPECT_TRUE(QFile::exists(Path("build/fw.lst.misaligned")));
    EXPECT_TRUE(r.err.contains("wrote tools/l.ini")) << r.err.toStdString();

    // Tracked under that name with listed identifiers: the pipe is that listing, and the
    // findings are located in it, the file named, not the pipe.
    Write("tools/l.ini", ListEntry("build/fw.lst", {"varOdd", "constOdd"}, 0));
    r = Bash("\"$Q\" --listing-name build/fw.lst --format github" + state + "<(cat build/fw.lst.src)");
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("::error file=build/fw.lst,line=6,")) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains("/dev/fd")) << r.out.toStdString();
    // Type 0 reports the listed names alone: varDw is misaligned in this listing too, but the
    // entry does not name it.
    EXPECT_EQ(Read("build/fw.lst.misaligned"), "varOdd\r\nconstOdd\r\n");
}

// The table pairs an output path with the role of the file it would overwrite. Paths have to be
// compared as files and not as text, since several rows reach the same file through .., through ./
// or through a symbolic link.
TEST_F(CheckInputs, AnOutputNamingAnInputOrAReportFileIsAUsageError)
{
    Write("app.lst", kListing);
    Write("sub/.keep", "");
    Write("base.json", "{\"reported\": [], \"exitCode\": 0}");
    Track("app.lst", {"varOdd"}, 0);
    // Both report files are switched on, which makes app.lst.misaligned and user.txt paths that
    // the run itself would write; an output on either would give one file two writers.
    Settings("SaveReportAsLstMisaligned=1\r\nSaveReportAsUserDefined=1\r\nUserDefinedFile=user.txt\r\n");
    ASSERT_TRUE(QFile::link(Path("app.lst"), Path("link.lst")));
    // app.lst.misaligned does not exist when here/app.lst.misaligned is checked, so the two paths
    // can be matched only by resolving the folder, not the file.
    ASSERT_TRUE(QFile::link(dir.path(), Path("here"))); // the folder itself, by a link
    const QString settings = DefaultSettings();
    const QString list = DefaultList();
    struct Case {
        QStringList args;
        QString named; // in the message beside the output
    } cases[] = {
        {{"--output", "json=" + settings, "app.lst"}, "settings file"},
        {{"--output", "text=app.lst", "app.lst"}, "listing"},
        {{"--output", "text=sub/../app.lst", "app.lst"}, "listing"},
        {{"--output", "json=link.lst", "app.lst"}, "listing"},
        {{"--output", "json=here/app.lst.misaligned", "app.lst"}, "report file"},
        {{"--output", "json=app.lst.misaligned", "app.lst"}, "report file"},
        {{"--output", "json=./user.txt", "app.lst"}, "report file"},
        {{"--output", "sarif=" + list, "app.lst"}, "list file"},
        {{"--output", "json=base.json", "--baseline", "base.json", "app.lst"}, "baseline"},
        {{"--output", "json=x.json", "--output", "sarif=sub/../x.json", "app.lst"}, "twice"},
        {{"--output", "json=-", "--format", "text", "app.lst"}, "standard output"},
        {{"--output", "json=-", "--output", "gcc=-", "app.lst"}, "standard output"},
    };
    const QByteArray listing = Read("app.lst");
    const QByteArray settingsBytes = Read("exe/QuorvaneSettings.ini");
    const QByteArray listBytes = Read("exe/Quorvane.ini");
    for (const Case& c : cases) {
        const std::string what = c.args.join(' ').toStdString();
        const TRun r = Check(c.args);
        EXPECT_EQ(r.code, 64) << what;
        EXPECT_TRUE(r.err.contains(c.named)) << what << ": " << r.err.toStdString();
        EXPECT_EQ(Read("app.lst"), listing) << what;
        EXPECT_EQ(Read("exe/QuorvaneSettings.ini"), settingsBytes) << what;
        EXPECT_EQ(Read("exe/Quorvane.ini"), listBytes) << what;
        // varOdd is tracked and misaligned, so a run that got past the command line would have
        // written this report; its absence shows that the refusal came first.
        EXPECT_FALSE(QFile::exists(Path("app.lst.misaligned"))) << what << ": nothing is written";
        EXPECT_FALSE(QFile::exists(Path("x.json"))) << what;
    }
    EXPECT_EQ(Read("base.json"), "{\"reported\": [], \"exitCode\": 0}");

    // "-" is standard output, in the format it names.
    const TRun r = Check({"--output", "json=-", "--output", "text=report.txt", "app.lst"});
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    // The whole of standard output is parsed, so one stray line would break it; toInt() then gives
    // 0 and the comparison with 1 fails.
    EXPECT_EQ(QJsonDocument::fromJson(r.out.toUtf8()).object().value("exitCode").toInt(), 1) << r.out.toStdString();
    EXPECT_TRUE(Read("report.txt").startsWith("Misaligned identifiers: \nvarOdd\n"));
    EXPECT_FALSE(QFile::exists(Path("-")));
}

// Names are matched with regard to letter case, and a listed name without a match gives a warning
// that changes neither the findings nor the exit code. The first four names cover a misaligned
// match, an aligned match, a near miss and a name that is gone.
TEST_F(CheckInputs, ListedNamesThatMatchNothingAreWarnedInEveryFormat)
{
    Write("app.lst", kListing);
    // constOk matches, VARDW differs from varDw in case only, the other is gone.
    Track("app.lst", {"varOdd", "constOk", "VARDW", "g_DoesNotExist"}, 0);
    const QString caseWarning = "\"VARDW\" in the notification list matches no identifier of the listing; "
                                "differing only in letter case: \"varDw\".";
    const QString goneWarning = "\"g_DoesNotExist\" in the notification list matches no identifier of the listing.";

    const TRun json = Check({"--format", "json", "app.lst"});
    EXPECT_EQ(json.code, 1) << "the report rules are unchanged: varOdd is reported";
    EXPECT_EQ(QJsonDocument::fromJson(json.out.toUtf8()).object().value("counts").toObject().value("reported").toInt(), 1);
    EXPECT_TRUE(json.err.contains("warning: " + caseWarning)) << json.err.toStdString();
    EXPECT_TRUE(json.err.contains("warning: " + goneWarning)) << json.err.toStdString();
    EXPECT_FALSE(json.err.contains("constOk")) << json.err.toStdString();
    const QJsonArray warnings = QJsonDocument::fromJson(json.out.toUtf8()).object().value("warnings").toArray();
    EXPECT_TRUE(warnings.contains(caseWarning) && warnings.contains(goneWarning)) << json.out.toStdString();

    const TRun sarif = Check({"--format", "sarif", "app.lst"});
    EXPECT_TRUE(sarif.out.contains("matches no identifier of the listing; differing only in letter case: "
                                   "\\\"varDw\\\"."))
        << sarif.out.toStdString();
    const TRun github = Check({"--format", "github", "app.lst"});
    EXPECT_TRUE(github.out.contains("::warning file=app.lst,title=quorvane-check::" + goneWarning))
        << github.out.toStdString();
    const TRun markdown = Check({"--format", "markdown", "app.lst"});
    // Markdown marks are escaped: a bare underscore in a name could start emphasis, so
    // g_DoesNotExist appears with a backslash before the underscore.
    EXPECT_TRUE(markdown.out.contains("\nWarning: \\\"g\\_DoesNotExist\\\" in the notification list"))
        << markdown.out.toStdString();

    // An ignore list (type 1) that names a gone identifier: warned too, the exit code as before.
    Track("app.lst", {"varOdd", "varDw", "constOdd", "gone"}, 1);
    // varOdd, varDw and constOdd are all the misaligned names of the listing, so ignoring them
    // leaves nothing to report, and the warning about the fourth name must not turn the 0 into
    // anything else.
    const TRun ignore = Check({"app.lst"});
    EXPECT_EQ(ignore.code, 0);
    EXPECT_TRUE(ignore.err.contains("\"gone\" in the notification list")) << ignore.err.toStdString();

    // Every name found: not a word.
    Track("app.lst", {"varOdd", "varDw"}, 0);
    const TRun clean = Check({"--format", "github", "app.lst"});
    EXPECT_EQ(clean.code, 1);
    EXPECT_FALSE(clean.err.contains("warning")) << clean.err.toStdString();
    EXPECT_FALSE(clean.out.contains("::warning")) << clean.out.toStdString();
}

// A baseline holds findings already known, which do not fail a run. The result of a failed run is
// refused with 2, while one made from a different listing is still used, with a warning.
TEST_F(CheckInputs, AFailedRunOrAnotherListingIsNoSilentBaseline)
{
    Write("app.lst", kListing);
    Write("other.lst", kListing);
    Track("app.lst", {"varOdd"}, 1);
    Write("failed.json", Check({"--format", "json", "missing.lst"}).out.toUtf8());
    // A JSON writer may or may not put a space after the colon, so both spellings pass. The rest
    // means nothing unless this holds, hence ASSERT.
    ASSERT_TRUE(Read("failed.json").contains("\"exitCode\": 2") || Read("failed.json").contains("\"exitCode\":2"));

    TRun r = Check({"--format", "json", "--baseline", "failed.json", "app.lst"});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains("failed.json") && r.err.contains("failed run")) << r.err.toStdString();

    // Both listings have the same bytes and the same entry, so the findings of one cover those of
    // the other. The run on app.lst with the foreign baseline therefore ends with 0, and only the
    // warning tells the two apart.
    Write("exe/Quorvane.ini", ListEntry("app.lst", {"varOdd"}, 1) + ListEntry("other.lst", {"varOdd"}, 1));
    Write("other.json", Check({"--format", "json", "other.lst"}).out.toUtf8());
    r = Check({"--format", "json", "--baseline", "other.json", "app.lst"});
    EXPECT_EQ(r.code, 0) << "varOdd is known: the baseline is still used";
    EXPECT_TRUE(r.err.contains("warning: The baseline \"other.json\" was made from the listing \"other.lst\", "
                               "not from \"app.lst\""))
        << r.err.toStdString();
    const TRun same = Check({"--baseline", "other.json", "other.lst"});
    EXPECT_FALSE(same.err.contains("made from the listing")) << same.err.toStdString();
}

// The rows share l.ini and their order counts: the skipadd row on it needs app.lst untracked to
// end with 2, so the row that adds app.lst comes last.
TEST_F(CheckInputs, SmallOnesOfTheCommandLine)
{
    Write("app.lst", kListing);
    Write("s.ini", "[Settings]\r\n");
    Write("l.ini", "");
    ASSERT_TRUE(QDir(dir.path()).mkpath("folder"));
    struct Case {
        QStringList args;
        int code;
        QString message; // in standard error
    } cases[] = {
        {{"--settings", "s.ini", "--settings", "l.ini", "app.lst"}, 64, "--settings is given more than once"},
        {{"--baseline", "a.json", "--baseline", "b.json", "app.lst"}, 64, "--baseline is given more than once"},
        {{"--format", "json", "--format", "text", "app.lst"}, 64, "--format is given more than once"},
        {{"--source-root", "nowhere", "app.lst", "", "", "skipadd"}, 2, "\"nowhere\" named by --source-root does not exist"},
        {{"--source-root", "s.ini", "app.lst", "", "", "skipadd"}, 2, "--source-root is not a folder"},
        {{"--settings", "folder", "app.lst"}, 2, "\"folder\" named by --settings is a folder"},
        {{"--list-file", "folder", "app.lst"}, 2, "\"folder\" named by --list-file is a folder"},
        {{"app.lst", "folder", "", "skipadd"}, 2, "\"folder\" is a folder, not a file"},
        // the choice right after the listing, the state files named by options
        {{"--settings", "s.ini", "--list-file", "l.ini", "app.lst", "skipadd"}, 2, "not added"},
        {{"--list-file", "l.ini", "app.lst", "s.ini", "add"}, 0, "wrote l.ini"},
    };
    for (const Case& c : cases) {
        const std::string what = c.args.join(' ').toStdString();
        const TRun r = Check(c.args);
        EXPECT_EQ(r.code, c.code) << what << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << what << ": " << r.err.toStdString();
    }
    EXPECT_TRUE(Read("l.ini").contains("[app.lst]")) << Read("l.ini").constData();
    EXPECT_FALSE(QFile::exists(DefaultList()));

    // The issue's own line: both options, then the listing and "add".
    Write("fw.lst", kListing);
    const TRun add = Check({"--settings", "s.ini", "--list-file", "l.ini", "fw.lst", "add"});
    EXPECT_EQ(add.code, 0) << add.err.toStdString();
    EXPECT_TRUE(Read("l.ini").contains("[fw.lst]")) << Read("l.ini").constData();
    EXPECT_TRUE(add.err.contains("wrote l.ini")) << add.err.toStdString();
    EXPECT_FALSE(add.err.contains("no files written")) << add.err.toStdString();
}

// Text from a listing can carry bytes that a terminal obeys: ESC [2J clears the screen and 0x07
// rings the bell. The formats tried in the loop show them as text, while the plain report keeps
// them.
TEST_F(CheckInputs, ControlBytesInNamesAreShownNotSent)
{
    // An escape sequence and a bell in a name at an odd address.
    Write("app.lst", kListing + "0xB0000011    [4]    bad\x1b[2J\x07name\r\n");
    Settings("ReportOnAllMisaligned=1\r\n");
    Track("app.lst", {}, 1);
    for (const char* format : {"gcc", "github", "markdown"}) {
        const TRun r = Check({"--format", format, "app.lst"});
        EXPECT_EQ(r.code, 1) << format;
        EXPECT_FALSE(r.out.contains(QChar(0x1b)) || r.out.contains(QChar(7))) << format;
        // The doubled backslash in the source stands for one in the output: four visible
        // characters are expected, not the byte.
        EXPECT_TRUE(r.out.contains("\\x1b") && r.out.contains("\\x07")) << r.out.toStdString();
    }
    // The text output keeps the report's bytes; standard error shows them escaped.
    Track("app.lst", {"gone\x1b"}, 1);
    // The tracked name ends in ESC and matches no identifier, so its warning carries a control
    // byte to standard error.
    const TRun text = Check({"app.lst"});
    EXPECT_TRUE(text.out.contains("bad\x1b[2J\x07name")) << text.out.toStdString();
    EXPECT_FALSE(text.err.contains(QChar(0x1b))) << text.err.toStdString();
    EXPECT_TRUE(text.err.contains("\"gone\\x1b\" in the notification list")) << text.err.toStdString();
}

TEST_F(CheckInputs, HelpSaysWhereStateLivesAndWhatEachExitMeans)
{
    const TRun help = Check({"-h"});
    EXPECT_EQ(help.code, 0);
    // The strings are searched for as they stand, line break included: if the help is wrapped
    // elsewhere than between "older" and "than 30 s", this fails although the wording is the same.
    for (const char* fact : {"~/.config/Quorvane", "--listing-name PATH", "-h, --help", "  --  ", "60 s",
                             "older\nthan 30 s", "the list file not written after add"})
        EXPECT_TRUE(help.out.contains(QString::fromUtf8(fact))) << fact;
    EXPECT_FALSE(help.out.contains("beside the program")) << help.out.toStdString();
}

} // namespace

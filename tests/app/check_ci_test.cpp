// quorvane-check as a team and its CI run it: one list file in the repository whatever
// folder the check runs from, the review formats (SARIF through Microsoft's validator),
// and baselines. The binary is copied into a temporary folder so that its default state
// files are the test's own.

#include "tests/app/CheckProgramSupport.h"

#include "elf/DebugInfo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

namespace {

using namespace quorvane_test;

// A list entry tracking `section` with every misaligned name of kListing, type 0.
QByteArray ListSection(const QString& section)
{
    return ListEntry(section, {"varOdd", "varDw", "constOdd"}, 0);
}

class CheckCi : public CheckProgramTest {
protected:
    // A repository as a team commits it: the list file in tools/ names the listing
    // relative to itself; the settings report on the listed names only.
    void Repository(const QString& root) const
    {
        Write(root + "/build/firmware.lst", kListing);
        Write(root + "/tools/Quorvane.ini", ListSection("../build/firmware.lst"));
        Write(root + "/tools/QuorvaneSettings.ini", "[Settings]\r\nSaveReportAsLstMisaligned=1\r\n");
        ASSERT_TRUE(QDir().mkpath(Path(root + "/src")));
    }
};

const char* const kThreeReported =
    "Misaligned identifiers: \nvarOdd\nvarDw\nconstOdd\n"
    "\nWhy and fix:\n"
    "varOdd: after varOk at 0xA0000000 [4], overlapping it; align it to 4 bytes where it is declared\n"
    "varDw: after varOdd at 0xA0000001 [1], gap 0 bytes; it follows varOdd with no gap, so nothing asks for "
    "more alignment: align it to 4 bytes where it is declared\n"
    "constOdd: first in its section; the first object of its section starts at 0xB0000003, not a multiple of 4: "
    "align the section's start in the linker script, or align it to 4 bytes where it is declared\n";

TEST_F(CheckCi, PortableListFileWorksFromEveryFolderOfEveryCopy)
{
    // Two clones in unrelated places, as on two machines.
    for (const QString& root : {QStringLiteral("alice/proj"), QStringLiteral("ci/builds/x/proj")}) {
        Repository(root);
        const QByteArray listBefore = Read(root + "/tools/Quorvane.ini");
        const QString abs = Path(root);
        struct Case {
            QString cwd;
            QStringList args;
        } cases[] = {
            {root, {"build/firmware.lst", "tools/QuorvaneSettings.ini", "tools/Quorvane.ini", "skipadd"}},
            {root + "/src", {"../build/firmware.lst", "../tools/QuorvaneSettings.ini", "../tools/Quorvane.ini", "skipadd"}},
            {root + "/tools", {"./../build/./firmware.lst", "QuorvaneSettings.ini", "Quorvane.ini", "add"}},
            {"", {abs + "/build/firmware.lst", abs + "/tools/QuorvaneSettings.ini", abs + "/tools/Quorvane.ini", "add"}},
            {"", {root + "/src/../build/firmware.lst", root + "/tools/QuorvaneSettings.ini", root + "/tools/Quorvane.ini"}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE((c.cwd + ": " + c.args.join(' ')).toStdString());
            QFile::remove(Path(root + "/build/firmware.lst.misaligned"));
            const TRun r = Check(c.cwd, c.args);
            EXPECT_EQ(r.code, 1) << r.err.toStdString();
            EXPECT_EQ(r.out, kThreeReported);
            EXPECT_EQ(r.err.count('\n'), 1) << "the summary line only: " << r.err.toStdString();
            EXPECT_EQ(Read(root + "/build/firmware.lst.misaligned"), "varOdd\r\nvarDw\r\nconstOdd\r\n");
            EXPECT_EQ(Read(root + "/tools/Quorvane.ini"), listBefore) << "found, so nothing added";
        }
    }
}

TEST_F(CheckCi, StoredAndGivenPathsMeetWhateverTheirSpelling)
{
    Write("proj/build/app.lst", kListing);
    const QString abs = Path("proj/build/app.lst");
    struct Case {
        QString stored; // section name in list.ini (in the temporary folder)
        QString cwd;
        QString argument;
    } cases[] = {
        {abs, "proj", "build/app.lst"},                  // absolute stored, relative given
        {abs, "proj/build", "./app.lst"},
        {abs, "proj", "build/../build/./app.lst"},
        {"proj/build/app.lst", "", abs},                 // relative stored, absolute given
        {"proj/build/../build/app.lst", "proj", "build/app.lst"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.stored + " / " + c.cwd + " / " + c.argument).toStdString());
        // The list file lies in the temporary folder, so a relative section is found
        // beside it from any working folder.
        const QByteArray list = ListSection(c.stored);
        Write("list.ini", list);
        const TRun r = Check(c.cwd, {c.argument, "", Path("list.ini"), "add"});
        EXPECT_EQ(r.code, 1) << r.out.toStdString() << r.err.toStdString();
        EXPECT_EQ(r.out, kThreeReported);
        EXPECT_EQ(Read("list.ini"), list) << "stored text kept, nothing added";
    }
    // Another file of the same name is not the tracked one.
    Write("other/build/app.lst", kListing);
    Write("list.ini", ListSection(abs));
    const TRun other = Check("other", {"build/app.lst", "", Path("list.ini"), "skipadd"});
    EXPECT_EQ(other.code, 2);
    EXPECT_EQ(other.out, "File not added for notifications: \"build/app.lst\"\n");
}

TEST_F(CheckCi, RelativeEntryWithoutAFileBesideTheListIsRelativeToTheCurrentFolder)
{
    // As every list file before: "build/app.lst" from the folder the check runs in.
    Write("work/build/app.lst", kListing);
    Write("lists/list.ini", ListSection("build/app.lst"));
    const TRun r = Check("work", {"build/app.lst", "", Path("lists/list.ini")});
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    EXPECT_EQ(r.out, kThreeReported);
    // When a file does exist beside the list, that one is the tracked listing.
    Write("lists/build/app.lst", kListing.left(kListing.indexOf("0xA0000001")));
    const TRun beside = Check("work", {Path("lists/build/app.lst"), "", Path("lists/list.ini")});
    EXPECT_EQ(beside.code, 0) << beside.out.toStdString();
}

TEST_F(CheckCi, RelativeSectionInTheDefaultListBesideTheProgram)
{
    Write("exe/fw/app.lst", kListing);
    Write("exe/Quorvane.ini", ListSection("fw/app.lst"));
    const QByteArray before = Read("exe/Quorvane.ini");
    const TRun r = Check("", {Path("exe/fw/app.lst"), "", "", "add"});
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    EXPECT_EQ(r.out, kThreeReported);
    EXPECT_EQ(Read("exe/Quorvane.ini"), before);
}

// Microsoft's validator, as GitHub code scanning's rules and SARIF's own see the file.
// It is installed by scripts/install-deps.sh, which `make test` and CI run first: its
// absence is a failure, never a pass.
void ExpectValidSarif(const QString& sarifPath, const QString& workDir)
{
    const QString tool = QStringLiteral(QUORVANE_SARIF_MULTITOOL);
    ASSERT_TRUE(QFileInfo(tool).isExecutable())
        << "SARIF validator missing at " << tool.toStdString()
        << ": run scripts/install-deps.sh (needs npm and the npm registry)";
    QProcess p;
    p.setWorkingDirectory(workDir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DOTNET_CLI_TELEMETRY_OPTOUT", "1");
    p.setProcessEnvironment(env);
    const QString log = QDir(workDir).filePath("validation.sarif");
    p.start(tool, {"validate", "--rule-kind", "Gh;Sarif", "--log", "ForceOverwrite", "--output", log, sarifPath});
    ASSERT_TRUE(p.waitForFinished(180000)) << "validator did not finish";
    const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "no validation log: " << out.toStdString();
    const QJsonArray results =
        QJsonDocument::fromJson(f.readAll()).object()["runs"].toArray()[0].toObject()["results"].toArray();
    for (const auto& v : results) {
        const QJsonObject res = v.toObject();
        EXPECT_NE(res["level"].toString(), "error")
            << res["ruleId"].toString().toStdString() << ": "
            << QJsonDocument(res["message"].toObject()).toJson().toStdString();
    }
}

TEST_F(CheckCi, SarifPassesMicrosoftsValidator)
{
    Repository("repo");
    // Names a listing may hold that mean something to JSON, URIs or Markdown.
    Write("repo/build/odd name #1.lst",
          kListing + "0xB0000005    [4]    we\"ird\\na|me`<b>\r\n0xB0000007    [4]    %0A,x:y\r\n");
    // A debug build: findings located at their declarations, the ELF file related.
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVANE_SOURCE_DIR "/examples/elf/debug.elf"), Path("repo/build/debug.elf")));
    Write("repo/tools/Quorvane.ini", ListSection("../build/firmware.lst") + ListSection("../build/odd name #1.lst")
                                         + ListEntry("../build/debug.elf", {}, 0));
    const QString settings = "../tools/QuorvaneSettings.ini", list = "../tools/Quorvane.ini";
    Write("repo/tools/QuorvaneSettings.ini", "[Settings]\r\nReportOnAllMisaligned=1\r\n");

    struct Case {
        QString name;
        QStringList args;
        int code;
        bool needsDebugInfo = false;
    } cases[] = {
        {"reported", {"--format", "sarif", "--source-root", "..", "../build/firmware.lst", settings, list}, 1},
        {"hostile", {"--format", "sarif", "--source-root", "..", "../build/odd name #1.lst", settings, list}, 1},
        {"untracked", {"--format", "sarif", "../src/../build/missing.lst", settings, list}, 2},
        {"outside", {"--format", "sarif", "--source-root", Path("repo/src"), "../build/firmware.lst", settings, list}, 1},
        // The sources were built in /src/fixture: relative to it, or file URIs.
        {"declared", {"--format", "sarif", "--source-root", "/src/fixture", "../build/debug.elf", settings, list}, 1, true},
        {"declared outside", {"--format", "sarif", "../build/debug.elf", settings, list}, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        if (c.needsDebugInfo && !DebugInfoSupported())
            continue;
        const TRun r = Check("repo/src", c.args);
        ASSERT_EQ(r.code, c.code) << r.err.toStdString();
        Write(c.name + ".sarif", r.out.toUtf8());
        ExpectValidSarif(Path(c.name + ".sarif"), dir.path());
    }
    const QJsonObject run = QJsonDocument::fromJson(Read("reported.sarif")).object()["runs"].toArray()[0].toObject();
    const QJsonArray results = run["results"].toArray();
    ASSERT_EQ(results.size(), 3); // varOdd, varDw, constOdd
    const QJsonObject location =
        results[0].toObject()["locations"].toArray()[0].toObject()["physicalLocation"].toObject();
    EXPECT_EQ(location["artifactLocation"].toObject()["uri"].toString(), "build/firmware.lst");
    EXPECT_EQ(location["region"].toObject()["startLine"].toInt(), 6); // varOdd's line
    if (!DebugInfoSupported())
        return;
    const QJsonArray declared = QJsonDocument::fromJson(Read("declared.sarif"))
                                    .object()["runs"].toArray()[0].toObject()["results"].toArray();
    ASSERT_FALSE(declared.isEmpty());
    const QJsonObject first = declared[0].toObject(); // g_shifted, the most severe kind
    EXPECT_EQ(first["ruleId"].toString(), "QV1004");
    EXPECT_EQ(first["locations"].toArray()[0].toObject()["physicalLocation"].toObject()["artifactLocation"].toObject()["uri"].toString(),
              "src/debug/shifted.c");
    EXPECT_EQ(first["relatedLocations"].toArray()[0].toObject()["physicalLocation"].toObject()["artifactLocation"].toObject()["uri"].toString(),
              "file://" + Path("repo/build/debug.elf"));
}

TEST_F(CheckCi, BaselineFailsOnlyOnNewIdentifiers)
{
    Repository("repo");
    const QStringList state = {"tools/QuorvaneSettings.ini", "tools/Quorvane.ini"};
    const TRun first = Check("repo", QStringList{"--format", "json", "build/firmware.lst"} + state);
    ASSERT_EQ(first.code, 1);
    Write("repo/baseline.json", first.out.toUtf8());

    // The same findings: known, so the run passes.
    const TRun same = Check("repo", QStringList{"--baseline", "baseline.json", "build/firmware.lst"} + state);
    EXPECT_EQ(same.code, 0) << same.out.toStdString();
    EXPECT_TRUE(same.out.startsWith(kThreeReported)) << "text keeps the report";
    EXPECT_TRUE(same.out.contains("0 new, 3 known, 0 fixed")) << same.out.toStdString();

    // varOdd fixed, varOk now misaligned and listed: one new, one fixed.
    QByteArray moved = kListing;
    moved.replace("0xA0000000    [4]    varOk", "0xA0000006    [4]    varOk");
    moved.replace("0xA0000001    [1]    varOdd", "0xA0000004    [1]    varOdd");
    Write("repo/build/firmware.lst", moved);
    Write("repo/tools/Quorvane.ini",
          "[../build/firmware.lst]\r\nIdentifierCount=4\r\nId_0=varOdd\r\nId_1=varDw\r\nId_2=constOdd\r\n"
          "Id_3=varOk\r\nNotificationType=0\r\n\r\n");
    const TRun json =
        Check("repo", QStringList{"--format", "json", "--baseline", "baseline.json", "build/firmware.lst"} + state);
    EXPECT_EQ(json.code, 1);
    const QJsonObject root = QJsonDocument::fromJson(json.out.toUtf8()).object();
    QStringList states;
    for (const auto& v : root["reported"].toArray())
        states << v.toObject()["name"].toString() + "=" + v.toObject()["baselineState"].toString();
    EXPECT_EQ(states, (QStringList{"varOk=new", "varDw=unchanged", "constOdd=unchanged"}));
    ASSERT_EQ(root["fixed"].toArray().size(), 1);
    EXPECT_EQ(root["fixed"].toArray()[0].toObject()["name"].toString(), "varOdd");
    EXPECT_EQ(root["exitCode"].toInt(), 1);

    const TRun github =
        Check("repo", QStringList{"--format", "github", "--baseline", "baseline.json", "build/firmware.lst"} + state);
    EXPECT_EQ(github.code, 1);
    const QStringList lines = github.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << github.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith("::error file=build/firmware.lst,")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains("::varOk at 0xA0000006 [4]: ")) << lines[0].toStdString();

    const TRun markdown =
        Check("repo", QStringList{"--format", "markdown", "--baseline", "baseline.json", "build/firmware.lst"} + state);
    EXPECT_TRUE(markdown.out.contains("| varOk | Misaligned \\(to DWord\\) | 0xA0000006 | 4 | V |"))
        << markdown.out.toStdString();
    EXPECT_TRUE(markdown.out.contains("Fixed since the baseline:"));

    // Malformed, missing, or a folder: exit 2 naming the file, nothing run.
    Write("repo/broken.json", "{\"reported\": [");
    QFile::remove(Path("repo/build/firmware.lst.misaligned"));
    for (const QString& bad : {QStringLiteral("broken.json"), QStringLiteral("missing.json"), QStringLiteral("tools")}) {
        SCOPED_TRACE(bad.toStdString());
        const TRun r = Check("repo", QStringList{"--baseline", bad, "build/firmware.lst"} + state);
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(r.err.contains(bad)) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(Path("repo/build/firmware.lst.misaligned")));
    }
}

} // namespace

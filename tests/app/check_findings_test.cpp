// quorvane-check's findings beyond name and address, in every format: the declaration
// (file and line) where the debug information gives it, the type and its alignment, the
// object before and the gap, the fix; and findings without a declaration (a listing, an
// ELF file without debug information), which stay at the file they were read from.

#include "tests/app/CheckProgramSupport.h"
#include "tests/elf/CompiledFirmware.h"
#include "tests/elf/ElfImageBuilder.h"

#include "elf/DebugInfo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <map>

namespace {

using namespace quorvane_test;

// debug.elf's sources were built in /src/fixture.
const QString kRoot = QStringLiteral("/src/fixture");
// The reason and the advice for g_shifted as one sentence, with %1 standing for the declaring file
// as the run at hand spells it. g_pad ends at 0x20000032 + 1 = 0x20000033, where g_shifted starts,
// hence the gap of 0. Text, gcc, GitHub and JUnit print it whole; JSON, SARIF and Markdown split
// it at the semicolon.
const QString kShiftedWhyFix = QStringLiteral(
    "after g_pad at 0x20000032 [1], gap 0 bytes; its type needs 4-byte alignment: add "
    "__attribute__((aligned(4))) to its declaration at %1:5, or mend the linker script, section "
    "or absolute address that places it here");

// Each test gets its own copy of the example build with debug information, and may add listings or
// freshly built images next to it. The path in `debug` is the one list entries must name. Tests
// that look at declarations skip themselves, or the cases concerned, when DebugInfoSupported says
// no.
class CheckFindings : public CheckProgramTest {
protected:
    QString debug;

    // A failed ASSERT in the base SetUp leaves only that function, so this one has to look before
    // it copies into a folder that may not be there.
    void SetUp() override
    {
        CheckProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        debug = Path("debug.elf");
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVANE_SOURCE_DIR "/examples/elf/debug.elf"), debug));
    }

    // Output that is not JSON yields an empty object instead of an error. Callers therefore check
    // the exit code or the size of an array before they trust what is in it.
    static QJsonObject Json(const TRun& r) { return QJsonDocument::fromJson(r.out.toUtf8()).object(); }
};

// A word at an odd address is reported with an empty must-be-aligned list, at the line
// that declares it, in every format.
TEST_F(CheckFindings, WordBelowItsTypesAlignmentIsFoundAtItsDeclarationInEveryFormat)
{
    if (!DebugInfoSupported())
        GTEST_SKIP() << "built without a DWARF library";
    // With type 0 and no names nothing is asked to be aligned, so the one finding comes from the
    // type alone: uint32_t needs 4 bytes and 0x20000033 leaves 3 when divided by 4.
    Track(debug, {}, 0);
    const QStringList rooted = {"--source-root", kRoot};
    // The sources lie below /src/fixture, so with that root the declaration reads
    // src/debug/shifted.c in every output.
    const QString why = kShiftedWhyFix.arg("src/debug/shifted.c");

    const TRun json = Check(rooted + QStringList{"--format", "json", debug});
    ASSERT_EQ(json.code, 1) << json.err.toStdString();
    const QJsonArray reported = Json(json)["reported"].toArray();
    ASSERT_EQ(reported.size(), 1) << json.out.toStdString();
    const QJsonObject shifted = reported[0].toObject();
    EXPECT_EQ(shifted["name"].toString(), "g_shifted");
    EXPECT_EQ(shifted["status"].toString(), "Misaligned (for its type)");
    EXPECT_EQ(shifted["line"].toInt(-1), 0); // the existing fields stay
    // The declaration has a field of its own, apart from `line`, which speaks of the file that was
    // read and stays 0 for an ELF file.
    EXPECT_EQ(shifted["source"].toObject(), (QJsonObject{{"file", "src/debug/shifted.c"}, {"line", 5}}));
    EXPECT_EQ(shifted["type"].toString(), "uint32_t");
    EXPECT_EQ(shifted["alignment"].toInt(), 4);
    EXPECT_EQ(shifted["before"].toObject(),
              (QJsonObject{{"name", "g_pad"}, {"address", "0x20000032"}, {"size", "1"}}));
    EXPECT_EQ(shifted["gap"].toInt(-1), 0);
    // An empty string is a suffix of any string, so the second condition is needed to notice a
    // missing fix.
    EXPECT_TRUE(why.endsWith(shifted["fix"].toString()) && !shifted["fix"].toString().isEmpty())
        << shifted["fix"].toString().toStdString();

    const TRun gcc = Check(rooted + QStringList{"--format", "gcc", debug});
    EXPECT_EQ(gcc.code, 1);
    // Compared whole, so this is also the proof that the run prints a single line and nothing
    // around it. The rule id at the end is the same one SARIF uses.
    EXPECT_EQ(gcc.out, "src/debug/shifted.c:5: error: g_shifted Misaligned (for its type) at 0x20000033 [4]: " + why
                           + " [QV1004]\n");

    const TRun github = Check(rooted + QStringList{"--format", "github", debug});
    EXPECT_EQ(github.code, 1);
    // The line break right after the text shows that nothing is appended to the message; what
    // follows the first annotation is left open.
    EXPECT_TRUE(github.out.startsWith("::error file=src/debug/shifted.c,line=5,title=Misaligned (for its type)::"
                                      "g_shifted at 0x20000033 [4]: "
                                      + why + "\n"))
        << github.out.toStdString();

    const TRun text = Check(rooted + QStringList{debug});
    // No settings are written in this test, so the list gives the bare name, without address and
    // size.
    EXPECT_EQ(text.out, "Misaligned identifiers: \ng_shifted\n\nWhy and fix:\ng_shifted: " + why + "\n");

    const TRun markdown = Check(rooted + QStringList{"--format", "markdown", debug});
    const QStringList table = markdown.out.split('\n').filter(QRegularExpression("^\\|"));
    // Heading, separator and one finding make three rows.
    ASSERT_EQ(table.size(), 3) << markdown.out.toStdString();
    EXPECT_EQ(table[0], "| Name | Status | Address | Size | Kind | Line | Why | Fix |");
    // Markdown's special characters arrive with a backslash, as in g\_pad, so that names show as
    // they are written. The Line cell is empty where JSON says 0, and reason and advice stand in
    // separate cells.
    EXPECT_TRUE(table[2].contains("| V |  | after g\\_pad at 0x20000032 \\[1\\]\\, gap 0 bytes | its type needs 4\\-byte"))
        << table[2].toStdString();

    const TRun junit = Check(rooted + QStringList{"--format", "junit", debug});
    EXPECT_EQ(ReadJUnit(junit.out).Names("failure"), QStringList{"g_shifted"});
    EXPECT_TRUE(junit.out.contains("0x20000033 [4] g_shifted (kind V)\n" + why)) << junit.out.toStdString();

    // SARIF: its own rule, at the source; the ELF file is related.
    const TRun sarif = Check(rooted + QStringList{"--format", "sarif", debug});
    // The result, its rule and its paths refer to one another inside the run, so the references
    // are checked together with what they point to.
    const QJsonObject run = Json(sarif)["runs"].toArray()[0].toObject();
    const QJsonArray rules = run["tool"].toObject()["driver"].toObject()["rules"].toArray();
    // The documentation installed with the tool (code scanning asks for one).
    EXPECT_EQ(run["tool"].toObject()["driver"].toObject()["informationUri"].toString(), "man:quorvane-check(1)");
    // All four rules are described although only one is used here, so a rule's index does not
    // depend on the findings. The ruleIndex of 3 below counts from 0 and has to lead to QV1004.
    ASSERT_EQ(rules.size(), 4);
    EXPECT_EQ(rules[3].toObject()["id"].toString(), "QV1004");
    EXPECT_EQ(rules[3].toObject()["properties"].toObject()["status"].toString(), "Misaligned (for its type)");
    // The slash at the end matters: when a relative URI is resolved, the last segment of a base
    // without one is replaced, and src/debug/shifted.c would land in /src.
    EXPECT_EQ(run["originalUriBaseIds"].toObject()["SRCROOT"].toObject()["uri"].toString(), "file:///src/fixture/");
    const QJsonObject result = run["results"].toArray()[0].toObject();
    EXPECT_EQ(result["ruleId"].toString(), "QV1004");
    EXPECT_EQ(result["ruleIndex"].toInt(), 3);
    // The same words as in the template, cut at its semicolon into a "Why" and a "Fix" sentence,
    // each closed with a full stop.
    EXPECT_EQ(result["message"].toObject()["text"].toString(),
              "g_shifted at 0x20000033 [4]: Misaligned (for its type). Why: after g_pad at 0x20000032 [1], gap 0 "
              "bytes. Fix: its type needs 4-byte alignment: add __attribute__((aligned(4))) to its declaration at "
              "src/debug/shifted.c:5, or mend the linker script, section or absolute address that places it here.");
    // In SARIF, `fixes` holds text replacements that a tool can apply. The advice here is for a
    // person to weigh, so it stays in the message.
    EXPECT_FALSE(result.contains("fixes"));
    const QJsonObject at = result["locations"].toArray()[0].toObject()["physicalLocation"].toObject();
    // The path is relative and names its base; joined with SRCROOT it gives
    // /src/fixture/src/debug/shifted.c.
    EXPECT_EQ(at["artifactLocation"].toObject(),
              (QJsonObject{{"uri", "src/debug/shifted.c"}, {"uriBaseId", "SRCROOT"}}));
    EXPECT_EQ(at["region"].toObject()["startLine"].toInt(), 5);
    const QJsonArray related = result["relatedLocations"].toArray();
    ASSERT_EQ(related.size(), 1);
    const QJsonObject elfAt = related[0].toObject()["physicalLocation"].toObject();
    // Outside the source root: a file URI.
    EXPECT_EQ(elfAt["artifactLocation"].toObject()["uri"].toString(), "file://" + debug);
    EXPECT_FALSE(elfAt.contains("region"));
}

// Findings that the debug information places, beside ones it cannot say everything
// about, and paths outside the source root.
TEST_F(CheckFindings, DeclarationsTypesAndNeighboursInJson)
{
    if (!DebugInfoSupported())
        GTEST_SKIP() << "built without a DWARF library";
    // Two names are listed and three findings expected, as g_shifted is reported for its type
    // without being listed. No source root is given, so declarations keep their absolute paths.
    Track(debug, {"g_Flag", "g_header"}, 0);
    const TRun json = Check({"--format", "json", debug});
    ASSERT_EQ(json.code, 1) << json.err.toStdString();
    const QJsonArray reported = Json(json)["reported"].toArray();
    ASSERT_EQ(reported.size(), 3) << json.out.toStdString();
    // One row per finding, in report order. `alignment` is a JSON value so that null can be
    // expected, and a null `fix` means the text is not compared in this test.
    struct Expected {
        const char* name;
        int line;
        const char* type;
        QJsonValue alignment;
        QJsonObject before;
        const char* fix;
    } expected[] = {
        {"g_Flag", 11, "uint8_t", 1, {{"name", "g_flag"}, {"address", "0x2000001C"}, {"size", "1"}},
         "add __attribute__((aligned(4))) to its declaration at /src/fixture/src/debug/main.c:11"},
        // Packed or not cannot be told from its members' offsets: no alignment.
        {"g_header", 17, "struct Header", QJsonValue::Null,
         {{"name", "g_wireB"}, {"address", "0x20000029"}, {"size", "5"}},
         "add __attribute__((aligned(4))) to its declaration at /src/fixture/src/debug/main.c:17"},
        {"g_shifted", 5, "uint32_t", 4, {{"name", "g_pad"}, {"address", "0x20000032"}, {"size", "1"}}, nullptr},
    };
    // In each row the neighbour ends where the object starts, so the gap is 0 throughout. For
    // g_header that is 0x20000029 + 5 = 0x2000002E.
    for (int i = 0; i < 3; ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.name);
        const QJsonObject o = reported[i].toObject();
        EXPECT_EQ(o["name"].toString(), e.name);
        // The third finding is the only one declared in shifted.c.
        const QString file = i == 2 ? "/src/fixture/src/debug/shifted.c" : "/src/fixture/src/debug/main.c";
        EXPECT_EQ(o["source"].toObject(), (QJsonObject{{"file", file}, {"line", e.line}}));
        EXPECT_EQ(o["type"].toString(), e.type);
        // Compared as a JSON value, since toInt would turn the null of g_header into a 0 and hide
        // the difference between unknown and zero.
        EXPECT_EQ(o["alignment"], e.alignment);
        EXPECT_EQ(o["before"].toObject(), e.before);
        EXPECT_EQ(o["gap"].toInt(-1), 0);
        if (e.fix)
            EXPECT_EQ(o["fix"].toString(), e.fix);
    }
}

// What editors read: one line per finding, exactly; without a declaration the file read
// and its line (0 for an ELF file), known findings of a baseline as warnings, a failed
// run as the tool's error.
TEST_F(CheckFindings, GccLinesAtTheDeclarationElseAtTheFileRead)
{
    // The listing adds a variable reported as "Not found". Its gap can be checked by hand: varDw
    // at 0xA0000002 with 2 bytes ends at 0xA0000004, and lostVar at 0xA0000010 lies 12 bytes
    // further on.
    Write("app.lst", kListingWithLostVar);
    TElfImageBuilder b(false, false);
    // g_first covers 0x20000001 to 0x20000004, so g_next at 0x20000005 follows with no gap. Both
    // addresses are odd, and each object shows one form of the advice: the first of a section, and
    // one that follows another directly.
    b.AddObject("g_first", 0x20000001, 4, true);
    b.AddObject("g_next", 0x20000005, 2, true);
    Write("plain.elf", b.Build());
    // A single list serves all the cases. The entries of type 1 without names have every
    // misaligned object of their file reported, while the type 0 entry asks only for g_header and
    // leaves g_shifted to its type.
    Write("exe/Quorvane.ini", ListEntry(Path("app.lst"), {}, 1) + ListEntry(Path("plain.elf"), {}, 1)
                                  + ListEntry(debug, {"g_header"}, 0));
    // Only varOdd is known, so in the baseline case its line turns into a warning while varDw
    // stays an error and keeps the exit code at 1.
    Write("baseline.json", R"json({"reported": [{"name": "varOdd", "status": "Misaligned (odd address)"}]})json");

    struct Case {
        const char* name;
        QString cwd;
        QStringList args;
        int code;
        // Text that ends with a line break is the entire expected output; text without one is only
        // how the output must begin. The shorter cases use this to check the path and severity
        // without repeating the rest.
        QString out;
        bool needsDebugInfo = false;
    } cases[] = {
        {"listing: its lines; the first constant has nothing before it", "", {"app.lst"}, 1,
         "app.lst:6: error: varOdd Misaligned (odd address) at 0xA0000001 [1]: after varOk at 0xA0000000 [4], "
         "overlapping it; align it to 4 bytes where it is declared [QV1001]\n"
         "app.lst:7: error: varDw Misaligned (to DWord) at 0xA0000002 [2]: after varOdd at 0xA0000001 [1], gap 0 "
         "bytes; it follows varOdd with no gap, so nothing asks for more alignment: align it to 4 bytes where it is "
         "declared [QV1002]\n"
         "app.lst:8: error: lostVar Not found at 0xA0000010 [4]: after varDw at 0xA0000002 [2], gap 12 bytes "
         "[QV1003]\n"
         "app.lst:13: error: constOdd Misaligned (odd address) at 0xB0000003 [4]: first in its section; the first "
         "object of its section starts at 0xB0000003, not a multiple of 4: align the section's start in the "
         "linker script, or align it to 4 bytes where it is declared [QV1001]\n"},
        {"known from the baseline: a warning", "", {"--baseline", Path("baseline.json"), "app.lst"}, 1,
         "app.lst:6: warning: varOdd Misaligned (odd address) at 0xA0000001 [1]: after varOk at 0xA0000000 [4], "
         "overlapping it; align it to 4 bytes where it is declared [QV1001]\napp.lst:7: error: varDw"},
        {"ELF without debug information: line 0", "", {"plain.elf"}, 1,
         "plain.elf:0: error: g_first Misaligned (odd address) at 0x20000001 [4]: first in its section; no debug "
         "information: the first object of its section starts at 0x20000001, not a multiple of 4: align the "
         "section's start in the linker script, or align it to 4 bytes where it is declared [QV1001]\n"
         "plain.elf:0: error: g_next Misaligned (odd address) at 0x20000005 [2]: after g_first at 0x20000001 [4], "
         "gap 0 bytes; no debug information: it follows g_first with no gap, so nothing asks for more alignment: "
         "align it to 4 bytes where it is declared [QV1001]\n"},
        {"a file outside the current folder: absolute", "sub", {Path("app.lst")}, 1,
         Path("app.lst") + ":6: error: varOdd"},
        {"relative to the source root", "sub", {"--source-root", "..", Path("app.lst")}, 1,
         "app.lst:6: error: varOdd"},
        {"declarations outside the current folder are absolute", "", {debug}, 1,
         "/src/fixture/src/debug/main.c:17: error: g_header Misaligned (to DWord) at 0x2000002E [4]: after g_wireB "
         "at 0x20000029 [5], gap 0 bytes; add __attribute__((aligned(4))) to its declaration at "
         "/src/fixture/src/debug/main.c:17 [QV1002]\n"
         "/src/fixture/src/debug/shifted.c:5: error: g_shifted Misaligned (for its type) at 0x20000033 [4]: "
             + kShiftedWhyFix.arg("/src/fixture/src/debug/shifted.c") + " [QV1004]\n",
         true},
        {"listing missing", "", {Path("missing.lst")}, 2,
         "quorvane-check: error: Input file not found: \"" + Path("missing.lst") + "\"\n"},
    };
    // The folder stays empty but has to exist, as a process cannot start in a missing one. Run
    // from there, app.lst lies outside the current folder.
    ASSERT_TRUE(QDir().mkpath(Path("sub")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the case that reads declarations depends on the DWARF library; the others still run
        // without it.
        if (c.needsDebugInfo && !DebugInfoSupported())
            continue;
        const TRun r = Check(c.cwd, QStringList{"--format", "gcc"} + c.args);
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        if (c.out.endsWith('\n'))
            EXPECT_EQ(r.out, c.out);
        else
            EXPECT_TRUE(r.out.startsWith(c.out)) << r.out.toStdString();
    }

    // --output takes it too, beside another format.
    const TRun both = Check({"--format", "json", "--output", "gcc=" + Path("out.txt"), "plain.elf"});
    // JSON goes to standard output as usual and the gcc lines go to the named file, both from one
    // run.
    EXPECT_EQ(both.code, 1) << both.err.toStdString();
    EXPECT_TRUE(Read("out.txt").startsWith("plain.elf:0: error: g_first ")) << Read("out.txt").toStdString();
}

// The same build in two folders, with a library whose debug information names
// /build/...: a team's list file finds the same statics in both, and every output is the
// same but for the folder SARIF gives as the base of its paths.
TEST_F(CheckFindings, TheSameBuildInAnotherFolderGivesTheSameOutputs)
{
    if (!DebugInfoSupported() || !HaveGcc())
        GTEST_SKIP() << "needs a DWARF library and gcc";
    // What the first folder gave, by format. The second pass compares with it, so any trace of the
    // project's own location shows up as a difference.
    std::map<QString, QString> first;
    for (const QString& folder : {QStringLiteral("one"), QStringLiteral("elsewhere/deeper/two")}) {
        SCOPED_TRACE(folder.toStdString());
        // The builder returns an empty string on success and otherwise a message, which the failed
        // comparison then prints.
        ASSERT_EQ(BuildProjectWithLibrary(Path(folder)), QString());
        const QString proj = folder + "/proj";
        // The section is relative to the list file in tools/, so ../fw.elf means the image of
        // whichever copy is being checked. The statics are named by source file without any
        // absolute path, which lets one list serve both copies.
        Write(proj + "/tools/Quorvane.ini", ListEntry("../fw.elf", {"s_rx (drivers/uart.c)", "s_pool (pool.c)"}, 0));
        Write(proj + "/tools/QuorvaneSettings.ini", "[Settings]\r\n");
        for (const QString& format : QStringList{"json", "sarif", "gcc", "text"}) {
            // Settings, list and image are given relative to the project folder, so the two runs
            // have identical arguments and differ only in where they start.
            const TRun r = Check(proj, {"--format", format, "--settings", "tools/QuorvaneSettings.ini", "--list-file",
                                        "tools/Quorvane.ini", "fw.elf"});
            EXPECT_EQ(r.code, 1) << r.err.toStdString() << r.out.toStdString();
            QString out = r.out;
            if (format == "json") {
                QStringList names;
                for (const QJsonValue v : Json(r)["reported"].toArray())
                    names << v.toObject()["name"].toString();
                // Equal outputs alone would also result if both runs failed in the same way; the
                // names make sure that both listed statics were found.
                EXPECT_EQ(names, QStringList({"s_rx (drivers/uart.c)", "s_pool (pool.c)"})) << out.toStdString();
            }
            if (format == "sarif") {
                QJsonObject sarif = Json(r);
                QJsonArray runs = sarif["runs"].toArray();
                QJsonObject run = runs[0].toObject();
                // Without --source-root the base is the folder the check runs in, which is the one
                // value that may rightly differ between the copies. It is checked here and then
                // taken out before the comparison.
                EXPECT_EQ(run["originalUriBaseIds"].toObject()["SRCROOT"].toObject()["uri"].toString(),
                          QUrl::fromLocalFile(Path(proj) + '/').toString());
                run.remove("originalUriBaseIds");
                // Qt's JSON values are copies, so the shortened run has to be put back into the
                // array, and the array into the document, for the change to show.
                runs[0] = run;
                sarif["runs"] = runs;
                out = QString::fromUtf8(QJsonDocument(sarif).toJson());
            }
            if (first.count(format))
                EXPECT_EQ(out, first[format]) << format.toStdString();
            else
                first[format] = out;
        }
    }
    // The project's own source is printed relative to the folder of the run.
    EXPECT_TRUE(first["gcc"].startsWith("drivers/uart.c:1: error: s_rx (drivers/uart.c) Misaligned (odd address)"))
        << first["gcc"].toStdString();
    // The library was built under /build, outside either copy, so its path stays absolute and is
    // still the same in both. The leading line break ties the match to the start of a line.
    EXPECT_TRUE(first["gcc"].contains("\n/build/lib/pool.c:1: error: s_pool (pool.c) ")) << first["gcc"].toStdString();
}

// -fdebug-prefix-map=$ROOT=. with each unit compiled in its own folder: what an editor
// opens is the file, found under the source root, else beside the ELF file.
TEST_F(CheckFindings, ARelativeCompileFolderLeadsToTheFile)
{
    if (!DebugInfoSupported() || !HaveGcc())
        GTEST_SKIP() << "needs a DWARF library and gcc";
    // DWARF 5 numbers the folders and files of its line table from 0 and version 4 from 1, so
    // finding the file is tried with both. Each version gets a project folder of its own.
    for (const int dwarf : {4, 5}) {
        SCOPED_TRACE(dwarf);
        const QString root = "dwarf" + QString::number(dwarf);
        ASSERT_EQ(BuildMappedPerFolder(Path(root), dwarf), QString());
        ASSERT_TRUE(QDir().mkpath(Path(root + "/build")));
        // The copy in build/ has no sources beside it: drivers/uart.c lies one folder up. This
        // image can lead to the file only through the source root, while the original finds it
        // next to itself.
        ASSERT_TRUE(QFile::copy(Path(root + "/fw.elf"), Path(root + "/build/fw.elf")));
        Write("exe/Quorvane.ini",
              ListEntry(Path(root + "/fw.elf"), {}, 0) + ListEntry(Path(root + "/build/fw.elf"), {}, 0));
        // Both ways must end in the same line, with the path as seen from the project folder.
        const QString line = "drivers/uart.c:2: error: s_count (drivers/uart.c) Misaligned (for its type)";
        struct Case {
            const char* what;
            QString cwd;
            QStringList args;
        } cases[] = {
            {"beside the ELF file", root, {"fw.elf"}},
            {"under the source root", "", {"--source-root", root, Path(root + "/build/fw.elf")}},
        };
        // The second case starts in the temporary folder and gives the root as a relative path, so
        // the root too has to be resolved from the current folder.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const TRun r = Check(c.cwd, QStringList{"--format", "gcc"} + c.args);
            EXPECT_EQ(r.code, 1) << r.err.toStdString();
            EXPECT_TRUE(r.out.startsWith(line)) << r.out.toStdString();
        }
    }
}

// A listing has no declarations: its findings stay at its lines, and still say why.
TEST_F(CheckFindings, ListingFindingsStayAtTheListing)
{
    Write("app.lst", kListing);
    // With type 1 and no names, all the misaligned identifiers of the listing are reported:
    // varOdd, varDw and constOdd, in that order.
    Track(Path("app.lst"), {}, 1);
    const TRun json = Check({"--format", "json", "app.lst"});
    ASSERT_EQ(json.code, 1) << json.err.toStdString();
    const QJsonArray reported = Json(json)["reported"].toArray();
    ASSERT_EQ(reported.size(), 3);
    for (const QJsonValue v : reported) {
        const QJsonObject o = v.toObject();
        SCOPED_TRACE(o["name"].toString().toStdString());
        // isNull is false for a key that is not there, so the fields have to be present and say
        // null. A reader of the JSON can count on the same keys for listings and for ELF files.
        for (const char* key : {"source", "type", "alignment"})
            EXPECT_TRUE(o[key].isNull()) << key;
        EXPECT_FALSE(o["fix"].toString().isEmpty());
    }
    const QJsonObject constOdd = reported[2].toObject();
    EXPECT_EQ(constOdd["name"].toString(), "constOdd");
    // Neighbours are sought within a section: the variables listed earlier do not count as coming
    // before the first constant, and without a neighbour there is no gap to state.
    EXPECT_TRUE(constOdd["before"].isNull()) << "the first constant";
    EXPECT_TRUE(constOdd["gap"].isNull());
    EXPECT_EQ(reported[1].toObject()["before"].toObject()["name"].toString(), "varOdd");

    const TRun sarif = Check({"--format", "sarif", "app.lst"});
    const QJsonObject result =
        Json(sarif)["runs"].toArray()[0].toObject()["results"].toArray()[0].toObject(); // varOdd
    const QJsonObject at = result["locations"].toArray()[0].toObject()["physicalLocation"].toObject();
    // The listing itself is the location, given relative to the current folder.
    EXPECT_EQ(at["artifactLocation"].toObject(), (QJsonObject{{"uri", "app.lst"}, {"uriBaseId", "SRCROOT"}}));
    EXPECT_EQ(at["region"].toObject()["startLine"].toInt(), 6);
    // With an ELF file the declaration is the location and the image the related place. Here both
    // would be the listing, so there is nothing to relate.
    EXPECT_FALSE(result.contains("relatedLocations"));

    const TRun github = Check({"--format", "github", "app.lst"});
    EXPECT_TRUE(github.out.startsWith("::error file=app.lst,line=6,title=Misaligned (odd address)::varOdd at "
                                      "0xA0000001 [1]: after varOk at 0xA0000000 [4], overlapping it; align it to 4 "
                                      "bytes where it is declared\n"))
        << github.out.toStdString();
}

} // namespace

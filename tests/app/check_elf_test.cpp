// quorvane-check on an ELF file: a tracked firmware reported in every format, and a
// damaged one refused with exit code 2. The binary runs from a temporary folder so its
// default state files are the test's own.

#include "tests/app/CheckProgramSupport.h"
#include "tests/elf/ElfImageBuilder.h"

#include "elf/DebugInfo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

using namespace quorvane_test;
using quorvane_test::TElfImageBuilder;

// Each test starts with a sound firmware image in its temporary folder, at the path in `elf`. A
// test lists names for that path with Track, runs the program through Check and reads back what
// came out. Tests that need another image copy or build it beside this one.
class CheckElf : public CheckProgramTest {
protected:
    QString elf;

    // The base class prepares the folder first, since Path and the copy rely on it. A fatal
    // failure there returns only from the base SetUp, hence the check that stops this one from
    // going on.
    void SetUp() override
    {
        CheckProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        // Recognised by its content: the name says nothing.
        elf = Path("firmware.out");
        // QFile::copy returns false when the source is missing or the target already exists, so a
        // stale or absent example stops the test here and not in a later comparison.
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVANE_SOURCE_DIR "/examples/elf/firmware.elf"), elf));
    }
};

// One list and one settings file serve all the runs, so differences between the outputs come from
// the format alone. Text, JSON and JUnit give the variables first and then the constant; SARIF,
// GitHub and Markdown give odd addresses first, which is why the same finding is looked up under
// different indexes below.
TEST_F(CheckElf, TrackedFirmwareIsReportedInEveryFormat)
{
    // Five names are listed and three come back: g_u8 and s_counter (uart.c) are tracked but must
    // stay out of the reports.
    const QStringList listed = {"g_u8", "g_packedB", "s_counter (uart.c)", "board::Uart::s_instances",
                                "k_packedB"};
    Track(elf, listed, 0);
    // With this setting each line of the text report carries address and size before the name, as
    // in "0x20000017 [3] g_packedB"; without it the name stands alone.
    Settings("SaveAddressesAndSizes=1\r\n");

    const TRun text = Check({elf});
    EXPECT_EQ(text.code, 1) << text.err.toStdString();
    // k_packedB comes last although 0x080000C1 is the lowest address, because constants follow
    // variables. BoxPart narrows the comparison to the list, without the explanations that the
    // text format puts after it.
    EXPECT_EQ(BoxPart(text.out), "Misaligned identifiers: \n"
                        "0x20000017 [3] g_packedB\n"
                        "0x2000007E [1] board::Uart::s_instances\n"
                        "0x080000C1 [7] k_packedB\n");

    const TRun json = Check({"--format", "json", elf});
    EXPECT_EQ(json.code, 1);
    const QJsonObject root = QJsonDocument::fromJson(json.out.toUtf8()).object();
    // The counts reach beyond the list, with 26 identifiers and 8 candidates against five listed
    // names and three findings. Changing the example firmware can therefore move them even when
    // the findings stay the same.
    EXPECT_EQ(root["counts"].toObject()["identifiers"].toInt(), 26);
    EXPECT_EQ(root["counts"].toObject()["candidates"].toInt(), 8);
    const QJsonArray reported = root["reported"].toArray();
    ASSERT_EQ(reported.size(), 3) << json.out.toStdString();
    const QJsonObject statics = reported[1].toObject();
    EXPECT_EQ(statics["name"].toString(), "board::Uart::s_instances");
    // 0x2000007E is even but leaves 2 when divided by 4, hence "to DWord"; the other two
    // addresses, ending in 17 and C1, are odd.
    EXPECT_EQ(statics["status"].toString(), "Misaligned (to DWord)");
    EXPECT_EQ(statics["address"].toString(), "0x2000007E");
    EXPECT_EQ(statics["size"].toString(), "1");
    EXPECT_EQ(statics["kind"].toString(), "V");
    // The default of -1 tells a field that says 0 from one that is absent or not a number.
    EXPECT_EQ(statics["line"].toInt(-1), 0); // an object file has no lines
    EXPECT_EQ(reported[2].toObject()["kind"].toString(), "C");

    const TRun junit = Check({"--format", "junit", elf});
    EXPECT_EQ(junit.code, 1);
    const TJUnitReport report = ReadJUnit(junit.out);
    // The output must parse as a report before its names mean anything; an error here would
    // otherwise show up only as a puzzling difference in the names.
    ASSERT_TRUE(report.error.isEmpty()) << report.error.toStdString();
    EXPECT_EQ(report.Names("failure"), (QStringList{"g_packedB", "board::Uart::s_instances", "k_packedB"}));

    // An object file has no lines: the findings are located at the file alone.
    const TRun sarif = Check({"--format", "sarif", elf});
    EXPECT_EQ(sarif.code, 1);
    const QJsonArray results = QJsonDocument::fromJson(sarif.out.toUtf8())
                                   .object()["runs"].toArray()[0].toObject()["results"].toArray();
    ASSERT_EQ(results.size(), 3) << sarif.out.toStdString();
    QStringList rules;
    for (const QJsonValue r : results)
        rules << r.toObject()["ruleId"].toString();
    // The odd addresses first.
    EXPECT_EQ(rules, (QStringList{"QV1001", "QV1001", "QV1002"}));
    // Index 2 is board::Uart::s_instances, which was index 1 in JSON: its address is even, so both
    // odd ones go before it.
    const QJsonObject where =
        results[2].toObject()["locations"].toArray()[0].toObject()["physicalLocation"].toObject();
    // SARIF counts lines from 1, so the 0 that JSON gives cannot be passed on as a startLine; the
    // whole region is left out.
    EXPECT_FALSE(where.contains("region"));
    EXPECT_TRUE(results[2].toObject()["message"].toObject()["text"].toString().startsWith(
        "board::Uart::s_instances at 0x2000007E [1]"));

    const TRun github = Check({"--format", "github", elf});
    EXPECT_EQ(github.code, 1);
    // Only annotation lines are kept, so other lines of the output do not upset the count.
    const QStringList annotations = github.out.split('\n').filter(QRegularExpression("^::error "));
    ASSERT_EQ(annotations.size(), 3) << github.out.toStdString();
    EXPECT_TRUE(annotations[0].contains("::g_packedB at 0x20000017 [3]: ")) << annotations[0].toStdString();
    EXPECT_FALSE(annotations[0].contains(",line=")) << annotations[0].toStdString();

    const TRun markdown = Check({"--format", "markdown", elf});
    EXPECT_EQ(markdown.code, 1);
    // Asking for an address drops the table's heading and separator rows, so index 0 is the first
    // finding.
    const QStringList rows = markdown.out.split('\n').filter(QRegularExpression("^\\| .*0x"));
    ASSERT_EQ(rows.size(), 3) << markdown.out.toStdString();
    // The constant is the second row, ahead of s_instances, because its address is odd.
    EXPECT_TRUE(rows[1].contains("0x080000C1") && rows[1].contains("| C |")) << rows[1].toStdString();
}

// Exit code 2 is also what an untracked or missing file gives, so the test lists the damaged file
// first and then asks for the message as well as the code.
TEST_F(CheckElf, DamagedFirmwareExitsWithTwoNamingTheFile)
{
    QFile in(elf);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    // 300 bytes keep the ELF header (52 or 64 bytes), so the content is still recognised as ELF.
    // The rest cannot be whole: 26 identifiers alone need at least 26 x 16 = 416 bytes of symbol
    // table.
    const QByteArray head = in.read(300);
    in.close();
    Write("cut.axf", head);
    const QString cut = Path("cut.axf");
    Write("exe/Quorvane.ini", "[" + cut.toUtf8() + "]\r\nIdentifierCount=1\r\nId_0=g_u8\r\n");
    for (const char* format : {"text", "json", "junit", "sarif", "github", "markdown", "gcc"}) {
        SCOPED_TRACE(format);
        const TRun r = Check({"--format", format, cut});
        EXPECT_EQ(r.code, 2);
        // Formats differ in the stream that carries the error; gcc, for one, puts it on standard
        // output. Both streams are searched together, and the path is compared in the platform's
        // own spelling.
        EXPECT_TRUE((r.err + r.out).contains(QDir::toNativeSeparators(cut))
                    && (r.err + r.out).contains("not a sound ELF file"))
            << r.err.toStdString();
    }
}

// A build with debug information: names from it, entries written under the names an
// earlier version gave (numbered, case-folded) still match and stderr says so, and a
// word at an odd address is reported whatever the list says.
TEST_F(CheckElf, DebugBuildMatchesOldNamesAndSaysSo)
{
    if (!DebugInfoSupported())
        GTEST_SKIP() << "built without a DWARF library";
    const QString debug = Path("debug.elf");
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVANE_SOURCE_DIR "/examples/elf/debug.elf"), debug));
    // None of these four is a current name, so each entry matches only through its older form.
    // g_shifted is left out on purpose and still has to appear in the report, because it breaks
    // the alignment of its own type.
    Track(debug, {"count.0 (main.c)", "s_x (util.c) #2", "g_Flag #2", "Board::calls (board.cpp)"}, 0);
    Settings("SaveAddressesAndSizes=1\r\n");

    const TRun run = Check({debug});
    EXPECT_EQ(run.code, 1) << run.err.toStdString();
    EXPECT_EQ(BoxPart(run.out), "Misaligned identifiers: \n"
                       "0x2000001D [1] g_Flag\n"
                       "0x20000033 [4] g_shifted\n"
                       "0x2000004A [2] Board::calls\n");
    // The note is due for each matched entry, not only for reported ones: tick::count and s_x
    // (b/util.c) are absent from the report above but still named here.
    for (const auto& [old, now] : {std::pair{"count.0 (main.c)", "tick::count"}, std::pair{"s_x (util.c) #2", "s_x (b/util.c)"},
                                   std::pair{"g_Flag #2", "g_Flag"}, std::pair{"Board::calls (board.cpp)", "Board::calls"}})
        EXPECT_TRUE(run.err.contains(QStringLiteral("quorvane-check: \"%1\" in the notification list matched \"%2\" by "
                                                    "the name an earlier version gave it; rename the entry.")
                                         .arg(old, now)))
            << run.err.toStdString();

    // A baseline that names them the old way knows them; g_shifted is new.
    Write("baseline.json", R"json({"reported": [
        {"name": "g_Flag #2", "status": "Misaligned (odd address)"},
        {"name": "Board::calls (board.cpp)", "status": "Misaligned (to DWord)"}]})json");
    // The exit code would be 1 with or without the old names being matched, since g_shifted is new
    // either way. The line on stderr is what shows that the baseline was understood.
    const TRun known = Check({"--baseline", Path("baseline.json"), "--format", "json", debug});
    EXPECT_EQ(known.code, 1) << known.err.toStdString();
    EXPECT_TRUE(known.err.contains("quorvane-check: \"g_Flag #2\" in the baseline matched \"g_Flag\" by the name "
                                   "an earlier version gave it; write the baseline anew."))
        << known.err.toStdString();

    // --source-root names the statics relative to it.
    Track(debug, {"s_x (src/debug/b/util.c)"}, 0);
    // Seen from /src/fixture the entry's path is src/debug/b/util.c, so the listed name is the
    // current one and no renaming is asked for.
    const TRun rooted = Check({"--source-root", "/src/fixture", "--format", "json", debug});
    EXPECT_FALSE(rooted.err.contains("earlier version")) << rooted.err.toStdString();
}

TEST_F(CheckElf, DamagedDebugInformationIsAWarningNotAFailure)
{
    if (!DebugInfoSupported())
        GTEST_SKIP() << "built without a DWARF library";
    const QString damaged = Path("damaged.elf");
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVANE_SOURCE_DIR "/examples/elf/debug-damaged.elf"), damaged));
    Track(damaged, {"g_half"}, 0);
    const TRun run = Check({damaged});
    // g_shifted's unit lies in the damaged half: no type, so no finding of its own.
    EXPECT_EQ(run.code, 0) << run.err.toStdString() << run.out.toStdString();
    // Exactly one warning, although the damage could be met at more than one point while the file
    // is read.
    EXPECT_EQ(run.err.count("its debug information is damaged"), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("warning: ") + QDir::toNativeSeparators(damaged)
                                 + ": its debug information is damaged"))
        << run.err.toStdString();

    // A warning in every format that has them, never a note.
    const TRun json = Check({"--format", "json", damaged});
    EXPECT_EQ(json.code, 0) << json.err.toStdString();
    const QJsonObject root = QJsonDocument::fromJson(json.out.toUtf8()).object();
    const QJsonArray warnings = root["warnings"].toArray();
    ASSERT_EQ(warnings.size(), 1) << json.out.toStdString();
    EXPECT_TRUE(warnings[0].toString().startsWith(QDir::toNativeSeparators(damaged) + ": its debug information is damaged"));
    EXPECT_TRUE(root["notes"].toArray().isEmpty()) << json.out.toStdString();

    const TRun sarif = Check({"--format", "sarif", damaged});
    EXPECT_EQ(sarif.code, 0) << sarif.err.toStdString();
    const QJsonObject invocation = QJsonDocument::fromJson(sarif.out.toUtf8())
                                       .object()["runs"].toArray()[0].toObject()["invocations"].toArray()[0].toObject();
    const QJsonArray notifications = invocation["toolExecutionNotifications"].toArray();
    ASSERT_EQ(notifications.size(), 1) << sarif.out.toStdString();
    EXPECT_EQ(notifications[0].toObject()["level"].toString(), "warning");
    // JSON and SARIF must carry the same sentence, so a tool that reads either one learns the
    // same.
    EXPECT_EQ(notifications[0].toObject()["message"].toObject()["text"].toString(), warnings[0].toString());
    // Damage to the debug information does not make the run a failed one: names and addresses were
    // still read and judged, in line with exit code 0.
    EXPECT_TRUE(invocation["executionSuccessful"].toBool());
}

// What the linker decides, quorvane-check cannot judge before it: a .o is an error.
TEST_F(CheckElf, RelocatableObjectExitsWithTwoSayingToLinkIt)
{
    const QString object = Path("main.o");
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVANE_SOURCE_DIR "/examples/elf/relocatable.o"), object));
    // Listed so that the refusal comes from the kind of file and not from its being untracked,
    // which exits with 2 as well.
    Track(object, {"k_my_c1"}, 0);
    const TRun r = Check({"--format", "json", object});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(QDir::toNativeSeparators(object)) && r.err.contains("Link it first"))
        << r.err.toStdString();
    const QJsonObject root = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_TRUE(root["reported"].toArray().isEmpty());
}

// C names that differ only in case: each is an identifier of its own, listed, reported
// and matched under its real name; a listed thread-local object is explained.
TEST_F(CheckElf, ExactNamesAndThreadLocalObjects)
{
    using B = TElfImageBuilder;
    // The image holds two bytes side by side, g_flag at 0x20000000 and g_Flag at 0x20000001, so
    // only the second is misaligned. A lookup that ignored case would confuse them.
    B b(false, false);
    b.AddObject("g_flag", 0x20000000, 1, true);
    b.AddObject("g_Flag", 0x20000001, 1, true);
    // The value of a thread-local symbol is an offset into each thread's block, not an address.
    // The 0 here must not be taken for an aligned address.
    b.AddSymbol("t_errno", 0, 4, B::kTls, B::kGlobal, B::kTbss);
    Write("app.elf", b.Build());
    // Hides the fixture's member of the same name: from here on `elf` is the image just built, not
    // the copied firmware.
    const QString elf = Path("app.elf");
    Track(elf, {"g_Flag", "t_errno", "G_FLAG"}, 0);
    const TRun r = Check({"--format", "json", elf});
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    const QJsonObject root = QJsonDocument::fromJson(r.out.toUtf8()).object();
    const QJsonArray reported = root["reported"].toArray();
    ASSERT_EQ(reported.size(), 1) << r.out.toStdString();
    EXPECT_EQ(reported[0].toObject()["name"].toString(), "g_Flag");
    EXPECT_EQ(reported[0].toObject()["status"].toString(), "Misaligned (odd address)");
    // g_flag and g_Flag count separately, and t_errno does not count, having no address to judge.
    EXPECT_EQ(root["counts"].toObject()["identifiers"].toInt(), 2);
    // The array is compared whole, so the listed G_FLAG, which no object is spelled like, must not
    // add a note of its own.
    EXPECT_EQ(root["notes"].toArray(), QJsonArray{"t_errno: thread-local, no fixed address"});
    EXPECT_TRUE(r.err.contains("t_errno: thread-local, no fixed address")) << r.err.toStdString();
}

} // namespace

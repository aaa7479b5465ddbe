// The review formats of quorvane-check (sarif, github, markdown) and baselines, on
// check results made by hand; the program itself is run in tests/app/check_test.cpp.

#include "check/CheckFormats.h"

#include "platform/Errors.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Names a listing may hold that mean something to the formats.
const QString kHostile[] = {
    QStringLiteral("a%0Ab"),          // looks like an escape already
    QStringLiteral("x::error::y"),    // a workflow command inside a message
    QStringLiteral("p,q:r"),          // property separators
    QStringLiteral("pipe|tick`star*"), // table cell and code span
    QStringLiteral("<img src=x>[l](http://e)"),
    QStringLiteral("back\\slash_und_"),
};

// The two lists run in parallel: lines[i] is the listing line of ids[i], and 0 stands for a line
// that is not known. The sizes are not compared here, so a caller must pass as many lines as
// identifiers. Errors and Notice stay empty, which makes the result one that ran through and found
// something.
TCheckResult Reported(const QString& listing, const std::vector<TIdentifierContent>& ids,
                      const std::vector<qint64>& lines)
{
    TCheckResult r;
    r.ListingPath = listing;
    r.Tracked = true;
    r.NotificationType = 1;
    r.Reported = ids;
    r.ReportedLines = lines;
    return r;
}

// The parameters end in size, kind, but the structure is filled as address, kind, size. All are
// strings, so a mix-up of the order would still compile.
TIdentifierContent Id(const QString& name, const QString& status, const QString& address = "0xA0000001",
                      const QString& size = "1", const QString& kind = "V")
{
    return {name, status, address, kind, size};
}

TBaseline Baseline(const std::vector<std::pair<QString, QString>>& entries)
{
    TBaseline b;
    b.Path = "base.json";
    for (const auto& [name, status] : entries)
        b.Reported.push_back({name, status, "0xA0000001", "1", "V", 7});
    return b;
}

// Empty parts are dropped: the piece after the last newline and any blank separator line. Indexes
// into the result therefore count the lines that hold text.
QStringList Lines(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes).split('\n', Qt::SkipEmptyParts);
}

} // namespace

TEST(CheckFormats, GithubCommandsEscapeDataAndProperties)
{
    // The percent sign of the input must not be escaped after the line ends: the percent signs of
    // %0D and %0A would then be escaped again, to %250D and %250A.
    EXPECT_EQ(GithubEscapeData("100% done\r\nnext"), "100%25 done%0D%0Anext");
    // A colon or comma is plain text in a message but ends or splits a property, hence two escape
    // functions.
    EXPECT_EQ(GithubEscapeData("a:b,c"), "a:b,c");
    EXPECT_EQ(GithubEscapeProperty("a:b,c%\n"), "a%3Ab%2Cc%25%0A");

    std::vector<TIdentifierContent> ids;
    // All names get the same status, so the order by kind leaves them in the order of kHostile and
    // lines[i] can be checked against name i.
    for (const QString& name : kHostile)
        ids.push_back(Id(name, kStatusOdd));
    // The path holds a comma, a colon and a percent sign, the characters that a property must
    // escape.
    const TCheckResult r = Reported("out/we,ird:50%.lst", ids, std::vector<qint64>(ids.size(), 12));
    const QStringList lines = Lines(CheckResultGithub(r, {}));
    // Six commands, one for each name, and the summary line: 7.
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(ids.size()) + 1);
    // The name's own percent sign becomes %25, so "a%0Ab" is sent as "a%250Ab" and decodes to the
    // name again, not to a line break.
    EXPECT_EQ(lines[0], "::error file=out/we%2Cird%3A50%25.lst,line=12,title=Misaligned (odd address)::"
                        "a%250Ab at 0xA0000001 [1]");
    // Only the first "::" after the properties ends them; the message keeps its colons.
    EXPECT_EQ(lines[1].mid(lines[1].indexOf("::", 2) + 2), "x::error::y at 0xA0000001 [1]");
    EXPECT_TRUE(lines[2].endsWith("::p,q:r at 0xA0000001 [1]"));
    // The summary is plain log text, so its path stays unescaped; it must not begin with "::", or
    // it would be taken for a command.
    EXPECT_EQ(lines.last(), "Quorvane: 6 misaligned identifiers in out/we,ird:50%.lst");
    EXPECT_FALSE(lines.last().startsWith("::"));
}

TEST(CheckFormats, GithubWithoutLineFailureAndNotice)
{
    TCheckResult r = Reported("app.lst", {Id("v", kStatusDWord, "0xA0000002", "2")}, {0});
    EXPECT_EQ(Lines(CheckResultGithub(r, {}))[0],
              "::error file=app.lst,title=Misaligned (to DWord)::v at 0xA0000002 [2]");

    // Nothing is reported, but a notice counts as a failed check: one command that names the
    // listing, then a summary that says so.
    TCheckResult notice;
    notice.ListingPath = "app.lst";
    notice.Notice = "File not added for notifications: \"app.lst\"";
    const QStringList n = Lines(CheckResultGithub(notice, {}));
    ASSERT_EQ(n.size(), 2);
    EXPECT_EQ(n[0], "::error file=app.lst,title=quorvane-check::File not added for notifications: \"app.lst\"");
    EXPECT_TRUE(n[1].startsWith("Quorvane: check failed for app.lst")) << n[1].toStdString();

    // An error gives a command without a file property. The line break inside its text becomes
    // %0A, since a raw one would end the command halfway through the message.
    TCheckResult failed;
    failed.ListingPath = "app.lst";
    failed.Errors << "Cannot read \"app.lst\":\nno right";
    EXPECT_EQ(Lines(CheckResultGithub(failed, {}))[0],
              "::error title=quorvane-check::Cannot read \"app.lst\":%0Ano right");
}

TEST(CheckFormats, MarkdownEscapesEveryNameAndKeepsTheTable)
{
    // A bare bar would end the table cell and a bare backtick would open a code span; the
    // backslash keeps both as text.
    EXPECT_EQ(MarkdownEscape("a|b`c"), "a\\|b\\`c");
    EXPECT_EQ(MarkdownEscape("plain_name"), "plain\\_name");
    // A letter outside ASCII has no meaning in Markdown and passes unchanged.
    EXPECT_EQ(MarkdownEscape(QStringLiteral(u"caf\u00e9")), QStringLiteral(u"caf\u00e9"));

    std::vector<TIdentifierContent> ids;
    for (const QString& name : kHostile)
        ids.push_back(Id(name, kStatusNotFound, "-1", "-1", "U"));
    const QStringList lines = Lines(CheckResultMarkdown(Reported("b/app.lst", ids, {3, 4, 5, 6, 7, 8}), {}));
    // Title, header and separator come before the rows, so name i stands in lines[i + 3]: 3 + 6 =
    // 9 lines.
    ASSERT_EQ(lines.size(), 3 + static_cast<qsizetype>(ids.size()));
    EXPECT_EQ(lines[0], "**Quorvane\\: 6 misaligned identifiers in b\\/app\\.lst**");
    EXPECT_EQ(lines[1], "| Name | Status | Address | Size | Kind | Line | Why | Fix |");
    // The address and size of an identifier that was not found are "-1", and their minus is
    // escaped too. Why and Fix are empty because these hand-made results carry neither.
    EXPECT_EQ(lines[3], "| a\\%0Ab | Not found | \\-1 | \\-1 | U | 3 |  |  |");
    EXPECT_EQ(lines[6], "| pipe\\|tick\\`star\\* | Not found | \\-1 | \\-1 | U | 6 |  |  |");
    // The cut at the first unescaped cell border leaves the whole first cell, in which the tag and
    // the link have lost their meaning.
    EXPECT_EQ(lines[7].section(" | ", 0, 0), "| \\<img src\\=x\\>\\[l\\]\\(http\\:\\/\\/e\\)");
    // Every row has the table's nine bars: no name opened or closed a cell.
    for (qsizetype i = 1; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].count('|') - lines[i].count("\\|"), 9) << lines[i].toStdString();
}

TEST(CheckFormats, SarifHasRulesResultsLinesAndStableFingerprints)
{
    // The four kinds are given in another order than the one expected in the output, and "lost"
    // has no known line.
    const TCheckResult r = Reported("build/app.lst",
                                    {Id("odd", kStatusOdd), Id("dw", kStatusDWord, "0xA0000002", "2"),
                                     Id("lost", kStatusNotFound, "-1", "-1", "U"),
                                     Id("word", kStatusForType, "0xA0000005", "4")},
                                    {10, 11, 0, 12});
    const QJsonObject root = QJsonDocument::fromJson(CheckResultSarif(r, {})).object();
    EXPECT_EQ(root["version"].toString(), "2.1.0");
    const QJsonObject run = root["runs"].toArray()[0].toObject();
    const QJsonObject driver = run["tool"].toObject()["driver"].toObject();
    EXPECT_EQ(driver["version"].toString(), QStringLiteral(QUORVANE_VERSION));
    const QJsonArray rules = driver["rules"].toArray();
    ASSERT_EQ(rules.size(), 4);
    for (const auto& rule : rules) {
        EXPECT_FALSE(rule.toObject()["fullDescription"].toObject()["text"].toString().isEmpty());
        EXPECT_FALSE(rule.toObject()["help"].toObject()["text"].toString().isEmpty());
    }
    const QJsonArray results = run["results"].toArray();
    ASSERT_EQ(results.size(), 4);
    QStringList ruleIds;
    for (const auto& v : results) {
        const QJsonObject res = v.toObject();
        EXPECT_EQ(res["level"].toString(), "error");
        // ruleIndex is a position in the driver's rules array; it must lead to the rule that
        // ruleId names, or a viewer would show the wrong help.
        EXPECT_EQ(rules[res["ruleIndex"].toInt()].toObject()["id"], res["ruleId"]);
        ruleIds << res["ruleId"].toString();
        // The options hold no baseline, so there is nothing to compare a result with.
        EXPECT_FALSE(res.contains("baselineState"));
    }
    // Below its type's alignment is the most severe kind.
    EXPECT_EQ(ruleIds, (QStringList{"QV1004", "QV1001", "QV1002", "QV1003"}));
    const QJsonObject loc = results[1].toObject()["locations"].toArray()[0].toObject()["physicalLocation"].toObject();
    EXPECT_EQ(loc["artifactLocation"].toObject()["uri"].toString(), "build/app.lst");
    EXPECT_EQ(loc["region"].toObject()["startLine"].toInt(), 10);
    // An unknown line gives no region rather than a false one.
    EXPECT_FALSE(results[3].toObject()["locations"].toArray()[0].toObject()["physicalLocation"].toObject().contains("region"));

    // Same rule, name and file name elsewhere and on another line: the same identity.
    const TCheckResult moved = Reported("/other/build/app.lst", {Id("odd", kStatusOdd)}, {99});
    // Gives the whole partialFingerprints object of result i, so all its keys are compared. A
    // missing object would read as an empty one and equal another empty one; the checks for
    // inequality below rule that out.
    const auto fingerprint = [](const QByteArray& sarif, int i) {
        return QJsonDocument::fromJson(sarif).object()["runs"].toArray()[0].toObject()["results"]
            .toArray()[i].toObject()["partialFingerprints"].toObject();
    };
    // The index differs because "odd" comes second in r, after the fault of its type, and is alone
    // in moved.
    EXPECT_EQ(fingerprint(CheckResultSarif(r, {}), 1), fingerprint(CheckResultSarif(moved, {}), 0));
    EXPECT_NE(fingerprint(CheckResultSarif(r, {}), 1), fingerprint(CheckResultSarif(r, {}), 2));
    // Same rule and file, another name: another alert.
    const TCheckResult two = Reported("build/app.lst", {Id("odd", kStatusOdd), Id("odd2", kStatusOdd)}, {10, 11});
    EXPECT_NE(fingerprint(CheckResultSarif(two, {}), 0), fingerprint(CheckResultSarif(two, {}), 1));
    // Same rule and name in a listing of another name: another alert.
    const TCheckResult renamed = Reported("build/boot.lst", {Id("odd", kStatusOdd)}, {10});
    EXPECT_NE(fingerprint(CheckResultSarif(r, {}), 1), fingerprint(CheckResultSarif(renamed, {}), 0));
}

TEST(CheckFormats, ReviewPathIsRelativeToTheSourceRootOrAbsolute)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // This folder is not created, so the paths below have to be worked out from their text, not by
    // asking the file system.
    const QString root = dir.filePath("repo");
    struct Case {
        QString listing;
        QString sourceRoot;
        QString expected;
    } cases[] = {
        {root + "/build/app.lst", root, "build/app.lst"},
        {root + "/tools/../build/./app.lst", root + "/", "build/app.lst"},
        {dir.filePath("elsewhere/app.lst"), root, QDir::cleanPath(dir.filePath("elsewhere/app.lst"))},
    };
    // The second case has "..", "." and a root ending in a slash, and must still give the short
    // path. The third lies outside the root and stays absolute.
    for (const auto& c : cases)
        EXPECT_EQ(ReviewPath(c.listing, c.sourceRoot), c.expected) << c.listing.toStdString();
    TFormatOptions options;
    options.SourceRoot = root;
    // Outside the root the path becomes a file URI. Its space and "#" must be encoded: a raw "#"
    // would begin a fragment and cut the file name to "app". The raw bytes are searched, so the
    // space after "uri": counts too.
    const QByteArray outside =
        CheckResultSarif(Reported(dir.filePath("my dir/app#1.lst"), {Id("odd", kStatusOdd)}, {1}), options);
    EXPECT_TRUE(outside.contains("\"uri\": \"file:///")) << outside.constData();
    EXPECT_TRUE(outside.contains("my%20dir/app%231.lst")) << outside.constData();
}

TEST(CheckFormats, BaselineSplitsKnownNewAndFixed)
{
    const TCheckResult r = Reported("app.lst",
                                    {Id("known", kStatusOdd), Id("moved", kStatusDWord), Id("fresh", kStatusOdd)},
                                    {1, 2, 3});
    // "moved" was reported with another status: that is a new finding.
    const TBaseline b = Baseline({{"known", kStatusOdd}, {"moved", kStatusOdd}, {"gone", kStatusDWord}});
    const TBaselineComparison c = CompareWithBaseline(r, b);
    // Known runs parallel to r.Reported, not to the baseline's entries.
    EXPECT_EQ(c.Known, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(c.NewCount, 2);
    EXPECT_EQ(c.KnownCount, 1);
    // Fixed holds the baseline entries that no finding matched, in the baseline's order. "moved"
    // thus counts twice: new with its DWord status, fixed with its odd one.
    ASSERT_EQ(c.Fixed.size(), 2u);
    EXPECT_EQ(c.Fixed[0].Name, "moved");
    EXPECT_EQ(c.Fixed[1].Name, "gone");

    // Without a comparison a finding gives 1; with one, a new finding is needed for it. Here two
    // are new, so both calls give 1.
    EXPECT_EQ(CheckExitCode(r, nullptr), 1);
    EXPECT_EQ(CheckExitCode(r, &c), 1);
    const TBaselineComparison allKnown =
        CompareWithBaseline(r, Baseline({{"known", kStatusOdd}, {"moved", kStatusDWord}, {"fresh", kStatusOdd}}));
    // Three identifiers are still reported, but all are known, so the run passes.
    EXPECT_EQ(CheckExitCode(r, &allKnown), 0);

    // Found misaligned for its type where an earlier run saw only an odd or DWord address:
    // the same fault, known, and its old entry not fixed; a new name stays new.
    const TCheckResult typed = Reported("app.lst",
                                        {Id("was_odd", "Misaligned (for its type)"), Id("was_dword", "Misaligned (for its type)"),
                                         Id("was_aligned", "Misaligned (for its type)")},
                                        {1, 2, 3});
    // "was_aligned" has no entry in the baseline and stays new, while "other" has no finding and
    // is fixed.
    const TBaselineComparison t = CompareWithBaseline(
        typed, Baseline({{"was_odd", kStatusOdd}, {"was_dword", kStatusDWord}, {"other", kStatusOdd}}));
    EXPECT_EQ(t.Known, (std::vector<bool>{true, true, false}));
    ASSERT_EQ(t.Fixed.size(), 1u);
    EXPECT_EQ(t.Fixed[0].Name, "other");

    // A failed run stays failed and fixes nothing.
    TCheckResult failed;
    // Its list of findings is empty, yet the three entries of b must not pass for fixed: a listing
    // that could not be read proves nothing about them.
    failed.ListingPath = "app.lst";
    failed.Errors << "Cannot read";
    const TBaselineComparison none = CompareWithBaseline(failed, b);
    EXPECT_EQ(CheckExitCode(failed, &none), 2);
    EXPECT_TRUE(none.Fixed.empty());

    TFormatOptions options;
    // The options hold a pointer to c, which must outlive them. c was worked out for r, so its
    // Known flags fit r and no other result.
    options.Baseline = &c;
    const QStringList github = Lines(CheckResultGithub(r, options));
    ASSERT_EQ(github.size(), 3); // the known one is left out
    // An odd address before a DWord one.
    EXPECT_TRUE(github[0].endsWith("::fresh at 0xA0000001 [1]"));
    EXPECT_TRUE(github[1].endsWith("::moved at 0xA0000001 [1]"));
    // The summary still counts the known finding: 2 new + 1 known = 3, although two commands were
    // written.
    EXPECT_EQ(github[2], "Quorvane: 3 misaligned identifiers in app.lst (2 new, 1 known, 2 fixed since the baseline)");

    const QString md = QString::fromUtf8(CheckResultMarkdown(r, options));
    // Unlike the GitHub commands, the table keeps the known finding and gains a last column that
    // tells known from new.
    EXPECT_TRUE(md.contains("| known | Misaligned \\(odd address\\) | 0xA0000001 | 1 | V | 1 |  |  | known |")) << md.toStdString();
    EXPECT_TRUE(md.contains("| fresh | Misaligned \\(odd address\\) | 0xA0000001 | 1 | V | 3 |  |  | **new** |"));
    EXPECT_TRUE(md.contains("Fixed since the baseline:"));
    EXPECT_TRUE(md.contains("| gone | Misaligned \\(to DWord\\) | 0xA0000001 |"));

    const QJsonObject sarifRun = QJsonDocument::fromJson(CheckResultSarif(r, options)).object()["runs"].toArray()[0].toObject();
    // New before known, then by kind: what matters when the results are capped.
    QStringList states;
    // The message text begins with the identifier's name, so its first word and the state make a
    // short label for each result, in output order.
    for (const auto& v : sarifRun["results"].toArray())
        states << v.toObject()["message"].toObject()["text"].toString().section(' ', 0, 0) + "="
                      + v.toObject()["baselineState"].toString();
    EXPECT_EQ(states, (QStringList{"fresh=new", "moved=new", "known=unchanged"}));

    const QString junit = QString::fromUtf8(FormatCheckResult("junit", r, options));
    // A known finding becomes a skipped test case instead of a failure, so a reader of the report
    // sees it without failing the build.
    EXPECT_TRUE(junit.contains("failures=\"2\"") && junit.contains("skipped=\"1\"")) << junit.toStdString();
    EXPECT_TRUE(junit.contains("<skipped message=\"known from the baseline: Misaligned (odd address) at 0xA0000001\"/>"))
        << junit.toStdString();

    const QJsonObject json = QJsonDocument::fromJson(FormatCheckResult("json", r, options)).object();
    EXPECT_EQ(json["exitCode"].toInt(), 1);
    // The json format keeps the order of r.Reported, so the first entry is "known"; in SARIF the
    // same finding comes last.
    EXPECT_EQ(json["reported"].toArray()[0].toObject()["baselineState"].toString(), "unchanged");
    EXPECT_EQ(json["fixed"].toArray().size(), 2);
    EXPECT_EQ(json["fixed"].toArray()[1].toObject()["name"].toString(), "gone");
}

TEST(CheckFormats, MalformedOrUnreadableBaselineNamesTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // From the outside in: no JSON at all, a root that is no object, "reported" missing or no
    // array, an entry that is no object, lacks its status or has a number for a name, and last an
    // array cut off before its end.
    const QByteArray bad[] = {
        "",
        "not json",
        "[1, 2]",
        "{\"listing\": \"app.lst\"}",
        "{\"reported\": {}}",
        "{\"reported\": [1]}",
        "{\"reported\": [{\"name\": \"v\"}]}",
        "{\"reported\": [{\"name\": 3, \"status\": \"Aligned\"}]}",
        "{\"reported\": [{\"name\": \"v\", \"status\": \"Aligned\"}",
    };
    int n = 0;
    for (const QByteArray& bytes : bad) {
        // Each input gets a file of its own, so the path looked for in the message belongs to this
        // input and not to an earlier one.
        const QString path = dir.filePath(QStringLiteral("base%1.json").arg(n++));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // The file must be closed before it is read back, since the bytes may still be in the
        // buffer of QFile.
        f.close();
        try {
            ReadBaseline(path);
            // Reached when nothing was thrown. It records the failure without leaving the loop, so
            // the remaining inputs are still tried.
            ADD_FAILURE() << "accepted: " << bytes.constData();
        } catch (const TQuorvaneError& e) {
            EXPECT_TRUE(e.Message().contains(path)) << e.Message().toStdString();
        }
    }
    EXPECT_THROW(ReadBaseline(dir.filePath("missing.json")), TQuorvaneError);
    EXPECT_THROW(ReadBaseline(dir.path()), TQuorvaneError); // a folder

    // The json format's own output is a baseline.
    const TCheckResult r = Reported("app.lst", {Id("v", kStatusOdd)}, {4});
    // A round trip: what one run writes as json must be readable as the baseline of the next, with
    // name and status unchanged, as these decide whether a finding is known.
    const QString own = dir.filePath("own.json");
    QFile f(own);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(FormatCheckResult("json", r, {}));
    f.close();
    const TBaseline b = ReadBaseline(own);
    ASSERT_EQ(b.Reported.size(), 1u);
    EXPECT_EQ(b.Reported[0].Name, "v");
    EXPECT_EQ(b.Reported[0].Status, kStatusOdd);
}

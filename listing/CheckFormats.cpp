/*
 * Turns the result of one listing check into text, JSON, JUnit XML, SARIF, GitHub workflow
 * commands or Markdown, and compares it with an earlier JSON output that serves as the baseline. A
 * baseline is read, then compared with the result, and the comparison reaches the writers through
 * the options, so both steps have to come before formatting. FormatCheckResult picks the writer by
 * format name; without a baseline the writers treat every reported identifier as a plain finding.
 * Line numbers and known flags are matched to the reported identifiers by position, so these lists
 * must keep the same order.
 */
#include "listing/CheckFormats.h"

#include "listing/Report.h"
#include "platform/Errors.h"
#include "platform/TextFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cctype>

namespace {

// ---- the three kinds of finding

struct TRule {
    // Written as the SARIF ruleId and hashed into the fingerprint, so changing it gives every
    // alert of that rule a new identity.
    const char* Id;
    const char* Name;
    // The key that RuleIndex compares with an identifier's status; it is also published among the
    // SARIF rule's properties.
    QString Status;
    // Kept without a final full stop, because CheckResultSarif appends one.
    const char* Short;
    const char* Full;
    const char* Help;
};

// The position of a row is its SARIF ruleIndex: CheckResultSarif writes the rules in this order
// and the results point back into that list by number.
const TRule kRules[] = {
    {"QV1001", "OddAddress", kStatusOdd, "Global identifier at an odd address",
     "A global variable or constant of the listing sits at an odd address. A 32-bit "
     "microcontroller reads a halfword or a word there in several accesses, or faults.",
     "Align the identifier: give it an alignment attribute or pragma, or move it among "
     "identifiers of its own size in its section. If it is only ever read byte by byte, take "
     "it off the notification list (or list it as ignored) in Quorvane."},
    {"QV1002", "NotOnDWordBoundary", kStatusDWord,
     "Global identifier not on a 4-byte (DWord) boundary",
     "A global variable or constant of the listing sits at an even address that is not a "
     "multiple of 4. A 32-bit microcontroller reads a word there in two accesses, or faults.",
     "Align the identifier to 4 bytes: give it an alignment attribute or pragma, or move it "
     "among identifiers of its own size in its section. If it is never read as a word, take it "
     "off the notification list (or list it as ignored) in Quorvane."},
    {"QV1003", "NotFound", kStatusNotFound, "Global identifier without a readable address",
     "A global variable or constant of the listing has an address that does not begin with "
     "\"0x\", so where it sits cannot be judged.",
     "Check the listing line of the identifier: the compiler wrote its address in a form that "
     "Quorvane does not read. If that is expected, take the identifier off the notification "
     "list (or list it as ignored) in Quorvane."},
};

int RuleIndex(const QString& status)
{
    // The bound is the number of rows in kRules and has to change with it, or an added row would
    // never be matched.
    for (int i = 0; i < 3; ++i)
        if (kRules[i].Status == status)
            return i;
    return 2; // "Not found": every status that is not a misalignment
}

// Gives 0 when the result holds no line for this identifier. Callers test for a value above 0 and
// leave the line out otherwise.
qint64 LineOf(const TCheckResult& result, size_t i)
{
    return i < result.ReportedLines.size() ? result.ReportedLines[i] : 0;
}

// Without a baseline, or when i lies past the end of the flags, the answer is false, so an
// identifier counts as new unless the comparison marked it as known.
bool IsKnown(const TFormatOptions& options, size_t i)
{
    return options.Baseline && i < options.Baseline->Known.size() && options.Baseline->Known[i];
}

// Errors win over the notice, and several errors are joined by line breaks. An empty string means
// that nothing failed; the writers rely on that to choose between a failure report and a list of
// findings.
QString Failure(const TCheckResult& result)
{
    return !result.Errors.isEmpty() ? result.Errors.join(QLatin1Char('\n')) : result.Notice;
}

QString Plural(qsizetype n, const char* one, const char* many)
{
    // Only exactly 1 takes the singular: "1 misaligned identifier", but "0 misaligned identifiers"
    // and "2 misaligned identifiers".
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}

// With NewCount 2, KnownCount 5 and one fixed entry this gives "2 new, 5 known, 1 fixed since the
// baseline".
QString BaselineCounts(const TBaselineComparison& b)
{
    return QStringLiteral("%1 new, %2 known, %3 fixed since the baseline")
        .arg(b.NewCount)
        .arg(b.KnownCount)
        .arg(b.Fixed.size());
}

// The one-line verdict shared by the github and markdown formats.
QString Verdict(const TCheckResult& result, const TFormatOptions& options, const QString& path)
{
    // A failure is looked at first, so a check that broke off is not summed up as having no
    // misaligned identifiers.
    const QString failure = Failure(result);
    if (!failure.isEmpty() || !result.Tracked)
        return QStringLiteral("Quorvane: check failed for %1: %2").arg(path, failure);
    // The count covers all reported identifiers, known ones included; the split into new and known
    // follows in brackets. Giving arg both values in one call fills the places in a single pass,
    // so a path that itself contains "%2" stays as it is.
    QString text = QStringLiteral("Quorvane: %1 in %2")
                       .arg(result.Reported.empty()
                                ? QStringLiteral("no misaligned identifiers")
                                : Plural(static_cast<qsizetype>(result.Reported.size()),
                                         "misaligned identifier", "misaligned identifiers"),
                            path);
    if (options.Baseline)
        text += QStringLiteral(" (") + BaselineCounts(*options.Baseline) + QLatin1Char(')');
    return text;
}

QString Fingerprint(const TRule& rule, const QString& name, const QString& listingPath)
{
    // The rule, the name and the listing's file name: an alert keeps its identity when
    // unrelated lines move the identifier, or the build folder changes.
    const QByteArray key = QByteArray(rule.Id) + '\n' + name.toUtf8() + '\n'
                           + QFileInfo(listingPath).fileName().toUtf8();
    // Gives 64 hexadecimal digits. The rule is part of the key, so an identifier that moves from
    // an odd address to an even one off the 4-byte boundary gets a new fingerprint.
    // CheckResultSarif stores the value under a key ending in "/v1"; a change to what is hashed
    // needs a new version there, or values from before and after would be compared as if they were
    // alike.
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex());
}

// A listing below the source root gives a relative URI, which a viewer can resolve against its own
// checkout; one outside it gives a file URL.
QString SarifUri(const QString& listingPath, const QString& sourceRoot)
{
    const QString path = ReviewPath(listingPath, sourceRoot);
    if (QDir::isAbsolutePath(path))
        return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    // The slash is exempt from encoding so that the folders stay separate: "out/my app.map"
    // becomes "out/my%20app.map", not "out%2Fmy%20app.map".
    return QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
}

// Adds the baseline data to the finished plain JSON by parsing it again, so the common fields are
// produced in one place. The output keeps its "reported" list with known and new identifiers
// alike, so ReadBaseline can take it as the next baseline.
QByteArray JsonWithBaseline(const TCheckResult& result, const TFormatOptions& options)
{
    const QByteArray plain = CheckResultJson(result);
    if (!options.Baseline)
        return plain;
    const TBaselineComparison& b = *options.Baseline;
    QJsonObject root = QJsonDocument::fromJson(plain).object();
    QJsonArray reported = root.value(QStringLiteral("reported")).toArray();
    // The position in the JSON list is used as the index into the known flags, which holds only
    // while CheckResultJson writes the identifiers in the order of result.Reported.
    for (qsizetype i = 0; i < reported.size(); ++i) {
        // toObject returns a copy, so the changed object has to be stored back into the array, and
        // the array in turn back into the root after the loop.
        QJsonObject id = reported[i].toObject();
        id.insert(QStringLiteral("baselineState"),
                  IsKnown(options, static_cast<size_t>(i)) ? QStringLiteral("unchanged")
                                                           : QStringLiteral("new"));
        reported[i] = id;
    }
    root.insert(QStringLiteral("reported"), reported);
    QJsonArray fixed;
    for (const TBaselineEntry& e : b.Fixed)
        fixed.append(QJsonObject{{QStringLiteral("name"), e.Name},
                                 {QStringLiteral("status"), e.Status},
                                 {QStringLiteral("address"), e.Address},
                                 {QStringLiteral("size"), e.Size},
                                 {QStringLiteral("kind"), e.Kind},
                                 {QStringLiteral("line"), e.Line}});
    root.insert(QStringLiteral("baseline"),
                QJsonObject{{QStringLiteral("file"), b.Path},
                            {QStringLiteral("new"), b.NewCount},
                            {QStringLiteral("known"), b.KnownCount},
                            {QStringLiteral("fixed"), static_cast<int>(b.Fixed.size())}});
    root.insert(QStringLiteral("fixed"), fixed);
    // Insert replaces a value already stored under this key, so the JSON carries the exit code
    // that takes the baseline into account.
    root.insert(QStringLiteral("exitCode"), CheckExitCode(result, &b));
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QByteArray TextWithBaseline(const TCheckResult& result, const TFormatOptions& options)
{
    QString text = CheckResultText(result);
    // When the run has nothing to report on, the comparison says nothing useful, so the plain text
    // goes out unchanged.
    if (!options.Baseline || !result.Reports())
        return text.toUtf8();
    const TBaselineComparison& b = *options.Baseline;
    text += QLatin1Char('\n') + QStringLiteral("Baseline ") + b.Path + QStringLiteral(": ")
            + BaselineCounts(b) + QLatin1Char('\n');
    // Known identifiers are skipped here; they appear only in the count on the baseline line
    // above.
    for (size_t i = 0; i < result.Reported.size(); ++i) {
        if (IsKnown(options, i))
            continue;
        const TIdentifierContent& id = result.Reported[i];
        text += QStringLiteral("new: %1 at %2 [%3]: %4\n").arg(id.Name, id.Address, id.Size, id.Status);
    }
    for (const TBaselineEntry& e : b.Fixed)
        text += QStringLiteral("fixed: %1 (was %2 at %3)\n").arg(e.Name, e.Status, e.Address);
    return text.toUtf8();
}

// XML 1.0 has no place for most control characters; a listing may hold any byte.
QString XmlSafe(QString text)
{
    // Each forbidden character is replaced by U+FFFD rather than dropped, so a reader can see that
    // something stood there. Tab, line feed and carriage return are the control characters below
    // 0x20 that XML 1.0 allows.
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0xFFFE || u == 0xFFFF)
            c = QChar(0xFFFD);
    }
    return text;
}

// Throws when the key is absent or holds something other than a string; an empty string passes.
// The index i in the message counts from 0.
QString RequiredString(const QJsonObject& object, const char* key, const QString& path, qsizetype i)
{
    const QJsonValue v = object.value(QLatin1String(key));
    if (!v.isString())
        throw TQuorvaneError(QStringLiteral("Baseline \"%1\": reported identifier %2 has no \"%3\" "
                                            "text; it is not a quorvane-check --format json output.")
                                 .arg(path)
                                 .arg(i)
                                 .arg(QLatin1String(key)));
    return v.toString();
}

} // namespace

TBaseline ReadBaseline(const QString& path)
{
    const QByteArray bytes = ReadFileBytes(path); // names the file when it cannot be read
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw TQuorvaneError(QStringLiteral("Baseline \"%1\" is not valid JSON (%2 at offset %3); "
                                            "it must be a quorvane-check --format json output.")
                                 .arg(path, error.errorString())
                                 .arg(error.offset));
    // Both checks come before the list is read, because toArray on a missing or different value
    // would give an empty array, and a wrong file would then pass as a baseline without findings.
    if (!doc.isObject() || !doc.object().value(QStringLiteral("reported")).isArray())
        throw TQuorvaneError(QStringLiteral("Baseline \"%1\" has no \"reported\" list; it must be a "
                                            "quorvane-check --format json output.")
                                 .arg(path));
    TBaseline baseline;
    baseline.Path = path;
    const QJsonArray reported = doc.object().value(QStringLiteral("reported")).toArray();
    for (qsizetype i = 0; i < reported.size(); ++i) {
        if (!reported[i].isObject())
            throw TQuorvaneError(QStringLiteral("Baseline \"%1\": reported identifier %2 is not an "
                                                "object; it is not a quorvane-check --format json "
                                                "output.")
                                     .arg(path)
                                     .arg(i));
        const QJsonObject o = reported[i].toObject();
        TBaselineEntry e;
        // Name and status are required because CompareWithBaseline builds its key from them.
        e.Name = RequiredString(o, "name", path, i);
        e.Status = RequiredString(o, "status", path, i);
        // These fields serve only for display, so they may be missing: the strings then become
        // empty and the line becomes 0.
        e.Address = o.value(QStringLiteral("address")).toString();
        e.Size = o.value(QStringLiteral("size")).toString();
        e.Kind = o.value(QStringLiteral("kind")).toString();
        e.Line = o.value(QStringLiteral("line")).toInteger();
        baseline.Reported.push_back(std::move(e));
    }
    return baseline;
}

// Identifiers are matched by name and status, not by address or line, so one that moves but keeps
// its status stays known. If g_buf was odd and is now only off the 4-byte boundary, the keys
// differ: it counts as new and its old entry as fixed.
TBaselineComparison CompareWithBaseline(const TCheckResult& result, const TBaseline& baseline)
{
    // A name cannot hold a line break, so name LF status is a key of both.
    auto key = [](const QString& name, const QString& status) {
        return name + QLatin1Char('\n') + status;
    };
    // A set holds each key once, so if two reported identifiers share a name and status, a single
    // baseline entry makes both known.
    QSet<QString> before;
    for (const TBaselineEntry& e : baseline.Reported)
        before.insert(key(e.Name, e.Status));
    QSet<QString> now;
    TBaselineComparison c;
    c.Path = baseline.Path;
    for (const TIdentifierContent& id : result.Reported) {
        // An object found misaligned for its type was reported before as odd or DWord
        // misaligned: the same fault, newly named.
        const bool known = before.contains(key(id.Name, id.Status))
                           || (id.Status == kStatusForType
                               && (before.contains(key(id.Name, kStatusOdd))
                                   || before.contains(key(id.Name, kStatusDWord))));
        // One flag is added for each reported identifier, in order, so Known has the length of
        // Reported and KnownCount plus NewCount equals it too.
        c.Known.push_back(known);
        (known ? c.KnownCount : c.NewCount) += 1;
        now.insert(key(id.Name, id.Status));
        // Both older statuses are entered as still present. Without this, an identifier listed as
        // odd in the baseline and now misaligned for its type would be known and fixed at once.
        if (id.Status == kStatusForType) { // nor is its old status fixed
            now.insert(key(id.Name, kStatusOdd));
            now.insert(key(id.Name, kStatusDWord));
        }
    }
    // A run that reported nothing because it failed has fixed nothing.
    if (result.Reports()) {
        // Remembers the keys already taken, so a name and status that occur twice in the baseline
        // are listed as fixed once.
        QSet<QString> listed;
        for (const TBaselineEntry& e : baseline.Reported) {
            const QString k = key(e.Name, e.Status);
            if (!now.contains(k) && !listed.contains(k)) {
                c.Fixed.push_back(e);
                listed.insert(k);
            }
        }
    }
    return c;
}

// A baseline can only soften exit code 1: with five known identifiers and none new it becomes 0,
// with one new it stays 1. Other codes pass through, so a baseline does not hide a failed run.
int CheckExitCode(const TCheckResult& result, const TBaselineComparison* baseline)
{
    const int code = result.ExitCode();
    if (code == 1 && baseline)
        return baseline->NewCount > 0 ? 1 : 0;
    return code;
}

// The match is case-sensitive. A new format has to be added here and in FormatCheckResult, which
// writes text for a name it does not recognise.
bool IsCheckFormat(const QString& format)
{
    static const QStringList formats = {QStringLiteral("text"),  QStringLiteral("json"),
                                        QStringLiteral("junit"), QStringLiteral("sarif"),
                                        QStringLiteral("github"), QStringLiteral("markdown")};
    return formats.contains(format);
}

QByteArray FormatCheckResult(const QString& format, const TCheckResult& result,
                             const TFormatOptions& options)
{
    if (format == QLatin1String("json"))
        return JsonWithBaseline(result, options);
    if (format == QLatin1String("junit"))
        return CheckResultJUnit(result, options);
    if (format == QLatin1String("sarif"))
        return CheckResultSarif(result, options);
    if (format == QLatin1String("github"))
        return CheckResultGithub(result, options);
    if (format == QLatin1String("markdown"))
        return CheckResultMarkdown(result, options);
    return TextWithBaseline(result, options);
}

// Gives the path relative to the source root when the listing lies below it, else the absolute
// path. With root /work/app, /work/app/out/a.map becomes "out/a.map", while /work/lib/a.map would
// be "../lib/a.map" and so stays absolute.
QString ReviewPath(const QString& listingPath, const QString& sourceRoot)
{
    const QString absolute = CleanAbsolutePath(listingPath);
    // An empty source root stands for the current directory.
    const QString root = CleanAbsolutePath(sourceRoot.isEmpty() ? QStringLiteral(".") : sourceRoot);
    // The result can still be absolute, as on Windows when the two paths are on different drives.
    // The test below looks for "../" with its slash, so a file whose name merely begins with two
    // dots is not taken to be outside.
    const QString relative = QDir(root).relativeFilePath(absolute);
    if (relative.isEmpty() || QDir::isAbsolutePath(relative) || relative == QLatin1String("..")
        || relative.startsWith(QLatin1String("../")))
        return absolute;
    return relative;
}

QByteArray CheckResultJUnit(const TCheckResult& result, const TFormatOptions& options)
{
    const QString classname = QStringLiteral("quorvane-check");
    const QString failure = Failure(result);
    const int reported = static_cast<int>(result.Reported.size());
    // This is 1 however many errors there are, since Failure joins them into the message of a
    // single test case.
    const int errors = failure.isEmpty() ? 0 : 1;
    // A baseline matters only where identifiers were reported: known ones become skipped
    // test cases, so the report fails only on new ones, as the exit code does.
    const TBaselineComparison* baseline =
        options.Baseline && result.Reports() && reported > 0 ? options.Baseline : nullptr;
    // A run without findings still counts one test, the passing "alignment" case written below, so
    // the suite is not empty. Three reported identifiers of which two are known give tests 3,
    // failures 1 and skipped 2.
    const QString tests = QString::number(errors ? 1 : std::max(reported, 1));
    const QString failures = QString::number(errors ? 0 : baseline ? baseline->NewCount : reported);

    QByteArray xml;
    // The writer fills xml as it goes. Attributes have to follow their start element directly,
    // before any text or child element, so the order of the calls below matters.
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("testsuites"));
    w.writeAttribute(QStringLiteral("name"), classname);
    w.writeAttribute(QStringLiteral("tests"), tests);
    w.writeAttribute(QStringLiteral("failures"), failures);
    w.writeAttribute(QStringLiteral("errors"), QString::number(errors));
    w.writeStartElement(QStringLiteral("testsuite"));
    w.writeAttribute(QStringLiteral("name"), XmlSafe(result.ListingPath));
    w.writeAttribute(QStringLiteral("tests"), tests);
    w.writeAttribute(QStringLiteral("failures"), failures);
    w.writeAttribute(QStringLiteral("errors"), QString::number(errors));
    w.writeAttribute(QStringLiteral("skipped"), QString::number(baseline ? baseline->KnownCount : 0));

    // Leaves the testcase element open, so that the caller can nest an error, skipped or failure
    // element; every branch has to close it.
    auto startCase = [&](const QString& name) {
        w.writeStartElement(QStringLiteral("testcase"));
        w.writeAttribute(QStringLiteral("classname"), classname);
        w.writeAttribute(QStringLiteral("name"), XmlSafe(name));
    };
    if (errors) {
        startCase(QStringLiteral("alignment"));
        w.writeStartElement(QStringLiteral("error"));
        w.writeAttribute(QStringLiteral("message"), XmlSafe(failure));
        w.writeCharacters(XmlSafe(failure));
        w.writeEndElement();
        w.writeEndElement();
    } else if (reported == 0) {
        startCase(QStringLiteral("alignment"));
        w.writeEndElement();
    } else {
        for (size_t i = 0; i < result.Reported.size(); ++i) {
            const TIdentifierContent& id = result.Reported[i];
            startCase(id.Name);
            const QString detail = id.Status + QStringLiteral(" at ") + id.Address;
            if (baseline && IsKnown(options, i)) {
                w.writeStartElement(QStringLiteral("skipped"));
                w.writeAttribute(QStringLiteral("message"),
                                 XmlSafe(QStringLiteral("known from the baseline: ") + detail));
            } else {
                w.writeStartElement(QStringLiteral("failure"));
                w.writeAttribute(QStringLiteral("type"), XmlSafe(id.Status));
                w.writeAttribute(QStringLiteral("message"), XmlSafe(detail));
                w.writeCharacters(XmlSafe(id.Address + QStringLiteral(" [") + id.Size + QStringLiteral("] ")
                                          + id.Name + QStringLiteral(" (kind ") + id.Kind
                                          + (baseline ? QStringLiteral(", new since the baseline)")
                                                      : QStringLiteral(")"))));
            }
            // The first call closes the skipped or failure element, the second the testcase.
            w.writeEndElement();
            w.writeEndElement();
        }
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return xml;
}

QByteArray CheckResultSarif(const TCheckResult& result, const TFormatOptions& options)
{
    QJsonArray rules;
    // All rules are written, whether or not they have findings, so that ruleIndex in the results
    // stays equal to the position in kRules.
    for (const TRule& r : kRules) {
        rules.append(QJsonObject{
            {QStringLiteral("id"), QLatin1String(r.Id)},
            {QStringLiteral("name"), QLatin1String(r.Name)},
            {QStringLiteral("shortDescription"), QJsonObject{{QStringLiteral("text"), QLatin1String(r.Short) + QLatin1Char('.')}}},
            {QStringLiteral("fullDescription"), QJsonObject{{QStringLiteral("text"), QLatin1String(r.Full)}}},
            {QStringLiteral("help"), QJsonObject{{QStringLiteral("text"), QLatin1String(r.Help)}}},
            {QStringLiteral("defaultConfiguration"), QJsonObject{{QStringLiteral("level"), QStringLiteral("error")}}},
            {QStringLiteral("properties"),
             QJsonObject{{QStringLiteral("tags"), QJsonArray{QStringLiteral("alignment")}},
                         {QStringLiteral("status"), r.Status}}},
        });
    }
    const QJsonObject driver{{QStringLiteral("name"), QStringLiteral("Quorvane")},
                             {QStringLiteral("version"), options.ToolVersion},
                             {QStringLiteral("semanticVersion"), options.ToolVersion},
                             {QStringLiteral("rules"), rules}};

    const QString uri = SarifUri(result.ListingPath, options.SourceRoot);
    QJsonArray results;
    for (size_t i = 0; i < result.Reported.size(); ++i) {
        const TIdentifierContent& id = result.Reported[i];
        const int ruleIndex = RuleIndex(id.Status);
        const TRule& rule = kRules[ruleIndex];
        QJsonObject physical{{QStringLiteral("artifactLocation"), QJsonObject{{QStringLiteral("uri"), uri}}}};
        // SARIF counts lines from 1, so without a known line the region is left out and the result
        // points at the listing as a whole.
        if (const qint64 line = LineOf(result, i); line > 0)
            physical.insert(QStringLiteral("region"), QJsonObject{{QStringLiteral("startLine"), line}});
        QJsonObject r{
            {QStringLiteral("ruleId"), QLatin1String(rule.Id)},
            {QStringLiteral("ruleIndex"), ruleIndex},
            {QStringLiteral("level"), QStringLiteral("error")},
            {QStringLiteral("message"),
             QJsonObject{{QStringLiteral("text"),
                          QStringLiteral("%1 at %2 [%3]: %4.").arg(id.Name, id.Address, id.Size, id.Status)}}},
            {QStringLiteral("locations"), QJsonArray{QJsonObject{{QStringLiteral("physicalLocation"), physical}}}},
            {QStringLiteral("partialFingerprints"),
             QJsonObject{{QStringLiteral("quorvaneIdentifier/v1"),
                          Fingerprint(rule, id.Name, result.ListingPath)}}},
        };
        // Known identifiers stay in the results and are told apart by their state, unlike in the
        // GitHub output, which drops them. Fixed entries are not written here.
        if (options.Baseline)
            r.insert(QStringLiteral("baselineState"),
                     IsKnown(options, i) ? QStringLiteral("unchanged") : QStringLiteral("new"));
        results.append(r);
    }

    // Findings alone do not make the run unsuccessful: only exit code 2 does. The result's own
    // code is used, so the baseline has no influence here.
    QJsonObject invocation{{QStringLiteral("executionSuccessful"), result.ExitCode() != 2}};
    QJsonArray notifications;
    const QString failure = Failure(result);
    if (!failure.isEmpty())
        notifications.append(QJsonObject{{QStringLiteral("level"), QStringLiteral("error")},
                                         {QStringLiteral("message"), QJsonObject{{QStringLiteral("text"), failure}}}});
    // Write failures are given as warnings, beside the error entry that holds the failure itself.
    for (const QString& w : result.WriteFailures)
        notifications.append(QJsonObject{{QStringLiteral("level"), QStringLiteral("warning")},
                                         {QStringLiteral("message"), QJsonObject{{QStringLiteral("text"), w}}}});
    if (!notifications.isEmpty())
        invocation.insert(QStringLiteral("toolExecutionNotifications"), notifications);

    const QJsonObject run{{QStringLiteral("tool"), QJsonObject{{QStringLiteral("driver"), driver}}},
                          {QStringLiteral("invocations"), QJsonArray{invocation}},
                          {QStringLiteral("columnKind"), QStringLiteral("utf16CodeUnits")},
                          {QStringLiteral("results"), results}};
    const QJsonObject root{
        {QStringLiteral("$schema"), QStringLiteral("https://json.schemastore.org/sarif-2.1.0.json")},
        {QStringLiteral("version"), QStringLiteral("2.1.0")},
        {QStringLiteral("runs"), QJsonArray{run}}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QString GithubEscapeData(const QString& text)
{
    QString out = text;
    // The percent sign has to be replaced first. Done last, it would also change the escapes just
    // made, and a line feed would end up as "%250A" instead of "%0A".
    out.replace(QLatin1Char('%'), QLatin1String("%25"));
    out.replace(QLatin1Char('\r'), QLatin1String("%0D"));
    out.replace(QLatin1Char('\n'), QLatin1String("%0A"));
    return out;
}

QString GithubEscapeProperty(const QString& text)
{
    QString out = GithubEscapeData(text);
    // In a workflow command a comma separates properties and a colon helps to end them, so a value
    // may hold neither: "a:b,c" becomes "a%3Ab%2Cc". The percent signs added here are not escaped
    // again, because GithubEscapeData has already run.
    out.replace(QLatin1Char(':'), QLatin1String("%3A"));
    out.replace(QLatin1Char(','), QLatin1String("%2C"));
    return out;
}

QByteArray CheckResultGithub(const TCheckResult& result, const TFormatOptions& options)
{
    const QString path = ReviewPath(result.ListingPath, options.SourceRoot);
    const QString file = QStringLiteral("file=") + GithubEscapeProperty(path);
    QString out;
    // Errors are annotated without a file, while the notice and the findings below are tied to the
    // listing.
    for (const QString& error : result.Errors)
        out += QStringLiteral("::error title=quorvane-check::") + GithubEscapeData(error) + QLatin1Char('\n');
    if (!result.Notice.isEmpty())
        out += QStringLiteral("::error ") + file + QStringLiteral(",title=quorvane-check::")
               + GithubEscapeData(result.Notice) + QLatin1Char('\n');
    for (size_t i = 0; i < result.Reported.size(); ++i) {
        if (IsKnown(options, i))
            continue; // known from the baseline: counted in the summary, not annotated
        const TIdentifierContent& id = result.Reported[i];
        QString props = file;
        // Without a known line the property is left out, and the annotation applies to the file
        // only.
        if (const qint64 line = LineOf(result, i); line > 0)
            props += QStringLiteral(",line=") + QString::number(line);
        props += QStringLiteral(",title=") + GithubEscapeProperty(id.Status);
        out += QStringLiteral("::error ") + props + QStringLiteral("::")
               + GithubEscapeData(QStringLiteral("%1 at %2 [%3]").arg(id.Name, id.Address, id.Size))
               + QLatin1Char('\n');
    }
    // A plain line: a summary that started with "::" would be taken for a command.
    QString summary = Verdict(result, options, path);
    // The verdict may hold several errors joined by line breaks. Left in, a later line beginning
    // with "::" could be read as a command.
    summary.replace(QLatin1Char('\r'), QLatin1Char(' '));
    summary.replace(QLatin1Char('\n'), QLatin1Char(' '));
    out += summary + QLatin1Char('\n');
    return out.toUtf8();
}

// Puts a backslash before every ASCII punctuation mark, which Markdown then shows literally; this
// also keeps a "|" in a name from starting a new table cell.
QString MarkdownEscape(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // A line break would end the table row or the bold verdict, so it becomes a space.
        if (u == '\r' || u == '\n') {
            out += QLatin1Char(' ');
            continue;
        }
        // The range test has to come before the cast. U+017C, a letter, would otherwise be cut
        // down to 0x7C, the code of "|", and get a backslash.
        if (u < 0x80 && std::ispunct(static_cast<unsigned char>(u)))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

QByteArray CheckResultMarkdown(const TCheckResult& result, const TFormatOptions& options)
{
    const QString path = ReviewPath(result.ListingPath, options.SourceRoot);
    QString out = QStringLiteral("**") + MarkdownEscape(Verdict(result, options, path))
                  + QStringLiteral("**\n");
    if (!result.Reported.empty()) {
        // The extra column has to appear in the header, the separator and each row alike, or the
        // table would not line up, so all three depend on this flag.
        const bool withBaseline = options.Baseline != nullptr;
        out += QStringLiteral("\n| Name | Status | Address | Size | Kind | Line |");
        out += withBaseline ? QStringLiteral(" Baseline |\n") : QStringLiteral("\n");
        out += QStringLiteral("|---|---|---|---|---|---:|");
        out += withBaseline ? QStringLiteral("---|\n") : QStringLiteral("\n");
        for (size_t i = 0; i < result.Reported.size(); ++i) {
            const TIdentifierContent& id = result.Reported[i];
            const qint64 line = LineOf(result, i);
            // All six values go into one arg call, so a "%1" inside an identifier is not taken for
            // a place to fill. An unknown line leaves its cell empty.
            out += QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 |")
                       .arg(MarkdownEscape(id.Name), MarkdownEscape(id.Status),
                            MarkdownEscape(id.Address), MarkdownEscape(id.Size),
                            MarkdownEscape(id.Kind),
                            line > 0 ? QString::number(line) : QString());
            if (withBaseline)
                out += IsKnown(options, i) ? QStringLiteral(" known |") : QStringLiteral(" **new** |");
            out += QLatin1Char('\n');
        }
    }
    // Stands outside the block above, so fixed identifiers are listed even when nothing is
    // reported any more.
    if (options.Baseline && !options.Baseline->Fixed.empty()) {
        out += QStringLiteral("\nFixed since the baseline:\n\n| Name | Was | Address |\n|---|---|---|\n");
        for (const TBaselineEntry& e : options.Baseline->Fixed)
            out += QStringLiteral("| %1 | %2 | %3 |\n")
                       .arg(MarkdownEscape(e.Name), MarkdownEscape(e.Status), MarkdownEscape(e.Address));
    }
    return out.toUtf8();
}

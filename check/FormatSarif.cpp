// The sarif format: SARIF 2.1.0 for code scanning, its rules, locations (relative to
// the source root) and fingerprints; the results in FormatOrder.cpp's order, capped.

#include "check/FormatCommon.h"
#include "check/FormatStream.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace quorvane_formats {

namespace {

// GitHub code scanning takes at most 25,000 results per run (and shows 5,000).
constexpr size_t kSarifMaxResults = 25000;

QString Fingerprint(const TRule& rule, const QString& name, const QString& listingPath)
{
    // The rule, the name and the listing's file name: an alert keeps its identity when
    // unrelated lines move the identifier, or the build folder changes.
    const QByteArray key = QByteArray(rule.Id) + '\n' + name.toUtf8() + '\n'
                           + QFileInfo(listingPath).fileName().toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex());
}

// The base that relative SARIF URIs are relative to: the source root, else the
// current folder.
const QLatin1String kSarifRootId("SRCROOT");

QString SarifRootUri(const QString& sourceRoot)
{
    QString root = CleanAbsolutePath(sourceRoot.isEmpty() ? QStringLiteral(".") : sourceRoot);
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/'); // a base URI names a folder
    return QUrl::fromLocalFile(root).toString(QUrl::FullyEncoded);
}

// A path relative to the root (a path relative to the repository is what code scanning
// shows), percent-encoded; a file URI for a file outside it.
QString SarifUri(const QString& file, const QString& sourceRoot)
{
    const QString path = ReviewPath(file, sourceRoot);
    if (QDir::isAbsolutePath(path))
        return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    return QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
}

// uri: one of SarifUri; a relative one has the root's id as its base (a relative URI
// never starts with "file:", its colons being encoded).
void WriteSarifPhysical(TJsonWriter& w, const QString& uri, qint64 line)
{
    w.Key(QLatin1String("physicalLocation"));
    w.BeginObject();
    w.Key(QLatin1String("artifactLocation"));
    w.BeginObject();
    w.Field("uri", uri);
    if (!uri.startsWith(QLatin1String("file:")))
        w.Field("uriBaseId", kSarifRootId);
    w.EndObject();
    if (line > 0) {
        w.Key(QLatin1String("region"));
        w.BeginObject();
        w.Field("startLine", line);
        w.EndObject();
    }
    w.EndObject();
}

void WriteSarifRules(TJsonWriter& w)
{
    w.Key(QLatin1String("rules"));
    w.BeginArray();
    for (const TRule& r : kRules) {
        w.BeginObject();
        w.Field("id", QLatin1String(r.Id));
        w.Field("name", QLatin1String(r.Name));
        w.TextObject("shortDescription", QLatin1String(r.Short) + QLatin1Char('.'));
        w.TextObject("fullDescription", QLatin1String(r.Full));
        w.TextObject("help", QLatin1String(r.Help));
        w.Key(QLatin1String("defaultConfiguration"));
        w.BeginObject();
        w.Field("level", QLatin1String("error"));
        w.EndObject();
        w.Key(QLatin1String("properties"));
        w.BeginObject();
        w.Strings("tags", {QStringLiteral("alignment")});
        w.Field("status", r.Status);
        w.EndObject();
        w.EndObject();
    }
    w.EndArray();
}

void WriteSarifNotification(TJsonWriter& w, const char* level, const QString& text)
{
    w.BeginObject();
    w.Field("level", QLatin1String(level));
    w.TextObject("message", text);
    w.EndObject();
}

} // namespace

void WriteSarif(TSink& sink, const TCheckResult& result, const TFormatOptions& options)
{
    const std::vector<size_t> order = ImportanceOrder(result, options);
    const size_t kept = std::min(order.size(), kSarifMaxResults);

    TJsonWriter w(sink);
    w.BeginObject();
    w.Field("$schema", QLatin1String("https://json.schemastore.org/sarif-2.1.0.json"));
    w.Field("version", QLatin1String("2.1.0"));
    w.Key(QLatin1String("runs"));
    w.BeginArray();
    w.BeginObject();

    w.Key(QLatin1String("tool"));
    w.BeginObject();
    w.Key(QLatin1String("driver"));
    w.BeginObject();
    w.Field("name", QLatin1String("Quorvane"));
    w.Field("version", options.ToolVersion);
    w.Field("semanticVersion", options.ToolVersion);
    // The tool's documentation as installed with it: the program has no web page.
    w.Field("informationUri", QLatin1String("man:quorvane-check(1)"));
    WriteSarifRules(w);
    w.EndObject();
    w.EndObject();

    // A report file not written fails the invocation, but the results stay: a run
    // without them would close every open alert.
    w.Key(QLatin1String("invocations"));
    w.BeginArray();
    w.BeginObject();
    w.Field("executionSuccessful", CheckExitCode(result, options.Baseline) != 2);
    const QString failure = Failure(result);
    if (!failure.isEmpty() || !result.WriteFailures.isEmpty() || kept < order.size()
        || !result.Warnings.isEmpty()) {
        w.Key(QLatin1String("toolExecutionNotifications"));
        w.BeginArray();
        if (!failure.isEmpty())
            WriteSarifNotification(w, "error", failure);
        for (const QString& message : result.WriteFailures)
            WriteSarifNotification(w, "error", message);
        if (kept < order.size())
            WriteSarifNotification(
                w, "warning",
                LeftOutText(static_cast<qsizetype>(order.size() - kept),
                            "a SARIF run for code scanning holds at most 25,000 results, the most "
                            "important first"));
        for (const QString& message : result.Warnings)
            WriteSarifNotification(w, "warning", message);
        w.EndArray();
    }
    w.EndObject();
    w.EndArray();

    w.Key(QLatin1String("originalUriBaseIds"));
    w.BeginObject();
    w.Key(kSarifRootId);
    w.BeginObject();
    w.Field("uri", SarifRootUri(options.SourceRoot));
    w.EndObject();
    w.EndObject();

    w.Field("columnKind", QLatin1String("utf16CodeUnits"));

    TPathMemo uriOf(&SarifUri, options.SourceRoot);
    w.Key(QLatin1String("results"));
    w.BeginArray();
    for (size_t k = 0; k < kept; ++k) {
        const size_t i = order[k];
        const TIdentifierContent id = result.ReportedAt(i);
        const int ruleIndex = RuleIndex(id.Status);
        const TRule& rule = kRules[ruleIndex];
        w.BeginObject();
        w.Field("ruleId", QLatin1String(rule.Id));
        w.Field("ruleIndex", ruleIndex);
        w.Field("level", QLatin1String("error"));
        // The fix is text: no edit of the source is computed, so no "fixes" object.
        const TRowRef r = RowOf(result, i);
        QString message = QStringLiteral("%1 at %2 [%3]: %4.").arg(id.Name, id.Address, id.Size, id.Status);
        if (const QString why = WhyOf(r); !why.isEmpty())
            message += QStringLiteral(" Why: ") + why + QLatin1Char('.');
        if (const QString fix = FixOf(r, options.SourceRoot); !fix.isEmpty())
            message += QStringLiteral(" Fix: ") + fix + QLatin1Char('.');
        w.TextObject("message", message);
        // At the declaration where it is known; the listing or ELF file is then related.
        const std::optional<TSourceFacts> declared = DeclarationOf(r);
        w.Key(QLatin1String("locations"));
        w.BeginArray();
        w.BeginObject();
        if (declared)
            WriteSarifPhysical(w, uriOf(declared->File), declared->Line);
        else
            WriteSarifPhysical(w, uriOf(result.ListingPath), LineOf(result, i));
        w.EndObject();
        w.EndArray();
        if (declared) {
            w.Key(QLatin1String("relatedLocations"));
            w.BeginArray();
            w.BeginObject();
            w.Field("id", 1);
            WriteSarifPhysical(w, uriOf(result.ListingPath), LineOf(result, i));
            w.TextObject("message", QStringLiteral("%1 at %2 in %3")
                                        .arg(id.Name, id.Address,
                                             r.Listing->Elf() ? QStringLiteral("the linked file")
                                                              : QStringLiteral("the listing")));
            w.EndObject();
            w.EndArray();
        }
        w.Key(QLatin1String("partialFingerprints"));
        w.BeginObject();
        w.Field("quorvaneIdentifier/v1", Fingerprint(rule, id.Name, result.ListingPath));
        w.EndObject();
        if (options.Baseline)
            w.Field("baselineState", IsKnown(options, i) ? QLatin1String("unchanged") : QLatin1String("new"));
        w.EndObject();
    }
    w.EndArray();

    w.EndObject();
    w.EndArray();
    w.EndObject();
    w.End();
}

} // namespace quorvane_formats

// Baselines: an earlier `--format json` output read back, a check result compared
// with it, and the exit code that comparison gives.

#include "check/Baseline.h"

#include "platform/Errors.h"
#include "platform/TextFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace {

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
    if (!doc.isObject() || !doc.object().value(QStringLiteral("reported")).isArray())
        throw TQuorvaneError(QStringLiteral("Baseline \"%1\" has no \"reported\" list; it must be a "
                                            "quorvane-check --format json output.")
                                 .arg(path));
    // A failed run holds no findings: taken as a baseline, every finding would be new.
    if (doc.object().value(QStringLiteral("exitCode")).toInt() == 2)
        throw TQuorvaneError(QStringLiteral("Baseline \"%1\" is the output of a failed run (exit code 2) "
                                            "and holds no findings to compare with; make it from a run "
                                            "that succeeded.")
                                 .arg(path));
    TBaseline baseline;
    baseline.Path = path;
    baseline.Listing = doc.object().value(QStringLiteral("listing")).toString();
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
        e.Name = RequiredString(o, "name", path, i);
        e.Status = RequiredString(o, "status", path, i);
        e.Address = o.value(QStringLiteral("address")).toString();
        e.Size = o.value(QStringLiteral("size")).toString();
        e.Kind = o.value(QStringLiteral("kind")).toString();
        e.Line = o.value(QStringLiteral("line")).toInteger();
        baseline.Reported.push_back(std::move(e));
    }
    return baseline;
}

TBaselineComparison CompareWithBaseline(const TCheckResult& result, const TBaseline& baseline)
{
    // A name cannot hold a line break, so name LF status is a key of both.
    auto key = [](const QString& name, const QString& status) {
        return name + QLatin1Char('\n') + status;
    };
    QSet<QString> before;
    for (const TBaselineEntry& e : baseline.Reported)
        before.insert(key(e.Name, e.Status));
    QSet<QString> now;
    TBaselineComparison c;
    c.Path = baseline.Path;
    for (size_t i = 0; i < result.ReportedCount(); ++i) {
        const TIdentifierContent id = result.ReportedAt(i);
        // An object found misaligned for its type was reported before as odd or DWord
        // misaligned: the same fault, newly named.
        const auto knownAs = [&](const QString& name) {
            return before.contains(key(name, id.Status))
                   || (id.Status == kStatusForType
                       && (before.contains(key(name, kStatusOdd)) || before.contains(key(name, kStatusDWord))));
        };
        const auto keep = [&](const QString& name) {
            now.insert(key(name, id.Status));
            if (id.Status == kStatusForType) { // nor is its old status fixed
                now.insert(key(name, kStatusOdd));
                now.insert(key(name, kStatusDWord));
            }
        };
        bool known = knownAs(id.Name);
        keep(id.Name);
        // A baseline written before the debug information renamed it names it the old way.
        const QString old = i < size_t(result.ReportedOldNames.size()) ? result.ReportedOldNames[qsizetype(i)] : QString();
        if (!old.isEmpty()) {
            if (!known && knownAs(old)) {
                known = true;
                c.MatchedByOldName.emplace_back(old, id.Name);
            }
            keep(old);
        }
        c.Known.push_back(known);
        (known ? c.KnownCount : c.NewCount) += 1;
    }
    // A run that reported nothing because it failed has fixed nothing.
    if (result.Reports()) {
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

int CheckExitCode(const TCheckResult& result, const TBaselineComparison* baseline)
{
    const int code = result.ExitCode();
    if (code == 1 && baseline)
        return baseline->NewCount > 0 ? 1 : 0;
    return code;
}

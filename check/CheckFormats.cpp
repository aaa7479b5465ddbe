// The entry point of the output formats: their names, the one dispatch to each
// format's writer (one file each), the document in memory, and the summary line.

#include "check/CheckFormats.h"

#include "check/FormatCommon.h"
#include "check/FormatStream.h"

#include <QBuffer>

using namespace quorvane_formats;

// The match is exact and case-sensitive, so "JSON" or an empty string is refused. WriteCheckResult
// does not repeat this test: a name that is not in the list is written as text there.
bool IsCheckFormat(const QString& format)
{
    return CheckFormats().contains(format);
}

const QStringList& CheckFormats()
{
    // Built once, on the first call, so the returned reference stays valid for later callers. A
    // name added here also needs a branch in WriteCheckResult, or it is accepted and then written
    // as text.
    static const QStringList formats = {QStringLiteral("text"),  QStringLiteral("json"),
                                        QStringLiteral("junit"), QStringLiteral("sarif"),
                                        QStringLiteral("github"), QStringLiteral("markdown"),
                                        QStringLiteral("gcc")};
    return formats;
}

bool WriteCheckResult(QIODevice& out, const QString& format, const TCheckResult& result,
                      const TFormatOptions& options)
{
    // The JUnit writer takes the device itself; the others write through this sink.
    TSink sink(out);
    if (format == QLatin1String("json"))
        WriteJson(sink, result, options);
    else if (format == QLatin1String("junit"))
        WriteJUnit(out, result, options);
    else if (format == QLatin1String("sarif"))
        WriteSarif(sink, result, options);
    else if (format == QLatin1String("github"))
        WriteGithub(sink, result, options);
    else if (format == QLatin1String("markdown"))
        WriteMarkdown(sink, result, options);
    else if (format == QLatin1String("gcc"))
        WriteGcc(sink, result, options);
    else
        WriteText(sink, result, options);
    // Flushed before Failed is asked, so that an error in writing the last held chunk still
    // counts.
    sink.Flush();
    return !sink.Failed();
}

QByteArray FormatCheckResult(const QString& format, const TCheckResult& result,
                             const TFormatOptions& options)
{
    QByteArray bytes;
    // The buffer writes straight into bytes, which is declared first and so outlives it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    WriteCheckResult(buffer, format, result, options);
    return bytes;
}

QByteArray CheckResultJUnit(const TCheckResult& result, const TFormatOptions& options)
{
    return FormatCheckResult(QStringLiteral("junit"), result, options);
}

QByteArray CheckResultSarif(const TCheckResult& result, const TFormatOptions& options)
{
    return FormatCheckResult(QStringLiteral("sarif"), result, options);
}

QByteArray CheckResultGithub(const TCheckResult& result, const TFormatOptions& options)
{
    return FormatCheckResult(QStringLiteral("github"), result, options);
}

QByteArray CheckResultMarkdown(const TCheckResult& result, const TFormatOptions& options)
{
    return FormatCheckResult(QStringLiteral("markdown"), result, options);
}

// The exit code is passed in rather than taken from the result, because a baseline can change it:
// with known identifiers only, CheckExitCode does not give 1 where the result alone would.
QString CheckSummaryLine(const TCheckResult& result, const TFormatOptions& options,
                         const QStringList& written, int exitCode)
{
    QString verdict;
    const QString failure = Failure(result);
    if (!failure.isEmpty() || !result.Tracked) {
        // Line feeds in the failure become spaces to keep the summary on one line; replace works
        // in place, hence the copy of the const string.
        verdict = QStringLiteral("check failed (%1)").arg(QString(failure).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    } else {
        verdict = (result.ReportedCount() == 0)
                      ? QStringLiteral("no misaligned identifiers reported")
                      : Plural(static_cast<qsizetype>(result.ReportedCount()), "misaligned identifier reported",
                               "misaligned identifiers reported");
        if (options.Baseline)
            verdict += QStringLiteral(" (") + BaselineCounts(*options.Baseline) + QLatin1Char(')');
        // Failed writes are added to the verdict instead of replacing it, since the findings still
        // stand.
        if (!result.WriteFailures.isEmpty())
            verdict += QStringLiteral(", but ") + Plural(result.WriteFailures.size(), "output", "outputs")
                       + QStringLiteral(" not written");
    }
    // For listing "a.lst" with nothing reported, no baseline and no files written, exit code 0
    // gives "a.lst: no misaligned identifiers reported; no files written; exit 0".
    return QStringLiteral("%1: %2; %3; exit %4")
        .arg(result.ListingPath, verdict,
             written.isEmpty() ? QStringLiteral("no files written")
                               : QStringLiteral("wrote ") + written.join(QStringLiteral(", ")))
        .arg(exitCode);
}

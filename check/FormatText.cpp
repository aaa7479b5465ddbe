// The formats for people: text (the report as the message box shows it, then why and
// the fix of each finding) and markdown (a table for a job summary, under 1 MiB).

#include "check/FormatCommon.h"
#include "check/FormatStream.h"

#include <cctype>

namespace quorvane_formats {

// Writes a check result for reading, as plain text or as markdown, straight into the sink. The
// text form stops after errors or a notice; otherwise it gives the report body, a line of why and
// fix per finding in report order, and the baseline's new and fixed entries. The markdown form
// puts the findings in order of importance and measures each table row against a byte limit before
// it is written, counting the rows that no longer fit. Markdown text taken from the result goes
// through the escape function, so that it cannot break the table.
void WriteText(TSink& sink, const TCheckResult& result, const TFormatOptions& options)
{
    if (!result.Errors.isEmpty()) {
        for (const QString& error : result.Errors)
            sink.Text(error + QLatin1Char('\n'));
        return;
    }
    if (!result.Notice.isEmpty()) {
        sink.Text(result.Notice + QLatin1Char('\n'));
        return;
    }
    sink.Text(kReportCaption + QLatin1Char('\n'));
    // The body's lines as the report file holds them (UTF-8), each ended by LF, not CR LF.
    const QByteArrayView body(result.BodyFileBytes);
    // Cuts at each CR LF: "a\r\nb\r\n" gives "a" from 0 to 1 and "b" from 3 to 4, then from is 6,
    // the size, and no extra empty line follows. A last line without CR LF ends at the body's
    // size, and end + 2 then lies past it, which ends the loop.
    for (qsizetype from = 0; from < body.size();) {
        qsizetype end = body.indexOf(QByteArrayView("\r\n"), from);
        if (end < 0)
            end = body.size();
        sink.Raw(body.sliced(from, end - from));
        sink.Raw("\n");
        from = end + 2;
    }
    // Beyond the message box's text: one line per finding, in the report's order.
    if (result.Reports() && result.Listing && result.ReportedCount() > 0) {
        sink.Text(QStringLiteral("\nWhy and fix:\n"));
        QByteArray line;
        for (size_t i = 0; i < result.ReportedCount(); ++i) {
            PrefetchFinding(result, i);
            const TRowRef r = RowOf(result, i);
            line.clear();
            // The name comes from the store's bytes when the finding has a row there, else from
            // the copy in the result.
            if (r)
                AppendFieldUtf8(line, *r.Listing, r.Listing->NameBytes(r.Row));
            else
                line += result.ReportedAt(i).Name.toUtf8();
            line += ": ";
            AppendWhyAndFix(line, r, options.SourceRoot);
            line += '\n';
            sink.Raw(line);
        }
    }
    if (!options.Baseline || !result.Reports())
        return;
    const TBaselineComparison& b = *options.Baseline;
    sink.Text(QLatin1Char('\n') + QStringLiteral("Baseline ") + b.Path + QStringLiteral(": ")
              + BaselineCounts(b) + QLatin1Char('\n'));
    for (size_t i = 0; i < result.ReportedCount(); ++i) {
        // Known findings are only in the counts above; the new ones are listed one by one.
        if (IsKnown(options, i))
            continue;
        const TIdentifierContent id = result.ReportedAt(i);
        sink.Text(QStringLiteral("new: %1 at %2 [%3]: %4\n").arg(id.Name, id.Address, id.Size, id.Status));
    }
    // Fixed entries are not among this run's findings, so their status and address are those the
    // baseline holds.
    for (const TBaselineEntry& e : b.Fixed)
        sink.Text(QStringLiteral("fixed: %1 (was %2 at %3)\n").arg(e.Name, e.Status, e.Address));
}

// A job summary holds 1 MiB.
constexpr qint64 kMarkdownMaxBytes = 1024 * 1024;
// Room kept for what follows the table: the notes and the fixed table's head.
constexpr qint64 kMarkdownReserve = 4096;

void WriteMarkdown(TSink& sink, const TCheckResult& result, const TFormatOptions& options)
{
    // 1,048,576 - 4,096 = 1,044,480 bytes: table rows stop here, and the notes written after them
    // use the reserve.
    const qint64 limit = kMarkdownMaxBytes - kMarkdownReserve;
    const QString path = ReviewPath(result.ListingPath, options.SourceRoot);
    sink.Text(QStringLiteral("**") + MarkdownEscape(Verdict(result, options, path)) + QStringLiteral("**\n"));
    // At most 100: a stale list of thousands would crowd out the findings.
    for (const QString& warning : result.UnmatchedNameWarnings.mid(0, 100))
        sink.Text(QStringLiteral("\nWarning: ") + MarkdownEscape(warning) + QLatin1Char('\n'));
    // With 130 warnings, 100 are written and this line counts the other 30.
    if (result.UnmatchedNameWarnings.size() > 100)
        sink.Text(QStringLiteral("\n_%1 more warnings left out; the json format and standard error list all of them._\n")
                      .arg(result.UnmatchedNameWarnings.size() - 100));
    // Both a count and a switch: once it is above 0, no further finding is written.
    qsizetype leftOut = 0;
    if (result.ReportedCount() > 0) {
        const bool withBaseline = options.Baseline != nullptr;
        sink.Text(QStringLiteral("\n| Name | Status | Address | Size | Kind | Line | Why | Fix |")
                  + (withBaseline ? QStringLiteral(" Baseline |\n") : QStringLiteral("\n")));
        sink.Text(QStringLiteral("|---|---|---|---|---|---:|---|---|")
                  + (withBaseline ? QStringLiteral("---|\n") : QStringLiteral("\n")));
        for (const size_t i : ImportanceOrder(result, options)) {
            if (leftOut > 0) {
                ++leftOut;
                continue;
            }
            const TIdentifierContent id = result.ReportedAt(i);
            const qint64 line = LineOf(result, i);
            const TRowRef r = RowOf(result, i);
            // The arg call with several strings fills all places in one pass, so a "%2" inside a
            // name stays as it is. Chained calls would replace it. A line number of 0 or less
            // gives an empty cell.
            QString row = QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 |")
                              .arg(MarkdownEscape(id.Name), MarkdownEscape(id.Status),
                                   MarkdownEscape(id.Address), MarkdownEscape(id.Size),
                                   MarkdownEscape(id.Kind), line > 0 ? QString::number(line) : QString(),
                                   MarkdownEscape(WhyOf(r)), MarkdownEscape(FixOf(r, options.SourceRoot)));
            if (withBaseline)
                row += IsKnown(options, i) ? QStringLiteral(" known |") : QStringLiteral(" **new** |");
            // Measured in UTF-8, since the limit is in bytes and a QString counts UTF-16 units.
            const QByteArray bytes = row.toUtf8() + '\n';
            // Written() includes what is still buffered. At 1,044,400 bytes a row of 100 would
            // pass the limit, so it is the first left out; later rows are left out even if
            // shorter, which keeps the table an unbroken run of the most important ones.
            if (sink.Written() + bytes.size() > limit) {
                leftOut = 1;
                continue;
            }
            sink.Raw(bytes);
        }
    }
    if (leftOut > 0)
        sink.Text(QStringLiteral("\n_%1_\n").arg(MarkdownEscape(
            LeftOutText(leftOut, "a job summary holds at most 1 MiB, the most important rows come first"))));
    if (options.Baseline && !options.Baseline->Fixed.empty()) {
        sink.Text(QStringLiteral("\nFixed since the baseline:\n\n| Name | Was | Address |\n|---|---|---|\n"));
        qsizetype fixedLeft = 0;
        for (const TBaselineEntry& e : options.Baseline->Fixed) {
            const QByteArray bytes = QStringLiteral("| %1 | %2 | %3 |\n")
                                         .arg(MarkdownEscape(e.Name), MarkdownEscape(e.Status),
                                              MarkdownEscape(e.Address))
                                         .toUtf8();
            // The same limit and the same switch as for the findings, with a count of its own.
            if (fixedLeft > 0 || sink.Written() + bytes.size() > limit) {
                ++fixedLeft;
                continue;
            }
            sink.Raw(bytes);
        }
        if (fixedLeft > 0)
            sink.Text(QStringLiteral("\n_%1 more fixed identifiers left out: a job summary holds at most "
                                     "1 MiB._\n")
                          .arg(fixedLeft));
    }
}

} // namespace quorvane_formats

QString MarkdownEscape(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // A line break would end the table row; CR LF becomes two spaces.
        if (u == '\r' || u == '\n') {
            out += QLatin1Char(' ');
            continue;
        }
        if (u < 0x20 || (u >= 0x7f && u < 0xa0)) { // visible, as "\x01" ("\x" is no escape)
            out += EscapeControls(QString(c));
            continue;
        }
        // The test for ASCII comes first because ispunct takes only values that fit an unsigned
        // char. "a_b|c" becomes "a\_b\|c", so the bar does not open a new cell.
        if (u < 0x80 && std::ispunct(static_cast<unsigned char>(u)))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// The formats that annotate lines: github (workflow commands, at most 10 error
// annotations a step) and gcc (file:line: error: lines for an editor's problem list).

#include "check/FormatCommon.h"
#include "check/FormatStream.h"

// ---- the escapes of workflow commands (CheckFormats.h says what each escapes)

QString GithubEscapeData(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('%'), QLatin1String("%25"));
    out.replace(QLatin1Char('\r'), QLatin1String("%0D"));
    out.replace(QLatin1Char('\n'), QLatin1String("%0A"));
    return EscapeControls(out);
}

QString GithubEscapeProperty(const QString& text)
{
    QString out = GithubEscapeData(text);
    out.replace(QLatin1Char(':'), QLatin1String("%3A"));
    out.replace(QLatin1Char(','), QLatin1String("%2C"));
    return out;
}

namespace quorvane_formats {

namespace {

// A step shows 10 error annotations.
constexpr int kGithubMaxErrors = 10;

} // namespace

void WriteGithub(TSink& sink, const TCheckResult& result, const TFormatOptions& options)
{
    const QString path = ReviewPath(result.ListingPath, options.SourceRoot);
    const QString file = QStringLiteral("file=") + GithubEscapeProperty(path);
    int budget = kGithubMaxErrors;
    auto command = [&](const QString& line) {
        if (budget-- > 0)
            sink.Text(line + QLatin1Char('\n'));
    };
    for (const QString& error : result.Errors)
        command(QStringLiteral("::error title=quorvane-check::") + GithubEscapeData(error));
    if (!result.Notice.isEmpty())
        command(QStringLiteral("::error ") + file + QStringLiteral(",title=quorvane-check::")
                + GithubEscapeData(result.Notice));
    for (const QString& failure : result.WriteFailures)
        command(QStringLiteral("::error title=quorvane-check::") + GithubEscapeData(failure));
    // A step shows 10 warning annotations too, apart from the errors.
    for (const QString& warning : result.UnmatchedNameWarnings.mid(0, 10))
        sink.Text(QStringLiteral("::warning ") + file + QStringLiteral(",title=quorvane-check::")
                  + GithubEscapeData(warning) + QLatin1Char('\n'));
    TPathMemo reviewPath(&ReviewPath, options.SourceRoot);
    qsizetype notAnnotated = 0;
    for (const size_t i : ImportanceOrder(result, options)) {
        if (IsKnown(options, i))
            continue; // known from the baseline: counted in the summary, not annotated
        if (budget <= 0) {
            ++notAnnotated;
            continue;
        }
        const TIdentifierContent id = result.ReportedAt(i);
        const TRowRef r = RowOf(result, i);
        // On the declaration where it is known (a path the repository holds), else on
        // the listing.
        QString props;
        if (const std::optional<TSourceFacts> declared = DeclarationOf(r)) {
            props = QStringLiteral("file=") + GithubEscapeProperty(reviewPath(declared->File));
            if (declared->Line > 0)
                props += QStringLiteral(",line=") + QString::number(declared->Line);
        } else {
            props = file;
            if (const qint64 line = LineOf(result, i); line > 0)
                props += QStringLiteral(",line=") + QString::number(line);
        }
        props += QStringLiteral(",title=") + GithubEscapeProperty(id.Status);
        QString message = QStringLiteral("%1 at %2 [%3]").arg(id.Name, id.Address, id.Size);
        if (const QString tail = WhyAndFix(r, options.SourceRoot); !tail.isEmpty())
            message += QStringLiteral(": ") + tail;
        command(QStringLiteral("::error ") + props + QStringLiteral("::") + GithubEscapeData(message));
    }
    // A plain line: a summary that started with "::" would be taken for a command.
    QString summary = Verdict(result, options, path);
    if (notAnnotated > 0)
        summary += QStringLiteral("; %1 not annotated (a step shows at most 10 error annotations)")
                       .arg(Plural(notAnnotated, "more", "more"));
    summary.replace(QLatin1Char('\r'), QLatin1Char(' '));
    summary.replace(QLatin1Char('\n'), QLatin1Char(' '));
    sink.Text(EscapeControls(summary) + QLatin1Char('\n'));
}

namespace {

QString OneLine(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return EscapeControls(text);
}

} // namespace

// One line per finding in the form compilers write, which IDEs, Vim's quickfix and
// Emacs' compilation mode read into a problem list: at the declaration where it is
// known, else at the listing's line (0 for an ELF file, which has none). With a
// baseline, known findings are warnings: only new ones fail, as the exit code says.
void WriteGcc(TSink& sink, const TCheckResult& result, const TFormatOptions& options)
{
    const QString tool = QStringLiteral("quorvane-check: error: ");
    for (const QString& error : result.Errors)
        sink.Text(tool + OneLine(error) + QLatin1Char('\n'));
    if (!result.Notice.isEmpty())
        sink.Text(tool + OneLine(result.Notice) + QLatin1Char('\n'));
    if (!result.Reports())
        return;
    TPathMemo display(&DisplaySourcePath, options.SourceRoot);
    const QString listing = DisplaySourcePath(result.ListingPath, options.SourceRoot);
    for (size_t i = 0; i < result.ReportedCount(); ++i) {
        const TIdentifierContent id = result.ReportedAt(i);
        const TRowRef r = RowOf(result, i);
        QString where;
        if (const std::optional<TSourceFacts> declared = DeclarationOf(r))
            where = display(declared->File) + QLatin1Char(':')
                    + QString::number(declared->Line);
        else
            where = listing + QLatin1Char(':') + QString::number(LineOf(result, i));
        QString line = where + (IsKnown(options, i) ? QStringLiteral(": warning: ") : QStringLiteral(": error: "))
                       + QStringLiteral("%1 %2 at %3 [%4]").arg(id.Name, id.Status, id.Address, id.Size);
        if (const QString tail = WhyAndFix(r, options.SourceRoot); !tail.isEmpty())
            line += QStringLiteral(": ") + tail;
        line += QStringLiteral(" [") + QLatin1String(kRules[RuleIndex(id.Status)].Id) + QLatin1Char(']');
        sink.Text(OneLine(line) + QLatin1Char('\n'));
    }
}

} // namespace quorvane_formats

// What the format files share, out of line: the four kinds of finding (SARIF's rules,
// gcc's bracketed ids), the run's texts, and the reviewer's path of a file.

#include "check/FormatCommon.h"

#include <QDir>
#include <algorithm>

namespace quorvane_formats {

// ---- the four kinds of finding

const TRule kRules[kRuleCount] = {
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
    {"QV1004", "MisalignedForItsType", kStatusForType,
     "Global object below the alignment its own type needs",
     "The debug information gives the object's type and the alignment that type certainly "
     "needs, and the object's address is not a multiple of it. Only a linker script, a section "
     "placement or an absolute address puts it there, and every access of the type's width to "
     "it is split or faults (a word at an odd address faults on a Cortex-M0). It is reported "
     "whatever the notification list says.",
     "Give the declaration the alignment its type needs (__attribute__((aligned(N))) in C, "
     "alignas(N) in C++; the result names the file and line) and mend the linker script, "
     "section or absolute address that places it there. An ignore list in Quorvane can still "
     "name it."},
};

int RuleIndex(const QString& status)
{
    for (int i = 0; i < kRuleCount; ++i)
        if (kRules[i].Status == status)
            return i;
    // The number is the position of the QV1003 row in kRules, so reordering that table without
    // changing it would file unknown statuses under another rule.
    return 2; // "Not found": every status that is not a misalignment
}

// ---- the run's texts

QString Failure(const TCheckResult& result)
{
    // Errors win over the notice. Several errors are joined by line breaks, so a one-line output
    // has to replace or escape them, as WriteGithub does with the verdict.
    return !result.Errors.isEmpty() ? result.Errors.join(QLatin1Char('\n')) : result.Notice;
}

QString Plural(qsizetype n, const char* one, const char* many)
{
    // Only exactly 1 takes the singular, so 0 reads "0 findings". WriteGithub passes "more" for
    // both forms to get "3 more".
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}

QString BaselineCounts(const TBaselineComparison& b)
{
    return QStringLiteral("%1 new, %2 known, %3 fixed since the baseline")
        .arg(b.NewCount)
        .arg(b.KnownCount)
        .arg(b.Fixed.size());
}

// Settles failure first and returns early, so the counts appear only for a run that gave a result.
// A full verdict reads "Quorvane: 3 misaligned identifiers in a.lst (1 new, 2 known, 0 fixed since
// the baseline)".
QString Verdict(const TCheckResult& result, const TFormatOptions& options, const QString& path)
{
    const QString failure = Failure(result);
    // A result without Tracked counts as failed even when Failure has no text. Both values go into
    // one arg call, so a "%2" inside the path stays as it is.
    if (!failure.isEmpty() || !result.Tracked)
        return QStringLiteral("Quorvane: check failed for %1: %2").arg(path, failure);
    QString text = QStringLiteral("Quorvane: %1 in %2")
                       .arg((result.ReportedCount() == 0)
                                ? QStringLiteral("no misaligned identifiers")
                                : Plural(static_cast<qsizetype>(result.ReportedCount()),
                                         "misaligned identifier", "misaligned identifiers"),
                            path);
    if (options.Baseline)
        text += QStringLiteral(" (") + BaselineCounts(*options.Baseline) + QLatin1Char(')');
    // The findings stand; the run failed all the same.
    if (!result.WriteFailures.isEmpty())
        text += QStringLiteral("; check failed: ") + result.WriteFailures.join(QStringLiteral("; "));
    return text;
}

QString LeftOutText(qsizetype left, const char* why)
{
    return QStringLiteral("%1 left out: %2; the json and text formats list all of them.")
        .arg(Plural(left, "finding", "findings"), QLatin1String(why));
}

} // namespace quorvane_formats

// ---- escapes

QString EscapeControls(const QString& text)
{
    // Covers the codes below 0x20, DEL and the range 0x80 to 0x9f. CR and LF pass through because
    // their treatment differs by format: GithubEscapeData turns them into %0D and %0A beforehand,
    // OneLine into spaces. A tab does count as a control here.
    const auto isControl = [](QChar c) {
        const char16_t u = c.unicode();
        return (u < 0x20 && u != '\r' && u != '\n') || (u >= 0x7f && u < 0xa0);
    };
    // Text without controls is the usual case and is returned as it is, without building a second
    // string.
    if (std::none_of(text.cbegin(), text.cend(), isControl))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    // Each control becomes a backslash, an x and two hexadecimal digits: a tab gives \x09, an
    // escape \x1b. Two digits are enough because the highest code matched is 0x9f.
    for (const QChar c : text) {
        if (isControl(c))
            out += QStringLiteral("\\x%1").arg(int(c.unicode()), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// ---- paths

QString ReviewPath(const QString& listingPath, const QString& sourceRoot)
{
    // Unlike DisplaySourcePath, this tries a single root. The current folder stands in only when
    // sourceRoot is empty, so a file outside a given root stays absolute even if it lies under the
    // current folder.
    const QString absolute = CleanAbsolutePath(listingPath);
    const QString root = CleanAbsolutePath(sourceRoot.isEmpty() ? QStringLiteral(".") : sourceRoot);
    const QString relative = QDir(root).relativeFilePath(absolute);
    // The same test for lying outside as Inside in Findings.cpp; the two should change together,
    // or one file would be shown differently by different formats.
    if (relative.isEmpty() || QDir::isAbsolutePath(relative) || relative == QLatin1String("..")
        || relative.startsWith(QLatin1String("../")))
        return absolute;
    return relative;
}

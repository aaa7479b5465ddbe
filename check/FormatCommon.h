#pragma once
// Shared by the format files, not by callers: the four kinds of finding, what is said
// of a finding beyond its fields, the run's texts, paths worked out once per file, the
// order of findings (FormatOrder.cpp) and each format's writer.

#include "check/CheckFormats.h"
#include "check/Findings.h"

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QString>

#include <optional>
#include <vector>

namespace quorvane_formats {

class TSink;

// ---- the four kinds of finding (FormatCommon.cpp)

struct TRule {
    const char* Id;
    const char* Name;
    QString Status;
    const char* Short;
    const char* Full;
    const char* Help;
};

constexpr int kRuleCount = 4;
extern const TRule kRules[kRuleCount];

// Index into kRules: "Not found" for every status that is not a misalignment.
int RuleIndex(const QString& status);

// ---- what is said of a finding beyond its fields: worked out from the store the run
// read, for each finding as a format writes it (none for a result made without a store).
// Inline: every format's loop over the findings runs them.

struct TRowRef {
    const TListing* Listing = nullptr;
    qsizetype Row = -1;
    explicit operator bool() const { return Listing != nullptr; }
};

inline TRowRef RowOf(const TCheckResult& result, size_t i)
{
    if (!result.Listing || i >= result.ReportedRows.size())
        return {};
    const qsizetype row = result.ReportedRows[i];
    if (row < 0 || row >= result.Listing->Count())
        return {};
    return {result.Listing.get(), row};
}

// Starts loading what the findings some places after i will read of the store: their
// rows and the rows before them (where the why and fix look).
inline void PrefetchFinding(const TCheckResult& result, size_t i)
{
    if (const TRowRef r = RowOf(result, i + 16))
        r.Listing->PrefetchOffset(r.Row);
    if (const TRowRef r = RowOf(result, i + 8)) {
        r.Listing->PrefetchText(r.Row);
        if (r.Row > 0)
            r.Listing->PrefetchText(r.Row - 1);
    }
}

// Facts with a type or alignment, declared where known or not.
inline std::optional<TSourceFacts> FactsOf(TRowRef r)
{
    return r ? r.Listing->Source(r.Row) : std::nullopt;
}

// The declaration's facts when its file is known; none otherwise.
inline std::optional<TSourceFacts> DeclarationOf(TRowRef r)
{
    std::optional<TSourceFacts> facts = FactsOf(r);
    if (facts && facts->File.isEmpty())
        facts.reset();
    return facts;
}

inline QString WhyOf(TRowRef r)
{
    return r ? WhyText(*r.Listing, r.Row) : QString();
}

inline QString FixOf(TRowRef r, const QString& sourceRoot)
{
    return r ? FixText(*r.Listing, r.Row, sourceRoot) : QString();
}

// "<why>; <fix>", or either alone; a finding without either has an address that is no
// number. Nothing without a store.
inline void AppendWhyAndFix(QByteArray& out, TRowRef r, const QString& sourceRoot)
{
    if (!r)
        return;
    const qsizetype start = out.size();
    AppendWhyUtf8(out, *r.Listing, r.Row);
    const bool why = out.size() > start;
    if (why)
        out += "; ";
    const qsizetype fixStart = out.size();
    AppendFixUtf8(out, *r.Listing, r.Row, sourceRoot);
    if (out.size() == fixStart) {
        out.truncate(why ? fixStart - 2 : start);
        if (!why)
            out += "its address is not a hexadecimal number";
    }
}

inline QString WhyAndFix(TRowRef r, const QString& sourceRoot)
{
    QByteArray text;
    AppendWhyAndFix(text, r, sourceRoot);
    return QString::fromUtf8(text);
}

inline qint64 LineOf(const TCheckResult& result, size_t i)
{
    return i < result.ReportedLines.size() ? result.ReportedLines[i] : 0;
}

inline bool IsKnown(const TFormatOptions& options, size_t i)
{
    return options.Baseline && i < options.Baseline->Known.size() && options.Baseline->Known[i];
}

// ---- the run's texts (FormatCommon.cpp)

// The errors, else the notice: why the run failed; empty when it did not.
QString Failure(const TCheckResult& result);
QString Plural(qsizetype n, const char* one, const char* many);
QString BaselineCounts(const TBaselineComparison& b);
// The one-line verdict shared by the github and markdown formats.
QString Verdict(const TCheckResult& result, const TFormatOptions& options, const QString& path);
// With some findings left out of an output, where the rest are.
QString LeftOutText(qsizetype left, const char* why);

// ---- the order of findings (FormatOrder.cpp)

// The reported identifiers, most important first: with a baseline new before known;
// then by kind; listing order within each. The capped formats (sarif, github, markdown)
// write them in this order.
std::vector<size_t> ImportanceOrder(const TCheckResult& result, const TFormatOptions& options);

// ---- paths

// A file's path for an output, worked out once per file: a debug build's findings come
// from far fewer sources than there are findings, and each answer asks the system for
// the current folder.
class TPathMemo {
public:
    using TFunction = QString (*)(const QString& file, const QString& sourceRoot);
    TPathMemo(TFunction function, const QString& sourceRoot) : function_(function), root_(sourceRoot) {}
    const QString& operator()(const QString& file)
    {
        auto it = memo_.constFind(file);
        if (it == memo_.cend())
            it = memo_.insert(file, function_(file, root_));
        return *it;
    }

private:
    TFunction function_;
    QString root_;
    QHash<QString, QString> memo_;
};

// ---- the writers, one format each

// FormatText.cpp
void WriteText(TSink& sink, const TCheckResult& result, const TFormatOptions& options);
void WriteMarkdown(TSink& sink, const TCheckResult& result, const TFormatOptions& options);
// FormatJson.cpp
void WriteJson(TSink& sink, const TCheckResult& result, const TFormatOptions& options);
// FormatJUnit.cpp: through QXmlStreamWriter, straight to the device.
void WriteJUnit(QIODevice& out, const TCheckResult& result, const TFormatOptions& options);
// FormatSarif.cpp
void WriteSarif(TSink& sink, const TCheckResult& result, const TFormatOptions& options);
// FormatAnnotations.cpp
void WriteGithub(TSink& sink, const TCheckResult& result, const TFormatOptions& options);
void WriteGcc(TSink& sink, const TCheckResult& result, const TFormatOptions& options);

} // namespace quorvane_formats

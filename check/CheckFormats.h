#pragma once
// Output formats of quorvane-check for code review and CI (SARIF for code scanning,
// GitHub workflow commands, Markdown for job summaries and comments, compiler-style lines
// for editors' problem lists) and baselines:
// an earlier `--format json` output whose reported identifiers count as known.

#include "check/CheckRun.h"

#include <QByteArray>
#include <QIODevice>
#include <QSet>
#include <QString>
#include <vector>

// One identifier of a baseline, as that run reported it.
struct TBaselineEntry {
    QString Name;
    QString Status;
    QString Address;
    QString Size;
    QString Kind;
    qint64 Line = 0;
};

struct TBaseline {
    QString Path;
    std::vector<TBaselineEntry> Reported;
};

// Reads an earlier `--format json` output. Throws TQuorvaneError naming the file when
// it cannot be read or is not such an output: a baseline that is not understood must
// never let a run pass.
TBaseline ReadBaseline(const QString& path);

// A check result seen against a baseline: which reported identifiers are known (same
// name and status reported there) and which baseline identifiers are no longer reported.
struct TBaselineComparison {
    QString Path;
    std::vector<bool> Known; // parallel to TCheckResult::Reported
    std::vector<TBaselineEntry> Fixed;
    int NewCount = 0;
    int KnownCount = 0;
    // Baseline entries known only by the name an earlier version gave the identifier:
    // (that name, the name now).
    std::vector<std::pair<QString, QString>> MatchedByOldName;
};

TBaselineComparison CompareWithBaseline(const TCheckResult& result, const TBaseline& baseline);

struct TFormatOptions {
    // Folder that SARIF URIs, GitHub annotation paths and source files (json, gcc, the
    // fixes) are relative to; empty: the current folder.
    QString SourceRoot;
    const TBaselineComparison* Baseline = nullptr;
    QString ToolVersion = QStringLiteral(QUORVANE_VERSION);
};

// 2 stays 2; with a baseline, reported identifiers make 1 only when one of them is new.
int CheckExitCode(const TCheckResult& result, const TBaselineComparison* baseline);

// The names that --format and --output take.
bool IsCheckFormat(const QString& format);
const QStringList& CheckFormats();
// Writes format's document (one of IsCheckFormat) to out as it is produced, a chunk at
// a time. SARIF holds the 25,000 most important findings, github annotates 10, markdown
// stays under 1 MiB; each says how many it left out. False when a write failed.
bool WriteCheckResult(QIODevice& out, const QString& format, const TCheckResult& result,
                      const TFormatOptions& options);
// The same document in memory.
QByteArray FormatCheckResult(const QString& format, const TCheckResult& result,
                             const TFormatOptions& options);
// The one line every run ends with on standard error: the listing as named, the
// verdict with its counts, the files written and the exit code.
QString CheckSummaryLine(const TCheckResult& result, const TFormatOptions& options,
                         const QStringList& written, int exitCode);

// JUnit XML: one failing test case per reported identifier (with a baseline, known ones
// are skipped cases); an error case for a notice or a failed run; a single passing case
// when nothing was reported.
QByteArray CheckResultJUnit(const TCheckResult& result, const TFormatOptions& options);
QByteArray CheckResultSarif(const TCheckResult& result, const TFormatOptions& options);
QByteArray CheckResultGithub(const TCheckResult& result, const TFormatOptions& options);
QByteArray CheckResultMarkdown(const TCheckResult& result, const TFormatOptions& options);

// Escapes of GitHub workflow commands: the message, and a property value.
QString GithubEscapeData(const QString& text);
QString GithubEscapeProperty(const QString& text);
// Escapes every ASCII punctuation character, so a name shows as itself in Markdown
// (also inside a table cell) and never as markup, a link or HTML.
QString MarkdownEscape(const QString& text);
// The listing's path for a reviewer: relative to root (or the current folder), with "/"
// separators; absolute when the listing lies outside that folder.
QString ReviewPath(const QString& listingPath, const QString& sourceRoot);

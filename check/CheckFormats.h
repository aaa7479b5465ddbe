#pragma once
// Output formats of quorvane-check for code review and CI (SARIF for code scanning,
// GitHub workflow commands, Markdown for job summaries and comments, compiler-style lines
// for editors' problem lists), the entry point its callers use; baselines in Baseline.h.

#include "check/Baseline.h"
#include "check/CheckRun.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

struct TFormatOptions {
    // Folder that SARIF URIs, GitHub annotation paths and source files (json, gcc, the
    // fixes) are relative to; empty: the current folder.
    QString SourceRoot;
    const TBaselineComparison* Baseline = nullptr;
    QString ToolVersion = QStringLiteral(QUORVANE_VERSION);
};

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
// Control characters (other than CR and LF, which each format treats its own way) as
// "\xNN": a name holding them must not move a terminal's cursor or hide in a log.
QString EscapeControls(const QString& text);
// The listing's path for a reviewer: relative to root (or the current folder), with "/"
// separators; absolute when the listing lies outside that folder.
QString ReviewPath(const QString& listingPath, const QString& sourceRoot);

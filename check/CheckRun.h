#pragma once
// The command-line check without a window, for build servers: restore the state
// files, make sure the listing is tracked (only "add" adds: nobody can be asked),
// re-evaluate, report. The window's own check run asks and shows; this one records.

#include "listing/Listing.h"
#include "state/LstFile.h"
#include "check/Report.h"
#include "state/StateFileLocations.h"
#include "platform/CommandLine.h"
#include "state/MisalignedSettings.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct TCheckRequest {
    TCommandLine Args; // listing, settings file, list file, "add"/"skipadd"
    TStateLocations Locations;
    // Named by --settings and --list-file: used whether or not they exist; a missing one
    // stops the run (except the list file with "add", which creates it). Empty: the
    // positional arguments decide, with their fallback to the default files.
    QString SettingsFile;
    QString ListFile;
    TFormatSettings Formats = ReportTimestampFormats();
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
    // Where the listing is read; none: a store of the run's own, which the result keeps.
    // A process that ends right after the run passes one it never frees; the result
    // refers to it without owning it.
    TListing* Store = nullptr;
    // Where an ELF file's statics are named relative to (--source-root); empty: the
    // folder common to its sources.
    QString SourceRoot;
    // --listing-name: the listing the input stands for (a pipe's contents); used for the
    // tracked entry, "add", the report file's name and every location. Empty: argument 1.
    QString ListingName;
};

struct TCheckResult {
    QString ListingPath;
    bool Tracked = false;
    bool Added = false;
    std::optional<quint32> NotificationType; // of the tracked entry
    TMisalignedSettings Settings;
    int IdentifierCount = 0; // of the listing read
    int CandidateCount = 0;  // identifiers whose status is not "Aligned"
    // The reported identifiers of a result made without a store; a run that read a
    // listing keeps its store and their rows instead (Listing, ReportedRows), and they
    // are made from it as they are asked for: see ReportedCount and ReportedAt.
    std::vector<TIdentifierContent> Reported;
    // Parallel to Reported: the 1-based listing line of each reported identifier.
    std::vector<qint64> ReportedLines;
    // The report body as the report file holds it (UTF-8, every line followed by CR LF).
    QByteArray BodyFileBytes;
    // "Input file not found: ..." or "File not added for notifications: ..."; empty otherwise.
    QString Notice;
    // A listing or state file that could not be read, a file that is no listing (binary,
    // or neither location title), or the list file not written.
    // The run stopped there (a failed list-file write comes after the report).
    QStringList Errors;
    // Report files (and outputs) that could not be written: their error messages (they
    // name the file). The findings stand, but the run failed.
    QStringList WriteFailures;
    // Report files written, and the list file after "add".
    QStringList Written;
    // For standard error: nobody to ask about an untracked listing, a state file named
    // but missing (the default used instead), a listing named by two sections, debug
    // information that could not be read whole (first).
    QStringList Warnings;
    // Those of Warnings that say a listed name matches no identifier: the formats that
    // leave the other warnings to standard error show these too.
    QStringList UnmatchedNameWarnings;
    // For standard error, changing nothing in the exit code: listed names that the
    // listing knows but cannot judge ("g_tls: thread-local, no fixed address"), and
    // notification-list entries that found their identifier only
    // by the name an earlier version gave it.
    QStringList Notes;
    // Parallel to Reported: the name an earlier version gave each (empty when the same),
    // so that a baseline written then still knows it.
    QStringList ReportedOldNames;
    // The store the listing was read into, and for each reported identifier its row
    // in it: the formats ask it for what they say beyond the fields (declaration, type,
    // the object before, why, fix) while they write, for the rows they write, so that
    // 150,000 findings hold no second copy. None for a run that read nothing.
    std::shared_ptr<const TListing> Listing;
    std::vector<int> ReportedRows;

    bool Reports() const { return Notice.isEmpty() && Errors.isEmpty() && Tracked; }
    // How many identifiers were reported, and the one at i (in the report's order): from
    // the store where the result keeps one, else from Reported. Made when asked for, so
    // that 150,000 findings hold no second copy of their fields.
    size_t ReportedCount() const { return Listing ? ReportedRows.size() : Reported.size(); }
    TIdentifierContent ReportedAt(size_t i) const;
    // 0 nothing reported, 1 identifiers reported, 2 listing missing, unreadable, not a
    // listing or not tracked, a state file unreadable or missing, the list file
    // unwritable after an add, or a report file not written.
    int ExitCode() const;
};

// Never writes the settings file; writes the list file only when it added the listing.
TCheckResult RunCheck(const TCheckRequest& request);

// A run that stopped before it began (a baseline that cannot be read): the failed-run
// result for every format.
TCheckResult FailedCheck(const QString& listingPath, const QString& error);

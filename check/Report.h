#pragma once
// Composition of the misalignment report, shared by the window and quorvane-check:
// which identifiers are reported, the body text, the timestamp line, the notices,
// and writing the report files. Nothing here shows anything.

#include "listing/Listing.h"
#include "state/LstFile.h"
#include "state/MisalignedSettings.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// Date-time formats of the report's timestamp, in Qt's date-time format notation.
struct TFormatSettings {
    QString ShortDateFormat;
    QString LongDateFormat;
    QString ShortTimeFormat;
    QString LongTimeFormat;
};

// "yyyy.MM.dd", "yyyy.MMMM.dddd", "hh_mm_ss", "hh_mm_ss".
TFormatSettings ReportTimestampFormats();

inline const QString kMisalignedSuffix = QStringLiteral(".misaligned");
inline const QString kReportCaption = QStringLiteral("Misaligned identifiers: ");
inline const QString kVariablesHeader = QStringLiteral("//** Variables locations **");
inline const QString kVariablesColumns = QStringLiteral("//ADDRESS    SIZE    VARIABLE");
inline const QString kConstantsHeader = QStringLiteral("//** Constants locations **");
inline const QString kConstantsColumns = QStringLiteral("//ADDRESS    SIZE    CONSTANT");
inline const QString kHeaderRule = QStringLiteral("//----------------------------------------------");

// The listing's own report file: the path unchanged with ".misaligned" appended.
QString ListingReportPath(const QString& listingPath);

// Short date; then, unless the time is 00:00:00 to the second, a blank and the long
// time; every "_" and NUL of the result becomes ":". Hours are 24-hour ("hh" with no
// AM/PM marker).
QString FormatTimestamp(const QDateTime& when, const TFormatSettings& formats);

// "Input file not found: " / "File not added for notifications: " and the path in quotes.
QString InputNotFoundNotice(const QString& listingPath);
QString NotTrackedNotice(const QString& listingPath);

// The rows of every identifier of the loaded listing whose status is not exactly
// "Aligned", in listing order ("Not found" counts). An entry that names no identifier
// (the one an empty section yields) is never a candidate.
std::vector<int> ReportCandidateRows(const TListing& listing);

// The candidate rows reported: all of them with ReportOnAllMisaligned; else type 0
// keeps the listed ones and any other type keeps the unlisted ones. Names match
// exactly, case included. "Misaligned (for its type)" is kept by type 0 whether listed
// or not.
std::vector<int> SelectReportedRows(const TListing& listing, const std::vector<int>& candidateRows,
                                    bool reportOnAll, const QStringList& notificationNames,
                                    quint32 notificationType);

// The same selection from the marks that the reader made with the notification names
// (ReadListing with listed names): no look-up of its own, and the candidates found on
// the way (their number in candidateCount), with no list of them.
std::vector<int> SelectMarkedRows(const TListing& listing, bool reportOnAll, quint32 notificationType,
                                  int& candidateCount);

// For each notification-list name that is a thread-local object of the listing:
// "<name>: thread-local, no fixed address" (such objects are no rows, so the list
// would show them as not found without saying why).
QStringList ThreadLocalNotes(const TListing& listing, const QStringList& notificationNames);

// How many different names the rows marked as listed carry (see SelectMarkedRows): as
// many as the list holds names means every listed name was found.
qsizetype DistinctMarkedNames(const TListing& listing);

// One warning for each notification-list name that matches no row, by name or by the name
// an earlier version gave it, naming every identifier that differs from it only in
// letter case: a renamed variable must not drop off the list unseen.
QStringList UnmatchedNameWarnings(const TListing& listing, const QStringList& notificationNames);

// The identifiers of those rows, copied out (a large listing has many candidates, so
// only the reported ones become strings).
std::vector<TIdentifierContent> IdentifiersAt(const TListing& listing, const std::vector<int>& rows);

// Bare names when SaveAddressesAndSizes, SaveHeaders and SaveBlankLine are all off;
// else variables and constants with the headers and blank line the settings ask for
// (kinds other than "V" and "C" left out).
QStringList ReportBody(const std::vector<TIdentifierContent>& reported,
                       const TMisalignedSettings& settings);

// The same body as ReportBody over IdentifiersAt, as the report file holds it (UTF-8,
// every line followed by CR LF), written straight from the listing's bytes: no string
// per field or line.
QByteArray ReportBodyFileBytes(const TListing& listing, const std::vector<int>& rows,
                               const TMisalignedSettings& settings);

// Text of the report message box: the caption line, then each body line, all CR LF ended.
QString ReportMessageText(const QStringList& body);

// File text: every line followed by CR LF, the last one included.
QByteArray ReportFileBytes(const QStringList& lines);

// Replaces the file atomically. Throws TQuorvaneError naming the file and the
// system's reason; an existing file is then left as it was.
void WriteReportFile(const QString& path, const QStringList& lines);
void WriteReportFileBytes(const QString& path, const QByteArray& fileBytes);

// Writes the user-defined file, then the listing's report file, each when its setting
// is on: the timestamp line (taken afresh per file from now, when set) and then lines.
// A failing file ends only itself: onFailure gets its path and the error's message.
void WriteReportFiles(const QString& listingPath, const QStringList& lines,
                      const TMisalignedSettings& settings, const TFormatSettings& formats,
                      const std::function<QDateTime()>& now,
                      const std::function<void(const QString& path, const QString& message)>& onFailure);
// The same with the lines as the file holds them (ReportFileBytes, ReportBodyFileBytes).
void WriteReportFilesBytes(const QString& listingPath, const QByteArray& fileBytes,
                           const TMisalignedSettings& settings, const TFormatSettings& formats,
                           const std::function<QDateTime()>& now,
                           const std::function<void(const QString& path, const QString& message)>& onFailure);

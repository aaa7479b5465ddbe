#pragma once
// Reading the list file of tracked listings: the window's reading of every entry, and the
// check's, which needs only the names of the entry it checks.

#include "listing/ListedByHash.h"
#include "state/LstFile.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class TIniImage;

// The keys of a tracked listing's section, which the list file's writers write too.
inline const QString kIdentifierCountKey = QStringLiteral("IdentifierCount");
inline const QString kNotificationTypeKey = QStringLiteral("NotificationType");
inline const QString kIdKeyPrefix = QStringLiteral("Id_");

// Appends one record per section (names, "-1" placeholders, type) and re-evaluates
// each against itself. Corrupt counts are bounded; missing "Id_" keys get a placeholder.
void RestoreListFile(const TIniImage& ini, TListOfLstFiles& files);
// Reads the list file at listFilePath (absent: empty) into files with RestoreListFile,
// and makes its folder the one that relative entries are resolved against.
void LoadListFile(const QString& listFilePath, TListOfLstFiles& files);
// The check's reading of the list file at listFilePath (absent: no entries) into files
// (replaced): every entry's path and notification type, and the names of the entry that
// tracks listingPath (IndexOfPath), whose index it returns (-1: none). Only those names
// are to be relied on; other entries' names and every entry's status columns may be
// left empty, since the check reads none of them. A plain ASCII file is read straight
// from its bytes: a list of ten thousand names costs a decoded copy of the file and an
// image of every key otherwise. Throws as LoadListFile does.
int LoadListFileFor(const QString& listFilePath, const QString& listingPath, TListOfLstFiles& files);
// The same on the list file's bytes; listFolder: the folder relative entries are resolved
// against (see TListOfLstFiles::SetListFolder).
int ReadListFileFor(const QByteArray& bytes, const QString& listFolder, const QString& listingPath,
                    TListOfLstFiles& files);
// What the check's run takes from the list file besides files: the entry's index, its
// names as the listing's reader marks rows with them, and, where those names were read
// into the marks alone (a plain ASCII file: reading a listing needs no string of them),
// FillNames, which puts them into the entry of files as LoadListFileFor does, for a run
// that needs them as strings after all (an ELF file).
struct TCheckListRead {
    int Index = -1;
    std::optional<TListedByHash> Marks; // none without an entry
    std::function<void(TListOfLstFiles& files, int index)> FillNames; // empty: Names are there
};
TCheckListRead LoadListFileForCheck(const QString& listFilePath, const QString& listingPath, TListOfLstFiles& files);
TCheckListRead ReadListFileForCheck(const QByteArray& bytes, const QString& listFolder, const QString& listingPath,
                                    TListOfLstFiles& files);

#pragma once
// The list file of tracked listings (INI) and the rules that place both state files.

#include "listing/LstFile.h"
#include "platform/CommandLine.h"

#include <QString>

class TIniImage;

// Where the default state files may live: beside the executable, or, when that
// folder is not writable and holds no state files yet, the user's config folder.
struct TStateLocations {
    QString ExeDir;    // folder of the program's executable
    QString ConfigDir; // QStandardPaths::AppConfigLocation (or a test folder)

    static TStateLocations ForThisProcess();
};

inline const QString kListFileName = QStringLiteral("Quorvane.ini");
inline const QString kSettingsFileName = QStringLiteral("QuorvaneSettings.ini");

// Argument 3 when such a file exists, else the default "Quorvane.ini".
QString DecideListFilePath(const TCommandLine& args, const TStateLocations& locations);
// Argument 2 when such a file exists, else the default "QuorvaneSettings.ini".
QString DecideSettingsFilePath(const TCommandLine& args, const TStateLocations& locations);

// Appends one record per section (names, "-1" placeholders, type) and re-evaluates
// each against itself. Corrupt counts are bounded; missing "Id_" keys get a placeholder.
void RestoreListFile(const TIniImage& ini, TListOfLstFiles& files);
// Reads the list file at listFilePath (absent: empty) into files with RestoreListFile,
// and makes its folder the one that relative entries are resolved against.
void LoadListFile(const QString& listFilePath, TListOfLstFiles& files);
// Writes "IdentifierCount", "Id_<j>", "NotificationType" for every record, in list order.
void WriteListFile(TIniImage& ini, const TListOfLstFiles& files);

#pragma once
// Where the state files live: the list file and the settings file, named on the command
// line or else placed beside the executable or in the user's config folder.

#include "platform/CommandLine.h"

#include <QString>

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

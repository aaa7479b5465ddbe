// The default places of the list file and the settings file, and when a command-line
// argument names them instead.
#include "state/StateFileLocations.h"

#include "platform/Process.h"
#include "platform/TextFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

TStateLocations TStateLocations::ForThisProcess()
{
    return {ProcessExecutableFolder(),
            QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)};
}

namespace {

// Beside the executable when the file is already there (portable use) or the
// folder takes new files; otherwise (an installed program in a system folder)
// the user's configuration folder.
QString DefaultStatePath(const TStateLocations& locations, const QString& fileName)
{
    const QString besideExe = QDir(locations.ExeDir).filePath(fileName);
    if (locations.ConfigDir.isEmpty() || QFileInfo::exists(besideExe))
        return QDir::toNativeSeparators(besideExe);
    const QFileInfo exeDir(locations.ExeDir);
    if (exeDir.isDir() && exeDir.isWritable())
        return QDir::toNativeSeparators(besideExe);
    return QDir::toNativeSeparators(QDir(locations.ConfigDir).filePath(fileName));
}

QString DecidePath(const QString& argument, const TStateLocations& locations,
                   const QString& fileName)
{
    return FileExists(argument) ? argument : DefaultStatePath(locations, fileName);
}

} // namespace

QString DecideListFilePath(const TCommandLine& args, const TStateLocations& locations)
{
    return DecidePath(args.Arg(3), locations, kListFileName);
}

QString DecideSettingsFilePath(const TCommandLine& args, const TStateLocations& locations)
{
    return DecidePath(args.Arg(2), locations, kSettingsFileName);
}

#include "listing/StateFiles.h"

#include "listing/ListingParser.h" // GetAddressStatus
#include "platform/IniImage.h"
#include "platform/TextFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <limits>
#include <vector>

TStateLocations TStateLocations::ForThisProcess()
{
    return {QCoreApplication::applicationDirPath(),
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

const QString kIdentifierCount = QStringLiteral("IdentifierCount");
const QString kNotificationType = QStringLiteral("NotificationType");
const QString kIdPrefix = QStringLiteral("Id_");

// j for a key "Id_<j>" (the prefix's letters in any case, as the image finds keys; j in
// decimal without a sign or leading zeros); -1 for any other key.
qsizetype IdIndex(QStringView key)
{
    if (key.size() < 4 || key.size() > 3 + 18 || (key[0].unicode() | 0x20) != u'i'
        || (key[1].unicode() | 0x20) != u'd' || key[2] != u'_')
        return -1;
    const QStringView digits = key.sliced(3);
    if (digits.size() > 1 && digits.front() == u'0')
        return -1;
    qsizetype j = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return -1;
        j = j * 10 + (c.unicode() - u'0');
    }
    return j;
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

void RestoreListFile(const TIniImage& ini, TListOfLstFiles& files)
{
    for (const QString& section : ini.Sections()) {
        TLstFile record;
        record.FilePath = section;

        // Every name needs a key of its own, so a count far above the number of keys
        // in the section is corrupt: bounding it keeps a count such as 2147483647 from
        // exhausting memory, while a few lost keys still come back as placeholders.
        constexpr qint64 kMissingKeysKept = 1024;
        const qint64 stored = ini.ReadInteger(section, kIdentifierCount, 0);
        const qint64 keyCount = ini.KeyCount(section);
        const qsizetype n =
            static_cast<qsizetype>(std::clamp<qint64>(stored, 0, keyCount + kMissingKeysKept));

        // One walk over the section's keys, not a look-up per name: "Id_<j>" (the
        // prefix in any letter case, j as QString::number writes it) is name j.
        record.Names.resize(n);
        std::vector<bool> found(size_t(n), false);
        ini.ForEachEntry(section, [&](QStringView key, QStringView value) {
            const qsizetype j = IdIndex(key);
            if (j >= 0 && j < n && !found[size_t(j)]) {
                record.Names[j] = value.toString();
                found[size_t(j)] = true;
            }
        });
        // A missing key stands as its own name, so it is visible and removable.
        for (qsizetype j = 0; j < n; ++j)
            if (!found[size_t(j)])
                record.Names[j] = kIdPrefix + QString::number(j);
        // Until the entry meets its listing, every name stands with the "-1"
        // placeholders, and with the status the address "-1" is judged to have (an odd
        // address): what re-evaluating the entry against itself gives.
        record.Addresses = QStringList(n, kPlaceholder);
        record.Kinds = record.Addresses;
        record.Sizes = record.Addresses;
        record.Statuses = QStringList(n, GetAddressStatus(QStringView(kPlaceholder)));

        // A negative type (a 32-bit value written signed) wraps, so that a non-zero
        // type stays non-zero and keeps its meaning; beyond 32 bits it is damage.
        const qint64 type = ini.ReadInteger(section, kNotificationType, 0);
        record.NotificationType = type >= std::numeric_limits<qint32>::min()
                                          && type <= std::numeric_limits<quint32>::max()
                                      ? static_cast<quint32>(type)
                                      : 0;

        files.AddLstFileCopy(record);
    }
}

void LoadListFile(const QString& listFilePath, TListOfLstFiles& files)
{
    TIniImage ini;
    ini.LoadFromFile(listFilePath);
    files.SetListFolder(QFileInfo(listFilePath).absolutePath());
    RestoreListFile(ini, files);
}

void WriteListFile(TIniImage& ini, const TListOfLstFiles& files)
{
    for (int i = 0; i < files.Count(); ++i) {
        const TLstFile& record = files.LstFileAt(i);
        ini.WriteInteger(record.FilePath, kIdentifierCount, record.Names.size());
        for (qsizetype j = 0; j < record.Names.size(); ++j)
            ini.WriteString(record.FilePath, kIdPrefix + QString::number(j), record.Names[j]);
        ini.WriteInteger(record.FilePath, kNotificationType, record.NotificationType);
    }
}

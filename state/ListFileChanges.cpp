// The window's writes of the list file: WriteListFile, the snapshot of what was read, and
// the save under the lock that applies only the sections changed since.
#include "state/ListFileChanges.h"

#include "state/ListFileLock.h"
#include "state/ListFileRead.h" // the section's keys
#include "platform/IniImage.h"

#include <QHash>
#include <QSet>

namespace {

// Sections are one when their paths are equal folding a to z, as the INI image finds them.
QString FoldedKey(const QString& path)
{
    return UpperAsciiOnly(path);
}

} // namespace

void WriteListFile(TIniImage& ini, const TListOfLstFiles& files)
{
    for (int i = 0; i < files.Count(); ++i) {
        const TLstFile& record = files.LstFileAt(i);
        ini.WriteInteger(record.FilePath, kIdentifierCountKey, record.Names.size());
        for (qsizetype j = 0; j < record.Names.size(); ++j)
            ini.WriteString(record.FilePath, kIdKeyPrefix + QString::number(j), record.Names[j]);
        ini.WriteInteger(record.FilePath, kNotificationTypeKey, record.NotificationType);
    }
}

TListFileSnapshot SnapshotOf(const QString& listFilePath, const TListOfLstFiles& files)
{
    TListFileSnapshot snapshot;
    snapshot.ListFilePath = listFilePath;
    snapshot.Sections.reserve(size_t(files.Count()));
    for (int i = 0; i < files.Count(); ++i) {
        const TLstFile& f = files.LstFileAt(i);
        snapshot.Sections.push_back({f.FilePath, f.Names, f.NotificationType});
    }
    return snapshot;
}

TListFileSnapshot SaveListFileChanges(const QString& listFilePath, bool rewriteChanged,
                                      const TListFileSnapshot& base, const TListOfLstFiles& files)
{
    // The default files may live in a configuration folder that does not exist yet.
    MakeListFileFolder(listFilePath);
    const TListFileLock lock(listFilePath);
    TIniImage ini;
    ini.LoadFromBytes(ReadListFileBytes(listFilePath));

    // What base says holds only for the file it was read from.
    const bool sameFile = base.ListFilePath == listFilePath;
    QHash<QString, const TListSection*> before;
    if (sameFile)
        for (const TListSection& s : base.Sections)
            before.insert(FoldedKey(s.Path), &s);
    QSet<QString> now;
    for (int i = 0; i < files.Count(); ++i)
        now.insert(FoldedKey(files.LstFileAt(i).FilePath));
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (!now.contains(it.key()))
            ini.EraseSection((*it)->Path);

    for (int i = 0; i < files.Count(); ++i) {
        const TLstFile& f = files.LstFileAt(i);
        const TListSection section{f.FilePath, f.Names, f.NotificationType};
        const TListSection* old = before.value(FoldedKey(f.FilePath));
        if (old && *old == section)
            continue; // not changed here: it stays as found, whoever changed it since
        if (old && old->Path != section.Path)
            ini.EraseSection(old->Path); // removed and added again in another spelling
        else if (rewriteChanged)
            ini.ClearSection(f.FilePath);
        TListOfLstFiles one;
        one.AddLstFileCopy(f);
        WriteListFile(ini, one);
    }
    SaveListFileBytes(listFilePath, ini.ToBytes());
    return SnapshotOf(listFilePath, files);
}

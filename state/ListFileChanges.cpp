// The window's writes of the list file: WriteListFile, the snapshot of what was read, and
// the save under the lock that applies only the sections changed since.
#include "state/ListFileChanges.h"

#include "state/ListFileLock.h"
#include "state/ListFileRead.h" // the section's keys
#include "platform/IniImage.h"
#include "platform/IniTextEdit.h"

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
    // What base says holds only for the file it was read from.
    const bool sameFile = base.ListFilePath == listFilePath;
    QHash<QString, const TListSection*> before;
    if (sameFile)
        for (const TListSection& s : base.Sections)
            before.insert(FoldedKey(s.Path), &s);
    QSet<QString> now;
    for (int i = 0; i < files.Count(); ++i)
        now.insert(FoldedKey(files.LstFileAt(i).FilePath));
    std::vector<QString> removed;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (!now.contains(it.key()))
            removed.push_back((*it)->Path);
    std::vector<int> changed;
    for (int i = 0; i < files.Count(); ++i) {
        const TLstFile& f = files.LstFileAt(i);
        const TListSection* old = before.value(FoldedKey(f.FilePath));
        if (!old || *old != TListSection{f.FilePath, f.Names, f.NotificationType})
            changed.push_back(i);
    }
    // Nothing changed here: the file is not touched (nor locked), whatever it holds.
    if (sameFile && removed.empty() && changed.empty())
        return base;

    // The default files may live in a configuration folder that does not exist yet.
    MakeListFileFolder(listFilePath);
    const TListFileLock lock(listFilePath);
    // Only the lines of what changed are rewritten: comments, line ends, unknown keys
    // and other sections stay byte for byte.
    TIniTextEdit edit(ReadListFileBytes(listFilePath));
    for (const QString& path : removed)
        edit.EraseSection(path);
    for (int i : changed) {
        const TLstFile& f = files.LstFileAt(i);
        const TListSection* old = before.value(FoldedKey(f.FilePath));
        if (old && old->Path != f.FilePath)
            edit.EraseSection(old->Path); // removed and added again in another spelling
        else if (rewriteChanged)
            edit.ClearSection(f.FilePath);
        // A new name key goes after the one before it, as a person would write it.
        edit.SetValue(f.FilePath, kIdentifierCountKey, QString::number(f.Names.size()));
        QString previous = kIdentifierCountKey;
        for (qsizetype j = 0; j < f.Names.size(); ++j) {
            const QString key = kIdKeyPrefix + QString::number(j);
            edit.SetValue(f.FilePath, key, f.Names[j], previous);
            previous = key;
        }
        edit.SetValue(f.FilePath, kNotificationTypeKey, QString::number(f.NotificationType), previous);
    }
    if (edit.Changed())
        SaveListFileBytes(listFilePath, edit.ToBytes());
    return SnapshotOf(listFilePath, files);
}

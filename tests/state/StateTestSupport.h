#pragma once
// Fixtures of the state files' tests: an INI image from bytes, a file read or written
// whole, and a list of tracked entries.

#include "platform/IniImage.h"
#include "state/LstFile.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace quorvane_test {

inline TIniImage FromBytes(const QByteArray& bytes)
{
    TIniImage ini;
    ini.LoadFromBytes(bytes);
    return ini;
}

inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

inline bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Entries with each name in every column, as a listing's re-evaluation would leave them.
inline TListOfLstFiles Tracked(const std::vector<std::pair<QString, QStringList>>& entries,
                               const QString& folder = {})
{
    TListOfLstFiles files;
    files.SetListFolder(folder);
    for (const auto& [path, names] : entries)
        files.AddLstFile(path, names, names, names, names, names, 0);
    return files;
}

} // namespace quorvane_test

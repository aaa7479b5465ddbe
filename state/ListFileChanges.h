#pragma once
// The window's writing of the list file: its entries as sections of an INI image, and the
// save that applies only what its user changed since the file was read.

#include "state/LstFile.h"

#include <QString>
#include <QStringList>

#include <vector>

class TIniImage;

// Writes "IdentifierCount", "Id_<j>", "NotificationType" for every record, in list order.
void WriteListFile(TIniImage& ini, const TListOfLstFiles& files);

// What a program read from the list file: per section, the names and type, so that a
// later save writes only what changed since.
struct TListSection {
    QString Path;
    QStringList Names;
    quint32 NotificationType = 0;
    bool operator==(const TListSection&) const = default;
};
struct TListFileSnapshot {
    QString ListFilePath; // the file it was read from; empty: nothing read
    std::vector<TListSection> Sections;
};
TListFileSnapshot SnapshotOf(const QString& listFilePath, const TListOfLstFiles& files);

// The window's save, under the list file's lock: the file is read again and only what
// changed from base to files is applied to it (sections removed, added or changed);
// every other section stays as found, also those that other programs added meanwhile.
// Only a changed section's lines are rewritten, every other byte kept; in the default
// list file (rewrite) its old keys go first, in a custom one they are updated in place.
// With no change the file is neither locked nor written. Returns the new base. Throws
// TQuorvaneError naming the file; the file is then left as it was.
TListFileSnapshot SaveListFileChanges(const QString& listFilePath, bool rewriteChanged,
                                      const TListFileSnapshot& base, const TListOfLstFiles& files);

#pragma once
// The list file of tracked listings (INI) and the rules that place both state files.

#include "listing/ListingParser.h" // TListedByHash
#include "state/LstFile.h"
#include "platform/CommandLine.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QLockFile;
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
// Writes "IdentifierCount", "Id_<j>", "NotificationType" for every record, in list order.
void WriteListFile(TIniImage& ini, const TListOfLstFiles& files);

// ---- writing the list file while other programs may write it too

// Holds the list file's lock while it lives: a QLockFile beside the file (by its real
// path, so that every spelling of one file takes one lock), or, where that folder takes
// no new files, in the user's runtime folder under a name made from the file's path.
// A lock left by a program that died is taken over. Throws TQuorvaneError naming the
// file when the lock cannot be had.
class TListFileLock {
public:
    explicit TListFileLock(const QString& listFilePath);
    ~TListFileLock();
    TListFileLock(const TListFileLock&) = delete;
    TListFileLock& operator=(const TListFileLock&) = delete;
    // Where the lock file of listFilePath is.
    static QString LockPathOf(const QString& listFilePath);

private:
    std::unique_ptr<QLockFile> lock_;
};

// Why name cannot be a section name of the list file (a line break in it, or blanks at
// either end, which reading drops); empty when it can.
QString SectionNameProblem(const QString& name);

// The list file's bytes with one section appended for record: every byte already there
// stays, the new lines end as the file's lines do (CR LF for a new or one-line file),
// and the section is followed by one empty line. Text that is not UTF-8 stays
// Windows-1252.
QByteArray AppendListSection(const QByteArray& fileBytes, const TLstFile& record);

// Adds path to the list file, as the check's "add" does, under the file's lock: the
// file is read again, and the section appended only when no section tracks path yet.
// The folder of the default list file (isDefault) is made when missing. files gets
// the entries as read under the lock, the new one included. Returns whether it added.
// Throws TQuorvaneError naming the file; the file is then left as it was.
bool AddToListFile(const QString& listFilePath, bool isDefault, const QString& path,
                   TListOfLstFiles& files);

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
// A changed section is written whole; in the default list file (rewrite) its old keys
// go first, in a custom one they are updated in place. Returns the new base. Throws
// TQuorvaneError naming the file; the file is then left as it was.
TListFileSnapshot SaveListFileChanges(const QString& listFilePath, bool rewriteChanged,
                                      const TListFileSnapshot& base, const TListOfLstFiles& files);

// Pairs of entries that name one listing in two ways (text folding a to z, clean
// absolute path or real path): each later entry with the first one it names the same
// listing as.
std::vector<std::pair<int, int>> DuplicateEntries(const TListOfLstFiles& files);
// "The list file "L" names one listing in two sections, "[a]" and "[b]"; the first one is used."
QString DuplicateEntryWarning(const QString& listFilePath, const TListOfLstFiles& files,
                              std::pair<int, int> pair);

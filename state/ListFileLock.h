#pragma once
// The list file's lock (TListFileLock), and the steps every write of the list file takes
// under it: make its folder, read it again, save it whole.

#include <QByteArray>
#include <QString>

#include <memory>

class QLockFile;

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

// Makes the folder of path when it is missing; throws TQuorvaneError naming both.
void MakeListFileFolder(const QString& path);
// The file's bytes; an absent file gives none. Throws TQuorvaneError naming the file when
// it holds NUL bytes, which make it no list file that may be rewritten.
QByteArray ReadListFileBytes(const QString& path);
// Atomic replace where a temporary can be made beside the file, else in place. Throws
// TQuorvaneError naming the file, which is then left as it was.
void SaveListFileBytes(const QString& path, const QByteArray& bytes);

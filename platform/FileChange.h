#pragma once
// Files that change while they are read: a linker rewrites its output, a build truncates
// a listing. A read notes the file's stamp when it opens it and compares it after;
// a mapped file's pages that vanish (truncation) read as zeros instead of raising SIGBUS.

#include "platform/Errors.h"

#include <QString>

class QFile;
class QFileDevice;

// Why writing file failed, in the system's words. A short write (a disk that fills
// midway) leaves Qt without a reason ("Unknown error"): one more byte is written to ask
// the system, for a file about to be dropped anyway.
QString WriteFailureReason(QFileDevice& file);

// The error of a read whose file changed under it, naming the file.
TQuorvaneError FileChangedError(const QString& path);

// The size and change times of an open file, to tell whether it changed since.
class TOpenFileStamp {
public:
    explicit TOpenFileStamp(const QFile& file);
    // Throws FileChangedError(path) when the file's size or times differ from those at
    // construction.
    void ThrowIfChanged(const QString& path) const;
    bool Changed() const;

private:
    const QFile& file_;
    qint64 size_ = -1;
    qint64 modified_ = 0;
    qint64 statusChanged_ = 0;
};

// While alive, a fault in [begin, begin + size) of a file mapping (a page beyond the
// file's end after a truncation) maps a zero page there instead of killing the process,
// and Faulted() turns true. Any thread may read the range meanwhile.
class TMappingFaultGuard {
public:
    TMappingFaultGuard(const void* begin, qint64 size);
    ~TMappingFaultGuard();
    TMappingFaultGuard(const TMappingFaultGuard&) = delete;
    TMappingFaultGuard& operator=(const TMappingFaultGuard&) = delete;
    bool Faulted() const;

private:
    int slot_ = -1;
};

// Tests only: called with the path after a file read for its content is opened (and a
// file read in place is mapped), before its bytes are read; a test truncates it there.
extern void (*gFileOpenedForReadingHook)(const QString& path);

inline void FileOpenedForReading(const QString& path)
{
    if (gFileOpenedForReadingHook)
        gFileOpenedForReadingHook(path);
}

// Where the list file is locked: the lock file beside it or in the runtime folder, and
// the reading again and saving that each write does while holding it.
#include "state/ListFileLock.h"

#include "state/LstFile.h" // CleanAbsolutePath
#include "platform/Errors.h"
#include "platform/TextFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>

namespace {

// Waiting for a lock: other writers hold it for one read and one write of a small file.
constexpr int kLockWaitMs = 60000;
// A lock file older than this whose program cannot be asked is taken as left behind.
constexpr int kStaleLockMs = 30000;

// The file's real path; for a file not made yet, its folder's real path and its name.
QString RealOrCleanPath(const QString& path)
{
    const QFileInfo info(path);
    const QString real = info.canonicalFilePath();
    if (!real.isEmpty())
        return real;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? CleanAbsolutePath(path) : folder + QLatin1Char('/') + info.fileName();
}

} // namespace

TListFileLock::TListFileLock(const QString& listFilePath)
    : lock_(std::make_unique<QLockFile>(LockPathOf(listFilePath)))
{
    lock_->setStaleLockTime(kStaleLockMs);
    if (lock_->tryLock(kLockWaitMs))
        return;
    const QString reason = lock_->error() == QLockFile::LockFailedError
                               ? QStringLiteral("another program holds its lock \"%1\"")
                               : QStringLiteral("its lock \"%1\" cannot be made");
    throw TQuorvaneError(QStringLiteral("Cannot write \"%1\": %2.")
                             .arg(QDir::toNativeSeparators(listFilePath),
                                  reason.arg(QDir::toNativeSeparators(lock_->fileName()))));
}

TListFileLock::~TListFileLock() = default;

QString TListFileLock::LockPathOf(const QString& listFilePath)
{
    const QString real = RealOrCleanPath(listFilePath);
    const QFileInfo folder(QFileInfo(real).absolutePath());
    if (folder.isDir() && folder.isWritable())
        return real + QStringLiteral(".lock");
    // Not the standard-paths call: it complains on standard error where the variable
    // is unset.
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QFileInfo(runtime).isWritable())
        runtime = QDir::tempPath();
    const QByteArray hash = QCryptographicHash::hash(real.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QDir(runtime).filePath(QStringLiteral("quorvane-list-%1.lock").arg(QString::fromLatin1(hash.left(32))));
}

void MakeListFileFolder(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder) && !QDir().mkpath(folder))
        throw TQuorvaneError(QStringLiteral("Cannot create the folder \"%1\" for \"%2\".")
                                 .arg(QDir::toNativeSeparators(folder), QDir::toNativeSeparators(path)));
}

QByteArray ReadListFileBytes(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return {};
    const QByteArray bytes = ReadFileBytes(path);
    if (bytes.contains('\0'))
        throw TQuorvaneError(QStringLiteral("Cannot read file \"%1\". It is not an INI text file "
                                            "(it holds NUL bytes); it was left as it is.")
                                 .arg(QDir::toNativeSeparators(path)));
    return bytes;
}

void SaveListFileBytes(const QString& path, const QByteArray& bytes)
{
    auto fail = [&](const QString& reason) {
        throw TQuorvaneError(QStringLiteral("Cannot write \"%1\": %2; it was left as it was.")
                                 .arg(QDir::toNativeSeparators(path), reason));
    };
    if (QFileInfo(path).isDir())
        fail(QStringLiteral("it is a folder"));
    if (const QString reason = SaveFileBytes(path, bytes); !reason.isEmpty())
        fail(reason);
}

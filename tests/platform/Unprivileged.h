#pragma once
// File-permission fixtures: a folder where files may be changed but not created, and
// a way to act in it as a user whom the permissions bind. Root ignores file
// permissions, so as root the action runs in a child process that has dropped to the
// user "nobody" (setgid/setuid); as any other user it runs in this process.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <functional>
#include <optional>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvane_test {

// Runs action as a user bound by file permissions; its result is an error text, empty
// on success. nullopt: the child could not be started or could not drop privileges.
inline std::optional<QString> RunUnprivileged(const std::function<QString()>& action)
{
    if (geteuid() != 0)
        return action();
    int fds[2];
    if (pipe(fds) != 0)
        return std::nullopt;
    const pid_t pid = fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        close(fds[0]);
        const passwd* nobody = getpwnam("nobody");
        const uid_t uid = nobody ? nobody->pw_uid : 65534;
        const gid_t gid = nobody ? nobody->pw_gid : 65534;
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
            _exit(2);
        const QByteArray error = action().toUtf8();
        const ssize_t written = write(fds[1], error.constData(), static_cast<size_t>(error.size()));
        (void)written;
        close(fds[1]);
        _exit(0);
    }
    close(fds[1]);
    QByteArray error;
    char buffer[512];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        error.append(buffer, n);
    close(fds[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return QString::fromUtf8(error);
}

// Sets a file's or folder's permission bits (chmod form); false when that fails.
inline bool SetMode(const QString& path, mode_t mode)
{
    return chmod(QFile::encodeName(path).constData(), mode) == 0;
}

inline ino_t InodeOf(const QString& path)
{
    struct stat st {};
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Whether the calling user can create a file in folder (removes what it created).
inline bool CanCreateIn(const QString& folder)
{
    QFile probe(QDir(folder).filePath(QStringLiteral(".probe")));
    if (!probe.open(QIODevice::WriteOnly))
        return false;
    probe.close();
    probe.remove();
    return true;
}

} // namespace quorvane_test

// The window's command-line run as a whole process: a run that closes itself (AutoClose)
// never waits on a box, whatever fails; it says so on standard error and exits with 2.
// As root the runs drop to "nobody", whom the file permissions bind.

#include "tests/platform/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace {

using quorvane_test::RunUnprivileged;
using quorvane_test::SetMode;

const QByteArray kListing = "//** Variables locations **\r\n"
                            "//ADDRESS    SIZE    VARIABLE\r\n"
                            "//-----------------------------\r\n"
                            "0xA0000001    [1]    varOdd\r\n"
                            "\r\n";

bool Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Runs the window program with args (off-screen, or on X11 with no display to reach);
// "exit N" and its standard error, or "hung" when it did not end within a minute (it
// waits on a box nobody answers).
QString RunWindow(const QStringList& args, bool withoutDisplay = false)
{
    int err[2];
    if (pipe(err) != 0)
        return QStringLiteral("no pipe");
    std::vector<QByteArray> owned{QByteArrayLiteral(QUORVANE_BINARY_DIR "/quorvane")};
    for (const QString& a : args)
        owned.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& a : owned)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(err[1], 2);
        close(err[0]);
        setenv("QT_QPA_PLATFORM", withoutDisplay ? "xcb" : "offscreen", 1);
        if (withoutDisplay) {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(err[1]);
    QByteArray text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char buffer[4096];
    for (;;) {
        pollfd p{err[0], POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            close(err[0]);
            return QStringLiteral("hung");
        }
        const ssize_t n = read(err[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, n);
    }
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return QStringLiteral("exit %1\n").arg(code) + QString::fromLocal8Bit(text);
}

} // namespace

TEST(WindowRun, AutoCloseRunWithUnwritableStateFilesExitsWithTwo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(SetMode(dir.path(), 0755)); // readable, but only its owner creates files in it
    const QString listing = dir.filePath(QStringLiteral("app.lst"));
    const QString settings = dir.filePath(QStringLiteral("settings.ini"));
    const QString list = dir.filePath(QStringLiteral("list.ini"));
    ASSERT_TRUE(Write(listing, kListing));
    ASSERT_TRUE(Write(settings, "[Settings]\r\nAutoClose=1\r\n"));
    ASSERT_TRUE(Write(list, "[" + listing.toUtf8() + "]\r\nIdentifierCount=1\r\nId_0=varOdd\r\n"));
    for (const QString& f : {listing, settings, list})
        ASSERT_TRUE(SetMode(f, 0644));

    // "add" of an untracked listing changes the list, which cannot be written.
    const QString other = dir.filePath(QStringLiteral("other.lst"));
    ASSERT_TRUE(Write(other, kListing));
    ASSERT_TRUE(SetMode(other, 0644));
    const std::optional<QString> unwritable =
        RunUnprivileged([&] { return RunWindow({other, settings, list, QStringLiteral("add")}); });
    ASSERT_TRUE(unwritable.has_value()) << "could not drop privileges";
    EXPECT_TRUE(unwritable->startsWith(QStringLiteral("exit 2\n"))) << qPrintable(*unwritable);
    EXPECT_TRUE(unwritable->contains(QStringLiteral("Quorvane: Can't save settings to ini file."))) << qPrintable(*unwritable);

    // A tracked listing it cannot read: the same, and the listing is named.
    ASSERT_TRUE(SetMode(listing, 0600));
    const std::optional<QString> unreadable = RunUnprivileged([&] { return RunWindow({listing, settings, list}); });
    ASSERT_TRUE(unreadable.has_value());
    EXPECT_TRUE(unreadable->startsWith(QStringLiteral("exit 2\n"))) << qPrintable(*unreadable);
    EXPECT_TRUE(unreadable->contains(listing)) << qPrintable(*unreadable);

    // Writable state and a readable listing: exit 0, nothing on standard error from us.
    ASSERT_TRUE(SetMode(listing, 0644));
    ASSERT_TRUE(SetMode(dir.path(), 0777));
    for (const QString& f : {settings, list})
        ASSERT_TRUE(SetMode(f, 0666));
    const std::optional<QString> fine = RunUnprivileged([&] { return RunWindow({listing, settings, list}); });
    ASSERT_TRUE(fine.has_value());
    EXPECT_TRUE(fine->startsWith(QStringLiteral("exit 0\n"))) << qPrintable(*fine);
    EXPECT_FALSE(fine->contains(QStringLiteral("Quorvane:"))) << qPrintable(*fine);
}

// A team's state files, committed read-only: a run that changes nothing writes neither
// (no question, exit 0), and leaves every byte as it was.
TEST(WindowRun, AutoCloseRunWithNoChangeWritesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(SetMode(dir.path(), 0755));
    const QString listing = dir.filePath(QStringLiteral("app.lst"));
    const QString settings = dir.filePath(QStringLiteral("settings.ini"));
    const QString list = dir.filePath(QStringLiteral("list.ini"));
    const QByteArray settingsBytes = "[Settings]\nAutoClose=1\n";
    const QByteArray listBytes = "; the firmware team's watch list\n[" + listing.toUtf8()
                                 + "]\nIdentifierCount=1\nId_0=varOdd\nOwner=team-a\n";
    ASSERT_TRUE(Write(listing, kListing));
    ASSERT_TRUE(Write(settings, settingsBytes));
    ASSERT_TRUE(Write(list, listBytes));
    ASSERT_TRUE(SetMode(listing, 0644));
    for (const QString& f : {settings, list})
        ASSERT_TRUE(SetMode(f, 0444));

    const std::optional<QString> run = RunUnprivileged([&] { return RunWindow({listing, settings, list}); });
    ASSERT_TRUE(run.has_value()) << "could not drop privileges";
    EXPECT_TRUE(run->startsWith(QStringLiteral("exit 0\n"))) << qPrintable(*run);
    EXPECT_FALSE(run->contains(QStringLiteral("Can't save settings"))) << qPrintable(*run);
    auto bytesOf = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
    };
    EXPECT_EQ(bytesOf(settings), settingsBytes);
    EXPECT_EQ(bytesOf(list), listBytes);
}

// No display to show the window on: a sentence that says so and names the headless
// check, and exit 2, instead of the toolkit's abort.
TEST(WindowRun, WithoutADisplaySaysSoAndExitsTwo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString listing = dir.filePath(QStringLiteral("firmware.lst"));
    ASSERT_TRUE(Write(listing, kListing));
    const QString run = RunWindow({listing}, true);
    EXPECT_TRUE(run.startsWith(QStringLiteral("exit 2\n"))) << qPrintable(run);
    EXPECT_TRUE(run.contains(QStringLiteral("needs a display"))) << qPrintable(run);
    EXPECT_TRUE(run.contains(QStringLiteral("quorvane-check firmware.lst"))) << qPrintable(run);
    EXPECT_FALSE(run.contains(QStringLiteral("Reinstalling"))) << qPrintable(run);
}

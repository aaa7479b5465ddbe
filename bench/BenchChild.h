#pragma once
// What the whole-process benchmarks share: running a program as a child with its output
// thrown away, its wall and CPU time and peak memory, and medians over rounds.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <algorithm>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

struct TChildRun {
    double ms = 0;
    double cpuMs = 0; // user + system: steadier than wall time on a busy machine
    long peakKiB = 0;
    int exitCode = -1;
};

// Runs a program (found on PATH unless the path says where) with stdout and stderr sent
// to /dev/null and extraEnv added to this process's environment.
inline TChildRun Run(const std::vector<QByteArray>& argv, const std::vector<QByteArray>& extraEnv = {})
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.constData()));
    args.push_back(nullptr);
    std::vector<QByteArray> envStore;
    for (char** e = environ; *e; ++e)
        envStore.emplace_back(*e);
    for (const auto& e : extraEnv)
        envStore.push_back(e);
    std::vector<char*> env;
    for (auto& e : envStore)
        env.push_back(e.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    TChildRun run;
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data()) != 0)
        qFatal("cannot start %s", args[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.ms = double(clock.nsecsElapsed()) / 1e6;
    posix_spawn_file_actions_destroy(&actions);
    run.peakKiB = usage.ru_maxrss;
    run.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
                + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// One contender: how it is started and what its runs gave.
struct TContender {
    const char* Label;
    std::vector<QByteArray> Argv;
    std::vector<QByteArray> Env;
    std::vector<TChildRun> Runs;
};

template <class T>
T Median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline double MedianMs(const TContender& c)
{
    std::vector<double> v;
    for (const TChildRun& r : c.Runs)
        v.push_back(r.ms);
    return Median(v);
}

inline double MedianCpuMs(const TContender& c)
{
    std::vector<double> v;
    for (const TChildRun& r : c.Runs)
        v.push_back(r.cpuMs);
    return Median(v);
}

// Peak memory as `/usr/bin/time -f %M` gives it. A child's ru_maxrss also counts the
// memory of the process that started it (this benchmark's, some 12 MB), so the timed
// runs cannot tell a small peak; one more run goes through /usr/bin/time, whose own
// child starts from its small image. Without it, the timed runs' figure (a ceiling).
inline long PeakKiB(const TContender& c)
{
    long ceiling = 0;
    for (const TChildRun& r : c.Runs)
        ceiling = std::max(ceiling, r.peakKiB);
    if (!QFile::exists(QStringLiteral("/usr/bin/time")))
        return ceiling;
    const QByteArray out = QFile::encodeName(QDir::tempPath()) + "/bench-peak-" + QByteArray::number(getpid());
    std::vector<QByteArray> argv{"/usr/bin/time", "-f", "%M", "-o", out};
    argv.insert(argv.end(), c.Argv.begin(), c.Argv.end());
    Run(argv, c.Env);
    QFile f(QString::fromLocal8Bit(out));
    bool ok = false;
    const long peak = f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().split('\n').last().toLong(&ok) : 0;
    f.remove();
    return ok ? peak : ceiling;
}

inline void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

} // namespace bench

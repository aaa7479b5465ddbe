// quorvane-check's output formats with 150,000 findings (a listing where every
// identifier is reported): the peak memory and wall time of each --format against
// --format text on the same run, and of one run writing every format (--output).
// Usage: bench_formats [rounds] (default 3). Peak memory is each child's maximum
// resident set; times and peaks are medians over the rounds.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace {

constexpr int kFindings = 150000;

struct TChildRun {
    double ms = 0;
    long peakKiB = 0;
    int exitCode = -1;
};

// Runs a program in folder with its output sent to /dev/null.
TChildRun Run(const std::vector<QByteArray>& argv)
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.constData()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    TChildRun run;
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        qFatal("cannot start %s", args[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.ms = double(clock.nsecsElapsed()) / 1e6;
    posix_spawn_file_actions_destroy(&actions);
    run.peakKiB = usage.ru_maxrss;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

template <class T>
T Median(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    QTemporaryDir dir;
    if (!dir.isValid())
        qFatal("no temporary folder");
    QDir(dir.path()).mkpath("exe");
    const QString exe = dir.filePath("exe/quorvane-check");
    if (!QFile::copy(QCoreApplication::applicationDirPath() + "/quorvane-check", exe))
        qFatal("no quorvane-check beside this program");
    QFile::setPermissions(exe, QFile::permissions(exe) | QFileDevice::ExeOwner);

    QByteArray listing = "//** Variables locations **\r\n//ADDRESS    SIZE    VARIABLE\r\n//----\r\n";
    for (int i = 0; i < kFindings; ++i) {
        char line[80];
        std::snprintf(line, sizeof line, "0x%08X    [4]    g_misalignedVariable_%06d\r\n",
                      0x20000001u + 8u * unsigned(i), i);
        listing += line;
    }
    const QString lst = dir.filePath("big.lst");
    WriteFile(lst, listing);
    // Tracked with an empty list of ignored names: every identifier is reported.
    WriteFile(dir.filePath("exe/Quorvane.ini"),
              "[" + lst.toUtf8() + "]\r\nIdentifierCount=0\r\nNotificationType=1\r\n\r\n");

    struct TCase {
        const char* name;
        std::vector<QByteArray> args;
    };
    const QByteArray out = QFile::encodeName(dir.path());
    std::vector<TCase> cases;
    for (const char* format : {"text", "json", "junit", "sarif", "github", "markdown", "gcc"})
        cases.push_back({format, {QFile::encodeName(exe), "--quiet", "--format", format, QFile::encodeName(lst)}});
    cases.push_back({"all (--output)",
                     {QFile::encodeName(exe), "--quiet", "--output", "json=" + out + "/o.json", "--output",
                      "junit=" + out + "/o.xml", "--output", "sarif=" + out + "/o.sarif", "--output",
                      "github=" + out + "/o.txt", "--output", "markdown=" + out + "/o.md", "--output",
                      "gcc=" + out + "/o.gcc",
                      QFile::encodeName(lst)}});

    std::vector<std::vector<double>> ms(cases.size());
    std::vector<std::vector<long>> kib(cases.size());
    for (int r = 0; r < rounds; ++r)
        for (size_t c = 0; c < cases.size(); ++c) {
            const TChildRun run = Run(cases[c].args);
            if (run.exitCode != 1)
                qFatal("%s: exit %d", cases[c].name, run.exitCode);
            ms[c].push_back(run.ms);
            kib[c].push_back(run.peakKiB);
        }
    const double textKiB = double(Median(kib[0]));
    std::printf("quorvane-check, %d findings, median of %d rounds\n", kFindings, rounds);
    std::printf("%-16s %10s %12s %10s\n", "format", "wall ms", "peak KiB", "x text");
    for (size_t c = 0; c < cases.size(); ++c)
        std::printf("%-16s %10.0f %12ld %10.2f\n", cases[c].name, Median(ms[c]), Median(kib[c]),
                    double(Median(kib[c])) / textKiB);
    return 0;
}

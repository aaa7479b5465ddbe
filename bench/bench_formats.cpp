// quorvane-check's output formats with 150,000 findings (a listing where every
// identifier is reported): the peak memory and wall time of each --format against
// --format text on the same run, and of one run writing every format (--output).
// Usage: bench_formats [rounds] (default 3). Peak memory is each child's maximum
// resident set; times and peaks are medians over the rounds.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "BenchChild.h"

using namespace bench;

namespace {

constexpr int kFindings = 150000;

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

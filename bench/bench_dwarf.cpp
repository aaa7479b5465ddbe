// quorvane-check on a large firmware with debug information, against the same check on
// the same file after `objcopy --strip-debug`, and against `llvm-dwarfdump --debug-info`
// writing to /dev/null, in the same rounds.
//
//   bench_dwarf [rounds] [--dir DIR] [--cc COMPILER] [--objects N]
//
// The firmware (220,000 objects by default, about 4 MB of .debug_info) is generated and
// compiled by bench/gen_dwarf_firmware.py into DIR (default: bench-dwarf in the temporary
// folder, kept for later runs: compiling takes minutes), with COMPILER (default
// arm-none-eabi-gcc when installed, else gcc). Each round runs every contender once,
// alternating; medians of wall and CPU time, peak memory of each child.
// Targets: with debug information within 1.5x the stripped check and at most half of
// llvm-dwarfdump's time; peak memory within 2x of the stripped check's.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "BenchChild.h"

using namespace bench;

namespace {

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    int runs = 11;
    QString dir = QDir::tempPath() + QStringLiteral("/bench-dwarf");
    QString cc = QStandardPaths::findExecutable(QStringLiteral("arm-none-eabi-gcc")).isEmpty()
                     ? QStringLiteral("gcc")
                     : QStringLiteral("arm-none-eabi-gcc");
    int objects = 220000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc)
            dir = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--cc") == 0 && i + 1 < argc)
            cc = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--objects") == 0 && i + 1 < argc)
            objects = std::max(1, atoi(argv[++i]));
        else
            runs = std::max(1, atoi(argv[i]));
    }
    dir = QDir(dir).absolutePath() + QLatin1Char('/') + QFileInfo(cc).fileName() + QLatin1Char('-')
          + QString::number(objects);
    QDir().mkpath(dir);
    const QString elf = dir + QStringLiteral("/firmware.elf");
    const QString generator = QStringLiteral(QUORVANE_SOURCE_DIR "/bench/gen_dwarf_firmware.py");
    std::printf("generating and compiling %s (kept for later runs) ...\n", qPrintable(elf));
    std::fflush(stdout);
    if (QProcess::execute(QStringLiteral("python3"), {generator, dir, QStringLiteral("--objects"),
                                                     QString::number(objects), QStringLiteral("--cc"), cc})
        != 0)
        qFatal("the generator failed");
    const QString stripped = dir + QStringLiteral("/stripped.elf");
    QFile::remove(stripped);
    // The host's objcopy knows the host's format only: a cross build takes its own.
    const QString prefix = QFileInfo(cc).fileName().endsWith(QLatin1String("-gcc")) ? QFileInfo(cc).fileName().chopped(3) : QString();
    const QString objcopy = !prefix.isEmpty() && !QStandardPaths::findExecutable(prefix + QStringLiteral("objcopy")).isEmpty()
                                ? prefix + QStringLiteral("objcopy")
                                : QStringLiteral("objcopy");
    if (QProcess::execute(objcopy, {QStringLiteral("--strip-debug"), elf, stripped}) != 0)
        qFatal("objcopy --strip-debug failed");

    // quorvane-check beside its own state files: both files tracked, nothing listed.
    const QString exeDir = dir + QStringLiteral("/exe");
    QDir().mkpath(exeDir);
    const QString check = exeDir + QStringLiteral("/quorvane-check");
    QFile::remove(check);
    if (!QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/quorvane-check"), check))
        qFatal("quorvane-check is not built beside the benchmark");
    WriteFile(exeDir + QStringLiteral("/Quorvane.ini"),
              "[" + elf.toUtf8() + "]\r\nIdentifierCount=0\r\nNotificationType=0\r\n\r\n[" + stripped.toUtf8()
                  + "]\r\nIdentifierCount=0\r\nNotificationType=0\r\n");
    WriteFile(exeDir + QStringLiteral("/QuorvaneSettings.ini"), "[Settings]\r\nAutoClose=1\r\n");

    std::vector<TContender> contenders;
    contenders.push_back({"check, debug info", {check.toLocal8Bit(), elf.toLocal8Bit()}, {}, {}});
    contenders.push_back({"check, stripped", {check.toLocal8Bit(), stripped.toLocal8Bit()}, {}, {}});
    const QString dwarfdump = QStandardPaths::findExecutable(QStringLiteral("llvm-dwarfdump-14")).isEmpty()
                                  ? QStringLiteral("llvm-dwarfdump")
                                  : QStringLiteral("llvm-dwarfdump-14");
    contenders.push_back({"llvm-dwarfdump", {dwarfdump.toLocal8Bit(), "--debug-info", elf.toLocal8Bit()}, {}, {}});
    contenders.push_back({"readelf -sW stripped", {"readelf", "-sW", stripped.toLocal8Bit()}, {}, {}});

    Run({"cat", elf.toLocal8Bit()}); // into the page cache, for every contender alike
    for (TContender& c : contenders)
        Run(c.Argv, c.Env); // a warm-up run each
    for (int round = 0; round < runs; ++round)
        for (TContender& c : contenders)
            c.Runs.push_back(Run(c.Argv, c.Env));

    std::printf("%s: %lld bytes, stripped %lld bytes; %d rounds\n", qPrintable(elf),
                static_cast<long long>(QFileInfo(elf).size()), static_cast<long long>(QFileInfo(stripped).size()), runs);
    std::printf("%-22s %10s %10s %12s %6s\n", "", "median ms", "CPU ms", "peak KiB", "exit");
    for (const TContender& c : contenders)
        std::printf("%-22s %10.1f %10.1f %12ld %6d\n", c.Label, MedianMs(c), MedianCpuMs(c), PeakKiB(c),
                    c.Runs.back().exitCode);
    const TContender& debug = contenders[0];
    const TContender& plain = contenders[1];
    const TContender& dump = contenders[2];
    std::printf("debug / stripped:       %.2fx wall, %.2fx CPU   (target at most 1.5x)\n",
                MedianMs(debug) / MedianMs(plain), MedianCpuMs(debug) / MedianCpuMs(plain));
    std::printf("debug / llvm-dwarfdump: %.2fx wall, %.2fx CPU   (target at most 0.5x)\n",
                MedianMs(debug) / MedianMs(dump), MedianCpuMs(debug) / MedianCpuMs(dump));
    std::printf("peak debug / stripped:  %.2fx                (target at most 2x)\n",
                double(PeakKiB(debug)) / double(PeakKiB(plain)));
    return 0;
}

// quorvane-check on firmware with debug information, against the same check on the same
// file after `objcopy --strip-debug`, and against `llvm-dwarfdump --debug-info` writing
// to /dev/null, in the same rounds; and the floor of the debug information's reading.
//
//   bench_dwarf [rounds] [--dir DIR] [--cc COMPILER] [--objects N] [--real-only]
//
// Three files:
// - generated: a firmware of 220,000 objects by default (about 4 MB of .debug_info),
//   generated and compiled by bench/gen_dwarf_firmware.py into DIR (default: bench-dwarf
//   in the temporary folder, kept for later runs: compiling takes minutes), with COMPILER
//   (default arm-none-eabi-gcc when installed, else gcc). Targets: with debug information
//   within 1.5x the stripped check and at most half of llvm-dwarfdump's time; peak
//   memory within 2x of the stripped check's.
// - glibc: glibc's own debug file from libc6-dbg (compressed DWARF 5, found by the build
//   ID of the C library), skipped where it is not installed.
// - real: a real program's shape, Debian's googletest sources (/usr/src/googletest)
//   compiled with g++ -O2 -g (DWARF 5, uncompressed; mostly functions and types, few
//   objects), kept in DIR; skipped where they are not installed.
// --real-only leaves the generated firmware out. For each: median wall and CPU time of each child over the rounds (alternating), peak
// memory, the ratio to the stripped check (target at most 2x on the real files), and the
// floor: `floor_dwarf` (libdw's walk alone, decompression included) added to the stripped
// check's CPU time, as a ratio to that check: what no reading with libdw can go below.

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

// The stripped twin of an ELF file, beside it in DIR; the host's objcopy knows the
// host's format only, so a cross build's takes its own.
QString Stripped(const QString& elf, const QString& dir, const QString& objcopy)
{
    const QString stripped = dir + QLatin1Char('/') + QFileInfo(elf).completeBaseName() + QStringLiteral("-stripped.elf");
    QFile::remove(stripped);
    if (QProcess::execute(objcopy, {QStringLiteral("--strip-debug"), elf, stripped}) != 0)
        qFatal("objcopy --strip-debug failed");
    return stripped;
}

// glibc's debug file: /usr/lib/debug/.build-id/xx/yyyy.debug of the C library's build ID.
QString GlibcDebugFile()
{
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-n"), QStringLiteral("/lib/x86_64-linux-gnu/libc.so.6")});
    if (!readelf.waitForFinished())
        return {};
    const QString notes = QString::fromLocal8Bit(readelf.readAllStandardOutput());
    const qsizetype at = notes.indexOf(QLatin1String("Build ID: "));
    if (at < 0)
        return {};
    const QString id = notes.mid(at + 10).section(QLatin1Char('\n'), 0, 0).trimmed();
    const QString file = QStringLiteral("/usr/lib/debug/.build-id/") + id.left(2) + QLatin1Char('/') + id.mid(2)
                         + QStringLiteral(".debug");
    return QFileInfo::exists(file) ? file : QString();
}

// googletest built as a program with debug information, once (kept in DIR).
QString RealProgram(const QString& dir)
{
    const QString src = QStringLiteral("/usr/src/googletest/googletest");
    const QString elf = dir + QStringLiteral("/gtest.elf");
    if (QFileInfo::exists(elf))
        return elf;
    if (!QFileInfo::exists(src + QStringLiteral("/src/gtest-all.cc")))
        return {};
    QDir().mkpath(dir);
    std::printf("compiling %s (kept for later runs) ...\n", qPrintable(elf));
    std::fflush(stdout);
    const QStringList common = {QStringLiteral("-O2"), QStringLiteral("-g"), QStringLiteral("-I") + src,
                                QStringLiteral("-I") + src + QStringLiteral("/include")};
    if (QProcess::execute(QStringLiteral("g++"), common + QStringList{QStringLiteral("-c"), src + QStringLiteral("/src/gtest-all.cc"), QStringLiteral("-o"), dir + QStringLiteral("/all.o")}) != 0
        || QProcess::execute(QStringLiteral("g++"), common + QStringList{QStringLiteral("-c"), src + QStringLiteral("/src/gtest_main.cc"), QStringLiteral("-o"), dir + QStringLiteral("/main.o")}) != 0
        || QProcess::execute(QStringLiteral("g++"), {dir + QStringLiteral("/all.o"), dir + QStringLiteral("/main.o"), QStringLiteral("-pthread"), QStringLiteral("-o"), elf}) != 0)
        return {};
    return elf;
}

// The median CPU time floor_dwarf prints for a file ("... median CPU 12.3 ms ..."); -1
// where it is not built.
double FloorCpuMs(const QString& elf, int rounds)
{
    const QString floor = QCoreApplication::applicationDirPath() + QStringLiteral("/floor_dwarf");
    if (!QFileInfo::exists(floor))
        return -1;
    QProcess p;
    p.start(floor, {elf, QString::number(rounds)});
    if (!p.waitForFinished(-1))
        return -1;
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    const qsizetype at = out.indexOf(QLatin1String("median CPU "));
    return at < 0 ? -1 : out.mid(at + 11).section(QLatin1Char(' '), 0, 0).toDouble();
}

// Times one file against its stripped twin (and llvm-dwarfdump) in alternating rounds.
void Compare(const char* title, const QString& elf, const QString& stripped, const QString& dir, int runs,
             bool targets)
{
    // quorvane-check beside its own state files: both files tracked, nothing listed.
    const QString exeDir = dir + QStringLiteral("/exe-") + QFileInfo(elf).completeBaseName();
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

    std::printf("\n== %s: %s: %lld bytes, stripped %lld bytes; %d rounds\n", title, qPrintable(elf),
                static_cast<long long>(QFileInfo(elf).size()), static_cast<long long>(QFileInfo(stripped).size()), runs);
    std::printf("%-22s %10s %10s %12s %6s\n", "", "median ms", "CPU ms", "peak KiB", "exit");
    for (const TContender& c : contenders)
        std::printf("%-22s %10.1f %10.1f %12ld %6d\n", c.Label, MedianMs(c), MedianCpuMs(c), PeakKiB(c),
                    c.Runs.back().exitCode);
    const TContender& debug = contenders[0];
    const TContender& plain = contenders[1];
    const TContender& dump = contenders[2];
    std::printf("debug / stripped:       %.2fx wall, %.2fx CPU   (target at most %s)\n",
                MedianMs(debug) / MedianMs(plain), MedianCpuMs(debug) / MedianCpuMs(plain), targets ? "1.5x" : "2x");
    std::printf("debug / llvm-dwarfdump: %.2fx wall, %.2fx CPU%s\n", MedianMs(debug) / MedianMs(dump),
                MedianCpuMs(debug) / MedianCpuMs(dump), targets ? "   (target at most 0.5x)" : "");
    if (targets)
        std::printf("peak debug / stripped:  %.2fx                (target at most 2x)\n",
                    double(PeakKiB(debug)) / double(PeakKiB(plain)));
    const double floor = FloorCpuMs(elf, std::max(3, runs / 2));
    if (floor >= 0)
        std::printf("floor: libdw's walk %.1f ms CPU; (stripped check + walk) / stripped check: %.2fx CPU\n", floor,
                    (MedianCpuMs(plain) + floor) / MedianCpuMs(plain));
}

// The generated firmware, compiled once (kept in DIR), timed with its targets.
void Generated(const QString& dir, const QString& cc, int objects, int runs)
{
    const QString elf = dir + QStringLiteral("/firmware.elf");
    const QString generator = QStringLiteral(QUORVANE_SOURCE_DIR "/bench/gen_dwarf_firmware.py");
    std::printf("generating and compiling %s (kept for later runs) ...\n", qPrintable(elf));
    std::fflush(stdout);
    if (QProcess::execute(QStringLiteral("python3"), {generator, dir, QStringLiteral("--objects"),
                                                     QString::number(objects), QStringLiteral("--cc"), cc})
        != 0)
        qFatal("the generator failed");
    // The host's objcopy knows the host's format only: a cross build takes its own.
    const QString prefix = QFileInfo(cc).fileName().endsWith(QLatin1String("-gcc")) ? QFileInfo(cc).fileName().chopped(3) : QString();
    const QString objcopy = !prefix.isEmpty() && !QStandardPaths::findExecutable(prefix + QStringLiteral("objcopy")).isEmpty()
                                ? prefix + QStringLiteral("objcopy")
                                : QStringLiteral("objcopy");
    Compare("generated", elf, Stripped(elf, dir, objcopy), dir, runs, true);
}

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
    bool realOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc)
            dir = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--cc") == 0 && i + 1 < argc)
            cc = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--objects") == 0 && i + 1 < argc)
            objects = std::max(1, atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--real-only") == 0)
            realOnly = true;
        else
            runs = std::max(1, atoi(argv[i]));
    }
    dir = QDir(dir).absolutePath() + QLatin1Char('/') + QFileInfo(cc).fileName() + QLatin1Char('-')
          + QString::number(objects);
    QDir().mkpath(dir);
    if (!realOnly)
        Generated(dir, cc, objects, runs);

    const QString realDir = QFileInfo(dir).absolutePath() + QStringLiteral("/real");
    QDir().mkpath(realDir);
    const QString glibc = GlibcDebugFile();
    if (glibc.isEmpty()) {
        std::printf("\n== glibc: skipped (no debug file of the C library; apt-get install libc6-dbg)\n");
    } else {
        // A copy beside its stripped twin: the state file names both.
        const QString copy = realDir + QStringLiteral("/libc.debug");
        QFile::remove(copy);
        QFile::copy(glibc, copy);
        Compare("glibc", copy, Stripped(copy, realDir, QStringLiteral("objcopy")), realDir, runs, false);
    }
    const QString real = RealProgram(realDir);
    if (real.isEmpty())
        std::printf("\n== real: skipped (no googletest sources in /usr/src/googletest)\n");
    else
        Compare("real (googletest, g++ -O2 -g)", real, Stripped(real, realDir, QStringLiteral("objcopy")), realDir, runs,
                false);
    return 0;
}

// quorvane-check end to end on two large listings, against `wc -l` and against
// floor_check (the same work in plain C++ without Qt, the floor) on the same files, and
// the window's own check run (quorvane with AutoClose) for comparison.
// Usage: bench_check [runs] [--keep DIR] [--against PROGRAM] [--shape long|short|random]
// Runs every contender once per round, alternating, for the given number of rounds
// (default 11), and prints the median wall time, the median CPU time (user + system,
// steadier on a busy machine) and the peak memory of each; ratios are of medians.
// --against runs another quorvane-check (an earlier build, say) beside its own state
// files in the same rounds.
// Three shapes of 2,000,000 lines with 200,000 identifiers in the middle and a
// notification list of 10,000 names: "long" (code lines of about 45 bytes, 95 MB),
// "short" (17-byte code lines, 39 MB), where the per-line work shows more, and "random"
// (the short one with its addresses in random order, as a table sorted by name has
// them: the object before each finding is looked for among unordered rows). They are
// generated in a temporary folder (or in DIR with --keep, which is left in place:
// DIR/large.lst with DIR/exe/, DIR/short.lst with DIR/exe-short/, DIR/random.lst with
// DIR/exe-random/, each exe folder
// holding quorvane-check, floor_check and their state files, so that others can time
// the same files, e.g. with hyperfine against `wc -l`). Peak memory is each child's
// maximum resident set.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "BenchChild.h"

using namespace bench;

namespace {

constexpr int kLines = 2000000;
constexpr int kIdentifiers = 200000;
constexpr int kListed = 10000;

QByteArray IdentifierName(int i)
{
    return "g_identifier_" + QByteArray::number(i);
}

// Code lines around the two sections, as a compiler listing has them; about one
// identifier in five is misaligned. shortLines: 17-byte code lines. shuffled: the same
// addresses given to the rows in random order (a fixed seed: the same file each time).
void GenerateListing(const QString& path, bool shortLines, bool shuffled = false)
{
    std::vector<int> slot(kIdentifiers);
    for (int i = 0; i < kIdentifiers; ++i)
        slot[size_t(i)] = i;
    if (shuffled) {
        quint64 state = 0x2545F4914F6CDD1Dull;
        for (int i = kIdentifiers - 1; i > 0; --i) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            std::swap(slot[size_t(i)], slot[size_t((state >> 33) % quint64(i + 1))]);
        }
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QByteArray chunk;
    auto flushIfBig = [&] {
        if (chunk.size() > (1 << 20)) {
            f.write(chunk);
            chunk.clear();
        }
    };
    const int filler = kLines - kIdentifiers - 8;
    for (int i = 0; i < filler / 2; ++i) {
        if (shortLines) {
            chunk += "   mov r" + QByteArray::number(i % 10) + ", r2 ;\r\n";
            flushIfBig();
            continue;
        }
        chunk += "   " + QByteArray::number(i) + "    mov  r" + QByteArray::number(i % 13) + ", #"
                 + QByteArray::number(i * 4) + "   ; generated code\r\n";
        flushIfBig();
    }
    chunk += "//** Variables locations **\r\n//ADDRESS    SIZE    VARIABLE\r\n"
             "//----------------------------------------------\r\n";
    const int variables = kIdentifiers * 3 / 4;
    for (int i = 0; i < kIdentifiers; ++i) {
        if (i == variables)
            chunk += "\r\n//** Constants locations **\r\n//ADDRESS    SIZE    CONSTANT\r\n"
                     "//----------------------------------------------\r\n";
        const int a = slot[size_t(i)];
        const quint32 address = 0xA0000000u + quint32(a) * 8u + (a % 7 == 0 ? 1u : 0u)
                                + (a % 11 == 0 ? 2u : 0u);
        chunk += "0x" + QByteArray::number(address, 16).toUpper() + "    ["
                 + QByteArray::number(i % 3 == 0 ? 1 : 4) + "]    " + IdentifierName(i) + "\r\n";
        flushIfBig();
    }
    chunk += "\r\n";
    for (int i = 0; i < filler - filler / 2; ++i) {
        chunk += shortLines ? QByteArray("   ldr r1, [r2]\r\n")
                            : "   " + QByteArray::number(i) + "    ldr  r1, [r2, #8]   ; more code\r\n";
        flushIfBig();
    }
    f.write(chunk);
}

// Tracks the listing with 10,000 names spread over it, a few of them absent.
void WriteState(const QString& exeDir, const QString& listing)
{
    QByteArray list = "[" + listing.toUtf8() + "]\r\nIdentifierCount=" + QByteArray::number(kListed) + "\r\n";
    for (int j = 0; j < kListed; ++j) {
        const QByteArray name = j % 100 == 99 ? "absent_" + QByteArray::number(j)
                                              : IdentifierName(j * (kIdentifiers / kListed));
        list += "Id_" + QByteArray::number(j) + "=" + name + "\r\n";
    }
    list += "NotificationType=0\r\n\r\n";
    WriteFile(exeDir + "/Quorvane.ini", list);
    WriteFile(exeDir + "/QuorvaneSettings.ini",
              "[Settings]\r\nAutoClose=1\r\nSaveReportAsLstMisaligned=1\r\nSaveAddressesAndSizes=1\r\n"
              "SaveHeaders=1\r\nSaveBlankLine=1\r\nStartReportWithTimestamp=1\r\n");
}

QString CopyInto(const QString& program, const QString& folder)
{
    const QString from = QCoreApplication::applicationDirPath() + "/" + program;
    const QString to = folder + "/" + program;
    if (!QFile::exists(from))
        return {};
    QFile::remove(to);
    if (!QFile::copy(from, to))
        qFatal("cannot copy %s", qPrintable(from));
    return to;
}

// One listing shape with its contenders, run in the same rounds as the other shape's.
struct TShape {
    const char* Name;
    QString Listing;
    std::vector<TContender> Contenders;
};

TShape PrepareShape(const QDir& dir, const char* name, const QString& fileName, const QString& exeName,
                    bool shortLines, bool shuffled, const QString& against)
{
    TShape shape{name, dir.filePath(fileName), {}};
    const QString exeDir = dir.filePath(exeName);
    QDir().mkpath(exeDir);
    GenerateListing(shape.Listing, shortLines, shuffled);
    WriteState(exeDir, shape.Listing);
    const QString check = CopyInto("quorvane-check", exeDir);
    if (check.isEmpty())
        qFatal("quorvane-check is not built beside the benchmark");
    const QString floor = CopyInto("floor_check", exeDir);
    const QString window = CopyInto("quorvane", exeDir);

    const QByteArray file = shape.Listing.toLocal8Bit();
    auto& c = shape.Contenders;
    c.push_back({"wc -l", {"wc", "-l", file}, {}, {}});
    if (!floor.isEmpty())
        c.push_back({"floor_check", {floor.toLocal8Bit(), file}, {}, {}});
    c.push_back({"quorvane-check", {check.toLocal8Bit(), file}, {}, {}});
    // The same listing named another way than the list file names it: found by comparing
    // clean absolute paths after the text comparison fails.
    c.push_back({"  named another way",
                 {check.toLocal8Bit(), dir.filePath("./" + exeName + "/../" + fileName).toLocal8Bit()}, {}, {}});
    c.push_back({"  --version (start)", {check.toLocal8Bit(), "--version"}, {}, {}});
    if (!against.isEmpty()) {
        const QString otherDir = dir.filePath("against-" + QString::fromLatin1(name));
        QDir().mkpath(otherDir);
        WriteState(otherDir, shape.Listing);
        const QString other = otherDir + "/quorvane-check";
        QFile::remove(other);
        if (!QFile::copy(against, other))
            qFatal("cannot copy %s", qPrintable(against));
        c.push_back({"--against", {other.toLocal8Bit(), file}, {}, {}});
    }
    if (!window.isEmpty())
        c.push_back({"quorvane, AutoClose", {window.toLocal8Bit(), file}, {"QT_QPA_PLATFORM=offscreen"}, {}});
    return shape;
}

void PrintShape(const TShape& shape, int runs)
{
    std::printf("\n%s listing: %d lines, %d identifiers, %lld bytes; notification list %d names; %d rounds\n",
                shape.Name, kLines, kIdentifiers, static_cast<long long>(QFile(shape.Listing).size()), kListed,
                runs);
    std::printf("%-22s %10s %10s %12s %6s %16s\n", "", "median ms", "CPU ms", "peak KiB", "exit", "ratio to wc -l");
    const std::vector<TContender>& contenders = shape.Contenders;
    const double wcMs = MedianMs(contenders.front());
    const double wcCpu = MedianCpuMs(contenders.front());
    double floorMs = 0, checkMs = 0;
    for (const TContender& c : contenders) {
        std::printf("%-22s %10.1f %10.1f %12ld %6d %7.2fx (CPU %.2fx)\n", c.Label, MedianMs(c), MedianCpuMs(c), PeakKiB(c),
                    c.Runs.back().exitCode, MedianMs(c) / wcMs, MedianCpuMs(c) / wcCpu);
        if (std::strcmp(c.Label, "floor_check") == 0)
            floorMs = MedianMs(c);
        if (std::strcmp(c.Label, "quorvane-check") == 0)
            checkMs = MedianMs(c);
    }
    if (floorMs > 0)
        std::printf("quorvane-check / floor_check: %.2fx (median wall time)\n", checkMs / floorMs);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    int runs = 11;
    QString keep, against, only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc)
            keep = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--against") == 0 && i + 1 < argc)
            against = QFileInfo(QString::fromLocal8Bit(argv[++i])).absoluteFilePath();
        else if (std::strcmp(argv[i], "--shape") == 0 && i + 1 < argc)
            only = QString::fromLocal8Bit(argv[++i]);
        else
            runs = std::max(1, atoi(argv[i]));
    }

    QTemporaryDir temporary;
    if (keep.isEmpty() && !temporary.isValid())
        qFatal("no temporary folder");
    if (!keep.isEmpty() && !QDir().mkpath(keep))
        qFatal("cannot make %s", qPrintable(keep));
    const QDir dir(keep.isEmpty() ? temporary.path() : QDir(keep).absolutePath());

    std::vector<TShape> shapes;
    if (only.isEmpty() || only == "long")
        shapes.push_back(PrepareShape(dir, "long", "large.lst", "exe", false, false, against));
    if (only.isEmpty() || only == "short")
        shapes.push_back(PrepareShape(dir, "short", "short.lst", "exe-short", true, false, against));
    if (only.isEmpty() || only == "random")
        shapes.push_back(PrepareShape(dir, "random", "random.lst", "exe-random", true, true, against));
    if (shapes.empty())
        qFatal("--shape takes long, short or random");

    for (TShape& shape : shapes) {
        Run({"cat", shape.Listing.toLocal8Bit()}); // into the page cache, for every contender alike
        for (TContender& c : shape.Contenders)
            Run(c.Argv, c.Env); // a warm-up run each
    }
    for (int round = 0; round < runs; ++round)
        for (TShape& shape : shapes)
            for (TContender& c : shape.Contenders)
                c.Runs.push_back(Run(c.Argv, c.Env));

    for (const TShape& shape : shapes)
        PrintShape(shape, runs);
    std::printf("\ntarget: quorvane-check at most 1.5x floor_check and 3.5x wc -l (median wall time); "
                "peak at most 25 MiB on the short and random listings\n");
    return 0;
}

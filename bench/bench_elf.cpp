// ELF load time against `nm -S` on the same file, in the same run.
//
//   bench_elf [ELF] [--runs N] [--nm PROGRAM] [--keep]
//
// Without ELF it generates one with 200,000 data objects (globals, statics grouped under
// their source files, some C++ names) in the temporary folder and removes it at the end
// (--keep leaves it). Each run times, in turn: ReadElfListing (into the listing store both
// front ends use) and `nm -S FILE > /dev/null` (a process start included, as a user
// would run it). Medians of N runs (default 9) after one warm-up of each. Also timed: the
// first RowBefore after the read, which orders every row by section and address once.

#include "elf/ElfReader.h"
#include "listing/Listing.h"
#include "state/LstFile.h"
#include "tests/elf/ElfImageBuilder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QStandardPaths>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

QByteArray GenerateElf(int objects)
{
    quorvane_test::TElfImageBuilder b(false, false);
    using B = quorvane_test::TElfImageBuilder;
    const char* const parts[] = {"state", "error_count", "config", "timeout", "rx_buffer", "flags"};
    const int sizes[] = {1, 4, 12, 2, 64, 3};
    quint64 ram = 0x20000000, flash = 0x08010000;
    int made = 0;
    // Statics first, each source's after its FILE entry, as linkers write them.
    for (int file = 0; made < objects / 5; ++file) {
        b.AddSymbol(QByteArray("module_") + QByteArray::number(file) + ".c", 0, 0, B::kFile,
                    B::kLocal, B::kAbs);
        for (int k = 0; k < 10 && made < objects / 5; ++k, ++made) {
            const int size = sizes[k % 6];
            b.AddObject(QByteArray("s_") + parts[k % 6], ram, quint64(size), true, true);
            ram += quint64(size);
        }
    }
    for (int i = 0; made < objects; ++i, ++made) {
        const int size = sizes[i % 6];
        if (i % 4 == 3) {
            const QByteArray ns = "mod" + QByteArray::number(i);
            b.AddObject("_ZN" + QByteArray::number(ns.size()) + ns + "5tableE", flash, quint64(size), false);
            flash += quint64(size);
        } else {
            b.AddObject("g_" + QByteArray::number(i) + "_" + parts[i % 6], ram, quint64(size), true);
            ram += quint64(size);
        }
    }
    return b.Build();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QString path;
    int runs = 9;
    bool keep = false;
    QString nm = QStandardPaths::findExecutable(QStringLiteral("arm-none-eabi-nm"));
    if (nm.isEmpty())
        nm = QStandardPaths::findExecutable(QStringLiteral("nm"));
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--nm" && i + 1 < argc)
            nm = QString::fromLocal8Bit(argv[++i]);
        else if (a == "--keep")
            keep = true;
        else
            path = QString::fromLocal8Bit(argv[i]);
    }
    const bool generated = path.isEmpty();
    if (generated) {
        path = QDir::temp().filePath(QStringLiteral("bench_elf_200k.elf"));
        QFile out(path);
        const QByteArray image = GenerateElf(200000);
        if (!out.open(QIODevice::WriteOnly) || out.write(image) != image.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    std::printf("file: %s (%lld bytes)\n", qPrintable(path), static_cast<long long>(QFile(path).size()));

    const std::string nmCommand = "\"" + nm.toStdString() + "\" -S \"" + path.toStdString() + "\" > /dev/null";
    auto timeNm = [&] {
        QElapsedTimer t;
        t.start();
        if (std::system(nmCommand.c_str()) != 0)
            return -1.0;
        return t.nsecsElapsed() / 1e6;
    };
    qsizetype rows = 0;
    std::vector<double> orderTimes; // the first RowBefore: the order of all rows, once
    auto timeRecord = [&] {
        QElapsedTimer t;
        t.start();
        TListing listing;
        ReadElfListing(path, listing);
        const double ms = t.nsecsElapsed() / 1e6;
        rows = listing.Count();
        t.restart();
        listing.RowBefore(rows - 1);
        orderTimes.push_back(t.nsecsElapsed() / 1e6);
        return ms;
    };

    const bool haveNm = !nm.isEmpty() && timeNm() >= 0; // warm-up, page cache
    timeRecord();
    std::vector<double> record, nmTimes;
    for (int r = 0; r < runs; ++r) {
        record.push_back(timeRecord());
        if (haveNm)
            nmTimes.push_back(timeNm());
    }
    std::printf("objects read:          %lld\n", static_cast<long long>(rows));
    std::printf("ReadElfListing median: %8.1f ms (min %.1f)\n", Median(record), *std::min_element(record.begin(), record.end()));
    std::printf("objects before (all rows, once) median: %6.1f ms\n", Median(orderTimes));
    if (haveNm) {
        std::printf("%s -S median: %8.1f ms (min %.1f)\n", qPrintable(QFileInfo(nm).fileName()),
                    Median(nmTimes), *std::min_element(nmTimes.begin(), nmTimes.end()));
        std::printf("ratio ReadElfListing/nm: %.2f   (target: within 3)\n", Median(record) / Median(nmTimes));
    } else {
        std::printf("nm not found: no comparison\n");
    }
    if (generated && !keep)
        QFile::remove(path);
    return 0;
}

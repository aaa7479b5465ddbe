// The list file: reading the INI image and restoring the tracked list, then writing
// both back, for growing notification lists in one section. Linear work shows as a
// constant time per key across the sizes.
//
//   bench_statefiles [largest]     default 160000 keys (sizes 10000, 20000, ... up to it)

#include "state/ListFileChanges.h"
#include "state/ListFileRead.h"
#include "platform/IniImage.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QByteArray ListFile(int keys)
{
    QByteArray bytes = "[C:\\fw\\big.lst]\r\nIdentifierCount=" + QByteArray::number(keys) + "\r\n";
    for (int j = 0; j < keys; ++j)
        bytes += "Id_" + QByteArray::number(j) + "=g_identifier_" + QByteArray::number(j) + "\r\n";
    bytes += "NotificationType=0\r\n\r\n";
    return bytes;
}

// Best of a few runs, in milliseconds.
template <typename F>
double Best(F&& f)
{
    double best = 1e300;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer t;
        t.start();
        f();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int largest = argc > 1 ? std::max(10000, atoi(argv[1])) : 160000;
    std::printf("%10s %12s %12s %12s %14s\n", "keys", "load ms", "restore ms", "write ms",
                "ns/key (all)");
    for (int keys = 10000; keys <= largest; keys *= 2) {
        const QByteArray bytes = ListFile(keys);
        TIniImage ini;
        const double load = Best([&] { ini.LoadFromBytes(bytes); });
        TListOfLstFiles files;
        const double restore = Best([&] {
            files = TListOfLstFiles();
            RestoreListFile(ini, files);
        });
        QByteArray out;
        const double write = Best([&] {
            TIniImage fresh;
            WriteListFile(fresh, files);
            out = fresh.ToBytes();
        });
        if (out != bytes)
            std::fprintf(stderr, "round trip differs at %d keys\n", keys);
        std::printf("%10d %12.1f %12.1f %12.1f %14.0f\n", keys, load, restore, write,
                    (load + restore + write) * 1e6 / keys);
    }
    return 0;
}

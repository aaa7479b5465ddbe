// Time from creating the window with a large listing as argument 1 until the
// all-identifiers table is filled and painted, the time of the first Why cell's text
// (the object before: worked out once for the whole table at that first ask), and the
// process's peak memory.
// Usage: bench_startup [--random] [listing]  (without a listing, a 2,000,000-line
// listing with 200,000 identifiers is generated in a temporary folder; --random gives
// its rows their addresses in random order, as a table sorted by name has them)

#include "mainwindow/QuorvaneMainForm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <vector>
#include <sys/resource.h>

namespace {

// Code lines around the two sections, as a compiler listing has them.
void Generate(const QString& path, int identifiers, int lines, bool shuffled)
{
    std::vector<int> slot(static_cast<size_t>(identifiers));
    for (int i = 0; i < identifiers; ++i)
        slot[size_t(i)] = i;
    quint64 state = 0x2545F4914F6CDD1Dull;
    for (int i = identifiers - 1; shuffled && i > 0; --i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        std::swap(slot[size_t(i)], slot[size_t((state >> 33) % quint64(i + 1))]);
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    const int filler = std::max(0, lines - identifiers - 8);
    QByteArray chunk;
    auto flush = [&] {
        f.write(chunk);
        chunk.clear();
    };
    for (int i = 0; i < filler / 2; ++i) {
        chunk += "   " + QByteArray::number(i) + "    mov  r" + QByteArray::number(i % 13)
                 + ", #" + QByteArray::number(i * 4) + "   ; line of generated code\r\n";
        if (chunk.size() > (1 << 20))
            flush();
    }
    const int variables = identifiers * 3 / 4;
    chunk += "//** Variables locations **\r\n//ADDRESS    SIZE    VARIABLE\r\n"
             "//----------------------------------------------\r\n";
    for (int i = 0; i < identifiers; ++i) {
        if (i == variables)
            chunk += "\r\n//** Constants locations **\r\n//ADDRESS    SIZE    CONSTANT\r\n"
                     "//----------------------------------------------\r\n";
        const int a = slot[size_t(i)];
        const quint32 address = 0xA0000000u + quint32(a) * 4u + quint32(a % 7 == 0 ? 1 : 0)
                                + quint32(a % 11 == 0 ? 2 : 0);
        chunk += "0x" + QByteArray::number(address, 16).toUpper() + " ["
                 + QByteArray::number(i % 5 == 0 ? 0 : (i % 3 == 0 ? 1 : 4)) + "] g_identifier_"
                 + QByteArray::number(i) + "\r\n";
        if (chunk.size() > (1 << 20))
            flush();
    }
    chunk += "\r\n";
    for (int i = 0; i < filler - filler / 2; ++i) {
        chunk += "   " + QByteArray::number(i) + "    ldr  r1, [r2, #8]   ; more code\r\n";
        if (chunk.size() > (1 << 20))
            flush();
    }
    flush();
}

long PeakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    bool shuffled = false;
    QString listing;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--random") == 0)
            shuffled = true;
        else
            listing = QString::fromLocal8Bit(argv[i]);
    }
    if (listing.isEmpty()) {
        listing = dir.filePath(QStringLiteral("large.lst"));
        Generate(listing, 200000, 2000000, shuffled);
    }
    const long rssBefore = PeakRssKiB();

    QElapsedTimer clock;
    clock.start();
    TfrmQuorvane window(TCommandLine({listing}), std::make_unique<TScriptedPlatform>(),
                        TStateLocations{dir.path(), dir.path()});
    window.show();
    while (window.vstAllIdentifiers->RowCount() == 0 && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 loaded = clock.elapsed();
    window.repaint();
    QCoreApplication::processEvents();
    const qint64 painted = clock.elapsed();
    // The Why column of the last row (the table's first ask of it: nothing is worked out
    // before).
    QElapsedTimer whyClock;
    whyClock.start();
    const QString why = window.vstAllIdentifiers->Model()->Text(window.vstAllIdentifiers->RowCount() - 1, 7);
    const double whyMs = double(whyClock.nsecsElapsed()) / 1e6;

    std::printf("listing: %s (%.1f MB), %d identifiers\n", qPrintable(listing),
                double(QFileInfo(listing).size()) / 1e6, window.vstAllIdentifiers->RowCount());
    std::printf("start to table filled: %lld ms\n", static_cast<long long>(loaded));
    std::printf("start to table painted: %lld ms\n", static_cast<long long>(painted));
    std::printf("first Why cell (%s): %.1f ms\n", qPrintable(why), whyMs);
    std::printf("peak RSS: %.1f MiB (before the window: %.1f MiB)\n", double(PeakRssKiB()) / 1024.0,
                double(rssBefore) / 1024.0);
    return 0;
}

// Selecting a tracked file of a large listing (read, parse, re-evaluate, both
// identifier tables painted), and the cost of painting a screenful of either
// identifier table for a short and a long source. Prints medians of several runs.
//
//   bench_select [identifiers] [notified] [code lines]    defaults 200000 10000 400000

#include "listing/ListingParser.h"
#include "mainwindow/QuorvaneMainForm.h"
#include "platform/widgets/UiPlatform.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// A listing with the two location sections between lines of code; every status occurs.
void GenerateListing(const QString& path, int identifiers, int codeLines)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QByteArray chunk;
    // Called after each appended line, so the text in memory stays near 1 MiB however long the
    // listing is. What is left below that size goes out in the last write of the function.
    auto flushIfFull = [&] {
        if (chunk.size() > (1 << 20)) {
            f.write(chunk);
            chunk.clear();
        }
    };
    for (int i = 0; i < codeLines / 2; ++i) {
        chunk += "   " + QByteArray::number(i) + "    mov  r" + QByteArray::number(i % 13) + ", #"
                 + QByteArray::number(i * 4) + "   ; generated code\r\n";
        flushIfFull();
    }
    // Three quarters of the rows go under the variables title and the rest under the constants
    // one: 200000 identifiers give 150000 and 50000. With a single identifier this is 0, so the
    // constants title comes before the only row.
    const int variables = identifiers * 3 / 4;
    chunk += "//** Variables locations **\r\n//ADDRESS    SIZE    VARIABLE\r\n//------------\r\n";
    for (int i = 0; i < identifiers; ++i) {
        if (i == variables)
            chunk += "\r\n//** Constants locations **\r\n//ADDRESS    SIZE    CONSTANT\r\n//------------\r\n";
        // Rows lie 4 bytes apart, and the additions are at most 3, so addresses still rise from
        // row to row. Row 7 gets 0xA000001D (odd), row 11 gets 0xA000002E (even, but no multiple
        // of 4), and row 77 takes both additions and gets 0xA0000137. A row divisible by neither 7
        // nor 11 stays a multiple of 4.
        const quint32 address = 0xA0000000u + quint32(i) * 4u + (i % 7 == 0 ? 1u : 0u)
                                + (i % 11 == 0 ? 2u : 0u);
        // Only the digits are made upper case; the prefix keeps its small x.
        chunk += "0x" + QByteArray::number(address, 16).toUpper() + "    ["
                 + QByteArray::number(i % 5 == 0 ? 0 : 4) + "]    Module" + QByteArray::number(i % 97)
                 + "_identifier_" + QByteArray::number(i) + "\r\n";
        flushIfFull();
    }
    chunk += "\r\n";
    // The second half takes the odd line: 5 code lines are split into 2 before the sections and 3
    // after.
    for (int i = 0; i < codeLines - codeLines / 2; ++i) {
        chunk += "   " + QByteArray::number(i) + "    ldr  r1, [r2, #8]   ; more code\r\n";
        flushIfFull();
    }
    f.write(chunk);
}

// A notification list of count names spread over the listing, one in ten missing from it.
QStringList NotifiedNames(int identifiers, int count)
{
    QStringList names;
    // The inner maximum keeps a count of 0 from dividing by zero, the outer one keeps the step at
    // 1 or more when more names are asked for than exist. The defaults give 200000 / 10000 = 20,
    // so rows 0, 20, 40 and so on are named.
    const int step = std::max(1, identifiers / std::max(1, count));
    for (int k = 0; k < count; ++k) {
        // Wraps around only when count exceeds identifiers; names then repeat.
        const int i = (k * step) % std::max(1, identifiers);
        // The spelling must stay the same as in GenerateListing, module number included, or the
        // names meant to be found would be missing too. With the defaults, k = 5 gives
        // Module3_identifier_100, while k = 9 gives gone_9, which the listing never holds.
        names << (k % 10 == 9 ? QStringLiteral("gone_%1").arg(k)
                              : QStringLiteral("Module%1_identifier_%2").arg(i % 97).arg(i));
    }
    return names;
}

// The same five columns as a parsed listing, built in memory.
// A listing of rows identifiers with every status, and a notification list of the same rows.
void FillRecords(TListing& listing, TLstFile& tracked, int rows)
{
    static const QString statuses[] = {kStatusAligned, kStatusOdd, kStatusDWord, kStatusNotFound};
    // Both arguments are reset first because rows are appended below, and the caller passes the
    // window's own listing again for the next size.
    listing = TListing();
    listing.FilePath = QStringLiteral("/bench/none.lst");
    tracked = TLstFile();
    for (int i = 0; i < rows; ++i) {
        const QString name = QStringLiteral("Module%1_identifier_%2").arg(i % 97).arg(i);
        const QString address = QStringLiteral("0x%1").arg(0xA0000000u + 4u * unsigned(i), 8, 16, QLatin1Char('0'));
        const QString size = i % 5 ? QStringLiteral("4") : QStringLiteral("0");
        // The status comes from the row number and is not judged from the address, which is a
        // multiple of 4 in each row here.
        listing.AppendRow(name.toUtf8(), address.toUtf8(), size.toUtf8(), quint8(i % 4), 0);
        // The five lists run in parallel: entry i of each belongs to row i, so each must grow by
        // one per turn.
        tracked.Names << name;
        tracked.Statuses << statuses[i % 4];
        tracked.Addresses << address;
        tracked.Kinds << kKindVariable;
        tracked.Sizes << size;
    }
}

// Sorts the run times and takes the middle one, so a slow first run hardly counts. For an even
// number it is the upper of the two middle values: 20 runs give the 11th smallest. At least one
// run is needed, since the result is read from the list without a check for empty.
double MedianMs(int runs, const std::function<void()>& work)
{
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        work();
        ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before the QApplication, which picks its platform plugin while it is constructed.
    // A value already set by the user is kept.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const QStringList a = app.arguments();
    // An argument that is not a number counts as 0, not as the default.
    const int identifiers = a.size() > 1 ? a[1].toInt() : 200000;
    const int notified = a.size() > 2 ? a[2].toInt() : 10000;
    const int codeLines = a.size() > 3 ? a[3].toInt() : 400000;

    // Declared before the window, so it is destroyed after it: the folder with the listing and
    // both state locations outlasts the window that uses them.
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("exe"));
    QDir(dir.path()).mkpath(QStringLiteral("config"));
    const QString listing = dir.filePath(QStringLiteral("big.lst"));
    GenerateListing(listing, identifiers, codeLines);

    TStateLocations locations;
    locations.ExeDir = dir.filePath(QStringLiteral("exe"));
    locations.ConfigDir = dir.filePath(QStringLiteral("config"));
    TfrmQuorvane w(TCommandLine(), std::make_unique<TScriptedPlatform>(), locations);
    w.show();
    // Events are processed until the startup timer is off, so the timings below begin after the
    // startup phase.
    while (w.tmrStartup->Enabled())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

    // ---- selecting the tracked file
    const QStringList names = NotifiedNames(identifiers, notified);
    QStringList placeholders, statuses, kinds;
    // Gives each name a not-found status, an unknown kind and placeholder texts, in lists as long
    // as the names.
    for (qsizetype i = 0; i < names.size(); ++i) {
        placeholders << kPlaceholder;
        statuses << kStatusNotFound;
        kinds << kKindUnknown;
    }
    // The entry goes in before the table's row count is taken from the list, and row 0 must exist
    // before it can be selected. The calls below that take an index of 0 mean this same entry.
    w.LstFiles.AddLstFile(listing, names, statuses, placeholders, kinds, placeholders, 0);
    w.vstFiles->SetRowCount(w.LstFiles.Count());
    w.SelectRowByIndex(w.vstFiles, 0);

    const double loadMs = MedianMs(5, [&] { w.LoadSelectedLstFile(); });
    // Loads again in each run, so this figure less loadMs is roughly the painting. grab() renders
    // at once, without waiting for the event loop.
    const double selectMs = MedianMs(5, [&] {
        w.LoadSelectedLstFile();
        w.vstAllIdentifiers->viewport()->grab();
        w.vstIdentifiers->viewport()->grab();
    });
    // Where the time goes.
    TListing scratch;
    // Also leaves scratch filled, which the rebuild and re-evaluation timings below rely on.
    const double readMs = MedianMs(5, [&] { ReadListing(listing, scratch); });
    // Each run reads into a new listing, because an index built in an earlier run would hide the
    // cost. Subtracting the median read time leaves the look-up, a difference of two medians that
    // noise can push below zero when the index is cheap.
    const double indexMs = MedianMs(5, [&] {
        TListing copy;
        ReadListing(listing, copy);
        copy.FindRow(QStringLiteral("x"));
    }) - readMs;
    const double rebuildMs = MedianMs(5, [&] {
        // Emptied first, so that each run fills the table from nothing.
        w.vstAllIdentifiers->Rebuild(0);
        w.vstAllIdentifiers->Rebuild(static_cast<int>(scratch.Count()));
    });
    const double reevaluateMs = MedianMs(5, [&] { w.LstFiles.Reevaluate(0, scratch); });

    std::printf("select a tracked file: %d identifiers (%lld bytes), %d notified\n", identifiers,
                static_cast<long long>(QFile(listing).size()), notified);
    std::printf("  LoadSelectedLstFile                  %8.1f ms\n", loadMs);
    std::printf("    read and parse                     %8.1f ms\n", readMs);
    std::printf("    (exact-name index, built only on a first hand-made addition: %.1f ms)\n", indexMs);
    std::printf("    rebuild the all-identifiers table  %8.1f ms\n", rebuildMs);
    std::printf("    re-evaluate                        %8.1f ms\n", reevaluateMs);
    std::printf("  ... and both tables painted          %8.1f ms   (target < 500 ms)\n", selectMs);

    // ---- painting a screenful: the cost must not grow with the row count
    std::printf("paint one screenful (viewport grab), median of 20:\n");
    for (int rows : {1000, 200000}) {
        TLstFile tracked;
        // Replaces the window's listing in place. No events are processed until both tables have
        // their new row counts, so neither is painted by the event loop while its count and its
        // data disagree.
        FillRecords(w.LoadedLstFile, tracked, rows);
        w.vstAllIdentifiers->Rebuild(rows);
        // Set after FillRecords, which starts from an empty entry and so clears the path.
        tracked.FilePath = listing;
        w.LstFiles.SetLstFile(0, tracked);
        w.vstIdentifiers->SetRowCount(rows);
        // Lets the work queued by the new row counts finish outside the timed part.
        QApplication::processEvents();
        // Scrolled to the middle, so the rows drawn are not the first ones.
        w.vstAllIdentifiers->scrollTo(w.vstAllIdentifiers->Model()->index(rows / 2, 0));
        w.vstIdentifiers->scrollTo(w.vstIdentifiers->Model()->index(rows / 2, 0));
        const double all = MedianMs(20, [&] { w.vstAllIdentifiers->viewport()->grab(); });
        const double notifiedMs = MedianMs(20, [&] { w.vstIdentifiers->viewport()->grab(); });
        std::printf("  %7d rows: all identifiers %6.2f ms, notification list %6.2f ms\n", rows, all,
                    notifiedMs);
    }
    return 0;
}

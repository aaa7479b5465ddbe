// What a live reload after a rebuild costs beside a plain load of the same listing: the
// reload also remembers the shown statuses, selection and scroll by name, marks the
// changed rows and restores the view. Also the cost of drawing a marked kind cell.
// Usage: bench_reload [identifiers]   (default 200,000; the listing alternates between two
// builds in which every 50th identifier changes its status)

#include "mainwindow/QuorvaneMainForm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QByteArray Listing(int identifiers, int build)
{
    QByteArray text = "; generated\r\n//** Variables locations **\r\n//ADDRESS    SIZE    VARIABLE\r\n"
                      "//----------------------------------------------\r\n";
    text.reserve(identifiers * 40);
    for (int i = 0; i < identifiers; ++i) {
        quint32 address = 0x20000000u + quint32(i) * 8u;
        if (i % 50 == build % 50 || i % 7 == 0)
            address += 1;
        text += "0x" + QByteArray::number(address, 16).toUpper() + " [4] g_identifier_"
                + QByteArray::number(i) + "\r\n";
    }
    text += "\r\n//** Constants locations **\r\n//ADDRESS    SIZE    CONSTANT\r\n"
            "//----------------------------------------------\r\n\r\n";
    return text;
}

void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const int identifiers = argc > 1 ? std::max(1, atoi(argv[1])) : 200000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fw.lst"));
    Write(path, Listing(identifiers, 0));

    TfrmQuorvane w(TCommandLine(), std::make_unique<TScriptedPlatform>(),
                   TStateLocations{dir.path(), dir.path()});
    w.show();
    while (w.tmrStartup->Enabled())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    w.tmrLiveReload->setInterval(3600 * 1000); // the bench plays the timer itself
    QStringList names;
    for (int i = 0; i < 1000; ++i)
        names << QStringLiteral("g_identifier_%1").arg(i * 97 % identifiers);
    const QStringList placeholders(names.size(), kPlaceholder);
    w.LstFiles.AddLstFile(path, names, placeholders, placeholders, placeholders, placeholders, 0);
    w.vstFiles->SetRowCount(1);
    w.SelectRowByIndex(w.vstFiles, 0);
    w.LoadSelectedLstFile();

    constexpr int kRounds = 7;
    std::vector<double> loads, reloads;
    QElapsedTimer clock;
    for (int round = 1; round <= kRounds; ++round) {
        Write(path, Listing(identifiers, round));
        clock.start();
        w.LoadSelectedLstFile();
        loads.push_back(double(clock.nsecsElapsed()) / 1e6);

        for (int r = 1000; r < 1100; ++r) // a reload keeps them, by name
            w.vstAllIdentifiers->SetSelected(r, true);
        Write(path, Listing(identifiers, round + kRounds));
        w.LiveReloadFileEvent(path);
        const int before = w.LiveReloadCount;
        clock.start();
        w.tmrLiveReloadTimer();
        reloads.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (w.LiveReloadCount != before + 1)
            qFatal("the reload did not happen");
    }

    // Drawing cost of the kind cells, marked or not.
    const int rows = std::min(identifiers, 100000);
    clock.start();
    qsizetype chars = 0;
    for (int r = 0; r < rows; ++r)
        chars += w.vstAllIdentifiers->CellText(r, 0).size();
    const double cellNs = double(clock.nsecsElapsed()) / rows;

    std::printf("identifiers: %d, notification list: %lld, selected rows: %d\n", identifiers,
                static_cast<long long>(names.size()), w.vstAllIdentifiers->SelectedCount());
    std::printf("load as a selection does (median of %d): %.1f ms\n", kRounds, Median(loads));
    std::printf("live reload with marks and view kept (median of %d): %.1f ms\n", kRounds,
                Median(reloads));
    std::printf("kind cell text with marks in effect: %.0f ns per cell (%lld chars)\n", cellNs,
                static_cast<long long>(chars));
    std::printf("status line: %s\n", qPrintable(w.lblReloadStatus->text()));
    return 0;
}

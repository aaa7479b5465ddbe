// The filter pass over a large all-identifiers table ("All above", both hide rules,
// a long notification list) and Notify On Selected Identifiers with many selected rows.
// Prints the median of several runs of each case.
//
//   bench_filter [rows] [notified] [selected]     defaults 200000 10000 10000

#include "mainwindow/QuorvaneMainForm.h"
#include "platform/widgets/UiPlatform.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

// A listing of rows identifiers with every status and a quarter of byte-sized rows.
TListing MakeListing(int rows)
{
    TListing f;
    f.FilePath = QStringLiteral("/bench/big.lst");
    static const char* const sizes[] = {"0", "4", "1", "16", "2", "8", "32", "64"};
    for (int i = 0; i < rows; ++i) {
        const QByteArray name = "Module" + QByteArray::number(i % 97) + "_Variable_" + QByteArray::number(i);
        const QByteArray address = "0x" + QByteArray::number(0xA0000000u + 4u * unsigned(i), 16);
        f.AppendRow(name, address, sizes[i % 8], quint8((i % 4) | (i % 3 ? 0 : TListing::kConstant)), 0);
    }
    return f;
}

// Thread CPU time: the wall clock of a shared build machine says more about the load
// than about the code.
double CpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct TTiming {
    double wallMs;
    double cpuMs;
};

TTiming MedianMs(int runs, const std::function<void()>& prepare, const std::function<void()>& work)
{
    std::vector<double> wall;
    std::vector<double> cpu;
    for (int r = 0; r < runs; ++r) {
        prepare();
        QElapsedTimer t;
        t.start();
        const double c0 = CpuMs();
        work();
        cpu.push_back(CpuMs() - c0);
        wall.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

int VisibleRows(const TVirtualTable* table)
{
    int n = 0;
    for (int i = 0; i < table->RowCount(); ++i)
        n += table->IsRowVisible(i) ? 1 : 0;
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? QString(argv[1]).toInt() : 200000;
    const int notified = argc > 2 ? QString(argv[2]).toInt() : 10000;
    const int selectedCount = argc > 3 ? QString(argv[3]).toInt() : 10000;
    const int runs = 5;

    QTemporaryDir dir;
    TfrmQuorvane w(TCommandLine(), std::make_unique<TScriptedPlatform>(),
                   TStateLocations{dir.filePath(QStringLiteral("exe")), dir.filePath(QStringLiteral("cfg"))});
    w.tmrStartup->SetEnabled(false); // no state restore: the bench sets everything itself
    w.show();
    app.processEvents();

    w.LoadedLstFile = MakeListing(rows);
    w.vstAllIdentifiers->Rebuild(rows);

    // Every 20th listed name, in other letter case, so the hide rule's folding is exercised.
    QStringList names;
    for (int i = 0; i < notified; ++i)
        names << w.LoadedLstFile.Name((i * 20) % rows).toUpper();
    const QStringList filler = QStringList(names.size(), QStringLiteral("x"));
    w.LstFiles.AddLstFile(QStringLiteral("/bench/big.lst"), names, filler, filler, filler, filler, 0);
    w.vstFiles->SetRowCount(1);
    w.vstFiles->SetSelected(0, true);
    w.vstIdentifiers->SetRowCount(static_cast<int>(names.size()));

    w.rdgrpSearchAllSource->SetItemIndex(3);
    w.chkHideAddedItems->setChecked(true);
    w.chkHideByteSizedItems->setChecked(true);
    w.chkCaseSensitiveAllIndentifiers->setChecked(false);

    std::printf("rows %d, notification list %d, selected for notify %d; median of %d runs, "
                "wall / thread CPU\n",
                rows, notified, selectedCount, runs);
    auto report = [](const char* what, TTiming t, const QString& extra) {
        std::printf("  %-62s %8.1f / %8.1f ms  %s\n", what, t.wallMs, t.cpuMs, qPrintable(extra));
    };

    auto pass = [&](const QString& text) {
        w.lbeSearchForAllIdentifiers->SetText(text);
        w.tmrSearchForAllIdentifiersTimer();
    };
    auto allShown = [&] {
        w.vstAllIdentifiers->Rebuild(rows);
        app.processEvents();
    };
    struct Case {
        const char* what;
        std::function<void()> prepare;
        QString text;
    };
    const std::vector<Case> cases = {
        {"pass, empty text, from all shown (hide rules only)", allShown, QString()},
        {"pass, \"variable_1\", from all shown", allShown, QStringLiteral("variable_1")},
        {"pass, \"_12345\", from all shown (nearly all hidden)", allShown, QStringLiteral("_12345")},
        {"pass, \"_12345\" again (no flag changes)", [&] { pass(QStringLiteral("_12345")); },
         QStringLiteral("_12345")},
        {"pass, empty text after \"_12345\" (mass show)", [&] { pass(QStringLiteral("_12345")); },
         QString()},
    };
    for (const auto& c : cases) {
        const TTiming t = MedianMs(runs, c.prepare, [&] { pass(c.text); });
        report(c.what, t, QStringLiteral("(%1 rows shown)").arg(VisibleRows(w.vstAllIdentifiers)));
    }
    report("pass + repaint, \"variable_1\", from all shown",
           MedianMs(runs, allShown,
                    [&] {
                        pass(QStringLiteral("variable_1"));
                        app.processEvents();
                    }),
           QString());
    // Where the time goes: the view's own work per pass, with most rows hidden.
    pass(QStringLiteral("_12345"));
    report("  of which: the view's layout of all rows",
           MedianMs(runs, [] {}, [&] { w.vstAllIdentifiers->doItemsLayout(); }), QString());
    int shown = 0;
    report("  of which: reading every row's flag",
           MedianMs(runs, [] {}, [&] { shown += VisibleRows(w.vstAllIdentifiers); }), QString());

    // Notify: selectedCount rows spread over the table, none of them in the list yet.
    w.chkHideAddedItems->setChecked(false);
    w.chkHideByteSizedItems->setChecked(false);
    w.lbeSearchForAllIdentifiers->SetText(QString());
    w.tmrSearchForAllIdentifiers->SetEnabled(false);
    const int step = std::max(1, rows / std::max(1, selectedCount));
    auto selectRows = [&] {
        // built after each rebuild: a reset model invalidates the indexes of a selection
        QItemSelection selection;
        for (int i = 0, taken = 0; i < rows && taken < selectedCount; i += step, ++taken) {
            const int row = i + 1 < rows ? i + 1 : i; // odd rows: none is in the list above
            const QModelIndex index = w.vstAllIdentifiers->Model()->index(row, 0);
            selection.select(index, index);
        }
        w.vstAllIdentifiers->selectionModel()->select(
            selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    for (const bool startEmpty : {true, false}) {
        const TTiming t = MedianMs(
            runs,
            [&] {
                allShown();
                selectRows();
                const QStringList start = startEmpty ? QStringList() : names;
                const QStringList startFiller = startEmpty ? QStringList() : filler;
                w.StoreNotificationList(start, startFiller, startFiller, startFiller, startFiller, 0,
                                        false);
            },
            [&] { w.btnNotifyOnSelectedIdentifiersClick(); });
        const QString what = QStringLiteral("notify on %1 selected rows, list of %2 before")
                                 .arg(w.vstAllIdentifiers->SelectedCount())
                                 .arg(startEmpty ? 0 : notified);
        report(qPrintable(what), t,
               QStringLiteral("(%1 entries after)").arg(w.LstFiles.LstFileAt(0).Names.size()));
    }
    return 0;
}

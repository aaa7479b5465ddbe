// Live reload: a listing rewritten, replaced, deleted and recreated, or written in two
// steps is loaded again once quiet; a failing load keeps what is shown; selection and
// scroll survive; changed rows are marked and the status line says what changed; the
// setting turns it all off. Waits are on conditions, never on the clock alone.

#include "tests/mainwindow/TestSupport.h"
#include "settings/QuorvaneSettingsForm.h"

#include <QScrollBar>
#include <QTimer>

#include <cstdio>

using namespace quorvane_test;

namespace {

constexpr int kTimeout = 20000; // generous: the machine may be busy

const QColor kOddColor(255, 221, 221);
const QColor kDWordColor(255, 208, 187);
const QColor kMissingFileColor(192, 192, 192);

const QString kNewlyMisaligned = QStringLiteral(" \u25B2");
const QString kFixed = QStringLiteral(" \u2713");
const QString kChanged = QStringLiteral(" \u2022");

// name@address pairs; addresses ending in 0 are aligned, 1 odd, 2 misaligned to DWord.
QStringList Entries(const QStringList& nameAtAddress)
{
    QStringList lines;
    for (const QString& e : nameAtAddress) {
        const QStringList parts = e.split(u'@');
        lines << EntryLine(parts[1], QStringLiteral("4"), parts[0]);
    }
    return lines;
}

const QStringList kBefore{QStringLiteral("alpha@0x20000000"), QStringLiteral("beta@0x20000010"),
                          QStringLiteral("gamma@0x20000021"), QStringLiteral("delta@0x20000031")};
// alpha newly odd, gamma fixed, delta odd -> DWord, epsilon new and misaligned
const QStringList kAfter{QStringLiteral("alpha@0x20000001"), QStringLiteral("beta@0x20000010"),
                         QStringLiteral("gamma@0x20000020"), QStringLiteral("delta@0x20000032"),
                         QStringLiteral("epsilon@0x20000042")};
const QString kAfterMessage =
    QStringLiteral("Reloaded after a rebuild: 2 identifiers newly misaligned, 1 fixed, 1 changed otherwise");
// The same with the listed identifiers counted apart (alpha newly misaligned, gamma fixed).
const QString kAfterMessageListed =
    kAfterMessage + QStringLiteral("; 1 of the listed identifiers newly misaligned, 1 fixed");

// A listing as a compiler finishes it: the variables table, closed by a blank line, and
// the lines a compiler writes after its tables (what tells it from a listing cut short).
QByteArray FinishedListing(const QStringList& nameAtAddress, const QStringList& constants = {})
{
    QStringList lines{QStringLiteral("; some compiler output"), QString(),
                      QStringLiteral("//** Variables locations **"),
                      QStringLiteral("//ADDRESS    SIZE    VARIABLE"),
                      QStringLiteral("//-------------------------------")};
    lines << Entries(nameAtAddress) << QString();
    if (!constants.isEmpty())
        lines << QStringLiteral("//** Constants locations **") << QStringLiteral("//ADDRESS    SIZE    CONSTANT")
              << QStringLiteral("//-------------------------------") << Entries(constants) << QString();
    lines << QStringLiteral("; end of listing") << QString();
    return lines.join(QStringLiteral("\r\n")).toUtf8();
}

// A window whose selected tracked file is fw.lst, loaded and watched, with a short
// debounce so the tests do not wait long for it.
struct TReloadFixture : TWindowFixture {
    QString listing;
    QString listingName = QStringLiteral("fw.lst");

    bool StartTracked(const QStringList& entries, const QStringList& notified, int debounceMs = 50,
                      const QStringList& constants = {})
    {
        listing = Path(listingName);
        if (!WriteBytes(listing, FinishedListing(entries, constants)) || !Start())
            return false;
        TfrmQuorvane& w = *window;
        w.tmrLiveReload->setInterval(debounceMs);
        QStringList placeholders;
        for (qsizetype i = 0; i < notified.size(); ++i)
            placeholders << kPlaceholder;
        w.LstFiles.AddLstFile(listing, notified, placeholders, placeholders, placeholders,
                              placeholders, 0);
        w.vstFiles->SetRowCount(w.LstFiles.Count());
        w.SelectRowByIndex(w.vstFiles, 0);
        w.LoadSelectedLstFile();
        return w.WatchedListings() == QStringList{listing};
    }

    QByteArray Text(const QStringList& entries, const QStringList& constants = {}) const
    {
        return FinishedListing(entries, constants);
    }

    // Source row of the all-identifiers table with this name, -1 when none.
    int AllRow(const QString& name) const
    {
        for (int r = 0; r < window->vstAllIdentifiers->RowCount(); ++r) {
            if (window->vstAllIdentifiers->CellText(r, 1) == name)
                return r;
        }
        return -1;
    }
};

bool RenameOver(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

class TestLiveReload : public QObject {
    Q_OBJECT

private slots:
    void rebuiltListingIsReloadedWithMarks_data();
    void rebuiltListingIsReloadedWithMarks();
    void halfWrittenListingIsNeverLoaded();
    void failingLoadKeepsWhatIsShownAndRetries();
    void selectionScrollAndFiltersSurvive();
    void listingWithoutTrackedFileIsReloadedToo();
    void settingOffStopsWatchingAndOnCatchesUp();
    void userSelectionClearsTheMarks();
    void slowWriteIsJudgedAgainstTheLastCompleteListing_data();
    void slowWriteIsJudgedAgainstTheLastCompleteListing();
    void listingThatStaysUnfinishedIsLoadedAfterTheQuietPeriod();
    void listingPausedBeforeItsTableStillLooksUnfinished_data();
    void longStatusIsElidedWithTheWholeTextAsTooltip();
    void listingPausedBeforeItsTableStillLooksUnfinished();
    void marksFollowNamesWhenRowsMove_data();
    void marksFollowNamesWhenRowsMove();
    void changedOnlyShowsJustTheMarkedRows();
};

void TestLiveReload::rebuiltListingIsReloadedWithMarks_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("rewritten in place") << "in place";
    QTest::newRow("replaced by rename") << "rename";
    QTest::newRow("deleted and recreated") << "recreate";
    QTest::newRow("its folder deleted and recreated") << "folder";
}

void TestLiveReload::rebuiltListingIsReloadedWithMarks()
{
    QFETCH(QString, how);
    TReloadFixture f;
    if (how == QLatin1String("folder")) { // the listing lives in a build folder of its own
        QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("out")));
        f.listingName = QStringLiteral("out/fw.lst");
    }
    QVERIFY(f.StartTracked(kBefore, {QStringLiteral("alpha"), QStringLiteral("gamma"),
                                     QStringLiteral("missing")}));
    TfrmQuorvane& w = *f.window;
    // A reload is no report: nothing may be written or shown even when asked for.
    w.MisalignedSettings.SaveReportAsLstMisaligned = true;
    w.MisalignedSettings.ReportWithMessageDialog = true;
    QCOMPARE(w.vstAllIdentifiers->RowCount(), 4);

    const QByteArray after = f.Text(kAfter);
    if (how == QLatin1String("in place")) {
        QVERIFY(WriteBytes(f.listing, after));
    } else if (how == QLatin1String("rename")) {
        const QString temp = f.Path(QStringLiteral("fw.lst.tmp"));
        QVERIFY(WriteBytes(temp, after));
        QVERIFY(RenameOver(temp, f.listing));
    } else {
        if (how == QLatin1String("folder"))
            QVERIFY(QDir(f.Path(QStringLiteral("out"))).removeRecursively());
        else
            QVERIFY(QFile::remove(f.listing));
        QTRY_VERIFY_WITH_TIMEOUT(w.lblReloadStatus->text().contains(QStringLiteral("removed or renamed")),
                                 kTimeout);
        QVERIFY(w.lblReloadStatus->text().contains(f.listing));
        QCOMPARE(w.vstFiles->CellColor(0, 0), std::optional<QColor>(kMissingFileColor));
        QCOMPARE(w.vstAllIdentifiers->RowCount(), 4); // what was shown stays
        QCOMPARE(w.LiveReloadCount, 0);
        if (how == QLatin1String("folder"))
            QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("out")));
        QVERIFY(WriteBytes(f.listing, after));
    }

    QTRY_COMPARE_WITH_TIMEOUT(w.LiveReloadCount, 1, kTimeout);
    QCOMPARE(w.vstAllIdentifiers->RowCount(), 5);
    QCOMPARE(w.lblReloadStatus->text(), kAfterMessageListed);

    // Marks ride on the kind letter; the status colours stay.
    const int alpha = f.AllRow(QStringLiteral("alpha"));
    QCOMPARE(w.vstAllIdentifiers->CellText(alpha, 0), QStringLiteral("V") + kNewlyMisaligned);
    QCOMPARE(w.vstAllIdentifiers->CellColor(alpha, 2), std::optional<QColor>(kOddColor));
    QCOMPARE(w.vstAllIdentifiers->CellText(f.AllRow(QStringLiteral("beta")), 0), QStringLiteral("V"));
    QCOMPARE(w.vstAllIdentifiers->CellText(f.AllRow(QStringLiteral("gamma")), 0), QStringLiteral("V") + kFixed);
    const int delta = f.AllRow(QStringLiteral("delta"));
    QCOMPARE(w.vstAllIdentifiers->CellText(delta, 0), QStringLiteral("V") + kChanged);
    QCOMPARE(w.vstAllIdentifiers->CellColor(delta, 3), std::optional<QColor>(kDWordColor));
    QCOMPARE(w.vstAllIdentifiers->CellText(f.AllRow(QStringLiteral("epsilon")), 0),
             QStringLiteral("V") + kNewlyMisaligned);
    QCOMPARE(w.vstAllIdentifiers->CellText(alpha, 1), QStringLiteral("alpha")); // names stay plain

    // The notification list was re-evaluated and is marked the same way.
    QCOMPARE(w.vstIdentifiers->CellText(0, 2), kStatusOdd);
    QCOMPARE(w.vstIdentifiers->CellText(0, 0), QStringLiteral("V") + kNewlyMisaligned);
    QCOMPARE(w.vstIdentifiers->CellText(1, 0), QStringLiteral("V") + kFixed);
    QCOMPARE(w.vstIdentifiers->CellText(2, 0), kKindUnknown); // still not found: unmarked
    QCOMPARE(w.vstFiles->CellColor(0, 0), std::optional<QColor>());

    QVERIFY(!QFile::exists(f.listing + QStringLiteral(".misaligned")));
    QCOMPARE(f.platform->messages.size(), size_t(0));
    // Still watched after a replacement, so the next build is seen as well.
    QCOMPARE(w.WatchedListings(), QStringList{f.listing});
    QVERIFY(WriteBytes(f.listing, f.Text(kBefore)));
    QTRY_COMPARE_WITH_TIMEOUT(w.LiveReloadCount, 2, kTimeout);
    QCOMPARE(w.vstAllIdentifiers->RowCount(), 4);
    QCOMPARE(w.lblReloadStatus->text(),
             QStringLiteral("Reloaded after a rebuild: 1 identifier newly misaligned, 1 fixed, 1 changed otherwise; "
                            "1 of the listed identifiers newly misaligned, 1 fixed"));
}

void TestLiveReload::halfWrittenListingIsNeverLoaded()
{
    TReloadFixture f;
    // The debounce never runs out by itself here; the test plays the timer.
    QVERIFY(f.StartTracked(kBefore, {}, 3600 * 1000));
    TfrmQuorvane& w = *f.window;
    const QByteArray full = f.Text(kAfter);
    const qsizetype cut = full.indexOf("epsilon") + 3;

    QVERIFY(WriteBytes(f.listing, full.left(cut)));
    QTRY_VERIFY_WITH_TIMEOUT(w.tmrLiveReload->isActive(), kTimeout); // the first step was seen
    {
        QFile file(f.listing);
        QVERIFY(file.open(QIODevice::Append));
        QVERIFY(file.write(full.mid(cut)) == full.size() - cut);
    }
    // The interval ends before the notice of the second step arrives: the file changed
    // since the last notice, so it is not quiet and nothing is loaded.
    w.tmrLiveReloadTimer();
    QCOMPARE(w.LiveReloadCount, 0);
    QCOMPARE(w.vstAllIdentifiers->RowCount(), 4);
    QVERIFY(w.tmrLiveReload->isActive());

    // Quiet for a whole interval: the complete file is loaded, once.
    w.tmrLiveReloadTimer();
    QCOMPARE(w.LiveReloadCount, 1);
    QCOMPARE(w.vstAllIdentifiers->RowCount(), 5);
    QCOMPARE(w.vstAllIdentifiers->CellText(f.AllRow(QStringLiteral("epsilon")), 3),
             QStringLiteral("0x20000042"));
}

void TestLiveReload::failingLoadKeepsWhatIsShownAndRetries()
{
    TReloadFixture f;
    QVERIFY(f.StartTracked(kBefore, {QStringLiteral("gamma")}));
    TfrmQuorvane& w = *f.window;
    auto shownRows = [&w] {
        QStringList rows;
        for (int r = 0; r < w.vstAllIdentifiers->RowCount(); ++r)
            rows << w.vstAllIdentifiers->CellText(r, 1) + u' ' + w.vstAllIdentifiers->CellText(r, 3);
        return rows;
    };
    const QStringList shown = shownRows();

    // Something unreadable in the listing's place (here a folder of that name).
    QVERIFY(QFile::remove(f.listing));
    QVERIFY(QDir().mkdir(f.listing));
    QTRY_VERIFY_WITH_TIMEOUT(w.lblReloadStatus->text().startsWith(QStringLiteral("Could not reload")),
                             kTimeout);
    QVERIFY(w.lblReloadStatus->text().contains(f.listing));
    QCOMPARE(shownRows(), shown);
    QCOMPARE(w.ShownListingPath(), f.listing);
    QCOMPARE(w.vstAllIdentifiers->RowCount(), 4);
    QCOMPARE(w.LiveReloadCount, 0);
    QCOMPARE(f.platform->messages.size(), size_t(0)); // no box pops up over the IDE

    // The next change is tried again, and compared with what was shown.
    QVERIFY(QDir().rmdir(f.listing));
    QVERIFY(WriteBytes(f.listing, f.Text(kAfter)));
    QTRY_COMPARE_WITH_TIMEOUT(w.LiveReloadCount, 1, kTimeout);
    QCOMPARE(w.lblReloadStatus->text(),
             kAfterMessage + QStringLiteral("; 0 of the listed identifiers newly misaligned, 1 fixed"));
    QCOMPARE(w.vstIdentifiers->CellText(0, 0), QStringLiteral("V") + kFixed);
}

void TestLiveReload::selectionScrollAndFiltersSurvive()
{
    QStringList before;
    for (int i = 0; i < 300; ++i)
        before << QStringLiteral("v%1@0x2%2").arg(i, 3, 10, QChar(u'0')).arg(i * 16, 7, 16, QChar(u'0'));
    TReloadFixture f;
    QVERIFY(f.StartTracked(before, {QStringLiteral("v001"), QStringLiteral("v002"), QStringLiteral("v003")}));
    TfrmQuorvane& w = *f.window;
    TVirtualTable* all = w.vstAllIdentifiers;

    for (int row : {120, 121, 200})
        all->SetSelected(row, true);
    all->selectionModel()->setCurrentIndex(all->ViewIndex(121, 1), QItemSelectionModel::NoUpdate);
    all->scrollTo(all->ViewIndex(100), QAbstractItemView::PositionAtTop);
    QCOMPARE(all->Model()->SourceRow(all->indexAt(QPoint(1, 1)).row()), 100);
    w.vstIdentifiers->SetSelected(1, true);
    const int notificationScroll = w.vstIdentifiers->verticalScrollBar()->value();

    // The rebuild adds two rows in front, drops v200 and puts v150 on an odd address.
    QStringList after{QStringLiteral("new0@0x10000000"), QStringLiteral("new1@0x10000010")};
    for (int i = 0; i < 300; ++i) {
        if (i == 200)
            continue;
        const int address = i * 16 + (i == 150 ? 1 : 0);
        after << QStringLiteral("v%1@0x2%2").arg(i, 3, 10, QChar(u'0')).arg(address, 7, 16, QChar(u'0'));
    }
    QVERIFY(WriteBytes(f.listing, f.Text(after)));
    QTRY_COMPARE_WITH_TIMEOUT(w.LiveReloadCount, 1, kTimeout);

    QCOMPARE(all->RowCount(), 301);
    std::vector<int> expected{f.AllRow(QStringLiteral("v120")), f.AllRow(QStringLiteral("v121"))};
    QCOMPARE(all->SelectedRows(), expected);
    QCOMPARE(all->Model()->SourceRow(all->currentIndex().row()), f.AllRow(QStringLiteral("v121")));
    QCOMPARE(all->currentIndex().column(), 1);
    QCOMPARE(all->CellText(all->Model()->SourceRow(all->indexAt(QPoint(1, 1)).row()), 1),
             QStringLiteral("v100"));
    QCOMPARE(w.vstIdentifiers->SelectedRows(), std::vector<int>{1});
    QCOMPARE(w.vstIdentifiers->verticalScrollBar()->value(), notificationScroll);
    QCOMPARE(w.lblReloadStatus->text(),
             QStringLiteral("Reloaded after a rebuild: 1 identifier newly misaligned, 0 fixed; "
                            "0 of the listed identifiers newly misaligned, 0 fixed"));

    // With a search in effect the reloaded table is filtered at once, as after a selection,
    // and the rows still shown keep their selection.
    w.lbeSearchForAllIdentifiers->SetText(QStringLiteral("v12"));
    QTRY_VERIFY_WITH_TIMEOUT(!all->IsRowVisible(f.AllRow(QStringLiteral("v100"))), kTimeout);
    QVERIFY(WriteBytes(f.listing, f.Text(before)));
    QTRY_COMPARE_WITH_TIMEOUT(w.LiveReloadCount, 2, kTimeout);
    QCOMPARE(all->RowCount(), 300);
    QVERIFY(!all->IsRowVisible(100));
    QVERIFY(!all->IsRowVisible(0));
    QVERIFY(all->IsRowVisible(120));
    QCOMPARE(all->SelectedRows(), (std::vector<int>{120, 121}));
    QCOMPARE(all->Model()->SourceRow(all->currentIndex().row()), 121);
}

void TestLiveReload::listingWithoutTrackedFileIsReloadedToo()
{
    // Started with a listing that stays untracked: the table follows it all the same.
    TWindowFixture f;
    const QString path = f.Path(QStringLiteral("cmd.lst"));
    QVERIFY(WriteBytes(path, FinishedListing(kBefore)));
    QVERIFY(f.Start({path, QString(), QString(), QStringLiteral("skipadd")}));
    TfrmQuorvane& w = *f.window;
    w.tmrLiveReload->setInterval(50);
    QCOMPARE(w.SelectedFileIndex(), -1);
    QCOMPARE(w.WatchedListings(), QStringList{path});
    f.platform->messages.clear(); // the check run's report

    QVERIFY(WriteBytes(path, FinishedListing(kAfter)));
    QTRY_COMPARE_WITH_TIMEOUT(w.LiveReloadCount, 1, kTimeout);
    QCOMPARE(w.vstAllIdentifiers->RowCount(), 5);
    QCOMPARE(w.lblReloadStatus->text(), kAfterMessage);
    QCOMPARE(w.lblAllIdentifiers->text(), QStringLiteral("All available identifiers (File: ") + path
                                              + QStringLiteral(") :"));
    QCOMPARE(f.platform->messages.size(), size_t(0));
}

void TestLiveReload::settingOffStopsWatchingAndOnCatchesUp()
{
    TReloadFixture f;
    QVERIFY(f.StartTracked(kBefore, {}));
    TfrmQuorvane& w = *f.window;
    auto setInDialog = [&](bool on) {
        TfrmQuorvaneSettings::OnShown = [on](TfrmQuorvaneSettings& d) {
            d.chkReloadOnChange->setChecked(on);
            d.btnOK->click();
        };
        w.btnSettings->click();
        TfrmQuorvaneSettings::OnShown = nullptr;
        QCOMPARE(w.MisalignedSettings.ReloadOnChange, on);
    };

    setInDialog(false);
    QCOMPARE(w.WatchedListings(), QStringList{f.listing});
    // Nothing is under watch, so no notice of the write below can come at all.
    QVERIFY(w.WatchedEntries().isEmpty());
    const int events = w.LiveReloadEventCount;
    QVERIFY(WriteBytes(f.listing, f.Text(kAfter)));
    QCoreApplication::processEvents();
    QCOMPARE(w.LiveReloadEventCount, events);
    QCOMPARE(w.LiveReloadCount, 0);
    QVERIFY(!w.tmrLiveReload->isActive());
    QCOMPARE(w.vstAllIdentifiers->RowCount(), 4);

    // On again: the rebuild made meanwhile is picked up.
    setInDialog(true);
    QTRY_COMPARE_WITH_TIMEOUT(w.LiveReloadCount, 1, kTimeout);
    QCOMPARE(w.vstAllIdentifiers->RowCount(), 5);
}

void TestLiveReload::userSelectionClearsTheMarks()
{
    TReloadFixture f;
    QVERIFY(f.StartTracked(kBefore, {}));
    TfrmQuorvane& w = *f.window;
    const QString other = f.WriteListing(QStringLiteral("other.lst"), Entries(kBefore));
    w.LstFiles.AddLstFile(other, {}, {}, {}, {}, {}, 0);
    w.vstFiles->SetRowCount(w.LstFiles.Count());

    QVERIFY(WriteBytes(f.listing, f.Text(kAfter)));
    QTRY_COMPARE_WITH_TIMEOUT(w.LiveReloadCount, 1, kTimeout);
    QVERIFY(w.vstAllIdentifiers->CellText(f.AllRow(QStringLiteral("alpha")), 0).endsWith(kNewlyMisaligned));

    // Picking the other tracked file: its listing is shown unmarked and is the one watched.
    const QPoint second = w.vstFiles->visualRect(w.vstFiles->ViewIndex(1, 0)).center();
    QTest::mouseClick(w.vstFiles->viewport(), Qt::LeftButton, {}, second);
    QTRY_COMPARE_WITH_TIMEOUT(w.ShownListingPath(), other, kTimeout);
    QVERIFY(w.lblReloadStatus->text().isEmpty());
    for (int r = 0; r < w.vstAllIdentifiers->RowCount(); ++r)
        QCOMPARE(w.vstAllIdentifiers->CellText(r, 0), QStringLiteral("V"));
    QCOMPARE(w.WatchedListings(), QStringList{other});
}

namespace {

// 200 aligned variables and 10 constants; after the build, v150 sits on an odd address.
QStringList BigVariables(bool after)
{
    QStringList v;
    for (int i = 0; i < 200; ++i)
        v << QStringLiteral("v%1@0x2%2").arg(i, 3, 10, QChar(u'0')).arg(i * 16 + (after && i == 150 ? 1 : 0), 7, 16, QChar(u'0'));
    return v;
}
QStringList BigConstants()
{
    QStringList c;
    for (int i = 0; i < 10; ++i)
        c << QStringLiteral("k%1@0x0800%2").arg(i).arg(i * 16, 4, 16, QChar(u'0'));
    return c;
}
const QString kOnlyV150 = QStringLiteral("Reloaded after a rebuild: 1 identifier newly misaligned, 0 fixed; "
                                         "1 of the listed identifiers newly misaligned, 0 fixed");

} // namespace

// A build that writes the listing in two parts with a pause longer than the debounce:
// the first part is never loaded, and the marks compare the whole new listing with the
// last complete one (one real change, on a listed identifier).
void TestLiveReload::slowWriteIsJudgedAgainstTheLastCompleteListing_data()
{
    QTest::addColumn<QString>("cutAfter"); // the first part ends just after this text
    QTest::newRow("in a row") << "0x2000064";
    QTest::newRow("after a whole row") << "v100\r\n";
    QTest::newRow("between the tables") << "v199\r\n\r\n";
}

void TestLiveReload::slowWriteIsJudgedAgainstTheLastCompleteListing()
{
    QFETCH(QString, cutAfter);
    TReloadFixture f;
    // The debounce never runs out by itself here; the test plays the timers.
    QVERIFY(f.StartTracked(BigVariables(false), {QStringLiteral("v150"), QStringLiteral("v010")}, 3600 * 1000,
                           BigConstants()));
    TfrmQuorvane& w = *f.window;
    QCOMPARE(w.vstAllIdentifiers->RowCount(), 210);
    const QByteArray full = f.Text(BigVariables(true), BigConstants());
    const qsizetype cut = full.indexOf(cutAfter.toUtf8()) + cutAfter.size();
    QVERIFY(cut > cutAfter.size());

    QVERIFY(WriteBytes(f.listing, full.left(cut)));
    QTRY_VERIFY_WITH_TIMEOUT(w.tmrLiveReload->isActive(), kTimeout);
    w.tmrLiveReloadTimer(); // quiet for the debounce, but unfinished
    QCOMPARE(w.LiveReloadCount, 0);
    QCOMPARE(w.vstAllIdentifiers->RowCount(), 210);
    QCOMPARE(w.vstAllIdentifiers->CellText(150, 3), QStringLiteral("0x20000960"));
    QVERIFY2(w.lblReloadStatus->text().startsWith(QStringLiteral("The listing ") + f.listing
                                                  + QStringLiteral(" is still being written")),
             qPrintable(w.lblReloadStatus->text()));
    QVERIFY(w.tmrLiveReloadUnfinished->isActive()); // the fallback is armed

    {
        QFile file(f.listing);
        QVERIFY(file.open(QIODevice::Append));
        QCOMPARE(file.write(full.mid(cut)), full.size() - cut);
    }
    QTRY_VERIFY_WITH_TIMEOUT(w.tmrLiveReload->isActive(), kTimeout);
    QVERIFY(!w.tmrLiveReloadUnfinished->isActive()); // a change restarts the judging
    w.tmrLiveReloadTimer();
    QCOMPARE(w.LiveReloadCount, 1);
    QCOMPARE(w.vstAllIdentifiers->RowCount(), 210);
    QCOMPARE(w.lblReloadStatus->text(), kOnlyV150);
    for (int r = 0; r < 210; ++r)
        QCOMPARE(w.vstAllIdentifiers->CellText(r, 0),
                 QString(r < 200 ? QStringLiteral("V") : QStringLiteral("C")) + (r == 150 ? kNewlyMisaligned : QString()));
    QCOMPARE(w.vstIdentifiers->CellText(0, 0), QStringLiteral("V") + kNewlyMisaligned);
    QCOMPARE(w.vstIdentifiers->CellText(1, 0), QStringLiteral("V"));
    QVERIFY(!w.tmrLiveReloadUnfinished->isActive());
}

// Some compilers end a listing right after its last row: after the quiet period it is
// loaded as it stands. The next build is still compared with the last complete listing.
void TestLiveReload::listingThatStaysUnfinishedIsLoadedAfterTheQuietPeriod()
{
    TReloadFixture f;
    // v180 is not in the first part, and unchanged in the end.
    QVERIFY(f.StartTracked(BigVariables(false),
                           {QStringLiteral("v150"), QStringLiteral("v010"), QStringLiteral("v180")}, 3600 * 1000));
    TfrmQuorvane& w = *f.window;
    const QByteArray full = f.Text(BigVariables(true));
    const QByteArray half = full.left(full.indexOf("v100\r\n") + 6); // v000 to v100, table open

    QVERIFY(WriteBytes(f.listing, half));
    QTRY_VERIFY_WITH_TIMEOUT(w.tmrLiveReload->isActive(), kTimeout);
    w.tmrLiveReloadTimer();
    QCOMPARE(w.LiveReloadCount, 0);
    QVERIFY(w.tmrLiveReloadUnfinished->isActive());
    // 5 s without a change (the test plays the timer)
    w.tmrLiveReloadUnfinishedTimer();
    QCOMPARE(w.LiveReloadCount, 1);
    QCOMPARE(w.vstAllIdentifiers->RowCount(), 101);
    QCOMPARE(w.lblReloadStatus->text(),
             QStringLiteral("Reloaded after a rebuild: 0 identifiers newly misaligned, 0 fixed; 0 of the listed "
                            "identifiers newly misaligned, 0 fixed, 2 changed otherwise (the listing still "
                            "looked unfinished, and was loaded as it stands after 5 s without a change)"));
    QCOMPARE(w.vstIdentifiers->CellText(0, 2), kStatusNotFound);
    QCOMPARE(w.vstIdentifiers->CellText(0, 0), kKindUnknown + kChanged);

    // The rest: v010 to v149 are as they were in the last complete listing, unmarked.
    QVERIFY(WriteBytes(f.listing, full));
    QTRY_VERIFY_WITH_TIMEOUT(w.tmrLiveReload->isActive(), kTimeout);
    w.tmrLiveReloadTimer();
    QCOMPARE(w.LiveReloadCount, 2);
    QCOMPARE(w.lblReloadStatus->text(), kOnlyV150);
    QCOMPARE(w.vstAllIdentifiers->CellText(150, 0), QStringLiteral("V") + kNewlyMisaligned);
    QCOMPARE(w.vstAllIdentifiers->CellText(149, 0), QStringLiteral("V"));
    QCOMPARE(w.vstIdentifiers->CellText(0, 0), QStringLiteral("V") + kNewlyMisaligned);
    QCOMPARE(w.vstIdentifiers->CellText(1, 0), QStringLiteral("V"));
    QCOMPARE(w.vstIdentifiers->CellText(2, 0), QStringLiteral("V"));

    // Complete now: a later build that drops most rows waits for the quiet period again.
    QVERIFY(WriteBytes(f.listing, f.Text(BigVariables(true).mid(0, 50))));
    QTRY_VERIFY_WITH_TIMEOUT(w.tmrLiveReload->isActive(), kTimeout);
    w.tmrLiveReloadTimer();
    QCOMPARE(w.LiveReloadCount, 2);
    QVERIFY(w.lblReloadStatus->text().contains(QStringLiteral("more than half")));
    QVERIFY(w.tmrLiveReloadUnfinished->isActive());
}

// A compiler that pauses over the quiet period before its table has begun: the listing
// is not taken as no listing at all; the last complete one stays, and the next change
// loads.
void TestLiveReload::listingPausedBeforeItsTableStillLooksUnfinished_data()
{
    QTest::addColumn<QString>("cutBefore"); // the first part ends just before this text
    QTest::newRow("before the table's title") << "//** Variables";
    QTest::newRow("in the table's title") << "locations **";
}

void TestLiveReload::listingPausedBeforeItsTableStillLooksUnfinished()
{
    QFETCH(QString, cutBefore);
    TReloadFixture f;
    QVERIFY(f.StartTracked(BigVariables(false), {QStringLiteral("v150")}, 3600 * 1000));
    TfrmQuorvane& w = *f.window;
    const QByteArray full = f.Text(BigVariables(true));
    const qsizetype cut = full.indexOf(cutBefore.toUtf8());
    QVERIFY(cut > 0);

    QVERIFY(WriteBytes(f.listing, full.left(cut)));
    QTRY_VERIFY_WITH_TIMEOUT(w.tmrLiveReload->isActive(), kTimeout);
    w.tmrLiveReloadTimer();
    QVERIFY(w.tmrLiveReloadUnfinished->isActive());
    w.tmrLiveReloadUnfinishedTimer(); // 5 s without a change
    QCOMPARE(w.LiveReloadCount, 0);
    QCOMPARE(w.vstAllIdentifiers->RowCount(), 200);
    const QString status = w.lblReloadStatus->text();
    QVERIFY2(status.startsWith(QStringLiteral("The listing ") + f.listing
                               + QStringLiteral(" still looks unfinished after 5 s without a change")),
             qPrintable(status));
    QVERIFY2(!status.contains(QStringLiteral("not a compiler listing")), qPrintable(status));

    QVERIFY(WriteBytes(f.listing, full));
    QTRY_VERIFY_WITH_TIMEOUT(w.tmrLiveReload->isActive(), kTimeout);
    w.tmrLiveReloadTimer();
    QCOMPARE(w.LiveReloadCount, 1);
    QCOMPARE(w.lblReloadStatus->text(), kOnlyV150);
}

// A message longer than the status line ends in "..." and the whole of it is the
// tooltip; a short one has no tooltip.
void TestLiveReload::longStatusIsElidedWithTheWholeTextAsTooltip()
{
    TReloadFixture f;
    QVERIFY(f.StartTracked({QStringLiteral("a@0x20000000")}, {}, 3600 * 1000));
    TfrmQuorvane& w = *f.window;
    const QString deep = QStringLiteral("/build/").repeated(60) + f.listingName;
    QVERIFY(QDir().mkpath(f.Path(QStringLiteral("moved"))));
    QVERIFY(RenameOver(f.listing, f.Path(QStringLiteral("moved/fw.lst"))));
    QTRY_VERIFY_WITH_TIMEOUT(w.tmrLiveReload->isActive(), kTimeout);
    w.tmrLiveReloadTimer();
    const QString removed = w.lblReloadStatus->text();
    QVERIFY2(removed.contains(QStringLiteral("was removed or renamed")), qPrintable(removed));
    (void)w.lblReloadStatus->grab(); // painted at the window's width
    QCOMPARE(w.lblReloadStatus->toolTip(), QString());
    QCOMPARE(w.lblReloadStatus->ShownText(), removed);

    w.lblReloadStatus->setText(removed + deep);
    (void)w.lblReloadStatus->grab();
    QVERIFY2(w.lblReloadStatus->ShownText().endsWith(QChar(0x2026)), qPrintable(w.lblReloadStatus->ShownText()));
    QVERIFY(w.lblReloadStatus->ShownText().size() < removed.size() + deep.size());
    QCOMPARE(w.lblReloadStatus->toolTip(), removed + deep);
}

// The previous status is found by name: rows inserted or removed above a change, and a
// listed identifier that disappears.
void TestLiveReload::marksFollowNamesWhenRowsMove_data()
{
    // a, b, d aligned and c, e odd; afterwards d is odd (the one real change), e is gone
    // or fixed, and rows come or go above them.
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("message");
    QTest::newRow("rows inserted above")
        << QStringList{"n0@0x10000000", "n1@0x10000010", "a@0x20000000", "b@0x20000010", "c@0x20000021",
                       "d@0x20000031", "e@0x20000040"}
        << QStringLiteral("Reloaded after a rebuild: 1 identifier newly misaligned, 1 fixed; "
                          "0 of the listed identifiers newly misaligned, 1 fixed");
    QTest::newRow("a row removed above")
        << QStringList{"b@0x20000010", "c@0x20000021", "d@0x20000031", "e@0x20000040"}
        << QStringLiteral("Reloaded after a rebuild: 1 identifier newly misaligned, 1 fixed; "
                          "0 of the listed identifiers newly misaligned, 1 fixed");
    QTest::newRow("a listed identifier gone")
        << QStringList{"n0@0x10000000", "a@0x20000000", "b@0x20000010", "c@0x20000021", "d@0x20000031"}
        << QStringLiteral("Reloaded after a rebuild: 1 identifier newly misaligned, 0 fixed; "
                          "0 of the listed identifiers newly misaligned, 0 fixed, 1 changed otherwise");
}

void TestLiveReload::marksFollowNamesWhenRowsMove()
{
    QFETCH(QStringList, after);
    QFETCH(QString, message);
    TReloadFixture f;
    QVERIFY(f.StartTracked({"a@0x20000000", "b@0x20000010", "c@0x20000021", "d@0x20000030", "e@0x20000041"},
                           {QStringLiteral("b"), QStringLiteral("e")}));
    TfrmQuorvane& w = *f.window;
    QVERIFY(WriteBytes(f.listing, f.Text(after)));
    QTRY_COMPARE_WITH_TIMEOUT(w.LiveReloadCount, 1, kTimeout);
    QCOMPARE(w.lblReloadStatus->text(), message);

    for (int r = 0; r < w.vstAllIdentifiers->RowCount(); ++r) {
        const QString name = w.vstAllIdentifiers->CellText(r, 1);
        const QString mark = name == QLatin1String("d") ? kNewlyMisaligned
                             : name == QLatin1String("e") ? kFixed
                                                          : QString();
        QCOMPARE(w.vstAllIdentifiers->CellText(r, 0), QStringLiteral("V") + mark);
    }
    QCOMPARE(w.vstIdentifiers->CellText(0, 0), QStringLiteral("V")); // b: unchanged
    if (QTest::currentDataTag() == QByteArrayLiteral("a listed identifier gone")) {
        QCOMPARE(w.vstIdentifiers->CellText(1, 2), kStatusNotFound);
        QCOMPARE(w.vstIdentifiers->CellText(1, 0), kKindUnknown + kChanged);
    } else {
        QCOMPARE(w.vstIdentifiers->CellText(1, 0), QStringLiteral("V") + kFixed);
    }
}

// "Changed only" shows just the rows a reload marked, together with the search and the
// hide filters; without marks it shows none.
void TestLiveReload::changedOnlyShowsJustTheMarkedRows()
{
    TReloadFixture f;
    QVERIFY(f.StartTracked(kBefore, {QStringLiteral("epsilon")}));
    TfrmQuorvane& w = *f.window;
    TVirtualTable* all = w.vstAllIdentifiers;
    auto shown = [&] {
        QStringList names;
        for (int r = 0; r < all->RowCount(); ++r)
            if (all->IsRowVisible(r))
                names << all->CellText(r, 1);
        return names;
    };
    QVERIFY(WriteBytes(f.listing, f.Text(kAfter)));
    QTRY_COMPARE_WITH_TIMEOUT(w.LiveReloadCount, 1, kTimeout);

    w.chkChangedOnly->setChecked(true);
    QVERIFY(w.tmrSearchForAllIdentifiers->Enabled());
    QTRY_VERIFY_WITH_TIMEOUT(!w.tmrSearchForAllIdentifiers->Enabled(), kTimeout);
    QCOMPARE(shown(), (QStringList{"alpha", "gamma", "delta", "epsilon"})); // beta unchanged

    w.lbeSearchForAllIdentifiers->SetText(QStringLiteral("l"));
    w.chkHideAddedItems->setChecked(true); // epsilon is listed
    QTRY_VERIFY_WITH_TIMEOUT(!w.tmrSearchForAllIdentifiers->Enabled(), kTimeout);
    QCOMPARE(shown(), (QStringList{"alpha", "delta"}));

    // The next rebuild's marks are what it shows, and a reload keeps the box in effect.
    w.lbeSearchForAllIdentifiers->SetText(QString());
    w.chkHideAddedItems->setChecked(false);
    QVERIFY(WriteBytes(f.listing, f.Text(kBefore)));
    QTRY_COMPARE_WITH_TIMEOUT(w.LiveReloadCount, 2, kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!w.tmrSearchForAllIdentifiers->Enabled(), kTimeout);
    QCOMPARE(shown(), (QStringList{"alpha", "gamma", "delta"}));

    w.chkChangedOnly->setChecked(false);
    QTRY_VERIFY_WITH_TIMEOUT(!w.tmrSearchForAllIdentifiers->Enabled(), kTimeout);
    QCOMPARE(shown().size(), 4);
}

QTEST_MAIN(TestLiveReload)
#include "tst_livereload.moc"

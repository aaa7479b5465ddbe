// Search in both identifier tables: the substring test, the hide rules, the
// debounced passes, the placeholders and the pass's failure handling.

#include "tests/mainwindow/TestSupport.h"

#include <QThread>

#include <QLineEdit>
#include <QtTest>

using namespace quorvane_test;

namespace {

// Rows of the loaded listing, in table order.
//   0 counter     0xA0000000 [4]  Aligned
//   1 flagByte    0xA0000005 [1]  Misaligned (odd address)
//   2 shortVal    0xA0000012 [2]  Misaligned (to DWord)
//   3 bitField    0xA0000020 [0]  Aligned
//   4 käseZähler  0xB0000004 [8]  Aligned
//   5 KÄSE        0xB0000008 [4]  Aligned
//   6 paddedSize  0xA0000040 [01] Aligned
const QStringList kNames{"counter", "flagByte", "shortVal", "bitField",
                         QStringLiteral("käseZähler"), QStringLiteral("KÄSE"), "paddedSize"};

QList<int> VisibleRows(const TVirtualTable* table)
{
    QList<int> rows;
    for (int i = 0; i < table->RowCount(); ++i)
        if (table->IsRowVisible(i))
            rows << i;
    return rows;
}

QList<int> AllRows(int count)
{
    QList<int> rows;
    for (int i = 0; i < count; ++i)
        rows << i;
    return rows;
}

} // namespace

class TestSearch : public QObject {
    Q_OBJECT

    std::unique_ptr<TWindowFixture> fx;
    TfrmQuorvane* w = nullptr;
    QString listing;

    // Makes the tracked file with these names the selected one.
    void SelectTrackedFile(const QStringList& names)
    {
        const QStringList filler(names.size(), QStringLiteral("-1"));
        w->LstFiles.AddLstFile(listing, names, filler, filler, filler, filler, 0);
        w->vstFiles->SetRowCount(w->LstFiles.Count());
        w->vstFiles->SetSelected(w->LstFiles.Count() - 1, true);
        w->vstIdentifiers->SetRowCount(static_cast<int>(names.size()));
    }

    void AllPass(const QString& text, int source, bool caseSensitive)
    {
        w->lbeSearchForAllIdentifiers->SetText(text);
        w->rdgrpSearchAllSource->SetItemIndex(source);
        w->chkCaseSensitiveAllIndentifiers->setChecked(caseSensitive);
        w->tmrSearchForAllIdentifiersTimer();
    }

private slots:
    void init()
    {
        fx = std::make_unique<TWindowFixture>();
        QVERIFY(fx->Start());
        w = fx->window.get();
        listing = fx->WriteListing(
            QStringLiteral("search.lst"),
            {EntryLine("0xA0000000", "4", kNames[0]), EntryLine("0xA0000005", "1", kNames[1]),
             EntryLine("0xA0000012", "2", kNames[2]), EntryLine("0xA0000020", "0", kNames[3]),
             EntryLine("0xB0000004", "8", kNames[4]), EntryLine("0xB0000008", "4", kNames[5]),
             EntryLine("0xA0000040", "01", kNames[6])});
        QVERIFY(!listing.isEmpty());
        w->LoadListing(listing, w->LoadedLstFile, w->vstAllIdentifiers, w->lblAllIdentifiers);
        QCOMPARE(quorvane_test::ColumnsOf(w->LoadedLstFile).Names, kNames);
        QCOMPARE(quorvane_test::ColumnsOf(w->LoadedLstFile).Statuses.at(1), kStatusOdd);
        QCOMPARE(quorvane_test::ColumnsOf(w->LoadedLstFile).Statuses.at(2), kStatusDWord);
        QCOMPARE(quorvane_test::ColumnsOf(w->LoadedLstFile).Sizes.at(6), QStringLiteral("01"));
        // nothing the start-up restored may fire a pass of its own during a test
        w->tmrSearchForAllIdentifiers->SetEnabled(false);
        w->tmrSearchForIdentifiers->SetEnabled(false);
    }

    void cleanup() { fx.reset(); }

    void substringSearch_data()
    {
        QTest::addColumn<int>("source"); // 0 Name, 1 Status, 2 Address, 3 All above
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<QList<int>>("visible");

        QTest::newRow("empty text shows every row") << 0 << "" << false << AllRows(7);
        QTest::newRow("Aligned, case clear, finds the misaligned too")
            << 1 << "Aligned" << false << AllRows(7);
        QTest::newRow("Aligned, case set, exact") << 1 << "Aligned" << true << QList<int>{0, 3, 4, 5, 6};
        QTest::newRow("0xa0, case clear, finds 0xA0000000")
            << 2 << "0xa0" << false << QList<int>{0, 1, 2, 3, 6};
        QTest::newRow("0xa0, case set, finds nothing") << 2 << "0xa0" << true << QList<int>{};
        QTest::newRow("All above finds by address") << 3 << "0xB" << false << QList<int>{4, 5};
        QTest::newRow("All above finds by status") << 3 << "(odd" << false << QList<int>{1};
        QTest::newRow("Name does not look at addresses") << 0 << "0xB" << false << QList<int>{};
        QTest::newRow("leading blank counts") << 0 << " counter" << false << QList<int>{};
        QTest::newRow("leading blank inside a status") << 1 << " (to" << false << QList<int>{2};
        QTest::newRow("a-z folded only: Ä finds only Ä")
            << 0 << QStringLiteral("Ä") << false << QList<int>{5};
        QTest::newRow("a-z folded only: ä finds only ä")
            << 0 << QStringLiteral("ä") << false << QList<int>{4};
        QTest::newRow("a-z folded around an accented letter")
            << 0 << QStringLiteral("kÄse") << false << QList<int>{5};
        QTest::newRow("case set distinguishes ASCII letters") << 0 << "Counter" << true << QList<int>{};
    }

    void substringSearch()
    {
        QFETCH(int, source);
        QFETCH(QString, text);
        QFETCH(bool, caseSensitive);
        QFETCH(QList<int>, visible);

        // start from a different visibility, so a pass that leaves flags alone fails
        AllPass(QStringLiteral("zzz-no-match"), 0, false);
        QCOMPARE(VisibleRows(w->vstAllIdentifiers), QList<int>{});
        AllPass(text, source, caseSensitive);
        QCOMPARE(VisibleRows(w->vstAllIdentifiers), visible);
        QVERIFY(w->vstAllIdentifiers->updatesEnabled());
    }

    void notificationTableSearchUsesTheSelectedFile()
    {
        SelectTrackedFile({"alpha", "BETA", "alphabet"});
        w->lbeSearchForIdentifier->SetText(QStringLiteral("ALPHA"));
        w->rdgrpSearchSource->SetItemIndex(0);
        w->tmrSearchForIdentifiersTimer();
        QCOMPARE(VisibleRows(w->vstIdentifiers), (QList<int>{0, 2}));
        // the all-identifiers table is another pass
        QCOMPARE(VisibleRows(w->vstAllIdentifiers), AllRows(7));

        // with no tracked file selected the pass changes nothing
        w->vstFiles->ClearSelection();
        w->lbeSearchForIdentifier->SetText(QString());
        w->tmrSearchForIdentifiersTimer();
        QCOMPARE(VisibleRows(w->vstIdentifiers), (QList<int>{0, 2}));
    }

    // Hidden flags belong to row positions; whenever the notification table comes to
    // stand for another list, the search in effect must be applied to it again.
    void notificationSearchFollowsItsList_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QList<int>>("visible");
        // the list is gamma1, x, gamma2, y; the search "gamma" shows rows 0 and 2
        QTest::newRow("another tracked file selected") << "select other" << QList<int>{1};
        QTest::newRow("first entry removed") << "remove" << QList<int>{1};
        QTest::newRow("first entry renamed") << "rename" << QList<int>{2};
        QTest::newRow("non-matching entry added") << "add" << QList<int>{0, 2};
        QTest::newRow("search cleared while no file was selected")
            << "clear unselected" << QList<int>{0, 1, 2, 3};
    }

    void notificationSearchFollowsItsList()
    {
        QFETCH(QString, change);
        QFETCH(QList<int>, visible);

        SelectTrackedFile({"y", "gammaZ"}); // file 0: the other file
        SelectTrackedFile({"gamma1", "x", "gamma2", "y"});
        w->lbeSearchForIdentifier->SetText(QStringLiteral("gamma"));
        w->tmrSearchForIdentifiersTimer();
        QCOMPARE(VisibleRows(w->vstIdentifiers), (QList<int>{0, 2}));

        if (change == QStringLiteral("select other")) {
            w->vstFiles->SetSelected(0, true);
            w->LoadSelectedLstFile();
        } else if (change == QStringLiteral("remove")) {
            w->vstIdentifiers->SetSelected(0, true);
            w->btnRemoveIdentifier->click();
            // the removed entry's selection does not slide onto the row that moved up
            QCOMPARE(w->vstIdentifiers->SelectedCount(), 0);
        } else if (change == QStringLiteral("rename")) {
            w->vstIdentifiers->SetSelected(0, true);
            w->lbeIdentifierName->SetText(QStringLiteral("renamed"));
            w->btnUpdateIdentifier->click();
        } else if (change == QStringLiteral("add")) {
            w->lbeIdentifierName->SetText(QStringLiteral("other"));
            w->btnAddIdentifier->click();
        } else if (change == QStringLiteral("clear unselected")) {
            w->vstFiles->ClearSelection();
            w->lbeSearchForIdentifier->SetText(QString());
            w->tmrSearchForIdentifiersTimer(); // no file: nothing changes yet
            QCOMPARE(VisibleRows(w->vstIdentifiers), (QList<int>{0, 2}));
            w->vstFiles->SetSelected(1, true);
            w->LoadSelectedLstFile();
        }
        QCOMPARE(static_cast<int>(fx->platform->messages.size()),
                 change == QStringLiteral("remove") ? 1 : 0); // only Remove's question
        QVERIFY(w->tmrSearchForIdentifiers->Enabled());
        w->tmrSearchForIdentifiersTimer();
        QCOMPARE(VisibleRows(w->vstIdentifiers), visible);
    }

    void notificationSearchNotScheduledWithoutOne()
    {
        SelectTrackedFile({"a", "b"});
        w->LoadSelectedLstFile();
        w->lbeIdentifierName->SetText(QStringLiteral("c"));
        w->btnAddIdentifier->click();
        QVERIFY(!w->tmrSearchForIdentifiers->Enabled());
    }

    void rowFlagsSurviveRowCountChanges()
    {
        SelectTrackedFile({"a1", "b1", "a2", "b2"});
        w->lbeSearchForIdentifier->SetText(QStringLiteral("a"));
        w->tmrSearchForIdentifiersTimer();
        QCOMPARE(VisibleRows(w->vstIdentifiers), (QList<int>{0, 2}));
        w->vstIdentifiers->SetRowCount(3); // drops hidden row 3
        w->vstIdentifiers->SetRowCount(6); // rows 3 to 5 come back shown
        QCOMPARE(VisibleRows(w->vstIdentifiers), (QList<int>{0, 2, 3, 4, 5}));
    }

    void hideRules_data()
    {
        QTest::addColumn<bool>("fileSelected");
        QTest::addColumn<bool>("hideAdded");
        QTest::addColumn<bool>("hideByteSized");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("visible");

        // the tracked file lists COUNTER and käsezähler: other letter case than the listing
        QTest::newRow("added items, case ignored") << true << true << false << "" << QList<int>{1, 2, 3, 5, 6};
        QTest::newRow("byte sized: 0 and 1, not 01") << true << false << true << "" << QList<int>{0, 2, 4, 5, 6};
        QTest::newRow("both rules") << true << true << true << "" << QList<int>{2, 5, 6};
        QTest::newRow("both rules with a search") << true << true << true << "0xA" << QList<int>{2, 6};
        QTest::newRow("no tracked file: no rule applies") << false << true << true << "" << AllRows(7);
        QTest::newRow("no tracked file: search alone") << false << true << true << "0xB" << QList<int>{4, 5};
        QTest::newRow("boxes clear: everything shown again") << true << false << false << "" << AllRows(7);
    }

    void hideRules()
    {
        QFETCH(bool, fileSelected);
        QFETCH(bool, hideAdded);
        QFETCH(bool, hideByteSized);
        QFETCH(QString, text);
        QFETCH(QList<int>, visible);

        if (fileSelected)
            SelectTrackedFile({"COUNTER", QStringLiteral("KÄSEZÄHLER")});
        // a pass with everything hidden first: the pass under test must show rows again
        AllPass(QStringLiteral("zzz-no-match"), 2, false);
        w->chkHideAddedItems->setChecked(hideAdded);
        w->chkHideByteSizedItems->setChecked(hideByteSized);
        AllPass(text, 2, false);
        QCOMPARE(VisibleRows(w->vstAllIdentifiers), visible);
    }

    void hiddenSelectedRowsStaySelected()
    {
        w->vstAllIdentifiers->SetSelected(1, true);
        w->vstAllIdentifiers->SetSelected(4, true);
        AllPass(QStringLiteral("counter"), 0, false);
        QCOMPARE(VisibleRows(w->vstAllIdentifiers), QList<int>{0});
        QCOMPARE(w->vstAllIdentifiers->SelectedRows(), (std::vector<int>{1, 4}));
    }

    void noSourceItemMeansNoPass()
    {
        AllPass(QStringLiteral("counter"), 0, false);
        w->rdgrpSearchAllSource->SetItemIndex(-1);
        w->lbeSearchForAllIdentifiers->SetText(QString());
        w->tmrSearchForAllIdentifiersTimer();
        QCOMPARE(VisibleRows(w->vstAllIdentifiers), QList<int>{0});
    }

    void emptyTableIsLeftAlone()
    {
        w->vstAllIdentifiers->Rebuild(0);
        AllPass(QStringLiteral("x"), 3, false);
        QCOMPARE(w->vstAllIdentifiers->RowCount(), 0);
        QVERIFY(w->vstAllIdentifiers->updatesEnabled());
        QCOMPARE(static_cast<int>(fx->platform->messages.size()), 0);
    }

    void unreadableRowEndsThePassAndShowsTheTable()
    {
        AllPass(QStringLiteral("zzz-no-match"), 0, false); // every row hidden
        // The table keeps rows that the listing no longer has: row 3 cannot be read.
        auto rows = quorvane_test::RowsOf(w->LoadedLstFile);
        rows.resize(3);
        w->LoadedLstFile = quorvane_test::StoreOf(rows);
        w->lbeSearchForAllIdentifiers->SetText(QStringLiteral("Aligned"));
        w->rdgrpSearchAllSource->SetItemIndex(1);
        w->Guard([this] { w->tmrSearchForAllIdentifiersTimer(); });

        QCOMPARE(static_cast<int>(fx->platform->messages.size()), 1);
        QVERIFY(fx->platform->messages.back().text.contains(QStringLiteral("3")));
        QCOMPARE(fx->platform->messages.back().icon, TMsgIcon::Error);
        // rows before the failure have their new flags, the others their old ones
        QCOMPARE(VisibleRows(w->vstAllIdentifiers), (QList<int>{0, 1, 2}));
        QVERIFY(w->vstAllIdentifiers->updatesEnabled());
    }

    void keystrokesWithin200msMakeOnePass()
    {
        QList<QString> textsAtPass;
        QList<QList<int>> visibleAtPass;
        // connected after the window's own handler, so it sees each pass's result
        connect(w->tmrSearchForAllIdentifiers, &TTimer::Timer, this, [&] {
            textsAtPass << w->lbeSearchForAllIdentifiers->Text();
            visibleAtPass << VisibleRows(w->vstAllIdentifiers);
        });

        QTest::keyClicks(w->lbeSearchForAllIdentifiers->Edit(), QStringLiteral("fla"));
        QVERIFY(w->tmrSearchForAllIdentifiers->Enabled());
        QCOMPARE(VisibleRows(w->vstAllIdentifiers), AllRows(7)); // nothing filtered yet
        QTRY_COMPARE_WITH_TIMEOUT(textsAtPass.size(), 1, 10000);
        // The pass disarmed the timer, so no second pass can follow: the counter stays.
        QVERIFY(!w->tmrSearchForAllIdentifiers->Enabled());
        QCoreApplication::processEvents();
        QCOMPARE(textsAtPass, QList<QString>{QStringLiteral("fla")});
        QCOMPARE(visibleAtPass.at(0), QList<int>{1});

        // a fourth key after the pass arms the timer again
        QTest::keyClicks(w->lbeSearchForAllIdentifiers->Edit(), QStringLiteral("x"));
        QTRY_COMPARE_WITH_TIMEOUT(textsAtPass.size(), 2, 10000);
        QCOMPARE(textsAtPass.at(1), QStringLiteral("flax"));
        QCOMPARE(visibleAtPass.at(1), QList<int>{});
    }

    void rearmingDoesNotRestartTheCountdown()
    {
        w->lbeSearchForAllIdentifiers->SetText(QStringLiteral("a"));
        // No event loop runs here, so the timer cannot fire however slow the machine:
        // wait until its countdown has visibly advanced, then re-arm.
        while (w->tmrSearchForAllIdentifiers->RemainingTime() > 150)
            QThread::msleep(5);
        const int before = w->tmrSearchForAllIdentifiers->RemainingTime();
        w->rdgrpSearchAllSource->SetItemIndex(3);
        w->chkCaseSensitiveAllIndentifiers->setChecked(true);
        w->lbeSearchForAllIdentifiers->SetText(QStringLiteral("ab"));
        QVERIFY(w->tmrSearchForAllIdentifiers->RemainingTime() <= before);
    }

    void everyOptionArmsItsOwnTimer()
    {
        const auto armed = [this] {
            return std::pair{w->tmrSearchForAllIdentifiers->Enabled(),
                             w->tmrSearchForIdentifiers->Enabled()};
        };
        const auto reset = [this] {
            w->tmrSearchForAllIdentifiers->SetEnabled(false);
            w->tmrSearchForIdentifiers->SetEnabled(false);
        };
        const std::pair<bool, bool> allOnly{true, false}, notifyOnly{false, true};
        reset();
        w->rdgrpSearchAllSource->SetItemIndex(2);
        QCOMPARE(armed(), allOnly);
        reset();
        w->chkCaseSensitiveAllIndentifiers->toggle();
        QCOMPARE(armed(), allOnly);
        reset();
        w->chkHideByteSizedItems->toggle();
        QCOMPARE(armed(), allOnly);
        reset();
        w->lbeSearchForIdentifier->SetText(QStringLiteral("q"));
        QCOMPARE(armed(), notifyOnly);
        reset();
        w->rdgrpSearchSource->SetItemIndex(1);
        QCOMPARE(armed(), notifyOnly);
        reset();
        w->chkCaseSensitiveIdentifiers->toggle();
        QCOMPARE(armed(), notifyOnly);
    }

    void placeholders()
    {
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QVERIFY(w->pnlSearchAll->isVisible());
        QVERIFY(w->pnlSearch->isVisible());

        // a click on the placeholder removes it and puts the caret into the edit
        QTest::mouseClick(w->pnlSearchAll, Qt::LeftButton);
        QVERIFY(!w->pnlSearchAll->isVisible());
        QTRY_VERIFY(w->lbeSearchForAllIdentifiers->Edit()->hasFocus());

        // clearing the text while the edit keeps the focus does not bring it back
        QTest::keyClicks(w->lbeSearchForAllIdentifiers->Edit(), QStringLiteral("ab"));
        w->lbeSearchForAllIdentifiers->SetText(QString());
        QVERIFY(!w->pnlSearchAll->isVisible());

        // leaving with text keeps it away
        w->lbeSearchForAllIdentifiers->SetText(QStringLiteral("ab"));
        w->vstFiles->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(w->vstFiles->hasFocus());
        QVERIFY(!w->pnlSearchAll->isVisible());

        // tabbing in removes it; leaving empty brings it back
        w->lbeSearchForIdentifier->Edit()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(!w->pnlSearch->isVisible());
        w->vstFiles->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(w->pnlSearch->isVisible());

        w->lbeSearchForAllIdentifiers->Edit()->setFocus(Qt::TabFocusReason);
        w->lbeSearchForAllIdentifiers->SetText(QString());
        w->vstFiles->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(w->pnlSearchAll->isVisible());
    }

    void passKeepsTheFocusInTheTable()
    {
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        w->vstAllIdentifiers->setFocus();
        QTRY_VERIFY(w->vstAllIdentifiers->hasFocus());
        AllPass(QStringLiteral("counter"), 0, false);
        QVERIFY(w->vstAllIdentifiers->hasFocus());
        QVERIFY(w->pnlSearchAll->isVisible());
    }
};

QTEST_MAIN(TestSearch)
#include "tst_search.moc"

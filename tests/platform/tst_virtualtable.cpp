// The virtual table: its model under Qt's model tester, selection kept per row through
// hiding (replaced by a click or an arrow, kept by Ctrl and Shift), the ways of
// selecting that are switched off, and a new listing starting at its first row.

#include "platform/widgets/UiControls.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QScrollBar>
#include <QtTest>

namespace {

// The second field is the width a column asks for: defaultWidthsFitTheirTexts expects the 300
// given there back from ColumnWidth.
std::vector<TColumnDef> Columns()
{
    return {{QStringLiteral("T"), 30, 0},
            {QStringLiteral("Identifier name"), 200, 100},
            {QStringLiteral("Current Status"), 150, 150}};
}

// Takes a row of the listing, not a place in the view, and lets ViewIndex translate it: with rows
// 0 and 1 hidden, row 3 sits second from the top. The point is in viewport coordinates, so clicks
// made from it must go to the viewport, not to the table.
QPoint RowCenter(TVirtualTable& table, int row)
{
    return table.visualRect(table.ViewIndex(row, 1)).center();
}

std::vector<int> Rows(const QList<int>& list)
{
    return {list.begin(), list.end()};
}

} // namespace

// Each test builds a table of its own, so no selection, hiding or scrolling passes from one to the
// next. Two row numberings meet here: SetSelected, SetRowVisible and SelectedRows count rows of
// the whole listing, while the model and the view count shown rows from the top. Hiding a row
// shifts the second numbering below it.
class TestVirtualTable : public QObject {
    Q_OBJECT
private slots:
    void modelKeepsItsContractsThroughEveryChange();
    void selectionWithHiddenRows_data();
    void selectionWithHiddenRows();
    void newRowsStartAtTheTop();
    void everyColumnCanBeDragged();
    void defaultWidthsFitTheirTexts();
};

void TestVirtualTable::modelKeepsItsContractsThroughEveryChange()
{
    TVirtualTable table;
    // Checks rows, parents, indexes and the reset and insert/remove signals after
    // every change below, failing the test at the first broken contract.
    QAbstractItemModelTester tester(table.Model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    table.SetColumns(Columns());
    table.SetTextHandler([](int row, int column) { return QStringLiteral("%1/%2").arg(row).arg(column); });
    table.Rebuild(20);
    table.SetSelected(3, true);
    table.SetSelected(15, true);

    table.BeginVisibilityChange();
    for (int r = 0; r < 20; r += 2)
        table.SetRowVisible(r, false);
    table.EndVisibilityChange();
    QCOMPARE(table.Model()->rowCount(), 10);
    QCOMPARE(table.Model()->data(table.Model()->index(0, 1), Qt::DisplayRole).toString(),
             QStringLiteral("1/1"));

    table.SetRowCount(25); // grows at the end, shown
    QCOMPARE(table.Model()->rowCount(), 15);
    table.SetRowCount(13); // drops shown and hidden rows at the end
    // Rows 0 to 12 are left, of which 1, 3, 5, 7, 9 and 11 are shown, which makes 6. Row 15,
    // selected before the hiding, is gone.
    QCOMPARE(table.Model()->rowCount(), 6);
    table.SetRowVisible(0, true); // outside a batch: at once
    QCOMPARE(table.Model()->rowCount(), 7);
    table.BeginVisibilityChange();
    table.SetRowVisible(1, false);
    table.SetRowCount(3); // a count change presents pending flags first
    table.EndVisibilityChange();
    // Rows 0 to 2 are left; 2 has been hidden since the first batch and 1 was hidden just now, so
    // row 0 alone is shown.
    QCOMPARE(table.Model()->rowCount(), 1);
    // Row 15 went with the cut to 13 rows and row 3 with the cut to 3. A selection that outlived
    // its row would show up here.
    QCOMPARE(table.SelectedRows(), std::vector<int>{});
    table.Rebuild(0);
    table.Rebuild(7);
    // Rows 1 and 2 were hidden before, so seven shown rows mean that a rebuild starts without the
    // old hiding.
    QCOMPARE(table.Model()->rowCount(), 7);
    table.SetRowCount(0);
    QCOMPARE(table.Model()->rowCount(), 0);
}

void TestVirtualTable::selectionWithHiddenRows_data()
{
    // Five rows; rows 0 and 1 are selected and then hidden; row 2 is the current one.
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("single");
    QTest::addColumn<QList<int>>("expected");
    // Row numbers in the actions and in the expected lists are those of the listing. The lists
    // must be in ascending order, since the test compares them as they stand and takes the first
    // entry for FirstSelected.
    QTest::newRow("click replaces, hidden rows too") << "click 3" << false << QList<int>{3};
    QTest::newRow("arrow replaces") << "down" << false << QList<int>{3};
    QTest::newRow("ctrl-click extends") << "ctrl-click 3" << false << QList<int>{0, 1, 3};
    // The range runs from the current row 2 to row 4 and is added to the hidden 0 and 1.
    QTest::newRow("shift-click extends") << "shift-click 4" << false << QList<int>{0, 1, 2, 3, 4};
    QTest::newRow("select-all replaces") << "ctrl-a" << false << QList<int>{2, 3, 4};
    // The texts in column 1 start with "row", so a working type-ahead would find a match for "r".
    QTest::newRow("type-ahead selects nothing") << "type r" << false << QList<int>{0, 1};
    QTest::newRow("space selects nothing") << "space" << false << QList<int>{0, 1};
    QTest::newRow("drag selects the rows passed") << "drag 2 4" << false << QList<int>{2, 3, 4};
    QTest::newRow("press below the last row clears") << "below" << false << QList<int>{};
    QTest::newRow("ctrl-press below the last row keeps") << "ctrl-below" << false << QList<int>{0, 1};
    QTest::newRow("single: drag keeps the pressed row") << "drag 2 4" << true << QList<int>{2};
    // In single mode the test selects row 0 alone beforehand, hence {0} and not {0, 1}.
    QTest::newRow("single: type-ahead selects nothing") << "type r" << true << QList<int>{0};
    QTest::newRow("single: press below the last row clears") << "below" << true << QList<int>{};
}

void TestVirtualTable::selectionWithHiddenRows()
{
    QFETCH(QString, action);
    QFETCH(bool, single);
    QFETCH(QList<int>, expected);

    TVirtualTable table;
    table.SetColumns(Columns());
    table.SetMultiSelect(!single);
    table.SetDragSelect(!single);
    table.SetTextHandler([](int row, int column) {
        return column == 1 ? QStringLiteral("row%1").arg(row) : QString();
    });
    // The three shown rows must leave blank space at the bottom of the viewport, or the "below"
    // presses would hit a row.
    table.resize(400, 300);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    table.Rebuild(5);
    table.SetSelected(0, true);
    if (!single)
        table.SetSelected(1, true);
    table.BeginVisibilityChange();
    table.SetRowVisible(0, false);
    table.SetRowVisible(1, false);
    table.EndVisibilityChange();
    table.setFocus();
    // NoUpdate moves the current row without touching the selection; the view's own
    // setCurrentIndex would select as well. Row 2 is where "down" starts, giving 3, and where the
    // shift-click range begins.
    table.selectionModel()->setCurrentIndex(table.ViewIndex(2, 1), QItemSelectionModel::NoUpdate);

    QWidget* viewport = table.viewport();
    const QStringList words = action.split(u' ');
    const QString verb = words.first();
    const int row = words.size() > 1 ? words[1].toInt() : -1;
    const QPoint below(50, viewport->height() - 5);
    if (verb == QLatin1String("click")) {
        QTest::mouseClick(viewport, Qt::LeftButton, {}, RowCenter(table, row));
    } else if (verb == QLatin1String("ctrl-click")) {
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, RowCenter(table, row));
    } else if (verb == QLatin1String("shift-click")) {
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, RowCenter(table, row));
    } else if (verb == QLatin1String("down")) {
        QTest::keyClick(&table, Qt::Key_Down);
    } else if (verb == QLatin1String("ctrl-a")) {
        QTest::keyClick(&table, Qt::Key_A, Qt::ControlModifier);
    } else if (verb == QLatin1String("type")) {
        QTest::keyClicks(&table, words[1]);
    } else if (verb == QLatin1String("space")) {
        QTest::keyClick(&table, Qt::Key_Space);
    } else if (verb == QLatin1String("drag")) {
        QTest::mousePress(viewport, Qt::LeftButton, {}, RowCenter(table, row));
        // The pointer jumps from row 2 to row 4 in one move, yet row 3 is expected as well: the
        // selection has to cover the range, not just the rows under the pointer.
        QTest::mouseMove(viewport, RowCenter(table, words[2].toInt()));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, RowCenter(table, words[2].toInt()));
    } else if (verb == QLatin1String("below")) {
        QTest::mouseClick(viewport, Qt::LeftButton, {}, below);
    } else if (verb == QLatin1String("ctrl-below")) {
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, below);
    } else {
        // Without this a misspelt action would do nothing and still pass the cases that expect {0,
        // 1}.
        QFAIL("unknown action");
    }
    QCOMPARE(table.SelectedRows(), Rows(expected));
    QCOMPARE(table.FirstSelected(), expected.isEmpty() ? -1 : expected.first());
    QCOMPARE(table.SelectedCount(), static_cast<int>(expected.size()));

    // Showing every row again presents the same selection to the view.
    table.BeginVisibilityChange();
    table.SetRowVisible(0, true);
    table.SetRowVisible(1, true);
    table.EndVisibilityChange();
    // With no row hidden, view rows and listing rows have the same numbers, so the view's
    // selection can be compared with the expected list.
    QList<int> viewRows;
    for (const QModelIndex& index : table.selectionModel()->selectedRows())
        viewRows << index.row();
    std::sort(viewRows.begin(), viewRows.end());
    QCOMPARE(viewRows, expected);
}

void TestVirtualTable::newRowsStartAtTheTop()
{
    TVirtualTable table;
    table.SetColumns(Columns());
    table.resize(400, 200);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    table.Rebuild(1000);
    table.scrollToBottom();
    QVERIFY(table.verticalScrollBar()->value() > 0);
    table.Rebuild(0);
    // 800 rows still need scrolling in this small window, so a position left over from the old
    // listing would show in the bar.
    table.Rebuild(800);
    QCOMPARE(table.verticalScrollBar()->value(), 0);
    QCOMPARE(table.indexAt(QPoint(5, 5)).row(), 0);
}

void TestVirtualTable::everyColumnCanBeDragged()
{
    TVirtualTable table;
    table.SetColumns(Columns());
    table.SetTextHandler([](int row, int column) { return QStringLiteral("%1/%2").arg(row).arg(column); });
    table.Rebuild(3);
    table.resize(500, 200);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    QHeaderView* header = table.header();
    // Drag the "T" header to the right end of the last column.
    const QPoint from(header->sectionViewportPosition(0) + 10, header->height() / 2);
    const QPoint to(header->sectionViewportPosition(2) + header->sectionSize(2) - 5, header->height() / 2);
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, from);
    // A header starts moving a section only once the pointer has gone beyond the drag distance, so
    // a short move comes before the long one.
    QTest::mouseMove(header->viewport(), from + QPoint(20, 0));
    QTest::mouseMove(header->viewport(), to);
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, to);
    QCOMPARE(header->visualIndex(0), 2);
    // Texts follow the column, not its place.
    QCOMPARE(table.CellText(1, 0), QStringLiteral("1/0"));
    QCOMPARE(table.Model()->data(table.Model()->index(1, 0), Qt::DisplayRole).toString(),
             QStringLiteral("1/0"));
}

void TestVirtualTable::defaultWidthsFitTheirTexts()
{
    TVirtualTable table;
    table.setFont(DesignFont());
    // 20 is too narrow for the first title. The second column also lists a text longer than its
    // title, and has to be wide enough for that one.
    table.SetColumns({{QStringLiteral("Notified entry count"), 20, 20},
                      {QStringLiteral("Current Status"), 30, 30, {QStringLiteral("Misaligned (odd address)")}},
                      {QStringLiteral("Address"), 300, 120}});
    const QFontMetrics metrics(table.font());
    QVERIFY(table.ColumnWidth(0) > metrics.horizontalAdvance(QStringLiteral("Notified entry count")));
    QVERIFY(table.ColumnWidth(1) > metrics.horizontalAdvance(QStringLiteral("Misaligned (odd address)")));
    QCOMPARE(table.ColumnWidth(2), 300); // a designed width that fits stays
}

QTEST_MAIN(TestVirtualTable)
#include "tst_virtualtable.moc"

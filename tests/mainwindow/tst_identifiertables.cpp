// The two identifier tables: cell texts and status colours, columns, and the hide boxes.

#include "tests/mainwindow/TestSupport.h"

#include <QHeaderView>
#include <QImage>

using namespace quorvane_test;

namespace {

// Checks what the two identifier tables hold and draw, one window fixture per test. The first
// table is fed by starting the window with a listing written to disk, the second by adding a
// record to LstFiles and selecting its row in vstFiles. Cell text and colour are then read back
// through the table, and some tests go on to painted pixels, header moves or timers. Rows are
// addressed by number, so the order of the sample entries is part of what the tests rely on.
const QColor kSilver(192, 192, 192);
const QColor kOdd(255, 221, 221);
const QColor kDWord(255, 208, 187);

// One row of each status, the sizes that read differently, and a constant.
QStringList VariableLines()
{
    // The order here is the row order the tests index: 0 aligned, 1 odd, 2 DWord, 3 not found.
    // Adding an entry also shifts the constant, which is expected at row 4. The last entry has an
    // extra leading space and is expected to read as not found although 0x20000004 is a multiple
    // of 4.
    return {EntryLine(QStringLiteral("0x20000000"), QStringLiteral("4"), QStringLiteral("aligned_v")),
            EntryLine(QStringLiteral("0x20000001"), QStringLiteral("0"), QStringLiteral("odd_v")),
            EntryLine(QStringLiteral("0x20000002"), QStringLiteral("00"), QStringLiteral("dword_v")),
            QStringLiteral(" ") + EntryLine(QStringLiteral("0x20000004"), QStringLiteral("1"), QStringLiteral("blank_v"))};
}

QStringList ConstantLines()
{
    return {EntryLine(QStringLiteral("0x08000000"), QStringLiteral("2"), QStringLiteral("konst"))};
}

// Wraps a colour so that the expected-rows table can mix it with std::nullopt, which stands for a
// cell without a colour.
std::optional<QColor> Color(const QColor& c)
{
    return c;
}

} // namespace

class TestIdentifierTables : public QObject {
    Q_OBJECT

private slots:
    void allIdentifiersTextsAndColours();
    void allIdentifiersRowPastTheEnd();
    void notificationTableTextsAndColours();
    void notificationTableWithoutSelectedFile();
    void notificationTableRowPastTheEnd();
    void colourReachesTheScreen();
    void draggedColumnKeepsItsTexts();
    void columnsStopAtTheirMinimumWidth();
    void hideBoxesScheduleTheFilterPass();
};

void TestIdentifierTables::allIdentifiersTextsAndColours()
{
    TWindowFixture f;
    const QString path = f.WriteListing(QStringLiteral("l.lst"), VariableLines(), ConstantLines());
    QVERIFY(f.Start({path, QString(), QString(), QStringLiteral("skipadd")}));
    TVirtualTable* t = f.window->vstAllIdentifiers;
    // Four variables and then one constant: the constant follows the variables as row 4.
    QCOMPARE(t->RowCount(), 5);

    struct TExpected {
        QStringList texts;
        std::optional<QColor> statusColour;
    };
    // Size "0" is expected to read "1/8", while "00" stays as written, so the two must not be
    // treated as the same number.
    const TExpected rows[] = {
        {{"V", "aligned_v", kStatusAligned, "0x20000000", "4"}, std::nullopt},
        {{"V", "odd_v", kStatusOdd, "0x20000001", "1/8"}, Color(kOdd)},
        {{"V", "dword_v", kStatusDWord, "0x20000002", "00"}, Color(kDWord)},
        {{"V", "blank_v", kStatusNotFound, "0x20000004", "1"}, Color(kSilver)},
        {{"C", "konst", kStatusAligned, "0x08000000", "2"}, std::nullopt},
    };
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 5; ++c) {
            QCOMPARE(t->CellText(r, c), rows[r].texts[c]);
            // Only "Current Status" and "Address" are ever coloured.
            const bool coloured = c == 2 || c == 3;
            // The colour belongs to the row's status but is expected in columns 2 and 3 alone; the
            // other three must give no colour even on an odd row.
            QCOMPARE(t->CellColor(r, c), coloured ? rows[r].statusColour : std::nullopt);
        }
    }
}

void TestIdentifierTables::allIdentifiersRowPastTheEnd()
{
    TWindowFixture f;
    const QString path = f.WriteListing(QStringLiteral("l.lst"), VariableLines());
    QVERIFY(f.Start({path, QString(), QString(), QStringLiteral("skipadd")}));
    TVirtualTable* t = f.window->vstAllIdentifiers;
    // A table row beyond the listing's rows reads as a fault, uncoloured.
    t->SetRowCount(6);
    // The listing has rows 0 to 3, so index 5 has no entry behind it in any column.
    for (int c = 0; c < 5; ++c) {
        QCOMPARE(t->CellText(5, c), QStringLiteral("bug at index 5"));
        QVERIFY(!t->CellColor(5, c).has_value());
    }
    // Rows that do have an entry must still read normally while the table is too long.
    QCOMPARE(t->CellText(3, 1), QStringLiteral("blank_v"));
    t->grab(); // draws on
}

void TestIdentifierTables::notificationTableTextsAndColours()
{
    TWindowFixture f;
    const QString path = f.WriteListing(QStringLiteral("l.lst"), VariableLines(), ConstantLines());
    QVERIFY(f.Start());
    TfrmQuorvane& w = *f.window;
    // The lists run in parallel, one entry per identifier: names, statuses, addresses, kinds,
    // sizes. They must stay equally long, since row r of the table is built from entry r of each.
    w.LstFiles.AddLstFile(
        path,
        {"odd_v", "dword_v", "nowhere", "aligned_v", "hand_added"},
        {kStatusOdd, kStatusDWord, kStatusNotFound, kStatusAligned, kStatusAligned},
        {"0x20000001", "0x20000002", "-1", "0x20000000", "0x1000"},
        {"V", "V", "U", "V", ""},
        {"0", "00", "-1", "4", "0"}, 0);
    // The record was added straight to LstFiles, so the test sets the row counts itself. The file
    // row must exist before it can be selected.
    w.vstFiles->SetRowCount(1);
    w.SelectRowByIndex(w.vstFiles, 0);
    w.vstIdentifiers->SetRowCount(5);
    TVirtualTable* t = w.vstIdentifiers;

    // Stored values come back as they are, apart from two: size "0" reads "1/8" and an empty kind
    // reads "?", both seen in the last row.
    const QStringList texts[] = {
        {"V", "odd_v", kStatusOdd, "0x20000001", "1/8"},
        {"V", "dword_v", kStatusDWord, "0x20000002", "00"},
        {"U", "nowhere", kStatusNotFound, "-1", "-1"},
        {"V", "aligned_v", kStatusAligned, "0x20000000", "4"},
        {"?", "hand_added", kStatusAligned, "0x1000", "1/8"},
    };
    const std::optional<QColor> colours[] = {kOdd, kDWord, kSilver, std::nullopt, std::nullopt};
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 5; ++c) {
            QCOMPARE(t->CellText(r, c), texts[r][c]);
            QCOMPARE(t->CellColor(r, c), (c == 2 || c == 3) ? colours[r] : std::nullopt);
        }
    }
}

void TestIdentifierTables::notificationTableWithoutSelectedFile()
{
    TWindowFixture f;
    QVERIFY(f.Start());
    TfrmQuorvane& w = *f.window;
    w.LstFiles.AddLstFile(QStringLiteral("/x/a.lst"), {"n"}, {kStatusNotFound}, {"-1"}, {"U"},
                          {"-1"}, 0);
    // Both tables have a row and the record has an identifier, but no file row is selected. The
    // cells are then empty, not the "bug at index" text used for a row that has no entry.
    w.vstFiles->SetRowCount(1);
    w.vstIdentifiers->SetRowCount(1);
    for (int c = 0; c < 5; ++c) {
        QCOMPARE(w.vstIdentifiers->CellText(0, c), QString());
        QVERIFY(!w.vstIdentifiers->CellColor(0, c).has_value());
    }
}

void TestIdentifierTables::notificationTableRowPastTheEnd()
{
    TWindowFixture f;
    QVERIFY(f.Start());
    TfrmQuorvane& w = *f.window;
    w.LstFiles.AddLstFile(QStringLiteral("/x/a.lst"), {"n"}, {kStatusNotFound}, {"-1"}, {"U"},
                          {"-1"}, 0);
    w.vstFiles->SetRowCount(1);
    w.SelectRowByIndex(w.vstFiles, 0);
    w.vstIdentifiers->SetRowCount(3);
    for (int c = 0; c < 5; ++c) {
        // The record holds one identifier, so row 2 of the three is past its end.
        QCOMPARE(w.vstIdentifiers->CellText(2, c), QStringLiteral("bug at index 2"));
        QVERIFY(!w.vstIdentifiers->CellColor(2, c).has_value());
    }
    QCOMPARE(w.vstIdentifiers->CellText(0, 1), QStringLiteral("n"));

    // The files table out of step with the list: the selected row has no record.
    w.vstFiles->SetRowCount(2);
    w.SelectRowByIndex(w.vstFiles, 1);
    // The number in the text is the identifier row asked for, 0, and not the selected file row, 1.
    QCOMPARE(w.vstIdentifiers->CellText(0, 1), QStringLiteral("bug at index 0"));
    QVERIFY(!w.vstIdentifiers->CellColor(0, 2).has_value());
    w.vstIdentifiers->grab();
}

void TestIdentifierTables::colourReachesTheScreen()
{
    TWindowFixture f;
    const QString path = f.WriteListing(QStringLiteral("l.lst"), VariableLines());
    QVERIFY(f.Start({path, QString(), QString(), QStringLiteral("skipadd")}));
    TVirtualTable* t = f.window->vstAllIdentifiers;
    // visualRect gives viewport coordinates, so the viewport is grabbed and not the whole table,
    // whose image would also include the header.
    const QImage image = t->viewport()->grab().toImage();
    auto sample = [&](int row, int column) {
        const QRect cell = t->visualRect(t->ViewIndex(row, column));
        // Right end of the cell: past its text, before the grid line.
        return image.pixelColor(image.devicePixelRatio() * QPoint(cell.right() - 3, cell.center().y()));
    };
    QCOMPARE(sample(3, 2), kSilver);
    QCOMPARE(sample(3, 3), kSilver);
    QCOMPARE(sample(1, 2), kOdd);
    QCOMPARE(sample(2, 3), kDWord);
    // The name column of a coloured row stays plain, and so does the status cell of an aligned
    // row.
    QVERIFY(sample(3, 1) != kSilver);
    QVERIFY(sample(0, 2) != kSilver && sample(0, 2) != kOdd && sample(0, 2) != kDWord);
}

void TestIdentifierTables::draggedColumnKeepsItsTexts()
{
    TWindowFixture f;
    const QString path = f.WriteListing(QStringLiteral("l.lst"), VariableLines(), ConstantLines());
    QVERIFY(f.Start({path, QString(), QString(), QStringLiteral("skipadd")}));
    TVirtualTable* t = f.window->vstAllIdentifiers;
    QHeaderView* header = t->header();
    header->moveSection(0, 4); // "T" dragged to the end
    // After the move the visual order is logical 1, 2, 3, 4, 0.
    QCOMPARE(header->logicalIndex(4), 0);
    const int y = t->visualRect(t->ViewIndex(4, 0)).center().y();
    // Looks the cell up by screen position, as a mouse click would, 3 pixels inside the column's
    // left edge. For visual 3 the logical column is 4, the size, hence "2" for the constant.
    auto textAtVisual = [&](int visual) {
        const int logical = header->logicalIndex(visual);
        return t->indexAt(QPoint(header->sectionViewportPosition(logical) + 3, y)).data().toString();
    };
    QCOMPARE(textAtVisual(4), QStringLiteral("C"));
    QCOMPARE(textAtVisual(0), QStringLiteral("konst"));
    QCOMPARE(textAtVisual(3), QStringLiteral("2"));
}

void TestIdentifierTables::columnsStopAtTheirMinimumWidth()
{
    TWindowFixture f;
    QVERIFY(f.Start());
    for (TVirtualTable* t : {f.window->vstAllIdentifiers, f.window->vstIdentifiers}) {
        // Entry 0 is a filler that keeps the index equal to the column number; the loop starts at
        // 1. The requested width of 10 is below each of the other four, so the minimum has to take
        // effect.
        const int minimum[] = {0, 370, 150, 120, 60};
        for (int c = 1; c < 5; ++c) {
            t->header()->resizeSection(c, 10);
            QCOMPARE(t->ColumnWidth(c), minimum[c]);
        }
        // "T" has no minimum of its own.
        t->header()->resizeSection(0, 12);
        QCOMPARE(t->ColumnWidth(0), 12);
    }
}

void TestIdentifierTables::hideBoxesScheduleTheFilterPass()
{
    TWindowFixture f;
    QVERIFY(f.Start());
    TfrmQuorvane& w = *f.window;
    for (QCheckBox* box : {w.chkHideAddedItems, w.chkHideByteSizedItems}) {
        // Ticking comes first because setChecked signals only a real change; this relies on the
        // box starting unticked.
        for (bool tick : {true, false}) {
            // Switched off before each change, so that finding it on afterwards can be put down to
            // this change and not the previous one.
            w.tmrSearchForAllIdentifiers->SetEnabled(false);
            box->setChecked(tick);
            QVERIFY(w.tmrSearchForAllIdentifiers->Enabled());
            // The boxes filter the table of all identifiers, so the other table's timer must stay
            // off.
            QVERIFY(!w.tmrSearchForIdentifiers->Enabled());
        }
    }
}

QTEST_MAIN(TestIdentifierTables)
#include "tst_identifiertables.moc"

// The desktop's message box for long texts: caption, icon, text and buttons kept,
// never taller than the screen, the text scrolling and selectable; short texts keep
// the plain box.

#include "platform/widgets/UiPlatform.h"

#include <QApplication>
#include <QClipboard>
#include <QTextBlock>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QtTest>

namespace {

// Gives lines + 1 rows, counting the heading. Addresses go up by two: the first is 0x20000001, the
// second 0x20000003. The final CR LF adds no row.
QString Report(int lines)
{
    QString text = QStringLiteral("Misaligned identifiers: \r\n");
    for (int i = 0; i < lines; ++i)
        text += QStringLiteral("0x%1 [4] identifier_%2\r\n").arg(0x20000001 + 2 * i, 8, 16, QLatin1Char('0')).arg(i);
    return text;
}

// Clicks the given button of the modal box once it is open.
void ClickWhenShown(const std::function<QAbstractButton*(QWidget*)>& find, QString* seenTitle = nullptr)
{
    // Must be armed before the box opens, since opening it blocks the caller: the timer then fires
    // inside the box's own event loop. The capture is by value because this function has returned
    // by then, and seenTitle has to outlive the box.
    QTimer::singleShot(0, [=] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box)
            return;
        // Read before the click, which closes the box.
        if (seenTitle)
            *seenTitle = box->windowTitle();
        if (QAbstractButton* button = find(box))
            button->click();
        else
            box->close(); // never leave the test hanging on an open box
    });
}

} // namespace

class TestReportBox : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs each _data slot with the test of the same name and runs that test once for
    // each row.
    void longReportFitsTheScreenAndScrolls_data();
    void longReportFitsTheScreenAndScrolls();
    void answersThroughTheDesktopSeam_data();
    void answersThroughTheDesktopSeam();
    void boxesAreCentredOnTheirWindow_data();
    void boxesAreCentredOnTheirWindow();
    void textIsCutIntoLinesAtEveryKindOfBreak_data();
    void textIsCutIntoLinesAtEveryKindOfBreak();
};

void TestReportBox::longReportFitsTheScreenAndScrolls_data()
{
    QTest::addColumn<int>("lines");
    QTest::newRow("213 lines") << 213;
    QTest::newRow("137473 lines") << 137473;
}

void TestReportBox::longReportFitsTheScreenAndScrolls()
{
    QFETCH(int, lines);
    const QString text = Report(lines);
    // Checks first that the text counts as long, since the box built next is meant for such texts
    // only.
    QVERIFY(TScrollingMessageBox::NeedsScrolling(text));
    TScrollingMessageBox box(nullptr, QStringLiteral("Quorvane"), text, TMsgIcon::Information,
                             TMsgButtons::Ok);
    // Shown without a modal loop, so the test goes on and can inspect the open box.
    box.show();
    // Size and position are dependable only once the window is on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(&box));

    const QRect available = box.screen()->availableGeometry();
    // The frame includes the title bar, so the whole window has to fit, not just its contents.
    QVERIFY2(box.frameGeometry().height() <= available.height(),
             qPrintable(QStringLiteral("%1 > %2").arg(box.frameGeometry().height()).arg(available.height())));
    QVERIFY(box.frameGeometry().height() > 150); // not squeezed to nothing either
    QCOMPARE(box.windowTitle(), QStringLiteral("Quorvane"));
    QVERIFY(!box.IconLabel()->pixmap().isNull());

    // OK lies inside the box, on the screen.
    QPushButton* ok = box.Button(TMsgAnswer::Ok);
    QVERIFY(ok && ok->isVisible());
    // The button's position is relative to its parent, so it is mapped to screen coordinates, the
    // ones box.geometry() uses.
    const QRect okOnScreen(ok->mapToGlobal(QPoint(0, 0)), ok->size());
    QVERIFY(box.geometry().contains(okOnScreen));
    QVERIFY(box.Button(TMsgAnswer::Yes) == nullptr);

    // The whole text, one row per report line, scrolls and can be selected and copied.
    QListView* view = box.TextView();
    QAbstractItemModel* rows = view->model();
    // One heading and the report lines. With 213 lines, row 213 is the last and holds
    // identifier_212 at 0x200001a9.
    QCOMPARE(rows->rowCount(), lines + 1);
    QCOMPARE(rows->index(0, 0).data().toString(), QStringLiteral("Misaligned identifiers: "));
    QCOMPARE(rows->index(lines, 0).data().toString(),
             QStringLiteral("0x%1 [4] identifier_%2").arg(0x20000001 + 2 * (lines - 1), 8, 16, QLatin1Char('0')).arg(lines - 1));
    QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(view->verticalScrollBar()->maximum() > 0);
    // The copy shortcut is sent to the view, which needs the focus to act on it.
    view->setFocus();
    // Takes the last two rows, far below what is visible at first, so copying cannot depend on
    // rows already scrolled into view.
    view->selectionModel()->select(QItemSelection(rows->index(lines - 1, 0), rows->index(lines, 0)),
                                   QItemSelectionModel::ClearAndSelect);
    QTest::keySequence(view, QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             rows->index(lines - 1, 0).data().toString() + u'\n' + rows->index(lines, 0).data().toString() + u'\n');

    box.CopyButton()->click();
    // The box has lines + 1 rows, so this count fits breaks between the rows with none after the
    // last. Copying a selection, above, ends each row with a break.
    QCOMPARE(QGuiApplication::clipboard()->text().count(u'\n'), lines);

    ok->click();
    QVERIFY(!box.isVisible());
    QCOMPARE(box.Answer(), TMsgAnswer::Ok);
}

void TestReportBox::answersThroughTheDesktopSeam_data()
{
    QTest::addColumn<bool>("longText");
    // The enums travel through the table as int and are cast back in the test.
    QTest::addColumn<int>("buttons"); // TMsgButtons
    QTest::addColumn<int>("click");   // TMsgAnswer
    QTest::newRow("long, OK") << true << int(TMsgButtons::Ok) << int(TMsgAnswer::Ok);
    QTest::newRow("long, Yes") << true << int(TMsgButtons::YesNo) << int(TMsgAnswer::Yes);
    QTest::newRow("long, No") << true << int(TMsgButtons::YesNo) << int(TMsgAnswer::No);
    QTest::newRow("short, OK") << false << int(TMsgButtons::Ok) << int(TMsgAnswer::Ok);
    QTest::newRow("short, No") << false << int(TMsgButtons::YesNo) << int(TMsgAnswer::No);
}

void TestReportBox::answersThroughTheDesktopSeam()
{
    QFETCH(bool, longText);
    QFETCH(int, buttons);
    QFETCH(int, click);
    const auto answer = static_cast<TMsgAnswer>(click);
    const QString text = longText ? Report(500) : QStringLiteral("Misaligned identifiers: \r\nx");
    // Makes sure that the row's text is on the intended side of the limit, or the test would check
    // the wrong kind of box.
    QCOMPARE(TScrollingMessageBox::NeedsScrolling(text), longText);

    QString title;
    bool scrolling = false;
    // The finder tells the two kinds of box apart by type and notes which one came up. For any
    // other widget it returns null, and the box is then closed.
    ClickWhenShown(
        [&](QWidget* box) -> QAbstractButton* {
            if (auto* scrollingBox = qobject_cast<TScrollingMessageBox*>(box)) {
                scrolling = true;
                return scrollingBox->Button(answer);
            }
            if (auto* plain = qobject_cast<QMessageBox*>(box))
                return plain->button(answer == TMsgAnswer::Ok    ? QMessageBox::Ok
                                     : answer == TMsgAnswer::Yes ? QMessageBox::Yes
                                                                 : QMessageBox::No);
            return nullptr;
        },
        &title);
    TDesktopPlatform desktop;
    // Blocks until the timer's click closes the box, so title and scrolling are set once it
    // returns.
    const TMsgAnswer got = desktop.MessageBox(nullptr, QStringLiteral("Quorvane"), text, TMsgIcon::Information,
                                              static_cast<TMsgButtons>(buttons));
    QCOMPARE(title, QStringLiteral("Quorvane"));
    QCOMPARE(scrolling, longText);
    QCOMPARE(got, answer);
}

void TestReportBox::boxesAreCentredOnTheirWindow_data()
{
    QTest::addColumn<bool>("longText");
    QTest::newRow("plain box") << false;
    QTest::newRow("scrolling box") << true;
}

void TestReportBox::boxesAreCentredOnTheirWindow()
{
    // The first start's question comes right after the window appears; it must sit on
    // the window, not in a corner over its title bar.
    QFETCH(bool, longText);
    QWidget owner;
    // Placed away from the screen's corner, with its centre near (500, 330), so a box left in the
    // corner is clearly off.
    owner.setGeometry(150, 120, 700, 420);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    QPoint boxCentre;
    // Notes the centre while the box is open and then closes it, which lets the blocked call below
    // return. If no box appears, the point stays at (0, 0) and the distance check fails.
    QTimer::singleShot(0, [&boxCentre] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box)
            return;
        boxCentre = box->frameGeometry().center();
        box->close();
    });
    TDesktopPlatform desktop;
    desktop.MessageBox(&owner, QStringLiteral("Quorvane"),
                       longText ? Report(40) : QStringLiteral("This file: \r\n/x/app.lst\r\nis not currently in the list of files. Do you want to add it now?"),
                       TMsgIcon::Question, TMsgButtons::YesNo);
    const QPoint offset = boxCentre - owner.frameGeometry().center();
    // The horizontal and vertical offsets are added: 25 and 10 pixels make 35 and pass, 30 and 20
    // do not.
    QVERIFY2(offset.manhattanLength() <= 40,
             qPrintable(QStringLiteral("box centre off by %1, %2").arg(offset.x()).arg(offset.y())));
}

void TestReportBox::textIsCutIntoLinesAtEveryKindOfBreak_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("one line") << QStringLiteral("a") << QStringList{"a"};
    QTest::newRow("final CR LF adds no line") << QStringLiteral("a\r\n") << QStringList{"a"};
    // A final break of any kind closes the last line and adds no empty one, so both texts end
    // without an extra row.
    QTest::newRow("final LF, final CR") << QStringLiteral("a\nb\r") << QStringList{"a", "b"};
    QTest::newRow("CR LF, lone CR, lone LF") << QStringLiteral("a\r\nb\rc\nd") << QStringList{"a", "b", "c", "d"};
    QTest::newRow("CR CR LF is an empty line") << QStringLiteral("a\r\r\nb") << QStringList{"a", "", "b"};
    QTest::newRow("LF CR is two breaks") << QStringLiteral("a\n\rb") << QStringList{"a", "", "b"};
    QTest::newRow("empty lines kept") << QStringLiteral("\r\n\r\nx\r\n") << QStringList{"", "", "x"};
}

void TestReportBox::textIsCutIntoLinesAtEveryKindOfBreak()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    TTextLinesModel model(text, nullptr);
    // Checks the model against the rules Qt's views rely on and reports a breach as a failure of
    // this test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QStringList got;
    // Reads the lines through the model interface, the way a view would, so the row count and the
    // cutting are tested together.
    for (int row = 0; row < model.rowCount(); ++row)
        got << model.index(row, 0).data().toString();
    QCOMPARE(got, lines);
}

// Supplies main() with the application object that widgets need. The moc file included next is
// required because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestReportBox)
#include "tst_reportbox.moc"

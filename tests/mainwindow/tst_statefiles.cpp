// The window's state files: what a close writes, what the next start restores,
// a failing save, a failed restore, and the "Settings..." button.

#include "tests/mainwindow/TestSupport.h"
#include "platform/IniImage.h"
#include "state/ListFileAppend.h"
#include "settings/QuorvaneSettingsForm.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

using quorvane_test::TWindowFixture;
using quorvane_test::WriteBytes;

namespace {

TIniImage ReadIni(const QString& path)
{
    TIniImage ini;
    ini.LoadFromFile(path);
    return ini;
}

// A file that cannot be opened gives the same empty array as an empty file, so tests that care
// about the difference ask QFile::exists as well.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList PathsOf(const TListOfLstFiles& files)
{
    QStringList paths;
    for (int i = 0; i < files.Count(); ++i)
        paths << files.GetPath(i);
    return paths;
}

// Two listings with different identifier counts and notification types, so a mix-up of the
// sections shows. Several tests compare against these exact paths and their order: app.lst is row
// 0 and boot.lst is row 1.
const QByteArray kTwoTracked = "[C:\\fw\\app.lst]\r\nIdentifierCount=2\r\nId_0=counter\r\nId_1=flag\r\n"
                               "NotificationType=1\r\n\r\n"
                               "[C:\\fw\\boot.lst]\r\nIdentifierCount=1\r\nId_0=vector\r\n"
                               "NotificationType=7\r\n\r\n";

// The error's own text stands between head and tail, so the tests check the start and the end of
// the message and look for the file name separately.
const QString kSaveFailedHead = QStringLiteral("Can't save settings to ini file.\r\n");
const QString kSaveFailedTail = QStringLiteral("\r\n\r\nDo you still want to close the application?");

} // namespace

// Most tests follow one cycle on a TWindowFixture: write state files, Start() a window, change it,
// close() it, which is when state is saved, then reset() it and Start() again or read the files.
// The window has to be closed before reset(), or nothing is there for the next start to restore.
// Qt Test calls a function ending in _data first and then runs the test of that name once for each
// row, so the two must stay paired by name.
class TestStateFiles : public QObject {
    Q_OBJECT
private slots:
    void firstStartWritesNothingUntilSomethingChanges();
    void closeWritesOnlyWhatChanged_data();
    void closeWritesOnlyWhatChanged();
    void closeThenStartRestoresEverything();
    void columnWidthsBelowTheDesignAreIgnored();
    void damagedWindowGeometryIsIgnored_data();
    void damagedWindowGeometryIsIgnored();
    void geometrySavedAndRestoredTenTimesStaysPut();
    void offScreenWindowIsPulledBack_data();
    void offScreenWindowIsPulledBack();
    void restoredBoxesRunTheirHandlers_data();
    void restoredBoxesRunTheirHandlers();
    void removedFileLeavesEitherListFile_data();
    void removedFileLeavesEitherListFile();
    void removedAndAddedAgainStaysInTheCustomList();
    void changesOfOtherProgramsSurviveTheClose();
    void twoSectionsForOneListingAreNamedAtStart();
    void failingSaveAnsweredNoKeepsTheWindowAndRetries();
    void failingSaveAnsweredYesCloses();
    void failedRestoreNeverOverwritesTheStoredFiles_data();
    void failedRestoreNeverOverwritesTheStoredFiles();
    void readOnlyInstallKeepsStateInTheConfigFolder();
    void settingsButtonEditsTheLiveSettingsOnly();
    void firstStartIsCentredAtTheDesignedSizeWhateverTheFrame();
    void bandHeightsAreStoredWithTheGeometry();
};

// No stored geometry: the designed client size, centred on the screen's available area,
// also when the window manager's frame arrives late (it once made the window 22 px
// shorter and left it at the top-left corner, and that was then saved).
void TestStateFiles::firstStartIsCentredAtTheDesignedSizeWhateverTheFrame()
{
    TWindowFixture f;
    const QMargins frame(4, 22, 4, 4);
    bool framed = false;
    f.BeforeShow = [&](TfrmQuorvane& w) {
        // Replaces the real source of the frame's margins, so the test decides when the frame
        // "arrives", whatever window manager it runs under.
        w.Placement->FrameMargins = [&framed, frame] { return framed ? frame : QMargins(); };
        w.move(0, 0); // where a window manager may first put it
    };
    QVERIFY(f.Start());
    TfrmQuorvane& w = *f.window;
    const QSize designed = w.DesignedSize();
    QVERIFY(designed.width() >= 999 && designed.height() >= 527);
    const QRect area = w.screen()->availableGeometry();
    // Centred on each axis where the window fits, else from the area's edge.
    auto centred = [&](const QRect& outer) {
        auto axis = [](int begin, int size, int areaBegin, int areaSize) {
            // A window as large as the area or larger cannot be centred and has to start at the
            // area's edge. Otherwise the middles may differ by 1 pixel for odd sizes: 1015 wide at
            // 452 in an area of 1920 has its middle at 959.5 against 960.
            if (size >= areaSize)
                return begin == areaBegin;
            return std::abs((begin + size / 2.0) - (areaBegin + areaSize / 2.0)) <= 1.0;
        };
        return axis(outer.left(), outer.width(), area.left(), area.width())
               && axis(outer.top(), outer.height(), area.top(), area.height());
    };
    QCOMPARE(w.size(), designed);
    QVERIFY2(centred(w.Placement->Outer()), qPrintable(QStringLiteral("%1,%2 in %3x%4")
                                                             .arg(w.Placement->Outer().x())
                                                             .arg(w.Placement->Outer().y())
                                                             .arg(area.width())
                                                             .arg(area.height())));

    // Only the value returned by FrameMargins changes here. The window has to notice it by itself
    // while the event loop runs, hence the waiting checks below.
    framed = true; // the frame arrives
    // The frame is added around the designed size and not taken out of it: 4 + 4 pixels in width
    // and 22 + 4 in height. The window then has to be centred again by this larger outer size.
    QTRY_COMPARE(w.Placement->Outer().size(), designed.grownBy(frame));
    QTRY_VERIFY(centred(w.Placement->Outer()));
    QCOMPARE(w.size(), designed);
    // Where the program put it: nothing to store.
    QVERIFY(w.close());
    QVERIFY(!QFile::exists(f.Path(QStringLiteral("exe/QuorvaneSettings.ini"))));
    // The user moves it: its outer size is stored, the frame's share included.
    w.show();
    // Ten pixels are enough for the position to count as the user's choice, which is what makes
    // the next close store the geometry.
    w.move(w.pos() + QPoint(10, 0));
    QVERIFY(w.close());
    const TIniImage ini = ReadIni(f.Path(QStringLiteral("exe/QuorvaneSettings.ini")));
    // The stored height is the outer one: a designed height of 527 would be stored as 527 + 22 + 4
    // = 553.
    QCOMPARE(ini.ReadInteger(QStringLiteral("Window"), QStringLiteral("Height"), -1),
             designed.height() + frame.top() + frame.bottom());
}

// A splitter between the three bands: they open at their designed heights, and the
// heights the user gives them come back at the next start.
void TestStateFiles::bandHeightsAreStoredWithTheGeometry()
{
    TWindowFixture f;
    QVERIFY(f.Start());
    QCOMPARE(f.window->BandHeights(), (std::pair<int, int>{155, 176}));
    QVERIFY(f.window->vstAllIdentifiers->height() > f.window->vstFiles->height());
    // The user drags the handles: a small files band, a large all-identifiers band.
    auto drag = [&](int handle, int dy) {
        // QSplitter numbers a handle by the widget that follows it, so handle 2 lies between the
        // second and the third band; handle 0 is never shown.
        QSplitterHandle* h = f.window->splBands->handle(handle);
        const QPoint at = h->rect().center();
        QTest::mousePress(h, Qt::LeftButton, {}, at);
        QTest::mouseMove(h, at + QPoint(0, dy));
        QTest::mouseRelease(h, Qt::LeftButton, {}, at + QPoint(0, dy));
    };
    // The lowest band takes these 300 pixels, and that gives it enough height to lose 200 in the
    // drag that follows.
    f.window->resize(f.window->size() + QSize(0, 300));
    QTRY_COMPARE(f.window->BandHeights(), (std::pair<int, int>{155, 176}));
    drag(2, 200);
    const std::pair<int, int> chosen = f.window->BandHeights();
    // The handle moves down by 200, so the middle band grows from 176 to 376 while the files band
    // above it keeps its 155.
    QCOMPARE(chosen, (std::pair<int, int>{155, 376}));
    QVERIFY(f.window->close());
    const TIniImage ini = ReadIni(f.Path(QStringLiteral("exe/QuorvaneSettings.ini")));
    // A height equal to the designed one leaves no key, so only the band that was dragged appears
    // in the file.
    QVERIFY(!ini.ValueExists(QStringLiteral("Window"), QStringLiteral("FilesBandHeight"))); // as designed
    QCOMPARE(ini.ReadInteger(QStringLiteral("Window"), QStringLiteral("AllIdentifiersBandHeight"), -1),
             chosen.second);
    f.window.reset();

    QVERIFY(f.Start());
    QTRY_COMPARE(f.window->BandHeights(), chosen);
    // A larger window gives its height to the notification band only.
    const int notificationBand = f.window->splBands->sizes().value(2);
    f.window->resize(f.window->size() + QSize(0, 100));
    QTRY_COMPARE(f.window->splBands->sizes().value(2), notificationBand + 100);
    QCOMPARE(f.window->BandHeights(), chosen);
}

void TestStateFiles::firstStartWritesNothingUntilSomethingChanges()
{
    TWindowFixture f;
    QVERIFY(f.Start());
    const QString list = f.Path(QStringLiteral("exe/Quorvane.ini"));
    const QString settings = f.Path(QStringLiteral("exe/QuorvaneSettings.ini"));
    QCOMPARE(f.window->vstFiles->toolTip(), QStringLiteral("Loaded list from: ") + list);
    QCOMPARE(f.window->SettingsFilePath, settings);
    QCOMPARE(f.window->LstFiles.Count(), 0);
    QCOMPARE(f.window->MisalignedSettings, TMisalignedSettings());
    QVERIFY(!QFile::exists(list));

    // Nothing changed: nothing is written, not even an empty file.
    QVERIFY(f.window->close());
    QVERIFY(!QFile::exists(list));
    QVERIFY(!QFile::exists(settings));

    // A change makes both files beside the executable, with the changed keys only.
    f.window.reset();
    QVERIFY(f.Start());
    f.window->LstFiles.AddLstFile(QStringLiteral("C:\\a.lst"), {QStringLiteral("x")}, {}, {}, {}, {}, 0);
    f.window->chkHideAddedItems->setChecked(true);
    // Wider than the designed 500 of this column, so it counts as a change and is written.
    f.window->vstFiles->SetColumnWidth(0, 520);
    QVERIFY(f.window->close());
    // The bytes are compared, not the parsed values: a new file gets CRLF line ends, a blank line
    // after each section, and no key for anything left at its default.
    QCOMPARE(ReadAll(list), QByteArray("[C:\\a.lst]\r\nIdentifierCount=1\r\nId_0=x\r\nNotificationType=0\r\n\r\n"));
    QCOMPARE(ReadAll(settings), QByteArray("[vstFiles]\r\nColumn_0_Width=520\r\n\r\n"
                                           "[Settings]\r\nHideAddedItems=1\r\n\r\n"));
    QVERIFY(f.platform->messages.empty());
}

// A team's state files keep every byte that no change of this window touched: comments,
// LF line ends, keys this program does not know, other sections. Unchanged files are
// not even replaced, so a read-only file raises no question.
void TestStateFiles::closeWritesOnlyWhatChanged_data()
{
    QTest::addColumn<bool>("change");
    QTest::addColumn<QByteArray>("listAfter");
    QTest::addColumn<QByteArray>("settingsAfter");
    // LF line ends, comments and the unknown key Owner are what a plain rewrite of the file would
    // lose. The test writes the same text again as its starting file, so both copies have to be
    // changed together.
    const QByteArray list = "; watched by the firmware team\n"
                            "[C:\\fw\\app.lst]\nIdentifierCount=2\nId_0=counter\nId_1=flag\nOwner=team-a\n"
                            "NotificationType=1\n\n"
                            "; the boot loader\n[C:\\fw\\boot.lst]\nIdentifierCount=1\nId_0=vector\nNotificationType=7\n";
    const QByteArray settings = "[Settings]\nAutoClose=1\n";
    QTest::newRow("nothing changed") << false << list << settings;
    // The new Id_2 goes directly after Id_1 and before Owner, the count changes from 2 to 3 in
    // place, and the new setting follows the last key of its section. All other bytes stay, LF
    // line ends included.
    QTest::newRow("one list and one setting changed")
        << true
        << QByteArray("; watched by the firmware team\n"
                      "[C:\\fw\\app.lst]\nIdentifierCount=3\nId_0=counter\nId_1=flag\nId_2=status\nOwner=team-a\n"
                      "NotificationType=1\n\n"
                      "; the boot loader\n[C:\\fw\\boot.lst]\nIdentifierCount=1\nId_0=vector\nNotificationType=7\n")
        << QByteArray("[Settings]\nAutoClose=1\nHideByteSizedItems=1\n");
}

void TestStateFiles::closeWritesOnlyWhatChanged()
{
    QFETCH(bool, change);
    QFETCH(QByteArray, listAfter);
    QFETCH(QByteArray, settingsAfter);
    TWindowFixture f;
    const QString list = f.Path(QStringLiteral("list.ini"));
    const QString settings = f.Path(QStringLiteral("settings.ini"));
    QVERIFY(WriteBytes(list, "; watched by the firmware team\n"
                             "[C:\\fw\\app.lst]\nIdentifierCount=2\nId_0=counter\nId_1=flag\nOwner=team-a\n"
                             "NotificationType=1\n\n"
                             "; the boot loader\n[C:\\fw\\boot.lst]\nIdentifierCount=1\nId_0=vector\nNotificationType=7\n"));
    QVERIFY(WriteBytes(settings, "[Settings]\nAutoClose=1\n"));
    // Argument 1, the listing, is left empty; the settings file is argument 2 and the list file
    // argument 3.
    QVERIFY(f.Start({QString(), settings, list}));
    TfrmQuorvane& w = *f.window;
    if (change) {
        // A copy: the added name reaches the window's list only through SetLstFile below.
        TLstFile app = w.LstFiles.GetLstFile(0);
        app.Names << QStringLiteral("status");
        w.LstFiles.SetLstFile(0, app);
        w.chkHideByteSizedItems->setChecked(true);
    }
    // Equal bytes alone would not reveal a file replaced by an identical one, so the time of the
    // last change is compared too when nothing was changed.
    const QDateTime listTime = QFileInfo(list).lastModified();
    QVERIFY(w.close());
    QCOMPARE(ReadAll(list), listAfter);
    QCOMPARE(ReadAll(settings), settingsAfter);
    if (!change)
        QCOMPARE(QFileInfo(list).lastModified(), listTime);
    QVERIFY(f.platform->messages.empty());
}



void TestStateFiles::closeThenStartRestoresEverything()
{
    TWindowFixture f;
    QVERIFY(f.Start());
    TfrmQuorvane& w = *f.window;
    w.LstFiles.AddLstFile(QStringLiteral("C:\\fw\\app.lst"), {QStringLiteral("counter"), QStringLiteral("flag")},
                          {}, {}, {}, {}, 1);
    // A path with a non-ASCII letter, an empty identifier list and the type 7 check that encoding,
    // empty lists and larger type values survive the file.
    w.LstFiles.AddLstFile(QStringLiteral("/src/b\u00E9ta.lst"), {}, {}, {}, {}, {}, 7);
    // The listings were added straight to the list and not through a button, so the table's row
    // count is set here by hand.
    w.vstFiles->SetRowCount(w.LstFiles.Count());
    w.move(40, 30);
    w.resize(1100, 620);
    w.vstAllIdentifiers->SetColumnWidth(1, 400);
    w.vstIdentifiers->SetColumnWidth(4, 90);
    w.vstFiles->SetColumnWidth(2, 111);
    w.rdgrpSearchAllSource->SetItemIndex(2);
    w.rdgrpSearchSource->SetItemIndex(3);
    w.chkCaseSensitiveAllIndentifiers->setChecked(true);
    w.chkHideByteSizedItems->setChecked(true);
    // Non-default values in both directions: options switched on, ReloadOnChange switched off, and
    // texts with backslashes, quotes and a non-ASCII letter, which an ini file could easily alter.
    TMisalignedSettings settings;
    settings.ReportWithMessageDialog = true;
    settings.SaveHeaders = true;
    settings.StartReportWithTimestamp = true;
    settings.UserDefinedFile = QStringLiteral("C:\\out\\r\u00E9port.txt");
    settings.ReloadOnChange = false;
    // Quotes, %-codes and spaces come back as typed.
    settings.EditorCommand = QStringLiteral("\"C:\\Program Files\\ed.exe\" -n%l \"%f\"");
    w.MisalignedSettings = settings;
    // Read before close(), since it is the outer geometry that the next window has to match.
    const QRect frame = w.frameGeometry();
    QVERIFY(w.close());

    f.window.reset();
    QVERIFY(f.Start());
    TfrmQuorvane& again = *f.window;
    QCOMPARE(PathsOf(again.LstFiles), (QStringList{"C:\\fw\\app.lst", "/src/b\u00E9ta.lst"}));
    QCOMPARE(again.vstFiles->RowCount(), 2);
    const TLstFile app = again.LstFiles.GetLstFile(0);
    QCOMPARE(app.Names, (QStringList{"counter", "flag"}));
    // The listing was added with names and a type but no statuses. After the restore, both names
    // carry this status, one entry for each name.
    QCOMPARE(app.Statuses, QStringList(2, QStringLiteral("Misaligned (odd address)")));
    QCOMPARE(app.NotificationType, 1u);
    QCOMPARE(again.LstFiles.GetNotificationType(1), 7u);
    QCOMPARE(again.frameGeometry(), frame);
    QCOMPARE(again.vstAllIdentifiers->ColumnWidth(1), 400);
    QCOMPARE(again.vstIdentifiers->ColumnWidth(4), 90);
    QCOMPARE(again.vstFiles->ColumnWidth(2), 111);
    QCOMPARE(again.rdgrpSearchAllSource->ItemIndex(), 2);
    QCOMPARE(again.rdgrpSearchSource->ItemIndex(), 3);
    QVERIFY(again.chkCaseSensitiveAllIndentifiers->isChecked());
    // Boxes that were never ticked must stay clear, which shows that each key is tied to its own
    // box.
    QVERIFY(!again.chkCaseSensitiveIdentifiers->isChecked());
    QVERIFY(!again.chkHideAddedItems->isChecked());
    QVERIFY(again.chkHideByteSizedItems->isChecked());
    QCOMPARE(again.MisalignedSettings, settings);
    QVERIFY(f.platform->messages.empty());
}

void TestStateFiles::columnWidthsBelowTheDesignAreIgnored()
{
    TWindowFixture f;
    QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("exe")));
    // One broken value for each kind of damage: too narrow, negative, not a number, and far too
    // large. The hexadecimal 0x100 and the plain 400 are sound and must be taken, so a bad
    // neighbour in the same section does not spoil them.
    QVERIFY(WriteBytes(f.Path(QStringLiteral("exe/QuorvaneSettings.ini")),
                       "[vstIdentifiers]\r\nColumn_1_Width=20\r\nColumn_2_Width=0x100\r\n"
                       "[vstAllIdentifiers]\r\nColumn_1_Width=400\r\nColumn_3_Width=-5\r\n"
                       "[vstFiles]\r\nColumn_0_Width=wide\r\nColumn_1_Width=2147483647\r\n"
                       "[Window]\r\nWidth=huge\r\n"));
    QVERIFY(f.Start());
    TfrmQuorvane& w = *f.window;
    QCOMPARE(w.vstIdentifiers->ColumnWidth(1), 370);
    // 0x100 is 256, accepted as a width, while the 20 for column 1 is below the design and leaves
    // that column at 370.
    QCOMPARE(w.vstIdentifiers->ColumnWidth(2), 256);
    QCOMPARE(w.vstAllIdentifiers->ColumnWidth(1), 400);
    QCOMPARE(w.vstAllIdentifiers->ColumnWidth(3), 120);
    QCOMPARE(w.vstFiles->ColumnWidth(0), 500);
    QCOMPARE(w.vstFiles->ColumnWidth(1), 120); // an absurd width is taken as damage
    QVERIFY(w.width() >= 999);
    QVERIFY(f.platform->messages.empty());
}

void TestStateFiles::damagedWindowGeometryIsIgnored_data()
{
    // Each row damages one of four otherwise sound values; -1: the value the window had.
    QTest::addColumn<QByteArray>("window");
    QTest::addColumn<QRect>("expected");
    const QByteArray sound = "Left=10\r\nTop=20\r\nWidth=1100\r\nHeight=700\r\n";
    QTest::newRow("sound") << sound << QRect(10, 20, 1100, 700);
    // The bad line stands before the sound one, and -1 in the expected rectangle marks the value
    // that cannot be foretold exactly. Left, top and height must still be restored as stored, so
    // one bad number does not discard the rest.
    QTest::newRow("width 99999999") << QByteArray("Width=99999999\r\n" + sound)
                                    << QRect(10, 20, -1, 700);
    QTest::newRow("height 1000000") << QByteArray("Height=1000000\r\n" + sound)
                                    << QRect(10, 20, 1100, -1);
    QTest::newRow("left -2147483648") << QByteArray("Left=-2147483648\r\n" + sound)
                                      << QRect(-1, 20, 1100, 700);
}

void TestStateFiles::damagedWindowGeometryIsIgnored()
{
    QFETCH(QByteArray, window);
    QFETCH(QRect, expected);
    TWindowFixture f;
    QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("exe")));
    // The first key of a name wins, so a damaged value put first replaces the sound one.
    QVERIFY(WriteBytes(f.Path(QStringLiteral("exe/QuorvaneSettings.ini")), "[Window]\r\n" + window));
    QVERIFY(f.Start());
    const QRect frame = f.window->frameGeometry();
    if (expected.x() != -1)
        QCOMPARE(frame.x(), expected.x());
    else
        QVERIFY2(qAbs(frame.x()) < 32768, qPrintable(QString::number(frame.x())));
    QCOMPARE(frame.y(), expected.y());
    if (expected.width() != -1)
        QCOMPARE(frame.width(), expected.width());
    else
        QVERIFY2(frame.width() < 2000, qPrintable(QString::number(frame.width())));
    if (expected.height() != -1)
        QCOMPARE(frame.height(), expected.height());
    else
        QVERIFY2(frame.height() < 2000, qPrintable(QString::number(frame.height())));
    QVERIFY(f.platform->messages.empty());
}

void TestStateFiles::geometrySavedAndRestoredTenTimesStaysPut()
{
    // The window manager frames the window only after it appears (4 px borders and a
    // 24 px title bar here): each start restores the outer size before the frame is
    // known, and must not let the frame grow the window or move it.
    TWindowFixture f;
    QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("exe")));
    const QString settings = f.Path(QStringLiteral("exe/QuorvaneSettings.ini"));
    QVERIFY(WriteBytes(settings, "[Window]\r\nLeft=30\r\nTop=40\r\nWidth=1100\r\nHeight=650\r\n"));
    const QMargins frame(4, 24, 4, 4);
    bool framed = false;
    f.BeforeShow = [&](TfrmQuorvane& w) {
        // Reset for each run, before the window shows, so each start again restores its geometry
        // without knowing the frame.
        framed = false;
        w.Placement->FrameMargins = [&framed, frame] { return framed ? frame : QMargins(); };
    };
    for (int run = 0; run < 10; ++run) {
        QVERIFY(f.Start());
        framed = true; // the frame arrives
        // The client size is the stored outer size less the frame: 1100 - 4 - 4 = 1092 wide and
        // 650 - 24 - 4 = 622 high.
        QTRY_COMPARE(f.window->size(), QSize(1100 - 8, 650 - 28));
        QCOMPARE(f.window->pos(), QPoint(30, 40));
        QVERIFY(f.window->close());
        f.window.reset();
        const TIniImage ini = ReadIni(settings);
        const QRect saved(ini.ReadInteger(QStringLiteral("Window"), QStringLiteral("Left"), -1),
                          ini.ReadInteger(QStringLiteral("Window"), QStringLiteral("Top"), -1),
                          ini.ReadInteger(QStringLiteral("Window"), QStringLiteral("Width"), -1),
                          ini.ReadInteger(QStringLiteral("Window"), QStringLiteral("Height"), -1));
        // Compared after each run, because a small error adds up: a frame counted twice would add
        // 8 pixels of width at each start, 80 after ten, while one run alone might look like
        // rounding.
        QCOMPARE(saved, QRect(30, 40, 1100, 650));
    }
}

void TestStateFiles::offScreenWindowIsPulledBack_data()
{
    QTest::addColumn<QPoint>("stored");
    QTest::addColumn<QString>("expect"); // "same", or "top-left" of the screen, "top" only
    QTest::newRow("on the screen") << QPoint(10, 20) << "same";
    QTest::newRow("far above and left of every screen") << QPoint(-5000, -5000) << "top-left";
    // "inside" is handled by the last branch of the test, where the exact position depends on the
    // size of the screen.
    QTest::newRow("far right and below") << QPoint(20000, 20000) << "inside";
    QTest::newRow("title bar above the screen's top") << QPoint(10, -20) << "top";
}

void TestStateFiles::offScreenWindowIsPulledBack()
{
    QFETCH(QPoint, stored);
    QFETCH(QString, expect);
    TWindowFixture f;
    QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("exe")));
    QVERIFY(WriteBytes(f.Path(QStringLiteral("exe/QuorvaneSettings.ini")),
                       QStringLiteral("[Window]\r\nLeft=%1\r\nTop=%2\r\nWidth=1050\r\nHeight=600\r\n")
                           .arg(stored.x())
                           .arg(stored.y())
                           .toUtf8()));
    QVERIFY(f.Start());
    const QRect area = f.window->screen()->availableGeometry();
    const QRect outer = f.window->frameGeometry();
    QCOMPARE(outer.size(), QSize(1050, 600)); // moved, never resized
    if (expect == QLatin1String("same")) {
        QCOMPARE(outer.topLeft(), stored);
    } else if (expect == QLatin1String("top-left")) {
        QCOMPARE(outer.topLeft(), area.topLeft());
    } else if (expect == QLatin1String("top")) {
        QCOMPARE(outer.top(), area.top());
        // left alone unless the window is wider than the room right of it
        QCOMPARE(outer.left(), std::min(stored.x(), std::max(area.left(), area.right() + 1 - outer.width())));
    } else {
        // the title bar lies on the screen, as far right and down as the size allows
        QVERIFY(area.contains(outer.topLeft()));
        // Either the window is flush with the right edge, or it is too wide for that and starts at
        // the left one; the next line says the same for the height.
        QVERIFY(outer.left() == area.left() || outer.right() == area.right());
        QVERIFY(outer.top() == area.top() || outer.bottom() == area.bottom());
    }
}

void TestStateFiles::restoredBoxesRunTheirHandlers_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<bool>("armed");
    QTest::newRow("HideAddedItems=0") << QByteArray("HideAddedItems=0") << false;
    QTest::newRow("HideAddedItems=1") << QByteArray("HideAddedItems=1") << true;
    // Key names are matched without regard to case, $2 is read as a hexadecimal number, and a
    // value other than 0 counts as ticked.
    QTest::newRow("hideaddeditems=$2") << QByteArray("hideaddeditems=$2") << true;
    QTest::newRow("HideByteSizedItems=1") << QByteArray("HideByteSizedItems=1") << true;
    QTest::newRow("SearchAllSource=1") << QByteArray("SearchAllSource=1") << true;
    // An index with no matching item is dropped: the group stays on item 0 and no filter pass is
    // scheduled.
    QTest::newRow("SearchAllSource=9 (no such item)") << QByteArray("SearchAllSource=9") << false;
}

void TestStateFiles::restoredBoxesRunTheirHandlers()
{
    QFETCH(QByteArray, settings);
    QFETCH(bool, armed);
    TWindowFixture f;
    QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("exe")));
    QVERIFY(WriteBytes(f.Path(QStringLiteral("exe/QuorvaneSettings.ini")),
                       "[Settings]\r\n" + settings + "\r\n"));
    QVERIFY(f.Start());
    // The filter pass is scheduled exactly as a user's click schedules it.
    QCOMPARE(f.window->tmrSearchForAllIdentifiers->Enabled(), armed);
    QCOMPARE(f.window->rdgrpSearchAllSource->ItemIndex(), settings.startsWith("SearchAllSource=1") ? 1 : 0);
    if (settings == "HideAddedItems=1")
        QVERIFY(f.window->chkHideAddedItems->isChecked());
}

void TestStateFiles::removedFileLeavesEitherListFile_data()
{
    QTest::addColumn<bool>("custom");
    QTest::newRow("default list file") << false;
    QTest::newRow("custom list file (argument 3)") << true;
}

void TestStateFiles::removedFileLeavesEitherListFile()
{
    QFETCH(bool, custom);
    TWindowFixture f;
    QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("exe")));
    const QString defaultList = f.Path(QStringLiteral("exe/Quorvane.ini"));
    const QString customList = f.Path(QStringLiteral("my list.ini"));
    QVERIFY(WriteBytes(custom ? customList : defaultList, kTwoTracked));
    // The empty arguments 1 and 2 keep the places, so that the custom list lands in argument 3.
    const QStringList args = custom ? QStringList{QString(), QString(), customList} : QStringList{};

    QVERIFY(f.Start(args));
    TfrmQuorvane& w = *f.window;
    QCOMPARE(w.vstFiles->toolTip(),
             QStringLiteral("Loaded list from: ") + (custom ? customList : defaultList));
    QCOMPARE(PathsOf(w.LstFiles), (QStringList{"C:\\fw\\app.lst", "C:\\fw\\boot.lst"}));
    QCOMPARE(w.LstFiles.GetNotificationType(1), 7u);
    TLstFile app = w.LstFiles.GetLstFile(0);
    app.Names = QStringList{QStringLiteral("counter")};
    w.LstFiles.SetLstFile(0, app);
    // The user removes boot.lst after "Are you sure...?".
    w.SelectRowByIndex(w.vstFiles, 1);
    // The answer has to be queued before the click, because the question is asked while click() is
    // still running.
    f.platform->answers = {TMsgAnswer::Yes};
    w.btnRemoveLstFile->click();
    QCOMPARE(PathsOf(w.LstFiles), QStringList{"C:\\fw\\app.lst"});
    // Meanwhile someone else sharing the custom list tracks a file of their own.
    if (custom) {
        // Reads the file as it is on disk now and writes it back with one more section, as another
        // program would. The open window is not told of it, so its close has to merge with the
        // file and not replace it.
        TIniImage shared = ReadIni(customList);
        shared.WriteInteger(QStringLiteral("D:\\theirs.lst"), QStringLiteral("IdentifierCount"), 0);
        shared.SaveToFile(customList);
    }
    QVERIFY(w.close());

    f.window.reset();
    QVERIFY(f.Start(args));
    QCOMPARE(f.window->LstFiles.GetLstFile(0).Names, QStringList{"counter"});
    if (custom) {
        // Updated in place, without the removed file; the other section stays.
        QCOMPARE(PathsOf(f.window->LstFiles), (QStringList{"C:\\fw\\app.lst", "D:\\theirs.lst"}));
        QVERIFY(!ReadIni(customList).SectionExists(QStringLiteral("C:\\fw\\boot.lst")));
        QVERIFY(!QFile::exists(defaultList));
    } else {
        QCOMPARE(PathsOf(f.window->LstFiles), QStringList{"C:\\fw\\app.lst"});
        // The whole file is compared: the section of boot.lst is gone, and app.lst has lost Id_1
        // together with the lowered count.
        QCOMPARE(ReadAll(defaultList), QByteArray("[C:\\fw\\app.lst]\r\nIdentifierCount=1\r\n"
                                                  "Id_0=counter\r\nNotificationType=1\r\n\r\n"));
    }
}

void TestStateFiles::removedAndAddedAgainStaysInTheCustomList()
{
    TWindowFixture f;
    const QString customList = f.Path(QStringLiteral("my list.ini"));
    QVERIFY(WriteBytes(customList, kTwoTracked));
    const QStringList args{QString(), QString(), customList};
    QVERIFY(f.Start(args));
    TfrmQuorvane& w = *f.window;
    w.SelectRowByIndex(w.vstFiles, 0);
    w.btnRemoveLstFile->click(); // Yes
    // The same path in other letter case, this time without identifiers. The removal and the
    // addition therefore concern one section, and the removal must not win at the close.
    w.LstFiles.AddLstFile(QStringLiteral("C:\\FW\\APP.lst"), {}, {}, {}, {}, {}, 0);
    QVERIFY(w.close());
    f.window.reset();
    QVERIFY(f.Start(args));
    // The old section was taken out and the new one put at the end, in its new spelling. The empty
    // names checked next show that counter and flag did not come back from the old section.
    QCOMPARE(PathsOf(f.window->LstFiles), (QStringList{"C:\\fw\\boot.lst", "C:\\FW\\APP.lst"}));
    QCOMPARE(f.window->LstFiles.GetLstFile(1).Names, QStringList{});
}

void TestStateFiles::changesOfOtherProgramsSurviveTheClose()
{
    TWindowFixture f;
    QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("exe")));
    const QString list = f.Path(QStringLiteral("exe/Quorvane.ini"));
    QVERIFY(WriteBytes(list, kTwoTracked));
    QVERIFY(f.Start());
    TfrmQuorvane& w = *f.window;

    // While the window is open, a check adds a listing and another window changes
    // boot.lst's list.
    TListOfLstFiles read;
    // Adds its section to the file directly, without passing through the open window.
    QVERIFY(AddToListFile(list, true, QStringLiteral("D:\\theirs.lst"), read));
    TIniImage other = ReadIni(list);
    // boot.lst is changed on disk only. This window still holds the old name "vector" and must not
    // write it back, since its own user did not touch that listing.
    other.WriteString(QStringLiteral("C:\\fw\\boot.lst"), QStringLiteral("Id_0"), QStringLiteral("theirs"));
    other.SaveToFile(list);

    // This window's user changes app.lst's list and adds a listing.
    TLstFile app = w.LstFiles.GetLstFile(0);
    app.Names = QStringList{QStringLiteral("counter")};
    w.LstFiles.SetLstFile(0, app);
    w.LstFiles.AddLstFile(QStringLiteral("E:\\mine.lst"), {}, {}, {}, {}, {}, 0);
    QVERIFY(w.close());

    const TIniImage after = ReadIni(list);
    // Sections already in the file keep their order, the one added meanwhile included, and this
    // window's new listing comes last.
    QCOMPARE(after.Sections(), (QStringList{"C:\\fw\\app.lst", "C:\\fw\\boot.lst", "D:\\theirs.lst",
                                            "E:\\mine.lst"}));
    QCOMPARE(after.ReadInteger(QStringLiteral("C:\\fw\\app.lst"), QStringLiteral("IdentifierCount"), -1), 1);
    // The list shrank from two names to one, so the leftover Id_1 has to be removed along with the
    // lowered count.
    QVERIFY(!after.ValueExists(QStringLiteral("C:\\fw\\app.lst"), QStringLiteral("Id_1")));
    QCOMPARE(after.ReadString(QStringLiteral("C:\\fw\\boot.lst"), QStringLiteral("Id_0"), {}),
             QStringLiteral("theirs"));
}

void TestStateFiles::twoSectionsForOneListingAreNamedAtStart()
{
    TWindowFixture f;
    const QString listing = f.WriteListing(QStringLiteral("app.lst"), {QStringLiteral("0xA0000001 [1] v")});
    const QString list = f.Path(QStringLiteral("list.ini"));
    // Both section names lead to one file: the second has "/./" in its path, so a plain comparison
    // of the texts would not find the pair.
    QVERIFY(WriteBytes(list, "[" + listing.toUtf8() + "]\r\nIdentifierCount=0\r\n\r\n[" + f.dir.path().toUtf8()
                                 + "/./app.lst]\r\nIdentifierCount=0\r\n\r\n"));
    QVERIFY(f.Start({QString(), QString(), list}));
    QCOMPARE(f.window->LstFiles.Count(), 2); // both listed
    QCOMPARE(f.platform->messages.size(), size_t(1));
    QCOMPARE(f.platform->messages[0].icon, TMsgIcon::Warning);
    QCOMPARE(f.platform->messages[0].text,
             QStringLiteral("The list file \"%1\" names one listing in two sections, \"[%2]\" and \"[%3]\"; "
                            "the first one is used.")
                 .arg(list, listing, f.dir.path() + QStringLiteral("/./app.lst")));
}

void TestStateFiles::failingSaveAnsweredNoKeepsTheWindowAndRetries()
{
    TWindowFixture f;
    QVERIFY(f.Start());
    TfrmQuorvane& w = *f.window;
    w.LstFiles.AddLstFile(QStringLiteral("C:\\a.lst"), {QStringLiteral("x")}, {}, {}, {}, {}, 0);
    // A folder where the list file belongs makes the save fail.
    const QString list = f.Path(QStringLiteral("exe/Quorvane.ini"));
    QVERIFY(QDir().mkpath(list));

    f.platform->answers = {TMsgAnswer::No};
    // QWidget::close() returns false when the window refuses to close, which is what the answer No
    // has to bring about.
    QVERIFY(!w.close());
    QVERIFY(w.isVisible());
    QCOMPARE(f.platform->messages.size(), size_t(1));
    const auto& m = f.platform->messages.back();
    QCOMPARE(m.caption, QStringLiteral("Quorvane"));
    QCOMPARE(m.icon, TMsgIcon::Error);
    QCOMPARE(m.buttons, TMsgButtons::YesNo);
    QVERIFY2(m.text.startsWith(kSaveFailedHead) && m.text.endsWith(kSaveFailedTail), qPrintable(m.text));
    QVERIFY2(m.text.contains(QStringLiteral("Quorvane.ini")), qPrintable(m.text)); // the error names the file
    QCOMPARE(w.LstFiles.Count(), 1);

    // Queued anew, because the second close meets the same folder and asks the same question
    // again.
    f.platform->answers = {TMsgAnswer::No};
    QVERIFY(!w.close()); // closing again retries the save
    QCOMPARE(f.platform->messages.size(), size_t(2));

    // With the obstacle gone the same close succeeds. The message count stays at 2, so no question
    // was asked, and the listing added before the failures is in the file.
    QVERIFY(QDir(list).removeRecursively());
    QVERIFY(w.close());
    QCOMPARE(f.platform->messages.size(), size_t(2));
    QCOMPARE(ReadIni(list).Sections(), QStringList{"C:\\a.lst"});
}

void TestStateFiles::failingSaveAnsweredYesCloses()
{
    TWindowFixture f;
    QVERIFY(f.Start());
    const QString settings = f.Path(QStringLiteral("exe/QuorvaneSettings.ini"));
    QVERIFY(QDir().mkpath(f.Path(QStringLiteral("exe/Quorvane.ini"))));
    // Something to save in both files.
    f.window->LstFiles.AddLstFile(QStringLiteral("C:\\a.lst"), {}, {}, {}, {}, {}, 0);
    // The settings file needs a change of its own: without one it would not be written anyway, and
    // its absence at the end would prove nothing.
    f.window->chkHideAddedItems->setChecked(true);
    f.platform->answers = {TMsgAnswer::Yes};
    QVERIFY(f.window->close());
    QVERIFY(!f.window->isVisible());
    QCOMPARE(f.platform->messages.size(), size_t(1));
    QVERIFY(!QFile::exists(settings)); // the failure ended the save before the settings file
}

void TestStateFiles::failedRestoreNeverOverwritesTheStoredFiles_data()
{
    QTest::addColumn<QByteArray>("settingsBytes"); // empty: the settings file is a folder
    QTest::addColumn<QByteArray>("listBytes");
    QTest::addColumn<QString>("named");
    // An unreadable settings file stops the restore after the list was read.
    QTest::newRow("settings file is a folder") << QByteArray() << kTwoTracked
                                               << QStringLiteral("QuorvaneSettings.ini");
    // A list saved as UTF-16 (by an editor) reads as nothing; rewriting it from that
    // would drop every tracked file.
    QByteArray utf16("\xFF\xFE");
    for (const char c : kTwoTracked)
        utf16 += QByteArray(1, c) + QByteArray(1, '\0');
    QTest::newRow("list file in UTF-16") << QByteArray("[Settings]\r\nAutoClose=0\r\n") << utf16
                                         << QStringLiteral("Quorvane.ini");
}

void TestStateFiles::failedRestoreNeverOverwritesTheStoredFiles()
{
    QFETCH(QByteArray, settingsBytes);
    QFETCH(QByteArray, listBytes);
    QFETCH(QString, named);
    TWindowFixture f;
    QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("exe")));
    const QString list = f.Path(QStringLiteral("exe/Quorvane.ini"));
    const QString settings = f.Path(QStringLiteral("exe/QuorvaneSettings.ini"));
    QVERIFY(WriteBytes(list, listBytes));
    // A folder under the file's name cannot be opened as a file, which makes the restore fail even
    // for a user who may read everything.
    if (settingsBytes.isEmpty())
        QVERIFY(QDir().mkpath(settings));
    else
        QVERIFY(WriteBytes(settings, settingsBytes));
    QVERIFY(f.Start());
    QVERIFY(!f.window->StateRestored);
    QCOMPARE(f.platform->messages.size(), size_t(1));
    QVERIFY2(f.platform->messages.back().text.contains(named),
             qPrintable(f.platform->messages.back().text));

    // Makes a change that a normal close would write. It applies only where two listings were read
    // before the failure; otherwise there is nothing to delete.
    if (f.window->LstFiles.Count() > 1)
        f.window->LstFiles.DeleteLstFile(1);
    // The close goes through without saving and without asking: the bytes below are unchanged, and
    // the one message is still that of the start.
    QVERIFY(f.window->close());
    QCOMPARE(ReadAll(list), listBytes);
    if (!settingsBytes.isEmpty())
        QCOMPARE(ReadAll(settings), settingsBytes);
    QCOMPARE(f.platform->messages.size(), size_t(1));
}

void TestStateFiles::readOnlyInstallKeepsStateInTheConfigFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A program folder that takes no files (here: one that does not exist) and a
    // configuration folder that does not exist yet.
    const TStateLocations locations{dir.filePath(QStringLiteral("usr/bin")),
                                    dir.filePath(QStringLiteral("home/.config/Quorvane"))};
    // Built by hand and not through the fixture, because this test needs a pair of state locations
    // of its own, neither of which exists yet.
    auto platform = std::make_unique<TScriptedPlatform>();
    TScriptedPlatform* scripted = platform.get();
    TfrmQuorvane w(TCommandLine(), std::move(platform), locations);
    w.show();
    QVERIFY(QTest::qWaitFor([&] { return !w.tmrStartup->Enabled(); }, 10000));
    w.LstFiles.AddLstFile(QStringLiteral("/fw/app.lst"), {}, {}, {}, {}, {}, 0);
    w.chkHideAddedItems->setChecked(true);
    QVERIFY(w.close());
    QVERIFY(scripted->messages.empty());
    // The save has to create the whole folder path first. The missing program folder, in turn,
    // must not be created just to hold the files.
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("home/.config/Quorvane/Quorvane.ini"))));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("home/.config/Quorvane/QuorvaneSettings.ini"))));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("usr/bin"))));
}

void TestStateFiles::settingsButtonEditsTheLiveSettingsOnly()
{
    TWindowFixture f;
    const QString custom = f.Path(QStringLiteral("custom settings.ini"));
    QVERIFY(WriteBytes(custom, "[Settings]\r\nSaveHeaders=1\r\n[Mine]\r\nKept=yes\r\n"));
    QVERIFY(f.Start({QString(), custom}));
    QCOMPARE(f.window->SettingsFilePath, custom);
    QVERIFY(f.window->MisalignedSettings.SaveHeaders);

    // The hook runs while the dialog is open and click() below has not returned, so it is the
    // place to inspect and operate the dialog. It has to be set before the click.
    TfrmQuorvaneSettings::OnShown = [&](TfrmQuorvaneSettings& d) {
        // A failing QCOMPARE or QVERIFY returns from the function it stands in. Inside this inner
        // lambda it ends only the checks, and control still reaches the test for a dialog left
        // open.
        [&] {
            QCOMPARE(d.lblSettingsFileTitle->text(), QStringLiteral("Custom Settings File:"));
            QCOMPARE(d.lblSettingsFile->text(), custom);
            QVERIFY(d.chkReportOptionSaveHeaderAlongWithIdentifiers->isChecked());
            d.chkReportOptionReportOnAllMisalignedNotOnlyOnAdded->setChecked(true);
            d.btnOK->click();
        }();
        if (d.isVisible())
            d.btnCancel->click(); // a failed check must not leave the test waiting
    };
    f.window->btnSettings->click();
    // The hook is static and refers to local variables of this test, so it must be cleared before
    // they go out of scope, or a later dialog would call it.
    TfrmQuorvaneSettings::OnShown = nullptr;
    QVERIFY(f.window->MisalignedSettings.ReportOnAllMisaligned);
    // Nothing reaches the file before the window closes.
    QCOMPARE(ReadAll(custom), QByteArray("[Settings]\r\nSaveHeaders=1\r\n[Mine]\r\nKept=yes\r\n"));

    QVERIFY(f.window->close());
    const TIniImage ini = ReadIni(custom);
    // The changed option is added on close, while the foreign section [Mine] keeps its key. The
    // default settings file is not made, because argument 2 named another one.
    QVERIFY(ini.ReadBool(QStringLiteral("Settings"), QStringLiteral("ReportOnAllMisaligned"), false));
    QCOMPARE(ini.ReadString(QStringLiteral("Mine"), QStringLiteral("Kept"), {}), QStringLiteral("yes"));
    QVERIFY(!QFile::exists(f.Path(QStringLiteral("exe/QuorvaneSettings.ini"))));
}

QTEST_MAIN(TestStateFiles)
#include "tst_statefiles.moc"

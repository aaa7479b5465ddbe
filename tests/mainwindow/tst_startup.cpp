// Start-up: the listing named as argument 1 fills the all-identifiers table.

#include "mainwindow/QuorvaneMainForm.h"
#include "settings/QuorvaneSettingsForm.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScopeGuard>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QRadioButton>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Six entries of which five become rows: COUNTER differs from the variable counter only in case
// and is left out. The others cover one outcome each: 0xA0000005 is odd, 0xA0000012 is even but
// leaves 2 when divided by 4, size 0 is shown as "1/8", and 0x80001000 is aligned. Changing an
// entry or its order changes the row numbers checked in listingArgumentFillsTheTable.
const char* kListing =
    "Some header text of the compiler\r\n"
    "//** Variables locations **\r\n"
    "//ADDRESS    SIZE    VARIABLE\r\n"
    "//----------------------------------------------\r\n"
    "0xA0000000 [4] counter\r\n"
    "0xA0000005 [1] flag\r\n"
    "0xA0000012 [2] shortValue\r\n"
    "0xA0000020 [0] bitField\r\n"
    "\r\n"
    "//** Constants locations **\r\n"
    "//ADDRESS    SIZE    CONSTANT\r\n"
    "//----------------------------------------------\r\n"
    "0x80001000 [16] table\r\n"
    "0x80001000 [4] COUNTER\r\n";

// Creates no folders, so a name such as "exe/x.ini" needs its folder made first. A file that
// cannot be opened ends the whole test program through qFatal. The content is flushed when f goes
// out of scope, so it is on disk by the time the caller has the path.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write(content);
    return path;
}

// A socket bound at path: it exists and is no folder, yet cannot be opened as a file,
// even by root. Returns its descriptor, or -1.
int BindSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    // Strictly less, because the path needs a closing zero byte, which the zeroed address already
    // holds. With a sun_path of 108 bytes, for example, a path of 107 bytes fits and one of 108
    // returns -1.
    if (size_t(native.size()) < sizeof(address.sun_path)) {
        std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
        // bind() is what makes the entry appear in the file system. On success the descriptor
        // stays open and the caller has to close it; the entry itself goes with the temporary
        // folder.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
            return fd;
    }
    ::close(fd);
    return -1;
}

// The raw pointer owns nothing: the platform was handed over to the form, so it may be used only
// while form is alive.
struct Window {
    TScriptedPlatform* platform;
    std::unique_ptr<TfrmQuorvane> form;
};

// Builds the form on a scripted platform and runs the event loop until the start-up timer is off,
// so a test sees the state after the command line was handled. Both state folders lie below
// stateDir, which keeps tests apart from each other and from the user's own settings.
Window Start(const QStringList& args, const QTemporaryDir& stateDir)
{
    auto platform = std::make_unique<TScriptedPlatform>();
    // Taken before the move below, which leaves the unique_ptr empty.
    auto* raw = platform.get();
    auto form = std::make_unique<TfrmQuorvane>(
        TCommandLine(args), std::move(platform),
        TStateLocations{stateDir.filePath(QStringLiteral("exe")), stateDir.filePath(QStringLiteral("cfg"))});
    // Made after the form is constructed but before the event loop runs, so the folder exists when
    // the start-up timer fires. The "cfg" folder is only named, not made.
    QDir().mkpath(stateDir.filePath(QStringLiteral("exe")));
    form->show();
    // the start-up timer fires once the event loop runs
    QElapsedTimer clock;
    clock.start();
    // Gives up after 5 seconds without reporting anything; a start-up that hangs then shows in the
    // checks of the calling test.
    while (form->tmrStartup->Enabled() && clock.elapsed() < 5000)
        QTest::qWait(5);
    // One more short run of the event loop, for events that the start-up handler left in the
    // queue.
    QTest::qWait(20);
    return {raw, std::move(form)};
}

} // namespace

// Every test that opens a window declares its temporary folder first, so the window is destroyed
// before its files are. Most go through Start() and then read the form's public controls and the
// messages recorded by the scripted platform. Tests share no state, so they can run alone or in
// any order.
class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void windowHasTheDesignedShape()
    {
        QTemporaryDir dir;
        auto w = Start({}, dir);
        QCOMPARE(w.form->windowTitle(), QStringLiteral("Quorvane"));
        QVERIFY(w.form->minimumWidth() >= 999);
        QVERIFY(w.form->minimumHeight() >= 527);
        QCOMPARE(w.form->lblAllIdentifiers->text(), QStringLiteral("All available identifiers:"));
        QCOMPARE(w.form->vstAllIdentifiers->RowCount(), 0);
        QCOMPARE(w.form->ReportFormatSettings.ShortDateFormat, QStringLiteral("yyyy.MM.dd"));
        QCOMPARE(w.form->ReportFormatSettings.LongTimeFormat, QStringLiteral("hh_mm_ss"));
        // the tables stand one above the other, the controls to their right
        const auto top = [&](const QWidget* c) { return c->mapTo(static_cast<QWidget*>(w.form.get()), QPoint()).y(); };
        const auto left = [&](const QWidget* c) { return c->mapTo(static_cast<QWidget*>(w.form.get()), QPoint()).x(); };
        QVERIFY(top(w.form->vstFiles) < top(w.form->vstAllIdentifiers));
        QVERIFY(top(w.form->vstAllIdentifiers) < top(w.form->vstIdentifiers));
        // Left plus width minus 1 is the table's last pixel column. A table at 10 with width 500
        // ends at 509, so a button starting at 510 passes and one at 509 overlaps.
        QVERIFY(left(w.form->btnAddLstFile) > left(w.form->vstFiles) + w.form->vstFiles->width() - 1);
        QVERIFY(left(w.form->lbeIdentifierName) > left(w.form->vstIdentifiers) + w.form->vstIdentifiers->width() - 1);
        QCOMPARE(w.form->vstAllIdentifiers->model()->headerData(4, Qt::Horizontal).toString(),
                 QStringLiteral("Size [B]"));
        QVERIFY(w.platform->messages.empty());
    }

    // No minimum beyond the screen's room: at 200% on 1600x1000 (ctest runs this once
    // so, tst_startup_small_screen) the user can still fit both windows on the screen.
    void windowsFitTheScreen()
    {
        QTemporaryDir dir;
        auto w = Start({}, dir);
        w.form->show();
        // Measured in device-independent pixels: at 200% a 1600x1000 screen offers at most
        // 800x500. The minimum size has to be smaller there than the 999x527 that
        // windowHasTheDesignedShape expects.
        const QSize room = w.form->screen()->availableGeometry().size();
        // A child of the form that lives on the stack: declared after w, it is destroyed first and
        // has left the form's list of children before the form deletes them.
        TfrmQuorvaneSettings dialog(*w.platform, w.form.get());
        dialog.show();
        for (const QWidget* window : {static_cast<const QWidget*>(w.form.get()), static_cast<const QWidget*>(&dialog)}) {
            const QString what = QStringLiteral("%1: minimum %2x%3, size %4x%5, screen %6x%7")
                                     .arg(window->metaObject()->className())
                                     .arg(window->minimumWidth()).arg(window->minimumHeight())
                                     .arg(window->width()).arg(window->height())
                                     .arg(room.width()).arg(room.height());
            QVERIFY2(window->minimumWidth() <= room.width() && window->minimumHeight() <= room.height(), qPrintable(what));
            QVERIFY2(window->width() <= room.width() && window->height() <= room.height(), qPrintable(what));
        }
    }

    void bothWindowsUseOneFontAndTheColumnsShowTheirTexts()
    {
        QTemporaryDir dir;
        auto w = Start({}, dir);
        TfrmQuorvaneSettings dialog(*w.platform, w.form.get());
        QCOMPARE(w.form->font(), dialog.font());
        QCOMPARE(w.form->vstFiles->font(), dialog.font());
        QCOMPARE(w.form->font().pointSize(), 8);
        // Every header shows in full at its default width, and so do the status texts.
        for (TVirtualTable* table : {w.form->vstFiles, w.form->vstAllIdentifiers, w.form->vstIdentifiers}) {
            const QFontMetrics header(table->header()->font());
            for (int c = 0; c < table->Model()->columnCount(); ++c) {
                const QString text = table->Model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
                // The 8 pixels are room for the margins around the text: a header 62 pixels wide
                // needs a column of at least 70. The header's own font is measured, since it may
                // differ from that of the cells.
                QVERIFY2(header.horizontalAdvance(text) + 8 <= table->ColumnWidth(c),
                         qPrintable(QStringLiteral("%1: %2").arg(table->objectName(), text)));
            }
        }
        const QFontMetrics cells(w.form->vstAllIdentifiers->font());
        for (const QString& status : {QStringLiteral("Misaligned (odd address)"), QStringLiteral("Misaligned (to DWord)"),
                                      QStringLiteral("Misaligned (for its type)")})
            QVERIFY(cells.horizontalAdvance(status) + 6 <= w.form->vstAllIdentifiers->ColumnWidth(2));
        QVERIFY(cells.horizontalAdvance(QStringLiteral("Must be aligned")) + 6 <= w.form->vstFiles->ColumnWidth(2));
        QCOMPARE(w.form->vstAllIdentifiers->textElideMode(), Qt::ElideRight);
    }

    void onlyTheLowestBandGrows()
    {
        QTemporaryDir dir;
        auto w = Start({}, dir);
        TfrmQuorvane& f = *w.form;
        const auto place = [&f](const QWidget* c) { return QRect(c->mapTo(static_cast<QWidget*>(&f), QPoint()), c->size()); };
        // Controls of the right-hand column keep their distance from the right edge.
        const auto fromRight = [&](const QWidget* c) {
            // The x of this rectangle is the distance from the form's right edge to the control's
            // left edge, not a position. With a form 1015 wide and a control at 900 it is 115;
            // after 200 more pixels the control must be at 1100 to give 115 again. The form's
            // width is read at each call, so the same lambda serves before and after the resize.
            const QRect r = place(c);
            return QRect(f.width() - r.left(), r.top(), r.width(), r.height());
        };
        const QList<const QWidget*> anchored{
            f.btnAddLstFile, f.rdgrpNotificationType, f.lbeSearchForAllIdentifiers, f.rdgrpSearchAllSource,
            f.chkCaseSensitiveAllIndentifiers, f.btnNotifyOnSelectedIdentifiers, f.lbeSearchForIdentifier,
            f.btnAddIdentifier, f.btnRemoveIdentifier, f.rdgrpSearchSource, f.chkCaseSensitiveIdentifiers,
            f.lbeIdentifierName};
        QList<QRect> before;
        for (const QWidget* c : anchored)
            before << fromRight(c);
        const QRect files = place(f.vstFiles);
        const QRect all = place(f.vstAllIdentifiers);
        const QRect notify = place(f.vstIdentifiers);
        const int spacing = f.rdgrpSearchSource->Item(1)->y() - f.rdgrpSearchSource->Item(0)->y();

        f.resize(f.width() + 200, f.height() + 300);
        // Layout happens in the event loop, so this check waits for it. Once the lowest band has
        // its 300 pixels the pass is done, and the checks that follow can compare at once.
        QTRY_COMPARE(place(f.vstIdentifiers).height(), notify.height() + 300);
        QCOMPARE(place(f.vstFiles).height(), files.height());
        QCOMPARE(place(f.vstAllIdentifiers).top(), all.top());
        QCOMPARE(place(f.vstAllIdentifiers).height(), all.height());
        QCOMPARE(place(f.vstIdentifiers).top(), notify.top());
        QCOMPARE(place(f.vstFiles).width(), files.width() + 200);
        // The whole rectangle is compared, so the controls beside the growing band must also keep
        // their top and their size, not just their distance from the edge.
        for (int i = 0; i < anchored.size(); ++i)
            QCOMPARE(fromRight(anchored[i]), before[i]);
        QCOMPARE(f.rdgrpSearchSource->Item(1)->y() - f.rdgrpSearchSource->Item(0)->y(), spacing);
    }

    void placeholdersAreSilver()
    {
        QTemporaryDir dir;
        auto w = Start({}, dir);
        for (QWidget* panel : {static_cast<QWidget*>(w.form->pnlSearchAll), static_cast<QWidget*>(w.form->pnlSearch)}) {
            QVERIFY(panel->isVisible());
            // grab() renders the panel into an image of its own, so other windows covering it on
            // the screen cannot change the result.
            const QImage image = panel->grab().toImage();
            int darkest = 255;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    darkest = std::min(darkest, qGray(image.pixel(x, y)));
            // The caption is drawn (something darker than the white background), and
            // nothing of it is darker than silver's antialiased edge could make it.
            QVERIFY2(darkest < 235, qPrintable(QString::number(darkest)));
            // Silver has a grey value of 192. The limit of 150 leaves room for darker edge pixels,
            // while a caption in black or dark grey falls below it.
            QVERIFY2(darkest >= 150, qPrintable(QString::number(darkest)));
        }
    }

    void listingArgumentFillsTheTable()
    {
        QTemporaryDir dir;
        const QString path = WriteFile(dir, QStringLiteral("app.lst"), kListing);
        auto w = Start({path}, dir);
        auto* t = w.form->vstAllIdentifiers;
        // COUNTER is dropped: the variable counter came first
        QCOMPARE(t->RowCount(), 5);
        QCOMPARE(w.form->lblAllIdentifiers->text(),
                 QStringLiteral("All available identifiers (File: ") + path + QStringLiteral(") :"));
        QCOMPARE(w.form->LoadedLstFile.FilePath, path);
        // The columns are kind, name, status, address and size. Row 1 is flag, the second entry of
        // kListing.
        const QStringList row1 = {t->CellText(1, 0), t->CellText(1, 1), t->CellText(1, 2),
                                  t->CellText(1, 3), t->CellText(1, 4)};
        QCOMPARE(row1, (QStringList{"V", "flag", "Misaligned (odd address)", "0xA0000005", "1"}));
        // 0xA0000012 is even, so it is not an odd address, but 0x12 is 18, which is 4 * 4 + 2: off
        // the DWord boundary.
        QCOMPARE(t->CellText(2, 2), QStringLiteral("Misaligned (to DWord)"));
        QCOMPARE(t->CellText(3, 4), QStringLiteral("1/8"));
        QCOMPARE(t->CellText(4, 0), QStringLiteral("C"));
        QCOMPARE(t->CellText(4, 2), QStringLiteral("Aligned"));
        for (const auto& m : w.platform->messages) // only the check run may speak
            QVERIFY2(m.icon != TMsgIcon::Error, qPrintable(m.text));
    }

    void unusableArgumentLoadsNothingSilently_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::newRow("empty") << QString();
        // FOLDER and MISSING are markers. The temporary folder does not exist until the test
        // itself runs, so the test replaces them with real paths.
        QTest::newRow("folder") << QStringLiteral("FOLDER");
        QTest::newRow("missing") << QStringLiteral("MISSING");
    }

    void unusableArgumentLoadsNothingSilently()
    {
        QFETCH(QString, argument);
        QTemporaryDir dir;
        if (argument == QStringLiteral("FOLDER"))
            argument = dir.path();
        else if (argument == QStringLiteral("MISSING"))
            argument = dir.filePath(QStringLiteral("nothing.lst"));
        auto w = Start({argument}, dir);
        QCOMPARE(w.form->vstAllIdentifiers->RowCount(), 0);
        QCOMPARE(w.form->LoadedLstFile.FilePath, QString());
        QCOMPARE(w.form->lblAllIdentifiers->text(), QStringLiteral("All available identifiers:"));
        // Other messages are allowed here; only a text with "Cannot" would mean that the argument
        // was reported as a failure.
        for (const auto& m : w.platform->messages)
            QVERIFY2(!m.text.contains(QStringLiteral("Cannot")), qPrintable(m.text));
    }

    void unreadableListingGoesToTheErrorReport()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("socket.lst"));
        const int fd = BindSocket(path);
        QVERIFY(fd >= 0);
        // A failing QVERIFY or QCOMPARE returns from the test at once; the guard closes the
        // descriptor on those paths too.
        const auto closeSocket = qScopeGuard([fd] { ::close(fd); });
        auto w = Start({path}, dir);
        QVERIFY(!w.platform->messages.empty());
        const auto& m = w.platform->messages.front();
        QCOMPARE(m.caption, QStringLiteral("Quorvane"));
        QCOMPARE(m.icon, TMsgIcon::Error);
        QCOMPARE(m.buttons, TMsgButtons::Ok);
        QVERIFY2(m.text.contains(path), qPrintable(m.text));
        // A failed load must leave no half state: the table, the list behind it, its path and the
        // label all look as if no argument had been given.
        QCOMPARE(w.form->vstAllIdentifiers->RowCount(), 0);
        QCOMPARE(w.form->LoadedLstFile.Count(), 0);
        QVERIFY(w.form->LoadedLstFile.FilePath.isEmpty());
        QCOMPARE(w.form->lblAllIdentifiers->text(), QStringLiteral("All available identifiers:"));
    }

    // The start-up error box (an unreadable file given on the command line) is centred
    // on the window where the stored geometry puts it, not where it stood before.
    void startupErrorBoxIsCentredOnTheRestoredWindow()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("socket.lst"));
        const int fd = BindSocket(path);
        QVERIFY(fd >= 0);
        const auto closeSocket = qScopeGuard([fd] { ::close(fd); });
        QDir().mkpath(dir.filePath(QStringLiteral("exe")));
        // Has to be written before the form starts, and into the folder made one line earlier.
        // Top=60 gives a position that is checked below, so a box centred on the window's earlier
        // place is told apart from one centred on the restored place.
        WriteFile(dir, QStringLiteral("exe/QuorvaneSettings.ini"),
                  "[Window]\r\nLeft=0\r\nTop=60\r\nWidth=1015\r\nHeight=540\r\n");

        // The real desktop's boxes; the box is read and closed once it shows.
        TfrmQuorvane form(TCommandLine({path}), nullptr,
                          TStateLocations{dir.filePath(QStringLiteral("exe")), dir.filePath(QStringLiteral("cfg"))});
        QPoint boxCentre, windowCentre;
        QString boxText;
        QTimer poll;
        poll.setInterval(10);
        // The message box runs its own event loop inside the start-up handler, and timers still
        // fire there, so this poll can reach it. The position and text are copied before done(),
        // which ends that loop and lets the handler go on.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            boxCentre = box->frameGeometry().center();
            boxText = box->text();
            box->done(QMessageBox::Ok);
        });
        poll.start();
        form.show();
        // Both conditions are needed: the timer being off does not show that a box appeared, and a
        // captured text does not show that start-up has come to its end.
        QTRY_VERIFY_WITH_TIMEOUT(!form.tmrStartup->Enabled() && !boxText.isEmpty(), 10000);
        QVERIFY2(boxText.contains(path), qPrintable(boxText));
        QCOMPARE(form.pos(), QPoint(0, 60));
        windowCentre = form.frameGeometry().center();
        // Centres are whole pixels, so rounding can shift them: 1 pixel off on each axis adds up
        // to 2 and still passes.
        QVERIFY2((boxCentre - windowCentre).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("box centre %1,%2, window centre %3,%4")
                                .arg(boxCentre.x()).arg(boxCentre.y()).arg(windowCentre.x()).arg(windowCentre.y())));
    }

    void handlerFailureEndsOnlyThatHandler()
    {
        QTemporaryDir dir;
        auto w = Start({}, dir);
        bool after = false;
        w.form->Guard([&] {
            w.form->LoadListing(dir.filePath(QStringLiteral("gone.lst")), w.form->LoadedLstFile,
                                w.form->vstAllIdentifiers, w.form->lblAllIdentifiers);
            // Reached only if LoadListing returns normally. The missing file must leave the lambda
            // early, and Guard has to turn that into a single message instead of letting it out to
            // the caller.
            after = true;
        });
        QVERIFY(!after);
        QCOMPARE(w.platform->messages.size(), size_t(1));
        QVERIFY(w.platform->LastText().contains(QStringLiteral("gone.lst")));
        // the window goes on working
        const QString path = WriteFile(dir, QStringLiteral("app.lst"), kListing);
        w.form->Guard([&] {
            w.form->LoadListing(path, w.form->LoadedLstFile, w.form->vstAllIdentifiers,
                                w.form->lblAllIdentifiers);
        });
        QCOMPARE(w.form->vstAllIdentifiers->RowCount(), 5);
    }

    void timerArmingDoesNotRestart()
    {
        TTimer timer(200);
        timer.SetEnabled(true);
        // No event loop runs here, so the timer cannot fire however slow the machine:
        // wait until its countdown has visibly advanced, then re-arm.
        while (timer.RemainingTime() > 150)
            QThread::msleep(5);
        const int before = timer.RemainingTime();
        timer.SetEnabled(true); // re-arming must not push the countdown back
        QVERIFY2(timer.RemainingTime() <= before, qPrintable(QString::number(timer.RemainingTime())));
        QVERIFY(timer.Enabled());
        timer.SetEnabled(false);
        // -1 is the value QTimer uses for a timer that is not running, as opposed to 0 for one
        // that is overdue.
        QCOMPARE(timer.RemainingTime(), -1);
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"

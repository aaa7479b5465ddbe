// Start-up: the listing named as argument 1 fills the all-identifiers table.

#include "mainwindow/QuorvaneMainForm.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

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

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write(content);
    return path;
}

struct Window {
    TScriptedPlatform* platform;
    std::unique_ptr<TfrmQuorvane> form;
};

Window Start(const QStringList& args, const QTemporaryDir& stateDir)
{
    auto platform = std::make_unique<TScriptedPlatform>();
    auto* raw = platform.get();
    auto form = std::make_unique<TfrmQuorvane>(
        TCommandLine(args), std::move(platform),
        TStateLocations{stateDir.filePath(QStringLiteral("exe")), stateDir.filePath(QStringLiteral("cfg"))});
    QDir().mkpath(stateDir.filePath(QStringLiteral("exe")));
    form->show();
    // the start-up timer fires once the event loop runs
    QElapsedTimer clock;
    clock.start();
    while (form->tmrStartup->Enabled() && clock.elapsed() < 5000)
        QTest::qWait(5);
    QTest::qWait(20);
    return {raw, std::move(form)};
}

} // namespace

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
        QVERIFY(left(w.form->btnAddLstFile) > left(w.form->vstFiles) + w.form->vstFiles->width() - 1);
        QVERIFY(left(w.form->lbeIdentifierName) > left(w.form->vstIdentifiers) + w.form->vstIdentifiers->width() - 1);
        QCOMPARE(w.form->vstAllIdentifiers->model()->headerData(4, Qt::Horizontal).toString(),
                 QStringLiteral("Size [B]"));
        QVERIFY(w.platform->messages.empty());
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
        const QStringList row1 = {t->CellText(1, 0), t->CellText(1, 1), t->CellText(1, 2),
                                  t->CellText(1, 3), t->CellText(1, 4)};
        QCOMPARE(row1, (QStringList{"V", "flag", "Misaligned (odd address)", "0xA0000005", "1"}));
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
        for (const auto& m : w.platform->messages)
            QVERIFY2(!m.text.contains(QStringLiteral("Cannot")), qPrintable(m.text));
    }

    void unreadableListingGoesToTheErrorReport()
    {
        QTemporaryDir dir;
        // A socket exists and is no folder, yet cannot be opened as a file, even by root.
        const QString path = dir.filePath(QStringLiteral("socket.lst"));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        QVERIFY(size_t(native.size()) < sizeof(address.sun_path));
        std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
        QVERIFY(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0);
        const auto closeSocket = qScopeGuard([fd] { ::close(fd); });
        auto w = Start({path}, dir);
        QVERIFY(!w.platform->messages.empty());
        const auto& m = w.platform->messages.front();
        QCOMPARE(m.caption, QStringLiteral("Quorvane"));
        QCOMPARE(m.icon, TMsgIcon::Error);
        QCOMPARE(m.buttons, TMsgButtons::Ok);
        QVERIFY2(m.text.contains(path), qPrintable(m.text));
        QCOMPARE(w.form->vstAllIdentifiers->RowCount(), 0);
        QCOMPARE(w.form->LoadedLstFile, TLstFile());
        QCOMPARE(w.form->lblAllIdentifiers->text(), QStringLiteral("All available identifiers:"));
    }

    void handlerFailureEndsOnlyThatHandler()
    {
        QTemporaryDir dir;
        auto w = Start({}, dir);
        bool after = false;
        w.form->Guard([&] {
            w.form->LoadListing(dir.filePath(QStringLiteral("gone.lst")), w.form->LoadedLstFile,
                                w.form->vstAllIdentifiers, w.form->lblAllIdentifiers);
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
        QTest::qWait(100);
        timer.SetEnabled(true); // re-arming must not push the countdown back
        // at least 100 ms have passed since the first arming; a coarse timer may
        // round its remaining time up by a few percent
        QVERIFY2(timer.RemainingTime() <= 170, qPrintable(QString::number(timer.RemainingTime())));
        timer.SetEnabled(false);
        QCOMPARE(timer.RemainingTime(), -1);
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"

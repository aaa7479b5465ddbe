// The check run at start-up: tracked or not, add, skip or ask, report, auto-close.

#include "tests/mainwindow/TestSupport.h"

#include <QtTest>

using namespace quorvane_test;

namespace {

const QStringList kVariables = {EntryLine("0xA0000000", "4", "varOk"),
                                EntryLine("0xA0000001", "1", "varOdd"),
                                EntryLine("0xA0000002", "2", "varDw")};

QString Question(const QString& path)
{
    return "This file: \r\n" + path
           + "\r\nis not currently in the list of files. Do you want to add it now?";
}

// State files in the window's default places: a list tracking `tracked` (when not
// empty) with names and type 0, and the settings' "Settings" keys.
struct TCheckWindow : TWindowFixture {
    bool Prepare(const QString& tracked, const QStringList& names, const QByteArray& settingsKeys)
    {
        if (!dir.isValid() || !QDir(dir.path()).mkpath("exe"))
            return false;
        QByteArray list;
        if (!tracked.isEmpty()) {
            list = "[" + tracked.toUtf8() + "]\r\nIdentifierCount=" + QByteArray::number(names.size())
                   + "\r\n";
            for (int j = 0; j < names.size(); ++j)
                list += "Id_" + QByteArray::number(j) + "=" + names[j].toUtf8() + "\r\n";
        }
        return WriteBytes(Path("exe/Quorvane.ini"), list)
               && WriteBytes(Path("exe/QuorvaneSettings.ini"), "[Settings]\r\n" + settingsKeys);
    }
    QStringList Texts() const
    {
        QStringList texts;
        for (const auto& m : platform->messages)
            texts << m.text;
        return texts;
    }
    QByteArray ListFile() const
    {
        QFile f(Path("exe/Quorvane.ini"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

const QByteArray kBoxAndClose = "ReportWithMessageDialog=1\r\nAutoClose=1\r\n";

} // namespace

class TestCheckRun : public QObject {
    Q_OBJECT

private slots:
    void hideBoxesAgreeWithTheRowsAfterTheQuestion()
    {
        // "Hide Byte Sized Items" stored ticked: its pass runs while the add question
        // is open (no file selected yet, so it hides nothing); once the check run has
        // selected the added file, the byte-sized row must go.
        TCheckWindow w;
        const QString listing = w.WriteListing("app.lst", kVariables);
        QVERIFY(w.Prepare(QString(), {}, "HideByteSizedItems=1\r\n"));
        w.BeforeShow = [&w](TfrmQuorvane&) {
            w.platform->onMessage = [](const TScriptedPlatform::Message& m) {
                if (m.buttons == TMsgButtons::YesNo)
                    QTest::qWait(400); // the user reads the question; timers fire meanwhile
            };
        };
        QVERIFY(w.Start({listing}));
        QCOMPARE(w.Texts(), QStringList{Question(listing)});
        QCOMPARE(w.window->SelectedFileIndex(), 0);
        QVERIFY(w.window->chkHideByteSizedItems->isChecked());
        QTRY_VERIFY_WITH_TIMEOUT(!w.window->vstAllIdentifiers->IsRowVisible(1), 10000);
        QVERIFY(w.window->vstAllIdentifiers->IsRowVisible(0));
        QVERIFY(w.window->vstAllIdentifiers->IsRowVisible(2));
    }

    void listingChangedWhileTheQuestionIsOpenIsReadAgain()
    {
        // The check run's own load may use what the start-up read only while the file
        // is as it was then: here the build rewrites it while the user reads the question.
        TCheckWindow w;
        const QString listing = w.WriteListing("app.lst", kVariables);
        QVERIFY(w.Prepare(QString(), {}, "ReportWithMessageDialog=1\r\nReportOnAllMisaligned=1\r\n"));
        w.BeforeShow = [&w, listing](TfrmQuorvane&) {
            w.platform->onMessage = [&w, listing](const TScriptedPlatform::Message& m) {
                if (m.buttons == TMsgButtons::YesNo)
                    QVERIFY(w.WriteListing("app.lst", {EntryLine("0xA0000005", "1", "rebuiltOdd")}) == listing);
            };
        };
        QVERIFY(w.Start({listing}));
        QCOMPARE(w.Texts(), (QStringList{Question(listing), "Misaligned identifiers: \r\nrebuiltOdd\r\n"}));
        QCOMPARE(w.window->LoadedLstFile.Count(), 1);
        QCOMPARE(w.window->vstAllIdentifiers->RowCount(), 1);
    }

    void trackedListingIsCheckedWhateverArgument4Says_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::newRow("absent") << QString();
        QTest::newRow("add") << "add";
        QTest::newRow("skipadd") << "skipadd";
        QTest::newRow("capitals") << "ADD";
    }
    void trackedListingIsCheckedWhateverArgument4Says()
    {
        QFETCH(QString, choice);
        TCheckWindow w;
        const QString listing = w.WriteListing("app.lst", kVariables);
        QVERIFY(w.Prepare(listing, {"varDw", "varOk"}, kBoxAndClose));
        QVERIFY(w.Start({listing, "", "", choice}));

        QCOMPARE(w.Texts(), QStringList{"Misaligned identifiers: \r\nvarDw\r\n"});
        QCOMPARE(w.window->SelectedFileIndex(), 0);
        QCOMPARE(w.window->LstFiles.Count(), 1);
        // Re-evaluated against the listing, no longer the restored placeholders.
        QStringList statuses;
        w.window->LstFiles.GetStatuses(0, statuses);
        QCOMPARE(statuses, (QStringList{"Misaligned (to DWord)", "Aligned"}));
        QVERIFY(!w.window->isVisible());
    }

    void trackedInOtherCaseCountsAsTracked()
    {
        TCheckWindow w;
        const QString listing = w.WriteListing("app.lst", kVariables);
        // Where names are case-sensitive, the tracked path is its own file and is what loads.
        const QString tracked = w.WriteListing("APP.LST", {EntryLine("0xA0000003", "1", "varOk")});
        QVERIFY(w.Prepare(tracked, {"varOk"}, "ReportWithMessageDialog=1\r\n"));
        QVERIFY(w.Start({listing}));
        QCOMPARE(w.Texts(), QStringList{"Misaligned identifiers: \r\nvarOk\r\n"});
        QCOMPARE(w.window->LstFiles.Count(), 1);
        QCOMPARE(w.window->LoadedLstFile.FilePath, tracked);
        QVERIFY(w.window->isVisible());
    }

    void addTracksTheListingWithoutAQuestion()
    {
        TCheckWindow w;
        const QString listing = w.WriteListing("app.lst", kVariables);
        QVERIFY(w.Prepare(w.Path("elsewhere.lst"), {"x"}, "ReportWithMessageDialog=1\r\n"));
        QVERIFY(w.Start({listing, "", "", "add"}));

        QCOMPARE(w.Texts(), QStringList{"Misaligned identifiers: \r\n"});
        QCOMPARE(w.window->LstFiles.Count(), 2);
        const TLstFile added = w.window->LstFiles.GetLstFile(1);
        QCOMPARE(added.FilePath, listing);
        QVERIFY(added.Names.isEmpty());
        QCOMPARE(added.NotificationType, quint32(0));
        QCOMPARE(w.window->vstFiles->RowCount(), 2);
        QCOMPARE(w.window->vstFiles->SelectedRows(), std::vector<int>{1});
        QCOMPARE(w.window->LoadedLstFile.FilePath, listing);
    }

    // The tracked file named relatively is the same file: no second entry. An untracked
    // one named relatively is stored as given.
    void relativePathOfTrackedFileIsTrackedNewOneStoredAsGiven()
    {
        TCheckWindow w;
        const QString listing = w.WriteListing("app.lst", kVariables);
        w.WriteListing("new.lst", kVariables);
        QVERIFY(w.Prepare(listing, {"varOdd"}, "AutoClose=1\r\n"));
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(w.dir.path()));
        const QByteArray before = w.ListFile();
        const bool started = w.Start({"app.lst", "", "", "add"});
        QDir::setCurrent(previous);
        QVERIFY(started);
        QCOMPARE(w.window->LstFiles.Count(), 1);
        QVERIFY(!w.window->isVisible());
        // Nothing changed in the window: the close leaves the file byte for byte.
        QCOMPARE(w.ListFile(), before);

        TCheckWindow second;
        QVERIFY(QDir(second.dir.path()).mkpath("exe"));
        QVERIFY(WriteBytes(second.Path("exe/Quorvane.ini"), w.ListFile()));
        QVERIFY(WriteBytes(second.Path("exe/QuorvaneSettings.ini"), "[Settings]\r\nAutoClose=1\r\n"));
        QVERIFY(QDir::setCurrent(w.dir.path()));
        const bool again = second.Start({"new.lst", "", "", "add"});
        QDir::setCurrent(previous);
        QVERIFY(again);
        QCOMPARE(second.window->LstFiles.Count(), 2);
        QCOMPARE(second.window->LstFiles.GetPath(1), QStringLiteral("new.lst"));
        const QByteArray list = second.ListFile();
        QVERIFY2(list.contains("[" + listing.toUtf8() + "]") && list.contains("[new.lst]"),
                 list.constData());
    }

    void untrackedListingSkippedOrAsked_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<int>("answer"); // -1: nothing is asked
        QTest::addColumn<bool>("added");
        QTest::newRow("skipadd") << "skipadd" << -1 << false;
        QTest::newRow("asked, Yes") << QString() << int(TMsgAnswer::Yes) << true;
        QTest::newRow("asked, No") << QString() << int(TMsgAnswer::No) << false;
        QTest::newRow("other text asks, No") << "Add" << int(TMsgAnswer::No) << false;
    }
    void untrackedListingSkippedOrAsked()
    {
        QFETCH(QString, choice);
        QFETCH(int, answer);
        QFETCH(bool, added);
        TCheckWindow w;
        const QString listing = w.WriteListing("app.lst", kVariables);
        QVERIFY(w.Prepare(QString(), {}, "ReportWithMessageDialog=1\r\n"));
        // The answer must be scripted before the start-up timer asks, so the window is
        // built here rather than by the fixture's Start().
        auto scripted = std::make_unique<TScriptedPlatform>();
        w.platform = scripted.get();
        if (answer >= 0)
            w.platform->answers.push_back(TMsgAnswer(answer));
        w.window = std::make_unique<TfrmQuorvane>(TCommandLine({listing, "", "", choice}),
                                                  std::move(scripted), w.Locations());
        w.window->show();
        QVERIFY(QTest::qWaitFor([&] { return !w.window->tmrStartup->Enabled(); }, 10000));

        QStringList expected;
        if (answer >= 0) {
            expected << Question(listing);
            QCOMPARE(w.platform->messages[0].icon, TMsgIcon::Question);
            QCOMPARE(w.platform->messages[0].buttons, TMsgButtons::YesNo);
        }
        expected << (added ? QStringLiteral("Misaligned identifiers: \r\n")
                           : "File not added for notifications: \"" + listing + "\"");
        QCOMPARE(w.Texts(), expected);
        QCOMPARE(w.window->LstFiles.Count(), added ? 1 : 0);
        QCOMPARE(w.window->SelectedFileIndex(), added ? 0 : -1);
    }

    void noArgumentReportsNothingAndStaysOpen()
    {
        TCheckWindow w;
        QVERIFY(w.Prepare(w.WriteListing("app.lst", kVariables), {"varOdd"},
                          kBoxAndClose + "SaveReportAsLstMisaligned=1\r\n"));
        QVERIFY(w.Start({}));
        QVERIFY(w.platform->messages.empty());
        QVERIFY(w.window->isVisible());
        QCOMPARE(w.window->SelectedFileIndex(), -1);
        QCOMPARE(w.window->LstFiles.Count(), 1);
    }

    void missingListingIsReportedAndAutoCloses()
    {
        TCheckWindow w;
        QVERIFY(w.Prepare(QString(), {}, kBoxAndClose));
        const QString missing = w.Path("gone.lst");
        QVERIFY(w.Start({missing}));
        QCOMPARE(w.Texts(), QStringList{"Input file not found: \"" + missing + "\""});
        QVERIFY(!w.window->isVisible());
    }

    // A tracked listing that cannot be read: the Part's error box, and the window stays
    // open; in a run that closes itself nobody would answer the box, so the message goes
    // to standard error, the window closes and the exit code says it failed.
    void unreadableTrackedListingEndsTheRun_data()
    {
        QTest::addColumn<bool>("autoClose");
        QTest::newRow("interactive") << false;
        QTest::newRow("AutoClose") << true;
    }
    void unreadableTrackedListingEndsTheRun()
    {
        QFETCH(bool, autoClose);
        TCheckWindow w;
        const QString listing = w.WriteListing("app.lst", kVariables);
        const QString tracked = w.Path("APP.LST"); // tracked in other case, no such file
        QVERIFY(w.Prepare(tracked, {"varOdd", "varDw"},
                          autoClose ? kBoxAndClose : QByteArray("ReportWithMessageDialog=1\r\n")));
        QStringList errors;
        w.BeforeShow = [&errors](TfrmQuorvane& window) {
            window.ErrorOutput = [&errors](const QString& line) { errors << line; };
        };
        QVERIFY(w.Start({listing}));

        if (autoClose) {
            QCOMPARE(w.platform->messages.size(), size_t(0));
            QCOMPARE(errors.size(), 1);
            QVERIFY2(errors[0].startsWith("Quorvane: ") && errors[0].contains(tracked), qPrintable(errors[0]));
            QVERIFY(!w.window->isVisible());
            QCOMPARE(w.window->ExitCode, 2);
            return;
        }
        // No report, no close.
        QCOMPARE(w.platform->messages.size(), size_t(1));
        QVERIFY2(w.platform->messages[0].text.contains(tracked),
                 qPrintable(w.platform->messages[0].text));
        QCOMPARE(w.platform->messages[0].icon, TMsgIcon::Error);
        QVERIFY(errors.isEmpty());
        QVERIFY(w.window->isVisible());
        QCOMPARE(w.window->SelectedFileIndex(), 0);
        QCOMPARE(w.window->vstIdentifiers->RowCount(), 2);
        QCOMPARE(w.window->ExitCode, 0);
    }

    // Whatever fails in a run that closes itself, no error box waits: the message names
    // the file on standard error and the process exits with 2. The report box that the
    // settings ask for still shows; a run without failures exits 0.
    void autoCloseRunNeverWaitsOnAnErrorBox_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QStringList>("boxes");    // texts of the boxes shown, in order
        QTest::addColumn<QString>("errorNames");    // what the standard error line names
        QTest::addColumn<int>("exitCode");
        QTest::newRow("no failure") << "" << QStringList{"Misaligned identifiers: \r\nvarOdd\r\n"}
                                    << "" << 0;
        QTest::newRow("state files unwritable")
            << "state" << QStringList{"Misaligned identifiers: \r\nvarOdd\r\n"} << "Quorvane.ini" << 2;
        QTest::newRow("report file unwritable")
            << "report" << QStringList{"Misaligned identifiers: \r\nvarOdd\r\n"} << "app.lst.misaligned" << 2;
        QTest::newRow("listing missing") << "missing" << QStringList{"Input file not found: \"%1\""}
                                         << "Input file not found" << 2;
        QTest::newRow("binary listing") << "binary" << QStringList{} << "app.lst" << 2;
        QTest::newRow("no location table") << "text" << QStringList{} << "app.lst" << 2;
    }
    void autoCloseRunNeverWaitsOnAnErrorBox()
    {
        QFETCH(QString, failure);
        QFETCH(QStringList, boxes);
        QFETCH(QString, errorNames);
        QFETCH(int, exitCode);
        TCheckWindow w;
        QString listing = w.WriteListing("app.lst", kVariables);
        QByteArray settings = kBoxAndClose + "SaveReportAsLstMisaligned=1\r\n";
        if (failure == "binary")
            QVERIFY(WriteBytes(listing, QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)));
        if (failure == "text")
            QVERIFY(WriteBytes(listing, "just some text\r\nand no location table\r\n"));
        if (failure == "missing")
            QVERIFY(QFile::remove(listing));
        if (failure == "report") // a folder where the report file goes
            QVERIFY(QDir().mkpath(listing + ".misaligned"));
        QVERIFY(w.Prepare(failure == "missing" ? QString() : listing, {"varOdd"}, settings));
        QStringList errors;
        w.BeforeShow = [&](TfrmQuorvane& window) {
            window.ErrorOutput = [&errors](const QString& line) { errors << line; };
            // Once the state is restored (the report box comes after), a folder where
            // the list file is to be written, and a change to write there (a close
            // without one writes nothing).
            if (failure == "state")
                w.platform->onMessage = [&w, &window](const TScriptedPlatform::Message&) {
                    if (QFile::remove(w.Path("exe/Quorvane.ini")))
                        QDir().mkpath(w.Path("exe/Quorvane.ini"));
                    TLstFile entry = window.LstFiles.GetLstFile(0);
                    entry.Names << QStringLiteral("varNew");
                    window.LstFiles.SetLstFile(0, entry);
                };
        };
        QVERIFY(w.Start({listing}));
        QTRY_VERIFY_WITH_TIMEOUT(!w.window->isVisible(), 10000);

        QStringList expected;
        for (const QString& box : boxes)
            expected << (box.contains("%1") ? box.arg(listing) : box);
        QCOMPARE(w.Texts(), expected);
        if (errorNames.isEmpty()) {
            QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        } else {
            QCOMPARE(errors.size(), 1);
            QVERIFY2(errors[0].startsWith("Quorvane: ") && errors[0].contains(errorNames), qPrintable(errors[0]));
            QVERIFY(!errors[0].contains('\r') && !errors[0].contains('\n'));
        }
        QCOMPARE(w.window->ExitCode, exitCode);
        if (failure == "binary" || failure == "text") {
            // Nothing tracked but what was; the reason is in the report file, as a
            // missing file's notice would be.
            QCOMPARE(w.window->LstFiles.Count(), 1);
            QCOMPARE(w.window->SelectedFileIndex(), -1);
            QFile report(listing + ".misaligned");
            QVERIFY(report.open(QIODevice::ReadOnly));
            const QByteArray text = report.readAll();
            QVERIFY2(text.contains(failure == "binary" ? "binary file, not a compiler listing"
                                                       : "no variables or constants location table"),
                     text.constData());
        }
    }
};

QTEST_MAIN(TestCheckRun)
#include "tst_checkrun.moc"

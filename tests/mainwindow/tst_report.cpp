// The report from the window: "Generate report", notices, outputs and their failures.

#include "tests/mainwindow/TestSupport.h"

#include <QtTest>

using namespace quorvane_test;

namespace {

// Arguments are address, size and name. varOk sits on a multiple of four and counts as aligned;
// varOdd has an odd address; varDw, two bytes at an address ending in 2, is also reported as
// misaligned. Changing an address here changes the expected texts below.
const QStringList kVariables = {EntryLine("0xA0000000", "4", "varOk"),
                                EntryLine("0xA0000001", "1", "varOdd"),
                                EntryLine("0xA0000002", "2", "varDw")};
// An odd address in the constants section, so a report can show entries from both sections.
const QStringList kConstants = {EntryLine("0xB0000003", "4", "constOdd")};

// The "<missing>" marker keeps an absent file apart from an empty one. The headers test relies on
// this when it expects a file of zero bytes.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A window whose list file tracks app.lst with the given names and type, and whose
// settings file holds the given "Settings" keys; started without arguments.
struct TReportWindow : TWindowFixture {
    // Absolute path of the tracked app.lst, set by Open. Its report file is this path plus
    // ".misaligned".
    QString listing;
    QString userFile;
    // Counts the timestamps taken and doubles as their seconds, so the expected stamps show the
    // order in which outputs were written.
    int clockCalls = 0;

    // Writes the listing, the list file and the settings before Start, because the window picks
    // them up as it starts. Returns false rather than asserting, since QVERIFY in a helper would
    // leave only the helper and the test would run on.
    bool Open(const QStringList& names, int type, const QByteArray& settingsKeys)
    {
        if (!dir.isValid() || !QDir(dir.path()).mkpath("exe"))
            return false;
        listing = WriteListing("app.lst", kVariables, kConstants);
        userFile = Path("user report.txt");
        // The count must match the Id_ keys, which are numbered from 0: {"varOdd"} gives
        // IdentifierCount=1 and Id_0=varOdd. An empty list gives a count of 0 and no Id_ key.
        QByteArray list = "[" + listing.toUtf8() + "]\r\nIdentifierCount=" + QByteArray::number(names.size()) + "\r\n";
        for (int j = 0; j < names.size(); ++j)
            list += "Id_" + QByteArray::number(j) + "=" + names[j].toUtf8() + "\r\n";
        list += "NotificationType=" + QByteArray::number(type) + "\r\n";
        QByteArray settings = "[Settings]\r\n" + settingsKeys;
        // The keys are constants, but the folder is known only at run time, so $USER stands in for
        // the path until here. Keys without it pass through unchanged.
        settings.replace("$USER", userFile.toUtf8());
        if (!WriteBytes(Path("exe/Quorvane.ini"), list)
            || !WriteBytes(Path("exe/QuorvaneSettings.ini"), settings) || !Start())
            return false;
        // Replaces the clock once the window exists. The count goes up before it is used, so the
        // first stamp reads 14:05:01 and the next 14:05:02. QTime accepts seconds only up to 59,
        // which limits a test to that many stamps.
        window->Now = [this] {
            ++clockCalls;
            return QDateTime(QDate(2024, 3, 7), QTime(14, 5, clockCalls));
        };
        return true;
    }
    // Gives the texts of all boxes in the order shown. Comparing the whole list also proves that
    // no further box appeared.
    QStringList Texts() const
    {
        QStringList texts;
        for (const auto& m : platform->messages)
            texts << m.text;
        return texts;
    }
};

// Switches on the box, the file beside the listing and the user-defined file together; Open fills
// in $USER.
const QByteArray kAllOutputs = "ReportWithMessageDialog=1\r\nSaveReportAsLstMisaligned=1\r\n"
                               "SaveReportAsUserDefined=1\r\nUserDefinedFile=$USER\r\n";

} // namespace

// Each test opens its own TReportWindow, so folder, messages and clock start afresh and no test
// depends on another having run.
class TestReport : public QObject {
    Q_OBJECT

private slots:
    // The menu handler works from the selected row, unlike GenerateReport, which is given a path.
    // With every output on, the refusal must still be one error box and no file.
    void noRowSelectedRefusesWhateverTheSettings()
    {
        TReportWindow w;
        QVERIFY(w.Open({"varOdd"}, 0, kAllOutputs + "StartReportWithTimestamp=1\r\n"));
        // Checks the precondition: starting without arguments leaves the tracked file unselected.
        QCOMPARE(w.window->SelectedFileIndex(), -1);
        w.window->Generatereport1Click();
        QCOMPARE(w.Texts(), QStringList{"No lst file is selected."});
        QCOMPARE(w.platform->messages.back().icon, TMsgIcon::Error);
        QVERIFY(!QFile::exists(w.userFile));
        QVERIFY(!QFile::exists(w.listing + ".misaligned"));
    }

    // The list names constOdd first and includes the aligned varOk, so the test shows both the
    // filtering and the ordering of the report.
    void reportGoesToEveryOutputInOrder()
    {
        TReportWindow w;
        QVERIFY(w.Open({"constOdd", "varOdd", "varOk"}, 0,
                       kAllOutputs + "StartReportWithTimestamp=1\r\nSaveAddressesAndSizes=1\r\n"));
        // No row selected: the report selects and loads the tracked file itself.
        w.window->GenerateReport(w.listing);
        QCOMPARE(w.window->SelectedFileIndex(), 0);
        QCOMPARE(w.window->LoadedLstFile.FilePath, w.listing);

        // Lines follow the listing, variables before constants, not the order of the tracked
        // names. varOk is dropped as aligned, and SaveAddressesAndSizes puts the address and size
        // before each name.
        const QByteArray body = "0xA0000001 [1] varOdd\r\n0xB0000003 [4] constOdd\r\n";
        // The timestamp is taken afresh for each file: user-defined first, then the listing's.
        QCOMPARE(ReadAll(w.userFile), "2024.03.07 14:05:01\r\n" + body);
        QCOMPARE(ReadAll(w.listing + ".misaligned"), "2024.03.07 14:05:02\r\n" + body);
        QCOMPARE(w.platform->messages.size(), size_t(1));
        // The box carries the body without a timestamp, although both files start with one.
        QCOMPARE(w.platform->messages[0].text,
                 QString("Misaligned identifiers: \r\n" + QString::fromUtf8(body)));
        QCOMPARE(w.platform->messages[0].icon, TMsgIcon::Information);
        QCOMPARE(w.platform->messages[0].caption, QStringLiteral("Quorvane"));

        // Again from the popup, with a bigger file in the way: replaced, not appended.
        QVERIFY(WriteBytes(w.userFile, QByteArray(10000, 'x')));
        w.window->Generatereport1Click();
        // Seconds 03 and 04 show that the first report took exactly two stamps, one for each file
        // and none for the box.
        QCOMPARE(ReadAll(w.userFile), "2024.03.07 14:05:03\r\n" + body);
        QCOMPARE(ReadAll(w.listing + ".misaligned"), "2024.03.07 14:05:04\r\n" + body);
    }

    // Type 0 reports only misaligned names that are in the list, so an empty list leaves no
    // identifier lines even though the listing has misaligned entries.
    void emptyNotificationListGivesHeadersOnly()
    {
        TReportWindow w;
        QVERIFY(w.Open({}, 0, kAllOutputs + "SaveHeaders=1\r\n"));
        w.window->GenerateReport(w.listing);
        QCOMPARE(ReadAll(w.listing + ".misaligned"),
                 QByteArray("//** Variables locations **\r\n//ADDRESS    SIZE    VARIABLE\r\n"
                            "//----------------------------------------------\r\n"
                            "//** Constants locations **\r\n//ADDRESS    SIZE    CONSTANT\r\n"
                            "//----------------------------------------------\r\n"));
        // The box carries the same body lines as the files.
        QCOMPARE(w.Texts(), QStringList{"Misaligned identifiers: \r\n"
                                        + QString::fromUtf8(ReadAll(w.listing + ".misaligned"))});

        // Without headers it shows its first line alone.
        w.platform->messages.clear();
        // Changed on the running window: the next report must use the current setting, not the
        // value read at start-up.
        w.window->MisalignedSettings.SaveHeaders = false;
        w.window->GenerateReport(w.listing);
        // The file must exist with no content. This also proves that the headers written by the
        // previous report were removed.
        QCOMPARE(ReadAll(w.listing + ".misaligned"), QByteArray());
        QCOMPARE(w.Texts(), QStringList{"Misaligned identifiers: \r\n"});
    }

    // The two causes are a path with no file behind it and a listing that exists but has no
    // section in the list file. Each runs with and without the box.
    void noticeReports_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("box");
        QTest::addColumn<QString>("notice");
        QTest::newRow("missing, box") << "gone.lst" << false << true << "Input file not found: ";
        QTest::newRow("missing, no box") << "gone.lst" << false << false << "Input file not found: ";
        QTest::newRow("untracked, box") << "other.lst" << true << true
                                        << "File not added for notifications: ";
        QTest::newRow("untracked, no box") << "other.lst" << true << false
                                           << "File not added for notifications: ";
    }
    // A notice takes the place of the report body but goes through the same outputs, with the same
    // order and timestamps.
    void noticeReports()
    {
        QFETCH(QString, name);
        QFETCH(bool, exists);
        QFETCH(bool, box);
        QFETCH(QString, notice);
        TReportWindow w;
        QByteArray keys = "SaveReportAsLstMisaligned=1\r\nSaveReportAsUserDefined=1\r\n"
                          "UserDefinedFile=$USER\r\nStartReportWithTimestamp=1\r\n";
        if (box)
            keys += "ReportWithMessageDialog=1\r\n";
        QVERIFY(w.Open({"varOdd"}, 0, keys));
        // Only the "untracked" rows create the file. In both cases the path differs from app.lst,
        // the one tracked listing.
        const QString path = exists ? w.WriteListing(name, kVariables) : w.Path(name);
        const QString text = notice + '"' + path + '"';

        w.window->GenerateReport(path);
        // Without the box setting the notice stays silent on screen, yet the two files checked
        // below are still written.
        QCOMPARE(w.Texts(), box ? QStringList{text} : QStringList{});
        if (box)
            QCOMPARE(w.platform->messages[0].icon, TMsgIcon::Error);
        QCOMPARE(ReadAll(w.userFile), "2024.03.07 14:05:01\r\n" + text.toUtf8() + "\r\n");
        // Written beside the listing even when the listing does not exist.
        QCOMPARE(ReadAll(path + ".misaligned"), "2024.03.07 14:05:02\r\n" + text.toUtf8() + "\r\n");
        // A notice must not select the tracked file as a side effect.
        QCOMPARE(w.window->SelectedFileIndex(), -1);
    }

    // An empty path is not treated as a missing file: no notice appears, even with every output
    // switched on.
    void emptyPathReportsNothing()
    {
        TReportWindow w;
        QVERIFY(w.Open({"varOdd"}, 0, kAllOutputs));
        w.window->GenerateReport(QString());
        QVERIFY(w.platform->messages.empty());
        QVERIFY(!QFile::exists(w.userFile));
    }

    void unwritableReportFile_data()
    {
        QTest::addColumn<QString>("userFile"); // relative to the test folder; "" = empty setting
        QTest::addColumn<bool>("box");
        QTest::newRow("missing folder, box") << "no/such/folder/r.txt" << true;
        QTest::newRow("missing folder, no box") << "no/such/folder/r.txt" << false;
        QTest::newRow("empty path, box") << "" << true;
    }
    void unwritableReportFile()
    {
        QFETCH(QString, userFile);
        QFETCH(bool, box);
        TReportWindow w;
        QByteArray keys = "SaveReportAsLstMisaligned=1\r\nSaveReportAsUserDefined=1\r\nUserDefinedFile=";
        // An empty name stays empty, so the settings line ends right after "UserDefinedFile="
        // instead of naming something in the test folder.
        const QString target = userFile.isEmpty() ? QString() : w.Path(userFile);
        keys += target.toUtf8() + "\r\n";
        if (box)
            keys += "ReportWithMessageDialog=1\r\n";
        QVERIFY(w.Open({"varOdd"}, 0, keys));
        QStringList errorLines;
        // Collects the lines meant for standard error. Set after Open, so anything written during
        // start-up is not counted.
        w.window->ErrorOutput = [&errorLines](const QString& line) { errorLines << line; };

        w.window->GenerateReport(w.listing);
        // The failure ends only that output: the listing's file and the box still come.
        QCOMPARE(ReadAll(w.listing + ".misaligned"), QByteArray("varOdd\r\n"));
        // Standard error names the failure with or without the box, for a build log.
        QCOMPARE(errorLines.size(), 1);
        // Only the start is compared, because the reason after the quoted path may differ between
        // systems.
        QVERIFY2(errorLines[0].startsWith("Quorvane: Exception on saving file: \"" + target + "\" "),
                 qPrintable(errorLines[0]));
        // Without the box there are no messages to index, so the test must stop before the checks
        // below.
        if (!box) {
            QVERIFY(w.platform->messages.empty());
            return;
        }
        // The user-defined file is written before the box is shown, so its failure comes first and
        // the normal report second.
        QCOMPARE(w.platform->messages.size(), size_t(2));
        const auto& failure = w.platform->messages[0];
        QVERIFY2(failure.text.startsWith("Exception on saving file: \"" + target + "\" "),
                 qPrintable(failure.text));
        // Something must follow the fixed text, so that the user is told why saving failed.
        QVERIFY(failure.text.size() > QString("Exception on saving file: \"" + target + "\" ").size());
        QCOMPARE(failure.icon, TMsgIcon::Error);
        QCOMPARE(w.platform->messages[1].text, QStringLiteral("Misaligned identifiers: \r\nvarOdd\r\n"));
    }

    void selectedRowIsNotReloaded()
    {
        TReportWindow w;
        QVERIFY(w.Open({"varOdd"}, 0, "ReportWithMessageDialog=1\r\n"));
        w.window->SelectRowByIndex(w.window->vstFiles, 0);
        w.window->LoadSelectedLstFile();
        // The listing changes on disk: the report keeps using what was loaded with the row.
        QVERIFY(WriteBytes(w.listing, ListingText({EntryLine("0xA0000004", "1", "varOdd")})));
        w.window->Generatereport1Click();
        QCOMPARE(w.Texts(), QStringList{"Misaligned identifiers: \r\nvarOdd\r\n"});
    }

    void emptySectionEntryIsNotReported_data()
    {
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<QString>("box");
        // An empty section still yields one entry: the other section's title line when
        // it follows at once, else a blank one. It stays in the table, never in a report.
        QTest::newRow("title line") << QByteArray("//** Variables locations **\r\n//\r\n//\r\n"
                                                  "//** Constants locations **\r\n//\r\n//\r\n"
                                                  "0xB0000003 [4] constOdd\r\n")
                                    << "Misaligned identifiers: \r\nconstOdd\r\n";
        QTest::newRow("blank line") << QByteArray("//** Variables locations **\r\n//\r\n//\r\n"
                                                  "0xA0000001 [1] varOdd\r\n\r\n"
                                                  "//** Constants locations **\r\n//\r\n//\r\n\r\n")
                                    << "Misaligned identifiers: \r\nvarOdd\r\n";
    }
    // Type 1 with no names excludes nothing, so a stray entry would show up in the report if it
    // were taken for a misaligned identifier.
    void emptySectionEntryIsNotReported()
    {
        QFETCH(QByteArray, listing);
        QFETCH(QString, box);
        TReportWindow w;
        QVERIFY(w.Open({}, 1, "ReportWithMessageDialog=1\r\nReportOnAllMisaligned=1\r\n"
                              "SaveReportAsLstMisaligned=1\r\n"));
        // Replaces the listing written by Open before GenerateReport loads it.
        QVERIFY(WriteBytes(w.listing, listing));
        w.window->GenerateReport(w.listing);
        // One real identifier plus the stray entry: the table keeps both, and only the report
        // leaves the stray one out.
        QCOMPARE(w.window->vstAllIdentifiers->RowCount(), 2);
        QCOMPARE(w.Texts(), QStringList{box});
        // With no headers or timestamp, the file equals the box without its first line, for
        // example "constOdd" and a line end.
        QCOMPARE(QString::fromUtf8(ReadAll(w.listing + ".misaligned")),
                 box.mid(QStringLiteral("Misaligned identifiers: \r\n").size()));
    }

    // Counterpart of selectedRowIsNotReloaded: loaded data is reused only while it belongs to the
    // selected row.
    void anotherLoadedListingIsNotReportedForTheRow()
    {
        TReportWindow w;
        QVERIFY(w.Open({"varOdd"}, 1, "ReportWithMessageDialog=1\r\n"));
        w.window->SelectRowByIndex(w.window->vstFiles, 0);
        w.window->LoadSelectedLstFile();
        // Another listing replaces the loaded one while the row stays selected: its
        // identifiers must not be reported as the row's.
        const QString other = w.WriteListing("other.lst", {EntryLine("0xC0000001", "1", "strangerOdd")});
        // Loads into the window's own store and table without touching the selection, so the row
        // and the loaded data now disagree.
        w.window->LoadListing(other, w.window->LoadedLstFile, w.window->vstAllIdentifiers,
                              w.window->lblAllIdentifiers);
        w.window->Generatereport1Click();
        // Type 1 reports the misaligned identifiers that are not in the list: varOdd is listed,
        // varOk is aligned, so varDw and constOdd remain. strangerOdd would appear if the other
        // listing were still in use.
        QCOMPARE(w.Texts(), QStringList{"Misaligned identifiers: \r\nvarDw\r\nconstOdd\r\n"});
        QCOMPARE(w.window->LoadedLstFile.FilePath, w.listing);
    }
};

// Supplies main and runs the slots, those with a _data partner once per row. The .moc include
// below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestReport)
#include "tst_report.moc"

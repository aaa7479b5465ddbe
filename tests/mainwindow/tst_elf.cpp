// An ELF file where a listing is accepted: argument 1 with a tracked notification list
// and the report, the add dialog, drops, and a damaged file.

#include "tests/mainwindow/TestSupport.h"
#include "tests/elf/ElfImageBuilder.h"

#include <QMimeData>
#include <QUrl>
#include <QtTest>

using namespace quorvane_test;

namespace {

// The path is joined at compile time from adjacent literals, so QUORVANE_SOURCE_DIR has to be
// defined as a quoted string.
QString FixturePath()
{
    return QStringLiteral(QUORVANE_SOURCE_DIR "/examples/elf/firmware.elf");
}

// A copy of the firmware fixture under a name that says nothing about its format.
QString CopyFirmware(const TWindowFixture& f, const QString& name)
{
    const QString path = f.Path(name);
    // QFile::copy refuses to overwrite, so an earlier copy has to go first; the result is ignored
    // because normally there is none. A failed copy yields an empty path.
    QFile::remove(path);
    return QFile::copy(FixturePath(), path) ? path : QString();
}

// The order matters: position j becomes Id_j in the list file, and the expected statuses,
// addresses and kinds below are compared in the same order. The file name in brackets tells this
// s_counter from the one in main.c.
const QStringList kListed = {"g_u8", "g_packedB", "s_counter (uart.c)", "board::Uart::s_instances",
                             "k_packedB"};

} // namespace

// Each test has its own fixture, and so its own temporary folder and window; nothing carries over
// from one test to the next.
class TestElf : public QObject {
    Q_OBJECT

private slots:
    void trackedElfIsCheckedAndReportedAtStartUp()
    {
        TWindowFixture f;
        // Start() would create this folder too, but the state files must already be in it when the
        // window is constructed.
        QVERIFY(f.dir.isValid() && QDir(f.dir.path()).mkpath("exe"));
        const QString elf = CopyFirmware(f, "app");
        QVERIFY(!elf.isEmpty());
        // The count is written out by hand and must equal kListed.size().
        QByteArray list = "[" + elf.toUtf8() + "]\r\nIdentifierCount=5\r\n";
        for (int j = 0; j < kListed.size(); ++j)
            list += "Id_" + QByteArray::number(j) + "=" + kListed[j].toUtf8() + "\r\n";
        QVERIFY(WriteBytes(f.Path("exe/Quorvane.ini"), list));
        QVERIFY(WriteBytes(f.Path("exe/QuorvaneSettings.ini"),
                           "[Settings]\r\nReportWithMessageDialog=1\r\nSaveReportAsLstMisaligned=1\r\n"
                           "SaveAddressesAndSizes=1\r\nSaveHeaders=1\r\n"));
        QVERIFY(f.Start({elf}));
        TfrmQuorvane& w = *f.window;

        QCOMPARE(w.LoadedLstFile.FilePath, elf);
        // 26 is the number of rows the firmware fixture yields; the other tests that load it
        // expect the same number, so a rebuilt fixture changes them all.
        QCOMPARE(w.LoadedLstFile.Count(), 26);
        QCOMPARE(w.vstAllIdentifiers->RowCount(), 26);
        QCOMPARE(w.lblAllIdentifiers->text(), "All available identifiers (File: " + elf + ") :");
        QStringList statuses, addresses, kinds;
        w.LstFiles.GetStatuses(0, statuses);
        w.LstFiles.GetAddresses(0, addresses);
        w.LstFiles.GetKinds(0, kinds);
        // Judged by address: 0x20000017 and 0x080000C1 are odd, while 0x2000007E is even but
        // leaves 2 when divided by 4, hence "to DWord". 0x20000000 and 0x20000078 divide by 4.
        QCOMPARE(statuses, (QStringList{"Aligned", "Misaligned (odd address)", "Aligned",
                                        "Misaligned (to DWord)", "Misaligned (odd address)"}));
        QCOMPARE(addresses, (QStringList{"0x20000000", "0x20000017", "0x20000078", "0x2000007E",
                                         "0x080000C1"}));
        QCOMPARE(kinds, (QStringList{"V", "V", "V", "V", "C"}));

        // Only the three misaligned names of the five appear, each under the section of its kind:
        // two V entries under variables, the C entry under constants.
        const QStringList body = {"//** Variables locations **", "//ADDRESS    SIZE    VARIABLE",
                                  "//----------------------------------------------",
                                  "0x20000017 [3] g_packedB", "0x2000007E [1] board::Uart::s_instances",
                                  "//** Constants locations **", "//ADDRESS    SIZE    CONSTANT",
                                  "//----------------------------------------------",
                                  "0x080000C1 [7] k_packedB"};
        QCOMPARE(f.platform->messages.size(), size_t(1));
        // The box puts a title line before the body; the report file checked next holds the body
        // alone.
        QCOMPARE(f.platform->messages[0].text, "Misaligned identifiers: \r\n" + body.join("\r\n") + "\r\n");
        QFile report(elf + ".misaligned");
        QVERIFY(report.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(report.readAll()), body.join("\r\n") + "\r\n");
    }

    // A listed thread-local object has no address to judge: the report box and standard
    // error say so, and the report file keeps its format.
    void listedThreadLocalObjectIsExplained()
    {
        TWindowFixture f;
        QVERIFY(f.dir.isValid() && QDir(f.dir.path()).mkpath("exe"));
        using B = TElfImageBuilder;
        B b(false, false);
        // An ordinary object at an odd address, so the report has a genuine misalignment beside
        // the thread-local entry.
        b.AddObject("g_flag", 0x20000001, 1, true);
        // The value of a thread-local symbol is an offset into thread-local storage. Taken as an
        // address, this 0 would pass as aligned, and the entry would vanish from the report
        // without a word.
        b.AddSymbol("t_errno", 0, 4, B::kTls, B::kGlobal, B::kTbss);
        const QString elf = f.Path("tls.elf");
        QVERIFY(WriteBytes(elf, b.Build()));
        QVERIFY(WriteBytes(f.Path("exe/Quorvane.ini"),
                           "[" + elf.toUtf8() + "]\r\nIdentifierCount=2\r\nId_0=t_errno\r\nId_1=g_flag\r\n"));
        QVERIFY(WriteBytes(f.Path("exe/QuorvaneSettings.ini"),
                           "[Settings]\r\nReportWithMessageDialog=1\r\nSaveReportAsLstMisaligned=1\r\n"));
        QStringList errorLines;
        // The sink has to be set before the start-up timer fires, because the check run writes its
        // lines from there.
        f.BeforeShow = [&errorLines](TfrmQuorvane& w) {
            w.ErrorOutput = [&errorLines](const QString& line) { errorLines << line; };
        };
        QVERIFY(f.Start({elf}));
        QCOMPARE(f.platform->messages.size(), size_t(1));
        // t_errno is Id_0, yet its explanation comes after g_flag: misaligned names first, then
        // the entries that could not be judged.
        QCOMPARE(f.platform->messages[0].text,
                 "Misaligned identifiers: \r\ng_flag\r\nt_errno: thread-local, no fixed address\r\n");
        QCOMPARE(errorLines, QStringList{"Quorvane: t_errno: thread-local, no fixed address"});
        QFile report(elf + ".misaligned");
        QVERIFY(report.open(QIODevice::ReadOnly));
        QCOMPARE(report.readAll(), QByteArray("g_flag\r\n"));
    }

    // A symbol of size 0 (a linker's mark, _DYNAMIC) is no bit variable: Size [B] shows 0,
    // not a listing's 1/8, and Hide Byte Sized Items still hides it.
    void sizeZeroSymbolShowsZero()
    {
        TWindowFixture f;
        QVERIFY(f.dir.isValid() && QDir(f.dir.path()).mkpath("exe"));
        TElfImageBuilder b(false, false);
        b.AddObject("_DYNAMIC", 0x20000000, 0, true);
        b.AddObject("g_word", 0x20000004, 4, true);
        const QString elf = f.Path("fw.elf");
        QVERIFY(WriteBytes(elf, b.Build()));
        // Tracked with no names: the file is loaded at start-up without the question whether to
        // add it.
        QVERIFY(WriteBytes(f.Path("exe/Quorvane.ini"), "[" + elf.toUtf8() + "]\r\nIdentifierCount=0\r\n"));
        QVERIFY(WriteBytes(f.Path("exe/QuorvaneSettings.ini"), "[Settings]\r\n"));
        QVERIFY(f.Start({elf}));
        TfrmQuorvane& w = *f.window;
        QCOMPARE(w.LoadedLstFile.FilePath, elf);
        const int row = int(w.LoadedLstFile.FindRow("_DYNAMIC"));
        QVERIFY(row >= 0);
        QCOMPARE(w.vstAllIdentifiersGetText(row, 4), QStringLiteral("0"));
        w.chkHideByteSizedItems->setChecked(true);
        // Calls the timer's handler directly, so the filter has run by the next line and the test
        // need not wait for the interval.
        w.tmrSearchForAllIdentifiersTimer();
        QVERIFY(!w.vstAllIdentifiers->IsRowVisible(row));
        // The four-byte object stays visible, which shows that the filter picks rows by size and
        // does not simply hide everything.
        QVERIFY(w.vstAllIdentifiers->IsRowVisible(int(w.LoadedLstFile.FindRow("g_word"))));
    }

    void addDialogOffersElfFilesAndDropsTakeThem()
    {
        TWindowFixture f;
        QVERIFY(f.Start());
        TfrmQuorvane& w = *f.window;
        const QString axf = CopyFirmware(f, "firmware.axf");
        // The scripted answer must be queued before the click, since the dialog opens while the
        // click is handled.
        f.platform->openFileNames.push_back(axf);
        QTest::mouseClick(w.btnAddLstFile, Qt::LeftButton);
        // Comparing the whole vector also proves that the click opened exactly one dialog.
        QCOMPARE(f.platform->openFilters,
                 std::vector<QString>{"Lst Files (*.lst);;ELF Files (*.elf *.axf *.out);;All Files (*)"});
        QCOMPARE(w.LstFiles.Count(), 1);
        QCOMPARE(w.LoadedLstFile.Count(), 26);

        // The .bin ending is in none of the dialog's named filters, so the drop cannot be accepted
        // on the strength of those extensions.
        const QString dropped = CopyFirmware(f, "dropped.bin");
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(dropped)});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &drop);
        QVERIFY(drop.isAccepted());
        // Polls, because the file may be added only after the drop event has returned.
        QTRY_COMPARE(w.LstFiles.Count(), 2);
        QCOMPARE(w.LoadedLstFile.FilePath, dropped);
        // Row 12 is the other static s_counter, which carries its source file's name just as the
        // uart.c one does.
        QCOMPARE(w.LoadedLstFile.Name(12), QStringLiteral("s_counter (main.c)"));
    }

    void damagedElfIsAnErrorNamingTheFileAndKeepsTheListing()
    {
        TWindowFixture f;
        QVERIFY(f.Start());
        TfrmQuorvane& w = *f.window;
        // A good file is loaded first so that there is a list and a listing for the failed adds to
        // leave untouched.
        const QString good = CopyFirmware(f, "good.elf");
        f.platform->openFileNames.push_back(good);
        QTest::mouseClick(w.btnAddLstFile, Qt::LeftButton);
        QCOMPARE(w.LoadedLstFile.Count(), 26);

        QFile in(FixturePath());
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QString cut = f.Path("cut.elf");
        // 300 bytes keep the whole ELF header, so the file is still recognised as ELF, but what
        // the header refers to further on is cut off.
        QVERIFY(WriteBytes(cut, in.read(300)));
        f.platform->openFileNames.push_back(cut);
        QTest::mouseClick(w.btnAddLstFile, Qt::LeftButton);
        QVERIFY(f.platform->LastText().contains(QDir::toNativeSeparators(cut)));
        QVERIFY(f.platform->LastText().contains("ELF"));
        QCOMPARE(w.LstFiles.Count(), 1);
        QCOMPARE(w.LoadedLstFile.FilePath, good);
        QCOMPARE(w.LoadedLstFile.Count(), 26);

        // A compiled but unlinked object: refused, saying what to do.
        const QString object = f.Path("uart.o");
        // In a relocatable object, symbol values are offsets within their sections, not final
        // addresses, so there is no alignment to judge before linking.
        QVERIFY(QFile::copy(QStringLiteral(QUORVANE_SOURCE_DIR "/examples/elf/relocatable.o"), object));
        f.platform->openFileNames.push_back(object);
        QTest::mouseClick(w.btnAddLstFile, Qt::LeftButton);
        QVERIFY(f.platform->LastText().contains(QDir::toNativeSeparators(object)));
        QVERIFY(f.platform->LastText().contains("Link it first"));
        QCOMPARE(w.LstFiles.Count(), 1);
        QCOMPARE(w.LoadedLstFile.Count(), 26);
    }
};

// Supplies the application object that the widgets and sendEvent need.
QTEST_MAIN(TestElf)
#include "tst_elf.moc"

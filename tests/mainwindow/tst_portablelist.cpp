// One list file for the whole team in the window: a tracked listing is found however
// it is named, and a relative entry is read beside the list file that holds it, while
// the table shows (and the list file keeps) the stored text.

#include "tests/mainwindow/TestSupport.h"

#include <QtTest>

using namespace quorvane_test;

namespace {

const QStringList kVariables = {EntryLine("0xA0000000", "4", "varOk"),
                                EntryLine("0xA0000001", "1", "varOdd"),
                                EntryLine("0xA0000002", "2", "varDw")};

QByteArray Section(const QString& path, const QStringList& names)
{
    QByteArray s = "[" + path.toUtf8() + "]\r\nIdentifierCount=" + QByteArray::number(names.size()) + "\r\n";
    for (int j = 0; j < names.size(); ++j)
        s += "Id_" + QByteArray::number(j) + "=" + names[j].toUtf8() + "\r\n";
    return s + "NotificationType=0\r\n\r\n";
}

// Runs the window with the current folder set to cwd for the whole of its start-up.
struct TRepoWindow : TWindowFixture {
    QString previous = QDir::currentPath();
    ~TRepoWindow() { QDir::setCurrent(previous); }

    bool StartIn(const QString& cwd, const QStringList& args)
    {
        return QDir().mkpath(cwd) && QDir::setCurrent(cwd) && Start(args);
    }
    QByteArray ReadFile(const QString& name) const
    {
        QFile f(Path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

const QByteArray kBoxOnly = "[Settings]\r\nReportWithMessageDialog=1\r\nSaveReportAsLstMisaligned=1\r\n";

} // namespace

class TestPortableList : public QObject {
    Q_OBJECT

private slots:
    // Argument 1 relative, the tracked path absolute (and the reverse, and with "." and
    // ".."): no question, nothing added, the tracked file is checked and reported.
    void checkRunFindsTheTrackedFileNamedAnotherWay_data()
    {
        QTest::addColumn<QString>("stored"); // "<abs>" stands for the absolute path
        QTest::addColumn<QString>("cwd");    // relative to the temporary folder
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("choice");
        QTest::newRow("absolute stored, relative given") << "<abs>" << "proj" << "build/fw.lst" << "";
        QTest::newRow("dot and dot-dot") << "<abs>" << "proj/src" << "./../build/./fw.lst" << "add";
        QTest::newRow("relative stored, absolute given") << "proj/build/fw.lst" << "" << "<abs>" << "";
    }
    void checkRunFindsTheTrackedFileNamedAnotherWay()
    {
        QFETCH(QString, stored);
        QFETCH(QString, cwd);
        QFETCH(QString, argument);
        QFETCH(QString, choice);
        TRepoWindow w;
        QVERIFY(QDir(w.dir.path()).mkpath("proj/build") && QDir(w.dir.path()).mkpath("proj/src"));
        const QString abs = w.WriteListing("proj/build/fw.lst", kVariables);
        stored.replace("<abs>", abs);
        argument.replace("<abs>", abs);
        QVERIFY(QDir(w.dir.path()).mkpath("exe"));
        QVERIFY(WriteBytes(w.Path("exe/Quorvane.ini"), Section(stored, {"varOdd"})));
        QVERIFY(WriteBytes(w.Path("exe/QuorvaneSettings.ini"), kBoxOnly));
        QVERIFY(w.StartIn(w.Path(cwd), {argument, "", "", choice}));

        QCOMPARE(w.window->LstFiles.Count(), 1);
        QCOMPARE(w.window->vstFiles->SelectedRows(), std::vector<int>{0});
        QCOMPARE(w.platform->messages.size(), size_t(1)); // the report only: no question
        QCOMPARE(w.platform->messages[0].text, QStringLiteral("Misaligned identifiers: \r\nvarOdd\r\n"));
        QCOMPARE(w.window->vstFilesGetText(0, 0), stored);
        QCOMPARE(w.ReadFile("proj/build/fw.lst.misaligned"), QByteArray("varOdd\r\n"));
    }

    // A list file in tools/ naming "../build/fw.lst", started from elsewhere: the table
    // shows the stored text, everything that reads or shows the file uses where it is.
    void relativeEntryIsReadBesideTheListFile()
    {
        TRepoWindow w;
        QVERIFY(QDir(w.dir.path()).mkpath("proj/build"));
        const QString abs = w.WriteListing("proj/build/fw.lst", kVariables);
        QVERIFY(QDir(w.dir.path()).mkpath("proj/tools"));
        const QByteArray list = Section("../build/fw.lst", {"varDw", "varOk"});
        QVERIFY(WriteBytes(w.Path("proj/tools/Quorvane.ini"), list));
        QVERIFY(WriteBytes(w.Path("proj/tools/QuorvaneSettings.ini"), kBoxOnly));
        const QStringList args = {"../proj/build/fw.lst", w.Path("proj/tools/QuorvaneSettings.ini"),
                                  w.Path("proj/tools/Quorvane.ini"), "skipadd"};
        QVERIFY(w.StartIn(w.Path("elsewhere"), args));
        TfrmQuorvane& win = *w.window;

        QCOMPARE(win.vstFilesGetText(0, 0), QStringLiteral("../build/fw.lst"));
        QVERIFY(!win.vstFiles->CellColor(0, 0).has_value()); // found, so not silver
        QCOMPARE(win.vstAllIdentifiers->RowCount(), 3);
        QCOMPARE(win.LstFiles.GetLstFile(0).Statuses,
                 (QStringList{kStatusDWord, kStatusAligned})); // re-evaluated against it
        QCOMPARE(w.platform->LastText(), QStringLiteral("Misaligned identifiers: \r\nvarDw\r\n"));

        win.Opencontainingfolder1->trigger();
        win.OpenwithNotepad1->trigger();
        QCOMPARE(w.platform->shellCalls.size(), size_t(2));
        QCOMPARE(w.platform->shellCalls[0].path, QDir::toNativeSeparators(abs));
        QCOMPARE(w.platform->shellCalls[1].path, QDir::toNativeSeparators(abs));

        // "Generate report" writes beside the listing, not beside the working folder.
        QFile::remove(w.Path("proj/build/fw.lst.misaligned"));
        win.Generatereport1->trigger();
        QCOMPARE(w.ReadFile("proj/build/fw.lst.misaligned"), QByteArray("varDw\r\n"));
        QVERIFY(!QFile::exists(w.Path("build/fw.lst.misaligned")));

        // Adding the same file under another name is refused; nothing is added.
        w.platform->openFileNames.push_back(abs);
        win.btnAddLstFile->click();
        QCOMPARE(w.platform->LastText(), QStringLiteral("This file is already in the list."));
        QCOMPARE(win.LstFiles.Count(), 1);

        // The list file keeps the stored text when the window saves it.
        win.close();
        QVERIFY(!win.isVisible());
        QCOMPARE(w.ReadFile("proj/tools/Quorvane.ini"), list);
    }

    // "[fw/app.lst]" in the default list file beside the program means the file beside it.
    void relativeSectionInTheDefaultListFile()
    {
        TRepoWindow w;
        QVERIFY(QDir(w.dir.path()).mkpath("exe/fw"));
        const QString abs = w.WriteListing("exe/fw/app.lst", kVariables);
        QVERIFY(WriteBytes(w.Path("exe/Quorvane.ini"), Section("fw/app.lst", {"varOdd"})));
        QVERIFY(WriteBytes(w.Path("exe/QuorvaneSettings.ini"), kBoxOnly));
        QVERIFY(w.StartIn(w.Path("work"), {abs}));
        QCOMPARE(w.window->LstFiles.Count(), 1);
        QCOMPARE(w.platform->messages.size(), size_t(1));
        QCOMPARE(w.platform->messages[0].text, QStringLiteral("Misaligned identifiers: \r\nvarOdd\r\n"));
    }
};

QTEST_MAIN(TestPortableList)
#include "tst_portablelist.moc"

// What the window says about an identifier beyond its status: the Type, Declared at and
// Why columns, the colour of "Misaligned (for its type)", the detail pane of the
// selected identifier, Open Declaration through the desktop seam, and the warning of
// damaged debug information.

#include "tests/elf/ZeroedSection.h"
#include "tests/mainwindow/TestSupport.h"

#include <QContextMenuEvent>
#include <QPlainTextEdit>
#include <QtTest>

using namespace quorvane_test;

namespace {

QString Fixture(const char* name)
{
    return QStringLiteral(QUORVANE_SOURCE_DIR "/examples/elf/") + QLatin1String(name);
}

// Starts the window on a file that is tracked already (so no question is asked), with
// these notification-list entries.
bool StartTracked(TWindowFixture& f, const QString& path, const QStringList& listed = {})
{
    if (!f.dir.isValid() || !QDir(f.dir.path()).mkpath(QStringLiteral("exe")))
        return false;
    QByteArray list = "[" + path.toUtf8() + "]\r\nIdentifierCount=" + QByteArray::number(listed.size()) + "\r\n";
    for (int j = 0; j < listed.size(); ++j)
        list += "Id_" + QByteArray::number(j) + "=" + listed[j].toUtf8() + "\r\n";
    return WriteBytes(f.Path(QStringLiteral("exe/Quorvane.ini")), list) && f.Start({path});
}

int RowNamed(const TVirtualTable* table, const QString& name)
{
    for (int r = 0; r < table->RowCount(); ++r) {
        if (table->CellText(r, 1) == name)
            return r;
    }
    return -1;
}

// A click on the row's name, as the user selects it.
void ClickRow(TVirtualTable* table, int row)
{
    const QModelIndex index = table->ViewIndex(row, 1);
    table->scrollTo(index);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(index).center());
}

QString Detail(const TfrmQuorvane& w)
{
    return w.pnlDetail->toPlainText();
}

// One identifier read from an ELF file with debug information, declared in file.
TListing OneDeclaredObject(const QString& file, quint32 line)
{
    TListing l;
    l.SetElf(true);
    l.AppendRow("g_word", "0x20000001", "4", TListing::kOdd, 0);
    TSourceFacts facts;
    facts.File = file;
    facts.Line = line;
    facts.Type = QStringLiteral("uint32_t");
    facts.Alignment = 4;
    l.SetSource(0, facts);
    l.FilePath = QStringLiteral("/fw/app.elf");
    return l;
}

// Shows a listing made in memory in the all-identifiers table and selects its first row.
void ShowAndSelectFirst(TfrmQuorvane& w, TListing listing)
{
    w.LoadedLstFile = std::move(listing);
    w.vstAllIdentifiers->Rebuild(int(w.LoadedLstFile.Count()));
    ClickRow(w.vstAllIdentifiers, 0);
}

} // namespace

class TestSourceDetail : public QObject {
    Q_OBJECT

private slots:
    void columnsOfAnElfWithDebugInformation_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("declaredAt");
        QTest::newRow("for its type") << "g_shifted" << "Misaligned (for its type)" << "uint32_t" << "shifted.c:5";
        QTest::newRow("array") << "g_bytes" << "Misaligned (to DWord)" << "uint8_t[13]" << "main.c:5";
        QTest::newRow("packed") << "g_wireA" << "Aligned" << "struct Wire" << "main.c:15";
        QTest::newRow("typedef") << "g_word" << "Aligned" << "u32_byte" << "main.c:7";
        // Same-named statics are told apart by their folder, relative to the sources' one.
        QTest::newRow("static, folder a") << "s_x (a/util.c)" << "Aligned" << "uint32_t" << "a/util.c:4";
        QTest::newRow("static, folder b") << "s_x (b/util.c)" << "Aligned" << "uint32_t" << "b/util.c:4";
        QTest::newRow("function's static") << "tick::count" << "Aligned" << "uint32_t" << "main.c:23";
    }

    void columnsOfAnElfWithDebugInformation()
    {
        QFETCH(QString, name);
        QFETCH(QString, status);
        QFETCH(QString, type);
        QFETCH(QString, declaredAt);
        TWindowFixture f;
        QVERIFY(StartTracked(f, Fixture("debug.elf")));
        TfrmQuorvane& w = *f.window;
        const TVirtualTable* t = w.vstAllIdentifiers;
        QCOMPARE(t->Model()->headerData(5, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Type"));
        QCOMPARE(t->Model()->headerData(6, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Declared at"));
        QCOMPARE(t->Model()->headerData(7, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Why"));
        const int row = RowNamed(t, name);
        QVERIFY(row >= 0);
        QCOMPARE(t->CellText(row, 2), status);
        QCOMPARE(t->CellText(row, 5), type);
        QCOMPARE(t->CellText(row, 6), declaredAt);
        QVERIFY(!t->CellText(row, 7).isEmpty());
        // The new columns are never coloured; the status and address cells are, by status.
        for (int c : {5, 6, 7})
            QCOMPARE(t->CellColor(row, c), std::optional<QColor>());
        QVERIFY(f.platform->messages.empty());
    }

    // Its own colour, unlike the odd and DWord ones, on the status and address cells.
    void misalignedForItsTypeHasItsOwnColour()
    {
        TWindowFixture f;
        QVERIFY(StartTracked(f, Fixture("debug.elf")));
        const TVirtualTable* t = f.window->vstAllIdentifiers;
        const int shifted = RowNamed(t, QStringLiteral("g_shifted"));
        const int flag = RowNamed(t, QStringLiteral("g_Flag"));   // odd address
        const int bytes = RowNamed(t, QStringLiteral("g_bytes")); // to DWord
        QVERIFY(shifted >= 0 && flag >= 0 && bytes >= 0);
        const std::optional<QColor> violet = QColor(221, 196, 255);
        QCOMPARE(t->CellColor(shifted, 2), violet);
        QCOMPARE(t->CellColor(shifted, 3), violet);
        QCOMPARE(t->CellColor(shifted, 1), std::optional<QColor>());
        QCOMPARE(t->CellColor(flag, 2), std::optional<QColor>(QColor(255, 221, 221)));
        QCOMPARE(t->CellColor(bytes, 2), std::optional<QColor>(QColor(255, 208, 187)));
        // Black text stays readable on it: clearly lighter than mid-grey.
        QVERIFY(violet->lightness() > 190);
    }

    // The entries of the notification list show their identifier's columns and detail
    // from the selected file's listing; an entry the listing lacks shows none.
    void notificationListEntriesFollowTheirListing()
    {
        TWindowFixture f;
        QVERIFY(StartTracked(f, Fixture("debug.elf"), {"g_shifted", "g_gone"}));
        TfrmQuorvane& w = *f.window;
        QCOMPARE(w.vstIdentifiers->RowCount(), 2);
        QCOMPARE(w.vstIdentifiers->CellText(0, 2), QStringLiteral("Misaligned (for its type)"));
        QCOMPARE(w.vstIdentifiers->CellText(0, 5), QStringLiteral("uint32_t"));
        QCOMPARE(w.vstIdentifiers->CellText(0, 6), QStringLiteral("shifted.c:5"));
        QCOMPARE(w.vstIdentifiers->CellColor(0, 3), std::optional<QColor>(QColor(221, 196, 255)));
        for (int c : {5, 6, 7})
            QCOMPARE(w.vstIdentifiers->CellText(1, c), QString());

        ClickRow(w.vstIdentifiers, 0);
        QVERIFY(Detail(w).startsWith(QStringLiteral("g_shifted  Misaligned (for its type) at 0x20000033 [4]")));
        QVERIFY(w.OpenDeclaration1->isEnabled());
        ClickRow(w.vstIdentifiers, 1);
        QCOMPARE(Detail(w), QStringLiteral("g_gone  Not found\nNot in the loaded listing."));
        QVERIFY(!w.OpenDeclaration1->isEnabled());
        QVERIFY(!w.btnOpenDeclaration->isEnabled());
    }

    void detailOfAPackedStructure()
    {
        TWindowFixture f;
        QVERIFY(StartTracked(f, Fixture("debug.elf")));
        TfrmQuorvane& w = *f.window;
        const int row = RowNamed(w.vstAllIdentifiers, QStringLiteral("g_wireA"));
        QVERIFY(row >= 0);
        ClickRow(w.vstAllIdentifiers, row);
        const QStringList lines = Detail(w).split(QLatin1Char('\n'));
        QCOMPARE(lines.value(0), QStringLiteral("g_wireA  Aligned at 0x20000024 [5]"));
        QCOMPARE(lines.value(1), QStringLiteral("Declared at: main.c:15   (/src/fixture/src/debug/main.c)"));
        QCOMPARE(lines.value(2), QStringLiteral("Type: struct Wire, needs 1-byte alignment"));
        QVERIFY(lines.value(3).startsWith(QStringLiteral("Why here: ")));
        QCOMPARE(lines.value(4), QStringLiteral("Members of the packed structure:"));
        QCOMPARE(lines.value(5), QStringLiteral("    tag: uint8_t at offset 0, its type needs 1"));
        QCOMPARE(lines.value(6), QStringLiteral("    value: uint32_t at offset 1, its type needs 4"));
        // Aligned: nothing to fix.
        QCOMPARE(lines.size(), 7);
        QVERIFY(w.OpenDeclaration1->isEnabled());
        QVERIFY(w.btnOpenDeclaration->isEnabled());
    }

    void detailOfAFindingForItsType()
    {
        TWindowFixture f;
        QVERIFY(StartTracked(f, Fixture("debug.elf")));
        TfrmQuorvane& w = *f.window;
        const int row = RowNamed(w.vstAllIdentifiers, QStringLiteral("g_shifted"));
        ClickRow(w.vstAllIdentifiers, row);
        const QString detail = Detail(w);
        QVERIFY2(detail.contains(QStringLiteral("\nType: uint32_t, needs 4-byte alignment\n")), qPrintable(detail));
        QVERIFY2(detail.contains(QStringLiteral("\nDeclared at: shifted.c:5   (")), qPrintable(detail));
        QVERIFY2(detail.contains(QStringLiteral("\nWhy here: ") + w.vstAllIdentifiers->CellText(row, 7)),
                 qPrintable(detail));
        QVERIFY2(detail.contains(QStringLiteral("\nFix: its type needs 4-byte alignment: add "
                                                "__attribute__((aligned(4))) to its declaration at shifted.c:5")),
                 qPrintable(detail));
    }

    // A right click picks the row under the pointer for the detail and offers Open
    // Declaration for it, in either table.
    void rightClickOffersOpenDeclaration()
    {
        TWindowFixture f;
        QVERIFY(StartTracked(f, Fixture("debug.elf"), {"g_wireA"}));
        TfrmQuorvane& w = *f.window;
        const int row = RowNamed(w.vstAllIdentifiers, QStringLiteral("g_shifted"));
        const QModelIndex index = w.vstAllIdentifiers->ViewIndex(row, 1);
        w.vstAllIdentifiers->scrollTo(index);
        const QPoint at = w.vstAllIdentifiers->visualRect(index).center();
        QTest::mouseClick(w.vstAllIdentifiers->viewport(), Qt::RightButton, {}, at);
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, w.vstAllIdentifiers->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(w.vstAllIdentifiers->viewport(), &menu);
        QTRY_VERIFY(w.pmIdentifiers->isVisible());
        QVERIFY(w.pmIdentifiers->actions().contains(w.OpenDeclaration1));
        QCOMPARE(w.OpenDeclaration1->text(), QStringLiteral("Open Declaration"));
        QVERIFY(w.OpenDeclaration1->isEnabled());
        QVERIFY(Detail(w).startsWith(QStringLiteral("g_shifted  ")));
        w.pmIdentifiers->hide();

        // The notification table's row becomes the detail's subject the same way.
        const QPoint listed = w.vstIdentifiers->visualRect(w.vstIdentifiers->ViewIndex(0, 1)).center();
        QTest::mouseClick(w.vstIdentifiers->viewport(), Qt::RightButton, {}, listed);
        QContextMenuEvent again(QContextMenuEvent::Mouse, listed, w.vstIdentifiers->viewport()->mapToGlobal(listed));
        QCoreApplication::sendEvent(w.vstIdentifiers->viewport(), &again);
        QTRY_VERIFY(w.pmIdentifiers->isVisible());
        QVERIFY(Detail(w).startsWith(QStringLiteral("g_wireA  ")));
        w.pmIdentifiers->hide();
    }

    // Without debug information the addresses still tell the object before, the gap and
    // a fix; Type and Declared at stay empty and there is nothing to open.
    void withoutDebugInformation()
    {
        TWindowFixture f;
        const QString listing = f.WriteListing(
            QStringLiteral("app.lst"),
            {EntryLine("0x20000000", "2", "g_half"), EntryLine("0x20000002", "4", "g_word")});
        QVERIFY(StartTracked(f, listing));
        TfrmQuorvane& w = *f.window;
        const TVirtualTable* t = w.vstAllIdentifiers;
        QCOMPARE(t->CellText(1, 2), QStringLiteral("Misaligned (to DWord)"));
        QCOMPARE(t->CellText(1, 5), QString());
        QCOMPARE(t->CellText(1, 6), QString());
        QCOMPARE(t->CellText(1, 7), QStringLiteral("after g_half at 0x20000000 [2], gap 0 bytes"));
        QCOMPARE(t->CellText(0, 7), QStringLiteral("first in its section"));
        ClickRow(w.vstAllIdentifiers, 1);
        const QStringList lines = Detail(w).split(QLatin1Char('\n'));
        QCOMPARE(lines.value(0), QStringLiteral("g_word  Misaligned (to DWord) at 0x20000002 [4]"));
        QCOMPARE(lines.value(1), QStringLiteral("Why here: after g_half at 0x20000000 [2], gap 0 bytes"));
        QVERIFY(lines.value(2).startsWith(QStringLiteral("Fix: it follows g_half with no gap")));
        QCOMPARE(lines.size(), 3);
        QVERIFY(!w.OpenDeclaration1->isEnabled());

        // An ELF file built without -g says so.
        TWindowFixture g;
        QVERIFY(StartTracked(g, Fixture("firmware.elf")));
        ClickRow(g.window->vstAllIdentifiers, 0);
        QVERIFY(Detail(*g.window).contains(QStringLiteral("\nNo debug information for it: build with -g")));
        QCOMPARE(g.window->vstAllIdentifiers->CellText(0, 5), QString());
        QVERIFY(!g.window->OpenDeclaration1->isEnabled());
    }

    void openDeclaration_data()
    {
        // %FILE and %LINE stand for the source file and its line in the expected lists.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("desktop") << "" << "desktop" << "%FILE" << QStringList{};
        QTest::newRow("blank is desktop") << "   " << "desktop" << "%FILE" << QStringList{};
        QTest::newRow("code") << "code -g %f:%l" << "run" << "code" << QStringList{"-g", "%FILE:12"};
        QTest::newRow("emacsclient") << "emacsclient +%l %f" << "run" << "emacsclient"
                                     << QStringList{"+12", "%FILE"};
        QTest::newRow("quoted program, file appended")
            << "\"/opt/my editor/ed\" --line=%l" << "run" << "/opt/my editor/ed"
            << QStringList{"--line=12", "%FILE"};
        QTest::newRow("percent sign") << "ed 100%% %f" << "run" << "ed" << QStringList{"100%", "%FILE"};
    }

    // The command is split first and the file put in per argument: a file name with
    // spaces and shell characters stays one argument, and nothing runs through a shell.
    void openDeclaration()
    {
        QFETCH(QString, command);
        QFETCH(QString, verb);
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        TWindowFixture f;
        QVERIFY(f.Start());
        TfrmQuorvane& w = *f.window;
        const QString file = f.Path(QStringLiteral("my src; $(rm -rf x) 'a'.c"));
        QVERIFY(WriteBytes(file, "unsigned g_word;\n"));
        w.MisalignedSettings.EditorCommand = command;
        ShowAndSelectFirst(w, OneDeclaredObject(file, 12));
        QVERIFY(w.OpenDeclaration1->isEnabled());
        w.OpenDeclaration1->trigger();

        const QString native = QDir::toNativeSeparators(file);
        auto put = [&](QString text) { return text.replace(QStringLiteral("%FILE"), native); };
        QCOMPARE(f.platform->shellCalls.size(), size_t(1));
        QCOMPARE(f.platform->shellCalls[0].verb, verb);
        QCOMPARE(f.platform->shellCalls[0].path, verb == QLatin1String("desktop") ? file : put(program));
        QStringList expected;
        for (const QString& a : arguments)
            expected << put(a);
        QCOMPARE(f.platform->shellCalls[0].arguments, expected);
        QVERIFY(f.platform->messages.empty());

        // The button beside the detail does the same.
        w.btnOpenDeclaration->click();
        QCOMPARE(f.platform->shellCalls.size(), size_t(2));
        QCOMPARE(f.platform->shellCalls[1].arguments, expected);
    }

    // Each failure gets a box that names what failed; the missing file opens nothing.
    void openDeclarationFailures()
    {
        TWindowFixture f;
        QVERIFY(f.Start());
        TfrmQuorvane& w = *f.window;
        const QString missing = f.Path(QStringLiteral("gone.c"));
        ShowAndSelectFirst(w, OneDeclaredObject(missing, 3));
        w.OpenDeclaration1->trigger();
        QVERIFY(f.platform->shellCalls.empty());
        QCOMPARE(f.platform->LastText(), QStringLiteral("The source file \"") + QDir::toNativeSeparators(missing)
                                             + QStringLiteral("\" that declares g_word was not found."));
        QCOMPARE(f.platform->messages.back().icon, TMsgIcon::Error);
        QCOMPARE(f.platform->messages.back().caption, QStringLiteral("Quorvane"));

        const QString file = f.Path(QStringLiteral("here.c"));
        QVERIFY(WriteBytes(file, "int g_word;\n"));
        ShowAndSelectFirst(w, OneDeclaredObject(file, 3));
        w.MisalignedSettings.EditorCommand = QStringLiteral("no-such-editor %f");
        f.platform->startFailure = QStringLiteral("No such file or directory");
        w.OpenDeclaration1->trigger();
        QCOMPARE(f.platform->LastText(), QStringLiteral("The editor command \"no-such-editor %f\" could not be "
                                                        "started: no-such-editor (No such file or directory)."));

        w.MisalignedSettings.EditorCommand = QString();
        f.platform->desktopOpens = false;
        w.OpenDeclaration1->trigger();
        QCOMPARE(f.platform->LastText(),
                 QStringLiteral("The desktop could not open \"") + QDir::toNativeSeparators(file) + QStringLiteral("\"."));

        // A declaration without a line cannot be opened there.
        ShowAndSelectFirst(w, OneDeclaredObject(file, 0));
        QVERIFY(!w.OpenDeclaration1->isEnabled());
        QVERIFY(!w.btnOpenDeclaration->isEnabled());
    }

    // Damaged debug information costs the rows their source, not the file; the status
    // line names the file once.
    void damagedDebugInformationIsToldInTheStatusLine()
    {
        TWindowFixture f;
        const QString damaged = Fixture("debug-damaged.elf");
        QVERIFY(StartTracked(f, damaged));
        TfrmQuorvane& w = *f.window;
        QVERIFY(w.vstAllIdentifiers->RowCount() > 0);
        QVERIFY(!w.LoadedLstFile.ReadWarning().isEmpty());
        QCOMPARE(w.lblReloadStatus->text(), w.LoadedLstFile.ReadWarning());
        QVERIFY(w.lblReloadStatus->text().contains(damaged));
        QVERIFY(f.platform->messages.empty());
    }

    // Zeroed names: the library reads on without an error, and every source would vanish
    // silently. The status line says so, naming the file.
    void zeroedNamesAreToldInTheStatusLine()
    {
        TWindowFixture f;
        QVERIFY(f.dir.isValid());
        QFile sound(Fixture("debug.elf"));
        QVERIFY(sound.open(QIODevice::ReadOnly));
        const QString elf = f.Path(QStringLiteral("zeroed.elf"));
        QVERIFY(WriteBytes(elf, quorvane_test::ZeroedSection(sound.readAll(), ".debug_str")));
        QVERIFY(StartTracked(f, elf));
        TfrmQuorvane& w = *f.window;
        QVERIFY(w.vstAllIdentifiers->RowCount() > 0);
        QVERIFY2(w.lblReloadStatus->text().startsWith(elf + QStringLiteral(": its debug information is damaged")),
                 qPrintable(w.lblReloadStatus->text()));
        QVERIFY(f.platform->messages.empty());
    }

    // A rebuilt ELF file is reloaded like a listing (it once was refused for having no
    // location table). Its debug information came out damaged: the reload says so beside
    // what changed.
    void reloadWithDamagedDebugInformationSaysSo()
    {
        TWindowFixture f;
        QVERIFY(f.dir.isValid());
        const QString elf = f.Path(QStringLiteral("app.elf"));
        QVERIFY(QFile::copy(Fixture("debug.elf"), elf));
        QVERIFY(StartTracked(f, elf));
        TfrmQuorvane& w = *f.window;
        QVERIFY(w.LoadedLstFile.ReadWarning().isEmpty());
        const int shifted = RowNamed(w.vstAllIdentifiers, QStringLiteral("g_shifted"));
        QCOMPARE(w.vstAllIdentifiers->CellText(shifted, 2), QStringLiteral("Misaligned (for its type)"));

        QFile damaged(Fixture("debug-damaged.elf"));
        QVERIFY(damaged.open(QIODevice::ReadOnly));
        QVERIFY(WriteBytes(elf, damaged.readAll()));
        QTRY_COMPARE_WITH_TIMEOUT(w.LiveReloadCount, 1, 10000);
        const QString warning = w.LoadedLstFile.ReadWarning();
        QVERIFY(!warning.isEmpty());
        QVERIFY(w.lblReloadStatus->text().startsWith(QStringLiteral("Reloaded after a rebuild: ")));
        QVERIFY2(w.lblReloadStatus->text().endsWith(QStringLiteral(". ") + warning),
                 qPrintable(w.lblReloadStatus->text()));
        QVERIFY(f.platform->messages.empty());
    }
};

QTEST_MAIN(TestSourceDetail)
#include "tst_sourcedetail.moc"

// The tracked-file pane: adding, updating and removing tracked files, selecting one
// by mouse and keys, missing files, the shell items and drops.

#include "tests/mainwindow/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>

using namespace quorvane_test;

namespace {

// The expected message texts are spelled out here instead of being taken from the window, so a
// changed wording there shows up as a failing comparison in these tests.
const QString kAlreadyInList = QStringLiteral("This file is already in the list.");
const QString kClearAllQuestion = QStringLiteral(
    "Loading a new file will clear the \"All available identifiers\" table. Continue?");
const QString kNothingLoaded = QStringLiteral(
    "No file loaded. Please load a file first, either by starting the application with a lst "
    "file as command line argument or add the file from the \"Add Lst To File\" button.");
const QString kNoFileToUpdate = QStringLiteral("No lst file is selected. Please select one.");
const QString kNoFileToRemove = QStringLiteral(
    "No file is selected to be removed from the list. Please select a file.");
const QString kRemoveQuestion =
    QStringLiteral("Are you sure you want to remove this file from the list of files?");

// Three small listings with different identifiers, so it shows which one is loaded.
struct TListings {
    // The fields hold paths. The listings have two, three and one entries, so the row count of
    // vstAllIdentifiers (2, 3 or 1) already tells which one is shown. "alpha" is in both a and b
    // at different addresses, which lets a test tell against which listing a tracked name was
    // evaluated.
    QString a, b, c;
};

// Writes the three files through the fixture and hands back their paths. The tests compare these
// strings directly with LoadedLstFile.FilePath and LstFiles.GetPath, so the window has to keep a
// path exactly as it was given.
TListings WriteListings(const TWindowFixture& f)
{
    TListings l;
    l.a = f.WriteListing(QStringLiteral("a.lst"),
                         {EntryLine(QStringLiteral("0x20000000"), QStringLiteral("4"), QStringLiteral("alpha")),
                          EntryLine(QStringLiteral("0x20000001"), QStringLiteral("1"), QStringLiteral("beta"))});
    // The addresses matter here: 0x20000100 divides by four and 0x20000102 only by two.
    // selectByMouseIsDeferred expects kStatusAligned for the first and kStatusDWord for the
    // second, so a changed address here breaks that test.
    l.b = f.WriteListing(QStringLiteral("b.lst"),
                         {EntryLine(QStringLiteral("0x20000100"), QStringLiteral("4"), QStringLiteral("alpha")),
                          EntryLine(QStringLiteral("0x20000102"), QStringLiteral("2"), QStringLiteral("gamma")),
                          EntryLine(QStringLiteral("0x20000104"), QStringLiteral("4"), QStringLiteral("delta"))});
    l.c = f.WriteListing(QStringLiteral("c.lst"),
                         {EntryLine(QStringLiteral("0x20000200"), QStringLiteral("8"), QStringLiteral("epsilon"))});
    return l;
}

// Tracks a file the way a state restore does: names with placeholder values.
void Track(TfrmQuorvane& w, const QString& path, const QStringList& names, quint32 type)
{
    // One value goes in for each name, because the columns of a tracked record run in parallel and
    // entry i of each belongs to name i. With no names the lists stay empty and the record tracks
    // a file without notifications.
    QStringList statuses, placeholders, kinds;
    for (qsizetype i = 0; i < names.size(); ++i) {
        statuses << kStatusNotFound;
        placeholders << kPlaceholder;
        kinds << kKindUnknown;
    }
    // Goes straight to the list instead of through the button, so no file is read, no question
    // comes and no row gets selected. A test that needs the listing loaded has to call
    // SelectRowByIndex and LoadSelectedLstFile afterwards.
    w.LstFiles.AddLstFile(path, names, statuses, placeholders, kinds, placeholders, type);
    // The table keeps a row count of its own, separate from the list (filesCellTexts sets them
    // apart on purpose), so it is brought in line after each added file.
    w.vstFiles->SetRowCount(w.LstFiles.Count());
}

// Started with a listing that the check run leaves untracked, so each test tracks
// exactly the files it names.
QStringList ArgsWithListing(const QString& path)
{
    // The arguments are positional: the listing comes first and the flag fourth, and the two empty
    // strings only hold the places between them.
    return {path, QString(), QString(), QStringLiteral("skipadd")};
}

// visualRect gives viewport coordinates, so mouse events aimed at this point have to be sent to
// the table's viewport(). Sent to the table itself, they would be off by the height of the header.
QPoint RowCenter(TVirtualTable* table, int row)
{
    return table->visualRect(table->ViewIndex(row, 0)).center();
}

} // namespace

// Qt Test runs each private slot as a test of its own, and a slot ending in _data supplies the
// rows for the one it is named after. Every test builds its own TWindowFixture, so nothing carries
// over between them. The usual order is: write listings, start the window, track files, queue the
// dialog's file names and answers, then act. The checks afterwards compare the tracked list, the
// tables, the loaded listing and the recorded messages, since these are separate states that have
// to agree.
class TestFilesPane : public QObject {
    Q_OBJECT

private slots:
    void addCancelled();
    void addAlreadyTrackedInOtherCase();
    void addAsksBeforeReplacingTheListing_data();
    void addAsksBeforeReplacingTheListing();
    void addUnreadableAddsNothing_data();
    void addUnreadableAddsNothing();
    void addShowsTheNewRow();
    void addThisFileToList();
    void updateStoresOnlyTheType();
    void storedTypeOutsideTheGroup();
    void removeRefusedOrCancelled();
    void removeMiddleRow();
    void deleteKey();
    void selectByMouseIsDeferred();
    void selectByMouseSchedulesFilterOnlyWhenSomethingFilters();
    void selectByNavigationKeys();
    void loadWithoutSelectionEmptiesIdentifierName();
    void everySelectionChangeLoads_data();
    void everySelectionChangeLoads();
    void trackedFileMissingOnDisk();
    void selectRowByIndexOutOfRange_data();
    void selectRowByIndexOutOfRange();
    void filesCellTexts();
    void filesColumnsKeepIdentityAndMinimumWidth();
    void shellItemsPassThePathAsOneArgument();
    void dropOfTwoFiles();
    void filesThatAreNoListingAreRefused_data();
    void filesThatAreNoListingAreRefused();
};

void TestFilesPane::addCancelled()
{
    TWindowFixture f;
    QVERIFY(f.Start());
    // An empty name stands for a dialog closed without a choice, which is also how
    // QFileDialog::getOpenFileName reports it.
    f.platform->openFileNames = {QString()};
    f.window->btnAddLstFile->click();
    QCOMPARE(f.window->LstFiles.Count(), 0);
    QCOMPARE(f.window->vstFiles->RowCount(), 0);
    // With nothing loaded, an add normally asks whether to replace the listing. No message here
    // means that the cancelled dialog ends the add before that question is reached.
    QVERIFY(f.platform->messages.empty());
}

void TestFilesPane::addAlreadyTrackedInOtherCase()
{
    TWindowFixture f;
    QVERIFY(f.Start());
    const TListings l = WriteListings(f);
    Track(*f.window, l.a, {}, 0);
    // The other-case path does not exist on a case-sensitive file system: a read would fail.
    f.platform->openFileNames = {UpperAsciiOnly(l.a)};
    f.window->btnAddLstFile->click();
    // A single message shows the order of the checks: with nothing loaded the replace question
    // would come as well, so the duplicate test has to run before it, and before the file is read.
    // The comparison with the tracked path must ignore case for this.
    QCOMPARE(f.platform->messages.size(), size_t(1));
    QCOMPARE(f.platform->messages[0].text, kAlreadyInList);
    QCOMPARE(f.platform->messages[0].caption, QStringLiteral("Quorvane"));
    QCOMPARE(f.platform->messages[0].icon, TMsgIcon::Error);
    QCOMPARE(f.platform->messages[0].buttons, TMsgButtons::Ok);
    QCOMPARE(f.window->LstFiles.Count(), 1);
    QVERIFY(f.window->LoadedLstFile.FilePath.isEmpty());
}

// Which listing is loaded before the add decides whether the question comes.
enum class TBefore { Nothing, ArgumentListing, TrackedSelected };

void TestFilesPane::addAsksBeforeReplacingTheListing_data()
{
    QTest::addColumn<bool>("startWithA");
    QTest::addColumn<TBefore>("before");
    QTest::addColumn<QString>("add"); // "a" or "c"
    QTest::addColumn<bool>("asked");
    // In the rows that are not asked this stays true, because the test also reads it as "the add
    // goes through" when it picks the checks to run.
    QTest::addColumn<bool>("answerYes");

    // Having nothing loaded does not suppress the question. It stays away in two cases only: when
    // the added file is the loaded argument listing itself, and when the loaded listing belongs to
    // a tracked file.
    QTest::newRow("no arguments, nothing loaded: asked, Yes") << false << TBefore::Nothing << "c" << true << true;
    QTest::newRow("no arguments, nothing loaded: asked, No") << false << TBefore::Nothing << "c" << true << false;
    QTest::newRow("argument listing loaded, another file: asked") << true << TBefore::ArgumentListing << "c" << true << true;
    QTest::newRow("argument listing loaded, another file: No") << true << TBefore::ArgumentListing << "c" << true << false;
    QTest::newRow("argument listing loaded, that same file: not asked") << true << TBefore::ArgumentListing << "a" << false << true;
    QTest::newRow("a tracked file's listing loaded: not asked") << true << TBefore::TrackedSelected << "c" << false << true;
}

void TestFilesPane::addAsksBeforeReplacingTheListing()
{
    QFETCH(bool, startWithA);
    QFETCH(TBefore, before);
    QFETCH(QString, add);
    QFETCH(bool, asked);
    QFETCH(bool, answerYes);

    TWindowFixture f;
    const TListings l = WriteListings(f);
    QVERIFY(f.Start(startWithA ? ArgsWithListing(l.a) : QStringList{}));
    TfrmQuorvane& w = *f.window;
    if (before == TBefore::ArgumentListing)
        QCOMPARE(w.LoadedLstFile.FilePath, l.a);
    // Loading b through its tracked row replaces the argument listing a. From then on the loaded
    // listing belongs to a tracked file, which is the state in which no question may come.
    if (before == TBefore::TrackedSelected) {
        Track(w, l.b, {}, 0);
        w.SelectRowByIndex(w.vstFiles, 0);
        w.LoadSelectedLstFile();
        QCOMPARE(w.LoadedLstFile.FilePath, l.b);
    }
    // A copy taken before the click, so that the No rows can show that neither the loaded columns
    // nor the table changed.
    const TLstFile loadedBefore = quorvane_test::ColumnsOf(w.LoadedLstFile);
    const int trackedBefore = w.LstFiles.Count();
    const QString path = add == QStringLiteral("a") ? l.a : l.c;

    // Answer and file name have to be queued before the click, since the dialog and the question
    // both come up while it is being handled. In rows without a question the answer goes unused,
    // and the message count below catches an unwanted one.
    f.platform->answers = {answerYes ? TMsgAnswer::Yes : TMsgAnswer::No};
    f.platform->openFileNames = {path};
    w.btnAddLstFile->click();

    QCOMPARE(f.CountMessages(kClearAllQuestion), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(f.platform->messages[0].icon, TMsgIcon::Warning);
        QCOMPARE(f.platform->messages[0].buttons, TMsgButtons::YesNo);
    }
    if (answerYes) {
        // A new file goes to the end of the list, so the old count is its index: with nothing
        // tracked before it is 0, and with b tracked it is 1.
        QCOMPARE(w.LstFiles.Count(), trackedBefore + 1);
        QCOMPARE(w.LstFiles.GetPath(trackedBefore), path);
        QCOMPARE(w.LoadedLstFile.FilePath, path);
        QCOMPARE(w.lblAllIdentifiers->text(),
                 QStringLiteral("All available identifiers (File: ") + path + QStringLiteral(") :"));
    } else {
        QCOMPARE(w.LstFiles.Count(), trackedBefore);
        QCOMPARE(quorvane_test::ColumnsOf(w.LoadedLstFile), loadedBefore);
        QCOMPARE(w.vstAllIdentifiers->RowCount(), static_cast<int>(loadedBefore.Names.size()));
    }
}

void TestFilesPane::addUnreadableAddsNothing_data()
{
    QTest::addColumn<QString>("name");
    // WriteListings creates only a.lst, b.lst and c.lst, so there is no file behind this name.
    QTest::newRow("missing file typed into the dialog") << "missing.lst";
    QTest::newRow("a folder") << "exe";
}

void TestFilesPane::addUnreadableAddsNothing()
{
    QFETCH(QString, name);
    TWindowFixture f;
    const TListings l = WriteListings(f);
    QVERIFY(f.Start(ArgsWithListing(l.a)));
    TfrmQuorvane& w = *f.window;
    // Only tracked, not loaded: the argument listing a stays the loaded one, so the replace
    // question still comes and the read error is the second message.
    Track(w, l.b, {QStringLiteral("alpha")}, 0);
    const TLstFile loadedBefore = quorvane_test::ColumnsOf(w.LoadedLstFile);

    f.platform->openFileNames = {f.Path(name)};
    w.btnAddLstFile->click();

    // Question answered Yes, then the read error names the file.
    QCOMPARE(f.platform->messages.size(), size_t(2));
    const auto& error = f.platform->messages[1];
    QVERIFY2(error.text.contains(f.Path(name)), qPrintable(error.text));
    QCOMPARE(error.icon, TMsgIcon::Error);
    QCOMPARE(error.caption, QStringLiteral("Quorvane"));
    // The file must be read successfully before anything is stored. If the record were added
    // first, a failed read would leave a tracked file behind that the user was told could not be
    // opened.
    QCOMPARE(w.LstFiles.Count(), 1);
    QCOMPARE(w.vstFiles->RowCount(), 1);
    QCOMPARE(quorvane_test::ColumnsOf(w.LoadedLstFile), loadedBefore);
    // These are the two entries of a, so the table still shows the old listing and was not emptied
    // ahead of the failed read.
    QCOMPARE(w.vstAllIdentifiers->RowCount(), 2);
}

void TestFilesPane::addShowsTheNewRow()
{
    TWindowFixture f;
    const TListings l = WriteListings(f);
    QVERIFY(f.Start());
    TfrmQuorvane& w = *f.window;
    Track(w, l.a, {QStringLiteral("alpha")}, 0);
    // Loads a first, so that the notification table holds a row and the radio group a choice
    // belonging to another file. The add has to replace the former and take over the latter.
    w.SelectRowByIndex(w.vstFiles, 0);
    w.LoadSelectedLstFile();
    QCOMPARE(w.vstIdentifiers->RowCount(), 1);
    // The tracked file a has type 0, so the "Ignored" expected for the new row can only come from
    // the radio group as it stands when the button is clicked.
    w.rdgrpNotificationType->SetItemIndex(1);
    // Switched off so that a running timer at the end of the test could only have been started by
    // the add.
    w.tmrSearchForAllIdentifiers->SetEnabled(false);

    f.platform->openFileNames = {l.b};
    w.btnAddLstFile->click();

    QVERIFY(f.platform->messages.empty()); // a tracked file's listing was loaded: no question
    QCOMPARE(w.vstFiles->RowCount(), 2);
    QCOMPARE(w.vstFiles->SelectedRows(), std::vector<int>{1});
    QCOMPARE(w.vstFiles->CellText(1, 0), l.b);
    QCOMPARE(w.vstFiles->CellText(1, 1), QStringLiteral("0"));
    QCOMPARE(w.vstFiles->CellText(1, 2), QStringLiteral("Ignored"));
    QCOMPARE(w.rdgrpNotificationType->ItemIndex(), 1);
    // The new record has no names yet, so the single row shown for a has to go. Left standing, it
    // would show a notification of a under the selected file b.
    QCOMPARE(w.vstIdentifiers->RowCount(), 0);
    QCOMPARE(w.vstAllIdentifiers->RowCount(), 3);
    for (int r = 0; r < 3; ++r)
        QVERIFY(w.vstAllIdentifiers->IsRowVisible(r));
    // The new record is not re-evaluated and no filter pass is scheduled.
    QVERIFY(w.LstFiles.LstFileAt(1).Names.isEmpty());
    QVERIFY(!w.tmrSearchForAllIdentifiers->Enabled());
}

void TestFilesPane::addThisFileToList()
{
    TWindowFixture f;
    const TListings l = WriteListings(f);
    {
        QVERIFY(f.Start());
        f.window->Addthisfiletolist1->trigger();
        QCOMPARE(f.platform->messages.size(), size_t(1));
        QCOMPARE(f.platform->messages[0].text, kNothingLoaded);
        QCOMPARE(f.platform->messages[0].icon, TMsgIcon::Error);
        QCOMPARE(f.window->LstFiles.Count(), 0);
    }
    {
        // The fixture is started a second time, now with a listing as argument. The window
        // reference is taken after Start so that it belongs to this run, and the empty message
        // check below relies on the earlier error no longer being recorded.
        QVERIFY(f.Start(ArgsWithListing(l.a)));
        TfrmQuorvane& w = *f.window;
        // The listing is not read again: a change on disk must not show.
        QVERIFY(WriteBytes(l.a, ListingText({})));
        w.Addthisfiletolist1->trigger();
        QVERIFY(f.platform->messages.empty());
        QCOMPARE(w.LstFiles.Count(), 1);
        QCOMPARE(w.LstFiles.GetPath(0), l.a);
        QCOMPARE(w.vstFiles->SelectedRows(), std::vector<int>{0});
        // Both rows come from the load at startup, as the file on disk has no entries any more.
        QCOMPARE(w.vstAllIdentifiers->RowCount(), 2);
        QCOMPARE(w.LoadedLstFile.Count(), 2);

        // After the first trigger the loaded listing is itself a tracked file, so adding it again
        // has to be refused instead of giving a second row for the same path.
        w.Addthisfiletolist1->trigger();
        QCOMPARE(f.CountMessages(kAlreadyInList), 1);
        QCOMPARE(w.LstFiles.Count(), 1);
    }
}

void TestFilesPane::updateStoresOnlyTheType()
{
    TWindowFixture f;
    const TListings l = WriteListings(f);
    QVERIFY(f.Start());
    TfrmQuorvane& w = *f.window;
    Track(w, l.b, {QStringLiteral("alpha"), QStringLiteral("gamma")}, 0);

    // Without a selected row there is no record to write to. The changed group must then lead to
    // the error alone, and the only tracked file keeps its type 0.
    w.rdgrpNotificationType->SetItemIndex(1);
    w.btnUpdateLstFile->click();
    QCOMPARE(f.platform->messages.size(), size_t(1));
    QCOMPARE(f.platform->messages[0].text, kNoFileToUpdate);
    QCOMPARE(f.platform->messages[0].icon, TMsgIcon::Error);
    QCOMPARE(w.LstFiles.GetNotificationType(0), quint32(0));

    w.SelectRowByIndex(w.vstFiles, 0);
    // A full copy of the record with just the type changed. Comparing the whole record afterwards
    // shows that names, statuses and the other columns were left as they were, which a check of
    // the type alone would miss.
    TLstFile expected = w.LstFiles.GetLstFile(0);
    expected.NotificationType = 1;
    w.btnUpdateLstFile->click();
    // Still the one message from the refused attempt: a successful update reports nothing.
    QCOMPARE(f.platform->messages.size(), size_t(1));
    QCOMPARE(w.LstFiles.GetLstFile(0), expected);
    QCOMPARE(w.vstFiles->CellText(0, 2), QStringLiteral("Ignored"));

    // An unsaved change of the group is lost when another file is loaded.
    w.rdgrpNotificationType->SetItemIndex(0);
    w.LoadSelectedLstFile();
    QCOMPARE(w.rdgrpNotificationType->ItemIndex(), 1);
}

void TestFilesPane::storedTypeOutsideTheGroup()
{
    TWindowFixture f;
    const TListings l = WriteListings(f);
    QVERIFY(f.Start());
    TfrmQuorvane& w = *f.window;
    Track(w, l.a, {}, 7); // a hand-edited list file
    w.SelectRowByIndex(w.vstFiles, 0);
    w.LoadSelectedLstFile();
    // The report reads every type other than 0 as "ignored"; the group says the same
    // rather than showing no choice at all.
    QCOMPARE(w.rdgrpNotificationType->ItemIndex(), 1);
    // Showing the second choice must not write it back. The stored 7 survives the load, and only
    // the update button puts the group's choice into the record.
    QCOMPARE(w.LstFiles.GetNotificationType(0), quint32(7));
    // The cell has texts for types 0 and 1 only and stays empty for others, so here the table and
    // the radio group differ on purpose.
    QCOMPARE(w.vstFiles->CellText(0, 2), QString());
}

void TestFilesPane::removeRefusedOrCancelled()
{
    TWindowFixture f;
    const TListings l = WriteListings(f);
    QVERIFY(f.Start());
    TfrmQuorvane& w = *f.window;
    Track(w, l.a, {}, 0);
    Track(w, l.b, {}, 0);

    w.btnRemoveLstFile->click();
    QCOMPARE(f.platform->messages.size(), size_t(1));
    QCOMPARE(f.platform->messages[0].text, kNoFileToRemove);
    QCOMPARE(f.platform->messages[0].icon, TMsgIcon::Error);
    QCOMPARE(w.LstFiles.Count(), 2);

    w.SelectRowByIndex(w.vstFiles, 1);
    // The No has to be set explicitly: removeMiddleRow and deleteKey queue no answer, and there
    // the removal goes through.
    f.platform->answers = {TMsgAnswer::No};
    w.btnRemoveLstFile->click();
    QCOMPARE(f.platform->messages.size(), size_t(2));
    QCOMPARE(f.platform->messages[1].text, kRemoveQuestion);
    QCOMPARE(f.platform->messages[1].icon, TMsgIcon::Question);
    QCOMPARE(f.platform->messages[1].buttons, TMsgButtons::YesNo);
    QCOMPARE(w.LstFiles.Count(), 2);
    // A declined removal keeps the selection as well, so the other panes still belong to the
    // selected row.
    QCOMPARE(w.vstFiles->SelectedRows(), std::vector<int>{1});
}

void TestFilesPane::removeMiddleRow()
{
    TWindowFixture f;
    const TListings l = WriteListings(f);
    QVERIFY(f.Start());
    TfrmQuorvane& w = *f.window;
    Track(w, l.a, {QStringLiteral("alpha")}, 0);
    Track(w, l.b, {QStringLiteral("gamma"), QStringLiteral("delta")}, 1);
    Track(w, l.c, {QStringLiteral("epsilon")}, 0);
    // Selects and loads the middle file, so that each pane shows b at the moment it is removed.
    w.SelectRowByIndex(w.vstFiles, 1);
    w.LoadSelectedLstFile();
    QCOMPARE(w.vstIdentifiers->RowCount(), 2);
    const TLstFile loaded = quorvane_test::ColumnsOf(w.LoadedLstFile);

    w.btnRemoveLstFile->click(); // Yes
    QCOMPARE(w.LstFiles.Count(), 2);
    QCOMPARE(w.vstFiles->RowCount(), 2);
    QCOMPARE(w.vstFiles->CellText(0, 0), l.a);
    // The rows behind the removed one move up, so c goes from index 2 to 1. Its name count "1" in
    // the next check, against 2 for b, shows that the whole record moved and not just the path.
    QCOMPARE(w.vstFiles->CellText(1, 0), l.c);
    QCOMPARE(w.vstFiles->CellText(1, 1), QStringLiteral("1"));
    // Row 1 now belongs to c. If the selection stayed on it, the update button would write b's
    // type, still shown in the group, into c.
    QCOMPARE(w.vstFiles->SelectedCount(), 0);
    QCOMPARE(w.vstIdentifiers->RowCount(), 0);
    // Removing ends the tracking only. The listing of b stays loaded with its three entries, and
    // the group keeps b's type although no row is selected.
    QCOMPARE(quorvane_test::ColumnsOf(w.LoadedLstFile), loaded);
    QCOMPARE(w.vstAllIdentifiers->RowCount(), 3);
    QCOMPARE(w.rdgrpNotificationType->ItemIndex(), 1);
}

void TestFilesPane::deleteKey()
{
    TWindowFixture f;
    const TListings l = WriteListings(f);
    QVERIFY(f.Start());
    TfrmQuorvane& w = *f.window;

    // On an empty table the key does nothing at all. Once files are tracked but none is selected,
    // the same key gives the error text, as the next step shows.
    QTest::keyClick(w.vstFiles, Qt::Key_Delete);
    QVERIFY(f.platform->messages.empty());

    Track(w, l.a, {}, 0);
    Track(w, l.b, {}, 0);
    // A modifier does not switch the key off: Shift+Delete takes the same path as Delete.
    QTest::keyClick(w.vstFiles, Qt::Key_Delete, Qt::ShiftModifier);
    QCOMPARE(f.platform->messages.size(), size_t(1));
    QCOMPARE(f.platform->messages[0].text, kNoFileToRemove);

    w.SelectRowByIndex(w.vstFiles, 0);
    QTest::keyClick(w.vstFiles, Qt::Key_Delete);
    QCOMPARE(f.CountMessages(kRemoveQuestion), 1);
    QCOMPARE(w.LstFiles.Count(), 1);
    QCOMPARE(w.LstFiles.GetPath(0), l.b);
}

void TestFilesPane::selectByMouseIsDeferred()
{
    TWindowFixture f;
    const TListings l = WriteListings(f);
    QVERIFY(f.Start());
    TfrmQuorvane& w = *f.window;
    Track(w, l.a, {QStringLiteral("beta")}, 0);
    Track(w, l.b, {QStringLiteral("gamma"), QStringLiteral("missing"), QStringLiteral("alpha")}, 1);

    // Press and release are sent separately, because the state between them is what is being
    // tested: the timer is running and nothing has been loaded yet.
    QTest::mousePress(w.vstFiles->viewport(), Qt::LeftButton, {}, RowCenter(w.vstFiles, 1));
    // The press only arms the timer; the load comes once the table is done with it.
    QVERIFY(w.tmrSelectFileInList->Enabled());
    QVERIFY(w.LoadedLstFile.FilePath.isEmpty());
    // The load needs the event loop to run so that the timer can fire, which is why this waits
    // instead of comparing at once.
    QTRY_COMPARE(w.LoadedLstFile.FilePath, l.b);
    QTest::mouseRelease(w.vstFiles->viewport(), Qt::LeftButton, {}, RowCenter(w.vstFiles, 1));
    // The timer has to be off again after firing, otherwise the listing would be read over and
    // over.
    QVERIFY(!w.tmrSelectFileInList->Enabled());

    QCOMPARE(w.vstIdentifiers->RowCount(), 3);
    QCOMPARE(w.rdgrpNotificationType->ItemIndex(), 1);
    QCOMPARE(w.vstAllIdentifiers->RowCount(), 3);
    // Re-evaluated against the listing just read.
    const TLstFile& tracked = w.LstFiles.LstFileAt(1);
    // The statuses follow the order of the tracked names, not that of the listing: gamma at
    // 0x20000102, "missing" without an entry, alpha at 0x20000100. A name that is not found gets
    // the placeholder as its address.
    QCOMPARE(tracked.Statuses, (QStringList{kStatusDWord, kStatusNotFound, kStatusAligned}));
    QCOMPARE(tracked.Addresses, (QStringList{QStringLiteral("0x20000102"), kPlaceholder,
                                             QStringLiteral("0x20000100")}));
    QCOMPARE(w.vstIdentifiers->CellText(0, 3), QStringLiteral("0x20000102"));

    // A right press selects and loads the row too.
    QTest::mousePress(w.vstFiles->viewport(), Qt::RightButton, {}, RowCenter(w.vstFiles, 0));
    QTRY_COMPARE(w.LoadedLstFile.FilePath, l.a);
    QTest::mouseRelease(w.vstFiles->viewport(), Qt::RightButton, {}, RowCenter(w.vstFiles, 0));
    QCOMPARE(w.vstFiles->SelectedRows(), std::vector<int>{0});
    QCOMPARE(w.vstIdentifiers->RowCount(), 1);
    QCOMPARE(w.rdgrpNotificationType->ItemIndex(), 0);
    // Closes the context menu in case the right press opened it, so that no popup is left open
    // when the window goes away.
    w.pmLSTFiles->close();
}

void TestFilesPane::selectByMouseSchedulesFilterOnlyWhenSomethingFilters()
{
    TWindowFixture f;
    const TListings l = WriteListings(f);
    QVERIFY(f.Start());
    TfrmQuorvane& w = *f.window;
    Track(w, l.a, {}, 0);

    QTest::mousePress(w.vstFiles->viewport(), Qt::LeftButton, {}, RowCenter(w.vstFiles, 0));
    // Checked right after the press, before the event loop can run the deferred load. With no
    // filter set there is nothing to apply to the new rows, so the filter timer stays off.
    QVERIFY(!w.tmrSearchForAllIdentifiers->Enabled());
    QTRY_COMPARE(w.LoadedLstFile.FilePath, l.a);
    QTest::mouseRelease(w.vstFiles->viewport(), Qt::LeftButton, {}, RowCenter(w.vstFiles, 0));

    w.chkHideByteSizedItems->setChecked(true);
    w.tmrSearchForAllIdentifiers->SetEnabled(false); // only the press may arm it now
    QTest::mousePress(w.vstFiles->viewport(), Qt::LeftButton, {}, RowCenter(w.vstFiles, 0));
    // Row 0 is already selected and loaded at this point, so it is the press itself that starts
    // the timer, not a change of row.
    QVERIFY(w.tmrSearchForAllIdentifiers->Enabled());
    QTest::mouseRelease(w.vstFiles->viewport(), Qt::LeftButton, {}, RowCenter(w.vstFiles, 0));
}

void TestFilesPane::selectByNavigationKeys()
{
    TWindowFixture f;
    const TListings l = WriteListings(f);
    QVERIFY(f.Start());
    TfrmQuorvane& w = *f.window;
    Track(w, l.a, {QStringLiteral("alpha")}, 0);
    Track(w, l.b, {QStringLiteral("gamma"), QStringLiteral("delta")}, 1);
    w.vstFiles->setFocus();
    // Makes row 0 current from code, which must not load anything. Only a key or the mouse does
    // that, as the next check confirms.
    w.vstFiles->setCurrentIndex(w.vstFiles->Model()->index(0, 0));
    QVERIFY(w.LoadedLstFile.FilePath.isEmpty());

    // Left and Right move nothing and load nothing.
    QTest::keyClick(w.vstFiles, Qt::Key_Right);
    QVERIFY(w.LoadedLstFile.FilePath.isEmpty());

    // The load runs at once on release, without the timer.
    QTest::keyClick(w.vstFiles, Qt::Key_Down);
    QCOMPARE(w.vstFiles->SelectedRows(), std::vector<int>{1});
    QCOMPARE(w.LoadedLstFile.FilePath, l.b);
    QCOMPARE(w.vstIdentifiers->RowCount(), 2);
    QCOMPARE(w.rdgrpNotificationType->ItemIndex(), 1);
    QVERIFY(!w.tmrSearchForAllIdentifiers->Enabled());

    // Up on the first row reads that listing again.
    QTest::keyClick(w.vstFiles, Qt::Key_Home);
    QCOMPARE(w.LoadedLstFile.FilePath, l.a);
    // Rewrites a with a single entry at an odd address. Only a fresh read can turn the two rows
    // into one and give alpha the status kStatusOdd.
    QVERIFY(WriteBytes(l.a, ListingText({EntryLine(QStringLiteral("0x20000003"), QStringLiteral("4"),
                                                   QStringLiteral("alpha"))})));
    // Setting the filter may start the timer on its own, so it is switched off right after. That
    // way the last check of this test depends on the key press alone.
    w.chkHideAddedItems->setChecked(true);
    w.tmrSearchForAllIdentifiers->SetEnabled(false);
    QTest::keyClick(w.vstFiles, Qt::Key_Up);
    QCOMPARE(w.vstAllIdentifiers->RowCount(), 1);
    QCOMPARE(w.LstFiles.LstFileAt(0).Statuses, QStringList{kStatusOdd});
    QVERIFY(w.tmrSearchForAllIdentifiers->Enabled());
}

void TestFilesPane::loadWithoutSelectionEmptiesIdentifierName()
{
    TWindowFixture f;
    const TListings l = WriteListings(f);
    QVERIFY(f.Start(ArgsWithListing(l.a)));
    TfrmQuorvane& w = *f.window;
    Track(w, l.b, {QStringLiteral("gamma")}, 0);
    // Track fills no notification table, so the row is put there by hand. It has to survive the
    // load, which without a selected file clears the name edit and leaves the row count and the
    // loaded listing alone.
    w.vstIdentifiers->SetRowCount(1);
    w.lbeIdentifierName->SetText(QStringLiteral("gamma"));
    w.LoadSelectedLstFile();
    QVERIFY(w.lbeIdentifierName->Text().isEmpty());
    QCOMPARE(w.vstIdentifiers->RowCount(), 1);
    QCOMPARE(w.LoadedLstFile.FilePath, l.a);
}

void TestFilesPane::everySelectionChangeLoads_data()
{
    // Files a (type 0, one entry), b (type 1, two entries), c (type 0, none); a is
    // clicked and loaded first. Whatever the user then does, the selected row, the
    // loaded listing, the notification table and the radio group must agree.
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("selected"); // -1: none
    QTest::addColumn<int>("loaded");   // index of the listing loaded
    QTest::newRow("click") << "click 2" << 2 << 2;
    QTest::newRow("arrow") << "down" << 1 << 1;
    // For this and the next two actions the selection is expected to stay on row 0. If one of them
    // moved it without a load, the other panes would still show a while another row was selected.
    QTest::newRow("type-ahead") << "type" << 0 << 0;
    QTest::newRow("space on another current row") << "space" << 0 << 0;
    QTest::newRow("drag from row 0 to row 2") << "drag" << 0 << 0;
    // The one action that ends without a selection. The loaded index is still 0, because losing
    // the selection does not unload the listing.
    QTest::newRow("press below the last row") << "below" << -1 << 0;
}

void TestFilesPane::everySelectionChangeLoads()
{
    QFETCH(QString, action);
    QFETCH(int, selected);
    QFETCH(int, loaded);
    TWindowFixture f;
    const TListings l = WriteListings(f);
    QVERIFY(f.Start());
    TfrmQuorvane& w = *f.window;
    const QStringList paths{l.a, l.b, l.c};
    Track(w, l.a, {QStringLiteral("alpha")}, 0);
    Track(w, l.b, {QStringLiteral("gamma"), QStringLiteral("delta")}, 1);
    Track(w, l.c, {}, 0);
    QWidget* viewport = w.vstFiles->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, RowCenter(w.vstFiles, 0));
    QTRY_COMPARE(w.LoadedLstFile.FilePath, l.a);
    // Leaves a trace in each of the other panes: a selected identifier, a selected notification
    // and a name in the edit. The case without a selection uses them to tell what gets cleared
    // from what is kept.
    w.vstAllIdentifiers->SetSelected(1, true);
    w.vstIdentifiers->SetSelected(0, true);
    w.lbeIdentifierName->SetText(QStringLiteral("alpha"));
    w.vstFiles->setFocus();

    if (action == QLatin1String("click 2")) {
        QTest::mouseClick(viewport, Qt::LeftButton, {}, RowCenter(w.vstFiles, 2));
    } else if (action == QLatin1String("down")) {
        QTest::keyClick(w.vstFiles, Qt::Key_Down);
    } else if (action == QLatin1String("type")) {
        // every path starts with the folder's first letter
        QTest::keyClicks(w.vstFiles, l.b.left(3));
    } else if (action == QLatin1String("space")) {
        // NoUpdate moves the current index to row 2 and leaves the selection on row 0. Space then
        // acts on a row that is current but not selected.
        w.vstFiles->selectionModel()->setCurrentIndex(w.vstFiles->ViewIndex(2), QItemSelectionModel::NoUpdate);
        QTest::keyClick(w.vstFiles, Qt::Key_Space);
    } else if (action == QLatin1String("drag")) {
        QTest::mousePress(viewport, Qt::LeftButton, {}, RowCenter(w.vstFiles, 0));
        QTest::mouseMove(viewport, RowCenter(w.vstFiles, 1));
        QTest::mouseMove(viewport, RowCenter(w.vstFiles, 2));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, RowCenter(w.vstFiles, 2));
    } else {
        // Four pixels above the lower edge of the viewport. This misses the rows only while the
        // viewport is clearly taller than three of them; in a lower window the click would hit a
        // file.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(40, viewport->height() - 4));
    }
    // Waits until a load deferred by a mouse press has run. For actions that do not start the
    // timer this passes at once.
    QTRY_VERIFY(!w.tmrSelectFileInList->Enabled());

    QCOMPARE(w.vstFiles->FirstSelected(), selected);
    QCOMPARE(w.LoadedLstFile.FilePath, paths[loaded]);
    if (selected >= 0) {
        QCOMPARE(w.vstIdentifiers->RowCount(), w.LstFiles.LstFileAt(selected).Names.size());
        QCOMPARE(static_cast<quint32>(w.rdgrpNotificationType->ItemIndex()),
                 w.LstFiles.LstFileAt(selected).NotificationType);
    } else {
        // No file selected: the name edit is empty, the notification table reads empty
        // and keeps no selection, and the loaded listing was not read again.
        QCOMPARE(w.lbeIdentifierName->Text(), QString());
        QCOMPARE(w.vstIdentifiers->CellText(0, 1), QString());
        QVERIFY(!w.vstIdentifiers->CellColor(0, 2).has_value());
        QCOMPARE(w.vstIdentifiers->SelectedCount(), 0);
        QCOMPARE(w.vstAllIdentifiers->SelectedRows(), std::vector<int>{1});
    }

    // "Update Lst File Settings" writes the group's type into the row that is selected.
    const int chosen = 1 - w.rdgrpNotificationType->ItemIndex();
    w.rdgrpNotificationType->SetItemIndex(chosen);
    w.btnUpdateLstFile->click();
    // The types as tracked above. Only the selected row may differ from them after the update;
    // with -1 selected no row may.
    const quint32 before[] = {0, 1, 0};
    for (int i = 0; i < 3; ++i)
        QCOMPARE(w.LstFiles.LstFileAt(i).NotificationType,
                 i == selected ? static_cast<quint32>(chosen) : before[i]);
    if (selected < 0)
        QCOMPARE(f.platform->LastText(), kNoFileToUpdate);
}

void TestFilesPane::trackedFileMissingOnDisk()
{
    TWindowFixture f;
    const TListings l = WriteListings(f);
    QVERIFY(f.Start());
    TfrmQuorvane& w = *f.window;
    Track(w, l.a, {QStringLiteral("alpha")}, 0);
    Track(w, l.b, {QStringLiteral("gamma"), QStringLiteral("delta"), QStringLiteral("alpha")}, 1);
    w.SelectRowByIndex(w.vstFiles, 0);
    w.LoadSelectedLstFile();
    const TLstFile loadedA = quorvane_test::ColumnsOf(w.LoadedLstFile);
    // A copy of b's record before the failed load, to show afterwards that its placeholders were
    // not replaced by results from the listing of a, which is still loaded.
    const TLstFile trackedB = w.LstFiles.GetLstFile(1);

    QVERIFY(!w.vstFiles->CellColor(1, 0).has_value());
    QVERIFY(QFile::remove(l.b));
    // Tested at each paint: no reload is needed for the colour to change.
    QCOMPARE(w.vstFiles->CellColor(1, 0), std::optional<QColor>(QColor(192, 192, 192)));
    // Only the path cell turns grey. The other two cells of the row and the row of the existing
    // file keep their default colour, which an empty optional stands for.
    QVERIFY(!w.vstFiles->CellColor(1, 1).has_value());
    QVERIFY(!w.vstFiles->CellColor(1, 2).has_value());
    QVERIFY(!w.vstFiles->CellColor(0, 0).has_value());

    w.vstFiles->setFocus();
    w.vstFiles->setCurrentIndex(w.vstFiles->Model()->index(0, 0));
    QTest::keyClick(w.vstFiles, Qt::Key_Down);

    QCOMPARE(f.platform->messages.size(), size_t(1));
    QVERIFY2(f.platform->messages[0].text.contains(l.b), qPrintable(f.platform->messages[0].text));
    QCOMPARE(f.platform->messages[0].icon, TMsgIcon::Error);
    // The record of b is still shown although its listing cannot be read: three names and type 1
    // come from the tracked list, while the loaded listing and its two rows remain those of a.
    QCOMPARE(w.vstIdentifiers->RowCount(), 3);
    QCOMPARE(w.rdgrpNotificationType->ItemIndex(), 1);
    QCOMPARE(quorvane_test::ColumnsOf(w.LoadedLstFile), loadedA);
    QCOMPARE(w.vstAllIdentifiers->RowCount(), 2);
    QCOMPARE(w.LstFiles.GetLstFile(1), trackedB); // not re-evaluated

    // A listing without entries is enough to bring the normal colour back, because it depends on
    // the file being there and not on what it holds.
    QVERIFY(WriteBytes(l.b, ListingText({})));
    QVERIFY(!w.vstFiles->CellColor(1, 0).has_value());
}

void TestFilesPane::selectRowByIndexOutOfRange_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("index");
    QTest::addColumn<std::vector<int>>("selected");
    QTest::newRow("empty table") << 0 << 0 << std::vector<int>{};
    // With three rows the valid indexes are 0 to 2, so 3 is just past the end. An index out of
    // range leaves the selection made earlier on row 1 instead of clearing it.
    QTest::newRow("beyond the last row") << 3 << 3 << std::vector<int>{1};
    QTest::newRow("negative") << 3 << -1 << std::vector<int>{1};
    QTest::newRow("last row replaces the selection") << 3 << 2 << std::vector<int>{2};
}

void TestFilesPane::selectRowByIndexOutOfRange()
{
    QFETCH(int, rows);
    QFETCH(int, index);
    QFETCH(std::vector<int>, selected);
    TWindowFixture f;
    const TListings l = WriteListings(f);
    QVERIFY(f.Start());
    TfrmQuorvane& w = *f.window;
    const QStringList paths{l.a, l.b, l.c};
    for (int i = 0; i < rows; ++i)
        Track(w, paths[i], {}, 0);
    // Gives the tables with rows a selection to start from, so that a call that does nothing can
    // be told from one that clears it.
    if (rows > 1)
        w.SelectRowByIndex(w.vstFiles, 1);
    w.SelectRowByIndex(w.vstFiles, index);
    QCOMPARE(w.vstFiles->SelectedRows(), selected);
    QVERIFY(w.LoadedLstFile.FilePath.isEmpty()); // selecting loads nothing
}

void TestFilesPane::filesCellTexts()
{
    TWindowFixture f;
    QVERIFY(f.Start());
    TfrmQuorvane& w = *f.window;
    // None of these paths needs to exist: the texts come from the tracked record alone. The middle
    // column is the number of names, and type 7 has no text.
    Track(w, QStringLiteral("/x/one.lst"), {}, 0);
    Track(w, QStringLiteral("/x/two.lst"), {QStringLiteral("a"), QStringLiteral("b")}, 1);
    Track(w, QStringLiteral("/x/three.lst"), {QStringLiteral("c")}, 7);

    const QStringList expected[] = {
        {QStringLiteral("/x/one.lst"), QStringLiteral("0"), QStringLiteral("Must be aligned")},
        {QStringLiteral("/x/two.lst"), QStringLiteral("2"), QStringLiteral("Ignored")},
        {QStringLiteral("/x/three.lst"), QStringLiteral("1"), QString()},
    };
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            QCOMPARE(w.vstFiles->CellText(r, c), expected[r][c]);

    // A row past the end of the list (the table out of step with it) still draws.
    w.vstFiles->SetRowCount(5);
    // Only rows 0 to 2 have a record, so row 4 shows a text with its index instead of reading past
    // the end of the list. The colour check below must likewise cope without a path to look up.
    for (int c = 0; c < 3; ++c)
        QCOMPARE(w.vstFiles->CellText(4, c), QStringLiteral("bug at index 4"));
    QVERIFY(!w.vstFiles->CellColor(4, 0).has_value());
    w.vstFiles->grab(); // paints the broken rows without throwing
}

void TestFilesPane::filesColumnsKeepIdentityAndMinimumWidth()
{
    TWindowFixture f;
    QVERIFY(f.Start());
    TfrmQuorvane& w = *f.window;
    Track(w, QStringLiteral("/x/one.lst"), {QStringLiteral("a")}, 1);
    QHeaderView* header = w.vstFiles->header();
    // Moves by visual position, so the logical order on screen becomes 1, 2, 0. The model's column
    // numbers do not change, and the cell texts have to follow those and not the position.
    header->moveSection(0, 2); // "File path" dragged to the end
    const int y = RowCenter(w.vstFiles, 0).y();
    // sectionViewportPosition takes the logical column and gives its left edge where it is now.
    // The three pixels added put the point inside that column and not on its border.
    const QModelIndex first = w.vstFiles->indexAt(QPoint(header->sectionViewportPosition(1) + 3, y));
    const QModelIndex last = w.vstFiles->indexAt(QPoint(header->sectionViewportPosition(0) + 3, y));
    QCOMPARE(first.data().toString(), QStringLiteral("1"));
    QCOMPARE(last.data().toString(), QStringLiteral("/x/one.lst"));

    // The widths are by logical column, so they also hold for the moved path column. Asking for 20
    // pixels is below each of them and has to end at the minimum.
    const int minimum[] = {500, 120, 110};
    for (int c = 0; c < 3; ++c) {
        header->resizeSection(c, 20);
        QCOMPARE(w.vstFiles->ColumnWidth(c), minimum[c]);
    }
}

void TestFilesPane::shellItemsPassThePathAsOneArgument()
{
    TWindowFixture f;
    QVERIFY(f.Start());
    TfrmQuorvane& w = *f.window;
    // Spaces, quotes and a semicolon would split or change the path if it were pasted into a
    // command line. Both calls have to receive it unchanged, as one value.
    const QString odd = f.Path(QStringLiteral("my \"odd\" file; rm -rf x.lst"));
    Track(w, odd, {}, 0);

    w.Opencontainingfolder1->trigger();
    w.OpenwithNotepad1->trigger();
    QVERIFY(f.platform->shellCalls.empty()); // nothing selected

    w.SelectRowByIndex(w.vstFiles, 0);
    w.Opencontainingfolder1->trigger();
    w.OpenwithNotepad1->trigger();
    QCOMPARE(f.platform->shellCalls.size(), size_t(2));
    QCOMPARE(f.platform->shellCalls[0].verb, QStringLiteral("folder"));
    QCOMPARE(f.platform->shellCalls[0].path, odd);
    QCOMPARE(f.platform->shellCalls[1].verb, QStringLiteral("editor"));
    QCOMPARE(f.platform->shellCalls[1].path, odd);
    QVERIFY(f.platform->messages.empty()); // a missing file is not reported
}

void TestFilesPane::dropOfTwoFiles()
{
    TWindowFixture f;
    const TListings l = WriteListings(f);
    QVERIFY(f.Start());
    TfrmQuorvane& w = *f.window;
    Track(w, l.c, {}, 0);

    // A drag with only remote addresses is refused on entering the window, while a single local
    // file among them is enough to have it accepted, as the second drag shows.
    QMimeData remoteOnly;
    remoteOnly.setUrls({QUrl(QStringLiteral("https://example.org/x.lst"))});
    QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &remoteOnly, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &refused);
    QVERIFY(!refused.isAccepted());

    QMimeData mime;
    // The order matters for the checks below: a is new, the remote address is skipped, c is
    // already tracked, and b comes last and so ends up loaded and selected.
    mime.setUrls({QUrl::fromLocalFile(l.a), QUrl(QStringLiteral("https://example.org/x.lst")),
                  QUrl::fromLocalFile(l.c), QUrl::fromLocalFile(l.b)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &drop);
    QVERIFY(drop.isAccepted());

    // The files are not necessarily added by the time sendEvent returns, so this waits for the
    // count: c from the start, then a and b.
    QTRY_COMPARE(w.LstFiles.Count(), 3);
    QCOMPARE(w.LstFiles.GetPath(1), l.a);
    QCOMPARE(w.LstFiles.GetPath(2), l.b);
    QCOMPARE(w.LoadedLstFile.FilePath, l.b);
    QCOMPARE(w.vstFiles->SelectedRows(), std::vector<int>{2});
    // Each with its own checks: the question for the first (nothing loaded yet),
    // the refusal for the tracked one, no question for the last.
    QCOMPARE(f.CountMessages(kClearAllQuestion), 1);
    QCOMPARE(f.CountMessages(kAlreadyInList), 1);
    QCOMPARE(f.platform->messages.size(), size_t(2));
}

// A PNG, random bytes or a text without a location table is no listing: the add dialog
// and a drop show the reason in a box, and nothing is tracked or shown.
void TestFilesPane::filesThatAreNoListingAreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("dropped");
    // The length is given because the literal holds zero bytes. Without it the array would end
    // before the first of them, after 8 of the 20 bytes.
    const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 20);
    // The bytes come from a formula, so each run tests the same data: the first is 13, the second
    // (7919 + 13) % 251 = 151. The values lie between 0 and 250 and repeat every 251 bytes, so
    // zero bytes occur too.
    QByteArray random(4096, '\0');
    for (int i = 0; i < random.size(); ++i)
        random[i] = char((i * 7919 + 13) % 251);
    // Readable text that even contains an address, to show that a listing is recognised by its
    // location table and not by something that looks like an entry. The expected reason therefore
    // differs from the one for binary data.
    const QByteArray text = "a README\r\nwith 0x20000000 in it\r\n";
    const QString binary = QStringLiteral("binary file, not a compiler listing");
    const QString noTable = QStringLiteral("no variables or constants location table found in");
    for (bool dropped : {false, true}) {
        const char* how = dropped ? "dropped" : "add dialog";
        QTest::addRow("PNG, %s", how) << png << binary << dropped;
        QTest::addRow("random bytes, %s", how) << random << binary << dropped;
        QTest::addRow("text without a table, %s", how) << text << noTable << dropped;
    }
}

void TestFilesPane::filesThatAreNoListingAreRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QFETCH(bool, dropped);
    TWindowFixture f;
    const TListings l = WriteListings(f);
    QVERIFY(f.Start());
    TfrmQuorvane& w = *f.window;
    Track(w, l.b, {QStringLiteral("alpha")}, 0);
    // A listing other than argument 1 is shown: no question comes before the refusal.
    w.LoadListing(l.b, w.LoadedLstFile, w.vstAllIdentifiers, w.lblAllIdentifiers);
    const TLstFile loadedBefore = quorvane_test::ColumnsOf(w.LoadedLstFile);
    // The name has the ending of a listing, so the refusal has to come from the content.
    const QString path = f.Path(QStringLiteral("picture.lst"));
    QVERIFY(WriteBytes(path, bytes));
    // Drops whatever the setup may have recorded, so that the count of one below covers the
    // refusal only.
    f.platform->messages.clear();

    if (dropped) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &drop);
        // A drop is handled after the event has returned, so this waits for the message, while the
        // button click in the other branch has finished when click() returns.
        QTRY_VERIFY(!f.platform->messages.empty());
    } else {
        f.platform->openFileNames = {path};
        w.btnAddLstFile->click();
    }

    QCOMPARE(f.platform->messages.size(), size_t(1));
    const auto& error = f.platform->messages.back();
    QVERIFY2(error.text.contains(reason) && error.text.contains(path), qPrintable(error.text));
    QCOMPARE(error.icon, TMsgIcon::Error);
    QCOMPARE(w.LstFiles.Count(), 1);
    // The refused file must not have touched the loaded listing: the content has to be judged
    // before the old columns are replaced.
    QCOMPARE(quorvane_test::ColumnsOf(w.LoadedLstFile), loadedBefore);
}

// Supplies main() with the application object the widgets need. The .moc file has to be included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestFilesPane)
#include "tst_filespane.moc"

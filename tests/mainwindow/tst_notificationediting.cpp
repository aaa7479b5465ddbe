// Editing the selected tracked file's notification list: Notify On Selected
// Identifiers, Add, Update, Remove, the Delete key and the name edit.

#include "tests/mainwindow/TestSupport.h"

#include <QtTest>

using namespace quorvane_test;

namespace {

// These constants hold the complete message texts. The tests compare them whole with what the
// platform recorded, so a change of wording in the window has to be repeated here.
const QString kNoFile = QStringLiteral("No lst file is selected. Please select one.");
const QString kNoAllSelected = QStringLiteral(
    "No identifier is selected in the \"all identifiers\" list. Please select at least one.");
const QString kEmpty = QStringLiteral("Identifier name is empty.");
const QString kExists = QStringLiteral("Identifier name already exists.");
// Update and Remove report an empty selection differently: Update expects this "select one" text,
// while the Delete key test expects the "at least one" text below.
const QString kNoneSelectedOne = QStringLiteral("No identifier is selected. Please select one.");
const QString kNoneSelectedAtLeastOne =
    QStringLiteral("No identifier is selected. Please select at least one.");
const QString kRemoveQuestion =
    QStringLiteral("Are you sure you want to delete the selected identifier(s)?");

// One notification-list entry as the five columns hold it.
using TEntry = QStringList; // name, status, address, kind, size

// Loaded listing rows:
//   0 alpha  0xA0000000 [4]  Aligned
//   1 Beta   0xA0000005 [1]  Misaligned (odd address)
//   2 gamma  0xA0000012 [2]  Misaligned (to DWord)
//   3 delta  0xA0000020 [8]  Aligned
//   4 konst  0x80001000 [16] Aligned, constant
const TEntry kAlpha{"alpha", kStatusAligned, "0xA0000000", "V", "4"};
const TEntry kBeta{"Beta", kStatusOdd, "0xA0000005", "V", "1"};
// The address is even but not a multiple of four: 0x12 is 18, and 18 mod 4 is 2. So it gets the
// DWord status, where Beta's address ending in 5 gets the odd one.
const TEntry kGamma{"gamma", kStatusDWord, "0xA0000012", "V", "2"};
const TEntry kDelta{"delta", kStatusAligned, "0xA0000020", "V", "8"};
// The one listing row with kind "C"; the other four carry "V". It lets a test see that the kind is
// taken over from the listing along with the address and size.
const TEntry kKonst{"konst", kStatusAligned, "0x80001000", "C", "16"};

// The entry expected when a name is accepted but the loaded listing has no such identifier: the
// name is kept as given, address and size become "-1" and the kind "U".
TEntry NotFound(const QString& name)
{
    return {name, kStatusNotFound, "-1", "U", "-1"};
}

} // namespace

// Each test builds a notification list with SelectTrackedFile(), drives the window through its
// widgets or handlers, then reads the stored list back with Entries() and the recorded messages
// with Texts(). The tests share no state, because init() and cleanup() make and destroy the window
// around each of them.
class TestNotificationEditing : public QObject {
    Q_OBJECT

    std::unique_ptr<TWindowFixture> fx;
    // Not owned: it points at the window inside fx and is set anew by init(), so it is valid only
    // while that fixture lives.
    TfrmQuorvane* w = nullptr;
    QString listing;

    // A tracked file (the listing's path) with these entries, selected, as the
    // files pane leaves it after a selection.
    void SelectTrackedFile(const QList<TEntry>& entries)
    {
        // Turns the entries into the parallel columns that AddLstFile takes. For {kAlpha, kBeta},
        // columns[0] becomes alpha, Beta and columns[2] becomes 0xA0000000, 0xA0000005, so index i
        // means the same entry in all five.
        QStringList columns[5];
        for (const TEntry& e : entries)
            for (int c = 0; c < 5; ++c)
                columns[c] << e.at(c);
        // An empty file takes index 0 and puts the file under test at index 1. A command that used
        // the first file instead of the selected one would then leave the wrong list changed and
        // be noticed.
        w->LstFiles.AddLstFile(QStringLiteral("/elsewhere/other.lst"), {}, {}, {}, {}, {}, 0);
        w->LstFiles.AddLstFile(listing, columns[0], columns[1], columns[2], columns[3], columns[4], 0);
        // The row must exist before it can be selected, so the count is set first.
        w->vstFiles->SetRowCount(w->LstFiles.Count());
        w->vstFiles->SetSelected(1, true);
        w->vstIdentifiers->SetRowCount(static_cast<int>(entries.size()));
    }

    // Reads the stored record and not the table, so a test sees what a command really saved. Names
    // sets the number of entries; value(i) gives an empty string where another column is shorter,
    // so a missing cell shows up as a mismatch in the comparison.
    QList<TEntry> Entries(int file = 1) const
    {
        const TLstFile& f = w->LstFiles.LstFileAt(file);
        QList<TEntry> entries;
        for (int i = 0; i < f.Names.size(); ++i)
            entries << TEntry{f.Names.value(i), f.Statuses.value(i), f.Addresses.value(i),
                              f.Kinds.value(i), f.Sizes.value(i)};
        return entries;
    }

    // The files table's "Notified entry count" of the selected file, and the table rows.
    void CheckCounts(int expected)
    {
        // Row 1 is the file under test. Its count cell and the row count of the identifiers table
        // are compared with the same number, so a command that changes the list without refreshing
        // both fails here.
        QCOMPARE(w->vstFiles->CellText(1, 1), QString::number(expected));
        QCOMPARE(w->vstIdentifiers->RowCount(), expected);
    }

    // Replaces the selection with the given rows. Hidden rows can be selected this way too, and
    // the order in the list need not be ascending.
    void SelectAll(TVirtualTable* table, const QList<int>& rows)
    {
        table->ClearSelection();
        for (int r : rows)
            table->SetSelected(r, true);
    }

    // Holds the messages since init() cleared them, not just the latest one, so comparing the
    // whole list also proves that no extra message came up.
    QStringList Texts() const
    {
        QStringList texts;
        for (const auto& m : fx->platform->messages)
            texts << m.text;
        return texts;
    }

private slots:
    // QtTest runs this before each test function and again for each data row; if a check in here
    // fails, the test function itself is skipped.
    void init()
    {
        fx = std::make_unique<TWindowFixture>();
        QVERIFY(fx->Start());
        w = fx->window.get();
        // The first list gives the rows 0 to 3 and the second the constant, which lands at row 4.
        // The two comparisons after loading pin that order, since the tests address rows by
        // number.
        listing = fx->WriteListing(QStringLiteral("edit.lst"),
                                   {EntryLine("0xA0000000", "4", "alpha"),
                                    EntryLine("0xA0000005", "1", "Beta"),
                                    EntryLine("0xA0000012", "2", "gamma"),
                                    EntryLine("0xA0000020", "8", "delta")},
                                   {EntryLine("0x80001000", "16", "konst")});
        QVERIFY(!listing.isEmpty());
        w->LoadListing(listing, w->LoadedLstFile, w->vstAllIdentifiers, w->lblAllIdentifiers);
        QCOMPARE(quorvane_test::ColumnsOf(w->LoadedLstFile).Names, (QStringList{"alpha", "Beta", "gamma", "delta", "konst"}));
        QCOMPARE(quorvane_test::ColumnsOf(w->LoadedLstFile).Kinds.at(4), QStringLiteral("C"));
        // Several tests read whether this timer is running to learn if a command scheduled a pass.
        // It has to be off at the start, or a pass left over from loading would be taken for
        // theirs.
        w->tmrSearchForAllIdentifiers->SetEnabled(false);
        // Drops whatever starting and loading reported, so that Texts() begins empty.
        fx->platform->messages.clear();
    }

    // Runs after failed tests as well, so the next init() starts without an old window.
    void cleanup() { fx.reset(); }

    // ---------------------------------------------------------------- notify

    void notifyAppendsSelectedRowsHiddenOnesToo()
    {
        SelectTrackedFile({kAlpha});
        // None of these rows is in the list yet, so all three must be appended: two stay visible
        // or hidden according to the search, but that must not decide what is taken.
        SelectAll(w->vstAllIdentifiers, {1, 2, 4});
        // a search hides row 2; hidden selected rows are taken all the same
        w->lbeSearchForAllIdentifiers->SetText(QStringLiteral("Beta"));
        // Calling the timer's handler directly runs the search pass now, so the test need not wait
        // for the delay.
        w->tmrSearchForAllIdentifiersTimer();
        QVERIFY(!w->vstAllIdentifiers->IsRowVisible(2));

        w->btnNotifyOnSelectedIdentifiers->click();
        QCOMPARE(Texts(), QStringList{});
        // The new entries follow the existing alpha in listing order: rows 1, 2, 4 become Beta,
        // gamma, konst.
        QCOMPARE(Entries(), (QList<TEntry>{kAlpha, kBeta, kGamma, kKonst}));
        CheckCounts(4);
        QCOMPARE(w->vstAllIdentifiers->SelectedRows(), (std::vector<int>{1, 2, 4}));
        // a search text is present: the all-identifiers pass is scheduled
        QVERIFY(w->tmrSearchForAllIdentifiers->Enabled());
    }

    void notifySkipsEmptyAddressesAndDuplicatesInAnyCase()
    {
        // rows no listing parse yields side by side: an empty address, and a name
        // that an earlier row of the same command holds in other letter case
        TListing& l = w->LoadedLstFile;
        // Uses the name, address and size of the entry and turns its status into the listing's own
        // state: aligned stays aligned, anything else becomes not found. The kind at e[3] is not
        // passed on.
        const auto addRow = [&l](const TEntry& e) {
            l.AppendRow(e[0].toUtf8(), e[2].toUtf8(), e[4].toUtf8(),
                        e[1] == kStatusAligned ? TListing::kAligned : TListing::kNotFound, 0);
        };
        addRow({"noAddress", kStatusNotFound, "", "V", "4"});     // row 5
        addRow({"GAMMA", kStatusAligned, "0xA0000100", "V", "4"}); // row 6
        addRow({"BETA", kStatusAligned, "0xA0000104", "V", "4"});  // row 7
        // The rows were added behind the table's back, so it must be rebuilt before rows 5 to 7
        // can be selected.
        w->vstAllIdentifiers->Rebuild(static_cast<int>(l.Count()));

        SelectTrackedFile({TEntry{"ALPHA", "-1", "-1", "-1", "-1"}, kBeta});
        // Taken in row order: alpha matches the held ALPHA, gamma is appended, delta is appended,
        // noAddress has no address, GAMMA matches the gamma just appended, and BETA matches the
        // held Beta. Two of six rows remain, which makes four entries with the two already there.
        SelectAll(w->vstAllIdentifiers, {0, 2, 5, 6, 7, 3});
        w->btnNotifyOnSelectedIdentifiers->click();
        QCOMPARE(Texts(), QStringList{});
        QCOMPARE(Entries(), (QList<TEntry>{TEntry{"ALPHA", "-1", "-1", "-1", "-1"}, kBeta, kGamma, kDelta}));
        CheckCounts(4);
        // nothing to search or hide: no pass is scheduled
        QVERIFY(!w->tmrSearchForAllIdentifiers->Enabled());
    }

    void notifyChecksInOrder()
    {
        // neither a row nor a file: only the first message
        w->btnNotifyOnSelectedIdentifiers->click();
        // With both conditions unmet a single message appears, so the command stops at the first
        // failed check, and the row check comes before the file check.
        QCOMPARE(Texts(), QStringList{kNoAllSelected});
        QCOMPARE(fx->platform->messages.back().icon, TMsgIcon::Error);
        QCOMPARE(fx->platform->messages.back().buttons, TMsgButtons::Ok);

        SelectTrackedFile({kAlpha});
        // The record keeps its entry while no file is selected, so the test can still read it
        // afterwards and see that nothing was appended.
        w->vstFiles->ClearSelection();
        w->vstAllIdentifiers->SetSelected(1, true);
        w->btnNotifyOnSelectedIdentifiers->click();
        QCOMPARE(Texts(), (QStringList{kNoAllSelected, kNoFile}));
        QCOMPARE(Entries(), QList<TEntry>{kAlpha});
    }

    void notifyKeepsRowsAppendedBeforeAFailure()
    {
        SelectTrackedFile({});
        // The table keeps rows that the listing no longer has: rows 2 on cannot be read.
        auto rows = quorvane_test::RowsOf(w->LoadedLstFile);
        // Leaves alpha and Beta. Selected rows 0 and 1 can still be read, and row 3 is the one
        // that fails.
        rows.resize(2);
        w->LoadedLstFile = quorvane_test::StoreOf(rows);
        SelectAll(w->vstAllIdentifiers, {0, 1, 3});
        // Calls the handler inside Guard so that the failure ends up as a recorded message, which
        // the next check counts.
        w->Guard([this] { w->btnNotifyOnSelectedIdentifiersClick(); });
        QCOMPARE(static_cast<int>(fx->platform->messages.size()), 1); // the general error report
        QCOMPARE(Entries(), (QList<TEntry>{kAlpha, kBeta}));
        // The counts must match the two stored entries even though the command broke off, so the
        // display is brought up to date on the failure path as well.
        CheckCounts(2);
    }

    void notifyWithHideAddedItemsHidesTheAppendedRowsLater()
    {
        SelectTrackedFile({});
        w->chkHideAddedItems->setChecked(true);
        // Runs a pass while the list is still empty, so rows 0 and 3 are visible before the
        // command and their later hiding can be put down to it.
        w->tmrSearchForAllIdentifiersTimer();
        SelectAll(w->vstAllIdentifiers, {0, 3});
        w->btnNotifyOnSelectedIdentifiers->click();
        QVERIFY(w->vstAllIdentifiers->IsRowVisible(0)); // not at once
        // Spins the event loop until the scheduled timer fires; the 10 seconds are an upper limit,
        // not a fixed wait.
        QTRY_VERIFY_WITH_TIMEOUT(!w->vstAllIdentifiers->IsRowVisible(0), 10000);
        QVERIFY(!w->vstAllIdentifiers->IsRowVisible(3));
        QVERIFY(w->vstAllIdentifiers->IsRowVisible(1));
        // Hiding a row does not deselect it.
        QCOMPARE(w->vstAllIdentifiers->SelectedRows(), (std::vector<int>{0, 3}));
    }

    // ---------------------------------------------------------------- add

    void add_data()
    {
        QTest::addColumn<bool>("fileSelected");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message"); // empty: accepted
        QTest::addColumn<TEntry>("appended");

        QTest::newRow("found in the listing") << true << "gamma" << "" << kGamma;
        QTest::newRow("a constant") << true << "konst" << "" << kKonst;
        // Two comparisons differ here. The lookup in the listing is exact, so GAMMA does not find
        // gamma and is stored as not found, while the check against the held entries ignores case,
        // so ALPHA further down is refused because alpha is there.
        QTest::newRow("other case than the listing: not found")
            << true << "GAMMA" << "" << NotFound("GAMMA");
        QTest::newRow("surrounding blanks kept: not found")
            << true << " gamma" << "" << NotFound(" gamma");
        QTest::newRow("absent from the listing") << true << "nothere" << "" << NotFound("nothere");
        QTest::newRow("held in other case") << true << "ALPHA" << kExists << TEntry{};
        QTest::newRow("held exactly") << true << "Beta" << kExists << TEntry{};
        QTest::newRow("empty name") << true << "" << kEmpty << TEntry{};
        // The name is empty too, so two checks would fail; expecting the file message alone fixes
        // their order.
        QTest::newRow("no tracked file, checked first") << false << "" << kNoFile << TEntry{};
    }

    void add()
    {
        QFETCH(bool, fileSelected);
        QFETCH(QString, name);
        QFETCH(QString, message);
        QFETCH(TEntry, appended);

        SelectTrackedFile({kAlpha, kBeta});
        // Deselecting leaves the stored entries in place, so the unchanged list can still be
        // compared below.
        if (!fileSelected)
            w->vstFiles->ClearSelection();
        w->lbeIdentifierName->SetText(name);
        w->btnAddIdentifier->click();

        if (!message.isEmpty()) {
            QCOMPARE(Texts(), QStringList{message});
            QCOMPARE(fx->platform->messages.back().icon, TMsgIcon::Error);
            QCOMPARE(Entries(), (QList<TEntry>{kAlpha, kBeta}));
            return;
        }
        QCOMPARE(Texts(), QStringList{});
        QCOMPARE(Entries(), (QList<TEntry>{kAlpha, kBeta, appended}));
        CheckCounts(3);
        QCOMPARE(w->lbeIdentifierName->Text(), name); // left as typed
    }

    // An ELF file's names are exact: g_flag and g_Flag are two identifiers, so neither
    // command takes one for a duplicate of the other.
    void addAndNotifyCompareExactlyForAnElfFile()
    {
        // The three names differ in letter case alone. Under the case-insensitive rule of the
        // other tests they would count as one identifier; SetElf(true) is what makes them
        // distinct.
        TListing elf;
        elf.SetElf(true);
        elf.AppendRow("g_flag", "0x20000001", "1", TListing::kOdd, 0);
        elf.AppendRow("g_Flag", "0x20000002", "1", TListing::kDWord, 0);
        elf.AppendRow("G_FLAG", "0x20000004", "4", TListing::kAligned, 0);
        w->LoadedLstFile = std::move(elf);
        w->vstAllIdentifiers->Rebuild(3);
        const TEntry flag{"g_flag", kStatusOdd, "0x20000001", "V", "1"};
        const TEntry capital{"g_Flag", kStatusDWord, "0x20000002", "V", "1"};
        const TEntry upper{"G_FLAG", kStatusAligned, "0x20000004", "V", "4"};

        SelectTrackedFile({flag});
        w->lbeIdentifierName->SetText(QStringLiteral("g_Flag"));
        w->btnAddIdentifier->click();
        QCOMPARE(Texts(), QStringList{});
        QCOMPARE(Entries(), (QList<TEntry>{flag, capital}));
        // Exact comparison still catches a real duplicate: the edit keeps its text after the first
        // Add, so a second click offers g_Flag again.
        w->btnAddIdentifier->click(); // the same name again
        QCOMPARE(Texts(), QStringList{kExists});

        // Rows 0 and 1 are held by now, so just G_FLAG is appended, although it equals both of
        // them when case is ignored.
        SelectAll(w->vstAllIdentifiers, {0, 1, 2});
        w->btnNotifyOnSelectedIdentifiers->click();
        QCOMPARE(Entries(), (QList<TEntry>{flag, capital, upper}));
    }

    void addWithNoListingLoadedStoresNotFound()
    {
        // An empty listing is no error for Add: the name is stored as not found, the same as a
        // name missing from a loaded listing.
        w->LoadedLstFile = TListing();
        w->vstAllIdentifiers->Rebuild(0);
        SelectTrackedFile({});
        w->lbeIdentifierName->SetText(QStringLiteral("alpha"));
        w->btnAddIdentifier->click();
        QCOMPARE(Entries(), QList<TEntry>{NotFound("alpha")});
        CheckCounts(1);
    }

    void changeSchedulesThePassOnlyWhenSomethingFilters_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("hideAdded");
        QTest::addColumn<bool>("hideByteSized");
        QTest::addColumn<bool>("scheduled");
        // Without a search text or a hide option the pass would have nothing to do. Each of the
        // other rows switches on a single condition, so each one is shown to be enough by itself.
        QTest::newRow("nothing") << "" << false << false << false;
        QTest::newRow("search text") << "x" << false << false << true;
        QTest::newRow("hide added") << "" << true << false << true;
        QTest::newRow("hide byte sized") << "" << false << true << true;
    }

    void changeSchedulesThePassOnlyWhenSomethingFilters()
    {
        QFETCH(QString, search);
        QFETCH(bool, hideAdded);
        QFETCH(bool, hideByteSized);
        QFETCH(bool, scheduled);
        SelectTrackedFile({});
        w->lbeSearchForAllIdentifiers->SetText(search);
        w->chkHideAddedItems->setChecked(hideAdded);
        w->chkHideByteSizedItems->setChecked(hideByteSized);
        // Setting the filters may itself start the timer, so it is stopped here; what is read at
        // the end then comes from the Add.
        w->tmrSearchForAllIdentifiers->SetEnabled(false);
        w->lbeIdentifierName->SetText(QStringLiteral("alpha"));
        w->btnAddIdentifier->click();
        QCOMPARE(w->tmrSearchForAllIdentifiers->Enabled(), scheduled);
    }

    // ---------------------------------------------------------------- update

    void update_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::addColumn<TEntry>("row1After");

        // list: alpha, Beta, gamma (stale values); row 1 selected
        QTest::newRow("another entry's name in other case is accepted")
            << "ALPHA" << "" << NotFound("ALPHA");
        // Update compares exactly where Add ignores case: alpha is refused because row 0 holds it,
        // but ALPHA in the row above is accepted and then not found in the listing.
        QTest::newRow("another entry's exact name") << "alpha" << kExists << kBeta;
        // The entry being updated does not count as a duplicate of itself. Saving the same name is
        // a way to refresh the values, here from "-1" to those of the listing.
        QTest::newRow("own name kept: values looked up again") << "Beta" << "" << kBeta;
        QTest::newRow("renamed to a listed identifier") << "delta" << "" << kDelta;
        QTest::newRow("empty name") << "" << kEmpty << kBeta;
    }

    void update()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        QFETCH(TEntry, row1After);

        // The name is right but the values are not, so a fresh lookup can be told from an entry
        // left alone.
        const TEntry staleBeta{"Beta", "-1", "-1", "-1", "-1"};
        SelectTrackedFile({kAlpha, staleBeta, kGamma});
        w->vstIdentifiers->SetSelected(1, true);
        w->lbeIdentifierName->SetText(name);
        w->btnUpdateIdentifier->click();

        QCOMPARE(Texts(), message.isEmpty() ? QStringList{} : QStringList{message});
        // A refused update must leave the stale entry as it was, so row1After is used just for the
        // accepted cases.
        const TEntry expected = message.isEmpty() ? row1After : staleBeta;
        QCOMPARE(Entries(), (QList<TEntry>{kAlpha, expected, kGamma}));
        CheckCounts(3);
    }

    void updatePreconditionsInOrder()
    {
        w->btnUpdateIdentifier->click();
        SelectTrackedFile({kAlpha});
        w->lbeIdentifierName->SetText(QString());
        // Both the selection and the name are missing, and the message about the selection wins.
        // The click before it had no file either, which gives the order file, row, name.
        w->btnUpdateIdentifier->click(); // no row: reported before the empty name
        QCOMPARE(Texts(), (QStringList{kNoFile, kNoneSelectedOne}));
        QCOMPARE(Entries(), QList<TEntry>{kAlpha});
    }

    void updateWithSeveralRowsAsksAndChangesOnlyTheFirst()
    {
        SelectTrackedFile({kAlpha, kBeta, kGamma, kDelta});
        // Given out of order on purpose: first means the lowest row, so Beta at row 1 is the one
        // to change, not delta at row 3.
        SelectAll(w->vstIdentifiers, {3, 1, 2});
        // the first selected row is hidden by a search: it still counts
        w->lbeSearchForIdentifier->SetText(QStringLiteral("gamma"));
        w->tmrSearchForIdentifiersTimer();
        QVERIFY(!w->vstIdentifiers->IsRowVisible(1));
        w->lbeIdentifierName->SetText(QStringLiteral("konst"));

        // Queues the reply to the next question, standing in for the user.
        fx->platform->answers = {TMsgAnswer::No};
        w->btnUpdateIdentifier->click();
        QCOMPARE(static_cast<int>(fx->platform->messages.size()), 1);
        const auto& question = fx->platform->messages.back();
        QCOMPARE(question.text,
                 QStringLiteral("3 identifiers are selected to be updated with the same name. "
                                "Only the first one will be updated. Continue?"));
        QCOMPARE(question.icon, TMsgIcon::Question);
        QCOMPARE(question.buttons, TMsgButtons::YesNo);
        // Declining leaves the whole list unchanged, the first row included.
        QCOMPARE(Entries(), (QList<TEntry>{kAlpha, kBeta, kGamma, kDelta}));

        fx->platform->answers = {TMsgAnswer::Yes};
        w->btnUpdateIdentifier->click();
        // After Yes, row 1 takes konst with its looked-up values, while gamma and delta stay
        // although they were selected too.
        QCOMPARE(Entries(), (QList<TEntry>{kAlpha, kKonst, kGamma, kDelta}));
        CheckCounts(4);
    }

    // ---------------------------------------------------------------- remove

    void removeAsksThenDeletesSelectedRowsHiddenOnesToo()
    {
        SelectTrackedFile({kAlpha, kBeta, kGamma, kDelta, kKonst});
        // Several rows with gaps show whether the indexes are handled correctly. Deleting 1, then
        // 3, then 4 without allowing for the shift would take out Beta and konst and leave delta
        // behind.
        SelectAll(w->vstIdentifiers, {1, 3, 4});
        w->lbeSearchForIdentifier->SetText(QStringLiteral("Beta"));
        w->tmrSearchForIdentifiersTimer();
        QVERIFY(!w->vstIdentifiers->IsRowVisible(3));

        fx->platform->answers = {TMsgAnswer::No};
        w->btnRemoveIdentifier->click();
        QCOMPARE(Texts(), QStringList{kRemoveQuestion});
        QCOMPARE(fx->platform->messages.back().icon, TMsgIcon::Question);
        QCOMPARE(fx->platform->messages.back().buttons, TMsgButtons::YesNo);
        // After No all five entries remain; the same selection is then used for the second click.
        QCOMPARE(Entries().size(), 5);

        fx->platform->answers = {TMsgAnswer::Yes};
        w->btnRemoveIdentifier->click();
        QCOMPARE(Entries(), (QList<TEntry>{kAlpha, kGamma}));
        CheckCounts(2);
    }

    void removeFailsWithoutChangeOnAShortColumn()
    {
        SelectTrackedFile({kAlpha, kBeta, kGamma});
        // Works on a separate record, cuts its Sizes to one value and stores it back. Row 0 is
        // then complete, but row 2 has no size to delete.
        TLstFile record = w->LstFiles.GetLstFile(1);
        record.Sizes = record.Sizes.mid(0, 1);
        w->LstFiles.SetLstFile(1, record);
        SelectAll(w->vstIdentifiers, {0, 2});
        w->Guard([this] { w->btnRemoveIdentifierClick(); });
        QCOMPARE(static_cast<int>(fx->platform->messages.size()), 2); // question, error report
        // The record must equal the one stored before the command: removing row 0 and then failing
        // at row 2 would leave a half-done deletion.
        QCOMPARE(w->LstFiles.GetLstFile(1), record);
        CheckCounts(3);
    }

    void deleteKey()
    {
        // no tracked file, empty table: the key does nothing at all
        QTest::keyClick(w->vstIdentifiers, Qt::Key_Delete);
        QCOMPARE(Texts(), QStringList{});

        SelectTrackedFile({kAlpha, kBeta});
        QTest::keyClick(w->vstIdentifiers, Qt::Key_Delete);
        // With a file selected and rows in the table, the key behaves like the Remove button and
        // reports the missing selection.
        QCOMPARE(Texts(), QStringList{kNoneSelectedAtLeastOne});

        w->vstIdentifiers->SetSelected(0, true);
        fx->platform->answers = {TMsgAnswer::Yes};
        QTest::keyClick(w->vstIdentifiers, Qt::Key_Delete);
        QCOMPARE(Texts(), (QStringList{kNoneSelectedAtLeastOne, kRemoveQuestion}));
        QCOMPARE(Entries(), QList<TEntry>{kBeta});
        CheckCounts(1);

        w->vstFiles->ClearSelection();
        // One entry is still in the table, so unlike the first key press on an empty table this
        // one does report that no file is selected.
        QTest::keyClick(w->vstIdentifiers, Qt::Key_Delete);
        QCOMPARE(Texts().last(), kNoFile);
    }

    // ---------------------------------------------------------------- hidden selected rows

    void selectionWithRowsTheSearchHides_data()
    {
        // [alpha, Beta, gamma]: alpha clicked, then "gam" typed into the search box, so
        // only gamma shows; then the user acts on the table.
        QTest::addColumn<QString>("action");
        // Table rows expected to be selected after the action, in ascending order and counting
        // hidden ones.
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QString>("nameEdit");
        QTest::addColumn<QStringList>("afterRemove"); // names left by Remove Identifier(s)
        // A plain click or an arrow key replaces the selection, so the hidden alpha drops out and
        // Remove takes gamma alone.
        QTest::newRow("click") << "click" << QList<int>{2} << "gamma" << QStringList{"alpha", "Beta"};
        QTest::newRow("arrow") << "down" << QList<int>{2} << "gamma" << QStringList{"alpha", "Beta"};
        // Ctrl extends the selection, so the hidden alpha stays in it. The name edit shows the
        // first selected row, which is alpha, and Remove takes both.
        QTest::newRow("ctrl-click") << "ctrl-click" << QList<int>{0, 2} << "alpha" << QStringList{"Beta"};
        // Typing a letter or pressing space does not move the selection here: alpha stays selected
        // while hidden, and Remove deletes it.
        QTest::newRow("type-ahead") << "type" << QList<int>{0} << "alpha" << QStringList{"Beta", "gamma"};
        QTest::newRow("space") << "space" << QList<int>{0} << "alpha" << QStringList{"Beta", "gamma"};
        QTest::newRow("press below the last row")
            << "below" << QList<int>{} << "" << QStringList{"alpha", "Beta", "gamma"};
    }

    void selectionWithRowsTheSearchHides()
    {
        QFETCH(QString, action);
        QFETCH(QList<int>, selected);
        QFETCH(QString, nameEdit);
        QFETCH(QStringList, afterRemove);
        SelectTrackedFile({kAlpha, kBeta, kGamma});
        TVirtualTable* table = w->vstIdentifiers;
        QWidget* viewport = table->viewport();
        // Works out the position at the moment of the call. Once the search has hidden the rows
        // above, gamma sits higher in the table, so a position computed earlier would miss it.
        const auto centre = [table](int row) { return table->visualRect(table->ViewIndex(row, 1)).center(); };
        QTest::mouseClick(viewport, Qt::LeftButton, {}, centre(0));
        QCOMPARE(w->lbeIdentifierName->Text(), QStringLiteral("alpha"));
        w->lbeSearchForIdentifier->SetText(QStringLiteral("gam"));
        w->tmrSearchForIdentifiersTimer();
        QVERIFY(!table->IsRowVisible(0));
        QVERIFY(table->IsRowVisible(2));
        // The keyboard actions are meant for the table, so it gets the focus after the search text
        // was set.
        table->setFocus();

        if (action == QLatin1String("click")) {
            QTest::mouseClick(viewport, Qt::LeftButton, {}, centre(2));
        } else if (action == QLatin1String("ctrl-click")) {
            QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, centre(2));
        } else if (action == QLatin1String("down")) {
            QTest::keyClick(table, Qt::Key_Down);
        } else if (action == QLatin1String("type")) {
            QTest::keyClick(table, Qt::Key_G);
        } else if (action == QLatin1String("space")) {
            QTest::keyClick(table, Qt::Key_Space);
        } else {
            // Four pixels above the lower edge of the viewport, in the empty area under the single
            // visible row; this clears the selection.
            QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(40, viewport->height() - 4));
        }
        QCOMPARE(table->SelectedRows(), std::vector<int>(selected.begin(), selected.end()));
        QCOMPARE(w->lbeIdentifierName->Text(), nameEdit);

        // What the commands then act on is what the user sees selected (or extended).
        fx->platform->answers = {TMsgAnswer::Yes};
        // Deletes by the stored selection, so the names left over confirm what was selected. After
        // the press below the last row nothing is selected and all three names stay.
        w->btnRemoveIdentifier->click();
        QCOMPARE(w->LstFiles.LstFileAt(1).Names, afterRemove);
    }

    void renameAfterAClickActsOnTheClickedRowOnly()
    {
        // The case: Update must neither ask about two rows nor rename alpha.
        SelectTrackedFile({kAlpha, kBeta, kGamma});
        TVirtualTable* table = w->vstIdentifiers;
        const auto centre = [table](int row) { return table->visualRect(table->ViewIndex(row, 1)).center(); };
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, centre(0));
        w->lbeSearchForIdentifier->SetText(QStringLiteral("gam"));
        w->tmrSearchForIdentifiersTimer();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, centre(2));
        w->lbeIdentifierName->SetText(QStringLiteral("delta"));
        w->btnUpdateIdentifier->click();
        // An empty message list is the main check: with alpha still selected beside gamma, Update
        // would have asked which of two rows to rename.
        QCOMPARE(Texts(), QStringList{});
        QCOMPARE(Entries(), (QList<TEntry>{kAlpha, kBeta, kDelta}));
    }

    void notifyAfterAClickTakesTheClickedRowOnly()
    {
        // In the all-identifiers table too: rows the user clicked away from stay out.
        SelectTrackedFile({});
        TVirtualTable* table = w->vstAllIdentifiers;
        const auto centre = [table](int row) { return table->visualRect(table->ViewIndex(row, 1)).center(); };
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, centre(0));
        w->lbeSearchForAllIdentifiers->SetText(QStringLiteral("delta"));
        w->tmrSearchForAllIdentifiersTimer();
        QVERIFY(!table->IsRowVisible(0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, centre(3));
        w->btnNotifyOnSelectedIdentifiers->click();
        // Row 0 was clicked first and then hidden by the search; the click on delta replaced that
        // selection, so alpha must not be appended.
        QCOMPARE(Entries(), QList<TEntry>{kDelta});
    }

    // ---------------------------------------------------------------- name edit

    void nameEditFollowsTheSelection()
    {
        // Names that stand in other rows of the loaded listing (or not at all), so an
        // edit reading the loaded listing instead of the selected file's list shows.
        SelectTrackedFile({kDelta, kKonst, NotFound(QStringLiteral("zeta"))});
        // A marker text that no entry carries, so an edit that was not touched can be told from
        // one that was rewritten.
        w->lbeIdentifierName->SetText(QStringLiteral("typed"));

        // Left and Right do nothing here
        w->vstIdentifiers->SetSelected(2, true);
        // Selecting a row in code does not fill the edit, and releasing Left does not either, so
        // the marker is still there.
        QTest::keyRelease(w->vstIdentifiers, Qt::Key_Left);
        QCOMPARE(w->lbeIdentifierName->Text(), QStringLiteral("typed"));
        // Releasing End copies the name of the selected row. Row 2 is not in the loaded listing,
        // so zeta can only come from the file's own list.
        QTest::keyRelease(w->vstIdentifiers, Qt::Key_End);
        QCOMPARE(w->lbeIdentifierName->Text(), QStringLiteral("zeta"));

        // the first selected row counts
        w->vstIdentifiers->SetSelected(1, true);
        // Rows 1 and 2 are both selected now, and the lower one gives the name. The handler is
        // called directly, and the right button counts as well.
        w->vstIdentifiersMouseUp(Qt::RightButton, {}, QPoint());
        QCOMPARE(w->lbeIdentifierName->Text(), QStringLiteral("konst"));

        w->vstIdentifiers->ClearSelection();
        QTest::keyRelease(w->vstIdentifiers, Qt::Key_Up);
        // With no row selected the edit is emptied and does not keep the last name.
        QCOMPARE(w->lbeIdentifierName->Text(), QString());

        w->vstIdentifiers->SetSelected(0, true);
        w->vstFiles->ClearSelection();
        w->vstIdentifiersMouseUp(Qt::LeftButton, {}, QPoint());
        // A row is selected but no tracked file is, so there is no list to read a name from and
        // the edit is emptied again.
        QCOMPARE(w->lbeIdentifierName->Text(), QString());
    }
};

// Supplies main() with an application object, which the widgets need, and runs the private slots.
// The moc include after it is required because a class with Q_OBJECT is defined in this source
// file.
QTEST_MAIN(TestNotificationEditing)
#include "tst_notificationediting.moc"

// Editing the notification list of the selected tracked file: Notify On Selected
// Identifiers, Add, Update and Remove, and the name edit that follows the selection.
// Each command checks its preconditions in a fixed order and changes nothing when
// one fails or the user says No.

#include "mainwindow/QuorvaneMainForm.h"

#include "listing/ListingParser.h"

#include <QCheckBox>
#include <QScopeGuard>
#include <QSet>

#include <stdexcept>
#include <string>

namespace {

const QString kNoAllIdentifierSelected = QStringLiteral(
    "No identifier is selected in the \"all identifiers\" list. Please select at least one.");
const QString kNoFileSelected = QStringLiteral("No lst file is selected. Please select one.");
const QString kNameEmpty = QStringLiteral("Identifier name is empty.");
const QString kNameExists = QStringLiteral("Identifier name already exists.");
const QString kNoIdentifierSelectedOne = QStringLiteral("No identifier is selected. Please select one.");
const QString kNoIdentifierSelectedAtLeastOne =
    QStringLiteral("No identifier is selected. Please select at least one.");
const QString kUpdateCountQuestion = QStringLiteral(
    " identifiers are selected to be updated with the same name. Only the first one will be "
    "updated. Continue?");
const QString kRemoveQuestion =
    QStringLiteral("Are you sure you want to delete the selected identifier(s)?");

// Line i of a column; QStringList does not check its index in release builds, and a
// short column must fail the command rather than read past its end.
const QString& Line(const QStringList& column, int i)
{
    if (i < 0 || i >= column.size())
        throw std::out_of_range("List index out of bounds (" + std::to_string(i) + ")");
    return column.at(i);
}

QString& Line(QStringList& column, int i)
{
    if (i < 0 || i >= column.size())
        throw std::out_of_range("List index out of bounds (" + std::to_string(i) + ")");
    return column[i];
}

// Puts name at row of the file's notification list (the row past the end appends),
// with its values looked up in the loaded listing, and stores the list.
void PutLookedUpEntry(TfrmQuorvane& w, int file, int row, const QString& name)
{
    const TLstFile& record = w.LstFiles.LstFileAt(file);
    const TIdentifierContent found = FindIdentifier(w.LoadedLstFile, name);
    QStringList names = record.Names;
    QStringList statuses = record.Statuses;
    QStringList addresses = record.Addresses;
    QStringList kinds = record.Kinds;
    QStringList sizes = record.Sizes;
    const QString values[] = {name, found.Status, found.Address, found.Kind, found.Size};
    QStringList* columns[] = {&names, &statuses, &addresses, &kinds, &sizes};
    const bool append = row == names.size();
    for (int c = 0; c < 5; ++c) {
        if (append)
            columns[c]->append(values[c]);
        else
            Line(*columns[c], row) = values[c];
    }
    w.StoreNotificationList(names, statuses, addresses, kinds, sizes, file, true);
    w.RefreshAfterNotificationChange();
}

// Drops the lines at the given rows (ascending) in one sweep; a row past the end is an
// error, raised before anything is dropped.
void RemoveLines(QStringList& column, const std::vector<int>& rows)
{
    if (!rows.empty())
        Line(column, rows.back());
    QStringList kept;
    kept.reserve(column.size() - static_cast<qsizetype>(rows.size()));
    auto next = rows.begin();
    for (int i = 0; i < column.size(); ++i) {
        if (next != rows.end() && *next == i) {
            ++next;
            continue;
        }
        kept.append(column.at(i));
    }
    column = std::move(kept);
}

// The duplicate keys of names: folded for a listing, exact for an ELF file's names.
QSet<QString> NameKeys(const QStringList& names, const TListing& listing)
{
    QSet<QString> keys;
    keys.reserve(names.size());
    for (const QString& n : names)
        keys.insert(NameKey(n, listing));
    return keys;
}

// Hidden flags stay with row positions when the list changes under them; a search in
// effect (or rows it left hidden) is applied again so the rows match the search box.
void ScheduleIdentifiersFilter(TfrmQuorvane& w)
{
    if (!w.lbeSearchForIdentifier->Text().isEmpty()
        || w.vstIdentifiers->Model()->ViewRowCount() < w.vstIdentifiers->RowCount())
        w.tmrSearchForIdentifiers->SetEnabled(true);
}

} // namespace

void TfrmQuorvane::StoreNotificationList(const QStringList& names, const QStringList& statuses,
                                         const QStringList& addresses, const QStringList& kinds,
                                         const QStringList& sizes, int fileIndex, bool repaint)
{
    TLstFile record = LstFiles.GetLstFile(fileIndex);
    record.Names = names;
    record.Statuses = statuses;
    record.Addresses = addresses;
    record.Kinds = kinds;
    record.Sizes = sizes;
    LstFiles.SetLstFile(fileIndex, record);
    vstIdentifiers->SetRowCount(static_cast<int>(names.size()));
    if (repaint)
        vstIdentifiers->Repaint();
}

void TfrmQuorvane::RefreshAfterNotificationChange()
{
    vstFiles->Repaint();
    if (!lbeSearchForAllIdentifiers->Text().isEmpty() || chkHideAddedItems->isChecked()
        || chkHideByteSizedItems->isChecked())
        tmrSearchForAllIdentifiers->SetEnabled(true);
    ScheduleIdentifiersFilter(*this);
}

void TfrmQuorvane::ShowSelectedIdentifierName()
{
    const int file = SelectedFileIndex();
    const int row = file >= 0 ? vstIdentifiers->FirstSelected() : -1;
    if (row < 0) {
        lbeIdentifierName->SetText(QString());
        return;
    }
    lbeIdentifierName->SetText(Line(LstFiles.LstFileAt(file).Names, row));
}

void TfrmQuorvane::btnNotifyOnSelectedIdentifiersClick()
{
    const std::vector<int> selected = vstAllIdentifiers->SelectedRows(); // hidden rows too
    if (selected.empty()) {
        Msg(kNoAllIdentifierSelected, TMsgIcon::Error);
        return;
    }
    const int file = SelectedFileIndex();
    if (file < 0) {
        Msg(kNoFileSelected, TMsgIcon::Error);
        return;
    }

    // Each row is written back as it is appended, so rows appended before a failure
    // stay; the folded set makes a name appended earlier in this command count as
    // present without reading the whole list again per row.
    QSet<QString> present = NameKeys(LstFiles.LstFileAt(file).Names, LoadedLstFile);
    {
        // The table follows the list also when a row fails half-way.
        const auto syncRows = qScopeGuard([this, file] {
            vstIdentifiers->SetRowCount(static_cast<int>(LstFiles.LstFileAt(file).Names.size()));
        });
        for (const int row : selected) {
            if (row < 0 || row >= LoadedLstFile.Count())
                throw std::out_of_range("List index out of bounds (" + std::to_string(row) + ")");
            TIdentifierContent entry = LoadedLstFile.Identifier(row);
            if (entry.Address.isEmpty())
                continue;
            QString folded = NameKey(entry.Name, LoadedLstFile);
            if (present.contains(folded))
                continue;
            LstFiles.AppendEntry(file, entry);
            present.insert(std::move(folded));
        }
    }
    vstIdentifiers->Repaint();
    RefreshAfterNotificationChange();
}

void TfrmQuorvane::btnAddIdentifierClick()
{
    const int file = SelectedFileIndex();
    if (file < 0) {
        Msg(kNoFileSelected, TMsgIcon::Error);
        return;
    }
    const QString name = lbeIdentifierName->Text(); // as typed: blanks count
    if (name.isEmpty()) {
        Msg(kNameEmpty, TMsgIcon::Error);
        return;
    }
    const TLstFile& record = LstFiles.LstFileAt(file);
    const QString folded = NameKey(name, LoadedLstFile);
    for (const QString& existing : record.Names) {
        if (NameKey(existing, LoadedLstFile) == folded) {
            Msg(kNameExists, TMsgIcon::Error);
            return;
        }
    }

    PutLookedUpEntry(*this, file, static_cast<int>(record.Names.size()), name);
}

void TfrmQuorvane::btnUpdateIdentifierClick()
{
    const int file = SelectedFileIndex();
    if (file < 0) {
        Msg(kNoFileSelected, TMsgIcon::Error);
        return;
    }
    const int k = vstIdentifiers->FirstSelected(); // hidden rows count
    if (k < 0) {
        Msg(kNoIdentifierSelectedOne, TMsgIcon::Error);
        return;
    }
    const QString name = lbeIdentifierName->Text();
    if (name.isEmpty()) {
        Msg(kNameEmpty, TMsgIcon::Error);
        return;
    }
    const int count = vstIdentifiers->SelectedCount();
    if (count > 1
        && Msg(QString::number(count) + kUpdateCountQuestion, TMsgIcon::Question,
               TMsgButtons::YesNo)
               == TMsgAnswer::No)
        return;

    const TLstFile& record = LstFiles.LstFileAt(file);
    // Exact comparison, unlike Add: renaming an entry to another's name in other
    // letter case is allowed, and keeping its own name refreshes its values.
    for (int i = 0; i < record.Names.size(); ++i) {
        if (i != k && record.Names.at(i) == name) {
            Msg(kNameExists, TMsgIcon::Error);
            return;
        }
    }

    PutLookedUpEntry(*this, file, k, name);
}

void TfrmQuorvane::btnRemoveIdentifierClick()
{
    const int file = SelectedFileIndex();
    if (file < 0) {
        Msg(kNoFileSelected, TMsgIcon::Error);
        return;
    }
    const std::vector<int> selected = vstIdentifiers->SelectedRows(); // hidden rows too
    if (selected.empty()) {
        Msg(kNoIdentifierSelectedAtLeastOne, TMsgIcon::Error);
        return;
    }
    if (Msg(kRemoveQuestion, TMsgIcon::Question, TMsgButtons::YesNo) == TMsgAnswer::No)
        return;

    // Works on copies, so a short column fails the command with the record untouched.
    const TLstFile& record = LstFiles.LstFileAt(file);
    QStringList names = record.Names;
    QStringList statuses = record.Statuses;
    QStringList addresses = record.Addresses;
    QStringList kinds = record.Kinds;
    QStringList sizes = record.Sizes;
    for (QStringList* column : {&names, &statuses, &addresses, &kinds, &sizes})
        RemoveLines(*column, selected);
    // The selected entries are gone; a selection left on the rows that moved up would
    // point a second Remove at entries the user never picked.
    vstIdentifiers->ClearSelection();
    StoreNotificationList(names, statuses, addresses, kinds, sizes, file, true);
    RefreshAfterNotificationChange();
}

void TfrmQuorvane::vstIdentifiersKeyDown(int key, Qt::KeyboardModifiers)
{
    if (key == Qt::Key_Delete && vstIdentifiers->RowCount() > 0)
        btnRemoveIdentifierClick();
}

void TfrmQuorvane::vstIdentifiersKeyUp(int key, Qt::KeyboardModifiers)
{
    if (IsNavigationKey(key))
        ShowSelectedIdentifierName();
}

void TfrmQuorvane::vstIdentifiersMouseUp(Qt::MouseButton, Qt::KeyboardModifiers, QPoint)
{
    ShowSelectedIdentifierName();
}

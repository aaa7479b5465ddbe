// The tracked-file pane: adding, updating and removing tracked files, their cells,
// the shell items of the popup, selecting a file by mouse and keys, and drops.

#include "mainwindow/QuorvaneMainForm.h"

#include "platform/TextFile.h"

#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

namespace {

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

const QColor kMissingFileColor(192, 192, 192);

// Local files among the dropped URLs, in native form like the open dialog's answer.
QStringList DroppedLocalFiles(const QMimeData* mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths << QDir::toNativeSeparators(url.toLocalFile());
    }
    return paths;
}

// The notification type that the radio group stands for (item 0 when none is chosen).
quint32 ChosenNotificationType(const TRadioGroup* group)
{
    return static_cast<quint32>(std::max(group->ItemIndex(), 0));
}

// After either add action: the new last row is selected and its (empty) list shown.
void ShowAddedLstFile(TfrmQuorvane& w)
{
    w.vstFiles->SetRowCount(w.LstFiles.Count());
    w.vstFiles->SetSelected(w.LstFiles.Count() - 1, true);
    w.vstIdentifiers->SetRowCount(0);
    w.vstFiles->Repaint();
}


// The notification table's hidden flags belong to row positions, not to entries: once
// the table stands for another list, a search in effect (or rows it left hidden) must be
// applied again, or rows would be shown or hidden against the text in the search box.
void ScheduleIdentifiersFilter(TfrmQuorvane& w)
{
    if (!w.lbeSearchForIdentifier->Text().isEmpty()
        || w.vstIdentifiers->Model()->ViewRowCount() < w.vstIdentifiers->RowCount())
        w.tmrSearchForIdentifiers->SetEnabled(true);
}

} // namespace

void TfrmQuorvane::btnAddLstFileClick()
{
    const QString path =
        Platform().OpenFileName(this, QStringLiteral("Lst Files (*.lst);;ELF Files (*.elf *.axf *.out);;All Files (*)"));
    if (path.isEmpty())
        return;
    AddLstFileByPath(path);
}

void TfrmQuorvane::AddLstFileByPath(const QString& path)
{
    if (LstFiles.IndexOfPath(path) >= 0) {
        Msg(kAlreadyInList, TMsgIcon::Error);
        return;
    }
    // Only the listing named on the command line is worth a question before it goes.
    if (path != LoadedLstFile.FilePath && LoadedLstFile.FilePath == Args().Arg(1)) {
        if (Msg(kClearAllQuestion, TMsgIcon::Warning, TMsgButtons::YesNo) == TMsgAnswer::No)
            return;
    }
    // A read failure ends the command here: nothing is added.
    LoadListing(path, LoadedLstFile, vstAllIdentifiers, lblAllIdentifiers);
    LstFiles.AddLstFile(path, {}, {}, {}, {}, {}, ChosenNotificationType(rdgrpNotificationType));
    ShowAddedLstFile(*this);
}

void TfrmQuorvane::Addthisfiletolist1Click()
{
    if (LoadedLstFile.FilePath.isEmpty()) {
        Msg(kNothingLoaded, TMsgIcon::Error);
        return;
    }
    if (LstFiles.IndexOfPath(LoadedLstFile.FilePath) >= 0) {
        Msg(kAlreadyInList, TMsgIcon::Error);
        return;
    }
    LstFiles.AddLstFile(LoadedLstFile.FilePath, {}, {}, {}, {}, {},
                        ChosenNotificationType(rdgrpNotificationType));
    ShowAddedLstFile(*this);
}

void TfrmQuorvane::btnUpdateLstFileClick()
{
    const int i = SelectedFileIndex();
    if (i < 0) {
        Msg(kNoFileToUpdate, TMsgIcon::Error);
        return;
    }
    TLstFile record = LstFiles.GetLstFile(i);
    record.NotificationType = ChosenNotificationType(rdgrpNotificationType);
    LstFiles.SetLstFile(i, record);
    vstFiles->Repaint();
}

void TfrmQuorvane::btnRemoveLstFileClick()
{
    const int i = SelectedFileIndex();
    if (i < 0) {
        Msg(kNoFileToRemove, TMsgIcon::Error);
        return;
    }
    if (Msg(kRemoveQuestion, TMsgIcon::Question, TMsgButtons::YesNo) == TMsgAnswer::No)
        return;
    LstFiles.DeleteLstFile(i);
    // Cleared before the rows shrink, so no selection slides onto a neighbour.
    vstFiles->ClearSelection();
    vstFiles->SetRowCount(LstFiles.Count());
    vstFiles->Repaint();
    vstIdentifiers->SetRowCount(0);
    vstIdentifiers->Repaint();
}

void TfrmQuorvane::Opencontainingfolder1Click()
{
    const int i = SelectedFileIndex();
    if (i >= 0)
        Platform().ShowInFolder(LstFiles.ResolvedPath(i));
}

void TfrmQuorvane::OpenwithNotepad1Click()
{
    const int i = SelectedFileIndex();
    if (i >= 0)
        Platform().OpenInTextEditor(LstFiles.ResolvedPath(i));
}

QString TfrmQuorvane::vstFilesGetText(int row, int column)
{
    try {
        const TLstFile& file = LstFiles.LstFileAt(row);
        switch (column) {
        case 0:
            return file.FilePath;
        case 1:
            return QString::number(file.Names.size());
        case 2:
            if (file.NotificationType == 0)
                return QStringLiteral("Must be aligned");
            if (file.NotificationType == 1)
                return QStringLiteral("Ignored");
            return {};
        default:
            return {};
        }
    } catch (const std::exception&) {
        return QStringLiteral("bug at index %1").arg(row);
    }
}

std::optional<QColor> TfrmQuorvane::vstFilesBeforeCellPaint(int row, int column)
{
    if (column != 0 || row < 0 || row >= LstFiles.Count())
        return std::nullopt;
    // Not cached: a file deleted or restored on disk changes colour at the next paint.
    if (FileExists(LstFiles.ResolvedPath(row)))
        return std::nullopt;
    return kMissingFileColor;
}

void TfrmQuorvane::vstFilesKeyDown(int key, Qt::KeyboardModifiers)
{
    if (key == Qt::Key_Delete && vstFiles->RowCount() > 0)
        btnRemoveLstFileClick();
}

void TfrmQuorvane::vstFilesKeyUp(int key, Qt::KeyboardModifiers)
{
    if (!IsNavigationKey(key))
        return;
    // The table has already moved the selection on the press; a held key reads
    // nothing until it is released.
    LoadSelectedLstFile();
    ScheduleAllIdentifiersFilter();
}

void TfrmQuorvane::vstFilesMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, QPoint)
{
    // Deferred, so the table has finished selecting the pressed row before it is read.
    tmrSelectFileInList->SetEnabled(true);
    ScheduleAllIdentifiersFilter();
}

void TfrmQuorvane::ScheduleAllIdentifiersFilter()
{
    if (!lbeSearchForAllIdentifiers->Text().isEmpty() || chkHideAddedItems->isChecked()
        || chkHideByteSizedItems->isChecked() || chkChangedOnly->isChecked())
        tmrSearchForAllIdentifiers->SetEnabled(true);
}

void TfrmQuorvane::tmrSelectFileInListTimer()
{
    tmrSelectFileInList->SetEnabled(false);
    LoadSelectedLstFile();
}

void TfrmQuorvane::SelectRowByIndex(TVirtualTable* table, int index)
{
    if (!table || table->RowCount() == 0)
        return;
    if (index >= 0 && index < table->RowCount())
        table->SetSelected(index, true);
}

void TfrmQuorvane::LoadSelectedLstFile()
{
    const int i = SelectedFileIndex();
    if (i < 0) {
        lbeIdentifierName->SetText(QString());
        // The notification table's cells now read empty and uncoloured; a selection
        // of rows that stand for nothing would only be carried onto the next file.
        vstIdentifiers->ClearSelection();
        vstIdentifiers->Repaint();
        vstAllIdentifiers->Repaint();
        return;
    }
    const TLstFile& tracked = LstFiles.LstFileAt(i);
    vstIdentifiers->SetRowCount(static_cast<int>(tracked.Names.size()));
    ScheduleIdentifiersFilter(*this);
    // The group has two items; every stored type other than 0 means "ignored" to the report.
    rdgrpNotificationType->SetItemIndex(tracked.NotificationType == 0 ? 0 : 1);
    // The table shows the stored text; the listing is read where that text leads.
    const QString path = LstFiles.ResolvedPath(i);
    // A read failure stops here: the notification table and the group already follow
    // the file, the all-identifiers table keeps the previous listing.
    LoadListing(path, LoadedLstFile, vstAllIdentifiers, lblAllIdentifiers);
    LstFiles.Reevaluate(i, LoadedLstFile);
    vstIdentifiers->Repaint();
    vstAllIdentifiers->Repaint();
}

void TfrmQuorvane::dragEnterEvent(QDragEnterEvent* event)
{
    if (!DroppedLocalFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TfrmQuorvane::dropEvent(QDropEvent* event)
{
    const QStringList paths = DroppedLocalFiles(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Added after the drop has finished, so the questions and messages do not hold the
    // drag source's drop in progress. Each file gets its own checks; a failure ends
    // only its own addition.
    QMetaObject::invokeMethod(
        this,
        [this, paths] {
            for (const QString& path : paths)
                Guard([&] { AddLstFileByPath(path); });
        },
        Qt::QueuedConnection);
}

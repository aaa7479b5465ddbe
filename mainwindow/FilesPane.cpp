#include "mainwindow/QuorvaneMainForm.h"

// Placeholder bodies; this area is being built.
void TfrmQuorvane::btnAddLstFileClick() {}
void TfrmQuorvane::Addthisfiletolist1Click() {}
void TfrmQuorvane::btnUpdateLstFileClick() {}
void TfrmQuorvane::btnRemoveLstFileClick() {}
void TfrmQuorvane::Opencontainingfolder1Click() {}
void TfrmQuorvane::OpenwithNotepad1Click() {}
QString TfrmQuorvane::vstFilesGetText(int, int) { return {}; }
std::optional<QColor> TfrmQuorvane::vstFilesBeforeCellPaint(int, int) { return std::nullopt; }
void TfrmQuorvane::vstFilesKeyDown(int, Qt::KeyboardModifiers) {}
void TfrmQuorvane::vstFilesKeyUp(int, Qt::KeyboardModifiers) {}
void TfrmQuorvane::vstFilesMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, QPoint) {}
void TfrmQuorvane::tmrSelectFileInListTimer() {}
void TfrmQuorvane::SelectRowByIndex(TVirtualTable*, int) {}
void TfrmQuorvane::LoadSelectedLstFile() {}
void TfrmQuorvane::AddLstFileByPath(const QString&) {}
void TfrmQuorvane::dragEnterEvent(QDragEnterEvent*) {}
void TfrmQuorvane::dropEvent(QDropEvent*) {}

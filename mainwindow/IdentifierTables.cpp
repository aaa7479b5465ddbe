#include "mainwindow/QuorvaneMainForm.h"

// Placeholder bodies; this area is being built.
QString TfrmQuorvane::vstAllIdentifiersGetText(int row, int column)
{
    const QStringList* columns[] = {&LoadedLstFile.Kinds, &LoadedLstFile.Names,
                                    &LoadedLstFile.Statuses, &LoadedLstFile.Addresses,
                                    &LoadedLstFile.Sizes};
    if (column < 0 || column > 4)
        return {};
    // QStringList::at does not check in release builds
    if (row < 0 || row >= columns[column]->size())
        return QStringLiteral("bug at index %1").arg(row);
    const QString& text = columns[column]->at(row);
    return column == 4 && text == QStringLiteral("0") ? QStringLiteral("1/8") : text;
}
std::optional<QColor> TfrmQuorvane::vstAllIdentifiersBeforeCellPaint(int, int) { return std::nullopt; }
QString TfrmQuorvane::vstIdentifiersGetText(int, int) { return {}; }
std::optional<QColor> TfrmQuorvane::vstIdentifiersBeforeCellPaint(int, int) { return std::nullopt; }
void TfrmQuorvane::vstAllIdentifiersKeyDown(int, Qt::KeyboardModifiers) {}
void TfrmQuorvane::vstAllIdentifiersKeyUp(int, Qt::KeyboardModifiers) {}
void TfrmQuorvane::vstAllIdentifiersMouseUp(Qt::MouseButton, Qt::KeyboardModifiers, QPoint) {}
void TfrmQuorvane::chkHideAddedItemsClick() {}
void TfrmQuorvane::chkHideByteSizedItemsClick() {}

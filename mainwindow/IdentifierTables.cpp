// Cell texts and colours of the two identifier tables, and the hide boxes.

#include "mainwindow/QuorvaneMainForm.h"

namespace {

// The columns of a record in the tables' column order: T, name, status, address, size.
const QStringList* ColumnOf(const TLstFile& file, int column)
{
    switch (column) {
    case 0: return &file.Kinds;
    case 1: return &file.Names;
    case 2: return &file.Statuses;
    case 3: return &file.Addresses;
    case 4: return &file.Sizes;
    default: return nullptr;
    }
}

QString BugAtIndex(int row)
{
    return QStringLiteral("bug at index %1").arg(row);
}

// Line row of a column, or null past its end (QStringList::at does not check in release).
const QString* LineAt(const QStringList* column, int row)
{
    if (!column || row < 0 || row >= column->size())
        return nullptr;
    return &column->at(row);
}

// Background of the status and address cells by the row's status. Misaligned for its
// type faults on every access, so it stands apart from the two address tests' colours:
// a light violet, with the text as readable as on theirs.
std::optional<QColor> StatusColor(const QString& status, int column)
{
    if (column != 2 && column != 3)
        return std::nullopt;
    if (status == kStatusNotFound)
        return QColor(192, 192, 192);
    if (status == kStatusOdd)
        return QColor(255, 221, 221);
    if (status == kStatusDWord)
        return QColor(255, 208, 187);
    if (status == kStatusForType)
        return QColor(221, 196, 255);
    return std::nullopt;
}

// Columns after the designed ones: Type, Declared at, Why.
constexpr int kFirstSourceColumn = 5;
constexpr int kLastSourceColumn = 7;

} // namespace

QString TfrmQuorvane::vstAllIdentifiersGetText(int row, int column)
{
    if (column < 0 || column > kLastSourceColumn)
        return {};
    const TListing& l = LoadedLstFile;
    if (row < 0 || row >= l.Count())
        return BugAtIndex(row);
    if (column >= kFirstSourceColumn)
        return SourceColumnText(row, column);
    switch (column) {
    case 0: return l.Kind(row);
    case 1: return l.Name(row);
    case 2: return l.Status(row);
    case 3: return l.Address(row);
    default: {
        // A listing's size 0 is a bit variable; an ELF symbol's is a size of none.
        const QString size = l.Size(row);
        return size == QStringLiteral("0") && !l.Elf() ? QStringLiteral("1/8") : size;
    }
    }
}

std::optional<QColor> TfrmQuorvane::vstAllIdentifiersBeforeCellPaint(int row, int column)
{
    if (row < 0 || row >= LoadedLstFile.Count())
        return std::nullopt;
    return StatusColor(LoadedLstFile.Status(row), column);
}

QString TfrmQuorvane::vstIdentifiersGetText(int row, int column)
{
    const int file = SelectedFileIndex();
    if (file < 0)
        return {};
    // Read in place: a copy of a long notification list per cell would make drawing
    // cost grow with the list.
    if (file >= LstFiles.Count())
        return BugAtIndex(row);
    // The entry's identifier in the selected file's listing, where it is loaded.
    if (column >= kFirstSourceColumn && column <= kLastSourceColumn)
        return SourceColumnText(ListingRowOf(vstIdentifiers, row), column);
    const QStringList* source = ColumnOf(LstFiles.LstFileAt(file), column);
    if (!source)
        return {};
    const QString* text = LineAt(source, row);
    if (!text)
        return BugAtIndex(row);
    if (column == 0 && text->isEmpty())
        return QStringLiteral("?");
    // 1/8 is a listing's bit variable; the entries of a loaded ELF file have sizes of bytes.
    if (column == 4 && *text == QStringLiteral("0")
        && !(LoadedLstFile.Elf() && LoadedLstFile.FilePath == LstFiles.ResolvedPath(file)))
        return QStringLiteral("1/8");
    return *text;
}

std::optional<QColor> TfrmQuorvane::vstIdentifiersBeforeCellPaint(int row, int column)
{
    const int file = SelectedFileIndex();
    if (file < 0 || file >= LstFiles.Count())
        return std::nullopt;
    const QString* status = LineAt(&LstFiles.LstFileAt(file).Statuses, row);
    return status ? StatusColor(*status, column) : std::nullopt;
}

// The all-identifiers table has no key or mouse behaviour beyond the view's own
// navigation and selection.
void TfrmQuorvane::vstAllIdentifiersKeyDown(int, Qt::KeyboardModifiers) {}
void TfrmQuorvane::vstAllIdentifiersKeyUp(int, Qt::KeyboardModifiers) {}
void TfrmQuorvane::vstAllIdentifiersMouseUp(Qt::MouseButton, Qt::KeyboardModifiers, QPoint) {}

// Both boxes only schedule the filter pass, so several changes in quick succession
// cost one pass.
void TfrmQuorvane::chkHideAddedItemsClick()
{
    tmrSearchForAllIdentifiers->SetEnabled(true);
}

void TfrmQuorvane::chkHideByteSizedItemsClick()
{
    tmrSearchForAllIdentifiers->SetEnabled(true);
}

/*
 * Draws a read-only table from callbacks and wraps a few small Qt widgets in simpler signals. The
 * model stores just column titles and a row count; the view fetches cell text and background
 * through text_ and color_ when it needs them. The table keeps its own minimum column widths and
 * reads its selection from Qt's selection model, so rows that leave the model leave the selection
 * too. An index is valid only inside both the column and the row count, so cells appear once both
 * are set.
 */
#include "platform/UiControls.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRadioButton>
#include <QVBoxLayout>

// ---------------------------------------------------------------- model

TVirtualTableModel::TVirtualTableModel(QObject* parent) : QAbstractItemModel(parent) {}

void TVirtualTableModel::SetColumns(const QStringList& headers)
{
    beginResetModel();
    headers_ = headers;
    endResetModel();
}

// Grows or shrinks at the end, announcing the exact range so that the view keeps the selection of
// the rows that stay. Going from 3 rows to 5 inserts rows 3 to 4. A negative count becomes 0, and
// an equal count sends nothing.
void TVirtualTableModel::SetRowCount(int rows)
{
    rows = std::max(rows, 0);
    if (rows > rows_) {
        beginInsertRows(QModelIndex(), rows_, rows - 1);
        rows_ = rows;
        endInsertRows();
    } else if (rows < rows_) {
        beginRemoveRows(QModelIndex(), rows, rows_ - 1);
        rows_ = rows;
        endRemoveRows();
    }
}

// A reset makes the view forget its selection and current row even when the count stays equal, a
// case SetRowCount treats as no change.
void TVirtualTableModel::Rebuild(int rows)
{
    beginResetModel();
    rows_ = std::max(rows, 0);
    endResetModel();
}

// A valid parent is refused because the tree is one level deep; rowCount() and columnCount()
// follow the same rule.
QModelIndex TVirtualTableModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= rows_ || column < 0 || column >= headers_.size())
        return {};
    return createIndex(row, column);
}

int TVirtualTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows_;
}

int TVirtualTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

QVariant TVirtualTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        if (role == Qt::ToolTipRole)
            return {};
        return text_ ? text_(index.row(), index.column()) : QString();
    }
    if (role == Qt::BackgroundRole && color_) {
        if (auto c = color_(index.row(), index.column()))
            return *c;
    }
    return {};
}

QVariant TVirtualTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0
        && section < headers_.size())
        return headers_[section];
    return {};
}

Qt::ItemFlags TVirtualTableModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? (Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren)
                           : Qt::NoItemFlags;
}

// ---------------------------------------------------------------- table

TVirtualTable::TVirtualTable(QWidget* parent) : QTreeView(parent), model_(new TVirtualTableModel(this))
{
    setModel(model_);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSortingEnabled(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideRight);
    header()->setSectionsMovable(true);
    header()->setStretchLastSection(false);
    header()->setSortIndicatorShown(false);
    header()->setSectionsClickable(false);
    header()->setMinimumSectionSize(8);
    header()->setFixedHeight(24);
    // Enforces a minimum per column, which the header's single minimum cannot do. The inner
    // resizeSection raises the signal again, now with newSize equal to min, so the test fails and
    // the recursion ends.
    connect(header(), &QHeaderView::sectionResized, this, [this](int logical, int, int newSize) {
        const int min = ColumnMinWidth(logical);
        if (newSize < min)
            header()->resizeSection(logical, min);
    });
}

void TVirtualTable::SetColumns(const std::vector<TColumnDef>& columns)
{
    QStringList headers;
    minWidths_.clear();
    for (const auto& c : columns) {
        headers << c.header;
        minWidths_.push_back(c.minWidth);
    }
    // The header has no sections to size until the model has its columns, so this comes before the
    // widths. minWidths_ is already filled, so a column with width 20 and minWidth 40 is pushed up
    // to 40 by the sectionResized handler.
    model_->SetColumns(headers);
    for (int i = 0; i < static_cast<int>(columns.size()); ++i)
        setColumnWidth(i, columns[static_cast<size_t>(i)].width);
}

int TVirtualTable::ColumnMinWidth(int column) const
{
    return column >= 0 && column < static_cast<int>(minWidths_.size())
               ? minWidths_[static_cast<size_t>(column)]
               : 0;
}

void TVirtualTable::SetMultiSelect(bool multi)
{
    setSelectionMode(multi ? QAbstractItemView::ExtendedSelection
                           : QAbstractItemView::SingleSelection);
}

bool TVirtualTable::IsSelected(int row) const
{
    return selectionModel()->isRowSelected(row, QModelIndex());
}

void TVirtualTable::SetSelected(int row, bool selected)
{
    const QModelIndex idx = model_->index(row, 0);
    if (!idx.isValid())
        return;
    auto flags = QItemSelectionModel::Rows
                 | (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
    // Select alone adds to what is already selected, whatever the selection mode, so in single
    // mode the old row has to be cleared in the same call.
    if (selected && selectionMode() == QAbstractItemView::SingleSelection)
        flags |= QItemSelectionModel::Clear;
    selectionModel()->select(idx, flags);
}

void TVirtualTable::ClearSelection()
{
    selectionModel()->clearSelection();
}

std::vector<int> TVirtualTable::SelectedRows() const
{
    std::vector<int> rows;
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        for (int r = range.top(); r <= range.bottom(); ++r)
            rows.push_back(r);
    }
    // Ranges come in no fixed order and may name a row more than once. Ranges 5 to 6 and 2 to 3
    // are collected as 5, 6, 2, 3 and become 2, 3, 5, 6.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

int TVirtualTable::FirstSelected() const
{
    int first = -1;
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        if (first < 0 || range.top() < first)
            first = range.top();
    }
    return first;
}

int TVirtualTable::SelectedCount() const
{
    return static_cast<int>(SelectedRows().size());
}

QString TVirtualTable::CellText(int row, int column) const
{
    return model_->data(model_->index(row, column), Qt::DisplayRole).toString();
}

std::optional<QColor> TVirtualTable::CellColor(int row, int column) const
{
    const QVariant v = model_->data(model_->index(row, column), Qt::BackgroundRole);
    if (!v.isValid())
        return std::nullopt;
    return v.value<QColor>();
}

void TVirtualTable::keyPressEvent(QKeyEvent* event)
{
    // Sent before the view acts on the key, so a directly connected listener still sees the old
    // selection and current row.
    emit KeyDown(event->key(), event->modifiers());
    QTreeView::keyPressEvent(event);
}

void TVirtualTable::keyReleaseEvent(QKeyEvent* event)
{
    QTreeView::keyReleaseEvent(event);
    // A held key produces repeated release events; dropping them gives many KeyDown signals but a
    // single KeyUp at the real release.
    if (!event->isAutoRepeat())
        emit KeyUp(event->key(), event->modifiers());
}

void TVirtualTable::mousePressEvent(QMouseEvent* event)
{
    QTreeView::mousePressEvent(event);
    emit MouseDown(event->button(), event->modifiers(), event->position().toPoint());
}

void TVirtualTable::mouseReleaseEvent(QMouseEvent* event)
{
    QTreeView::mouseReleaseEvent(event);
    emit MouseUp(event->button(), event->modifiers(), event->position().toPoint());
}

// ---------------------------------------------------------------- radio group

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setSpacing(0);
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        group_->addButton(b, i);
        layout->addWidget(b);
        buttons_.push_back(b);
    }
    // Moving between items toggles two buttons, one off and one on. Reporting only the one turned
    // on gives one Click per change, and none when SetItemIndex clears the group. Changes made by
    // code also send Click.
    connect(group_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            emit Click();
    });
}

int TRadioGroup::ItemIndex() const
{
    return group_->checkedId();
}

void TRadioGroup::SetItemIndex(int index)
{
    if (index == ItemIndex())
        return;
    if (index < 0 || index >= ItemCount()) {
        // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted while
        // the buttons are cleared and then restored.
        group_->setExclusive(false);
        for (auto* b : buttons_)
            b->setChecked(false);
        group_->setExclusive(true);
        return;
    }
    buttons_[static_cast<size_t>(index)]->setChecked(true);
}

// ---------------------------------------------------------------- labelled edit

TLabeledEdit::TLabeledEdit(const QString& label, QWidget* parent)
    : QWidget(parent), label_(new QLabel(label, this)), edit_(new QLineEdit(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(label_);
    layout->addWidget(edit_);
    label_->setBuddy(edit_);
    edit_->installEventFilter(this);
    connect(edit_, &QLineEdit::textChanged, this, [this] { emit Change(); });
}

bool TLabeledEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edit_) {
        if (event->type() == QEvent::FocusIn)
            emit Enter();
        else if (event->type() == QEvent::FocusOut)
            emit Exit();
    }
    // The base filter lets the event through, so the edit still handles its own focus change after
    // Enter or Exit.
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- placeholder

TPlaceholderPanel::TPlaceholderPanel(const QString& caption, QWidget* parent) : QLabel(caption, parent)
{
    QFont f = font();
    f.setBold(true);
    f.setItalic(true);
    f.setPixelSize(13);
    setFont(f);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, QColor(192, 192, 192));
    p.setColor(QPalette::Window, palette().color(QPalette::Base));
    setPalette(p);
    setAutoFillBackground(true);
    setCursor(Qt::IBeamCursor);
}

void TPlaceholderPanel::mousePressEvent(QMouseEvent* event)
{
    emit MouseDown(event->button());
    event->accept();
}

// ---------------------------------------------------------------- timer

TTimer::TTimer(int intervalMs, QObject* parent) : QObject(parent)
{
    timer_.setInterval(intervalMs);
    connect(&timer_, &QTimer::timeout, this, &TTimer::Timer);
}

void TTimer::SetEnabled(bool enabled)
{
    // A running timer is left alone because QTimer::start would begin the interval again, and
    // enabling it more often than the interval would keep it from firing.
    if (!enabled)
        timer_.stop();
    else if (!timer_.isActive())
        timer_.start();
}

/*
 * Shows a callback-driven table whose rows can be hidden without losing their numbers or
 * selection, along with small input widgets and an eliding label. Callers use source rows; the
 * model maps them to view rows, which are all that Qt sees. The table's selected_ holds one flag
 * per source row, hidden ones included, and Qt's selection mirrors the shown part. User changes
 * flow from the selection model into selected_, while code changes write both sides with syncing_
 * set so that they do not echo back. Visibility changes wait as pending until PresentVisibility
 * resets the model and restores selection, current row and scroll offset.
 */
#include "platform/widgets/UiControls.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

// ---------------------------------------------------------------- model

bool IsNavigationKey(int key)
{
    switch (key) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Up:
    case Qt::Key_Down:
        return true;
    default:
        return false;
    }
}

QFont DesignFont()
{
    QFont font(QStringLiteral("Tahoma"), 8);
    // Families are tried in this order, and the sans-serif hint guides Qt's choice when none of
    // them is installed.
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    font.setStyleHint(QFont::SansSerif);
    return font;
}

TVirtualTableModel::TVirtualTableModel(QObject* parent) : QAbstractItemModel(parent) {}

void TVirtualTableModel::SetColumns(const QStringList& headers)
{
    beginResetModel();
    headers_ = headers;
    endResetModel();
}

// Lists the shown source rows in ascending order, which ViewRow and SetRowCount need for their
// binary searches. Hiding rows 1 and 3 of 5 gives 0, 2, 4. hidden_ must already match the flags in
// visible_, as it sizes the reservation and allows the flag lookup to be skipped.
void TVirtualTableModel::RebuildMapping()
{
    viewToSource_.clear();
    viewToSource_.reserve(static_cast<size_t>(rows_ - hidden_));
    for (int r = 0; r < rows_; ++r) {
        if (hidden_ == 0 || visible_[static_cast<size_t>(r)])
            viewToSource_.push_back(r);
    }
}

// Returns -1 for a row that is out of range or hidden. With 0, 2, 4 shown, source row 4 is view
// row 2. The equality test after the search also catches a row whose flag says visible but which
// has not yet entered the mapping.
int TVirtualTableModel::ViewRow(int sourceRow) const
{
    if (sourceRow < 0 || sourceRow >= rows_ || !IsVisible(sourceRow))
        return -1;
    if (hidden_ == 0)
        return sourceRow;
    const auto it = std::lower_bound(viewToSource_.begin(), viewToSource_.end(), sourceRow);
    return it != viewToSource_.end() && *it == sourceRow
               ? static_cast<int>(it - viewToSource_.begin())
               : -1;
}

void TVirtualTableModel::SetRowCount(int rows)
{
    rows = std::max(rows, 0);
    // The positions announced below are computed from viewToSource_, so flags changed since the
    // last rebuild must be worked into it first.
    if (pending_)
        ApplyVisibility();
    if (rows > rows_) {
        const int view = ViewRowCount();
        // New rows start visible and have the highest source numbers, so they always land at the
        // end of the view. With 5 rows of which one is hidden, growing to 7 inserts view rows 4 to
        // 5.
        beginInsertRows(QModelIndex(), view, view + (rows - rows_) - 1);
        visible_.resize(static_cast<size_t>(rows), 1);
        for (int r = rows_; r < rows; ++r)
            viewToSource_.push_back(r);
        rows_ = rows;
        endInsertRows();
    } else if (rows < rows_) {
        // the dropped rows that are shown are the last view rows
        const auto keep = std::lower_bound(viewToSource_.begin(), viewToSource_.end(), rows);
        // Example: 5 rows with 1 and 3 hidden map to 0, 2, 4. Shrinking to 3 finds the first entry
        // not below 3 at position 2, so view row 2 is removed. Dropped row 3 was hidden, which
        // takes hidden_ from 2 to 1, and the mapping becomes 0, 2.
        const int firstDropped = static_cast<int>(keep - viewToSource_.begin());
        const int lastView = ViewRowCount() - 1;
        // When the dropped rows are all hidden, the view loses nothing and firstDropped lies past
        // lastView. Qt does not accept such an empty range, so both the begin and the end call are
        // skipped.
        if (firstDropped <= lastView)
            beginRemoveRows(QModelIndex(), firstDropped, lastView);
        // Has to run before visible_ is cut, because it reads the flags of the rows being dropped.
        for (int r = rows; r < rows_; ++r) {
            if (!visible_[static_cast<size_t>(r)])
                --hidden_;
        }
        visible_.resize(static_cast<size_t>(rows));
        viewToSource_.resize(static_cast<size_t>(firstDropped));
        rows_ = rows;
        if (firstDropped <= lastView)
            endRemoveRows();
    }
}

void TVirtualTableModel::Rebuild(int rows)
{
    beginResetModel();
    rows_ = std::max(rows, 0);
    hidden_ = 0;
    pending_ = false;
    visible_.assign(static_cast<size_t>(rows_), 1);
    RebuildMapping();
    endResetModel();
}

// Records the wish without touching the mapping, so the view goes on showing the old rows until
// ApplyVisibility. Setting a flag to the value it already has returns early, which keeps hidden_
// an exact count of the zero flags.
void TVirtualTableModel::SetVisibleFlag(int row, bool visible)
{
    if (row < 0 || row >= rows_)
        return;
    char& flag = visible_[static_cast<size_t>(row)];
    if (bool(flag) == visible)
        return;
    flag = visible ? 1 : 0;
    hidden_ += visible ? -1 : 1;
    pending_ = true;
}

// The reset costs the view its selection and current row. TVirtualTable::PresentVisibility wraps
// this call to put them back.
void TVirtualTableModel::ApplyVisibility()
{
    beginResetModel();
    RebuildMapping();
    pending_ = false;
    endResetModel();
}

QModelIndex TVirtualTableModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= ViewRowCount() || column < 0
        || column >= headers_.size())
        return {};
    return createIndex(row, column);
}

int TVirtualTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ViewRowCount();
}

int TVirtualTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

QVariant TVirtualTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= ViewRowCount())
        return {};
    // The index carries a view row; the text and colour callbacks are given the source row, so
    // hiding rows does not shift their data.
    const int row = SourceRow(index.row());
    if (role == Qt::DisplayRole)
        return Text(row, index.column());
    if (role == Qt::BackgroundRole) {
        if (auto c = Color(row, index.column()))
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

namespace {

// Reports every selection that replaces the previous one (a plain click, an arrow key,
// select-all...): the view only knows the shown rows, so it cannot clear the others.
class TVirtualSelectionModel : public QItemSelectionModel {
public:
    TVirtualSelectionModel(QAbstractItemModel* model, QObject* parent, std::function<void()> onReplace)
        : QItemSelectionModel(model, parent), onReplace_(std::move(onReplace))
    {
    }
    using QItemSelectionModel::select;
    // The overload taking one index ends up here as well, since Qt's version wraps the index in a
    // selection. The callback runs before the base call, so flags of hidden rows are gone by the
    // time selectionChanged reports the shown ones.
    void select(const QItemSelection& selection, SelectionFlags command) override
    {
        if (command & Clear)
            onReplace_();
        QItemSelectionModel::select(selection, command);
    }

private:
    std::function<void()> onReplace_;
};

} // namespace

TVirtualTable::TVirtualTable(QWidget* parent) : QTreeView(parent), model_(new TVirtualTableModel(this))
{
    setModel(model_);
    // setModel has installed a default selection model, and the view does not delete it when
    // another takes its place, so it is kept here and deleted after the swap. The selectionChanged
    // connection below must come after this too, or it would be tied to the deleted object.
    QItemSelectionModel* defaultModel = selectionModel();
    setSelectionModel(new TVirtualSelectionModel(model_, this, [this] { OnSelectionReplaced(); }));
    delete defaultModel;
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
    header()->setFirstSectionMovable(true); // the "T" column moves like every other
    header()->setTextElideMode(Qt::ElideRight);
    header()->setStretchLastSection(false);
    header()->setSortIndicatorShown(false);
    header()->setSectionsClickable(false);
    header()->setMinimumSectionSize(8);
    header()->setFixedHeight(24);
    connect(header(), &QHeaderView::sectionResized, this, [this](int logical, int, int newSize) {
        const int min = ColumnMinWidth(logical);
        if (newSize < min)
            header()->resizeSection(logical, min);
    });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TVirtualTable::OnSelectionChanged);
}

void TVirtualTable::SetColumns(const std::vector<TColumnDef>& columns)
{
    QStringList headers;
    minWidths_.clear();
    for (const auto& c : columns) {
        headers << c.header;
        minWidths_.push_back(c.minWidth);
    }
    syncing_ = true;
    model_->SetColumns(headers);
    syncing_ = false;
    // Room for the text plus the margins the style draws on both sides.
    const QFontMetrics headerMetrics(header()->font());
    // Example: with a header margin of 4 the allowance is 12, so a 50 pixel title needs 62 even if
    // c.width is 40. With a focus margin of 2 the cell allowance is 10, so a 70 pixel fit text
    // widens the column to 80.
    const int headerMargins = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header()) + 4;
    const int cellMargins = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 4;
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        const TColumnDef& c = columns[static_cast<size_t>(i)];
        int width = std::max(c.width, headerMetrics.horizontalAdvance(c.header) + headerMargins);
        for (const QString& text : c.fitTexts)
            width = std::max(width, fontMetrics().horizontalAdvance(text) + cellMargins);
        setColumnWidth(i, width);
    }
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

void TVirtualTable::OnSelectionChanged(const QItemSelection& selected,
                                       const QItemSelection& deselected)
{
    if (syncing_)
        return;
    // Copies view ranges into the source-row flags. The size test matters when rows are removed:
    // SetRowCount cuts selected_ first, so the deselection Qt then reports for the dropped rows
    // finds no flag to write and is ignored.
    auto mark = [this](const QItemSelection& ranges, char value) {
        for (const QItemSelectionRange& range : ranges) {
            for (int v = range.top(); v <= range.bottom(); ++v) {
                if (v < model_->ViewRowCount()) {
                    const int row = model_->SourceRow(v);
                    if (row < static_cast<int>(selected_.size()))
                        selected_[static_cast<size_t>(row)] = value;
                }
            }
        }
    };
    mark(deselected, 0);
    mark(selected, 1);
}

void TVirtualTable::OnSelectionReplaced()
{
    if (syncing_)
        return;
    // The shown rows leave the selection through the view; the hidden ones only here.
    for (size_t r = 0; r < selected_.size(); ++r) {
        if (selected_[r] && !model_->IsVisible(static_cast<int>(r)))
            selected_[r] = 0;
    }
}

void TVirtualTable::SetRowCount(int rows)
{
    // Done here and not left to the model, whose own ApplyVisibility would reset the view without
    // restoring selection, current row and scroll offset.
    if (model_->VisibilityPending())
        PresentVisibility();
    rows = std::max(rows, 0);
    // keep the flags of the rows that stay; drop the others before the view does
    if (rows < RowCount())
        selected_.resize(static_cast<size_t>(rows));
    model_->SetRowCount(rows);
    selected_.resize(static_cast<size_t>(rows), 0);
}

void TVirtualTable::Rebuild(int rows)
{
    syncing_ = true;
    selected_.assign(static_cast<size_t>(std::max(rows, 0)), 0);
    model_->Rebuild(rows);
    syncing_ = false;
    // A new listing starts at its first row, not at the offset of the one before.
    verticalScrollBar()->setValue(0);
}

QModelIndex TVirtualTable::ViewIndex(int row, int column) const
{
    const int view = model_->ViewRow(row);
    return view < 0 ? QModelIndex() : model_->index(view, column);
}

bool TVirtualTable::IsSelected(int row) const
{
    return row >= 0 && row < static_cast<int>(selected_.size())
           && selected_[static_cast<size_t>(row)];
}

void TVirtualTable::SetSelected(int row, bool selected)
{
    if (row < 0 || row >= RowCount())
        return;
    const bool single = selectionMode() == QAbstractItemView::SingleSelection;
    syncing_ = true;
    // Flags are cleared for hidden rows too, which clearing the view's selection could not reach.
    // If the row itself is hidden, only its flag is set, and SelectShownRows selects it in the
    // view once it is shown.
    if (selected && single) {
        std::fill(selected_.begin(), selected_.end(), 0);
        selectionModel()->clearSelection();
    }
    selected_[static_cast<size_t>(row)] = selected ? 1 : 0;
    const QModelIndex idx = ViewIndex(row);
    if (idx.isValid())
        selectionModel()->select(idx, QItemSelectionModel::Rows
                                          | (selected ? QItemSelectionModel::Select
                                                      : QItemSelectionModel::Deselect));
    syncing_ = false;
}

void TVirtualTable::ClearSelection()
{
    syncing_ = true;
    std::fill(selected_.begin(), selected_.end(), 0);
    selectionModel()->clearSelection();
    syncing_ = false;
}

std::vector<int> TVirtualTable::SelectedRows() const
{
    // Source rows come out ascending and without duplicates, hidden ones included, because the
    // flags are walked in order.
    std::vector<int> rows;
    for (size_t r = 0; r < selected_.size(); ++r) {
        if (selected_[r])
            rows.push_back(static_cast<int>(r));
    }
    return rows;
}

int TVirtualTable::FirstSelected() const
{
    const auto it = std::find(selected_.begin(), selected_.end(), 1);
    // Searching for exactly 1 works because selected_ holds only 0 and 1; SelectedCount relies on
    // the same rule.
    return it == selected_.end() ? -1 : static_cast<int>(it - selected_.begin());
}

int TVirtualTable::SelectedCount() const
{
    return static_cast<int>(std::count(selected_.begin(), selected_.end(), 1));
}

void TVirtualTable::SetRowVisible(int row, bool visible)
{
    // Outside a batch each change is presented at once, at the cost of a model reset and a new
    // layout. While visibilityBatch_ is above zero only the flag changes, and the closing
    // EndVisibilityChange presents them all together.
    model_->SetVisibleFlag(row, visible);
    if (visibilityBatch_ == 0 && model_->VisibilityPending())
        PresentVisibility();
}

void TVirtualTable::EndVisibilityChange()
{
    // Batches nest: going from 2 to 1 presents nothing, going from 1 to 0 does. A surplus call
    // leaves the counter at 0.
    if (visibilityBatch_ > 0)
        --visibilityBatch_;
    if (visibilityBatch_ == 0 && model_->VisibilityPending())
        PresentVisibility();
}

void TVirtualTable::PresentVisibility()
{
    const QModelIndex current = currentIndex();
    // Must be read before ApplyVisibility, because the view row has meaning only in the mapping
    // still in use. The source row survives the change and is translated back afterwards.
    const int currentRow = current.isValid() ? model_->SourceRow(current.row()) : -1;
    const int currentColumn = current.isValid() ? current.column() : 0;
    const int scroll = verticalScrollBar()->value();
    syncing_ = true;
    model_->ApplyVisibility();
    SelectShownRows();
    // Invalid when there was no current row or it is now hidden; the table is then left without
    // one. NoUpdate moves the current row without altering the selection just restored.
    const QModelIndex newCurrent = ViewIndex(currentRow, currentColumn);
    if (newCurrent.isValid())
        selectionModel()->setCurrentIndex(newCurrent, QItemSelectionModel::NoUpdate);
    syncing_ = false;
    // the view lays out after a reset; keep the offset the user scrolled to
    doItemsLayout();
    // Set after the layout, since a scroll bar clamps to its range and that range is only right
    // once the new rows are laid out.
    verticalScrollBar()->setValue(scroll);
}

// Joins neighbouring view rows into ranges, so a long selection costs few of them. With row 1 of 6
// hidden and source rows 0, 2, 4, 5 selected, the view rows are 0, 1, 3, 4 and the ranges 0 to 1
// and 3 to 4. It only adds to the view's selection, so it relies on the reset having emptied it,
// and on the caller having set syncing_.
void TVirtualTable::SelectShownRows()
{
    QItemSelection selection;
    const int columns = model_->columnCount();
    int start = -1;
    int previous = -1;
    for (size_t r = 0; r < selected_.size(); ++r) {
        if (!selected_[r])
            continue;
        const int view = model_->ViewRow(static_cast<int>(r));
        if (view < 0)
            continue;
        if (start >= 0 && view == previous + 1) {
            previous = view;
            continue;
        }
        if (start >= 0)
            selection.select(model_->index(start, 0), model_->index(previous, columns - 1));
        start = previous = view;
    }
    // The loop closes a range when the next one starts, so the last range is still open here.
    if (start >= 0)
        selection.select(model_->index(start, 0), model_->index(previous, columns - 1));
    if (!selection.isEmpty())
        selectionModel()->select(selection, QItemSelectionModel::Select);
}

void TVirtualTable::keyPressEvent(QKeyEvent* event)
{
    emit KeyDown(event->key(), event->modifiers());
    // Space and Select would select the current row without any key the window
    // listens to; the tables select by click and navigation keys only.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Select) {
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void TVirtualTable::keyReleaseEvent(QKeyEvent* event)
{
    QTreeView::keyReleaseEvent(event);
    if (!event->isAutoRepeat())
        emit KeyUp(event->key(), event->modifiers());
}

bool TVirtualTable::BelowLastRow(QPoint pos) const
{
    const int shown = model_->ViewRowCount();
    if (shown == 0)
        return true;
    // Both values are in viewport coordinates, so the comparison holds at any scroll offset.
    return pos.y() > visualRect(model_->index(shown - 1, 0)).bottom();
}

void TVirtualTable::mousePressEvent(QMouseEvent* event)
{
    // A plain press below the last row leaves no row selected (hidden ones included);
    // the view alone would keep the selection.
    const Qt::KeyboardModifiers extend = Qt::ControlModifier | Qt::ShiftModifier;
    if (!(event->modifiers() & extend) && BelowLastRow(event->position().toPoint()))
        ClearSelection();
    // Kept for mouseReleaseEvent, which replays the release at this point when drag selection is
    // off.
    pressPos_ = event->position();
    QTreeView::mousePressEvent(event);
    emit MouseDown(event->button(), event->modifiers(), event->position().toPoint());
}

void TVirtualTable::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt delivers the second press of a double click as this event and not as a press, so
    // MouseDown is sent here to report both.
    QTreeView::mouseDoubleClickEvent(event);
    emit MouseDown(event->button(), event->modifiers(), event->position().toPoint());
}

void TVirtualTable::mouseMoveEvent(QMouseEvent* event)
{
    // Withholding moves made with the left button down keeps the view from stretching the
    // selection over the rows passed.
    if (!dragSelect_ && (event->buttons() & Qt::LeftButton)) {
        event->accept();
        return;
    }
    QTreeView::mouseMoveEvent(event);
}

void TVirtualTable::mouseReleaseEvent(QMouseEvent* event)
{
    if (!dragSelect_ && event->button() == Qt::LeftButton) {
        // The view may select on release the row under the pointer; without drag
        // selection that is the pressed row, wherever the mouse went since.
        QMouseEvent atPress(event->type(), pressPos_, viewport()->mapToGlobal(pressPos_),
                            event->button(), event->buttons(), event->modifiers());
        QTreeView::mouseReleaseEvent(&atPress);
        // Listeners get the real release point, unlike the view, so they can still tell where the
        // mouse ended up.
        emit MouseUp(event->button(), event->modifiers(), event->position().toPoint());
        return;
    }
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
        // The id is the item's position, which lets ItemIndex() return checkedId() as it is, with
        // -1 while nothing is checked.
        group_->addButton(b, i);
        layout->addWidget(b);
        buttons_.push_back(b);
    }
    // the items never overlap, however little room the window has
    setMinimumHeight(sizeHint().height());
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
    // a listing dropped here belongs to the window, not into the text
    edit_->setAcceptDrops(false);
    edit_->installEventFilter(this);
    // textChanged fires for text set by code as well, so Change does not mean that the user typed.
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
    // A child of an edit inherits the edit's roles (Base behind, Text in front), so the
    // roles are named here: silver text on the edit's own background.
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
    const QColor silver(192, 192, 192);
    QPalette p = palette();
    const QColor base = p.color(QPalette::Base);
    // Each colour group is set so that the panel looks the same in an active, inactive or disabled
    // window.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::WindowText, silver);
        p.setColor(group, QPalette::Text, silver);
        p.setColor(group, QPalette::Window, base);
    }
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
    if (!enabled)
        timer_.stop();
    else if (!timer_.isActive())
        timer_.start();
}

TElidedLabel::TElidedLabel(QWidget* parent) : QLabel(parent)
{
    // Ignored lets a layout make the label narrower than its text, which is what gives eliding
    // something to do. Plain text keeps markup in a message as literal characters.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTextFormat(Qt::PlainText);
}

QString TElidedLabel::ShownText() const
{
    // One line: line breaks in a message (an error's text) would be cut off below.
    QString line = text();
    // CR LF becomes a single space, because the LF is replaced and the CR then removed. The width
    // below leaves out the margin on both sides, matching the rectangle paintEvent draws in.
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).remove(QLatin1Char('\r'));
    return fontMetrics().elidedText(line, Qt::ElideRight, contentsRect().width() - 2 * margin());
}

void TElidedLabel::paintEvent(QPaintEvent*)
{
    const QString shown = ShownText();
    // The tooltip follows what is shown, at whatever width the window has now.
    const QString tip = shown.endsWith(QChar(0x2026)) ? text() : QString();
    // Setting a tooltip sends the widget a change event, so it is done only when the tip differs
    // and not on each repaint. Once the text fits again, the tip is emptied.
    if (toolTip() != tip)
        setToolTip(tip);
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin())),
                          QStyle::visualAlignment(layoutDirection(), alignment()), palette(), isEnabled(), shown,
                          foregroundRole());
}

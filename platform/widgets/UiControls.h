#pragma once
// Widget stand-ins for the controls the window is described with: a virtual
// table (a flat QTreeView over a callback model), a radio group, a labelled
// edit, a placeholder panel, a timer that a re-arm does not restart, and the
// one font both windows are drawn in.

#include <QAbstractItemModel>
#include <QColor>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QTreeView>
#include <functional>
#include <optional>
#include <vector>

class QButtonGroup;
class QRadioButton;

// Page Up, Page Down, End, Home, Up and Down: the keys that move a table's selection.
bool IsNavigationKey(int key);

// The stand-in for Tahoma 8 pt that both windows use: Tahoma where it is installed,
// else the closest common sans-serif faces, at the same point size.
QFont DesignFont();

struct TColumnDef {
    QString header;
    int width;
    int minWidth; // 0: none
    // Cell texts the default width must show in full (as must the header); the
    // column is widened beyond width when the font needs it.
    QStringList fitTexts = {};
};

// Flat model whose cells are produced on demand by the window's handlers. It
// holds a shown/hidden flag per row and presents only the shown rows to the view,
// so hiding rows costs the view nothing per hidden row. Everything outside this
// file speaks in the rows' own ("source") numbers.
class TVirtualTableModel : public QAbstractItemModel {
    Q_OBJECT
public:
    using TextFn = std::function<QString(int row, int column)>;
    using ColorFn = std::function<std::optional<QColor>(int row, int column)>;

    explicit TVirtualTableModel(QObject* parent = nullptr);

    void SetColumns(const QStringList& headers);
    void SetTextHandler(TextFn fn) { text_ = std::move(fn); }
    void SetColorHandler(ColorFn fn) { color_ = std::move(fn); }

    int RowCount() const { return rows_; }
    // Rows are added (shown) or dropped at the end; the others keep their flags.
    void SetRowCount(int rows);
    // Discards every row (no flag survives), then creates rows fresh, all shown.
    void Rebuild(int rows);

    bool IsVisible(int row) const { return hidden_ == 0 || visible_[static_cast<size_t>(row)]; }
    // Only records the flag; ApplyVisibility shows the result to the view.
    void SetVisibleFlag(int row, bool visible);
    bool VisibilityPending() const { return pending_; }
    // Re-presents the shown rows to the view (a model reset).
    void ApplyVisibility();

    int ViewRowCount() const { return static_cast<int>(viewToSource_.size()); }
    int SourceRow(int viewRow) const { return viewToSource_[static_cast<size_t>(viewRow)]; }
    // View row of a source row, -1 when hidden.
    int ViewRow(int sourceRow) const;

    QString Text(int row, int column) const { return text_ ? text_(row, column) : QString(); }
    std::optional<QColor> Color(int row, int column) const
    {
        return color_ ? color_(row, column) : std::nullopt;
    }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex&) const override { return {}; }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void RebuildMapping();

    QStringList headers_;
    int rows_ = 0;
    int hidden_ = 0;
    bool pending_ = false;
    std::vector<char> visible_;     // per source row
    std::vector<int> viewToSource_; // shown source rows, ascending
    TextFn text_;
    ColorFn color_;
};

class TVirtualTable : public QTreeView {
    Q_OBJECT
public:
    explicit TVirtualTable(QWidget* parent = nullptr);

    void SetColumns(const std::vector<TColumnDef>& columns);
    void SetTextHandler(TVirtualTableModel::TextFn fn) { model_->SetTextHandler(std::move(fn)); }
    void SetColorHandler(TVirtualTableModel::ColorFn fn) { model_->SetColorHandler(std::move(fn)); }
    void SetMultiSelect(bool multi);
    // Off: a press selects its row, dragging the pressed mouse selects nothing more
    // (for tables whose selection change must come with a load on the press).
    void SetDragSelect(bool on) { dragSelect_ = on; }

    TVirtualTableModel* Model() const { return model_; }
    int RowCount() const { return model_->RowCount(); }
    // Rows are added or dropped at the end; the others keep their selected and shown flags.
    void SetRowCount(int rows);
    // Discards all rows with their selection, focus and hidden flags, then creates rows,
    // scrolled to the first one.
    void Rebuild(int rows);

    // Selection is kept per source row, so a hidden row keeps its selected flag while
    // the user extends the selection (Ctrl, Shift); a click, an arrow key or anything
    // else that replaces the selection clears it, hidden rows included.
    bool IsSelected(int row) const;
    void SetSelected(int row, bool selected);
    void ClearSelection();
    int FirstSelected() const; // -1 when none
    std::vector<int> SelectedRows() const; // ascending
    int SelectedCount() const;

    bool IsRowVisible(int row) const { return model_->IsVisible(row); }
    // Outside a visibility change this takes effect at once.
    void SetRowVisible(int row, bool visible);
    // Between these, SetRowVisible only records flags; the end presents them all at once,
    // keeping the selection, the current row (when shown) and the scroll offset.
    void BeginVisibilityChange() { ++visibilityBatch_; }
    void EndVisibilityChange();

    // The view's index of a source row (invalid when hidden), e.g. for visualRect.
    QModelIndex ViewIndex(int row, int column = 0) const;

    // Text and colour as the view would draw them (for tests and benches).
    QString CellText(int row, int column) const { return model_->Text(row, column); }
    std::optional<QColor> CellColor(int row, int column) const { return model_->Color(row, column); }

    int ColumnWidth(int column) const { return columnWidth(column); }
    void SetColumnWidth(int column, int width) { setColumnWidth(column, width); }
    int ColumnMinWidth(int column) const;

    void Repaint() { viewport()->update(); }

signals:
    void KeyDown(int key, Qt::KeyboardModifiers modifiers);
    void KeyUp(int key, Qt::KeyboardModifiers modifiers);
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // the second press of a double click is a press too
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    // No type-ahead: a letter must not move the selection behind the window's back.
    void keyboardSearch(const QString&) override {}

private:
    void OnSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void OnSelectionReplaced();
    bool BelowLastRow(QPoint pos) const;
    void PresentVisibility();
    void SelectShownRows();

    TVirtualTableModel* model_;
    std::vector<int> minWidths_;
    std::vector<char> selected_; // per source row
    bool syncing_ = false;       // the view's selection is being rebuilt from selected_
    bool dragSelect_ = true;
    QPointF pressPos_;
    int visibilityBatch_ = 0;
};

// A group box of radio buttons with an item index, as one control.
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr);
    int ItemIndex() const; // -1 when none chosen
    // Programmatic changes report Click like a user's, where the value changes.
    void SetItemIndex(int index);
    int ItemCount() const { return static_cast<int>(buttons_.size()); }
    QRadioButton* Item(int index) const { return buttons_.at(static_cast<size_t>(index)); }

signals:
    void Click();

private:
    QButtonGroup* group_;
    std::vector<QRadioButton*> buttons_;
};

// A single-line edit with its label above it. Reports Change, Enter (focus in)
// and Exit (focus out).
class TLabeledEdit : public QWidget {
    Q_OBJECT
public:
    TLabeledEdit(const QString& label, QWidget* parent = nullptr);
    QLabel* Label() const { return label_; }
    QLineEdit* Edit() const { return edit_; }
    QString Text() const { return edit_->text(); }
    void SetText(const QString& text) { edit_->setText(text); }

signals:
    void Change();
    void Enter();
    void Exit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* label_;
    QLineEdit* edit_;
};

// The "Search" placeholder drawn over an edit.
class TPlaceholderPanel : public QLabel {
    Q_OBJECT
public:
    TPlaceholderPanel(const QString& caption, QWidget* parent = nullptr);

signals:
    void MouseDown(Qt::MouseButton button);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// A one-line status text that never widens its window: a text longer than the label
// ends in "..." and the whole of it is the tooltip. text() stays the whole text.
class TElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit TElidedLabel(QWidget* parent = nullptr);
    // What the label shows at its present width.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A repeating timer: enabling an enabled timer does not restart its countdown.
// Handlers disable it first, so each arming acts once.
class TTimer : public QObject {
    Q_OBJECT
public:
    TTimer(int intervalMs, QObject* parent = nullptr);
    bool Enabled() const { return timer_.isActive(); }
    void SetEnabled(bool enabled);
    int Interval() const { return timer_.interval(); }
    // Milliseconds until it fires; -1 when disabled.
    int RemainingTime() const { return timer_.remainingTime(); }

signals:
    void Timer();

private:
    QTimer timer_;
};

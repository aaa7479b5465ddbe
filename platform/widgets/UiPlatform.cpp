/*
 * Gives two interchangeable ways of reaching the desktop: one shows real dialogs and starts real
 * programs, the other records the requests and answers them from queues filled beforehand. A real
 * message goes to a QMessageBox or, when NeedsScrolling finds the text too long, to a resizable
 * dialog whose list view draws its rows from TTextLinesModel. That model keeps the text once, plus
 * the offset where each line begins, and cuts a row out when asked. Both kinds of box are placed
 * by CentreOnOwner, and a TFollowOwner repeats the placing while exec runs. The scrolling dialog's
 * result is read with Answer() after exec returns, not from exec's own return code.
 */
#include "platform/widgets/UiPlatform.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QKeySequence>
#include <QListView>
#include <QShortcut>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QUrl>

#include <algorithm>

#ifdef QUORVANE_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#endif

namespace {

QMessageBox::Icon QtIcon(TMsgIcon icon)
{
    switch (icon) {
    case TMsgIcon::Error: return QMessageBox::Critical;
    case TMsgIcon::Warning: return QMessageBox::Warning;
    case TMsgIcon::Question: return QMessageBox::Question;
    case TMsgIcon::Information: return QMessageBox::Information;
    }
    // Reached only by a value outside the four enumerators. Without a default label a compiler can
    // still warn when a new icon is not handled above.
    return QMessageBox::NoIcon;
}

QStyle::StandardPixmap StandardIcon(TMsgIcon icon)
{
    switch (icon) {
    case TMsgIcon::Error: return QStyle::SP_MessageBoxCritical;
    case TMsgIcon::Warning: return QStyle::SP_MessageBoxWarning;
    case TMsgIcon::Question: return QStyle::SP_MessageBoxQuestion;
    case TMsgIcon::Information: return QStyle::SP_MessageBoxInformation;
    }
    return QStyle::SP_MessageBoxInformation;
}

// Beyond these a plain box grows past the screen or takes long to lay out its label.
constexpr int kMaxPlainLines = 30;
constexpr int kMaxPlainCharacters = 4000;
// Lines measured for the box's width: enough to judge it, few enough to stay quick.
constexpr int kMeasuredLines = 2000;

// Works without an owner (primary screen) and without any screen (a fixed 1024 x 768), so callers
// always have a rectangle to size and clamp against.
QRect AvailableArea(QWidget* owner)
{
    QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

} // namespace

// The size comes from the best source at hand: the frame once the dialog shows, its own size if
// resize() was called on it, else its size hint. A caller that wants a certain size must therefore
// set it before calling this.
void CentreOnOwner(QWidget* dialog, QWidget* owner)
{
    const QRect area = AvailableArea(owner);
    // Framed once shown: the frame is what is centred.
    const QSize size = dialog->isVisible() ? dialog->frameGeometry().size()
                       : dialog->size().isValid() && dialog->testAttribute(Qt::WA_Resized)
                           ? dialog->size()
                           : dialog->sizeHint();
    // The screen's centre stands in when there is no owner or its window is not showing, as that
    // window's geometry would mean nothing to the user then.
    QPoint centre = area.center();
    if (owner && owner->window()->isVisible())
        centre = owner->window()->frameGeometry().center();
    QPoint topLeft = centre - QPoint(size.width() / 2, size.height() / 2);
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. For an area from 0 to 999 and a dialog 1200 wide, 999 - 1200 = -201 is raised to
    // 0, so the dialog starts at the left edge and its overhang is on the right. The next line
    // does the same for the height, keeping the title bar reachable.
    topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - size.width())));
    topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() - size.height())));
    dialog->move(topLeft);
}

namespace {

// Keeps a box centred on its owner's window while the window is still being placed
// (a restored or first-start geometry is applied again once the window manager has
// framed the window, which may be after the box appeared).
class TFollowOwner : public QObject {
public:
    // Watches the owner's top-level window, since a child widget gets no Move event when its
    // window is moved. The QPointer turns null if that window is destroyed while the box's event
    // loop runs, and CentreOnOwner accepts a null owner.
    TFollowOwner(QWidget* box, QWidget* owner) : QObject(box), box_(box), owner_(owner ? owner->window() : nullptr)
    {
        // The box's own size is final only once it shows (a message box lays its text
        // out again then).
        box_->installEventFilter(this);
        if (owner_)
            owner_->installEventFilter(this);
    }
    // Declared after the box in MessageBox, the follower is destroyed first. So the box is still
    // alive here, and the follower has left its list of children before the box deletes them.
    ~TFollowOwner() override
    {
        box_->removeEventFilter(this);
        if (owner_)
            owner_->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const bool ownerMoved = watched == owner_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize);
        const bool boxSized = watched == box_ && (event->type() == QEvent::Show || event->type() == QEvent::Resize);
        // Centring moves the box, which sends it a Move event. Only Show and Resize are acted on
        // for the box, so this does not set itself off again.
        if (ownerMoved || boxSized)
            CentreOnOwner(box_, owner_);
        // The event is only observed: false lets it go on to the widget it was meant for.
        return false;
    }

private:
    QWidget* box_;
    QPointer<QWidget> owner_;
};

} // namespace

bool TScrollingMessageBox::NeedsScrolling(const QString& text)
{
    // Both limits are inclusive for the plain box: 4000 characters, or 30 lone LF breaks (31
    // lines), still go there, and one more of either selects the scrolling box.
    return text.size() > kMaxPlainCharacters || text.count(u'\n') + text.count(u'\r') > kMaxPlainLines;
}

TTextLinesModel::TTextLinesModel(QString text, QObject* parent)
    : QAbstractListModel(parent), text_(std::move(text))
{
    // Lines end at CR LF, a lone LF or a lone CR; a break at the very end adds no line.
    if (text_.endsWith(u'\n'))
        text_.chop(text_.endsWith(QStringLiteral("\r\n")) ? 2 : 1);
    else if (text_.endsWith(u'\r'))
        text_.chop(1);
    // Holds one entry per line and a closing one, so that a line's end can be found from the entry
    // after it. "ab\r\ncd" gives 0, 4 and 7, and an empty text gives 0 and 1, which is one empty
    // line.
    starts_.push_back(0);
    const qsizetype n = text_.size();
    const QChar* c = text_.constData();
    // For a CR LF pair the index steps onto the LF, so the pair makes one break and i + 1 is the
    // first character after it in all three cases.
    for (qsizetype i = 0; i < n; ++i) {
        if (c[i] == u'\r' && i + 1 < n && c[i + 1] == u'\n')
            ++i;
        else if (c[i] != u'\n' && c[i] != u'\r')
            continue;
        starts_.push_back(i + 1);
    }
    starts_.push_back(n + 1); // as if a break followed the last line
}

int TTextLinesModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat, so a valid parent has no children. The closing entry is not a line, hence
    // the - 1; the result is at least 1.
    return parent.isValid() ? 0 : static_cast<int>(starts_.size() - 1);
}

// The row must be in range, as it is not checked here. The view points into text_, which does not
// change after construction, so it stays valid as long as the model does.
QStringView TTextLinesModel::Line(int row) const
{
    const qsizetype begin = starts_[size_t(row)];
    qsizetype end = starts_[size_t(row) + 1] - 1; // where the break begins (the text's end for the last line)
    // Drops the CR of a CR LF pair. In "ab\r\ncd" row 0 has begin 0 and end 4 - 1 = 3, the LF; the
    // CR before it moves end to 2, leaving "ab". The test end > begin keeps the look back inside
    // this line, and end < size skips the last line, which has no break.
    if (end > begin && end < text_.size() && text_[end] == u'\n' && text_[end - 1] == u'\r')
        --end;
    return QStringView(text_).mid(begin, end - begin);
}

QVariant TTextLinesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    return Line(index.row()).toString();
}

// The initial answer is what counts when the dialog is closed by Escape or its title bar, as no
// button handler runs then: No for a question, Ok otherwise.
TScrollingMessageBox::TScrollingMessageBox(QWidget* owner, const QString& caption,
                                           const QString& text, TMsgIcon icon, TMsgButtons buttons)
    : QDialog(owner),
      lines_(new TTextLinesModel(text, this)),
      text_(new QListView(this)),
      icon_(new QLabel(this)),
      buttons_(new QDialogButtonBox(this)),
      copy_(nullptr),
      answer_(buttons == TMsgButtons::YesNo ? TMsgAnswer::No : TMsgAnswer::Ok)
{
    setWindowTitle(caption);
    setSizeGripEnabled(true);

    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon_->setPixmap(style()->standardIcon(StandardIcon(icon), nullptr, this).pixmap(iconSize, iconSize));
    icon_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    // One row per line, laid out only as it scrolls into view: a report of 200,000
    // lines shows at once, and lines can be selected and copied.
    text_->setModel(lines_);
    text_->setUniformItemSizes(true);
    text_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    text_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    text_->setTextElideMode(Qt::ElideNone);
    // The list view's own Ctrl+C copies just the current item. This shortcut, active while the
    // list has the focus, takes the key first and copies all selected rows.
    auto* copySelected = new QShortcut(QKeySequence::Copy, text_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(copySelected, &QShortcut::activated, this, &TScrollingMessageBox::CopySelectedLines);

    copy_ = buttons_->addButton(QStringLiteral("Copy"), QDialogButtonBox::ActionRole);
    // An auto-default button becomes the default when it gets the focus. Turned off, Enter keeps
    // its meaning of Yes or Ok.
    copy_->setAutoDefault(false);
    // Joins the lines with LF whatever break they had, and with none at the end. The result is
    // never longer than the source text, so the one reserve is enough. The dialog stays open.
    connect(copy_, &QPushButton::clicked, this, [this] {
        QString all;
        all.reserve(lines_->Text().size());
        for (int row = 0; row < lines_->rowCount(); ++row) {
            if (row > 0)
                all += u'\n';
            all += lines_->Line(row);
        }
        QGuiApplication::clipboard()->setText(all);
    });
    if (buttons == TMsgButtons::YesNo) {
        QPushButton* yes = buttons_->addButton(QDialogButtonBox::Yes);
        QPushButton* no = buttons_->addButton(QDialogButtonBox::No);
        yes->setDefault(true);
        connect(yes, &QPushButton::clicked, this, [this] { answer_ = TMsgAnswer::Yes; accept(); });
        connect(no, &QPushButton::clicked, this, [this] { answer_ = TMsgAnswer::No; reject(); });
    } else {
        QPushButton* ok = buttons_->addButton(QDialogButtonBox::Ok);
        ok->setDefault(true);
        connect(ok, &QPushButton::clicked, this, [this] { answer_ = TMsgAnswer::Ok; accept(); });
    }

    auto* grid = new QGridLayout(this);
    grid->addWidget(icon_, 0, 0);
    grid->addWidget(text_, 0, 1);
    grid->addWidget(buttons_, 1, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(0, 1);

    // As wide as the widest of the first lines, as tall as the text; both within the
    // screen's available area (a window frame's title bar included).
    const QRect area = AvailableArea(owner);
    const QFontMetrics metrics(text_->font());
    int widest = 0;
    const int lines = lines_->rowCount();
    for (int row = 0; row < std::min(lines, int(kMeasuredLines)); ++row)
        widest = std::max(widest, metrics.horizontalAdvance(lines_->Line(row).toString()));
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const QMargins margins = grid->contentsMargins();
    const int chromeWidth = margins.left() + margins.right() + iconSize + grid->horizontalSpacing()
                            + 2 * text_->frameWidth() + scrollBar + 8;
    const int chromeHeight = margins.top() + margins.bottom() + grid->verticalSpacing()
                             + buttons_->sizeHint().height() + 2 * text_->frameWidth() + scrollBar;
    const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this) + 8;
    const int maxWidth = std::max(320, area.width() * 4 / 5);
    const int maxHeight = std::max(160, area.height() - titleBar);
    const int width = std::clamp(widest + chromeWidth, 360, maxWidth);
    // Computed in 64 bits so a huge line count cannot overflow before the clamp: 200,000 lines of
    // 16 pixels make 3,200,000, which is then cut to maxHeight.
    const qint64 textHeight = qint64(lines) * metrics.lineSpacing();
    const int height = static_cast<int>(std::clamp<qint64>(textHeight + chromeHeight, 160, maxHeight));
    setMaximumHeight(maxHeight);
    resize(width, height);
    // Must come after resize(), since CentreOnOwner uses a hidden dialog's size only when it was
    // set explicitly.
    CentreOnOwner(this, owner);
}

void TScrollingMessageBox::CopySelectedLines() const
{
    // The selection model gives the rows in no promised order, for instance as they were clicked,
    // so they are sorted to be copied in the text's order.
    QModelIndexList rows = text_->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QString copied;
    for (const QModelIndex& row : rows) {
        copied += lines_->Line(row.row());
        copied += u'\n';
    }
    QGuiApplication::clipboard()->setText(copied);
}

QPushButton* TScrollingMessageBox::Button(TMsgAnswer answer) const
{
    switch (answer) {
    case TMsgAnswer::Ok: return buttons_->button(QDialogButtonBox::Ok);
    case TMsgAnswer::Yes: return buttons_->button(QDialogButtonBox::Yes);
    case TMsgAnswer::No: return buttons_->button(QDialogButtonBox::No);
    }
    return nullptr;
}

TMsgAnswer TDesktopPlatform::MessageBox(QWidget* owner, const QString& caption,
                                        const QString& text, TMsgIcon icon,
                                        TMsgButtons buttons)
{
    if (TScrollingMessageBox::NeedsScrolling(text)) {
        TScrollingMessageBox box(owner, caption, text, icon, buttons);
        TFollowOwner follow(&box, owner);
        box.exec();
        return box.Answer();
    }
    QMessageBox box(QtIcon(icon), caption, text,
                    buttons == TMsgButtons::YesNo ? (QMessageBox::Yes | QMessageBox::No)
                                                  : QMessageBox::Ok,
                    owner);
    if (buttons == TMsgButtons::YesNo) {
        box.setDefaultButton(QMessageBox::Yes);
        // Escape and the title bar's close button then count as No, the same answer the scrolling
        // box gives.
        box.setEscapeButton(QMessageBox::No);
    }
    // Centred on the window even while the window manager has not placed it yet
    // (the first start's question comes right after the window appears).
    box.adjustSize();
    // A first placing before the box shows, from its size without a frame. The follower corrects
    // it on Show.
    CentreOnOwner(&box, owner);
    TFollowOwner follow(&box, owner);
    const int r = box.exec();
    if (buttons == TMsgButtons::Ok)
        return TMsgAnswer::Ok;
    return r == QMessageBox::Yes ? TMsgAnswer::Yes : TMsgAnswer::No;
}

QString TDesktopPlatform::OpenFileName(QWidget* owner, const QString& filter)
{
    QFileDialog dialog(owner, QString(), QString(), filter);
    dialog.setFileMode(QFileDialog::AnyFile); // a typed missing name fails later, when read
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    // Qt returns paths with forward slashes; the window gets them in the platform's own form.
    return QDir::toNativeSeparators(dialog.selectedFiles().first());
}

QString TDesktopPlatform::SaveFileName(QWidget* owner, const QString& initialFolder)
{
    const QString name = QFileDialog::getSaveFileName(owner, QString(), initialFolder);
    return name.isEmpty() ? QString() : QDir::toNativeSeparators(name);
}

// The path always travels as one argument, never inside a command string.
void TDesktopPlatform::ShowInFolder(const QString& path)
{
    // The file manager is another process and need not share this program's working directory, so
    // a relative path would not do.
    const QString absolute = QFileInfo(path).absoluteFilePath();
#if defined(Q_OS_WIN)
    // The switch and the path are separate arguments because QProcess quotes an argument that has
    // spaces. This way the quotes enclose the path alone, as in /select, "C:\a b.txt".
    QProcess::startDetached(QStringLiteral("explorer.exe"),
                            {QStringLiteral("/select,"), QDir::toNativeSeparators(absolute)});
#elif defined(Q_OS_MACOS)
    QProcess::startDetached(QStringLiteral("/usr/bin/open"), {QStringLiteral("-R"), absolute});
#else
#ifdef QUORVANE_HAVE_DBUS
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(absolute).toString()} << QString();
    // Waits for the reply, holding up the calling thread for at most 2000 ms. An error or a
    // timeout falls through to opening the containing folder, without the file selected.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return;
#endif
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(absolute).absolutePath()));
#endif
}

void TDesktopPlatform::OpenInTextEditor(const QString& path)
{
#if defined(Q_OS_WIN)
    QProcess::startDetached(QStringLiteral("notepad.exe"), {QDir::toNativeSeparators(path)});
#elif defined(Q_OS_MACOS)
    QProcess::startDetached(QStringLiteral("/usr/bin/open"), {QStringLiteral("-t"), path});
#else
    // A file URL has no working directory to be resolved against, so the path is made absolute
    // first. The desktop picks the program by the file's type here.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
#endif
}

bool TDesktopPlatform::OpenWithDesktop(const QString& path)
{
    // True means the request could be handed to the desktop, not that the chosen program managed
    // to open the file.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

bool TDesktopPlatform::StartProgram(const QString& program, const QStringList& arguments, QString& error)
{
    // A QProcess object is needed because the static startDetached cannot redirect the standard
    // streams. The detached program outlives this object, and error is left untouched on success.
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // Nothing of the window's own input or output is handed on.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (process.startDetached())
        return true;
    error = process.errorString();
    return false;
}

TMsgAnswer TScriptedPlatform::MessageBox(QWidget*, const QString& caption, const QString& text,
                                         TMsgIcon icon, TMsgButtons buttons)
{
    // Recorded before the handler runs, which gets a reference into messages that is valid until
    // another box is recorded. The answers are read after it, so the handler can still queue the
    // reply to this very box. An Ok box takes nothing from the queue.
    messages.push_back({caption, text, icon, buttons});
    if (onMessage)
        onMessage(messages.back());
    if (buttons == TMsgButtons::Ok)
        return TMsgAnswer::Ok;
    if (answers.empty())
        return TMsgAnswer::Yes;
    const TMsgAnswer a = answers.front();
    answers.pop_front();
    return a;
}

QString TScriptedPlatform::OpenFileName(QWidget*, const QString& filter)
{
    // The filter is recorded even when the dialog counts as cancelled. Queued names are returned
    // as they are, without the separator conversion of the real dialog.
    openFilters.push_back(filter);
    if (openFileNames.empty())
        return {};
    QString name = openFileNames.front();
    openFileNames.pop_front();
    return name;
}

QString TScriptedPlatform::SaveFileName(QWidget*, const QString& initialFolder)
{
    saveDialogFolders.push_back(initialFolder);
    if (saveFileNames.empty())
        return {};
    QString name = saveFileNames.front();
    saveFileNames.pop_front();
    return name;
}

void TScriptedPlatform::ShowInFolder(const QString& path)
{
    // The path is kept exactly as passed, not made absolute, so a test compares it with what the
    // window supplied.
    shellCalls.push_back({QStringLiteral("folder"), path});
}

void TScriptedPlatform::OpenInTextEditor(const QString& path)
{
    shellCalls.push_back({QStringLiteral("editor"), path});
}

bool TScriptedPlatform::OpenWithDesktop(const QString& path)
{
    shellCalls.push_back({QStringLiteral("desktop"), path});
    return desktopOpens;
}

bool TScriptedPlatform::StartProgram(const QString& program, const QStringList& arguments, QString& error)
{
    shellCalls.push_back({QStringLiteral("run"), program, arguments});
    // One field sets both outcome and reason. Unlike the real platform this assigns error on
    // success too, emptying whatever the caller had in it.
    error = startFailure;
    return startFailure.isEmpty();
}

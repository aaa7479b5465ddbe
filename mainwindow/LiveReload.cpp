// Live reload: the listing shown in the all-identifiers table (and the selected tracked
// file's listing) is watched on disk. Compilers write a listing in several steps, and
// often delete and recreate it, so a change only arms a debounce; the file is loaded
// again, as a selection of it would, once it has been quiet for the whole interval.
// A build may also pause in the middle of writing it (longer than any debounce), so a
// quiet file is loaded only when it looks finished: every location table it holds is
// closed by a whole line after its last row (a compiler writes more after its tables),
// it holds every table the last complete listing held, and it keeps at least half of
// that listing's rows. A listing that still looks unfinished after kUnfinishedQuietMs
// without a change is loaded as it stands (some compilers end a listing right after
// its last row). Rows whose status changed since the last complete listing are marked
// in the "T" column until the next reload, and the status line says what changed.

#include "mainwindow/QuorvaneMainForm.h"

#include "elf/ElfReader.h"
#include "listing/ListingParser.h"
#include "platform/Errors.h"
#include "platform/TextFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QItemSelection>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QStatusBar>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

constexpr int kDefaultDebounceMs = 500;
// How long a listing that looks unfinished must stay unchanged before it is loaded.
constexpr int kUnfinishedQuietMs = 5000;

enum class TChangeMark : qint8 { None = -1, NewlyMisaligned, Fixed, Changed };

// Appended to the kind letter: the status cells keep their colours.
QString MarkText(TChangeMark mark)
{
    switch (mark) {
    case TChangeMark::NewlyMisaligned: return QStringLiteral(" \u25B2"); // ▲
    case TChangeMark::Fixed: return QStringLiteral(" \u2713");           // ✓
    case TChangeMark::Changed: return QStringLiteral(" \u2022");         // •
    case TChangeMark::None: break;
    }
    return {};
}

bool IsMisaligned(const QString& status)
{
    return IsMisalignedStatus(status);
}

// The file's identity on its device (0 when unknown): a rename over it changes it.
quint64 FileIdOf(const QString& path)
{
#ifdef Q_OS_UNIX
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0)
        return quint64(st.st_ino);
#else
    Q_UNUSED(path);
#endif
    return 0;
}

QString Plural(qsizetype n, const char* one, const char* many)
{
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}

// Selection, current row and scroll position of a table, by the rows' names, so they
// can be found again in a reloaded listing whose rows moved.
struct TViewState {
    QSet<QString> selected;
    QString current;
    int currentColumn = 0;
    QString top;
    int vertical = 0;
    int horizontal = 0;
};

using TNameOf = std::function<QString(int row)>;

TViewState CaptureView(TVirtualTable* table, const TNameOf& nameOf)
{
    TViewState s;
    for (int row : table->SelectedRows())
        s.selected.insert(nameOf(row));
    const QModelIndex current = table->currentIndex();
    if (current.isValid()) {
        s.current = nameOf(table->Model()->SourceRow(current.row()));
        s.currentColumn = current.column();
    }
    const QModelIndex top = table->indexAt(QPoint(1, 1));
    if (top.isValid())
        s.top = nameOf(table->Model()->SourceRow(top.row()));
    s.vertical = table->verticalScrollBar()->value();
    s.horizontal = table->horizontalScrollBar()->value();
    return s;
}

// Where the remembered rows are in the reloaded listing (source rows, ascending).
struct TFoundRows {
    std::vector<int> selected;
    int current = -1;
    int top = -1;
};

void RestoreSelection(TVirtualTable* table, const TFoundRows& found, int currentColumn)
{
    TVirtualTableModel* model = table->Model();
    // One selection of contiguous ranges: row by row would cost a merge per row.
    QItemSelection selection;
    const int lastColumn = model->columnCount() - 1;
    int start = -1;
    int previous = -1;
    for (int row : found.selected) {
        const int view = model->ViewRow(row);
        if (view < 0) {
            table->SetSelected(row, true); // a hidden row keeps its flag
            continue;
        }
        if (start >= 0 && view == previous + 1) {
            previous = view;
            continue;
        }
        if (start >= 0)
            selection.select(model->index(start, 0), model->index(previous, lastColumn));
        start = previous = view;
    }
    if (start >= 0)
        selection.select(model->index(start, 0), model->index(previous, lastColumn));
    if (!selection.isEmpty())
        table->selectionModel()->select(selection, QItemSelectionModel::Select);
    const QModelIndex current = table->ViewIndex(found.current, currentColumn);
    if (current.isValid())
        table->selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
}

void RestoreScroll(TVirtualTable* table, const TViewState& s, int topRow)
{
    const QModelIndex top = table->ViewIndex(topRow);
    table->doItemsLayout();
    if (top.isValid())
        table->scrollTo(top, QAbstractItemView::PositionAtTop);
    else
        table->verticalScrollBar()->setValue(s.vertical);
    table->horizontalScrollBar()->setValue(s.horizontal);
}

} // namespace

// The watcher, what it last saw of each watched file, and the marks of the last reload.
class TLiveReload : public QObject {
public:
    explicit TLiveReload(QObject* parent)
        : QObject(parent), watcher(new QFileSystemWatcher(this)), poll(new QTimer(this)),
          unfinished(new QTimer(this))
    {
        poll->setInterval(1000);
        unfinished->setSingleShot(true);
    }

    QFileSystemWatcher* watcher;
    QTimer* poll; // while a watched listing's folder is missing
    QStringList paths;               // the watched listings
    QHash<QString, TFileStamp> seen; // as last seen (at a load or a change)
    QHash<QString, quint64> fileIds; // of the files under watch, as they were when added
    bool dirty = false;              // a change not yet loaded
    bool announcedMissing = false;
    bool suspended = false;          // the setting was off

    QString allMarksPath; // the listing the all-identifiers marks belong to
    std::vector<TChangeMark> allMarks; // per row of the shown listing; empty: none
    QString fileMarksPath; // the tracked file the notification-list marks belong to
    QHash<QString, TChangeMark> fileMarks;
    bool installing = false; // a reload is replacing the shown listing

    // A listing that looked unfinished: loaded once the file has stayed as it is.
    QTimer* unfinished;
    TFileStamp unfinishedStamp;

    // The last complete listing, kept while the one shown was loaded unfinished:
    // marks and the next completeness test compare with it, not with a half file.
    struct TComplete {
        QString path;
        QStringList names;
        QStringList statuses;
        quint8 tables = 0;
        QString listedPath; // the tracked file whose notification list is in listed
        QHash<QString, QString> listed; // its statuses by name
    };
    std::optional<TComplete> complete;

    TChangeMark AllMark(int row) const
    {
        return row >= 0 && size_t(row) < allMarks.size() ? allMarks[size_t(row)] : TChangeMark::None;
    }

    void ClearMarks()
    {
        allMarks.clear();
        fileMarks.clear();
        allMarksPath.clear();
        fileMarksPath.clear();
        complete.reset();
    }
};

TFileStamp StampOf(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return {};
    return {true, info.size(), info.lastModified().toMSecsSinceEpoch(),
            info.metadataChangeTime().toMSecsSinceEpoch()};
}

void TfrmQuorvane::SetUpLiveReload()
{
    live_ = new TLiveReload(this);

    tmrLiveReload = new QTimer(this);
    tmrLiveReload->setSingleShot(true);
    tmrLiveReload->setInterval(kDefaultDebounceMs);

    // A long path must not widen the window: cut off with "...", whole as the tooltip.
    lblReloadStatus = new TElidedLabel(this);
    lblReloadStatus->setObjectName(QStringLiteral("lblReloadStatus"));
    statusBar()->addWidget(lblReloadStatus, 1);
    statusBar()->setSizeGripEnabled(true);
    // The status line comes below the designed client area, not out of it.
    const int extra = statusBar()->sizeHint().height();
    setMinimumSize((minimumSize() + QSize(0, extra)).boundedTo(ScreenRoom(this)));
    resize((size() + QSize(0, extra)).boundedTo(ScreenRoom(this)));

    // The marks ride on the kind column; everything else is the tables' own text.
    vstAllIdentifiers->SetTextHandler([this](int r, int c) {
        QString text = vstAllIdentifiersGetText(r, c);
        if (c == 0)
            text += MarkText(live_->AllMark(r));
        return text;
    });
    vstIdentifiers->SetTextHandler([this](int r, int c) {
        QString text = vstIdentifiersGetText(r, c);
        if (c == 0 && !live_->fileMarks.isEmpty() && SelectedFileIndex() >= 0
            && SelectedFileIndex() < LstFiles.Count()
            && live_->fileMarksPath == LstFiles.GetPath(SelectedFileIndex())) {
            const auto it = live_->fileMarks.constFind(vstIdentifiersGetText(r, 1));
            if (it != live_->fileMarks.cend())
                text += MarkText(*it);
        }
        return text;
    });

    auto guarded = [this](void (TfrmQuorvane::*method)()) {
        return [this, method] { Guard([&] { (this->*method)(); }); };
    };
    connect(live_->watcher, &QFileSystemWatcher::fileChanged, this, [this](const QString& path) {
        Guard([&] { LiveReloadFileEvent(path); });
    });
    connect(live_->watcher, &QFileSystemWatcher::directoryChanged, this,
            [this](const QString&) { Guard([&] { LiveReloadFileEvent(QString()); }); });
    connect(live_->poll, &QTimer::timeout, this,
            [this] { Guard([&] { LiveReloadFileEvent(QString()); }); });
    connect(tmrLiveReload, &QTimer::timeout, this, guarded(&TfrmQuorvane::tmrLiveReloadTimer));
    tmrLiveReloadUnfinished = live_->unfinished;
    tmrLiveReloadUnfinished->setInterval(kUnfinishedQuietMs - kDefaultDebounceMs);
    connect(tmrLiveReloadUnfinished, &QTimer::timeout, this,
            guarded(&TfrmQuorvane::tmrLiveReloadUnfinishedTimer));

    // Whatever loads a listing rebuilds the table; whatever picks a tracked file changes
    // the selection; the setting changes in the dialog.
    connect(vstAllIdentifiers->Model(), &QAbstractItemModel::modelReset, this,
            guarded(&TfrmQuorvane::WatchShownListings));
    connect(vstFiles->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            guarded(&TfrmQuorvane::WatchShownListings));
    connect(btnSettings, &QPushButton::clicked, this, guarded(&TfrmQuorvane::WatchShownListings));

    // A listing the user picks starts without marks.
    connect(vstFiles, &TVirtualTable::MouseDown, this, [this] { ClearChangeMarks(); });
    connect(vstFiles, &TVirtualTable::KeyUp, this, [this](int key, Qt::KeyboardModifiers) {
        if (IsNavigationKey(key))
            ClearChangeMarks();
    });
}

QString TfrmQuorvane::ShownListingPath() const
{
    return LoadedLstFile.FilePath;
}

void TfrmQuorvane::ClearChangeMarks()
{
    const bool filtered = chkChangedOnly && chkChangedOnly->isChecked() && !live_->allMarks.empty();
    live_->ClearMarks();
    lblReloadStatus->clear();
    if (filtered)
        tmrSearchForAllIdentifiers->SetEnabled(true);
}

void TfrmQuorvane::ShownListingReplaced()
{
    // The marks belong to the rows a reload put there; any other load starts clean.
    if (!live_->installing && (!live_->allMarks.empty() || live_->complete))
        ClearChangeMarks();
}

bool TfrmQuorvane::HasChangeMark(int row) const
{
    return live_->AllMark(row) != TChangeMark::None;
}

QStringList TfrmQuorvane::WatchedListings() const
{
    return live_->paths;
}

QStringList TfrmQuorvane::WatchedEntries() const
{
    return live_->watcher->files() + live_->watcher->directories();
}

void TfrmQuorvane::WatchShownListings()
{
    if (!live_->allMarksPath.isEmpty() && live_->allMarksPath != ShownListingPath())
        ClearChangeMarks();

    if (!MisalignedSettings.ReloadOnChange) {
        // What was last seen stays, so turning the setting on again catches up with a
        // rebuild that happened meanwhile.
        const QStringList watched = live_->watcher->files() + live_->watcher->directories();
        if (!watched.isEmpty())
            live_->watcher->removePaths(watched);
        tmrLiveReload->stop();
        tmrLiveReloadUnfinished->stop();
        live_->poll->stop();
        live_->suspended = true;
        return;
    }

    QStringList wanted;
    const QString shown = ShownListingPath();
    if (!shown.isEmpty())
        wanted << shown;
    const int i = SelectedFileIndex();
    if (i >= 0 && i < LstFiles.Count()) {
        const QString selected = LstFiles.ResolvedPath(i); // where the entry leads
        if (!selected.isEmpty() && !wanted.contains(selected))
            wanted << selected;
    }

    bool changedMeanwhile = false;
    for (const QString& path : wanted) {
        const TFileStamp now = StampOf(path);
        const auto it = live_->seen.constFind(path);
        if (it == live_->seen.cend()) {
            live_->seen.insert(path, now);
        } else if (live_->suspended && *it != now) {
            live_->seen.insert(path, now);
            changedMeanwhile = true;
        }
    }
    live_->suspended = false;
    if (wanted != live_->paths) {
        for (auto it = live_->seen.begin(); it != live_->seen.end();) {
            if (!wanted.contains(it.key()))
                it = live_->seen.erase(it);
            else
                ++it;
        }
        live_->paths = wanted;
        live_->dirty = false;
        live_->announcedMissing = false;
        tmrLiveReload->stop();
        tmrLiveReloadUnfinished->stop();
    }

    // Watch each listing, and its folder so a listing that is deleted or replaced by a
    // rename is seen when it comes back.
    QStringList entries;
    bool folderGone = false;
    for (const QString& path : live_->paths) {
        const QFileInfo info(path);
        if (info.exists() && !info.isDir())
            entries << info.absoluteFilePath();
        if (info.absoluteDir().exists())
            entries << info.absolutePath();
        else
            folderGone = true;
    }
    // A clean build may remove the whole folder, and nothing is left to watch: look
    // again now and then until it is back.
    if (folderGone)
        live_->poll->start();
    else
        live_->poll->stop();
    const QStringList watched = live_->watcher->files() + live_->watcher->directories();
    QStringList stale;
    for (const QString& entry : watched) {
        // A file replaced by a rename is another file under the same name; a watch still
        // on the old one would miss every later write.
        if (!entries.contains(entry)
            || (live_->fileIds.contains(entry) && live_->fileIds.value(entry) != FileIdOf(entry)))
            stale << entry;
    }
    if (!stale.isEmpty())
        live_->watcher->removePaths(stale);
    QStringList fresh;
    for (const QString& entry : entries) {
        if (!watched.contains(entry) && !fresh.contains(entry))
            fresh << entry;
    }
    for (const QString& entry : stale) {
        if (entries.contains(entry) && !fresh.contains(entry))
            fresh << entry;
        live_->fileIds.remove(entry);
    }
    if (!fresh.isEmpty()) {
        live_->watcher->addPaths(fresh);
        for (const QString& entry : fresh) {
            if (live_->watcher->files().contains(entry))
                live_->fileIds.insert(entry, FileIdOf(entry));
        }
    }

    if (changedMeanwhile) {
        live_->dirty = true;
        tmrLiveReload->start();
    }
}

void TfrmQuorvane::LiveReloadFileEvent(const QString& changedFile)
{
    ++LiveReloadEventCount;
    if (!MisalignedSettings.ReloadOnChange) {
        WatchShownListings(); // lets go of everything
        return;
    }
    bool changed = false;
    for (const QString& path : live_->paths) {
        const TFileStamp now = StampOf(path);
        // An event on the file itself counts even when the stamp looks the same (a
        // rewrite of the same size within the clock's resolution).
        const bool named = !changedFile.isEmpty()
                           && QFileInfo(changedFile).absoluteFilePath() == QFileInfo(path).absoluteFilePath();
        if (named || now != live_->seen.value(path)) {
            live_->seen.insert(path, now);
            changed = true;
        }
    }
    // A replaced or recreated file is a new file to the system's watch.
    WatchShownListings();
    if (!changed)
        return;
    live_->dirty = true;
    tmrLiveReload->start(); // restarts: the file must be quiet for the whole interval
    tmrLiveReloadUnfinished->stop(); // the listing is judged again once quiet
}

void TfrmQuorvane::tmrLiveReloadTimer()
{
    tmrLiveReload->stop();
    ReloadShownListing(false);
}

void TfrmQuorvane::tmrLiveReloadUnfinishedTimer()
{
    tmrLiveReloadUnfinished->stop();
    // Still as it was judged: nothing more is coming, load it as it stands.
    const int file = SelectedFileIndex();
    const QString target = file >= 0 && file < LstFiles.Count() ? LstFiles.ResolvedPath(file)
                                                                : ShownListingPath();
    if (StampOf(target) != live_->unfinishedStamp) {
        tmrLiveReload->start();
        return;
    }
    ReloadShownListing(true);
}

namespace {

// What makes a listing look unfinished, as a phrase for the status line; empty when it
// looks finished. complete: the tables and row count of the last complete listing of
// that file, when there is one.
QString UnfinishedReason(const TListing& candidate, std::optional<std::pair<quint8, qsizetype>> complete)
{
    const quint8 found = candidate.TablesFound();
    if (found == 0)
        return QStringLiteral("it holds no location table yet");
    if ((found & ~candidate.TablesClosed()) != 0)
        return QStringLiteral("a location table runs to its end");
    if (complete && (complete->first & ~found) != 0)
        return QStringLiteral("a location table of the last complete listing is missing");
    if (complete && candidate.Count() * 2 < complete->second)
        return QStringLiteral("it has lost more than half of the rows");
    return {};
}

} // namespace

void TfrmQuorvane::ReloadShownListing(bool evenIfUnfinished)
{
    if (!MisalignedSettings.ReloadOnChange || !live_->dirty)
        return;
    // Not under a question or dialog: the command that asked goes on with the listing it saw.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
        tmrLiveReload->start();
        return;
    }
    // A write whose notice has not arrived yet: not quiet, wait again.
    for (const QString& path : live_->paths) {
        const TFileStamp now = StampOf(path);
        if (now != live_->seen.value(path)) {
            live_->seen.insert(path, now);
            tmrLiveReload->start();
            return;
        }
    }

    const int file = SelectedFileIndex();
    const bool viaSelection = file >= 0 && file < LstFiles.Count();
    const QString target = viaSelection ? LstFiles.ResolvedPath(file) : ShownListingPath();
    if (target.isEmpty())
        return;
    // Something in its place that cannot be read (a folder, say) is a failing load below.
    if (!QFileInfo::exists(target)) {
        // Shown as such; watching goes on, and the file is loaded when it comes back.
        if (!live_->announcedMissing) {
            lblReloadStatus->setText(QStringLiteral("The listing %1 was removed or renamed; it is "
                                                    "loaded again when it is back.")
                                         .arg(target));
            live_->announcedMissing = true;
        }
        vstFiles->Repaint();
        return;
    }
    live_->announcedMissing = false;
    const bool sameListing = target == ShownListingPath();

    // The last complete listing of this file: the one shown, or the one kept while a
    // listing loaded unfinished is shown.
    const bool keptComplete = sameListing && live_->complete && live_->complete->path == target;
    std::optional<std::pair<quint8, qsizetype>> complete;
    if (keptComplete)
        complete.emplace(live_->complete->tables, live_->complete->names.size());
    else if (sameListing)
        complete.emplace(LoadedLstFile.TablesFound(), LoadedLstFile.Count());

    // Read first, and judged before anything shown changes.
    const TFileStamp stamp = StampOf(target);
    TPreparedListing prepared{target, stamp, {}};
    const bool elf = IsElfFile(target);
    try {
        if (elf)
            ReadElfListing(target, prepared.listing);
        else
            ReadListing(target, prepared.listing);
    } catch (const std::exception& e) {
        live_->dirty = false;
        // Keeps what is shown; the next change is tried again. No message box: the
        // user is busy in another program while a build runs.
        lblReloadStatus->setText(QStringLiteral("Could not reload %1: %2 The previous listing is "
                                                "still shown.")
                                     .arg(target, ErrorText(e)));
        vstFiles->Repaint();
        return;
    }
    if (!elf && !prepared.listing.Binary() && !evenIfUnfinished) {
        const QString reason = UnfinishedReason(prepared.listing, complete);
        if (!reason.isEmpty()) {
            // Stays dirty: the next change is judged again, and without one the
            // listing is taken as it stands once the quiet period is over.
            live_->unfinishedStamp = stamp;
            tmrLiveReloadUnfinished->setInterval(std::max(0, kUnfinishedQuietMs - tmrLiveReload->interval()));
            tmrLiveReloadUnfinished->start();
            lblReloadStatus->setText(QStringLiteral("The listing %1 is still being written (%2); the "
                                                    "last complete one is shown.")
                                         .arg(target, reason));
            return;
        }
    }
    if (evenIfUnfinished && !elf && !prepared.listing.Binary() && !prepared.listing.TitleFound()) {
        // Quiet for 5 s but no table begun: a compiler that paused, not a file that is
        // no listing. It stays dirty, and its next change is judged again.
        lblReloadStatus->setText(QStringLiteral("The listing %1 still looks unfinished after 5 s without "
                                                "a change (%2); the last complete one is still shown.")
                                     .arg(target, UnfinishedReason(prepared.listing, complete)));
        return;
    }
    live_->dirty = false;
    const bool unfinished = evenIfUnfinished && !elf && !UnfinishedReason(prepared.listing, complete).isEmpty();

    // What the tables show now, by name, to find it again after the load; the marks
    // compare with the last complete listing.
    auto allName = [this](int r) { return vstAllIdentifiersGetText(r, 1); };
    auto allStatus = [this](int r) { return vstAllIdentifiersGetText(r, 2); };
    TLiveReload::TComplete before;
    if (keptComplete) {
        before = *live_->complete;
    } else if (sameListing) {
        before.path = target;
        before.tables = LoadedLstFile.TablesFound();
        before.names.reserve(vstAllIdentifiers->RowCount());
        before.statuses.reserve(vstAllIdentifiers->RowCount());
        for (int r = 0; r < vstAllIdentifiers->RowCount(); ++r) {
            before.names << allName(r);
            before.statuses << allStatus(r);
        }
    }
    const QStringList& beforeNames = before.names;
    const QStringList& beforeStatuses = before.statuses;
    if (viaSelection && !(keptComplete && before.listedPath == LstFiles.GetPath(file))) {
        before.listedPath = LstFiles.GetPath(file);
        before.listed.clear();
        for (int r = 0; r < vstIdentifiers->RowCount(); ++r)
            before.listed.insert(vstIdentifiersGetText(r, 1), vstIdentifiersGetText(r, 2));
    }
    const QHash<QString, QString> fileBefore = before.listed;
    const TViewState allView = sameListing ? CaptureView(vstAllIdentifiers, allName) : TViewState{};

    preparedListing_.emplace(std::move(prepared));
    live_->installing = true;
    try {
        if (viaSelection)
            LoadSelectedLstFile();
        else
            LoadListing(target, LoadedLstFile, vstAllIdentifiers, lblAllIdentifiers);
    } catch (const std::exception& e) {
        live_->installing = false;
        preparedListing_.reset();
        lblReloadStatus->setText(QStringLiteral("Could not reload %1: %2 The previous listing is "
                                                "still shown.")
                                     .arg(target, ErrorText(e)));
        vstFiles->Repaint();
        return;
    }
    live_->installing = false;
    preparedListing_.reset();
    ++LiveReloadCount;
    live_->seen.insert(target, StampOf(target));

    // Marks: rows whose status differs from the last complete listing. The same pass
    // finds the remembered rows again.
    qsizetype newlyMisaligned = 0;
    qsizetype fixed = 0;
    qsizetype otherwise = 0;
    auto markOf = [](const QString* previous, const QString& now) -> TChangeMark {
        if (IsMisaligned(now) && (!previous || !IsMisaligned(*previous)))
            return TChangeMark::NewlyMisaligned;
        if (!previous || *previous == now)
            return TChangeMark::None;
        if (IsMisaligned(*previous) && now == kStatusAligned)
            return TChangeMark::Fixed;
        return TChangeMark::Changed;
    };
    // A rebuild mostly keeps the rows where they were; a name index is built only once a
    // row has moved.
    std::optional<QHash<QString, int>> beforeIndex;
    auto PreviousStatus = [&](int row, const QString& name) -> const QString* {
        if (row < beforeNames.size() && beforeNames[row] == name)
            return &beforeStatuses[row];
        if (!beforeIndex) {
            beforeIndex.emplace();
            beforeIndex->reserve(beforeNames.size());
            for (int r = 0; r < beforeNames.size(); ++r)
                beforeIndex->insert(beforeNames[r], r);
        }
        const auto it = beforeIndex->constFind(name);
        return it == beforeIndex->cend() ? nullptr : &beforeStatuses[*it];
    };
    live_->ClearMarks();
    TFoundRows found;
    if (sameListing) {
        live_->allMarksPath = target;
        live_->allMarks.assign(size_t(vstAllIdentifiers->RowCount()), TChangeMark::None);
        for (int r = 0; r < vstAllIdentifiers->RowCount(); ++r) {
            const QString name = allName(r);
            if (!allView.selected.isEmpty() && allView.selected.contains(name))
                found.selected.push_back(r);
            if (found.current < 0 && !allView.current.isEmpty() && name == allView.current)
                found.current = r;
            if (found.top < 0 && !allView.top.isEmpty() && name == allView.top)
                found.top = r;
            const TChangeMark mark = markOf(PreviousStatus(r, name), allStatus(r));
            live_->allMarks[size_t(r)] = mark;
            switch (mark) {
            case TChangeMark::NewlyMisaligned: ++newlyMisaligned; break;
            case TChangeMark::Fixed: ++fixed; break;
            case TChangeMark::Changed: ++otherwise; break;
            case TChangeMark::None: break;
            }
        }
        if (unfinished)
            live_->complete = std::move(before);
    }

    // Selection first, while every row is shown; then the filters as after a selection;
    // then the scroll position, which depends on what the filters left.
    if (sameListing)
        RestoreSelection(vstAllIdentifiers, found, allView.currentColumn);
    if (!lbeSearchForAllIdentifiers->Text().isEmpty() || chkHideAddedItems->isChecked()
        || chkHideByteSizedItems->isChecked() || chkChangedOnly->isChecked())
        tmrSearchForAllIdentifiersTimer();
    if (tmrSearchForIdentifiers->Enabled())
        tmrSearchForIdentifiersTimer();
    if (sameListing)
        RestoreScroll(vstAllIdentifiers, allView, found.top);

    // The listed identifiers: what the developer asked to hear about, counted apart.
    qsizetype listedNewly = 0;
    qsizetype listedFixed = 0;
    qsizetype listedOtherwise = 0;
    if (viaSelection) {
        live_->fileMarksPath = LstFiles.GetPath(file);
        for (int r = 0; r < vstIdentifiers->RowCount(); ++r) {
            const QString name = vstIdentifiersGetText(r, 1);
            const auto it = fileBefore.constFind(name);
            // Entries only change status: one that was "Not found" and is found misaligned
            // now counts as newly misaligned, one found aligned as changed.
            if (it == fileBefore.cend())
                continue;
            const TChangeMark mark = markOf(&*it, vstIdentifiersGetText(r, 2));
            if (mark == TChangeMark::None)
                continue;
            live_->fileMarks.insert(name, mark);
            switch (mark) {
            case TChangeMark::NewlyMisaligned: ++listedNewly; break;
            case TChangeMark::Fixed: ++listedFixed; break;
            case TChangeMark::Changed: ++listedOtherwise; break;
            case TChangeMark::None: break;
            }
        }
    }

    QString message = QStringLiteral("Reloaded after a rebuild: ")
                      + Plural(newlyMisaligned, "identifier newly misaligned",
                               "identifiers newly misaligned")
                      + QStringLiteral(", ") + QString::number(fixed) + QStringLiteral(" fixed");
    if (otherwise > 0)
        message += QStringLiteral(", ") + QString::number(otherwise)
                   + QStringLiteral(" changed otherwise");
    if (viaSelection && !LstFiles.LstFileAt(file).Names.isEmpty()) {
        message += QStringLiteral("; ") + QString::number(listedNewly)
                   + QStringLiteral(" of the listed identifiers newly misaligned, ")
                   + QString::number(listedFixed) + QStringLiteral(" fixed");
        if (listedOtherwise > 0)
            message += QStringLiteral(", ") + QString::number(listedOtherwise)
                       + QStringLiteral(" changed otherwise");
    }
    if (unfinished)
        message += QStringLiteral(" (the listing still looked unfinished, and was loaded as it stands "
                                  "after 5 s without a change)");
    // The reloaded file's damaged debug information is news of this load too.
    if (!LoadedLstFile.ReadWarning().isEmpty())
        message += QStringLiteral(". ") + LoadedLstFile.ReadWarning();
    lblReloadStatus->setText(message);
    vstFiles->Repaint();
    vstIdentifiers->Repaint();
    vstAllIdentifiers->Repaint();
}

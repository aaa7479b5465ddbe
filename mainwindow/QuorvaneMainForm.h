#pragma once
// The main window: owns all state of the run. Its handlers are split by area:
//   Startup.cpp             creation, layout, start-up first stage, LoadListing, error report
//   CheckRun.cpp            start-up second stage (command-line check run)
//   Report.cpp              GenerateReport, Generatereport1Click
//   StateFiles.cpp          RestoreState, SaveState, FormClose, btnSettingsClick
//   FilesPane.cpp           tracked-file pane and drops
//   IdentifierTables.cpp    cell texts and colours of the identifier tables, hide boxes
//   NotificationEditing.cpp editing of the notification list
//   Search.cpp              search edits, filter passes, ApplyRowFilter
//   LiveReload.cpp          watching the shown listing, reload with change marks
//   SourceDetail.cpp        the source columns, the detail pane, Open Declaration
//   AppIcon.cpp             the application icon

#include "listing/Listing.h"
#include "state/LstFile.h"
#include "check/Report.h" // TFormatSettings
#include "state/ListFileChanges.h" // TListFileSnapshot
#include "state/StateFileLocations.h"
#include "platform/CommandLine.h"
#include "platform/IniImage.h"
#include "platform/widgets/UiControls.h"
#include "platform/widgets/UiPlatform.h"
#include "platform/widgets/WindowPlacement.h"
#include "state/MisalignedSettings.h"

#include <QDateTime>
#include <QMainWindow>
#include <QSplitter>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QIcon;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class TLiveReload;

// The splitter between the window's three bands: the upper two keep the heights set or
// dragged to, the lowest takes whatever the window's height leaves (Startup.cpp).
class TBandSplitter : public QSplitter {
public:
    explicit TBandSplitter(QWidget* parent);
    void SetUpperHeights(int first, int second);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Apply();
    std::pair<int, int> upper_{0, 0};
};

inline const QString kAppTitle = QStringLiteral("Quorvane");

// What a file looks like on disk; a difference means it was written, replaced or
// removed (LiveReload.cpp).
struct TFileStamp {
    bool exists = false;
    qint64 size = -1;
    qint64 modified = 0;
    qint64 metadataChanged = 0;
    bool operator==(const TFileStamp&) const = default;
};
TFileStamp StampOf(const QString& path);

// The application icon at every size it is drawn in (AppIcon.cpp).
QIcon ApplicationIcon();

class TfrmQuorvane : public QMainWindow {
    Q_OBJECT
public:
    // args: positional arguments (argument 1 first). platform: the desktop seam
    // (the real desktop when null). locations: where default state files live.
    explicit TfrmQuorvane(TCommandLine args, std::unique_ptr<TPlatform> platform = nullptr,
                          std::optional<TStateLocations> locations = std::nullopt,
                          QWidget* parent = nullptr);
    ~TfrmQuorvane() override;

    // ---- state (Startup.cpp)
    TListOfLstFiles LstFiles;
    // The listing shown in the all-identifiers table.
    TListing LoadedLstFile;
    TMisalignedSettings MisalignedSettings;
    QString SettingsFilePath;
    TFormatSettings ReportFormatSettings;

    const TCommandLine& Args() const { return args_; }
    TPlatform& Platform() { return *platform_; }
    const TStateLocations& Locations() const { return locations_; }
    // Clock of the report's timestamp; tests may replace it.
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
    // Standard error, where report write failures also go (a post-build log shows
    // them even with the message box off); tests may replace it.
    std::function<void(const QString&)> ErrorOutput = [](const QString& line) {
        std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
    };

    // ---- controls: tracked files band
    QLabel* lblFiles = nullptr;
    TVirtualTable* vstFiles = nullptr;
    QPushButton* btnAddLstFile = nullptr;
    QPushButton* btnUpdateLstFile = nullptr;
    QPushButton* btnRemoveLstFile = nullptr;
    TRadioGroup* rdgrpNotificationType = nullptr;
    QPushButton* btnSettings = nullptr;
    QMenu* pmLSTFiles = nullptr;
    QAction* Opencontainingfolder1 = nullptr;
    QAction* OpenwithNotepad1 = nullptr;
    QAction* Generatereport1 = nullptr;

    // ---- controls: all identifiers band
    QLabel* lblAllIdentifiers = nullptr;
    QMenu* pmAllIdentifiersLabel = nullptr;
    QAction* Addthisfiletolist1 = nullptr;
    TVirtualTable* vstAllIdentifiers = nullptr;
    QCheckBox* chkHideAddedItems = nullptr;
    QCheckBox* chkHideByteSizedItems = nullptr;
    TLabeledEdit* lbeSearchForAllIdentifiers = nullptr;
    TPlaceholderPanel* pnlSearchAll = nullptr;
    TRadioGroup* rdgrpSearchAllSource = nullptr;
    QCheckBox* chkCaseSensitiveAllIndentifiers = nullptr;
    // Shows only the rows that the last reload marked as changed.
    QCheckBox* chkChangedOnly = nullptr;
    QPushButton* btnNotifyOnSelectedIdentifiers = nullptr;

    // ---- controls: notification list band
    QLabel* lblIdentifiers = nullptr;
    TVirtualTable* vstIdentifiers = nullptr;
    TLabeledEdit* lbeSearchForIdentifier = nullptr;
    TPlaceholderPanel* pnlSearch = nullptr;
    TRadioGroup* rdgrpSearchSource = nullptr;
    QCheckBox* chkCaseSensitiveIdentifiers = nullptr;
    QPushButton* btnAddIdentifier = nullptr;
    QPushButton* btnUpdateIdentifier = nullptr;
    QPushButton* btnRemoveIdentifier = nullptr;
    TLabeledEdit* lbeIdentifierName = nullptr;

    // ---- controls: the selected identifier, under the notification list (SourceDetail.cpp)
    // Type, alignment, packed members, the object before, the gap and the fix of the
    // current row of the identifier table used last.
    QPlainTextEdit* pnlDetail = nullptr;
    // Between vstIdentifiers and pnlDetail.
    QSplitter* splDetail = nullptr;
    QPushButton* btnOpenDeclaration = nullptr;
    // Popup of both identifier tables.
    QMenu* pmIdentifiers = nullptr;
    QAction* OpenDeclaration1 = nullptr;

    // ---- the window's outer rectangle as saved and restored
    TWindowPlacement* Placement = nullptr;
    // ---- the splitter between the three bands; the first two heights are stored
    QSplitter* splBands = nullptr;
    // The tracked-files band (its caption and table, top 0 to 154) and the
    // all-identifiers band (top 162 to 337) as designed; the notification band has the rest.
    static constexpr int kDesignedFilesBand = 155;
    static constexpr int kDesignedAllIdentifiersBand = 176;
    static constexpr int kDesignedIdentifiersBand = 177;
    // The client size the window opens with at a first start.
    QSize DesignedSize() const { return designedSize_; }
    void SetBandHeights(int files, int allIdentifiers);
    std::pair<int, int> BandHeights() const;

    // ---- timers
    TTimer* tmrStartup = nullptr;
    TTimer* tmrSelectFileInList = nullptr;
    TTimer* tmrSearchForAllIdentifiers = nullptr;
    TTimer* tmrSearchForIdentifiers = nullptr;

    // ---- SourceDetail.cpp
    // The row of LoadedLstFile that a row of an identifier table stands for: the row
    // itself in vstAllIdentifiers; in vstIdentifiers the entry's identifier, found by
    // name (or the name an earlier version gave it) while the loaded listing is the
    // selected tracked file's. -1 when none.
    qsizetype ListingRowOf(const TVirtualTable* table, int row) const;
    // Texts of the columns after the designed ones (5 Type, 6 Declared at, 7 Why) for a
    // row of LoadedLstFile; empty for -1.
    QString SourceColumnText(qsizetype listingRow, int column) const;
    // "file:line" of the declaration, the file relative to SourceRoot(); empty when unknown.
    QString DeclaredAt(qsizetype listingRow) const;
    // The folder common to the loaded listing's source files (worked out once per
    // listing), which declared-at paths are shown relative to; empty when none.
    QString SourceRoot() const;
    // The identifier table whose current row the detail pane shows (null: none yet).
    TVirtualTable* DetailTable() const { return detailTable_; }
    void ShowDetailOf(TVirtualTable* table);
    // Shows the detail pane's identifier again and enables Open Declaration by it.
    void RefreshDetail();
    QString DetailText() const;
    // The detail's identifier as a row of LoadedLstFile; -1 when none.
    qsizetype DetailListingRow() const;
    void OpenDeclaration1Click();

    // ---- Startup.cpp
    void FormCreate();
    void FormDestroy();
    void tmrStartupTimer();
    // Reads a listing into record; rebuilds table and retitles label when given.
    // Throws TQuorvaneError (nothing changed) when the file cannot be read.
    void LoadListing(const QString& path, TListing& record, TVirtualTable* table, QLabel* label);
    // The application's general error report.
    void GeneralErrorReport(const std::exception& error);
    // Runs a handler; a failure goes to the general error report and ends only it.
    void Guard(const std::function<void()>& handler);
    // Message box owned by the window, captioned with the application title.
    TMsgAnswer Msg(const QString& text, TMsgIcon icon, TMsgButtons buttons = TMsgButtons::Ok);
    // Index of the selected tracked file, -1 when none.
    int SelectedFileIndex() const;

    // ---- CheckRun.cpp
    void StartupSecondStage();
    // Steps 3 to 6 of the run: track, select and load, report.
    void CheckListing(const QString& listing);
    // The process's exit code: 2 once a command-line run that closes itself met a
    // failure (a listing missing, unreadable, no listing or not tracked, a state or
    // report file not written), else 0.
    int ExitCode = 0;
    // A command-line run that closes itself (argument 1 given, AutoClose on), from the
    // restore of the state until the window closes. No error box waits in it.
    bool AutoCloseRun() const;
    // Whether this start is such a run, once the settings are known; EndCheckRun
    // closes the window when it is.
    void BeginCheckRun();
    void EndCheckRun();
    // A failure of the run: in an AutoClose run one line on standard error and exit
    // code 2; otherwise showBox (may be empty: nothing shown).
    void RunFailure(const QString& text, const std::function<void()>& showBox);
    void RunFailure(const std::exception& error); // the general error report otherwise

    // ---- Report.cpp
    void GenerateReport(const QString& path);
    void Generatereport1Click();
    // A file named on the command line that is no listing: the reason goes to the
    // report files the settings ask for, to standard error and to the status line.
    void ReportNotAListing(const QString& path, const QString& reason);

    // ---- StateFiles.cpp
    void RestoreState();
    void SaveState();
    // allowClose: set false to keep the window open.
    void FormClose(bool& allowClose);
    void btnSettingsClick();
    bool StateRestored = false; // state files may be written only after a restore
    // The tracked files as last read from or written to the list file: a save writes
    // only what the user changed since, so that what other programs wrote stays.
    TListFileSnapshot ListFileBase;
    // Every setting but the window's place as the window holds it now, and as it held
    // it after the restore or the last save: a save writes only the keys that differ.
    TIniImage SettingsImage() const;
    TIniImage SettingsBase;

    // ---- FilesPane.cpp
    void btnAddLstFileClick();
    void Addthisfiletolist1Click();
    void btnUpdateLstFileClick();
    void btnRemoveLstFileClick();
    void Opencontainingfolder1Click();
    void OpenwithNotepad1Click();
    QString vstFilesGetText(int row, int column);
    std::optional<QColor> vstFilesBeforeCellPaint(int row, int column);
    void vstFilesKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void vstFilesKeyUp(int key, Qt::KeyboardModifiers modifiers);
    void vstFilesMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void tmrSelectFileInListTimer();
    void SelectRowByIndex(TVirtualTable* table, int index);
    void LoadSelectedLstFile();
    // Add Lst File To List with a given path (the dialog's answer, or a dropped file).
    void AddLstFileByPath(const QString& path);
    // Arms the all-identifiers filter pass when a search text or a hide box would
    // filter the freshly loaded table.
    void ScheduleAllIdentifiersFilter();

    // ---- IdentifierTables.cpp
    QString vstAllIdentifiersGetText(int row, int column);
    std::optional<QColor> vstAllIdentifiersBeforeCellPaint(int row, int column);
    QString vstIdentifiersGetText(int row, int column);
    std::optional<QColor> vstIdentifiersBeforeCellPaint(int row, int column);
    void vstAllIdentifiersKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void vstAllIdentifiersKeyUp(int key, Qt::KeyboardModifiers modifiers);
    void vstAllIdentifiersMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void chkHideAddedItemsClick();
    void chkHideByteSizedItemsClick();

    // ---- NotificationEditing.cpp
    void StoreNotificationList(const QStringList& names, const QStringList& statuses,
                               const QStringList& addresses, const QStringList& kinds,
                               const QStringList& sizes, int fileIndex, bool repaint);
    void RefreshAfterNotificationChange();
    void ShowSelectedIdentifierName();
    void btnNotifyOnSelectedIdentifiersClick();
    void btnAddIdentifierClick();
    void btnUpdateIdentifierClick();
    void btnRemoveIdentifierClick();
    void vstIdentifiersKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void vstIdentifiersKeyUp(int key, Qt::KeyboardModifiers modifiers);
    void vstIdentifiersMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);

    // ---- Search.cpp
    // The text of one searched column at a row (a listing's fields are decoded then).
    using TColumnText = std::function<QString(int row)>;
    // Hides the loaded listing's rows whose name or size equals one of the values.
    struct THideRule {
        const QStringList* values = nullptr; // compared without regard to case
        enum TColumn { Names, Sizes } column = Names;
    };
    // Shows the rows in which any of the given columns contains text (every row for an
    // empty text), that no hide rule hides and that keep (when given) keeps. Hide rules
    // apply to LoadedLstFile.
    void ApplyRowFilter(TVirtualTable* table, const QString& text, const TColumnText& column1,
                        const TColumnText& column2, const TColumnText& column3,
                        const THideRule* ruleA, const THideRule* ruleB, bool caseSensitive,
                        const std::function<bool(int row)>& keep = {});
    void lbeSearchForAllIdentifiersChange();
    void lbeSearchForIdentifierChange();
    void rdgrpSearchAllSourceClick();
    void rdgrpSearchSourceClick();
    void chkCaseSensitiveAllIndentifiersClick();
    void chkCaseSensitiveIdentifiersClick();
    void lbeSearchForAllIdentifiersEnter();
    void lbeSearchForIdentifierEnter();
    void lbeSearchForAllIdentifiersExit();
    void lbeSearchForIdentifierExit();
    void pnlSearchAllMouseDown(Qt::MouseButton button);
    void pnlSearchMouseDown(Qt::MouseButton button);
    void tmrSearchForAllIdentifiersTimer();
    void tmrSearchForIdentifiersTimer();

    // ---- LiveReload.cpp
    // The shown listing (and the selected tracked file's) is watched; a changed file is
    // loaded again, as selecting it would, once it has been quiet for tmrLiveReload's
    // interval (shorter in tests).
    QTimer* tmrLiveReload = nullptr;
    // A quiet listing that looked unfinished is loaded as it stands when this fires.
    QTimer* tmrLiveReloadUnfinished = nullptr;
    TElidedLabel* lblReloadStatus = nullptr; // status line: what the last reload changed
    int LiveReloadCount = 0;           // reloads done
    int LiveReloadEventCount = 0;      // notices of changes on disk handled
    void SetUpLiveReload();
    // Follows the shown and the selected listing, and the ReloadOnChange setting.
    void WatchShownListings();
    // changedFile: the watched file that changed, empty for a change in its folder.
    void LiveReloadFileEvent(const QString& changedFile);
    void tmrLiveReloadTimer();
    void tmrLiveReloadUnfinishedTimer();
    // Loads the changed listing when it looks finished (or regardless, when told).
    void ReloadShownListing(bool evenIfUnfinished);
    void ClearChangeMarks();
    // LoadListing has replaced the shown listing.
    void ShownListingReplaced();
    // Whether the last reload marked this row of the all-identifiers table.
    bool HasChangeMark(int row) const;
    void chkChangedOnlyClick();
    QStringList WatchedListings() const;
    // The files and folders under the system's watch.
    QStringList WatchedEntries() const;
    // Path of the listing in the all-identifiers table.
    QString ShownListingPath() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override; // FilesPane.cpp
    void dropEvent(QDropEvent* event) override;           // FilesPane.cpp

private:
    void BuildControls();   // Startup.cpp
    void ConnectHandlers(); // Startup.cpp
    void ConnectDetail();   // SourceDetail.cpp

    TCommandLine args_;
    std::unique_ptr<TPlatform> platform_;
    TStateLocations locations_;
    // The listing of argument 1 as the start-up read it: the check run that follows
    // selects its tracked file, whose load then need not read a large file again.
    std::optional<TFileStamp> startupListing_;
    // A listing already read (by live reload, to judge it): the next load of that path
    // takes it while the file is unchanged.
    struct TPreparedListing {
        QString path;
        TFileStamp stamp;
        TListing listing;
    };
    std::optional<TPreparedListing> preparedListing_;
    TLiveReload* live_ = nullptr; // owned by the window
    bool autoCloseRun_ = false;
    QSize designedSize_;
    TVirtualTable* detailTable_ = nullptr;
    mutable std::optional<QString> sourceRoot_; // SourceRoot(), reset by each load
};

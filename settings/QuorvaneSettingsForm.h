#pragma once
// The modal dialog that edits the report settings. It exists for one showing.

#include "platform/CommandLine.h"
#include "state/MisalignedSettings.h"

#include <QColor>
#include <QDialog>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class TLabeledEdit;
class TPlatform;

inline const QColor kCustomSettingsFileColor(128, 0, 0); // maroon

class TfrmQuorvaneSettings : public QDialog {
    Q_OBJECT
public:
    // platform: the desktop seam that runs the save-file dialog of "...".
    explicit TfrmQuorvaneSettings(TPlatform& platform, QWidget* parent = nullptr);

    // Result marker: 1 after OK, anything else means the dialog was abandoned.
    int Tag = 0;

    // Fills the controls from settings and shows the settings-file path, marked as
    // custom when it equals argument 2 exactly.
    void LoadFrom(const TMisalignedSettings& settings, const QString& settingsFilePath,
                  const TCommandLine& args);
    // Copies all fields back, the edit text untrimmed.
    void SaveTo(TMisalignedSettings& settings) const;

    // Called once the dialog is shown modally by ShowSettingsDialog (tests drive it here).
    static inline std::function<void(TfrmQuorvaneSettings&)> OnShown;

    QCheckBox* chkAutoCloseWhenOpeningFromCmdLine = nullptr;
    QCheckBox* chkReloadOnChange = nullptr;
    QGroupBox* grpHowToReport1 = nullptr;
    QCheckBox* chkReportOptionReportOnAllMisalignedNotOnlyOnAdded = nullptr;
    QGroupBox* grpHowToReport2 = nullptr;
    QCheckBox* chkReportOptionSaveAddressAndSizeBesideName = nullptr;
    QCheckBox* chkReportOptionSaveHeaderAlongWithIdentifiers = nullptr;
    QCheckBox* chkReportOptionSaveBlankLineBetweenVarsAndConsts = nullptr;
    QCheckBox* chkReportOptionStartReportWithTimestamp = nullptr;
    QGroupBox* grpHowToReport3 = nullptr;
    QCheckBox* chkReportOptionMessageDialog = nullptr;
    QCheckBox* chkReportOptionLstFileLstMisaligned = nullptr;
    QCheckBox* chkReportOptionUserDefinedPath = nullptr;
    TLabeledEdit* lbeUserDefinedReport = nullptr;
    QPushButton* btnBrowse = nullptr;
    TLabeledEdit* lbeEditorCommand = nullptr;
    QLabel* lblEditorCommandHint = nullptr;
    QLabel* lblSettingsFileTitle = nullptr;
    QLabel* lblSettingsFile = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    void FormCreate();
    void btnOKClick();
    void btnCancelClick();
    void btnBrowseClick();

    // Folder part of a path: without its last component and trailing separator
    // (a root keeps its separator); empty when the path names no folder.
    static QString FolderOf(const QString& path);

    // Designed client area; the dialog never opens or shrinks below it.
    static constexpr int kDesignedWidth = 513;
    static constexpr int kDesignedHeight = 468;

protected:
    // Enter and Escape must not close the dialog.
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildControls();
    void FitToContent();
    TPlatform& platform_;
};

// Shows the dialog modally. True after OK, with all fields overwritten;
// false otherwise, with settings untouched. settingsFilePath is only displayed.
bool ShowSettingsDialog(TMisalignedSettings& settings, const QString& settingsFilePath,
                        const TCommandLine& args, TPlatform& platform, QWidget* owner);

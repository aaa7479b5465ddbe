/*
 * Builds and runs a modal dialog that edits a settings object through check boxes and text fields.
 * ShowSettingsDialog creates the dialog, fills it with LoadFrom, runs it, and calls SaveTo only
 * when Tag says that OK was clicked. Until then the edits live in the controls alone, so
 * abandoning the dialog needs no undo. The window's size is computed from its layout and computed
 * again when the font or style changes.
 */
#include "settings/QuorvaneSettingsForm.h"

#include "platform/widgets/UiControls.h"
#include "platform/widgets/UiPlatform.h"
#include "platform/widgets/WindowPlacement.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A push button that neither Enter nor Escape can press for the user.
QPushButton* PlainButton(const QString& caption, QWidget* parent)
{
    auto* button = new QPushButton(caption, parent);
    // Push buttons in a dialog are auto-default unless told otherwise, and a focused auto-default
    // button clicks itself on Enter before the dialog's keyPressEvent sees the key.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

} // namespace

// The platform is held by reference, so it must outlive the dialog.
TfrmQuorvaneSettings::TfrmQuorvaneSettings(TPlatform& platform, QWidget* parent)
    : QDialog(parent), platform_(platform)
{
    BuildControls();
    // Has to follow BuildControls, because it sets a tool tip on a check box created there.
    FormCreate();
}

// Creates the controls from top to bottom. Qt's default tab order follows the order of creation,
// so a control added here also takes its keyboard position from where it is created. The parents
// passed in own the widgets, which is why nothing here is deleted by hand.
void TfrmQuorvaneSettings::BuildControls()
{
    setWindowTitle(QStringLiteral("Quorvane - Settings"));
    setFont(DesignFont()); // the same stand-in for Tahoma 8 pt as the main window
    setSizeGripEnabled(true);
    // An explicit move marks the dialog as already positioned, so QDialog does not centre it over
    // its parent when it is shown.
    move(0, 0);

    auto* root = new QVBoxLayout(this);

    chkAutoCloseWhenOpeningFromCmdLine =
        new QCheckBox(QStringLiteral("Autoclose application when opening from cmd line"), this);
    root->addWidget(chkAutoCloseWhenOpeningFromCmdLine);
    chkReloadOnChange = new QCheckBox(
        QStringLiteral("Reload the shown listing when it changes on disk (after a rebuild)"), this);
    chkReloadOnChange->setToolTip(
        QStringLiteral("The window loads the listing again once the compiler has finished "
                       "writing it, and marks the identifiers whose status changed."));
    root->addWidget(chkReloadOnChange);

    grpHowToReport1 = new QGroupBox(QStringLiteral("How To Report Missaligned Addresses - Input"), this);
    auto* input = new QVBoxLayout(grpHowToReport1);
    chkReportOptionReportOnAllMisalignedNotOnlyOnAdded = new QCheckBox(
        QStringLiteral("Report on all misaligned identifiers, not only on manually added ones"),
        grpHowToReport1);
    input->addWidget(chkReportOptionReportOnAllMisalignedNotOnlyOnAdded);
    root->addWidget(grpHowToReport1);

    grpHowToReport2 = new QGroupBox(QStringLiteral("How To Report Missaligned Addresses - Content"), this);
    auto* content = new QVBoxLayout(grpHowToReport2);
    chkReportOptionSaveAddressAndSizeBesideName = new QCheckBox(
        QStringLiteral("Save addresses and sizes beside identifier names"), grpHowToReport2);
    chkReportOptionSaveAddressAndSizeBesideName->setToolTip(
        QStringLiteral("Example:  0xA0000000 [4] SystemCoreClock"));
    chkReportOptionSaveHeaderAlongWithIdentifiers =
        new QCheckBox(QStringLiteral("Save headers along with identifiers"), grpHowToReport2);
    chkReportOptionSaveBlankLineBetweenVarsAndConsts =
        new QCheckBox(QStringLiteral("Save blank line between vars and consts"), grpHowToReport2);
    chkReportOptionStartReportWithTimestamp =
        new QCheckBox(QStringLiteral("Start report with timestamp"), grpHowToReport2);
    chkReportOptionStartReportWithTimestamp->setToolTip(
        QStringLiteral("First line in the report will be a timestamp."));
    content->addWidget(chkReportOptionSaveAddressAndSizeBesideName);
    content->addWidget(chkReportOptionSaveHeaderAlongWithIdentifiers);
    content->addWidget(chkReportOptionSaveBlankLineBetweenVarsAndConsts);
    content->addWidget(chkReportOptionStartReportWithTimestamp);
    root->addWidget(grpHowToReport2);

    grpHowToReport3 = new QGroupBox(QStringLiteral("How To Report Missaligned Addresses - Output"), this);
    auto* output = new QVBoxLayout(grpHowToReport3);
    chkReportOptionMessageDialog = new QCheckBox(QStringLiteral("Message dialog"), grpHowToReport3);
    chkReportOptionMessageDialog->setToolTip(QStringLiteral("Display report on a message dialog."));
    chkReportOptionLstFileLstMisaligned = new QCheckBox(
        QStringLiteral("Save report file as \"PathToLst\\LstFile.lst.misaligned\""), grpHowToReport3);
    chkReportOptionUserDefinedPath =
        new QCheckBox(QStringLiteral("Save report file as user defined path"), grpHowToReport3);
    chkReportOptionUserDefinedPath->setToolTip(
        QStringLiteral("See \"User defined report file\" editbox."));
    output->addWidget(chkReportOptionMessageDialog);
    output->addWidget(chkReportOptionLstFileLstMisaligned);
    output->addWidget(chkReportOptionUserDefinedPath);

    auto* userFileRow = new QHBoxLayout;
    lbeUserDefinedReport = new TLabeledEdit(QStringLiteral("User defined report file"), grpHowToReport3);
    btnBrowse = PlainButton(QStringLiteral("..."), grpHowToReport3);
    btnBrowse->setFixedWidth(28);
    userFileRow->addWidget(lbeUserDefinedReport, 1);
    // The edit has the stretch factor and takes the row's spare width; the button keeps its fixed
    // 28 pixels at the lower edge.
    userFileRow->addWidget(btnBrowse, 0, Qt::AlignBottom);
    output->addLayout(userFileRow);
    root->addWidget(grpHowToReport3);

    lbeEditorCommand = new TLabeledEdit(QStringLiteral("Editor command for \"Open Declaration\""), this);
    const QString editorHint = QStringLiteral(
        "%f: the source file, %l: its line, e.g.  code -g %f:%l  or  emacsclient +%l %f\n"
        "Empty: the desktop's own application opens the file.");
    lbeEditorCommand->setToolTip(editorHint);
    // Two fixed lines rather than wrapped text: the dialog's size follows its content.
    lblEditorCommandHint = new QLabel(editorHint, this);
    lblEditorCommandHint->setEnabled(false); // drawn as a hint, not as a setting
    root->addWidget(lbeEditorCommand);
    root->addWidget(lblEditorCommandHint);

    lblSettingsFileTitle = new QLabel(QStringLiteral("Settings File:"), this);
    // The text is a placeholder until LoadFrom puts in the real path.
    lblSettingsFile = new QLabel(QStringLiteral("Path"), this);
    // Lets the user select the path with the mouse and copy it.
    lblSettingsFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblSettingsFile->setWordWrap(true);
    root->addWidget(lblSettingsFileTitle);
    root->addWidget(lblSettingsFile);
    // Takes up the spare height when the dialog is enlarged, so the controls stay together and the
    // buttons stay at the bottom.
    root->addStretch(1);

    auto* buttons = new QHBoxLayout;
    btnOK = PlainButton(QStringLiteral("OK"), this);
    btnCancel = PlainButton(QStringLiteral("Cancel"), this);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    root->addLayout(buttons);

    // Must come after the last widget is in the layout, since it measures the whole content.
    FitToContent();

    connect(btnOK, &QPushButton::clicked, this, &TfrmQuorvaneSettings::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmQuorvaneSettings::btnCancelClick);
    connect(btnBrowse, &QPushButton::clicked, this, &TfrmQuorvaneSettings::btnBrowseClick);
}

void TfrmQuorvaneSettings::FitToContent()
{
    // The designed client area, or more where the content needs it (a larger font,
    // a scale of 200%, the check box added since): a fixed minimum of its own would
    // let the layout squash controls below the height their font needs.
    layout()->activate();
    // expandedTo takes the larger value on each axis: content needing 560x430 against the designed
    // 513x468 gives 560x468.
    const QSize needed = layout()->totalMinimumSize().expandedTo(QSize(kDesignedWidth, kDesignedHeight));
    // Never more than the screen holds, at any scale.
    const QSize room = ScreenRoom(this);
    // The screen wins over the content: 560x468 with a room of 1280x400 becomes a minimum of
    // 560x400.
    setMinimumSize(needed.boundedTo(room));
    // Grows the dialog but does not shrink it to the minimum: one the user made 700x500 keeps that
    // size as long as the screen has room for it.
    resize(size().expandedTo(needed).boundedTo(room));
}

void TfrmQuorvaneSettings::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // The setFont call in BuildControls can raise a font change before the layout exists, and
    // FitToContent dereferences layout(), hence the test for it.
    if ((event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) && layout())
        FitToContent();
}

void TfrmQuorvaneSettings::FormCreate()
{
    chkReportOptionSaveHeaderAlongWithIdentifiers->setToolTip(
        QStringLiteral("Add lines like:\r\n\r\n"
                       "//** Variables locations **\r\n"
                       "//ADDRESS    SIZE    VARIABLE\r\n"
                       "//----------------------------------------------"));
}

// Meant to be called once per dialog: the custom colour and title are set when the path matches,
// and no branch takes them back.
void TfrmQuorvaneSettings::LoadFrom(const TMisalignedSettings& settings,
                                    const QString& settingsFilePath, const TCommandLine& args)
{
    lblSettingsFile->setText(settingsFilePath);
    // An empty path names no file, so it is never the custom one.
    if (!settingsFilePath.isEmpty() && settingsFilePath == args.Arg(2)) {
        // The match above is plain string equality, so another spelling of the same file, such as
        // a relative path, does not count as custom.
        QPalette palette = lblSettingsFile->palette();
        palette.setColor(QPalette::WindowText, kCustomSettingsFileColor);
        lblSettingsFile->setPalette(palette);
        lblSettingsFileTitle->setText(QStringLiteral("Custom Settings File:"));
    }
    // These assignments mirror those in SaveTo. A new setting needs a line in both, or it is
    // either not shown or not stored.
    chkAutoCloseWhenOpeningFromCmdLine->setChecked(settings.AutoClose);
    chkReportOptionMessageDialog->setChecked(settings.ReportWithMessageDialog);
    chkReportOptionLstFileLstMisaligned->setChecked(settings.SaveReportAsLstMisaligned);
    chkReportOptionUserDefinedPath->setChecked(settings.SaveReportAsUserDefined);
    chkReportOptionSaveAddressAndSizeBesideName->setChecked(settings.SaveAddressesAndSizes);
    chkReportOptionSaveHeaderAlongWithIdentifiers->setChecked(settings.SaveHeaders);
    chkReportOptionSaveBlankLineBetweenVarsAndConsts->setChecked(settings.SaveBlankLine);
    chkReportOptionReportOnAllMisalignedNotOnlyOnAdded->setChecked(settings.ReportOnAllMisaligned);
    chkReportOptionStartReportWithTimestamp->setChecked(settings.StartReportWithTimestamp);
    lbeUserDefinedReport->SetText(settings.UserDefinedFile);
    chkReloadOnChange->setChecked(settings.ReloadOnChange);
    lbeEditorCommand->SetText(settings.EditorCommand);
}

// Copies the controls as they stand, without checking one against another: the user defined path
// option can be ticked while its file name is empty.
void TfrmQuorvaneSettings::SaveTo(TMisalignedSettings& settings) const
{
    settings.AutoClose = chkAutoCloseWhenOpeningFromCmdLine->isChecked();
    settings.ReportWithMessageDialog = chkReportOptionMessageDialog->isChecked();
    settings.SaveReportAsLstMisaligned = chkReportOptionLstFileLstMisaligned->isChecked();
    settings.SaveReportAsUserDefined = chkReportOptionUserDefinedPath->isChecked();
    settings.SaveAddressesAndSizes = chkReportOptionSaveAddressAndSizeBesideName->isChecked();
    settings.SaveHeaders = chkReportOptionSaveHeaderAlongWithIdentifiers->isChecked();
    settings.SaveBlankLine = chkReportOptionSaveBlankLineBetweenVarsAndConsts->isChecked();
    settings.ReportOnAllMisaligned = chkReportOptionReportOnAllMisalignedNotOnlyOnAdded->isChecked();
    settings.StartReportWithTimestamp = chkReportOptionStartReportWithTimestamp->isChecked();
    settings.UserDefinedFile = lbeUserDefinedReport->Text();
    settings.ReloadOnChange = chkReloadOnChange->isChecked();
    settings.EditorCommand = lbeEditorCommand->Text();
}

void TfrmQuorvaneSettings::btnOKClick()
{
    // close() ends the dialog with QDialog's rejected result, for OK just as for Cancel, so Tag is
    // what tells the two apart.
    Tag = 1;
    close();
}

void TfrmQuorvaneSettings::btnCancelClick()
{
    // The same value Tag starts with, so closing the window from its title bar counts as Cancel.
    Tag = 0;
    close();
}

QString TfrmQuorvaneSettings::FolderOf(const QString& path)
{
    // Either separator counts and the later one wins, so "C:\a/b.txt" is cut at the slash and
    // gives "C:\a". lastIndexOf returns -1 for a missing one, so a negative maximum means that
    // neither occurs.
    const qsizetype sep = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    if (sep < 0)
        return {};
    // For "/x" the cut leaves an empty string and for "C:\x" it leaves "C:", and both get their
    // separator back below. "C:\dir\x" gives "C:\dir" with nothing added.
    QString folder = path.left(sep);
    // "/x" and "C:\x" live in a root, which keeps its separator ("C:" alone
    // would mean the drive's current folder).
    if (folder.isEmpty() || (folder.size() == 2 && folder[1] == u':'))
        folder += path[sep];
    return folder;
}

void TfrmQuorvaneSettings::btnBrowseClick()
{
    // An empty answer leaves the edit as it was. A chosen name goes only into the edit and reaches
    // the settings through OK.
    const QString chosen = platform_.SaveFileName(this, FolderOf(lbeUserDefinedReport->Text()));
    if (!chosen.isEmpty())
        lbeUserDefinedReport->SetText(chosen);
}

void TfrmQuorvaneSettings::keyPressEvent(QKeyEvent* event)
{
    // QDialog would reject the dialog on Escape and click a default button on Enter. Key_Return is
    // the main key and Key_Enter the one on the keypad, so both are listed.
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Accepting the event keeps the key from travelling on to a parent widget.
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

bool ShowSettingsDialog(TMisalignedSettings& settings, const QString& settingsFilePath,
                        const TCommandLine& args, TPlatform& platform, QWidget* owner)
{
    // The dialog lives on the stack, so its controls are gone when this function returns and
    // SaveTo has to run before that.
    TfrmQuorvaneSettings dialog(platform, owner);
    dialog.LoadFrom(settings, settingsFilePath, args);
    // The timer is queued before exec() and fires once exec's event loop runs, so the hook meets a
    // dialog that is already modal. With &dialog as context, the call is dropped if the dialog is
    // destroyed first.
    if (TfrmQuorvaneSettings::OnShown)
        QTimer::singleShot(0, &dialog, [&dialog] { TfrmQuorvaneSettings::OnShown(dialog); });
    dialog.exec();
    if (dialog.Tag != 1)
        return false;
    dialog.SaveTo(settings);
    return true;
}

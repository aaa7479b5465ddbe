// The settings dialog: copy-in and copy-back, OK / Cancel / close box, the keys
// that must not close it, the custom settings-file marking and "...".

#include "platform/widgets/UiControls.h"
#include "platform/widgets/UiPlatform.h"
#include "settings/QuorvaneSettingsForm.h"

#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

using TFlag = bool TMisalignedSettings::*;
using TBox = QCheckBox* TfrmQuorvaneSettings::*;

// Each flag with the check box that shows it.
const std::vector<std::pair<TFlag, TBox>> kFlagBoxes = {
    {&TMisalignedSettings::AutoClose, &TfrmQuorvaneSettings::chkAutoCloseWhenOpeningFromCmdLine},
    {&TMisalignedSettings::ReportWithMessageDialog, &TfrmQuorvaneSettings::chkReportOptionMessageDialog},
    {&TMisalignedSettings::SaveReportAsLstMisaligned,
     &TfrmQuorvaneSettings::chkReportOptionLstFileLstMisaligned},
    {&TMisalignedSettings::SaveReportAsUserDefined, &TfrmQuorvaneSettings::chkReportOptionUserDefinedPath},
    {&TMisalignedSettings::SaveAddressesAndSizes,
     &TfrmQuorvaneSettings::chkReportOptionSaveAddressAndSizeBesideName},
    {&TMisalignedSettings::SaveHeaders, &TfrmQuorvaneSettings::chkReportOptionSaveHeaderAlongWithIdentifiers},
    {&TMisalignedSettings::SaveBlankLine,
     &TfrmQuorvaneSettings::chkReportOptionSaveBlankLineBetweenVarsAndConsts},
    {&TMisalignedSettings::ReportOnAllMisaligned,
     &TfrmQuorvaneSettings::chkReportOptionReportOnAllMisalignedNotOnlyOnAdded},
    {&TMisalignedSettings::StartReportWithTimestamp,
     &TfrmQuorvaneSettings::chkReportOptionStartReportWithTimestamp},
};

// Runs ShowSettingsDialog with a driver acting on the shown dialog.
bool Show(TMisalignedSettings& settings, const std::function<void(TfrmQuorvaneSettings&)>& driver,
          const QString& path = QStringLiteral("/home/u/QuorvaneSettings.ini"),
          const TCommandLine& args = TCommandLine(), TPlatform* platform = nullptr)
{
    // Serves when the caller passes no platform of its own. browseStartsInTheFolderOfTheText
    // passes one, to queue answers and to read the recorded folders afterwards.
    TScriptedPlatform scripted;
    // The hook is a static member, so it has to be set before the dialog is shown, and the dialog
    // finds it without being handed anything.
    TfrmQuorvaneSettings::OnShown = [&](TfrmQuorvaneSettings& d) {
        // A failed check returns from the inner lambda only, so the showing below
        // still ends: the test fails at once instead of waiting for the time limit.
        [&] {
            QVERIFY(d.isVisible());
            driver(d);
        }();
        if (d.isVisible()) { // a driver that failed or left it open: end the showing
            d.btnCancel->click();
            // The message is added only if nothing has failed yet; otherwise the driver's own
            // failure remains the one reported.
            if (!QTest::currentTestFailed())
                QFAIL("the dialog stayed open");
        }
    };
    const bool result = ShowSettingsDialog(settings, path, args, platform ? *platform : scripted, nullptr);
    // The captured references die with this call; a hook left in place would use them at the next
    // showing.
    TfrmQuorvaneSettings::OnShown = nullptr;
    return result;
}

} // namespace

// The tests reach the dialog in two ways. Those about copying, closing, browsing and sizes run it
// through Show, with a lambda that plays the user and must end by OK, Cancel or close.
// customSettingsFileMarking and captionsAndHints build the form directly and read its labels
// without showing it. A failed check inside a driver leaves that lambda only; Show then cancels
// the dialog and returns false.
class TestSettingsDialog : public QObject {
    Q_OBJECT
private slots:
    void okCopiesEachFlagFromItsOwnBox();
    void reloadOnChangeBoxRoundTrips();
    void editorCommandRoundTrips();
    void okCopiesTheTextUntrimmedAndRewritesUnchangedFields();
    void cancelAndCloseBoxChangeNothing_data();
    void cancelAndCloseBoxChangeNothing();
    void enterAndEscapeDoNotClose();
    void customSettingsFileMarking_data();
    void customSettingsFileMarking();
    void browseStartsInTheFolderOfTheText_data();
    void browseStartsInTheFolderOfTheText();
    void captionsAndHints();
    void noControlIsSquashed_data();
    void noControlIsSquashed();
};

void TestSettingsDialog::okCopiesEachFlagFromItsOwnBox()
{
    // Turning on one box at a time shows that every box lands in its own flag.
    for (size_t i = 0; i < kFlagBoxes.size(); ++i) {
        TMisalignedSettings settings;
        settings.UserDefinedFile = QStringLiteral("keep.txt");
        const bool ok = Show(settings, [&](TfrmQuorvaneSettings& d) {
            // The boxes must start out clear, or turning one on would prove nothing about which
            // flag it feeds.
            for (const auto& [flag, box] : kFlagBoxes)
                QVERIFY(!(d.*box)->isChecked());
            (d.*(kFlagBoxes[i].second))->setChecked(true);
            d.btnOK->click();
        });
        QVERIFY(ok);
        // For i = 2, flag 2 must be true and the other eight false; a box wired to another box's
        // flag would fail here.
        for (size_t j = 0; j < kFlagBoxes.size(); ++j)
            QCOMPARE(settings.*(kFlagBoxes[j].first), i == j);
        QCOMPARE(settings.UserDefinedFile, QStringLiteral("keep.txt"));
    }
}

// ReloadOnChange is not in kFlagBoxes, so the loops over that table pass it by and this test
// covers it with both stored values. With true stored, the box opens checked, is cleared, and OK
// stores false; the second showing then checks it again and cancels, and false has to stay.
void TestSettingsDialog::reloadOnChangeBoxRoundTrips()
{
    for (bool stored : {true, false}) {
        TMisalignedSettings settings;
        settings.ReloadOnChange = stored;
        QVERIFY(Show(settings, [&](TfrmQuorvaneSettings& d) {
            QCOMPARE(d.chkReloadOnChange->isChecked(), stored);
            d.chkReloadOnChange->setChecked(!stored);
            d.btnOK->click();
        }));
        QCOMPARE(settings.ReloadOnChange, !stored);
        TMisalignedSettings unchanged = settings;
        QVERIFY(!Show(settings, [&](TfrmQuorvaneSettings& d) {
            d.chkReloadOnChange->setChecked(stored);
            d.btnCancel->click();
        }));
        QCOMPARE(settings, unchanged);
    }
}

// The command is kept as typed; the window splits it only when it runs it.
void TestSettingsDialog::editorCommandRoundTrips()
{
    TMisalignedSettings settings;
    settings.EditorCommand = QStringLiteral("code -g %f:%l");
    QVERIFY(Show(settings, [](TfrmQuorvaneSettings& d) {
        QCOMPARE(d.lbeEditorCommand->Text(), QStringLiteral("code -g %f:%l"));
        QCOMPARE(d.lbeEditorCommand->Label()->text(), QStringLiteral("Editor command for \"Open Declaration\""));
        // The hint names both codes where the user sees it without hovering.
        QVERIFY(d.lblEditorCommandHint->isVisible());
        QVERIFY(d.lblEditorCommandHint->text().contains(QStringLiteral("%f: the source file")));
        QVERIFY(d.lblEditorCommandHint->text().contains(QStringLiteral("%l: its line")));
        // Outer spaces, quotes and both codes are in this text, so trimming or splitting on the
        // way back would show in the comparison below.
        d.lbeEditorCommand->SetText(QStringLiteral(" emacsclient +%l \"%f\" "));
        d.btnOK->click();
    }));
    QCOMPARE(settings.EditorCommand, QStringLiteral(" emacsclient +%l \"%f\" "));
    const TMisalignedSettings unchanged = settings;
    QVERIFY(!Show(settings, [](TfrmQuorvaneSettings& d) {
        d.lbeEditorCommand->SetText(QString());
        d.btnCancel->click();
    }));
    QCOMPARE(settings, unchanged);
}

void TestSettingsDialog::okCopiesTheTextUntrimmedAndRewritesUnchangedFields()
{
    TMisalignedSettings settings;
    // The flags start true here, the reverse of okCopiesEachFlagFromItsOwnBox, so a box that is
    // not filled from its flag would be found clear and fail.
    for (const auto& [flag, box] : kFlagBoxes)
        settings.*flag = true;
    settings.UserDefinedFile = QStringLiteral("C:\\old.txt");
    const TMisalignedSettings before = settings;

    QVERIFY(Show(settings, [](TfrmQuorvaneSettings& d) {
        for (const auto& [flag, box] : kFlagBoxes)
            QVERIFY((d.*box)->isChecked());
        QCOMPARE(d.lbeUserDefinedReport->Text(), QStringLiteral("C:\\old.txt"));
        d.btnOK->click();
    }));
    QCOMPARE(settings, before);

    QVERIFY(Show(settings, [](TfrmQuorvaneSettings& d) {
        d.lbeUserDefinedReport->SetText(QStringLiteral("  C:\\spaced out.txt  "));
        d.btnOK->click();
    }));
    QCOMPARE(settings.UserDefinedFile, QStringLiteral("  C:\\spaced out.txt  "));
}

void TestSettingsDialog::cancelAndCloseBoxChangeNothing_data()
{
    QTest::addColumn<bool>("useCloseBox");
    QTest::newRow("Cancel") << false;
    QTest::newRow("close box") << true;
}

void TestSettingsDialog::cancelAndCloseBoxChangeNothing()
{
    QFETCH(bool, useCloseBox);
    TMisalignedSettings settings;
    settings.SaveHeaders = true;
    settings.UserDefinedFile = QStringLiteral("a.txt");
    const TMisalignedSettings before = settings;
    const bool ok = Show(settings, [&](TfrmQuorvaneSettings& d) {
        // Flips the nine listed boxes, so that copying back even one of them would break the final
        // comparison.
        for (const auto& [flag, box] : kFlagBoxes)
            (d.*box)->toggle();
        d.lbeUserDefinedReport->SetText(QStringLiteral("b.txt"));
        // close() ends the dialog without a button press, so false has to be the result when
        // neither button was clicked.
        if (useCloseBox)
            d.close();
        else
            d.btnCancel->click();
    });
    QVERIFY(!ok);
    QCOMPARE(settings, before);
}

// Sends three keys to five targets, fifteen presses in one showing. By default a QDialog closes on
// Escape and passes Enter to a button, so the focus is moved over the dialog, an edit, both
// buttons and a check box to try the places where these keys could take effect.
void TestSettingsDialog::enterAndEscapeDoNotClose()
{
    TMisalignedSettings settings;
    const bool ok = Show(settings, [](TfrmQuorvaneSettings& d) {
        d.chkAutoCloseWhenOpeningFromCmdLine->setChecked(true);
        QWidget* targets[] = {&d, d.lbeUserDefinedReport->Edit(), d.btnOK, d.btnCancel,
                              d.chkReportOptionMessageDialog};
        for (QWidget* target : targets) {
            target->setFocus();
            for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
                QTest::keyClick(target, key);
                QVERIFY2(d.isVisible(), qPrintable(QStringLiteral("key %1 on %2 closed the dialog")
                                                       .arg(key)
                                                       .arg(target->metaObject()->className())));
            }
        }
        // Push buttons inside a QDialog are autoDefault unless told otherwise, and then Enter
        // would click them.
        QVERIFY(!d.btnOK->isDefault() && !d.btnOK->autoDefault());
        QVERIFY(!d.btnCancel->isDefault() && !d.btnCancel->autoDefault());
        // 0 is also what captionsAndHints finds in a fresh dialog, so the keys have left Tag
        // alone.
        QCOMPARE(d.Tag, 0);
        d.btnOK->click();
    });
    QVERIFY(ok);
    // The box was checked before the key presses, so its state has to survive them and reach the
    // settings through OK.
    QVERIFY(settings.AutoClose);
}

// The list starts with argument 1, so argument 2 is its second entry. That one alone is compared
// with the path, letter case included; the same path as argument 3 does not mark the file.
void TestSettingsDialog::customSettingsFileMarking_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("custom");
    const QString path = QStringLiteral("C:\\cfg\\Custom.ini");
    QTest::newRow("no arguments") << QStringList{} << path << false;
    QTest::newRow("argument 2 equal") << QStringList{"x.lst", path} << path << true;
    QTest::newRow("argument 2 differs in case") << QStringList{"x.lst", "c:\\cfg\\custom.ini"} << path << false;
    QTest::newRow("argument 3 equal") << QStringList{"x.lst", "", path} << path << false;
    // Before a restore the path is empty; an absent argument 2 must not mark it.
    QTest::newRow("empty path, no argument 2") << QStringList{"x.lst"} << QString() << false;
}

void TestSettingsDialog::customSettingsFileMarking()
{
    QFETCH(QStringList, args);
    QFETCH(QString, path);
    QFETCH(bool, custom);
    TScriptedPlatform platform;
    TfrmQuorvaneSettings d(platform);
    // Read before LoadFrom, which may recolour the label. The unmarked cases must still have this
    // colour afterwards.
    const QColor designColor = d.lblSettingsFile->palette().color(QPalette::WindowText);
    QCOMPARE(d.lblSettingsFile->text(), QStringLiteral("Path"));
    d.LoadFrom(TMisalignedSettings(), path, TCommandLine(args));
    QCOMPARE(d.lblSettingsFile->text(), path);
    QCOMPARE(d.lblSettingsFileTitle->text(),
             custom ? QStringLiteral("Custom Settings File:") : QStringLiteral("Settings File:"));
    QCOMPARE(d.lblSettingsFile->palette().color(QPalette::WindowText),
             custom ? QColor(128, 0, 0) : designColor);
}

void TestSettingsDialog::browseStartsInTheFolderOfTheText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("answer"); // empty: the user cancels
    QTest::addColumn<QString>("after");
    QTest::newRow("windows path") << "C:\\reports\\out.txt" << "C:\\reports" << "D:\\new.txt" << "D:\\new.txt";
    QTest::newRow("unix path") << "/var/log/q/out.txt" << "/var/log/q" << "" << "/var/log/q/out.txt";
    QTest::newRow("bare name") << "out.txt" << "" << "/tmp/r.txt" << "/tmp/r.txt";
    QTest::newRow("empty, cancelled") << "" << "" << "" << "";
    QTest::newRow("trailing separator") << "C:\\reports\\" << "C:\\reports" << "" << "C:\\reports\\";
    QTest::newRow("unix root") << "/out.txt" << "/" << "" << "/out.txt";
    QTest::newRow("drive root") << "C:\\out.txt" << "C:\\" << "" << "C:\\out.txt";
}

void TestSettingsDialog::browseStartsInTheFolderOfTheText()
{
    QFETCH(QString, text);
    QFETCH(QString, folder);
    QFETCH(QString, answer);
    QFETCH(QString, after);
    TScriptedPlatform platform;
    // With no queued name the scripted dialog reports a cancel, and the text must stay as it was.
    if (!answer.isEmpty())
        platform.saveFileNames.push_back(answer);
    TMisalignedSettings settings;
    settings.UserDefinedFile = text;
    QVERIFY(Show(
        settings,
        [&](TfrmQuorvaneSettings& d) {
            d.btnBrowse->click();
            QVERIFY(d.isVisible());
            d.btnOK->click();
        },
        QStringLiteral("s.ini"), TCommandLine(), &platform));
    // Comparing the whole list also proves that one click opened one save dialog.
    QCOMPARE(platform.saveDialogFolders, std::vector<QString>{folder});
    QCOMPARE(settings.UserDefinedFile, after);
}

// No LoadFrom runs here, so these are the texts the form is built with.
void TestSettingsDialog::captionsAndHints()
{
    TScriptedPlatform platform;
    TfrmQuorvaneSettings d(platform);
    QCOMPARE(d.windowTitle(), QStringLiteral("Quorvane - Settings"));
    QCOMPARE(d.chkReportOptionSaveHeaderAlongWithIdentifiers->toolTip(),
             QStringLiteral("Add lines like:\r\n\r\n//** Variables locations **\r\n"
                            "//ADDRESS    SIZE    VARIABLE\r\n"
                            "//----------------------------------------------"));
    QVERIFY(d.chkReportOptionSaveAddressAndSizeBesideName->toolTip().startsWith(
        QStringLiteral("Example:  0xA0000000 [4] ")));
    QCOMPARE(d.chkReportOptionLstFileLstMisaligned->text(),
             QStringLiteral("Save report file as \"PathToLst\\LstFile.lst.misaligned\""));
    QCOMPARE(d.lbeUserDefinedReport->Label()->text(), QStringLiteral("User defined report file"));
    QCOMPARE(d.btnBrowse->text(), QStringLiteral("..."));
    QCOMPARE(d.lblSettingsFileTitle->text(), QStringLiteral("Settings File:"));
    QCOMPARE(d.Tag, 0);
}

// At its designed size the dialog squashed the "User defined report file" edit to a few
// pixels. Every control gets the height its font needs, at 100% and at 200% scale (a
// font twice the size); the dialog grows beyond the designed size for it.
void TestSettingsDialog::noControlIsSquashed_data()
{
    QTest::addColumn<int>("scale");
    QTest::newRow("100%") << 1;
    QTest::newRow("200%") << 2;
}

void TestSettingsDialog::noControlIsSquashed()
{
    QFETCH(int, scale);
    TMisalignedSettings settings;
    Show(settings, [scale](TfrmQuorvaneSettings& d) {
        // Widgets without a font of their own take the dialog's, so doubling the size here reaches
        // them.
        if (scale != 1) {
            QFont font = d.font();
            font.setPointSizeF(font.pointSizeF() * scale);
            d.setFont(font);
        }
        // As small as the user may make it.
        d.resize(d.minimumSize());
        // The window system may apply a resize later, so the size is polled until it has arrived.
        QTRY_COMPARE(d.size(), d.minimumSize());
        // Lays the controls out now; a pending layout would leave heights from before the resize.
        d.layout()->activate();
        // The minimum may grow with the font but must not fall below 513 by 468, at either scale.
        QVERIFY(d.width() >= 513 && d.height() >= 468);
        const auto controls = d.findChildren<QWidget*>();
        int checked = 0;
        // Hidden controls and plain containers are skipped, since their heights say nothing about
        // squashed text.
        for (QWidget* c : controls) {
            if (!c->isVisibleTo(&d) || !(qobject_cast<QLineEdit*>(c) || qobject_cast<QCheckBox*>(c)
                                        || qobject_cast<QPushButton*>(c) || qobject_cast<QLabel*>(c)))
                continue;
            ++checked;
            // The larger of two needs counts: with a minimum hint of 17 and a font 30 pixels high,
            // the control has to be 30.
            const int needs = qMax(c->minimumSizeHint().height(), c->fontMetrics().height());
            QVERIFY2(c->height() >= needs,
                     qPrintable(QStringLiteral("%1 \"%2\": %3 px high, needs %4")
                                    .arg(QString::fromLatin1(c->metaObject()->className()), c->objectName())
                                    .arg(c->height())
                                    .arg(needs)));
        }
        // Guards against passing with nothing measured: if the filter let no control through, the
        // loop would succeed without a check.
        QVERIFY(checked > 15);
        QVERIFY(d.lbeUserDefinedReport->Edit()->height() >= d.lbeUserDefinedReport->Edit()->sizeHint().height());
        d.btnCancel->click();
    });
}

QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"

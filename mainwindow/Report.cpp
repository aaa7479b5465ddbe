#include "mainwindow/QuorvaneMainForm.h"

#include "check/Report.h"
#include "platform/TextFile.h"

namespace {

// Writes the report files, then shows the box: the outputs run in this order and
// each whatever became of the others.
void Deliver(TfrmQuorvane& w, const QString& listingPath, const QStringList& lines,
             const QString& boxText, TMsgIcon boxIcon)
{
    const TMisalignedSettings& settings = w.MisalignedSettings;
    WriteReportFiles(listingPath, lines, settings, w.ReportFormatSettings, w.Now,
                     [&](const QString& path, const QString& message) {
                         const QString text = QStringLiteral("Exception on saving file: \"") + path
                                              + QStringLiteral("\" ") + message;
                         if (w.AutoCloseRun()) {
                             w.RunFailure(text, {}); // standard error, no box
                             return;
                         }
                         w.ErrorOutput(kAppTitle + QStringLiteral(": ") + text);
                         if (settings.ReportWithMessageDialog)
                             w.Msg(text, TMsgIcon::Error);
                     });
    if (settings.ReportWithMessageDialog && !boxText.isEmpty())
        w.Msg(boxText, boxIcon);
}

// A listing that could not be checked: a run that closes itself says so by its exit code.
void NoticeReport(TfrmQuorvane& w, const QString& listingPath, const QString& notice)
{
    if (w.AutoCloseRun())
        w.RunFailure(notice, {}); // also in the build's log
    Deliver(w, listingPath, QStringList{notice}, notice, TMsgIcon::Error);
}

} // namespace

void TfrmQuorvane::GenerateReport(const QString& path)
{
    if (path.isEmpty())
        return;
    const int index = LstFiles.IndexOfPath(path);
    if (!FileExists(path)) {
        NoticeReport(*this, path, InputNotFoundNotice(path));
        return;
    }
    if (index == -1) {
        NoticeReport(*this, path, NotTrackedNotice(path));
        return;
    }

    // A selected row has its listing loaded already. When the loaded listing is
    // another file (the row's own load failed, or another listing was loaded since),
    // reporting from it would name identifiers of the wrong listing: load this one.
    const bool loadedIsOther = !SameListingPath(LoadedLstFile.FilePath, path);
    if (SelectedFileIndex() == -1 || loadedIsOther) {
        SelectRowByIndex(vstFiles, index);
        LoadSelectedLstFile();
    }

    const TLstFile& entry = LstFiles.LstFileAt(index);
    const auto reported = SelectReportedRows(LoadedLstFile, ReportCandidateRows(LoadedLstFile),
                                             MisalignedSettings.ReportOnAllMisaligned,
                                             entry.Names, entry.NotificationType);
    const QStringList body = ReportBody(IdentifiersAt(LoadedLstFile, reported), MisalignedSettings);
    // Listed thread-local objects are told apart from names that are not there; the
    // report files keep their format.
    QString boxText = ReportMessageText(body);
    for (const QString& note : ThreadLocalNotes(LoadedLstFile, entry.Names)) {
        ErrorOutput(kAppTitle + QStringLiteral(": ") + note);
        boxText += note + QStringLiteral("\r\n");
    }
    Deliver(*this, path, body, boxText, TMsgIcon::Information);
}

void TfrmQuorvane::ReportNotAListing(const QString& path, const QString& reason)
{
    // Into the report files and onto standard error, never in a box: a build step that
    // named the wrong file learns it from its log and from the exit code.
    ErrorOutput(kAppTitle + QStringLiteral(": ") + reason);
    if (AutoCloseRun())
        ExitCode = 2;
    lblReloadStatus->setText(reason);
    Deliver(*this, path, QStringList{reason}, QString(), TMsgIcon::Error);
}

void TfrmQuorvane::Generatereport1Click()
{
    const int index = SelectedFileIndex();
    if (index == -1) {
        Msg(QStringLiteral("No lst file is selected."), TMsgIcon::Error);
        return;
    }
    // The report file goes beside the listing, wherever the stored text leads.
    GenerateReport(LstFiles.ResolvedPath(index));
}

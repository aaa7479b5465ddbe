#include "mainwindow/QuorvaneMainForm.h"

#include "listing/ListingParser.h"
#include "check/Report.h"
#include "platform/TextFile.h"

#include <QCoreApplication>
#include <algorithm>

// The command-line check run: runs on every start, also without arguments.
// A failure propagates to the start-up timer's guard and ends the run there.
void TfrmQuorvane::StartupSecondStage()
{
    RestoreState();
    BeginCheckRun();
    // Show the restored size, position and tracked files before going on.
    QCoreApplication::processEvents();

    const QString listing = Args().Arg(1);
    // Without a listing the window would look as if started without one.
    if (!listing.isEmpty() && !FileExists(listing))
        lblReloadStatus->setText(InputNotFoundNotice(listing));
    try {
        CheckListing(listing);
    } catch (const std::exception& e) {
        if (!AutoCloseRun())
            throw; // the general error report; the window stays open
        startupListing_.reset();
        if (dynamic_cast<const TNotAListingError*>(&e))
            ReportNotAListing(listing, ErrorText(e));
        else
            RunFailure(e);
    }
    EndCheckRun();
}

void TfrmQuorvane::CheckListing(const QString& listing)
{
    const QString choice = Args().Arg(4);
    int index = LstFiles.IndexOfPath(listing);

    if (index == -1 && FileExists(listing)) {
        bool add = false;
        if (choice == QLatin1String("add"))
            add = true;
        else if (choice == QLatin1String("skipadd"))
            add = false;
        else
            add = Msg(QStringLiteral("This file: \r\n") + listing
                          + QStringLiteral("\r\nis not currently in the list of files. "
                                           "Do you want to add it now?"),
                      TMsgIcon::Question, TMsgButtons::YesNo)
                  == TMsgAnswer::Yes;

        if (add) {
            if (LstFiles.IndexOfPath(LoadedLstFile.FilePath) != -1) {
                if (choice != QLatin1String("add")) {
                    const QString text = QStringLiteral("This file is already in the list.");
                    RunFailure(text, [&] { Msg(text, TMsgIcon::Error); });
                }
            } else {
                const int type = std::max(0, rdgrpNotificationType->ItemIndex());
                LstFiles.AddLstFile(LoadedLstFile.FilePath, {}, {}, {}, {}, {},
                                    static_cast<quint32>(type));
                vstFiles->SetRowCount(LstFiles.Count());
                vstFiles->ClearSelection();
                vstFiles->SetSelected(LstFiles.Count() - 1, true);
                vstFiles->Repaint();
            }
            index = LstFiles.IndexOfPath(listing);
        }
    }

    // The table has no selection-change handler: loading is done here.
    if (index != -1) {
        SelectRowByIndex(vstFiles, index);
        LoadSelectedLstFile();
        // A pass that ran while a question was open saw no selected file; the shown
        // rows must agree with the ticked boxes now that one is selected.
        ScheduleAllIdentifiersFilter();
    }

    startupListing_.reset();
    GenerateReport(listing);
}

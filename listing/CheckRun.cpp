#include "listing/CheckRun.h"

#include "listing/ElfReader.h"
#include "listing/Listing.h"
#include "listing/ListingParser.h"
#include "platform/Errors.h"
#include "platform/IniImage.h"
#include "platform/TextFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <exception>

namespace {

const QString kAdd = QStringLiteral("add");
const QString kSkipAdd = QStringLiteral("skipadd");

// The list file as the window's close writes it: the default file from scratch, a
// custom one (argument 3) updated in place so its other sections stay.
void SaveListFile(const TCommandLine& args, const TStateLocations& locations,
                  const TListOfLstFiles& files)
{
    const QString path = DecideListFilePath(args, locations);
    TIniImage ini;
    ini.LoadFromFile(path);
    if (path != args.Arg(3))
        ini.Clear();
    WriteListFile(ini, files);
    ini.SaveToFile(path);
}

// Reads the listing; a file that is binary, or holds neither location title, is no
// listing to judge: saying "nothing misaligned" for it would hide a wrong path.
// listed: the tracked entry's names, marked in the rows as they are stored.
void ReadCheckedListing(const QString& path, TListing& loaded, const QStringList* listed)
{
    // An ELF file, recognised by its content; its reader refuses a damaged one itself.
    if (IsElfFile(path)) {
        ReadElfListing(path, loaded);
        return;
    }
    ReadListing(path, loaded, listed); // throws
    if (loaded.Binary())
        throw TQuorvaneError(QStringLiteral("binary file, not a compiler listing: %1 holds NUL bytes "
                                            "in its first kilobytes")
                                 .arg(path));
    if (!loaded.TitleFound())
        throw TQuorvaneError(QStringLiteral("no variables or constants location table found in %1: "
                                            "not a compiler listing, or its format is not one "
                                            "Quorvane reads")
                                 .arg(path));
}

} // namespace

int TCheckResult::ExitCode() const
{
    if (!Errors.isEmpty() || !Notice.isEmpty() || !Tracked)
        return 2;
    return Reported.empty() ? 0 : 1;
}

TCheckResult RunCheck(const TCheckRequest& request)
{
    const TCommandLine& args = request.Args;
    const QString listing = args.Arg(1);
    const QString choice = args.Arg(4);

    TCheckResult result;
    result.ListingPath = listing;
    TListOfLstFiles files;
    // The store: a large listing's five string columns would cost several times
    // the memory, and only the reported rows are ever needed as strings.
    TListing ownStore;
    TListing& loaded = request.Store ? *request.Store : ownStore;
    QString loadedPath;
    const QStringList* markedWith = nullptr; // the names the listing's rows were marked with

    try {
        // The state files come first, so that the tracked entry's names are looked up
        // while the listing is stored; a listing that cannot be read is still the one
        // error told when both fail.
        std::exception_ptr stateError;
        try {
            LoadListFile(DecideListFilePath(args, request.Locations), files);
            TIniImage settingsIni;
            settingsIni.LoadFromFile(DecideSettingsFilePath(args, request.Locations));
            ReadMisalignedSettings(settingsIni, result.Settings);
        } catch (const std::exception&) {
            stateError = std::current_exception();
        }
        int index = stateError ? -1 : files.IndexOfPath(listing);
        // The entry's names, for a listing read where the entry's own path leads.
        auto namesFor = [&](const QString& path) -> const QStringList* {
            if (index == -1 || CleanAbsolutePath(files.ResolvedPath(index)) != CleanAbsolutePath(path))
                return nullptr;
            return &files.LstFileAt(index).Names;
        };

        if (FileExists(listing)) {
            markedWith = namesFor(listing);
            ReadCheckedListing(listing, loaded, markedWith);
            loadedPath = listing;
        }
        if (stateError)
            std::rethrow_exception(stateError);

        if (index == -1 && FileExists(listing)) {
            if (choice == kAdd) {
                if (files.IndexOfPath(loadedPath) == -1) {
                    // At start-up the window's notification-type group stands at item 0.
                    files.AddLstFile(loadedPath, {}, {}, {}, {}, {}, 0);
                    result.Added = true;
                }
                index = files.IndexOfPath(listing);
            } else if (choice != kSkipAdd) {
                result.Warning = QStringLiteral("\"%1\" is not tracked and nobody can be asked; "
                                                "pass \"add\" as argument 4 to add it.")
                                     .arg(listing);
            }
        }

        if (index != -1) {
            // The tracked path may differ from argument 1 in letter case, which names
            // another file where names are case-sensitive: read what is tracked. The
            // same path was read above already and need not be read again.
            const QString trackedPath = files.ResolvedPath(index);
            if (loadedPath.isEmpty()
                || CleanAbsolutePath(trackedPath) != CleanAbsolutePath(loadedPath)) {
                markedWith = &files.LstFileAt(index).Names;
                ReadCheckedListing(trackedPath, loaded, markedWith);
                loadedPath = trackedPath;
            }
            // No re-evaluation of the notification list: nothing of the run reads the
            // entry's statuses, addresses, kinds or sizes.
        }

        result.IdentifierCount = static_cast<int>(loaded.Count());
        const auto candidates = ReportCandidateRows(loaded);
        result.CandidateCount = static_cast<int>(candidates.size());
        result.Tracked = index != -1;

        QByteArray output; // as the report file holds it
        if (!FileExists(listing)) {
            result.Notice = InputNotFoundNotice(listing);
            output = ReportFileBytes({result.Notice});
        } else if (index == -1) {
            result.Notice = NotTrackedNotice(listing);
            output = ReportFileBytes({result.Notice});
        } else {
            const TLstFile& entry = files.LstFileAt(index);
            result.NotificationType = entry.NotificationType;
            const bool marked = loaded.HasListedMarks() && markedWith == &entry.Names;
            const auto rows = marked ? SelectMarkedRows(loaded, candidates, result.Settings.ReportOnAllMisaligned,
                                                        entry.NotificationType)
                                     : SelectReportedRows(loaded, candidates, result.Settings.ReportOnAllMisaligned,
                                                          entry.Names, entry.NotificationType);
            result.Reported.reserve(rows.size());
            result.ReportedLines.reserve(rows.size());
            for (int row : rows) {
                result.Reported.push_back(loaded.Identifier(row));
                result.ReportedLines.push_back(loaded.Line(row));
            }
            result.BodyFileBytes = ReportBodyFileBytes(loaded, rows, result.Settings);
            result.Notes = ThreadLocalNotes(loaded, entry.Names);
            output = result.BodyFileBytes;
        }
        WriteReportFilesBytes(listing, output, result.Settings, request.Formats, request.Now,
                              [&result](const QString&, const QString& message) {
                                  result.WriteFailures << message;
                              });
    } catch (const std::exception& e) {
        result.Errors << ErrorText(e);
    }

    if (result.Added) {
        try {
            SaveListFile(args, request.Locations, files);
        } catch (const std::exception& e) {
            result.Errors << ErrorText(e);
        }
    }
    return result;
}

QString CheckResultText(const TCheckResult& result)
{
    if (!result.Errors.isEmpty())
        return {};
    if (!result.Notice.isEmpty())
        return result.Notice + QLatin1Char('\n');
    // The body's lines with LF.
    QByteArray body = result.BodyFileBytes;
    body.replace("\r\n", "\n");
    return kReportCaption + QLatin1Char('\n') + QString::fromUtf8(body);
}

QByteArray CheckResultJson(const TCheckResult& result)
{
    QJsonObject root;
    root.insert(QStringLiteral("listing"), result.ListingPath);
    root.insert(QStringLiteral("tracked"), result.Tracked);
    root.insert(QStringLiteral("added"), result.Added);
    root.insert(QStringLiteral("notificationType"),
                result.NotificationType ? QJsonValue(static_cast<qint64>(*result.NotificationType))
                                        : QJsonValue());
    root.insert(QStringLiteral("reportOnAllMisaligned"), result.Settings.ReportOnAllMisaligned);
    root.insert(QStringLiteral("counts"),
                QJsonObject{{QStringLiteral("identifiers"), result.IdentifierCount},
                            {QStringLiteral("candidates"), result.CandidateCount},
                            {QStringLiteral("reported"), static_cast<int>(result.Reported.size())}});
    QJsonArray reported;
    for (size_t i = 0; i < result.Reported.size(); ++i) {
        const auto& id = result.Reported[i];
        const qint64 line = i < result.ReportedLines.size() ? result.ReportedLines[i] : 0;
        reported.append(QJsonObject{{QStringLiteral("name"), id.Name},
                                    {QStringLiteral("status"), id.Status},
                                    {QStringLiteral("address"), id.Address},
                                    {QStringLiteral("size"), id.Size},
                                    {QStringLiteral("kind"), id.Kind},
                                    {QStringLiteral("line"), line}});
    }
    root.insert(QStringLiteral("reported"), reported);
    root.insert(QStringLiteral("notice"),
                result.Notice.isEmpty() ? QJsonValue() : QJsonValue(result.Notice));
    root.insert(QStringLiteral("errors"), QJsonArray::fromStringList(result.Errors));
    root.insert(QStringLiteral("notes"), QJsonArray::fromStringList(result.Notes));
    root.insert(QStringLiteral("writeFailures"), QJsonArray::fromStringList(result.WriteFailures));
    root.insert(QStringLiteral("exitCode"), result.ExitCode());
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

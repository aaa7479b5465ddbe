#include "check/CheckRun.h"

#include "elf/ElfReader.h"
#include "listing/Listing.h"
#include "listing/ListingParser.h"
#include "platform/Errors.h"
#include "platform/IniImage.h"
#include "platform/TextDecoding.h"
#include "platform/TextFile.h"
#include "state/ListFileAppend.h"
#include "state/ListFileDuplicates.h"
#include "state/ListFileRead.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include <exception>
#include <functional>
#include <future>
#include <optional>
#include <thread>

namespace {

const QString kAdd = QStringLiteral("add");
const QString kSkipAdd = QStringLiteral("skipadd");

// What kind of entry path is; a FIFO or pipe can be read only once, a device or socket
// holds no listing.
enum class TEntryKind { Regular, Pipe, Other };

TEntryKind KindOf(const QString& path)
{
#ifdef Q_OS_UNIX
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return TEntryKind::Regular; // the reader names the reason
    if (S_ISFIFO(st.st_mode))
        return TEntryKind::Pipe;
    if (!S_ISREG(st.st_mode))
        return TEntryKind::Other;
#else
    Q_UNUSED(path);
#endif
    return TEntryKind::Regular;
}

// Whether a and b name one file: the same clean path, or the same file on disk.
bool SameFile(const QString& a, const QString& b)
{
    if (CleanAbsolutePath(a) == CleanAbsolutePath(b))
        return true;
#ifdef Q_OS_UNIX
    struct stat sa {}, sb {};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0
           && ::stat(QFile::encodeName(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev
           && sa.st_ino == sb.st_ino;
#else
    return false;
#endif
}

// Reads the listing; a file that is binary, or holds neither location title, is no
// listing to judge: saying "nothing misaligned" for it would hide a wrong path.
// listed: the tracked entry's names, marked in the rows as they are stored (listings
// only: an ELF file's rows are matched by name, old names included, after reading).
void ReadCheckedListing(const QString& path, TListing& loaded, const TListedSource& listed,
                        const QString& sourceRoot)
{
    const TEntryKind kind = KindOf(path);
    if (kind == TEntryKind::Other)
        throw TQuorvaneError(QStringLiteral("\"%1\" is a device or socket, not a listing file: Quorvane "
                                            "reads files and pipes")
                                 .arg(path));
    if (kind == TEntryKind::Pipe) {
        // Opened once and read to its end: a second open would wait for a writer that
        // has gone (process substitution, a FIFO written by another job).
        QFile file;
        OpenFileForReading(file, path);
        QByteArray bytes = file.read(4);
        if (file.error() != QFileDevice::NoError)
            throw TQuorvaneError(QStringLiteral("Cannot read \"%1\": %2").arg(path, file.errorString()));
        TListing fresh;
        if (IsElfMagic(bytes)) {
            bytes += file.readAll();
            if (file.error() != QFileDevice::NoError)
                throw TQuorvaneError(QStringLiteral("Cannot read \"%1\": %2").arg(path, file.errorString()));
            FillListingFromElf(ParseElfImage(bytes, path, sourceRoot), fresh);
            fresh.FilePath = path;
            loaded = std::move(fresh);
            return;
        }
        ReadListingFromPipe(file, std::move(bytes), path, loaded, listed); // binary refused from its head
    } else if (IsElfFile(path)) {
        // An ELF file, recognised by its content; its reader refuses a damaged one itself.
        ReadElfListing(path, loaded, sourceRoot);
        return;
    } else {
        ReadListing(path, loaded, listed); // throws
    }
    RefuseNonListing(loaded, path);
}

// The state file named by an option must exist; one named by position falls back to
// the default, and the run says so.
QString StateFilePath(const QString& option, const char* optionName, const QString& positional,
                      const QString& decided, const char* what, bool mayCreate, QStringList& warnings)
{
    if (!option.isEmpty()) {
        if (QFileInfo(option).isDir())
            throw TQuorvaneError(QStringLiteral("The %1 \"%2\" named by --%3 is a folder, not a file.")
                                     .arg(QLatin1String(what), option, QLatin1String(optionName)));
        if (!FileExists(option) && !mayCreate)
            throw TQuorvaneError(QStringLiteral("The %1 \"%2\" named by --%3 does not exist.")
                                     .arg(QLatin1String(what), option, QLatin1String(optionName)));
        return option;
    }
    if (!positional.isEmpty() && decided != positional)
        warnings << QStringLiteral("The %1 \"%2\" %3; the default \"%4\" is used instead "
                                   "(--%5 makes a missing file an error).")
                        .arg(QLatin1String(what), positional,
                             QFileInfo(positional).isDir() ? QStringLiteral("is a folder, not a file")
                                                           : QStringLiteral("does not exist"),
                             QDir::toNativeSeparators(decided), QLatin1String(optionName));
    return decided;
}

} // namespace

int TCheckResult::ExitCode() const
{
    if (!Errors.isEmpty() || !Notice.isEmpty() || !Tracked || !WriteFailures.isEmpty())
        return 2;
    return ReportedCount() == 0 ? 0 : 1;
}

TIdentifierContent TCheckResult::ReportedAt(size_t i) const
{
    return Listing ? Listing->Identifier(ReportedRows[i]) : Reported[i];
}

TCheckResult RunCheck(const TCheckRequest& request)
{
    const TCommandLine& args = request.Args;
    const QString listing = args.Arg(1); // what is read
    const QString choice = args.Arg(4);
    // What it is tracked, reported and written as: a pipe stands for the listing it names.
    const bool named = !request.ListingName.isEmpty();
    const QString name = named ? request.ListingName : listing;

    TCheckResult result;
    result.ListingPath = name;
    TListOfLstFiles files;
    // The store: a large listing's five string columns would cost several times
    // the memory, and only the reported rows are ever needed as strings.
    std::shared_ptr<TListing> store = request.Store ? std::shared_ptr<TListing>(request.Store, [](TListing*) {})
                                                    : std::make_shared<TListing>();
    TListing& loaded = *store;
    QString loadedPath;
    const QStringList* markedWith = nullptr; // the names the listing's rows were marked with

    try {
        // Options naming a missing state file stop the run before anything is read.
        const QString settingsPath =
            StateFilePath(request.SettingsFile, "settings", args.Arg(2),
                          DecideSettingsFilePath(args, request.Locations), "settings file", false,
                          result.Warnings);
        const QString listPath =
            StateFilePath(request.ListFile, "list-file", args.Arg(3),
                          DecideListFilePath(args, request.Locations), "list file", choice == kAdd,
                          result.Warnings);
        // Neither named by an option nor an existing file named by position.
        const bool defaultList = request.ListFile.isEmpty() && listPath != args.Arg(3);
        // A pipe's path (/dev/fd/63) is another pipe's tomorrow: tracked, any of them would
        // match it. Refused before anything is read or written.
        if (choice == kAdd && !named && KindOf(listing) == TEntryKind::Pipe)
            throw TQuorvaneError(QStringLiteral("\"%1\" is a pipe, which cannot be tracked: name the listing "
                                                "it stands for with --listing-name to add it.")
                                     .arg(listing));

        // The state files load on a second thread while this one scans the listing for its
        // tables: the tracked entry's names are first needed when the rows are stored,
        // and loading ten thousand of them costs about as much as that scan. A listing
        // that cannot be read is still the one error told when both fail.
        struct TStateLoad {
            std::exception_ptr Error;
            int Index = -1;
            // The entry's names, for a listing read where the entry's own path leads.
            const QStringList* Names = nullptr;
            std::optional<TListedByHash> Marks;
            // Puts the entry's names into files where they were read into Marks alone.
            std::function<void(TListOfLstFiles&, int)> FillNames;
        } state;
        std::promise<void> loadedPromise;
        const std::shared_future<void> stateLoaded = loadedPromise.get_future().share();
        std::thread loader([&] {
            try {
                TCheckListRead read = LoadListFileForCheck(listPath, name, files);
                TIniImage settingsIni;
                settingsIni.LoadFromFile(settingsPath);
                ReadMisalignedSettings(settingsIni, result.Settings);
                state.Index = read.Index;
                state.FillNames = std::move(read.FillNames);
                if (state.Index != -1 && (named || SameFile(files.ResolvedPath(state.Index), listing))) {
                    state.Names = &files.LstFileAt(state.Index).Names;
                    state.Marks = std::move(read.Marks);
                }
            } catch (...) {
                state.Error = std::current_exception();
                state.Index = -1;
                state.Names = nullptr;
            }
            loadedPromise.set_value();
        });
        // Joined on every way out: the thread uses this frame's locals.
        struct TJoin {
            std::thread& Thread;
            ~TJoin()
            {
                if (Thread.joinable())
                    Thread.join();
            }
        } joinLoader{loader};

        const bool exists = FileExists(listing);
        if (exists) {
            ReadCheckedListing(listing, loaded, [&]() -> const TListedByHash* {
                stateLoaded.wait();
                return state.Names ? &*state.Marks : nullptr;
            }, request.SourceRoot);
            loadedPath = listing;
        }
        loader.join();
        int index = state.Index;
        markedWith = state.Names;
        if (state.Error)
            std::rethrow_exception(state.Error);

        // The entry's names as strings, unless the listing's rows were marked with them and
        // nothing else of the run reads them (an ELF file's old names and thread-local
        // objects do; a listing has neither).
        if (index != -1 && state.FillNames
            && !(loaded.HasListedMarks() && markedWith == state.Names && !loaded.HasOldNames()
                 && loaded.ThreadLocalNames().isEmpty())) {
            state.FillNames(files, index);
            state.FillNames = nullptr;
        }

        if (index == -1 && exists) {
            if (choice == kAdd) {
                // Under the list file's lock, read afresh: another run may have added it.
                result.Added = AddToListFile(listPath, defaultList, name, files);
                index = files.IndexOfPath(name);
                if (result.Added)
                    result.Written << listPath;
            } else if (choice != kSkipAdd) {
                result.Warnings << QStringLiteral("\"%1\" is not tracked and nobody can be asked; "
                                                  "pass \"add\" as argument 4 to add it.")
                                       .arg(name);
            }
        }

        if (index != -1) {
            for (int j = index + 1; j < files.Count(); ++j)
                if (files.SameEntryListing(index, j))
                    result.Warnings << DuplicateEntryWarning(listPath, files, {index, j});
            // The tracked path may differ from argument 1 in letter case, which names
            // another file where names are case-sensitive: read what is tracked. The
            // same file was read above already and is not read again (a pipe cannot be).
            const QString trackedPath = files.ResolvedPath(index);
            // A named input is the tracked listing by the user's word.
            if (!named && (loadedPath.isEmpty() || !SameFile(trackedPath, loadedPath))) {
                markedWith = &files.LstFileAt(index).Names;
                std::optional<TListedByHash> marks;
                ReadCheckedListing(trackedPath, loaded, [&] { return &marks.emplace(*markedWith); },
                                   request.SourceRoot);
                loadedPath = trackedPath;
            }
            // No re-evaluation of the notification list: nothing of the run reads the
            // entry's statuses, addresses, kinds or sizes.
            for (const auto& [old, now] : MatchedByOldName(files.LstFileAt(index).Names, loaded))
                result.Notes << QStringLiteral("\"%1\" in the notification list matched \"%2\" by the "
                                               "name an earlier version gave it; rename the entry.")
                                    .arg(old, now);
        }

        // Damaged debug information costs findings their source: a warning, first.
        if (!loaded.ReadWarning().isEmpty())
            result.Warnings.prepend(loaded.ReadWarning());
        result.IdentifierCount = static_cast<int>(loaded.Count());
        result.Tracked = index != -1;
        // The rows a listing's reader marked are selected in the one pass that counts the
        // candidates; otherwise the candidates are listed first.
        const TLstFile* entry = index != -1 ? &files.LstFileAt(index) : nullptr;
        const bool marked = entry && loaded.HasListedMarks() && markedWith == &entry->Names;
        std::vector<int> candidates;
        std::vector<int> rows;
        if (exists && marked) {
            rows = SelectMarkedRows(loaded, result.Settings.ReportOnAllMisaligned, entry->NotificationType,
                                    result.CandidateCount);
        } else {
            candidates = ReportCandidateRows(loaded);
            result.CandidateCount = static_cast<int>(candidates.size());
        }

        QByteArray output; // as the report file holds it
        if (!exists) {
            result.Notice = InputNotFoundNotice(listing);
            output = ReportFileBytes({result.Notice});
        } else if (index == -1) {
            result.Notice = NotTrackedNotice(name);
            output = ReportFileBytes({result.Notice});
        } else {
            result.NotificationType = entry->NotificationType;
            if (!marked)
                rows = SelectReportedRows(loaded, candidates, result.Settings.ReportOnAllMisaligned, entry->Names,
                                          entry->NotificationType);
            result.ReportedLines.reserve(rows.size());
            for (int row : rows) {
                result.ReportedLines.push_back(loaded.Line(row));
                result.ReportedOldNames.push_back(loaded.OldName(row));
            }
            result.BodyFileBytes = ReportBodyFileBytes(loaded, rows, result.Settings);
            // Every format names the object before each finding: worked out for the
            // findings alone, not by ordering every row of a table out of address order.
            loaded.PrepareRowsBefore(rows);
            result.Notes << ThreadLocalNotes(loaded, entry->Names);
            // Rows marked with as many names as the list holds: every name was found, and
            // the names need not become strings.
            if (!(marked && state.Marks && DistinctMarkedNames(loaded) == state.Marks->Count())) {
                if (state.FillNames) {
                    state.FillNames(files, index);
                    state.FillNames = nullptr;
                }
                result.UnmatchedNameWarnings = UnmatchedNameWarnings(loaded, entry->Names);
                result.Warnings << result.UnmatchedNameWarnings;
            }
            result.ReportedRows = rows;
            result.Listing = store;
            output = result.BodyFileBytes;
        }
        QStringList failed;
        WriteReportFilesBytes(name, output, result.Settings, request.Formats, request.Now,
                              [&](const QString& path, const QString& message) {
                                  result.WriteFailures << message;
                                  failed << path;
                              });
        QStringList attempted;
        if (result.Settings.SaveReportAsUserDefined)
            attempted << result.Settings.UserDefinedFile;
        if (result.Settings.SaveReportAsLstMisaligned)
            attempted << ListingReportPath(name);
        for (const QString& path : attempted)
            if (!failed.contains(path))
                result.Written << path;
    } catch (const std::exception& e) {
        result.Errors << ErrorText(e);
    }
    return result;
}

TCheckResult FailedCheck(const QString& listingPath, const QString& error)
{
    TCheckResult result;
    result.ListingPath = listingPath;
    result.Errors << error;
    return result;
}

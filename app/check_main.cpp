// quorvane-check: the command-line check without a window, for build servers. The
// options, arguments and exit codes are in kUsage below (and so in --help, which the man
// page is tested against).

#include "check/CheckFormats.h"
#include "check/CheckRun.h"
#include "platform/IniImage.h"
#include "state/MisalignedSettings.h"
#include "listing/Listing.h"
#include "platform/Errors.h"
#include "platform/Process.h"
#include "platform/FileChange.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include <sys/stat.h>

namespace {

constexpr int kExitUsage = 64;

const char* const kUsage =
    "Usage: quorvane-check [options] <listing> [settings file] [list file] [add|skipadd]\n"
    "\n"
    "Checks a compiler listing (.lst) for misaligned global identifiers against the\n"
    "notification list of its tracked entry, as the Quorvane window's command-line\n"
    "run does, without a window. Report files are written as the settings say.\n"
    "\n"
    "Arguments:\n"
    "  listing        the listing file, or a linked ELF file, to check; a pipe works\n"
    "                 too, named with --listing-name:\n"
    "                 --listing-name build/fw.lst <(zcat build/fw.lst.gz)\n"
    "  settings file  used when it exists; else QuorvaneSettings.ini in the state folder\n"
    "  list file      used when it exists; else Quorvane.ini in the state folder\n"
    "  add|skipadd    \"add\" tracks an untracked listing (the list file is then written);\n"
    "                 anything else leaves it untracked; right after the listing when\n"
    "                 --settings or --list-file name the state files\n"
    "\n"
    "The state folder is the program's own folder when the state files are there or\n"
    "it takes new files (a portable copy); else, as for an installed program,\n"
    "~/.config/Quorvane. Every write of the list file holds its lock (the file's name\n"
    "with .lock, beside it); a run waits up to 60 s for another's lock, then fails. A\n"
    "lock is stale, and taken over, when its process has ended, or when it is older\n"
    "than 30 s and its process cannot be asked (another host).\n"
    "\n"
    "Options:\n"
    "  --format FMT   what goes to standard output: text (default; the report as the\n"
    "                 message box shows it, then why and the fix for each finding),\n"
    "                 json, junit (JUnit XML), sarif (SARIF 2.1.0 for code\n"
    "                 scanning), github (workflow commands),\n"
    "                 markdown (a table for a job summary or a review comment) or\n"
    "                 gcc (file:line: error: lines for an editor's problem list)\n"
    "  --output FMT=FILE  also writes format FMT to FILE, from the same run; repeatable;\n"
    "                 FILE \"-\" is standard output (instead of --format); a FILE that is\n"
    "                 an input or a report file of the run is a usage error\n"
    "  --settings FILE  the settings file; it must exist\n"
    "  --list-file FILE  the list file; it must exist, unless \"add\" creates it\n"
    "  --source-root DIR  SARIF URIs, github file names and source files relative\n"
    "                 to DIR (default: the current folder); an ELF file's statics are\n"
    "                 named by their source relative to DIR (default: the folder\n"
    "                 common to its sources)\n"
    "  --baseline FILE  an earlier --format json output: identifiers reported there\n"
    "                 (same name and status) are known, only new ones exit 1\n"
    "  --listing-name PATH  the listing that a pipe stands for: tracked, added and\n"
    "                 reported under PATH, and its report file PATH.misaligned\n"
    "  --quiet        no summary line on standard error at the end\n"
    "  -h, --help     show this help and exit\n"
    "  --version      show the version and exit\n"
    "  --             what follows is an argument, even when it begins with \"-\"\n"
    "\n"
    "Exit codes: 0 nothing reported (with --baseline: nothing new), 1 identifiers\n"
    "reported (new ones), 2 listing missing, unreadable, not a listing or not tracked,\n"
    "a state file or the baseline unreadable or missing, a report or output file not\n"
    "written, the list file not written after add, 64 usage error.\n";

void Out(const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
}

void Err(const QString& text)
{
    // A name's control bytes shown, never sent to the terminal.
    const QByteArray bytes = (QStringLiteral("quorvane-check: ") + EscapeControls(text) + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
}

int UsageError(const QString& text)
{
    Err(text);
    Err(QStringLiteral("try 'quorvane-check --help'"));
    return kExitUsage;
}


// The file as the system finds it, for a file that may not be there yet: a link followed
// once, the folder's real path, the name.
QString RealPath(const QString& path)
{
    QFileInfo info(path);
    if (info.isSymLink())
        info = QFileInfo(info.symLinkTarget());
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? CleanAbsolutePath(info.filePath()) : folder + QLatin1Char('/') + info.fileName();
}

// Whether a and b name one file by any spelling or link.
bool NamesOneFile(const QString& a, const QString& b)
{
    if (CleanAbsolutePath(a) == CleanAbsolutePath(b))
        return true;
    struct stat sa {}, sb {};
    if (::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return RealPath(a) == RealPath(b);
}

// One --output: a format and the file it goes to.
struct TOutputRequest {
    QString Format;
    QString File;
};

// An output file: replaced atomically as a report file is; a pipe or device that is
// already there (/dev/stdout, a FIFO) is written as it is.
class TOutputFile {
public:
    explicit TOutputFile(const QString& path) : path_(path)
    {
        const QFileInfo info(path);
        if (info.exists() && !info.isFile() && !info.isDir())
            device_ = std::make_unique<QFile>(path);
        else
            device_ = std::make_unique<QSaveFile>(path);
    }
    // Empty on success, else the error (naming the file).
    QString Open()
    {
        if (QFileInfo(path_).isDir())
            return Failure(QStringLiteral("it is a folder"));
        if (auto* save = qobject_cast<QSaveFile*>(device_.get()))
            save->setDirectWriteFallback(true);
        if (!device_->open(QIODevice::WriteOnly))
            return Failure(device_->errorString());
        return {};
    }
    QIODevice& Device() { return *device_; }
    // After the document is written: empty when every byte went out, else the error
    // (the file there before stays: QSaveFile would commit a short file).
    QString EndWriting(bool written)
    {
        // A write may only fill the buffer; the flush is where a full disk shows.
        if (written && device_->flush())
            return {};
        const QString reason = WriteFailureReason(*device_);
        if (auto* save = qobject_cast<QSaveFile*>(device_.get()))
            save->cancelWriting();
        return Failure(reason);
    }
    // A file is written to a temporary beside it, which may be dropped and written
    // again; a pipe or device is written once.
    bool Rewritable() const { return qobject_cast<QSaveFile*>(device_.get()) != nullptr; }
    QString Restart()
    {
        device_ = std::make_unique<QSaveFile>(path_); // the old temporary goes
        return Open();
    }
    QString Commit()
    {
        auto* save = qobject_cast<QSaveFile*>(device_.get());
        if (save && !save->commit())
            return Failure(save->errorString());
        return {};
    }
    const QString& Path() const { return path_; }

private:
    QString Failure(const QString& reason) const
    {
        return QStringLiteral("Cannot write \"%1\": %2").arg(QDir::toNativeSeparators(path_), reason);
    }
    QString path_;
    std::unique_ptr<QFileDevice> device_;
};

} // namespace

int main(int argc, char* argv[])
{
    // No event loop runs here, and nothing else of the application object is used: where
    // the system gives the arguments and the program's folder directly, the check does
    // without it (its making costs more than a millisecond of every run).
    std::optional<QCoreApplication> app;
    if (!ProcessFactsWithoutApplication())
        app.emplace(argc, argv);
    else
        std::setlocale(LC_ALL, ""); // as the application object does: the system's messages in the user's language
    // The same name as the window, so both find the same state files.
    QCoreApplication::setApplicationName(QStringLiteral("Quorvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORVANE_VERSION));

    // Help and version are ours, not the parser's: the usage text is the one above, and
    // nothing may exit before the run's own exit code is decided.
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption versionOption(QStringLiteral("version"));
    const QCommandLineOption formatOption(QStringLiteral("format"), QString(), QStringLiteral("FMT"),
                                          QStringLiteral("text"));
    const QCommandLineOption outputOption(QStringLiteral("output"), QString(), QStringLiteral("FMT=FILE"));
    const QCommandLineOption settingsOption(QStringLiteral("settings"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption listFileOption(QStringLiteral("list-file"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption sourceRootOption(QStringLiteral("source-root"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption baselineOption(QStringLiteral("baseline"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption listingNameOption(QStringLiteral("listing-name"), QString(), QStringLiteral("PATH"));
    const QCommandLineOption quietOption(QStringLiteral("quiet"));
    parser.addOptions({helpOption, versionOption, formatOption, outputOption, settingsOption,
                       listFileOption, sourceRootOption, baselineOption, listingNameOption, quietOption});

    const QStringList arguments = ProcessArguments(argc, argv);
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (unknown.isEmpty()) // an option with a value lacks it
            return UsageError(parser.errorText());
        // The option as it was written, dashes and all.
        QString written = QStringLiteral("--") + unknown.first();
        for (const QString& a : arguments.mid(1)) {
            if (a == QLatin1String("--"))
                break;
            if (a.startsWith(QLatin1Char('-')) && a.section(QLatin1Char('='), 0, 0).endsWith(unknown.first())) {
                written = a;
                break;
            }
        }
        return UsageError(QStringLiteral("unknown option \"%1\"").arg(written));
    }
    if (parser.isSet(helpOption)) {
        Out(kUsage);
        return 0;
    }
    if (parser.isSet(versionOption)) {
        Out("quorvane-check " QUORVANE_VERSION "\n");
        return 0;
    }
    const QString formats = CheckFormats().join(QStringLiteral(", "));
    QString format = parser.value(formatOption);
    QStringList positional = parser.positionalArguments();
    // Which of two values was meant cannot be guessed: the last one is not taken silently.
    for (const QCommandLineOption* option :
         {&formatOption, &sourceRootOption, &baselineOption, &settingsOption, &listFileOption, &listingNameOption}) {
        if (parser.values(*option).size() > 1)
            return UsageError(QStringLiteral("--%1 is given more than once (\"%2\")")
                                  .arg(option->names().first(), parser.values(*option).join(QStringLiteral("\", \""))));
    }
    if (!IsCheckFormat(format))
        return UsageError(QStringLiteral("unknown format \"%1\": use %2").arg(format, formats));
    for (const QCommandLineOption* option :
         {&sourceRootOption, &baselineOption, &settingsOption, &listFileOption, &listingNameOption}) {
        if (parser.isSet(*option) && parser.value(*option).isEmpty())
            return UsageError(QStringLiteral("--%1 needs a value").arg(option->names().first()));
    }
    std::vector<TOutputRequest> outputs;
    bool stdoutNamed = false;
    for (const QString& value : parser.values(outputOption)) {
        const qsizetype eq = value.indexOf(QLatin1Char('='));
        TOutputRequest o{value.left(eq), eq < 0 ? QString() : value.mid(eq + 1)};
        if (eq < 0 || o.File.isEmpty())
            return UsageError(QStringLiteral("--output \"%1\": give a format and a file, as in "
                                             "--output sarif=quorvane.sarif")
                                  .arg(value));
        if (!IsCheckFormat(o.Format))
            return UsageError(QStringLiteral("--output \"%1\": unknown format \"%2\": use %3")
                                  .arg(value, o.Format, formats));
        if (o.File == QLatin1String("-")) { // standard output, which --format writes too
            if (parser.isSet(formatOption))
                return UsageError(QStringLiteral("--output \"%1\" and --format both write to standard output: "
                                                 "give one of them")
                                      .arg(value));
            if (stdoutNamed)
                return UsageError(QStringLiteral("--output names standard output (\"-\") twice"));
            stdoutNamed = true;
            format = o.Format;
            continue;
        }
        for (const TOutputRequest& earlier : outputs)
            if (NamesOneFile(earlier.File, o.File))
                return UsageError(QStringLiteral("--output names one file twice: \"%1\" and \"%2\"")
                                      .arg(earlier.File, o.File));
        outputs.push_back(o);
    }
    if (positional.isEmpty() || positional.first().isEmpty())
        return UsageError(QStringLiteral("no listing file given"));
    // "add" or "skipadd" right after the listing, the state files named by options: the
    // arguments after the listing fill the places the options left, the choice is argument 4.
    if (positional.size() >= 2 && positional.size() <= 3
        && (positional.last() == QLatin1String("add") || positional.last() == QLatin1String("skipadd"))
        && (parser.isSet(settingsOption) || parser.isSet(listFileOption))) {
        const QString choice = positional.takeLast();
        QStringList rest = positional.mid(1);
        QStringList placed{positional.first(), QString(), QString(), choice};
        for (int place : {1, 2}) {
            if (rest.isEmpty())
                break;
            if ((place == 1 && !parser.isSet(settingsOption)) || (place == 2 && !parser.isSet(listFileOption)))
                placed[place] = rest.takeFirst();
        }
        if (rest.isEmpty())
            positional = placed;
        else
            positional << choice; // as written: the checks below name what is wrong
    }
    if (positional.size() > 4)
        return UsageError(QStringLiteral("too many arguments (at most 4)"));
    // One file named twice: which one was meant cannot be guessed.
    if (parser.isSet(settingsOption) && positional.size() > 1 && !positional[1].isEmpty())
        return UsageError(QStringLiteral("the settings file is named twice: by --settings and as argument 2"));
    if (parser.isSet(listFileOption) && positional.size() > 2 && !positional[2].isEmpty())
        return UsageError(QStringLiteral("the list file is named twice: by --list-file and as argument 3"));

    TCheckRequest request;
    request.Args = TCommandLine(positional);
    request.Locations = TStateLocations::ForThisProcess();
    request.SettingsFile = parser.value(settingsOption);
    request.ListFile = parser.value(listFileOption);
    request.Store = new TListing; // never freed: the process ends without taking it down
    request.SourceRoot = parser.value(sourceRootOption);
    request.ListingName = parser.value(listingNameOption);
    const QString listingName = request.ListingName.isEmpty() ? positional.first() : request.ListingName;

    // An output that would replace a file the run reads or writes: refused before anything
    // is written. The report files are the settings' own, so the settings are read here,
    // as the run reads them, when there is an output to compare.
    if (!outputs.empty()) {
        std::vector<std::pair<QString, QString>> taken; // what, file
        taken.emplace_back(QStringLiteral("listing"), positional.first());
        taken.emplace_back(QStringLiteral("listing"), listingName);
        const QString settingsFile = request.SettingsFile.isEmpty()
                                         ? DecideSettingsFilePath(request.Args, request.Locations)
                                         : request.SettingsFile;
        taken.emplace_back(QStringLiteral("settings file"), settingsFile);
        taken.emplace_back(QStringLiteral("list file"), request.ListFile.isEmpty()
                                                            ? DecideListFilePath(request.Args, request.Locations)
                                                            : request.ListFile);
        if (parser.isSet(baselineOption))
            taken.emplace_back(QStringLiteral("baseline"), parser.value(baselineOption));
        try {
            if (QFileInfo(settingsFile).isFile()) {
                TIniImage ini;
                ini.LoadFromFile(settingsFile);
                TMisalignedSettings settings;
                ReadMisalignedSettings(ini, settings);
                if (settings.SaveReportAsLstMisaligned)
                    taken.emplace_back(QStringLiteral("report file"), ListingReportPath(listingName));
                if (settings.SaveReportAsUserDefined && !settings.UserDefinedFile.isEmpty())
                    taken.emplace_back(QStringLiteral("report file"), settings.UserDefinedFile);
            }
        } catch (const std::exception&) {
            // The run reads the settings again and says what is wrong with them.
        }
        for (const TOutputRequest& o : outputs)
            for (const auto& [what, file] : taken)
                if (NamesOneFile(o.File, file))
                    return UsageError(QStringLiteral("--output \"%1=%2\" would overwrite the %3 \"%4\"")
                                          .arg(o.Format, o.File, what, file));
    }

    // Read before the run: a baseline that is not understood must stop it, never pass
    // it; the failed run is still documented in every output.
    std::optional<TBaseline> baseline;
    TCheckResult result;
    bool runnable = true;
    if (parser.isSet(baselineOption)) {
        try {
            baseline = ReadBaseline(parser.value(baselineOption));
        } catch (const std::exception& e) {
            result = FailedCheck(listingName, ErrorText(e));
            runnable = false;
        }
    }
    if (runnable) {
        result = RunCheck(request);
        // Said, not refused: an ELF file's sources may have been built in a folder that
        // exists only on the build machine, and paths relative to it are still right.
        if (parser.isSet(sourceRootOption) && !QFileInfo(request.SourceRoot).isDir())
            result.Warnings << QStringLiteral("The source root \"%1\" named by --source-root %2; paths are "
                                              "made relative to it all the same.")
                                   .arg(request.SourceRoot, QFileInfo::exists(request.SourceRoot)
                                                                ? QStringLiteral("is not a folder")
                                                                : QStringLiteral("does not exist"));
        if (baseline && !baseline->Listing.isEmpty() && !NamesOneFile(baseline->Listing, result.ListingPath))
            result.Warnings << QStringLiteral("The baseline \"%1\" was made from the listing \"%2\", not from "
                                              "\"%3\": its findings may not be this listing's.")
                                   .arg(baseline->Path, baseline->Listing, result.ListingPath);
    }

    for (const QString& warning : result.Warnings)
        Err(QStringLiteral("warning: ") + warning);
    if (!result.Notice.isEmpty())
        Err(result.Notice);
    for (const QString& error : result.Errors)
        Err(error);
    for (const QString& note : result.Notes)
        Err(note);
    for (const QString& failure : result.WriteFailures)
        Err(failure);

    std::optional<TBaselineComparison> comparison;
    if (baseline) {
        comparison = CompareWithBaseline(result, *baseline);
        for (const auto& [old, now] : comparison->MatchedByOldName)
            Err(QStringLiteral("\"%1\" in the baseline matched \"%2\" by the name an earlier "
                               "version gave it; write the baseline anew.")
                    .arg(old, now));
    }
    TFormatOptions options;
    options.SourceRoot = parser.value(sourceRootOption);
    options.Baseline = comparison ? &*comparison : nullptr;

    // Output files first, all opened before any is written, so that every document
    // written knows of the files that could not be made.
    std::vector<std::unique_ptr<TOutputFile>> files;
    for (const TOutputRequest& o : outputs) {
        auto file = std::make_unique<TOutputFile>(o.File);
        if (const QString failure = file->Open(); !failure.isEmpty()) {
            Err(failure);
            result.WriteFailures << failure;
            file.reset();
        }
        files.push_back(std::move(file));
    }
    // Every document records every write failure of the run: files are written to
    // temporaries first (pipes, devices and standard output after them, knowing their
    // failures), a file written before a later failure is written again, and the files
    // are committed last. Memory stays that of one streamed document.
    auto fail = [&](size_t i, const QString& failure) {
        Err(failure);
        result.WriteFailures << failure;
        files[i].reset();
    };
    std::vector<qsizetype> failuresKnown(outputs.size(), -1);
    auto writeFile = [&](size_t i) {
        const bool ok = WriteCheckResult(files[i]->Device(), outputs[i].Format, result, options);
        if (const QString failure = files[i]->EndWriting(ok); !failure.isEmpty())
            fail(i, failure);
        else
            failuresKnown[i] = result.WriteFailures.size();
    };
    for (const bool rewritable : {true, false})
        for (size_t i = 0; i < outputs.size(); ++i)
            if (files[i] && files[i]->Rewritable() == rewritable)
                writeFile(i);

    QFile out;
    bool outWritten = out.open(stdout, QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
    outWritten = outWritten && WriteCheckResult(out, format, result, options) && out.flush();
    if (!outWritten) {
        const QString failure = QStringLiteral("Cannot write standard output: %1").arg(out.errorString());
        Err(failure);
        result.WriteFailures << failure;
    }

    for (bool again = true; again;) {
        again = false;
        for (size_t i = 0; i < outputs.size(); ++i) {
            if (!files[i] || !files[i]->Rewritable() || failuresKnown[i] == result.WriteFailures.size())
                continue;
            if (const QString failure = files[i]->Restart(); !failure.isEmpty()) {
                fail(i, failure);
            } else {
                writeFile(i);
            }
            again = true; // the ones written before this one learn of its failure, if any
        }
    }
    QStringList written = result.Written;
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (!files[i])
            continue;
        if (const QString failure = files[i]->Commit(); !failure.isEmpty()) {
            Err(failure);
            result.WriteFailures << failure;
        } else {
            written << outputs[i].File;
        }
    }

    const int code = CheckExitCode(result, options.Baseline);
    if (!parser.isSet(quietOption))
        Err(CheckSummaryLine(result, options, written, code));
    // Every output is written, flushed and closed: end here, without freeing the listing
    // store, the result and Qt's state piece by piece (milliseconds on a large listing).
    files.clear();
    out.close();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

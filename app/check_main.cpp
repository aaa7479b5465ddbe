// quorvane-check: the command-line check without a window, for build servers.
//   quorvane-check [--format text|json|junit|sarif|github|markdown] [--source-root DIR]
//                  [--baseline FILE] <listing> [settings file] [list file] [add|skipadd]
// Exit codes: 0 nothing reported (with a baseline: nothing new), 1 identifiers reported
// (new ones), 2 listing missing, unreadable, not a listing or not tracked, or a state file
// or the baseline unreadable, 64 usage error.

#include "listing/CheckFormats.h"
#include "listing/CheckRun.h"
#include "listing/Listing.h"
#include "platform/Errors.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

constexpr int kExitUsage = 64;

const char* const kUsage =
    "Usage: quorvane-check [--format FMT] [--source-root DIR] [--baseline FILE]\n"
    "                      <listing> [settings file] [list file] [add|skipadd]\n"
    "\n"
    "Checks a compiler listing (.lst) for misaligned global identifiers against the\n"
    "notification list of its tracked entry, as the Quorvane window's command-line\n"
    "run does, without a window. Report files are written as the settings say.\n"
    "\n"
    "Arguments:\n"
    "  listing        the listing file, or a linked ELF file, to check\n"
    "  settings file  used when it exists; else QuorvaneSettings.ini beside the program\n"
    "  list file      used when it exists; else Quorvane.ini beside the program\n"
    "  add|skipadd    \"add\" tracks an untracked listing (the list file is then written);\n"
    "                 anything else leaves it untracked\n"
    "\n"
    "Options:\n"
    "  --format FMT   what goes to standard output: text (default; the report as the\n"
    "                 message box shows it), json, junit (JUnit XML), sarif (SARIF\n"
    "                 2.1.0 for code scanning), github (workflow commands) or\n"
    "                 markdown (a table for a job summary or a review comment)\n"
    "  --source-root DIR  SARIF URIs and github file names relative to DIR\n"
    "                 (default: the current folder)\n"
    "  --baseline FILE  an earlier --format json output: identifiers reported there\n"
    "                 (same name and status) are known, only new ones exit 1\n"
    "  --help         show this help and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "Exit codes: 0 nothing reported (with --baseline: nothing new), 1 identifiers\n"
    "reported (new ones), 2 listing missing, unreadable, not a listing or not tracked,\n"
    "a state file or the baseline unreadable, 64 usage error.\n";

void Out(const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
}

void Err(const QString& text)
{
    const QByteArray bytes = (QStringLiteral("quorvane-check: ") + text + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
}

int UsageError(const QString& text)
{
    Err(text);
    Err(QStringLiteral("try 'quorvane-check --help'"));
    return kExitUsage;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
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
    const QCommandLineOption sourceRootOption(QStringLiteral("source-root"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption baselineOption(QStringLiteral("baseline"), QString(), QStringLiteral("FILE"));
    parser.addOptions({helpOption, versionOption, formatOption, sourceRootOption, baselineOption});

    const QStringList arguments = QCoreApplication::arguments();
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
    const QString format = parser.value(formatOption);
    const QStringList positional = parser.positionalArguments();
    if (!IsCheckFormat(format))
        return UsageError(QStringLiteral("unknown format \"%1\": use text, json, junit, sarif, "
                                         "github or markdown")
                              .arg(format));
    for (const QCommandLineOption* option : {&sourceRootOption, &baselineOption}) {
        if (parser.isSet(*option) && parser.value(*option).isEmpty())
            return UsageError(QStringLiteral("--%1 needs a value").arg(option->names().first()));
    }
    if (positional.isEmpty() || positional.first().isEmpty())
        return UsageError(QStringLiteral("no listing file given"));
    if (positional.size() > 4)
        return UsageError(QStringLiteral("too many arguments (at most 4)"));

    // Read before the run: a baseline that is not understood must stop it, never pass it.
    std::optional<TBaseline> baseline;
    if (parser.isSet(baselineOption)) {
        try {
            baseline = ReadBaseline(parser.value(baselineOption));
        } catch (const std::exception& e) {
            Err(ErrorText(e));
            return 2;
        }
    }

    TCheckRequest request;
    request.Args = TCommandLine(positional);
    request.Locations = TStateLocations::ForThisProcess();
    request.Store = new TListing; // never freed: the process ends without taking it down
    const TCheckResult result = RunCheck(request);

    if (!result.Warning.isEmpty())
        Err(result.Warning);
    for (const QString& error : result.Errors)
        Err(error);
    for (const QString& note : result.Notes)
        Err(note);
    for (const QString& failure : result.WriteFailures)
        Err(failure);

    std::optional<TBaselineComparison> comparison;
    if (baseline)
        comparison = CompareWithBaseline(result, *baseline);
    TFormatOptions options;
    options.SourceRoot = parser.value(sourceRootOption);
    options.Baseline = comparison ? &*comparison : nullptr;
    Out(FormatCheckResult(format, result, options));
    // Every file is written and closed: end here, without freeing the listing store, the
    // result and Qt's state piece by piece (milliseconds on a large listing).
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(CheckExitCode(result, options.Baseline));
}

// quorvane-check: the command-line check without a window, for build servers.
//   quorvane-check [--format text|json|junit|sarif|github|markdown] [--source-root DIR]
//                  [--baseline FILE] <listing> [settings file] [list file] [add|skipadd]
// Exit codes: 0 nothing reported, 1 identifiers reported, 2 listing missing, unreadable
// or not tracked, or a state file unreadable, 64 usage error.

#include "listing/CheckFormats.h"
#include "listing/CheckRun.h"
#include "platform/Errors.h"

#include <QCoreApplication>
#include <cstdio>
#include <optional>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// A large listing still needs some tens of megabytes (its text, offsets and the
// duplicate table). Fresh pages are dear on many (virtual) machines, and a fault per
// small page dearer still, so the heap is reserved in one piece up front and asked
// to be backed by huge pages where the kernel allows it. Reserving costs nothing
// until touched; without huge pages this changes nothing.
void PrepareHeap()
{
#if defined(__linux__) && defined(__GLIBC__)
    constexpr size_t kReserve = size_t(512) << 20;
    mallopt(M_TOP_PAD, int(kReserve));
    mallopt(M_TRIM_THRESHOLD, int(kReserve));
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    void* probe = malloc(size_t(1) << 20); // grows the heap by the reserve
    if (!probe)
        return;
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t from = (reinterpret_cast<uintptr_t>(probe) + page - 1) & ~(page - 1);
    const auto end = reinterpret_cast<uintptr_t>(sbrk(0));
    if (end > from)
        madvise(reinterpret_cast<void*>(from), end - from, MADV_HUGEPAGE);
    free(probe);
#endif
}

} // namespace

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
    "  listing        the listing file to check\n"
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
    "reported (new ones), 2 listing missing, unreadable or not tracked, a state file\n"
    "or the baseline unreadable, 64 usage error.\n";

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
    PrepareHeap();
    QCoreApplication app(argc, argv);
    // The same name as the window, so both find the same state files.
    QCoreApplication::setApplicationName(QStringLiteral("Quorvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORVANE_VERSION));

    QStringList args = QCoreApplication::arguments();
    if (!args.isEmpty())
        args.removeFirst();

    QString format = QStringLiteral("text");
    QString sourceRoot;
    QString baselinePath;
    bool baselineGiven = false;
    QStringList positional;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (optionsEnded || !a.startsWith(QLatin1Char('-')) || a == QLatin1String("-")) {
            positional << a;
        } else if (a == QLatin1String("--")) {
            optionsEnded = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            Out(kUsage);
            return 0;
        } else if (a == QLatin1String("--version")) {
            Out("quorvane-check " QUORVANE_VERSION "\n");
            return 0;
        } else if (a == QLatin1String("--format")) {
            if (i + 1 >= args.size())
                return UsageError(QStringLiteral("--format needs a value: text, json or junit"));
            format = args[++i];
        } else if (a.startsWith(QLatin1String("--format="))) {
            format = a.mid(9);
        } else if (a == QLatin1String("--source-root") || a == QLatin1String("--baseline")) {
            if (i + 1 >= args.size() || args[i + 1].isEmpty())
                return UsageError(QStringLiteral("%1 needs a value").arg(a));
            (a == QLatin1String("--baseline") ? baselinePath : sourceRoot) = args[++i];
            baselineGiven = baselineGiven || a == QLatin1String("--baseline");
        } else {
            return UsageError(QStringLiteral("unknown option \"%1\"").arg(a));
        }
    }
    if (!IsCheckFormat(format))
        return UsageError(QStringLiteral("unknown format \"%1\": use text, json, junit, sarif, "
                                         "github or markdown")
                              .arg(format));
    if (positional.isEmpty() || positional.first().isEmpty())
        return UsageError(QStringLiteral("no listing file given"));
    if (positional.size() > 4)
        return UsageError(QStringLiteral("too many arguments (at most 4)"));

    // Read before the run: a baseline that is not understood must stop it, never pass it.
    std::optional<TBaseline> baseline;
    if (baselineGiven) {
        try {
            baseline = ReadBaseline(baselinePath);
        } catch (const std::exception& e) {
            Err(ErrorText(e));
            return 2;
        }
    }

    TCheckRequest request;
    request.Args = TCommandLine(positional);
    request.Locations = TStateLocations::ForThisProcess();
    const TCheckResult result = RunCheck(request);

    if (!result.Warning.isEmpty())
        Err(result.Warning);
    for (const QString& error : result.Errors)
        Err(error);
    for (const QString& failure : result.WriteFailures)
        Err(failure);

    std::optional<TBaselineComparison> comparison;
    if (baseline)
        comparison = CompareWithBaseline(result, *baseline);
    TFormatOptions options;
    options.SourceRoot = sourceRoot;
    options.Baseline = comparison ? &*comparison : nullptr;
    Out(FormatCheckResult(format, result, options));
    std::fflush(stdout);
    return CheckExitCode(result, options.Baseline);
}

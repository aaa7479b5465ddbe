// Listing parse throughput: ReadListing on a large listing against `wc -l` on the same file.
//
//   bench_parse [LISTING] [--runs N] [--keep]
//
// Without LISTING it generates one (200,000 identifiers in 2,000,000 lines, the same bytes
// as examples/gen_large_listing.py writes) in the temporary folder and removes it at the
// end (--keep leaves it). Timings are the best of N runs (default 5) after a warm-up read
// that brings the file into the page cache; the first ReadListing of the process is shown
// apart, since it is the one that has to fault in fresh memory for the result.

#include "listing/ListingParser.h"
#include "state/LstFile.h"
#include "platform/TextFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------- the generator
// Mirrors examples/gen_large_listing.py line for line.

const char* const kModules[] = {"uart", "spi", "i2c", "can", "adc", "pwm", "motor", "temp",
                                "flash", "rtc", "wdg", "usb", "eth", "dma", "gpio", "timer",
                                "lcd", "keypad", "battery", "modbus", "sched", "crc", "log", "boot"};
const char* const kVarParts[] = {"state", "error_count", "config", "timeout", "flags", "rx_buffer",
                                 "callback", "retry_count", "last_status", "tx_head", "rx_tail",
                                 "ready_bit"};
// Parallel to kVarParts, since one index picks both the name and the size. The 0 belongs to
// "ready_bit", so the listing also has identifiers without a size.
const int kVarSizes[] = {1, 4, 12, 2, 1, 64, 4, 1, 2, 2, 2, 0};
const char* const kConstParts[] = {"default_config", "name", "timeouts", "limits", "lookup_table",
                                   "version"};
// Parallel to kConstParts under the same shared index: "lookup_table" gets 256.
const int kConstSizes[] = {12, 7, 6, 8, 256, 4};
// {0} and {1} are placeholders that Filler replaces with numbers taken from the line counter.
const char* const kAsm[] = {"PUSH     {R4-R6,LR}", "LDR.N    R0,??DataTable{0}",
                            "LDR      R1,[R0, #+4]", "ADDS     R1,R1,#+1", "STR      R1,[R0, #+0]",
                            "UXTB     R0,R0", "CMP      R0,#+{1}", "BNE.N    ??loop_{0}",
                            "BL       Service_{0}", "POP      {R4-R6,PC}"};
constexpr long kModuleCount = std::size(kModules);

std::string Format(const char* format, auto... args)
{
    char buffer[512];
    // snprintf returns the length the full text would have had, or a negative value on error, so
    // the count is clamped to 0..511 before it is used as the length of the copy.
    const int n = std::snprintf(buffer, sizeof buffer, format, args...);
    return std::string(buffer, static_cast<size_t>(std::max(0, std::min(n, int(sizeof buffer) - 1))));
}

void ReplaceAll(std::string& s, const std::string& from, const std::string& to)
{
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // text can't loop forever.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// One line of listing body as a pure function of n, so every run generates the same bytes. Of each
// 16 lines one is a data table entry, one a function header and 14 are instructions. For n = 2 the
// instruction is kAsm[2], at address 08000404 with opcode 3C6E (2 * 40503 = 81006, cut to 16
// bits).
std::string Filler(long n)
{
    if (n % 16 == 0)
        return Format("        \\                     ??DataTable%ld:  DC32 0x%08lX", n,
                      (0x40000000L + n * 4) & 0xFFFFFFFFL);
    if (n % 16 == 1)
        return Format("%6ld  static void Service_%ld(void)", n % 1000000, n);
    std::string a = kAsm[n % long(std::size(kAsm))];
    ReplaceAll(a, "{0}", std::to_string(n % 97));
    ReplaceAll(a, "{1}", std::to_string(n % 251));
    return Format("        \\   %08lX %04lX         %s", (0x08000400L + n * 2) & 0xFFFFFFFFL,
                  (n * 40503) & 0xFFFFL, a.c_str());
}

std::string UpperAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

// Writes filler, the variables section, filler, the constants section and filler again. Three
// quarters of the identifiers are variables. The total is exactly the requested number of lines
// unless the sections alone need more, in which case there is no filler and the file is longer.
bool GenerateListing(const QString& path, long identifiers, long lines)
{
    const long variables = identifiers * 3 / 4;
    const long constants = identifiers - variables;
    // Three heading lines, the variables and a blank line; then three heading lines, the
    // constants, a blank line and the closing comment. This must change along with the put calls
    // below, or the line total is off.
    const long overhead = 3 + variables + 1 + 3 + constants + 2;
    const long fill = std::max(0L, lines - overhead);
    // For 200,000 identifiers in 2,000,000 lines the overhead is 200,009 and fill is 1,799,991:
    // 1,619,991 lines before, 90,000 between and 90,000 after. The last part is a remainder, so
    // rounding loses no line.
    const long before = fill * 9 / 10;
    const long between = (fill - before) / 2;
    const long after = fill - before - between;

    std::FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!f)
        return false;
    auto put = [f](const std::string& line) {
        std::fwrite(line.data(), 1, line.size(), f);
        std::fwrite("\r\n", 1, 2, f);
    };
    // Runs on through all three filler blocks, so the addresses in the filler continue instead of
    // starting again.
    long n = 0;
    for (long k = 0; k < before; ++k)
        put(Filler(n++));
    put("//** Variables locations **");
    put("//ADDRESS    SIZE    VARIABLE");
    put("//----------------------------------------------");
    std::vector<std::string> names;
    names.reserve(size_t(variables));
    long address = 0x20000000L;
    for (long i = 0; i < variables; ++i) {
        const long k = i % long(std::size(kVarParts));
        // The module changes after each full round of name parts: i = 13 gives
        // "g_spi_error_count_13". The trailing i makes every variable name unique.
        std::string name = Format("g_%s_%s_%ld", kModules[(i / long(std::size(kVarParts))) % kModuleCount],
                                  kVarParts[k], i);
        put(Format("0x%08lX [%d] %s", address, kVarSizes[k], name.c_str()));
        // A variable of size 0 still advances the address by 1, otherwise the next one would share
        // its address.
        address += kVarSizes[k] ? kVarSizes[k] : 1;
        names.push_back(std::move(name));
    }
    put("");
    for (long k = 0; k < between; ++k)
        put(Filler(n++));
    put("//** Constants locations **");
    put("//ADDRESS    SIZE    CONSTANT");
    put("//----------------------------------------------");
    address = 0x08010000L;
    for (long i = 0; i < constants; ++i) {
        const long k = i % long(std::size(kConstParts));
        std::string name = Format("k_%s_%s_%ld", kModules[(i / long(std::size(kConstParts))) % kModuleCount],
                                  kConstParts[k], i);
        // Every 1000th constant repeats a variable's name in capitals, which gives names that
        // differ only in letter case. For i = 999 in the default listing that is names[6993],
        // written as "G_MOTOR_TX_HEAD_6993".
        if (i % 1000 == 999 && !names.empty())
            name = UpperAscii(names[size_t((i * 7) % long(names.size()))]);
        put(Format("0x%08lX [%d] %s", address, kConstSizes[k], name.c_str()));
        address += kConstSizes[k];
    }
    put("");
    put("// end of the location sections");
    for (long k = 0; k < after; ++k)
        put(Filler(n++));
    // Closing flushes what is still buffered, so a write that fails only at this point also
    // returns false.
    return std::fclose(f) == 0;
}

// ---------------------------------------------------------------- measuring

double Seconds(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

// Inside single quotes the shell takes everything literally except the quote itself, so each one
// closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
QString ShellQuote(const QString& s)
{
    QString q = s;
    q.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

// The time includes starting the shell. A failing command is reported on stderr, but its time is
// still returned and counts in the results.
double TimeCommand(const QString& command)
{
    QElapsedTimer t;
    t.start();
    const int rc = std::system(command.toLocal8Bit().constData());
    const double s = Seconds(t);
    if (rc != 0)
        std::fprintf(stderr, "command failed (%d): %s\n", rc, command.toLocal8Bit().constData());
    return s;
}

double Best(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}

// Sorts its own copy, so the caller's vector keeps its order. With an even count it takes the
// upper of the two middle values; v must not be empty.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A high-water mark of the whole process: it never falls when memory is released, so the moment of
// the call matters.
long PeakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss; // KiB on Linux
}

void WarmPageCache(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    std::vector<char> buffer(1 << 20);
    // Ends on 0 at the end of the file and on -1 after an error; the data itself is thrown away.
    while (f.read(buffer.data(), qint64(buffer.size())) > 0) {
    }
}

// Rows of the store that are constants (or, with false, variables).
qsizetype Constants(const TListing& store, bool constants)
{
    qsizetype n = 0;
    for (qsizetype row = 0; row < store.Count(); ++row)
        n += (store.Kind(row) == kKindConstant) == constants;
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    QString path;
    int runs = 5;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        // A count that is zero, negative or not a number becomes 1, because Best and Median need
        // at least one value.
        if (a == QLatin1String("--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == QLatin1String("--keep"))
            keep = true;
        else
            path = a;
    }

    bool generated = false;
    if (path.isEmpty()) {
        // The process id in the name keeps two benches running at once from overwriting each
        // other's listing.
        path = QDir::temp().filePath(QStringLiteral("quorvane_bench_%1.lst").arg(::getpid()));
        QElapsedTimer t;
        t.start();
        if (!GenerateListing(path, 200000, 2000000)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        generated = true;
        std::printf("generated %s in %.2f s\n", qPrintable(path), Seconds(t));
    }
    const double megabytes = double(QFileInfo(path).size()) / 1e6;
    WarmPageCache(path);

    // `wc -l` through the shell, and the same shell start with nothing to count.
    const QString wc = QStringLiteral("wc -l %1 > /dev/null").arg(ShellQuote(path));
    // Its time is subtracted from that of the real count in the last ratio, which leaves roughly
    // the counting alone.
    const QString wcEmpty = QStringLiteral("wc -l /dev/null > /dev/null");
    std::vector<double> wcTimes, spawnTimes;
    for (int r = 0; r < runs; ++r) {
        wcTimes.push_back(TimeCommand(wc));
        spawnTimes.push_back(TimeCommand(wcEmpty));
    }
    std::printf("wc -l output: ");
    // The child process writes straight to the same output, so the label has to leave this
    // process's buffer first.
    std::fflush(stdout);
    std::system(QStringLiteral("wc -l %1").arg(ShellQuote(path)).toLocal8Bit().constData());

    // ReadListing into the store: the first run of the process apart, then the best of the runs.
    std::vector<double> readTimes;
    TListing store;
    double firstRun = 0;
    for (int r = 0; r < runs + 1; ++r) {
        TListing fresh;
        QElapsedTimer t;
        t.start();
        ReadListing(path, fresh);
        // Read before the move below, so handing over the result and dropping the previous one are
        // not timed.
        const double s = Seconds(t);
        if (r == 0)
            firstRun = s;
        else
            readTimes.push_back(s);
        store = std::move(fresh);
    }
    // Has to be taken before the QStringList road, whose own memory would otherwise raise the
    // peak.
    const long rssAfterRead = PeakRssKiB();
    // The QStringList road: ReadTextFileLines + ParseListing (what a caller holding lines does).
    QElapsedTimer t;
    t.start();
    double linesTime = 0;
    qsizetype lineCount = 0;
    {
        const QStringList lines = ReadTextFileLines(path);
        lineCount = lines.size();
        TListing result;
        ParseListing(lines, result);
        linesTime = Seconds(t);
        // A cheap cross-check of the two roads: the row count and the last name only.
        if (result.Count() != store.Count() || result.Name(result.Count() - 1) != store.Name(store.Count() - 1))
            std::fprintf(stderr, "MISMATCH between ParseListing and ReadListing\n");
    }

    // Lookups over the result: index build, 20,000-name re-evaluation.
    t.restart();
    store.FindRow(QStringLiteral("x")); // builds the name index
    const double indexTime = Seconds(t);
    QStringList tracked;
    // Every tenth row up to 20,000 names, which is exactly what 200,000 rows supply. The name
    // added afterwards covers a lookup that finds nothing.
    for (qsizetype i = 0; i < store.Count() && tracked.size() < 20000; i += 10)
        tracked << store.Name(i);
    tracked << QStringLiteral("not_in_the_listing");
    TListOfLstFiles list;
    list.AddLstFile(path, tracked, {}, {}, {}, {}, 0);
    t.restart();
    list.Reevaluate(0, store);
    const double reevaluateTime = Seconds(t);

    const double wcBest = Best(wcTimes);
    const double spawnBest = Best(spawnTimes);
    const double readBest = Best(readTimes);
    std::printf("file: %.1f MB, %lld lines, %lld identifiers (%lld V, %lld C)\n", megabytes,
                static_cast<long long>(lineCount), static_cast<long long>(store.Count()),
                static_cast<long long>(Constants(store, false)), static_cast<long long>(Constants(store, true)));
    std::printf("wc -l (via sh)          best %7.1f ms  median %7.1f ms  %7.0f MB/s\n", wcBest * 1e3,
                Median(wcTimes) * 1e3, megabytes / wcBest);
    std::printf("  sh + wc on /dev/null  best %7.1f ms (process start)\n", spawnBest * 1e3);
    std::printf("ReadListing             best %7.1f ms  median %7.1f ms  %7.0f MB/s\n", readBest * 1e3,
                Median(readTimes) * 1e3, megabytes / readBest);
    std::printf("  first run in process       %7.1f ms  %7.0f MB/s\n", firstRun * 1e3, megabytes / firstRun);
    // The lower bound keeps the divisor positive when timing noise makes the empty command as slow
    // as the real one.
    std::printf("ratio ReadListing / wc -l:  %.2f (best), %.2f (first run); against wc minus process start: %.2f\n",
                readBest / wcBest, firstRun / wcBest, readBest / std::max(1e-9, wcBest - spawnBest));
    std::printf("ReadTextFileLines + ParseListing (QStringList road): %.1f ms\n", linesTime * 1e3);
    std::printf("name index build: %.1f ms; Reevaluate %lld names: %.1f ms\n", indexTime * 1e3,
                static_cast<long long>(tracked.size()), reevaluateTime * 1e3);
    std::printf("peak RSS: after ReadListing runs %.1f MiB, at the end %.1f MiB\n", rssAfterRead / 1024.0,
                PeakRssKiB() / 1024.0);

    // A listing given on the command line is never removed, with or without --keep.
    if (generated && !keep)
        QFile::remove(path);
    return 0;
}

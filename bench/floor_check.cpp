// floor_check: the work of `quorvane-check LISTING` written plainly, in C++ without Qt,
// to learn what this machine can do: the floor that bench_check measures the check
// against. Its report file and standard output are byte for byte those of
// quorvane-check (text format) on ASCII listings such as bench_check's; it is no
// second implementation to ship: no encodings, no ELF files, no adding, no formats.
//
//   floor_check LISTING [settings file] [list file]
// State files as quorvane-check finds them: the arguments when those files exist, else
// QuorvaneSettings.ini and Quorvane.ini beside this executable.
//
// The work: both location sections found, every entry line cut and judged, names equal
// but for letter case dropped (variables before constants), the notification list
// loaded, the report selected, written through a temporary file (fdatasync, rename)
// and shown on standard output with why each finding sits where it does (the object
// before it by address, the gap) and what to do about it.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using std::string;
using std::string_view;

[[noreturn]] void Fail(const string& what)
{
    std::fprintf(stderr, "floor_check: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(2);
}

bool Exists(const string& path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

string ReadSmallFile(const string& path)
{
    string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return bytes; // absent: an empty image
    char buffer[65536];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, size_t(got));
    ::close(fd);
    return bytes;
}

char LowerAz(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

bool EqualFoldingAz(string_view a, string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAz(a[i]) != LowerAz(b[i]))
            return false;
    return true;
}

string_view Trim(string_view s)
{
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32)
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32)
        s.remove_suffix(1);
    return s;
}

// The INI text as (section, key, value) views, first key wins within a section.
struct IniEntry {
    string_view section, key, value;
};

std::vector<IniEntry> ParseIni(const string& text, string_view onlySection)
{
    std::vector<IniEntry> entries;
    string_view current;
    bool wanted = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == string::npos)
            end = text.size();
        const string_view line = Trim(string_view(text).substr(start, end - start));
        start = end + (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
        if (line.empty() || line[0] == ';')
            continue;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            current = Trim(line.substr(1, line.size() - 2));
            wanted = EqualFoldingAz(current, onlySection);
            continue;
        }
        if (!wanted)
            continue;
        const size_t eq = line.find('=');
        if (eq == 0 || eq == string_view::npos)
            continue;
        entries.push_back({current, Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))});
    }
    return entries;
}

const IniEntry* FindKey(const std::vector<IniEntry>& entries, string_view key)
{
    for (const IniEntry& e : entries)
        if (EqualFoldingAz(e.key, key))
            return &e;
    return nullptr;
}

long long IniInteger(const std::vector<IniEntry>& entries, string_view key, long long def)
{
    const IniEntry* e = FindKey(entries, key);
    if (!e || e->value.empty())
        return def;
    char* end = nullptr;
    const string value(e->value);
    const long long v = std::strtoll(value.c_str(), &end, 10);
    return *end == 0 ? v : def;
}

// ------------------------------------------------------------------ the listing

constexpr string_view kVariablesTitle = "//** Variables locations **";
constexpr string_view kConstantsTitle = "//** Constants locations **";

enum Status : uint8_t { kNotFound, kAligned, kOdd, kDWord };

uint8_t StatusOf(string_view line)
{
    if (line.size() < 2 || line[0] != '0' || line[1] != 'x')
        return kNotFound;
    size_t end = 2;
    while (end < line.size() && static_cast<unsigned char>(line[end]) > 32)
        ++end;
    const char last = line[end - 1];
    if (std::strchr("13579BDFbdf", last) && last != 0)
        return kOdd;
    if (end == 10 && !(last == '0' || last == '4' || last == '8' || last == 'C' || last == 'c'))
        return kDWord;
    return kAligned;
}

// A growing array of plain values. realloc, because a large block grows in place or is
// moved by remapping its pages, never by copying them into fresh ones.
template <class T>
struct Array {
    T* data = nullptr;
    size_t size = 0, capacity = 0;
    void Append(const T* values, size_t n)
    {
        if (size + n > capacity) {
            capacity = std::max(size + n, capacity ? capacity * 2 : 4096);
            data = static_cast<T*>(std::realloc(data, capacity * sizeof(T)));
            if (!data)
                Fail("out of memory");
        }
        std::memcpy(data + size, values, n * sizeof(T));
        size += n;
    }
    void Push(T value) { Append(&value, 1); }
    T operator[](size_t i) const { return data[i]; }
};

// The rows of one section: fields back to back in text, four offsets per row.
struct Rows {
    Array<char> text;
    Array<uint32_t> offsets; // per row: name, address, size begin, and end
    Array<uint8_t> status;
    size_t Count() const { return status.size; }
    string_view Field(size_t row, int k) const
    {
        return string_view(text.data + offsets[4 * row + k], offsets[4 * row + k + 1] - offsets[4 * row + k]);
    }
    void Add(string_view line)
    {
        const size_t rb = line.find(']');
        const string_view name = Trim(rb == string_view::npos ? line : line.substr(rb + 1));
        const size_t lb = line.find('[');
        const string_view address = lb == string_view::npos ? string_view() : Trim(line.substr(0, lb));
        string_view size = lb == string_view::npos ? line : line.substr(lb + 1);
        size = size.substr(0, size.find(']'));
        const uint32_t at[4] = {uint32_t(text.size), uint32_t(text.size + name.size()),
                                uint32_t(text.size + name.size() + address.size()),
                                uint32_t(text.size + name.size() + address.size() + size.size())};
        text.Append(name.data(), name.size());
        text.Append(address.data(), address.size());
        text.Append(size.data(), size.size());
        offsets.Append(at, 4);
        status.Push(StatusOf(line));
    }
};

struct Section {
    explicit Section(string_view t) : title(t) {}
    string_view title;
    int phase = 0; // 0 searching, 1-2 heads, 3 first entry, 4 entries, 5 done
    Rows rows;
    // Takes the next line of the file.
    void Step(string_view line)
    {
        switch (phase) {
        case 0:
            if (!line.empty() && line[0] == '/' && line.substr(0, title.size()) == title)
                phase = 1;
            return;
        case 1:
        case 2:
            ++phase;
            return;
        case 3:
            rows.Add(line);
            phase = 4;
            return;
        case 4:
            if (line.find("0x") != string_view::npos)
                rows.Add(line);
            else
                phase = 5;
            return;
        }
    }
};

// Case-insensitive (ASCII) hash of a name.
uint64_t Mix(uint64_t h)
{
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
}

uint64_t FoldedHash(string_view s)
{
    uint64_t h = 1469598103934665603ull;
    for (char c : s)
        h = (h ^ uint8_t(LowerAz(c))) * 1099511628211ull;
    return Mix(h);
}

uint64_t ExactHash(string_view s)
{
    uint64_t h = 1469598103934665603ull;
    for (char c : s)
        h = (h ^ uint8_t(c)) * 1099511628211ull;
    return Mix(h);
}

// Open addressing over numbered keys, each slot with its key's hash, so that a probe
// compares keys only when the hashes agree.
struct Table {
    struct Slot {
        uint32_t hash;
        int32_t key; // -1: empty
    };
    std::vector<Slot> slots;
    explicit Table(size_t count)
    {
        size_t n = 16;
        while (n < count * 2)
            n *= 2;
        slots.assign(n, Slot{0, -1});
    }
    // The slot where a key of hash h stands, or the empty one where it would go;
    // equal(j) compares with key j.
    template <class Equal>
    Slot& Probe(uint64_t h, Equal&& equal)
    {
        const size_t mask = slots.size() - 1;
        const uint32_t tag = uint32_t(h >> 32);
        size_t s = h & mask;
        while (slots[s].key >= 0 && !(slots[s].hash == tag && equal(slots[s].key)))
            s = (s + 1) & mask;
        slots[s].hash = tag;
        return slots[s];
    }
};

void WriteAll(int fd, const string& bytes, const string& path)
{
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0)
            Fail("write " + path);
        done += size_t(n);
    }
}

// A temporary beside the file, written, synced and renamed over it.
void SaveFile(const string& path, const string& bytes)
{
    string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        Fail("create " + temporary);
    ::fchmod(fd, 0644);
    WriteAll(fd, bytes, temporary);
    if (::fdatasync(fd) != 0 || ::close(fd) != 0)
        Fail("sync " + temporary);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        Fail("rename " + temporary);
}

// "0x" and 1 to 16 hexadecimal digits, else none.
bool HexNumber(string_view text, uint64_t& value)
{
    if (text.size() < 3 || text.size() > 18 || text[0] != '0' || text[1] != 'x')
        return false;
    value = 0;
    for (char c : text.substr(2)) {
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0)
            return false;
        value = value << 4 | uint64_t(d);
    }
    return true;
}

// A size as the listing writes it: decimal, or "0x" and hexadecimal digits.
bool SizeNumber(string_view text, uint64_t& value)
{
    if (text.starts_with("0x"))
        return HexNumber(text, value);
    if (text.empty() || text.size() > 19)
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + uint64_t(c - '0');
    }
    return true;
}

string Timestamp()
{
    const time_t now = std::time(nullptr);
    tm local;
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text,
                  local.tm_hour == 0 && local.tm_min == 0 && local.tm_sec == 0 ? "%Y.%m.%d" : "%Y.%m.%d %H:%M:%S",
                  &local);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: floor_check LISTING [settings file] [list file]\n");
        return 64;
    }
    const string listing = argv[1];
    char self[4096];
    const ssize_t selfLength = ::readlink("/proc/self/exe", self, sizeof self - 1);
    string exeDir = selfLength > 0 ? string(self, size_t(selfLength)) : string(argv[0]);
    exeDir.resize(exeDir.rfind('/') == string::npos ? 0 : exeDir.rfind('/'));
    const string settingsPath = argc > 2 && Exists(argv[2]) ? argv[2] : exeDir + "/QuorvaneSettings.ini";
    const string listPath = argc > 3 && Exists(argv[3]) ? argv[3] : exeDir + "/Quorvane.ini";

    // The listing, through a reused buffer, until both sections ended: line by line
    // from a title on, and from "/" to "/" before.
    Section variables(kVariablesTitle), constants(kConstantsTitle);
    const int fd = ::open(listing.c_str(), O_RDONLY);
    if (fd < 0)
        Fail("open " + listing);
    std::vector<char> buffer(256 * 1024);
    bool firstRead = true;
    bool walking = false;   // inside a title, its heads or its entries: line by line
    bool afterBreak = true; // the byte before p ends a line
    size_t filled = 0;
    bool eof = false;
    while (!eof && !(variables.phase == 5 && constants.phase == 5)) {
        if (filled == buffer.size())
            buffer.resize(buffer.size() * 2);
        const ssize_t got = ::read(fd, buffer.data() + filled, buffer.size() - filled);
        if (got < 0)
            Fail("read " + listing);
        eof = got == 0;
        if (firstRead && std::memchr(buffer.data(), 0, std::min<size_t>(size_t(got), 8192))) {
            std::fprintf(stderr, "floor_check: binary file %s\n", listing.c_str());
            return 2;
        }
        firstRead = false;
        filled += size_t(got);
        const char* p = buffer.data();
        const char* end = p + filled;
        for (;;) {
            if (!walking) {
                // Until a title: only a "/" that starts a line can begin one.
                const char* slash = p;
                for (;;) {
                    slash = static_cast<const char*>(std::memchr(slash, '/', size_t(end - slash)));
                    if (!slash || (slash == p ? afterBreak : slash[-1] == '\n' || slash[-1] == '\r'))
                        break;
                    ++slash;
                }
                if (!slash) {
                    afterBreak = end > p ? end[-1] == '\n' || end[-1] == '\r' : afterBreak;
                    p = end;
                    break;
                }
                if (size_t(end - slash) < kVariablesTitle.size() && !eof) {
                    afterBreak = slash > p ? slash[-1] == '\n' || slash[-1] == '\r' : afterBreak;
                    p = slash; // the title may go on in the next read
                    break;
                }
                const string_view head(slash, std::min(size_t(end - slash), kVariablesTitle.size()));
                p = slash;
                afterBreak = true;
                if (!(variables.phase == 0 && head == kVariablesTitle) && !(constants.phase == 0 && head == kConstantsTitle)) {
                    p = slash + 1;
                    afterBreak = false;
                    continue;
                }
                walking = true;
            }
            const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            if (!lf)
                lf = end;
            const char* cr = static_cast<const char*>(std::memchr(p, '\r', size_t(lf - p)));
            const char* brk = cr ? cr : lf;
            if (brk == end && !eof)
                break;
            if (brk == end && p == end)
                break;
            const string_view line(p, size_t(brk - p));
            if (variables.phase != 5)
                variables.Step(line);
            if (constants.phase != 5)
                constants.Step(line);
            walking = (variables.phase >= 1 && variables.phase <= 4) || (constants.phase >= 1 && constants.phase <= 4);
            if (brk == end) {
                p = end;
                break;
            }
            const char* next = brk + 1;
            if (*brk == '\r') {
                if (next == end && !eof)
                    break; // CR LF may be cut here
                if (next < end && *next == '\n')
                    ++next;
            }
            p = next;
            afterBreak = true;
        }
        filled = size_t(end - p);
        std::memmove(buffer.data(), p, filled);
    }
    ::close(fd);
    if (variables.phase == 0 && constants.phase == 0) {
        std::fprintf(stderr, "floor_check: no location table in %s\n", listing.c_str());
        return 2;
    }

    // Names equal but for case: the first stays, variables before constants.
    struct Row {
        const Rows* rows;
        uint32_t row;
    };
    std::vector<Row> kept;
    {
        const size_t total = variables.rows.Count() + constants.rows.Count();
        Table names(total);
        kept.reserve(total);
        for (const Rows* rows : {&variables.rows, &constants.rows}) {
            for (size_t r = 0; r < rows->Count(); ++r) {
                const string_view name = rows->Field(r, 0);
                Table::Slot& slot = names.Probe(FoldedHash(name), [&](int32_t j) {
                    return EqualFoldingAz(kept[size_t(j)].rows->Field(kept[size_t(j)].row, 0), name);
                });
                if (slot.key >= 0)
                    continue;
                slot.key = int32_t(kept.size());
                kept.push_back({rows, uint32_t(r)});
            }
        }
    }

    // Settings and the tracked entry's notification list.
    const string settingsText = ReadSmallFile(settingsPath);
    const std::vector<IniEntry> settings = ParseIni(settingsText, "Settings");
    auto flag = [&](string_view key) { return IniInteger(settings, key, 0) != 0; };
    const bool toListingFile = flag("SaveReportAsLstMisaligned"), toUserFile = flag("SaveReportAsUserDefined");
    const bool addresses = flag("SaveAddressesAndSizes"), headers = flag("SaveHeaders"), blank = flag("SaveBlankLine");
    const bool all = flag("ReportOnAllMisaligned"), timestamp = flag("StartReportWithTimestamp");
    const IniEntry* userFile = FindKey(settings, "UserDefinedFile");
    const string listText = ReadSmallFile(listPath);
    const std::vector<IniEntry> entry = ParseIni(listText, listing);
    if (entry.empty()) {
        std::fprintf(stderr, "floor_check: %s is not tracked\n", listing.c_str());
        return 2;
    }
    const long long type = IniInteger(entry, "NotificationType", 0);
    std::vector<string_view> listed;
    for (const IniEntry& e : entry)
        if (e.key.size() > 3 && EqualFoldingAz(e.key.substr(0, 3), "Id_"))
            listed.push_back(e.value);
    Table listedIndex(listed.size());
    for (size_t i = 0; i < listed.size(); ++i) {
        Table::Slot& slot = listedIndex.Probe(ExactHash(listed[i]), [&](int32_t j) { return listed[size_t(j)] == listed[i]; });
        if (slot.key < 0)
            slot.key = int32_t(i);
    }

    // Selection and the body.
    string body; // CR LF lines
    string shown = "Misaligned identifiers: \n";
    std::vector<size_t> reported; // indexes into kept, in the report's order
    size_t reportedCount = 0;
    auto line = [&](string_view text) {
        body += text;
        body += "\r\n";
        shown += text;
        shown += '\n';
    };
    const bool plain = !addresses && !headers && !blank;
    auto reportKind = [&](const Rows* kind) {
        string text;
        for (const Row& r : kept) {
            if (kind && r.rows != kind)
                continue;
            if (r.rows->status[r.row] == kAligned)
                continue;
            const string_view name = r.rows->Field(r.row, 0);
            if (name.empty() || name.starts_with(kVariablesTitle) || name.starts_with(kConstantsTitle))
                continue;
            if (!all) {
                const bool isListed = listedIndex.Probe(ExactHash(name), [&](int32_t j) { return listed[size_t(j)] == name; }).key >= 0;
                if (isListed != (type == 0))
                    continue;
            }
            ++reportedCount;
            reported.push_back(size_t(&r - kept.data()));
            if (!addresses) {
                line(name);
                continue;
            }
            text.assign(r.rows->Field(r.row, 1));
            text += " [";
            text += r.rows->Field(r.row, 2);
            text += "] ";
            text += name;
            line(text);
        }
    };
    if (plain) {
        reportKind(nullptr);
    } else {
        if (headers) {
            line(kVariablesTitle);
            line("//ADDRESS    SIZE    VARIABLE");
            line("//----------------------------------------------");
        }
        reportKind(&variables.rows);
        if (blank)
            line("");
        if (headers) {
            line(kConstantsTitle);
            line("//ADDRESS    SIZE    CONSTANT");
            line("//----------------------------------------------");
        }
        reportKind(&constants.rows);
    }
    // Standard output goes on with why each one sits where it does: the object right
    // before it by address in its own table, and what to do about it.
    if (!reported.empty()) {
        const size_t n = kept.size();
        std::vector<uint64_t> address(n);
        std::vector<uint8_t> hasAddress(n);
        for (size_t k = 0; k < n; ++k)
            hasAddress[k] = HexNumber(kept[k].rows->Field(kept[k].row, 1), address[k]);
        std::vector<int32_t> before(n, -1);
        bool ordered = true;
        for (size_t k = 0, last = SIZE_MAX; k < n && ordered; ++k) {
            if (!hasAddress[k])
                continue;
            if (last != SIZE_MAX && kept[last].rows == kept[k].rows) {
                if (address[k] < address[last])
                    ordered = false;
                else
                    before[k] = int32_t(last);
            }
            last = k;
        }
        if (!ordered) {
            std::vector<uint32_t> order;
            for (size_t k = 0; k < n; ++k)
                if (hasAddress[k])
                    order.push_back(uint32_t(k));
            const Rows* first = &variables.rows;
            std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
                const bool sa = kept[a].rows != first, sb = kept[b].rows != first;
                if (sa != sb)
                    return sa < sb;
                return address[a] != address[b] ? address[a] < address[b] : a < b;
            });
            std::fill(before.begin(), before.end(), -1);
            for (size_t i = 1; i < order.size(); ++i)
                if (kept[order[i - 1]].rows == kept[order[i]].rows)
                    before[order[i]] = int32_t(order[i - 1]);
        }
        const string align = "align it to 4 bytes where it is declared";
        shown += "\nWhy and fix:\n";
        for (size_t k : reported) {
            const Row& r = kept[k];
            string why, fix;
            const bool misaligned = r.rows->status[r.row] != kNotFound;
            if (hasAddress[k]) {
                const int32_t b = before[k];
                if (b < 0) {
                    why = "first in its section";
                    if (misaligned)
                        fix = "the first object of its section starts at " + string(r.rows->Field(r.row, 1))
                              + ", not a multiple of 4: align the section's start in the linker script, or " + align;
                } else {
                    const Row& p = kept[size_t(b)];
                    why = "after " + string(p.rows->Field(p.row, 0)) + " at " + string(p.rows->Field(p.row, 1)) + " ["
                          + string(p.rows->Field(p.row, 2)) + "]";
                    uint64_t size = 0;
                    const bool sized = SizeNumber(p.rows->Field(p.row, 2), size);
                    const bool known = sized && size <= address[k] - address[size_t(b)];
                    const uint64_t gap = known ? address[k] - address[size_t(b)] - size : 0;
                    if (known)
                        why += ", gap " + std::to_string(gap) + (gap == 1 ? " byte" : " bytes");
                    else if (sized)
                        why += ", overlapping it";
                    if (misaligned)
                        fix = known && gap == 0 ? "it follows " + string(p.rows->Field(p.row, 0))
                                                      + " with no gap, so nothing asks for more alignment: " + align
                                                : align;
                }
            } else if (misaligned) {
                fix = align;
            }
            shown += r.rows->Field(r.row, 0);
            shown += ": ";
            shown += why.empty() && fix.empty() ? "its address is not a hexadecimal number"
                     : why.empty() || fix.empty() ? why + fix
                                                  : why + "; " + fix;
            shown += '\n';
        }
    }
    auto save = [&](const string& path) { SaveFile(path, (timestamp ? Timestamp() + "\r\n" : string()) + body); };
    if (toUserFile)
        save(userFile ? string(userFile->value) : string());
    if (toListingFile)
        save(listing + ".misaligned");
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    return reportedCount > 0 ? 1 : 0;
}

// floor_check: the work of `quorvane-check LISTING` written plainly, in C++ without Qt,
// to learn what this machine can do: the floor that bench_check measures the check
// against. Its report file and standard output are byte for byte those of
// quorvane-check (text format) on ASCII listings; it is no second implementation to
// ship: no encodings, no ELF files, no pipes, no adding, no formats.
//
//   floor_check LISTING [settings file] [list file]
// State files as quorvane-check finds them: the arguments when those files exist, else
// QuorvaneSettings.ini and Quorvane.ini beside this executable. The tracked entry is the
// list file's section named as argument 1 or as its real path (letter case aside).
//
// The work: both location sections found, every entry line cut and judged, names equal
// but for letter case dropped (variables before constants), the notification list
// loaded, the report selected, written through a temporary file (fdatasync, rename)
// and shown on standard output with why each finding sits where it does (the object
// before it by address, the gap) and what to do about it.
//
// How, since on a virtual machine a fresh page of memory costs far more than the bytes
// on it: the file is read once through one reused buffer and reading stops once both
// sections have ended; outside a section only a "/" that starts a line is looked at (64
// bytes at a time), inside one a short line is classified in one go (bit masks); each
// kept line is one compact record in its section's arena (a hex address of one letter
// case is kept as a number); names are hashed once the row count is known, into a table
// sized for it whose slots hold a part of the hash beside the record, probed a few rows
// behind a prefetch, and the same hash finds a misaligned row's name among the listed
// ones; the report is formatted from the records into the buffer the file was read
// through; no destructors run at the end.
//
// FLOOR_PHASES=1 in the environment prints the time and fresh-page faults of each
// phase on standard error; FLOOR_HUGEPAGES=1 asks for 2 MiB pages for the arenas and
// tables (an experiment: it changes only what fresh memory costs).

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using std::string;
using std::string_view;

[[noreturn]] void Fail(const string& what)
{
    std::fprintf(stderr, "floor_check: %s: %s\n", what.c_str(), std::strerror(errno));
    _exit(2);
}

[[noreturn]] void Refuse(const string& what)
{
    std::fprintf(stderr, "floor_check: %s\n", what.c_str());
    _exit(2);
}

bool Exists(const string& path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// ------------------------------------------------------------------ phases

// FLOOR_PHASES=1 in the environment: the time and fresh-page faults of each phase on
// standard error, to see where the floor's own time goes.
struct Phases {
    bool on = std::getenv("FLOOR_PHASES") != nullptr;
    double readMs = 0; // inside read(), counted apart from the phase that calls it
    long readFaults = 0;
    double last = Now();
    long lastFaults = Faults();
    static double Now()
    {
        timespec t;
        ::clock_gettime(CLOCK_MONOTONIC, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }
    static long Faults()
    {
        rusage u;
        ::getrusage(RUSAGE_SELF, &u);
        return u.ru_minflt + u.ru_majflt;
    }
    void Mark(const char* phase)
    {
        if (!on)
            return;
        const double now = Now();
        const long faults = Faults();
        std::fprintf(stderr, "%-28s %7.2f ms %6ld faults\n", phase, now - last, faults - lastFaults);
        last = now;
        lastFaults = faults;
    }
} phases;

// ------------------------------------------------------------------ memory

// A growing run of bytes: address space taken up front, pages touched only as they are
// written, grown by remapping (never by copying into fresh pages).
struct Block {
    char* base = nullptr;
    size_t used = 0, reserved = 0;
    char* Need(size_t n)
    {
        if (used + n > reserved)
            Grow(used + n);
        return base + used;
    }
    void Grow(size_t need)
    {
        size_t r = reserved ? reserved * 2 : size_t(64) << 20;
        while (r < need + 4096)
            r *= 2;
        void* p = base ? ::mremap(base, reserved, r, MREMAP_MAYMOVE)
                       : ::mmap(nullptr, r, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED)
            Fail("out of memory");
        base = static_cast<char*>(p);
        reserved = r;
        if (hugePages)
            ::madvise(base, r, MADV_HUGEPAGE);
    }
    // FLOOR_HUGEPAGES=1: 2 MiB pages asked for, to see what the 4 KiB ones cost.
    static inline const bool hugePages = std::getenv("FLOOR_HUGEPAGES") != nullptr;
};

// ------------------------------------------------------------------ bytes

inline uint64_t Load64(const char* p)
{
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// The n (< 8) bytes at p, the rest zero. Reads 8 bytes: every name lies where at least
// 8 more bytes can be read after it (a buffer's padding, an arena's room).
inline uint64_t LoadTail(const char* p, size_t n)
{
    return Load64(p) & ((uint64_t(1) << (8 * n)) - 1);
}

// ASCII A-Z to a-z in each byte of w, other bytes unchanged.
inline uint64_t FoldWord(uint64_t w)
{
    constexpr uint64_t ones = 0x0101010101010101ull;
    const uint64_t low7 = w & (0x7F * ones);
    const uint64_t atLeastA = low7 + (0x80 - 'A') * ones;
    const uint64_t aboveZ = low7 + (0x80 - 'Z' - 1) * ones;
    const uint64_t upper = (atLeastA ^ aboveZ) & ~w & (0x80 * ones);
    return w | (upper >> 2);
}

inline uint64_t Mix(uint64_t h)
{
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    h ^= h >> 32;
    return h;
}

// The hash of a name with letter case folded: one hash for the duplicate test and the
// look-up of listed names (whose equality is then tested with case).
uint64_t FoldedHash(const char* s, size_t n)
{
    uint64_t h = n * 0x9E3779B97F4A7C15ull;
    for (; n >= 8; s += 8, n -= 8)
        h = std::rotl((h ^ FoldWord(Load64(s))) * 0x9E3779B97F4A7C15ull, 27);
    if (n)
        h = (h ^ FoldWord(LoadTail(s, n))) * 0x9E3779B97F4A7C15ull;
    return Mix(h);
}

bool EqualFolded(const char* a, const char* b, size_t n)
{
    for (; n >= 8; a += 8, b += 8, n -= 8)
        if (FoldWord(Load64(a)) != FoldWord(Load64(b)))
            return false;
    return n == 0 || FoldWord(LoadTail(a, n)) == FoldWord(LoadTail(b, n));
}

// For INI keys and section names (no room promised after them).
bool EqualFoldingAz(string_view a, string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if ((a[i] >= 'A' && a[i] <= 'Z' ? a[i] + 32 : a[i]) != (b[i] >= 'A' && b[i] <= 'Z' ? b[i] + 32 : b[i]))
            return false;
    return true;
}

constexpr uint8_t kNotHex = 0xFF;
constexpr auto kHexDigits = [] {
    struct {
        uint8_t v[256];
    } t{};
    for (int c = 0; c < 256; ++c)
        t.v[c] = c >= '0' && c <= '9' ? uint8_t(c - '0')
                 : c >= 'a' && c <= 'f' ? uint8_t(c - 'a' + 10)
                 : c >= 'A' && c <= 'F' ? uint8_t(c - 'A' + 10)
                                        : kNotHex;
    return t;
}();

// "0x" and 1 to 16 hexadecimal digits, else none.
bool HexNumber(const char* s, size_t n, uint64_t& value)
{
    if (n < 3 || n > 18 || s[0] != '0' || s[1] != 'x')
        return false;
    value = 0;
    for (size_t i = 2; i < n; ++i) {
        const uint8_t d = kHexDigits.v[uint8_t(s[i])];
        if (d == kNotHex)
            return false;
        value = value << 4 | d;
    }
    return true;
}

// A size as the listing writes it: decimal, or "0x" and hexadecimal digits.
bool SizeNumber(const char* s, size_t n, uint64_t& value)
{
    if (n >= 2 && s[0] == '0' && s[1] == 'x')
        return HexNumber(s, n, value);
    if (n == 0 || n > 19)
        return false;
    value = 0;
    for (size_t i = 0; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        value = value * 10 + uint64_t(s[i] - '0');
    }
    return true;
}

// ------------------------------------------------------------------ reading

// A file read through one buffer. The unread rest [at, end) moves to the front before
// each read; the byte before at stays readable (a line start is a byte after CR or LF).
struct Reader {
    static constexpr size_t kChunk = 128 * 1024;
    static constexpr size_t kFront = 64; // room for the byte before, and aligned loads
    static constexpr size_t kPad = 64;   // wide loads may run past the end
    int fd = -1;
    Block block;
    char* data = nullptr; // block.base + kFront
    size_t capacity = kChunk;
    const char* at = nullptr;
    const char* end = nullptr;
    bool eof = false;
    bool first = true;

    void Open(const string& path)
    {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            Fail("open " + path);
        if (!data) {
            block.Need(kFront + capacity + kPad);
            data = block.base + kFront;
        }
        data[-1] = '\n'; // the file's start is a line start
        at = end = data;
        eof = false;
        first = true;
    }
    // Keeps [keep, end) and reads more after it. False at the end of the file.
    bool More(const char* keep, const string& path)
    {
        const size_t kept = size_t(end - keep);
        const char before = keep[-1];
        if (kept == capacity) { // one line fills the buffer
            capacity *= 2;
            block.Need(kFront + capacity + kPad);
            const size_t keepAt = size_t(keep - data);
            data = block.base + kFront;
            keep = data + keepAt;
        }
        std::memmove(data, keep, kept);
        data[-1] = before;
        at = data;
        end = data + kept;
        if (eof)
            return false;
        const double t0 = phases.on ? Phases::Now() : 0;
        const long f0 = phases.on ? Phases::Faults() : 0;
        ssize_t got;
        do
            got = ::read(fd, data + kept, capacity - kept);
        while (got < 0 && errno == EINTR);
        if (phases.on) {
            phases.readMs += Phases::Now() - t0;
            phases.readFaults += Phases::Faults() - f0;
        }
        if (got < 0)
            Fail("read " + path);
        eof = got == 0;
        end += got;
        return got > 0;
    }
    void Close()
    {
        ::close(fd);
        fd = -1;
    }
};

// The first line break (CR or LF) in [p, e), or e.
inline const char* LineEnd(const char* p, const char* e)
{
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
    for (; e - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned m = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
        if (m)
            return p + std::countr_zero(m);
    }
#endif
    for (; p < e && *p != '\n' && *p != '\r'; ++p) {
    }
    return p;
}

// The first "/" in [p, e) that starts a line (the byte before it is CR or LF), or e.
// 64 bytes at a time; the bytes before a "/" are looked at only in a block that has one.
inline const char* SlashAtLineStart(const char* p, const char* e)
{
#if defined(__SSE2__)
    const __m128i slash = _mm_set1_epi8('/'), lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
    auto load = [](const char* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
    auto breakBefore = [&](const char* q) {
        const __m128i b = load(q - 1);
        return unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(b, lf), _mm_cmpeq_epi8(b, cr))));
    };
    for (; e - p >= 64; p += 64) {
        const __m128i s0 = _mm_cmpeq_epi8(load(p), slash), s1 = _mm_cmpeq_epi8(load(p + 16), slash);
        const __m128i s2 = _mm_cmpeq_epi8(load(p + 32), slash), s3 = _mm_cmpeq_epi8(load(p + 48), slash);
        if (!_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(s0, s1), _mm_or_si128(s2, s3))))
            continue;
        const uint64_t m = (uint64_t(unsigned(_mm_movemask_epi8(s0)) & breakBefore(p)))
                           | uint64_t(unsigned(_mm_movemask_epi8(s1)) & breakBefore(p + 16)) << 16
                           | uint64_t(unsigned(_mm_movemask_epi8(s2)) & breakBefore(p + 32)) << 32
                           | uint64_t(unsigned(_mm_movemask_epi8(s3)) & breakBefore(p + 48)) << 48;
        if (m)
            return p + std::countr_zero(m);
    }
#endif
    for (; p < e; ++p)
        if (*p == '/' && (p[-1] == '\n' || p[-1] == '\r'))
            return p;
    return e;
}

// ------------------------------------------------------------------ INI files

inline bool IniBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

string_view IniTrim(string_view s)
{
    while (!s.empty() && IniBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IniBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Decimal, or hexadecimal after "0x", "0X" or "$", with an optional sign.
bool IniInteger(string_view s, long long& value)
{
    s = IniTrim(s);
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (!s.empty() && s[0] == '$') {
        base = 16;
        s.remove_prefix(1);
    } else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty())
        return false;
    unsigned long long magnitude = 0;
    for (char c : s) {
        const uint8_t d = kHexDigits.v[uint8_t(c)];
        if (d == kNotHex || d >= base)
            return false;
        if (magnitude > (~0ull - d) / unsigned(base))
            return false;
        magnitude = magnitude * unsigned(base) + d;
    }
    if (magnitude > (negative ? 9223372036854775808ull : 9223372036854775807ull))
        return false;
    value = negative ? (long long)(0 - magnitude) : (long long)magnitude;
    return true;
}

// Calls onEntry(key, value) for each key of the sections named section or also (letter
// case aside; a name given twice is one section), in file order, lines read through the
// reader's buffer. False when no such section exists.
template <class OnEntry>
bool ForEachIniEntry(Reader& reader, const string& path, string_view section, string_view also, OnEntry&& onEntry)
{
    bool found = false;
    if (!Exists(path))
        return false;
    reader.Open(path);
    bool wanted = false;
    const char* p = reader.at;
    for (;;) {
        const char* e = LineEnd(p, reader.end);
        if (e == reader.end && !reader.eof) {
            reader.More(p, path);
            p = reader.at;
            continue;
        }
        if (p == reader.end)
            break;
        const string_view line = IniTrim(string_view(p, size_t(e - p)));
        if (!line.empty() && line[0] != ';') {
            if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
                const string_view name = IniTrim(line.substr(1, line.size() - 2));
                wanted = EqualFoldingAz(name, section) || (!also.empty() && EqualFoldingAz(name, also));
                found = found || wanted;
            } else if (wanted) {
                const size_t eq = line.find('=');
                if (eq != 0 && eq != string_view::npos) {
                    const string_view key = IniTrim(line.substr(0, eq));
                    if (!key.empty())
                        onEntry(key, IniTrim(line.substr(eq + 1)));
                }
            }
        }
        if (e == reader.end)
            break;
        const bool cr = *e == '\r';
        p = e + 1;
        if (cr && p == reader.end && !reader.eof) {
            reader.More(p, path); // a LF may follow in the next read
            p = reader.at;
        }
        if (cr && p < reader.end && *p == '\n')
            ++p;
    }
    reader.Close();
    return found;
}

// "Id_<j>" (the prefix in any letter case, j without leading zeros): j, else -1.
long long IdIndex(string_view key)
{
    if (key.size() < 4 || key.size() > 21 || (key[0] | 0x20) != 'i' || (key[1] | 0x20) != 'd' || key[2] != '_')
        return -1;
    if (key.size() > 4 && key[3] == '0')
        return -1;
    long long j = 0;
    for (char c : key.substr(3)) {
        if (c < '0' || c > '9')
            return -1;
        j = j * 10 + (c - '0');
    }
    return j;
}

// ------------------------------------------------------------------ listed names

// Open addressing over offsets into one arena; each slot holds 16 bits of its key's
// hash beside the offset (in two arrays: 6 bytes a slot), so that a probe compares keys
// only when those agree. Tag zero: empty.
inline uint16_t TagOf(uint64_t h) { return uint16_t(h >> 48) | 1; }

struct SlotTable {
    uint16_t* tags = nullptr;
    uint32_t* refs = nullptr;
    size_t mask = 0;
    void Size(size_t keys)
    {
        size_t n = 16;
        while (n * 4 < keys * 5) // at most four fifths full
            n *= 2;
        Block b;
        b.Need(n * 6);
        tags = reinterpret_cast<uint16_t*>(b.base); // fresh pages read as zeros
        refs = reinterpret_cast<uint32_t*>(b.base + n * 2);
        mask = n - 1;
    }
    void Set(size_t i, uint16_t tag, uint32_t ref)
    {
        tags[i] = tag;
        refs[i] = ref;
    }
};

// The tracked entry's names: records [length u32][j u32][bytes] in an arena, found by
// the exact bytes (letter case counts) through their folded hash.
struct ListedNames {
    Block arena;
    SlotTable table;
    const char* Name(uint32_t ref, uint32_t& n) const
    {
        std::memcpy(&n, arena.base + ref, 4);
        return arena.base + ref + 8;
    }
    void Add(uint32_t j, string_view name)
    {
        char* r = arena.Need(8 + name.size() + 8);
        const uint32_t head[2] = {uint32_t(name.size()), j};
        std::memcpy(r, head, 8);
        std::memcpy(r + 8, name.data(), name.size());
        arena.used += 8 + name.size();
    }
    bool Contains(const char* s, size_t n, uint64_t h) const
    {
        const uint16_t tag = TagOf(h);
        for (size_t i = h & table.mask;; i = (i + 1) & table.mask) {
            if (table.tags[i] == 0)
                return false;
            if (table.tags[i] != tag)
                continue;
            uint32_t len;
            const char* name = Name(table.refs[i], len);
            if (len == n && std::memcmp(name, s, n) == 0)
                return true;
        }
    }
    void Insert(uint32_t ref)
    {
        uint32_t n;
        const char* s = Name(ref, n);
        const uint64_t h = FoldedHash(s, n);
        if (Contains(s, n, h))
            return;
        size_t i = h & table.mask;
        while (table.tags[i] != 0)
            i = (i + 1) & table.mask;
        table.Set(i, TagOf(h), ref);
    }
};

// ------------------------------------------------------------------ the listing

constexpr string_view kVariablesTitle = "//** Variables locations **";
constexpr string_view kConstantsTitle = "//** Constants locations **";

enum : uint8_t { kNotFound = 0, kAligned = 1, kOdd = 2, kDWord = 3 };
// Record flags beside the status (bits 0-1).
constexpr uint8_t kDropped = 8;     // an earlier row has the name, letter case aside
constexpr uint8_t kAddressHex = 16; // the address is kept as a number
constexpr uint8_t kHexLower = 32;   // ... whose letters are lower case
constexpr uint8_t kLong = 64;       // lengths as 32-bit numbers

// A row as kept: [flags][name length][address length << 4 | size length], then the
// name, the size and the address (its text, or a number in 4 or 8 bytes when it is "0x"
// and up to 16 digits whose letters share one case: its length then counts the digits,
// less one). Longer fields make the lengths three 32-bit numbers.
struct Record {
    uint8_t flags;
    uint32_t nameLen, addressLen, sizeLen;
    const char* name;
    const char* size;
    const char* address; // text, or the number's bytes
    const uint8_t* next;

    explicit Record(const uint8_t* r)
    {
        flags = r[0];
        const uint8_t* p;
        if (flags & kLong) {
            std::memcpy(&nameLen, r + 1, 4);
            std::memcpy(&addressLen, r + 5, 4);
            std::memcpy(&sizeLen, r + 9, 4);
            p = r + 13;
        } else {
            nameLen = r[1];
            addressLen = (r[2] >> 4) + (flags & kAddressHex ? 1 : 0);
            sizeLen = r[2] & 15;
            p = r + 3;
        }
        name = reinterpret_cast<const char*>(p);
        size = name + nameLen;
        address = size + sizeLen;
        next = reinterpret_cast<const uint8_t*>(address) + AddressBytes();
    }
    size_t AddressBytes() const { return flags & kAddressHex ? (addressLen <= 8 ? 4 : 8) : addressLen; }
    uint8_t Status() const { return flags & 3; }
    bool AddressValue(uint64_t& value) const
    {
        if (flags & kAddressHex) {
            if (addressLen <= 8) {
                uint32_t v;
                std::memcpy(&v, address, 4);
                value = v;
            } else {
                std::memcpy(&value, address, 8);
            }
            return true;
        }
        return HexNumber(address, addressLen, value);
    }
};

// An address field kept as a number: "0x", 1 to 16 digits, letters of one case. Up to
// 8 digits are read as one word (the field has room after it in the reader's buffer).
bool AsNumber(const char* s, size_t n, uint64_t& value, bool& lower)
{
    if (n < 3 || n > 18 || s[0] != '0' || s[1] != 'x')
        return false;
    const size_t digits = n - 2;
    if (digits <= 8) {
        constexpr uint64_t ones = 0x0101010101010101ull;
        // The digits at the word's end, "0"s before them; the first digit is the highest.
        uint64_t w = Load64(s + 2);
        const unsigned pad = unsigned(8 - digits) * 8;
        if (pad)
            w = w << pad | ('0' * ones) >> (64 - pad);
        if (w & (0x80 * ones))
            return false;
        auto range = [w](uint8_t lo, uint8_t hi) {
            return (w + (0x80 - lo) * ones) & ~(w + (0x7F - hi) * ones) & (0x80 * ones);
        };
        const uint64_t decimal = range('0', '9'), upper = range('A', 'F'), low = range('a', 'f');
        if ((decimal | upper | low) != 0x80 * ones || (upper && low))
            return false;
        lower = low != 0;
        uint64_t v = (w & (0x0F * ones)) + 9 * ((w >> 6) & ones);
        v = (v << 4 | v >> 8) & 0x00FF00FF00FF00FFull;
        v = (v << 8 | v >> 16) & 0x0000FFFF0000FFFFull;
        value = (v << 16 | v >> 32) & 0xFFFFFFFFull;
        return true;
    }
    bool upperSeen = false, lowerSeen = false;
    value = 0;
    for (size_t i = 2; i < n; ++i) {
        const char c = s[i];
        const uint8_t d = kHexDigits.v[uint8_t(c)];
        if (d == kNotHex)
            return false;
        upperSeen |= c >= 'A' && c <= 'F';
        lowerSeen |= c >= 'a' && c <= 'f';
        value = value << 4 | d;
    }
    lower = lowerSeen;
    return !(upperSeen && lowerSeen);
}

// n bytes from s to d; a short field as two 16-byte moves, which may read and write up
// to 32 bytes (the reader's buffer and the arenas leave room past their ends).
inline void Copy(uint8_t* d, const char* s, size_t n)
{
#if defined(__SSE2__)
    if (n <= 32) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), b);
        return;
    }
#endif
    std::memcpy(d, s, n);
}

inline const char* TrimFront(const char* b, const char* e)
{
    while (b < e && uint8_t(*b) <= 32)
        ++b;
    return b;
}

inline const char* TrimBack(const char* b, const char* e)
{
    while (e > b && uint8_t(e[-1]) <= 32)
        --e;
    return e;
}

// The first "[" and the first "]" of [s, e), null when absent.
inline void Brackets(const char* s, const char* e, const char*& lb, const char*& rb)
{
    lb = rb = nullptr;
    const char* p = s;
#if defined(__SSE2__)
    const __m128i l = _mm_set1_epi8('['), r = _mm_set1_epi8(']');
    for (; e - p >= 16 && !(lb && rb); p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned ml = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, l)));
        const unsigned mr = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, r)));
        if (!lb && ml)
            lb = p + std::countr_zero(ml);
        if (!rb && mr)
            rb = p + std::countr_zero(mr);
    }
    if (lb && rb)
        return;
#endif
    for (; p < e && !(lb && rb); ++p) {
        if (*p == '[' && !lb)
            lb = p;
        else if (*p == ']' && !rb)
            rb = p;
    }
}


// Where the line breaks, brackets and blanks (codes 0 to 32) are among the 64 bytes at
// p, one bit a byte; p may be up to 64 bytes from the end of the reader's buffer.
struct Masks {
    uint64_t breaks = 0, lb = 0, rb = 0, blank = 0;
};

inline Masks Classify(const char* p)
{
    Masks m;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), l = _mm_set1_epi8('['), r = _mm_set1_epi8(']'),
                  space = _mm_set1_epi8(32);
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const int shift = 16 * k;
        m.breaks |= uint64_t(unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))))) << shift;
        m.lb |= uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, l)))) << shift;
        m.rb |= uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, r)))) << shift;
        m.blank |= uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, space), space)))) << shift;
    }
#else
    for (int i = 0; i < 64; ++i) {
        const uint64_t bit = uint64_t(1) << i;
        m.breaks |= p[i] == '\n' || p[i] == '\r' ? bit : 0;
        m.lb |= p[i] == '[' ? bit : 0;
        m.rb |= p[i] == ']' ? bit : 0;
        m.blank |= uint8_t(p[i]) <= 32 ? bit : 0;
    }
#endif
    return m;
}

inline uint64_t Below(size_t n) { return n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1; }

// One location section: the first line that starts with its title opens it; the two
// lines after are heads; the third belongs whatever it holds; each later one while it
// contains "0x".
struct Section {
    Section(string_view t, uint32_t refBit) : title(t), sectionBit(refBit) {}
    string_view title;
    uint32_t sectionBit; // set in the duplicate table's references to this arena
    enum { kSearching, kHead1, kHead2, kFirst, kEntries, kDone } phase = kSearching;
    Block arena;
    size_t rows = 0;
    bool Walking() const { return phase != kSearching && phase != kDone; }
};

struct Listing {
    Section variables{kVariablesTitle, 0}, constants{kConstantsTitle, 0x80000000u};
    bool lookUp = false;

    // Cuts the line [s, e) into a record; m: its byte classes when the line is shorter
    // than 64 bytes.
    void Store(Section& section, const char* s, const char* e, const Masks* m)
    {
        const char *nameBegin, *nameEnd, *addressBegin, *addressEnd, *sizeBegin, *sizeEnd, *t = nullptr;
        if (m) {
            const size_t len = size_t(e - s);
            const uint64_t in = Below(len), lbs = m->lb & in, rbs = m->rb & in, solid = ~m->blank & in;
            const size_t lb = lbs ? size_t(std::countr_zero(lbs)) : len;
            const size_t rb = rbs ? size_t(std::countr_zero(rbs)) : len;
            // name: after the first "]" (else the whole line), trimmed
            const uint64_t name = solid & ~Below(rbs ? rb + 1 : 0);
            nameBegin = name ? s + std::countr_zero(name) : e;
            nameEnd = name ? s + 64 - std::countl_zero(name) : e;
            // address: before the first "[", trimmed
            const uint64_t address = lbs ? solid & Below(lb) : 0;
            addressBegin = address ? s + std::countr_zero(address) : s;
            addressEnd = address ? s + 64 - std::countl_zero(address) : s;
            // size: after the first "[" (else from the start) up to the next "]"
            const size_t sb = lbs ? lb + 1 : 0;
            const uint64_t after = rbs & ~Below(sb);
            sizeBegin = s + sb;
            sizeEnd = after ? s + std::countr_zero(after) : e;
            if (len >= 2 && s[0] == '0' && s[1] == 'x') {
                const uint64_t blanks = m->blank & in & ~uint64_t(3);
                t = blanks ? s + std::countr_zero(blanks) : e;
            }
        } else {
            const char *lb, *rb;
            Brackets(s, e, lb, rb);
            nameBegin = TrimFront(rb ? rb + 1 : s, e);
            nameEnd = TrimBack(nameBegin, e);
            addressBegin = lb ? TrimFront(s, lb) : s;
            addressEnd = lb ? TrimBack(addressBegin, lb) : s;
            sizeBegin = lb ? lb + 1 : s;
            sizeEnd = !rb ? e : rb >= sizeBegin ? rb : static_cast<const char*>(std::memchr(sizeBegin, ']', size_t(e - sizeBegin)));
            if (!sizeEnd)
                sizeEnd = e;
            if (e - s >= 2 && s[0] == '0' && s[1] == 'x') {
                t = s + 2;
                while (t < e && uint8_t(*t) > 32)
                    ++t;
            }
        }
        // The status: of the "0x" token, up to the first byte with a code of 0 to 32.
        uint8_t flags = kNotFound;
        if (t) {
            const char last = t[-1];
            const bool odd = last == '1' || last == '3' || last == '5' || last == '7' || last == '9' || last == 'B'
                             || last == 'D' || last == 'F' || last == 'b' || last == 'd' || last == 'f';
            flags = odd ? kOdd
                    : t - s == 10 && !(last == '0' || last == '4' || last == '8' || last == 'C' || last == 'c') ? kDWord
                                                                                                                : kAligned;
        }
        const size_t nameLen = size_t(nameEnd - nameBegin), sizeLen = size_t(sizeEnd - sizeBegin);
        size_t addressLen = size_t(addressEnd - addressBegin);
        uint64_t value = 0;
        bool lower = false;
        const bool number = AsNumber(addressBegin, addressLen, value, lower);
        if (number) {
            flags |= kAddressHex | (lower ? kHexLower : 0);
            addressLen -= 2;
        }
        const size_t addressBytes = number ? (addressLen <= 8 ? 4 : 8) : addressLen;
        uint8_t* r = reinterpret_cast<uint8_t*>(section.arena.Need(13 + nameLen + sizeLen + addressBytes + 32));
        uint8_t* p;
        const size_t addressCode = number ? addressLen - 1 : addressLen;
        if (nameLen > 255 || addressCode > 15 || sizeLen > 15) {
            r[0] = flags | kLong;
            const uint32_t lengths[3] = {uint32_t(nameLen), uint32_t(addressLen), uint32_t(sizeLen)};
            std::memcpy(r + 1, lengths, 12);
            p = r + 13;
        } else {
            r[0] = flags;
            r[1] = uint8_t(nameLen);
            r[2] = uint8_t(addressCode << 4 | sizeLen);
            p = r + 3;
        }
        Copy(p, nameBegin, nameLen);
        p += nameLen;
        Copy(p, sizeBegin, sizeLen);
        p += sizeLen;
        if (number)
            std::memcpy(p, &value, addressBytes); // little-endian: the low 4 bytes when short
        else
            Copy(p, addressBegin, addressLen);
        p += addressBytes;
        section.arena.used = size_t(p - reinterpret_cast<uint8_t*>(section.arena.base));
        if (section.arena.used >= 0x80000000u)
            Refuse("a location table too large for floor_check");
        ++section.rows;
    }

    static bool Titled(const char* s, size_t n)
    {
        return n >= kVariablesTitle.size()
               && (std::memcmp(s, kVariablesTitle.data(), kVariablesTitle.size()) == 0
                   || std::memcmp(s, kConstantsTitle.data(), kConstantsTitle.size()) == 0);
    }

    static bool Contains0x(const char* s, const char* e)
    {
        if (e - s >= 2 && s[0] == '0' && s[1] == 'x')
            return true;
        for (const char* p = s; (p = static_cast<const char*>(std::memchr(p, '0', size_t(e - p)))) && p + 1 < e; ++p)
            if (p[1] == 'x')
                return true;
        return false;
    }

    // One line [s, e) for a section past its search.
    void Step(Section& section, const char* s, const char* e, const Masks* m)
    {
        switch (section.phase) {
        case Section::kHead1:
            section.phase = Section::kHead2;
            return;
        case Section::kHead2:
            section.phase = Section::kFirst;
            return;
        case Section::kFirst:
            Store(section, s, e, m);
            section.phase = Section::kEntries;
            return;
        case Section::kEntries:
            if (Contains0x(s, e))
                Store(section, s, e, m);
            else
                section.phase = Section::kDone;
            return;
        default:
            return;
        }
    }
    // A line that may open a section still searched for.
    void Title(const char* s, const char* e)
    {
        for (Section* section : {&variables, &constants})
            if (section->phase == Section::kSearching && s < e && *s == '/' && size_t(e - s) >= section->title.size()
                && std::memcmp(s, section->title.data(), section->title.size()) == 0)
                section->phase = Section::kHead1;
    }
    bool Walking() const { return variables.Walking() || constants.Walking(); }
    bool Ended() const { return variables.phase == Section::kDone && constants.phase == Section::kDone; }
};

// Reads the listing until both sections have ended: from "/" to "/" at line starts
// until a title, then line by line while a section is open.
bool ReadListing(Reader& reader, const string& path, Listing& listing)
{
    reader.Open(path);
    reader.More(reader.at, path);
    if (std::memchr(reader.at, 0, std::min<size_t>(size_t(reader.end - reader.at), 8192)))
        Refuse("binary file, not a compiler listing: " + path + " holds NUL bytes in its first kilobytes");
    const char* p = reader.at;
    for (;;) {
        if (!listing.Walking()) {
            p = SlashAtLineStart(p, reader.end);
            if (p == reader.end) {
                if (!reader.More(p, path))
                    break;
                p = reader.at;
                continue;
            }
            if (size_t(reader.end - p) < kVariablesTitle.size() && !reader.eof) {
                reader.More(p, path); // the title may go on in the next read
                p = reader.at;
                continue;
            }
            const char* e = LineEnd(p, std::min(reader.end, p + kVariablesTitle.size()));
            listing.Title(p, e);
            if (!listing.Walking()) {
                ++p;
                continue;
            }
            // Past the title line; its heads follow.
            const char* lineEnd = LineEnd(p, reader.end);
            while (lineEnd == reader.end && !reader.eof) {
                reader.More(p, path);
                p = reader.at;
                lineEnd = LineEnd(p, reader.end);
            }
            p = lineEnd;
            if (p == reader.end)
                break;
            goto next_line;
        }
        {
            // A line shorter than 64 bytes is classified once, its end found with the rest.
            const Masks m = Classify(p);
            const uint64_t breaks = m.breaks & Below(size_t(reader.end - p));
            const char* e = breaks ? p + std::countr_zero(breaks) : LineEnd(p, reader.end);
            if (e == reader.end && !reader.eof) {
                reader.More(p, path);
                p = reader.at;
                continue;
            }
            if (p == reader.end)
                break; // no line after the last break
            const Masks* short_ = e - p < 64 ? &m : nullptr;
            listing.Step(listing.variables, p, e, short_);
            listing.Step(listing.constants, p, e, short_);
            listing.Title(p, e); // after the steps: a title line can be the other's entry
            if (listing.Ended())
                break;
            p = e;
            if (p == reader.end)
                break;
        }
    next_line:
        // p is at a line break: past it (CR LF is one).
        if (*p == '\r' && p + 1 == reader.end && !reader.eof) {
            reader.More(p, path);
            p = reader.at;
        }
        if (*p == '\r' && p + 1 < reader.end && p[1] == '\n')
            ++p;
        ++p;
    }
    reader.Close();
    return listing.variables.phase != Section::kSearching || listing.constants.phase != Section::kSearching;
}

// ------------------------------------------------------------------ writing

// Bytes gathered in a piece of the reader's buffer and written out when it fills.
struct Out {
    char* buffer;
    size_t capacity, used = 0;
    int fds[2] = {-1, -1};
    int count = 0;
    void Flush()
    {
        for (int k = 0; k < count; ++k)
            for (size_t done = 0; done < used;) {
                const ssize_t n = ::write(fds[k], buffer + done, used - done);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    Fail("write");
                done += size_t(n);
            }
        used = 0;
    }
    void Put(const char* s, size_t n)
    {
        if (used + n > capacity) {
            Flush();
            if (n > capacity) {
                const size_t keep = used;
                char* saved = buffer;
                buffer = const_cast<char*>(s);
                used = n;
                Flush();
                buffer = saved;
                used = keep;
                return;
            }
        }
        std::memcpy(buffer + used, s, n);
        used += n;
    }
    void Put(string_view s) { Put(s.data(), s.size()); }
    void Put(char c)
    {
        if (used == capacity)
            Flush();
        buffer[used++] = c;
    }
    void Number(uint64_t v)
    {
        char text[24];
        const auto r = std::to_chars(text, text + sizeof text, v);
        Put(text, size_t(r.ptr - text));
    }
    void Address(const Record& r)
    {
        if (!(r.flags & kAddressHex)) {
            Put(r.address, r.addressLen);
            return;
        }
        uint64_t v;
        r.AddressValue(v);
        const char* digits = r.flags & kHexLower ? "0123456789abcdef" : "0123456789ABCDEF";
        char text[18] = {'0', 'x'};
        for (uint32_t i = 0; i < r.addressLen; ++i)
            text[2 + r.addressLen - 1 - i] = digits[(v >> (4 * i)) & 15];
        Put(text, 2 + r.addressLen);
    }
};

// A temporary beside each report file, renamed over it once written and synced.
struct Saved {
    string path, temporary;
    int fd;
};

Saved Begin(const string& path)
{
    if (path.empty())
        Refuse("Cannot create file \"\". No file name was given.");
    Saved s{path, path + ".XXXXXX", -1};
    s.fd = ::mkstemp(s.temporary.data());
    if (s.fd < 0)
        Fail("create " + s.temporary);
    ::fchmod(s.fd, 0644);
    return s;
}

void Finish(const Saved& s)
{
    if (::fdatasync(s.fd) != 0 || ::close(s.fd) != 0)
        Fail("sync " + s.temporary);
    if (::rename(s.temporary.c_str(), s.path.c_str()) != 0)
        Fail("rename " + s.temporary);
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
    const string listingPath = argv[1];
    char self[4096];
    const ssize_t selfLength = ::readlink("/proc/self/exe", self, sizeof self - 1);
    string exeDir = selfLength > 0 ? string(self, size_t(selfLength)) : string(argv[0]);
    exeDir.resize(exeDir.rfind('/') == string::npos ? 0 : exeDir.rfind('/'));
    const string settingsPath = argc > 2 && Exists(argv[2]) ? argv[2] : exeDir + "/QuorvaneSettings.ini";
    const string listPath = argc > 3 && Exists(argv[3]) ? argv[3] : exeDir + "/Quorvane.ini";

    phases.Mark("start to main (of main)");
    Reader reader;

    // The settings; first key wins.
    enum { kToListingFile, kToUserFile, kAddresses, kHeaders, kBlank, kAll, kTimestamp, kFlags };
    static constexpr string_view kFlagKeys[kFlags] = {"SaveReportAsLstMisaligned", "SaveReportAsUserDefined",
                                                      "SaveAddressesAndSizes",     "SaveHeaders",
                                                      "SaveBlankLine",             "ReportOnAllMisaligned",
                                                      "StartReportWithTimestamp"};
    bool flag[kFlags] = {}, flagSeen[kFlags] = {}, userFileSeen = false;
    string userFile;
    ForEachIniEntry(reader, settingsPath, "Settings", {}, [&](string_view key, string_view value) {
        for (int k = 0; k < kFlags; ++k)
            if (!flagSeen[k] && EqualFoldingAz(key, kFlagKeys[k])) {
                flagSeen[k] = true;
                long long v = 0;
                flag[k] = IniInteger(value, v) && v != 0;
            }
        if (!userFileSeen && EqualFoldingAz(key, "UserDefinedFile")) {
            userFileSeen = true;
            userFile = value;
        }
    });

    // The tracked entry: names "Id_<j>" for j below its count (the first key for each j;
    // a missing one stands as "Id_<j>"), and its notification type.
    ListedNames listed;
    long long identifierCount = 0, notificationType = 0;
    bool countSeen = false, typeSeen = false;
    size_t keys = 0;
    char real[4096];
    const string realPath = ::realpath(listingPath.c_str(), real) ? string(real) : string();
    const bool tracked = ForEachIniEntry(reader, listPath, listingPath, realPath, [&](string_view key, string_view value) {
        ++keys;
        const long long j = IdIndex(key);
        if (j >= 0) {
            listed.Add(uint32_t(std::min<long long>(j, 0xFFFFFFFF)), value);
        } else if (!countSeen && EqualFoldingAz(key, "IdentifierCount")) {
            countSeen = true;
            if (!IniInteger(value, identifierCount))
                identifierCount = 0;
        } else if (!typeSeen && EqualFoldingAz(key, "NotificationType")) {
            typeSeen = true;
            if (!IniInteger(value, notificationType))
                notificationType = 0;
        }
    });
    const long long n = std::clamp<long long>(identifierCount, 0, (long long)keys + 1024);
    const bool keepListed = notificationType == 0 || notificationType < -2147483648LL || notificationType > 4294967295LL;
    const bool all = flag[kAll];
    if (tracked && !all) {
        // Names j < n, the first for each j; then the missing ones.
        std::vector<uint8_t> seen(size_t(n), 0);
        listed.table.Size(size_t(n));
        const size_t read = listed.arena.used;
        for (size_t at = 0; at < read;) {
            uint32_t head[2];
            std::memcpy(head, listed.arena.base + at, 8);
            if (head[1] < uint64_t(n) && !seen[head[1]]) {
                seen[head[1]] = 1;
                listed.Insert(uint32_t(at));
            }
            at += 8 + head[0];
        }
        for (long long j = 0; j < n; ++j)
            if (!seen[size_t(j)]) {
                const size_t at = listed.arena.used;
                listed.Add(uint32_t(j), "Id_" + std::to_string(j));
                listed.Insert(uint32_t(at));
            }
    }

    phases.Mark("settings and list file");
    const bool lookUp = tracked && !all; // else no names to look up

    // The listing.
    Listing listing;
    if (!ReadListing(reader, listingPath, listing))
        Refuse("no variables or constants location table found in " + listingPath
               + ": not a compiler listing, or its format is not one Quorvane reads");

    if (phases.on) {
        phases.last += phases.readMs;
        phases.lastFaults += phases.readFaults;
        std::fprintf(stderr, "%-28s %7.2f ms %6ld faults\n", "listing: read()", phases.readMs, phases.readFaults);
    }
    phases.Mark("listing: scan, cut, store");
    // Names equal but for case: the first stays, variables before constants. Each row's
    // slot is fetched a few rows ahead of the test that reads it. The rows kept go on
    // to the order by address (one pass while it holds, else the findings against the
    // rows) and the selection.
    struct Reported {
        const uint8_t* record;
        const uint8_t* before;
        uint32_t seq; // among the rows kept
        bool variable;
    };
    std::vector<Reported> reported;
    bool ordered = true;
    uint32_t kept = 0;
    {
        SlotTable names;
        names.Size(listing.variables.rows + listing.constants.rows);
        constexpr unsigned kLag = 8;
        struct Pending {
            uint8_t* record;
            uint64_t hash;
            uint32_t ref;
            bool variable;
        } ring[kLag];
        const uint8_t* last = nullptr; // the last kept row with a hexadecimal address
        uint64_t lastAddress = 0;
        bool lastVariable = true;
        auto test = [&](const Pending& q) {
            Record r(q.record);
            const uint16_t tag = TagOf(q.hash);
            size_t i = q.hash & names.mask;
            for (; names.tags[i] != 0; i = (i + 1) & names.mask) {
                if (names.tags[i] != tag)
                    continue;
                const uint32_t ref = names.refs[i];
                const Section& other = ref & 0x80000000u ? listing.constants : listing.variables;
                const Record o(reinterpret_cast<const uint8_t*>(other.arena.base) + (ref & 0x7FFFFFFFu));
                if (o.nameLen == r.nameLen && EqualFolded(o.name, r.name, r.nameLen)) {
                    q.record[0] |= kDropped;
                    return;
                }
            }
            names.Set(i, tag, q.ref);
            const uint32_t seq = kept++;
            uint64_t address;
            const bool hex = r.AddressValue(address);
            const uint8_t* before = nullptr;
            if (hex) {
                if (last && lastVariable == q.variable) {
                    if (address < lastAddress)
                        ordered = false;
                    before = last;
                }
                last = q.record;
                lastAddress = address;
                lastVariable = q.variable;
            }
            if (r.Status() == kAligned || !r.nameLen || Listing::Titled(r.name, r.nameLen))
                return;
            // Listed: looked up with the hash of the duplicate test.
            if (lookUp && listed.Contains(r.name, r.nameLen, q.hash) != keepListed)
                return;
            reported.push_back({q.record, before, seq, q.variable});
        };
        unsigned pending = 0;
        for (Section* section : {&listing.variables, &listing.constants}) {
            uint8_t* r = reinterpret_cast<uint8_t*>(section->arena.base);
            uint8_t* const end = r + section->arena.used;
            while (r < end) {
                const Record rec(r);
                const uint64_t h = FoldedHash(rec.name, rec.nameLen);
                __builtin_prefetch(&names.tags[h & names.mask]);
                __builtin_prefetch(&names.refs[h & names.mask], 1);
                if (lookUp && rec.Status() != kAligned)
                    __builtin_prefetch(&listed.table.tags[h & listed.table.mask]);
                if (pending >= kLag)
                    test(ring[pending % kLag]);
                ring[pending % kLag] = {r, h, uint32_t(r - reinterpret_cast<uint8_t*>(section->arena.base)) | section->sectionBit,
                                        section == &listing.variables};
                ++pending;
                r = const_cast<uint8_t*>(rec.next);
            }
        }
        for (unsigned k = pending > kLag ? pending - kLag : 0; k < pending; ++k)
            test(ring[k % kLag]);
    }
    phases.Mark("duplicates, order, selection");
    if (!ordered && !reported.empty()) {
        // Out of address order: the findings' keys (section, address, row) sorted, then
        // one pass over the kept rows puts each against the first finding ranked above
        // it, whose object before it may be. No order of every row.
        struct Key {
            uint64_t high; // section, then the address's upper 48 bits
            uint64_t low;  // the address's lower 16 bits, then the row
            bool operator<(const Key& o) const { return high < o.high || (high == o.high && low < o.low); }
        };
        auto keyOf = [](bool variable, uint64_t address, uint32_t seq) {
            return Key{uint64_t(variable ? 0 : 1) << 48 | address >> 16, (address & 0xFFFF) << 32 | seq};
        };
        struct Wanted {
            Key key;
            uint32_t index; // into reported
        };
        std::vector<Wanted> wanted;
        wanted.reserve(reported.size());
        for (uint32_t i = 0; i < reported.size(); ++i) {
            uint64_t address;
            reported[i].before = nullptr;
            if (Record(reported[i].record).AddressValue(address))
                wanted.push_back({keyOf(reported[i].variable, address, reported[i].seq), i});
        }
        std::sort(wanted.begin(), wanted.end(), [](const Wanted& a, const Wanted& b) { return a.key < b.key; });
        std::vector<Key> keys(wanted.size());
        for (size_t i = 0; i < wanted.size(); ++i)
            keys[i] = wanted[i].key;
        std::vector<Key> best(keys.size());
        const size_t k = keys.size();
        uint32_t seq = 0;
        for (const Section* section : {&listing.variables, &listing.constants}) {
            const uint8_t* r = reinterpret_cast<const uint8_t*>(section->arena.base);
            const uint8_t* const end = r + section->arena.used;
            const bool variable = section == &listing.variables;
            while (r < end && k > 0) {
                const Record rec(r);
                uint64_t address;
                if (!(rec.flags & kDropped)) {
                    if (rec.AddressValue(address)) {
                        const Key key = keyOf(variable, address, seq);
                        size_t lo = 0;
                        for (size_t n = k; n > 1;) {
                            const size_t half = n / 2;
                            lo = !(key < keys[lo + half]) ? lo + half : lo;
                            n -= half;
                        }
                        lo += !(key < keys[lo]);
                        if (lo < k && keys[lo].high >> 48 == key.high >> 48) {
                            Reported& rep = reported[wanted[lo].index];
                            if (!rep.before || best[lo] < key) {
                                best[lo] = key;
                                rep.before = r;
                            }
                        }
                    }
                    ++seq;
                }
                r = rec.next;
            }
        }
    }

    phases.Mark("object before (unordered)");
    // The report, formatted from the records into the buffer the files were read through:
    // one half for the files' CR LF lines, one for standard output's LF lines.
    char* const space = reader.data;
    const size_t half = reader.capacity / 2;
    Out file{space, half};
    Out shown{space + half, half};
    shown.fds[0] = 1;
    shown.count = 1;
    std::vector<Saved> saves;
    // The report files begun through temporary files, and the timestamp line when asked.
    auto beginReports = [&] {
        if (flag[kToUserFile])
            saves.push_back(Begin(userFile));
        if (flag[kToListingFile])
            saves.push_back(Begin(listingPath + ".misaligned"));
        for (const Saved& s : saves)
            file.fds[file.count++] = s.fd;
        if (flag[kTimestamp])
            file.Put(Timestamp() + "\r\n");
    };
    if (!tracked) {
        // As the check: the notice is the report.
        const string notice = "File not added for notifications: \"" + listingPath + "\"";
        std::fprintf(stderr,
                     "\"%s\" is not tracked and nobody can be asked; pass \"add\" as argument 4 to add it.\n",
                     listingPath.c_str());
        reported.clear();
        beginReports();
        file.Put(notice + "\r\n");
        file.Flush();
        for (const Saved& s : saves)
            Finish(s);
        shown.Put(notice + "\n");
        shown.Flush();
        _exit(2);
    }
    beginReports();
    shown.Put("Misaligned identifiers: \n");
    auto line = [&](string_view text) {
        file.Put(text);
        file.Put("\r\n");
        shown.Put(text);
        shown.Put('\n');
    };
    const bool addresses = flag[kAddresses], headers = flag[kHeaders], blank = flag[kBlank];
    auto identifier = [&](const Reported& rep) {
        const Record r(rep.record);
        for (Out* out : {&file, &shown}) {
            if (addresses) {
                out->Address(r);
                out->Put(" [");
                out->Put(r.size, r.sizeLen);
                out->Put("] ");
            }
            out->Put(r.name, r.nameLen);
            out == &file ? file.Put("\r\n") : shown.Put('\n');
        }
    };
    const auto firstConstant =
        std::find_if(reported.begin(), reported.end(), [](const Reported& r) { return !r.variable; });
    if (!addresses && !headers && !blank) {
        for (const Reported& r : reported)
            identifier(r);
    } else {
        if (headers) {
            line(kVariablesTitle);
            line("//ADDRESS    SIZE    VARIABLE");
            line("//----------------------------------------------");
        }
        std::for_each(reported.begin(), firstConstant, identifier);
        if (blank)
            line("");
        if (headers) {
            line(kConstantsTitle);
            line("//ADDRESS    SIZE    CONSTANT");
            line("//----------------------------------------------");
        }
        std::for_each(firstConstant, reported.end(), identifier);
    }
    file.Flush();
    for (const Saved& s : saves)
        Finish(s);

    phases.Mark("report files (sync, rename)");
    // Why each one sits where it does: the object right before it by address in its own
    // table, and what to do about it.
    if (!reported.empty()) {
        constexpr string_view align = "align it to 4 bytes where it is declared";
        shown.Put("\nWhy and fix:\n");
        for (const Reported& rep : reported) {
            const Record r(rep.record);
            shown.Put(r.name, r.nameLen);
            shown.Put(": ");
            const bool misaligned = r.Status() != kNotFound;
            uint64_t address;
            if (!r.AddressValue(address)) {
                shown.Put(misaligned ? align : "its address is not a hexadecimal number");
            } else if (!rep.before) {
                shown.Put("first in its section");
                if (misaligned) {
                    shown.Put("; the first object of its section starts at ");
                    shown.Address(r);
                    shown.Put(", not a multiple of 4: align the section's start in the linker script, or ");
                    shown.Put(align);
                }
            } else {
                const Record b(rep.before);
                uint64_t start = 0, size = 0;
                b.AddressValue(start);
                shown.Put("after ");
                shown.Put(b.name, b.nameLen);
                shown.Put(" at ");
                shown.Address(b);
                shown.Put(" [");
                shown.Put(b.size, b.sizeLen);
                shown.Put("]");
                const bool sized = SizeNumber(b.size, b.sizeLen, size);
                const bool known = sized && size <= address - start;
                const uint64_t gap = known ? address - start - size : 0;
                if (known) {
                    shown.Put(", gap ");
                    shown.Number(gap);
                    shown.Put(gap == 1 ? " byte" : " bytes");
                } else if (sized) {
                    shown.Put(", overlapping it");
                }
                if (misaligned) {
                    if (known && gap == 0) {
                        shown.Put("; it follows ");
                        shown.Put(b.name, b.nameLen);
                        shown.Put(" with no gap, so nothing asks for more alignment: ");
                    } else {
                        shown.Put("; ");
                    }
                    shown.Put(align);
                }
            }
            shown.Put('\n');
        }
    }
    shown.Flush();
    phases.Mark("standard output");
    // Nothing is left to free or flush: the process ends here.
    _exit(reported.empty() ? 0 : 1);
}

#pragma once
// The one store of a parsed listing, for the window and for quorvane-check alike:
// every kept name, address and size back to back in one text of the file's own bytes
// (a hexadecimal address of one letter case as a number), one offset and one byte of
// status and kind per identifier; fields are decoded
// only when asked for. A large listing has hundreds of thousands of identifiers; a
// string per field would cost several times the memory, and fresh memory is dear.
// Also here: the look-ups by name that both front ends make in a loaded listing.

#include "listing/IdentifierContent.h"
#include "listing/SourceFacts.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QHashFunctions>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

// A hash of bytes for the name tables, eight bytes a step: names are short, and Qt's
// general byte hash costs several times as much per name.
inline quint32 NameBytesHash(QByteArrayView key)
{
    quint64 h = 0x9E3779B97F4A7C15ull ^ quint64(key.size());
    const char* p = key.data();
    qsizetype n = key.size();
    for (; n >= 8; p += 8, n -= 8) {
        quint64 w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    if (n > 0) {
        quint64 w = 0;
        std::memcpy(&w, p, size_t(n));
        h = (h ^ w) * 0x94D049BB133111EBull;
    }
    h *= 0x9E3779B97F4A7C15ull;
    return quint32(h >> 32);
}

// The first of numbered keys for each exact byte value: open addressing over the
// numbers, the keys staying with their owner. keyOf(i) gives key i (when building, an
// empty optional leaves i out). A slot holds the key's hash beside its number, so a
// probe reads a key only when the hashes agree.
class TFirstKeyIndex {
public:
    template <class KeyOf>
    TFirstKeyIndex(qsizetype count, KeyOf&& keyOf)
    {
        size_t size = 16;
        while (size < size_t(count) * 2)
            size *= 2;
        slots_.assign(size, TSlot{0, -1});
        const size_t mask = slots_.size() - 1;
        for (qsizetype i = 0; i < count; ++i) {
            const std::optional<QByteArrayView> key = keyOf(i);
            if (!key)
                continue;
            const quint32 h = NameBytesHash(*key);
            for (size_t s = h & mask;; s = (s + 1) & mask) {
                if (slots_[s].Key < 0) {
                    slots_[s] = TSlot{h, qint32(i)};
                    break;
                }
                if (slots_[s].Hash == h && *keyOf(slots_[s].Key) == *key)
                    break; // the first one stays
            }
        }
    }

    // The first number whose key equals key; -1 if none.
    template <class KeyOf>
    qsizetype Find(QByteArrayView key, KeyOf&& keyOf) const
    {
        const size_t mask = slots_.size() - 1;
        const quint32 h = NameBytesHash(key);
        for (size_t s = h & mask;; s = (s + 1) & mask) {
            if (slots_[s].Key < 0)
                return -1;
            if (slots_[s].Hash == h && *keyOf(slots_[s].Key) == key)
                return slots_[s].Key;
        }
    }

private:
    struct TSlot {
        quint32 Hash;
        qint32 Key; // -1: empty
    };
    std::vector<TSlot> slots_;
};

class TListing {
public:
    // Where the listing was read from (set by the readers; empty for bytes parsed in memory).
    QString FilePath;


    qsizetype Count() const { return qsizetype(flags_.size()); }
    // The fields decoded, as ReadListing gives them.
    QString Name(qsizetype row) const { return Decode(NameBytes(row)); }
    QString Address(qsizetype row) const
    {
        const TAddressBytes address = AddressBytes(row);
        return Decode(address);
    }
    QString Size(qsizetype row) const { return Decode(SizeBytes(row)); }
    const QString& Status(qsizetype row) const;
    const QString& Kind(qsizetype row) const;
    bool IsAligned(qsizetype row) const
    {
        return (flags_[size_t(row)] & (kStatusMask | kForType)) == kAligned;
    }
    // "Misaligned (for its type)": the address is not a multiple of the alignment the
    // object's own type needs. Shown instead of the odd or DWord status.
    bool IsMisalignedForType(qsizetype row) const { return flags_[size_t(row)] & kForType; }
    // 1-based number of the listing line the identifier was read from (0 when unknown).
    qint64 Line(qsizetype row) const;
    TIdentifierContent Identifier(qsizetype row) const;
    // False for the one entry an empty section yields: an empty name, or the other
    // section's title line taken as an entry. Such an entry stays a row, never a finding.
    bool IsIdentifier(qsizetype row) const { return !(flags_[size_t(row)] & kNoIdentifier); }

    // What the reader saw of the file as a whole: whether either location title was
    // found, and whether its first kilobytes hold a NUL byte (binary, not a listing).
    bool TitleFound() const { return titleFound_; }
    bool Binary() const { return binary_; }
    void SetFileFacts(bool titleFound, bool binary)
    {
        titleFound_ = titleFound;
        binary_ = binary;
    }

    // Which location tables the file holds, and which of them a whole line after their
    // last row closed (a table that runs to the end of the file, or to a last line
    // without its break, may still be being written). Listings only; 0 otherwise.
    enum : quint8 { kVariablesTable = 1, kConstantsTable = 2 };
    quint8 TablesFound() const { return tablesFound_; }
    quint8 TablesClosed() const { return tablesClosed_; }
    void SetTableFacts(quint8 found, quint8 closed)
    {
        tablesFound_ = found;
        tablesClosed_ = closed;
    }

    // Names of ELF files compare with exact letter case everywhere (duplicates, the
    // notification list, baselines): C's g_flag and g_Flag are two objects. A listing's
    // duplicate test folds case, as its format says.
    bool ExactCase() const { return elf_; }
    // Read from an ELF file: addresses are numbers the reader wrote, and the stored
    // status was judged from the value (a listing's tests read its text).
    bool Elf() const { return elf_; }
    void SetElf(bool elf) { elf_ = elf; }

    // The address as a number: "0x" and 1 to 16 hexadecimal digits; none otherwise. The
    // status tests of a listing keep reading the text.
    std::optional<quint64> AddressValue(qsizetype row) const;
    // The size as a number: decimal digits, or "0x" and hexadecimal digits; none otherwise.
    std::optional<quint64> SizeValue(qsizetype row) const;
    // The group that "the object before" is looked for in: for an ELF file the section
    // (a number of the reader's, not the section index), for a listing its location
    // table (0 variables, 1 constants).
    quint16 Section(qsizetype row) const
    {
        return sections_.empty() ? quint16(flags_[size_t(row)] & kConstant ? 1 : 0) : sections_[size_t(row)];
    }
    // The row of the object right before this one by address in the same section (equal
    // addresses: the earlier row first); -1 for the first of its section and for a row
    // whose address is not hexadecimal. The order is worked out once for all rows, at the
    // first call after a change.
    qsizetype RowBefore(qsizetype row) const;
    // Works out RowBefore for these rows only, for a caller that asks it of a few rows
    // (a report's findings) among many out of address order: one pass over the rows
    // against the few sorted, instead of the order of every row. Other rows are still
    // answered, by the whole order then.
    void PrepareRowsBefore(const std::vector<int>& rows) const;
    // Bytes between the end of the object before and this one's start; none when there
    // is no object before, a size is not a number, or the two overlap.
    std::optional<quint64> Gap(qsizetype row) const;

    // What the debug information says about the row; none when it says nothing. Built
    // from the row's line and facts that many rows share (a few references).
    std::optional<TSourceFacts> Source(qsizetype row) const
    {
        if (sourceOf_.empty() || sourceOf_[size_t(row)].Shared < 0)
            return std::nullopt;
        const TSourceRow& r = sourceOf_[size_t(row)];
        std::optional<TSourceFacts> facts(sources_[size_t(r.Shared)]);
        facts->Line = r.Line;
        return facts;
    }
    // Also decides "Misaligned (for its type)": set when the alignment is known and the
    // address is not a multiple of it, cleared otherwise.
    void SetSource(qsizetype row, TSourceFacts facts);
    // For a reader whose rows share their facts but for the line (a few thousand files
    // and types for hundreds of thousands of rows): the facts once (their line unused),
    // then each row's number of them and line, as SetSource.
    qint32 AddSharedSource(TSourceFacts facts);
    void SetSource(qsizetype row, qint32 shared, quint32 line);

    // The name an earlier reader gave the row, where the debug information or exact
    // letter case renamed it ("count.1 (main.c)" for "tick::count", "g_Flag #2" for
    // "g_Flag"); empty when none. Notification lists and baselines written then still
    // find the row by it.
    QString OldName(qsizetype row) const;
    void SetOldName(qsizetype row, const QString& name);
    // The same from UTF-8 bytes; rows given in ascending order are appended.
    void SetOldNameUtf8(qsizetype row, QByteArrayView utf8);
    bool HasOldNames() const { return !oldNames_.empty(); }
    // The row that name was the old name of, when it is no row's name now and was the
    // old name of that row only (unambiguous); -1 otherwise.
    qsizetype FindOldName(const QString& name) const;

    // A warning of the reader about the file as a whole (damaged debug information), to
    // be shown once; the rows are sound. Empty when none.
    const QString& ReadWarning() const { return readWarning_; }
    void SetReadWarning(const QString& warning) { readWarning_ = warning; }

    // Thread-local objects have no fixed address and are no rows; their names are kept
    // so that a notification list naming one can be told why it is not found.
    const QStringList& ThreadLocalNames() const { return threadLocal_; }
    void SetThreadLocalNames(QStringList names) { threadLocal_ = std::move(names); }

    // For a loop over rows far apart (a report's findings), which would wait for memory
    // at each: the row's offset and flags start loading some rows ahead, its text a few
    // rows later, once its offset is there.
    void PrefetchOffset(qsizetype row) const
    {
        __builtin_prefetch(offsets_.data() + row);
        __builtin_prefetch(groups_.data() + size_t(row) / kGroupRows);
        __builtin_prefetch(flags_.data() + row);
    }
    void PrefetchText(qsizetype row) const { __builtin_prefetch(text_.get() + Start(row)); }

    // The name's bytes as the file holds them. The file's one encoding decodes distinct
    // bytes to distinct texts, so equal bytes mean equal names.
    QByteArrayView NameBytes(qsizetype row) const
    {
        const TSpans s = Spans(row);
        return QByteArrayView(s.Name, s.NameLength);
    }
    // A hexadecimal address of one letter case is kept as a number (six bytes fewer a
    // row, on hundreds of thousands of rows) and its text made again when asked for,
    // so the bytes come in a holder: keep it while the view is used.
    class TAddressBytes {
    public:
        operator QByteArrayView() const& { return view_; }
        operator QByteArrayView() && = delete; // would outlive a made text
        QByteArrayView View() const& { return view_; }
        QByteArrayView View() const&& = delete;
        qsizetype size() const { return view_.size(); }

    private:
        friend class TListing;
        TAddressBytes() = default;
        TAddressBytes(const TAddressBytes& other) { *this = other; }
        TAddressBytes& operator=(const TAddressBytes& other)
        {
            std::memcpy(made_, other.made_, sizeof made_);
            view_ = other.view_.data() == other.made_ ? QByteArrayView(made_, other.view_.size()) : other.view_;
            return *this;
        }
        char made_[18];
        QByteArrayView view_;
    };
    TAddressBytes AddressBytes(qsizetype row) const;
    QByteArrayView SizeBytes(qsizetype row) const
    {
        const TSpans s = Spans(row);
        const char* size = s.Address + s.AddressLength;
        return QByteArrayView(size, s.End - size);
    }
    bool Utf8() const { return utf8_; }
    QString Decode(QByteArrayView bytes) const;

    // Whether the reader was given notification names, and whether row's name is one
    // of them, exactly.
    bool HasListedMarks() const { return listedMarks_; }
    bool Listed(qsizetype row) const { return (flags_[size_t(row)] & kListed) != 0; }

    // The parser's side.
    // kForType is set by SetSource only; it takes precedence over the odd and DWord status.
    enum : quint8 {
        kNotFound = 0, kAligned = 1, kOdd = 2, kDWord = 3, kStatusMask = 3, kConstant = 4, kForType = 8,
        kNoIdentifier = 0x40, // set by AppendRow: a selection asks it of every row, whose text is cold by then
        kListed = 0x80
    };
    void SetListedMarks(bool marks) { listedMarks_ = marks; }
    void MarkListed(qsizetype row) { flags_[size_t(row)] |= kListed; }
    void SetUtf8(bool utf8) { utf8_ = utf8; }
    void Reserve(qsizetype rows, qsizetype bytes);
    // Whether one more row with fields of these many bytes fits without moving the
    // store's memory.
    bool HasRoomFor(qsizetype fieldBytes) const
    {
        // groups_ has room whenever offsets_ has (see ReserveGroups).
        return capacity_ - used_ >= fieldBytes + 20 && offsets_.size() < offsets_.capacity()
               && flags_.size() < flags_.capacity() && quint64(used_ + fieldBytes + 20) < wideLimit_;
    }
    // Appends one row: the fields' bytes in the store's encoding (see SetUtf8), the
    // status and kind flags, and the line it came from. Any reader may fill a store
    // this way; nothing here assumes a text file. Duplicates are the caller's affair.
    // section: see Section(); left out, the row's location table.
    void AppendRow(QByteArrayView name, QByteArrayView address, QByteArrayView size, quint8 flags,
                   qint64 line, std::optional<quint16> section = std::nullopt);
    // Takes out the rows (ascending) and their text.
    void RemoveRows(const std::vector<qsizetype>& rows);

    // First row whose name equals name exactly and whose address begins with "0x";
    // -1 if none. The first call after a change builds an index of the names, so that
    // hand-made additions to a notification list do not scan a large listing each.
    qsizetype FindRow(const QString& name) const;

private:
    // Row r is text_[Start(r), Start(r + 1)): the length of its name and the code of
    // its address (LEB128, one byte each below 128), then name, address and size back to
    // back. An even code is twice the length of the address's text; an odd one says the
    // address is "0x" and 1 to 16 hexadecimal digits of one letter case, kept as a
    // number of (digits + 1) / 2 bytes, least significant first: (code - 1) / 2 is the
    // number of digits less one, plus 16 for capital letters. One offset a row instead
    // of three: every row's offsets are fresh memory.
    struct TSpans {
        const char* Name;
        qsizetype NameLength;
        const char* Address;
        qsizetype AddressLength; // bytes in the store
        quint32 AddressCode;
        const char* End;
    };
    static qsizetype ReadLength(const char*& p)
    {
        quint64 value = 0;
        for (int shift = 0;; shift += 7) {
            const auto b = static_cast<unsigned char>(*p++);
            value |= quint64(b & 0x7F) << shift;
            if (!(b & 0x80))
                return qsizetype(value);
        }
    }
    static qsizetype CompactDigits(quint32 code) { return qsizetype((code - 1) / 2 % 16) + 1; }
    // Where row i begins (i == Count(): where the last row ends). Inlined, as Spans:
    // every field of every row is read through them.
    Q_ALWAYS_INLINE quint32 Start(qsizetype i) const { return Parts().Start(i); }
    Q_ALWAYS_INLINE TSpans Spans(qsizetype row) const { return Parts().Spans(row); }
    void Grow(qsizetype n);
    void Changed()
    {
        index_.reset();
        before_.clear();
        someBefore_.clear();
    }
    void OrderAllRows() const;

    bool utf8_ = true;
    bool elf_ = false;
    bool titleFound_ = false;
    bool binary_ = false;
    bool listedMarks_ = false;
    quint8 tablesFound_ = 0;
    quint8 tablesClosed_ = 0;
    std::unique_ptr<char[]> text_;
    qsizetype used_ = 0;
    qsizetype capacity_ = 0;
    // Where each row begins, and the end of the last row (Count() + 1 of them): per group
    // of kGroupRows a 32-bit base, per row 16 bits from it. Two bytes a row instead of
    // four, since every row's offset is fresh memory. A group whose rows reach
    // kWideOffset bytes past its base (long names: demangled C++ names take thousands
    // of bytes) turns wide: its later rows' offsets say kWideOffset and their starts
    // are whole in a block of kGroupRows in wideStarts_; the earlier rows' stay as they
    // were. Nothing a row already stored reads changes, so the reader's second thread
    // may read stored rows while rows are appended (see HasRoomFor). 32 bits: the kept
    // fields of even a huge listing are far below 4 GiB.
    static constexpr size_t kGroupRows = 64;
    static constexpr quint16 kWideOffset = 0xFFFF;
    static constexpr quint32 kNarrow = 0xFFFFFFFF;
    struct TGroup {
        quint32 Base;
        quint32 Wide; // the group's block in wideStarts_; kNarrow: none
    };
    std::vector<TGroup> groups_{TGroup{0, kNarrow}};
    std::vector<quint16> offsets_{0};
    std::vector<quint32> wideStarts_;
    // Where a row's end would turn the last group wide while no block in wideStarts_ is
    // free (then HasRoomFor says no); the largest value when the group is wide already
    // or a block is free.
    quint64 wideLimit_ = kWideOffset;
    // Where the rows' text and starts are: what reading a stored row needs (TRowsView
    // holds a copy).
    struct TParts {
        const char* Text;
        const TGroup* Groups;
        const quint16* Offsets;
        const quint32* WideStarts;
        Q_ALWAYS_INLINE quint32 Start(qsizetype i) const
        {
            const quint16 offset = Offsets[size_t(i)];
            if (offset != kWideOffset) [[likely]]
                return Groups[size_t(i) / kGroupRows].Base + offset;
            return WideStart(i);
        }
        Q_DECL_COLD_FUNCTION quint32 WideStart(qsizetype i) const;
        Q_ALWAYS_INLINE TSpans Spans(qsizetype row) const
        {
            const char* p = Text + Start(row);
            const char* end = Text + Start(row + 1);
            const qsizetype name = ReadLength(p);
            const auto code = quint32(ReadLength(p));
            const qsizetype address = code & 1 ? (CompactDigits(code) + 1) / 2 : qsizetype(code / 2);
            return TSpans{p, name, p + name, address, code, end};
        }
    };
    TParts Parts() const { return TParts{text_.get(), groups_.data(), offsets_.data(), wideStarts_.data()}; }
    // Sets where row i begins; i is at most offsets_.size() (appended there).
    void SetStart(size_t i, quint32 start);
    // Room in groups_ for every offset offsets_ has room for, so that HasRoomFor need
    // not ask groups_.
    void ReserveGroups() { groups_.reserve((offsets_.capacity() + kGroupRows - 1) / kGroupRows); }
    std::vector<quint8> flags_;
    // The rows' line numbers as runs: a table's rows stand on consecutive lines, so a
    // run holds its first row and line, and a row's line follows from its distance to
    // the run's first row (for line 0, "unknown", every row of the run has 0). A large
    // listing has a few runs, not a number per row.
    struct TLineRun {
        qint32 Row;
        quint32 Line;
    };
    std::vector<TLineRun> lineRuns_;
    void AppendLine(qsizetype row, quint32 line);
    // Whether the rows with a hexadecimal address stand in (section, address) order, as
    // a compiler writes its tables: then the object before a row is the nearest such row
    // above it, with no table worked out. Kept up to date as rows are appended.
    bool ordered_ = true;
    qsizetype lastAddressed_ = -1; // the last row with a hexadecimal address
    quint64 lastAddress_ = 0;
    quint16 lastSection_ = 0;
    // Per row, only once a reader gives sections (ELF); empty: the location table.
    std::vector<quint16> sections_;
    // The debug facts: sources_ holds what rows share, sourceOf_ (per row) which of them
    // and the line. sourceOf_ exists only once a row has facts, so a store without debug
    // information pays nothing.
    struct TSourceRow {
        qint32 Shared = -1; // into sources_; -1: none
        quint32 Line = 0;
    };
    std::vector<TSourceFacts> sources_;
    std::vector<TSourceRow> sourceOf_;
    QStringList threadLocal_;
    // The old names: by row, their UTF-8 bytes in oldText_ (a few ten thousand of a
    // program's statics have one: one string each would cost an allocation apiece).
    struct TOldName {
        qint32 Row;
        quint32 Offset;
        quint32 Size;
    };
    std::vector<TOldName> oldNames_;
    QByteArray oldText_;
    mutable std::optional<QHash<QString, qint32>> oldIndex_; // old name -> row; -1 ambiguous
    QString readWarning_;
    // RowBefore's answers for rows out of order, worked out at the first call after a change.
    mutable std::vector<qint32> before_;
    // PrepareRowsBefore's answers: (row, row before), by row.
    mutable std::vector<std::pair<qint32, qint32>> someBefore_;
    // FindRow's names: the first row of each with a "0x" address.
    mutable std::optional<TFirstKeyIndex> index_;

public:
    // The stored rows' names and marks, for a second thread that reads them while this
    // one appends rows: where the store's memory is, copied once. Read through the store
    // itself, every row would read the cache lines that every append writes (the
    // vectors' ends, the text's length), and the two threads would pass them to and fro.
    // Valid while the store does not move (see HasRoomFor), for the rows stored before
    // it was taken.
    class TRowsView {
    public:
        QByteArrayView NameBytes(qsizetype row) const
        {
            const TSpans s = parts_.Spans(row);
            return QByteArrayView(s.Name, s.NameLength);
        }
        void MarkListed(qsizetype row) const { flags_[size_t(row)] |= kListed; }
        qsizetype Count() const { return count_; }

    private:
        friend class TListing;
        TParts parts_{};
        quint8* flags_ = nullptr;
        qsizetype count_ = 0;
    };
    // count: the rows stored, as the taker knows them (the other thread must not ask
    // Count() while rows are appended).
    TRowsView RowsView(qsizetype count)
    {
        TRowsView view;
        view.parts_ = Parts();
        view.flags_ = flags_.data();
        view.count_ = count;
        return view;
    }
};

// Names looked up exactly, case included, among a listing's name bytes: each name is
// put into the listing's encoding once. A name that the encoding cannot give back
// unchanged matches no row.
class TListedNames {
public:
    TListedNames(const QStringList& names, const TListing& listing);
    // The first listed name equal to listed name i; -1 when name i can match nothing.
    qsizetype Index(qsizetype i) const { return keys_[size_t(i)] ? Find(*keys_[size_t(i)]) : -1; }
    // The first listed name equal to the bytes; -1 if none.
    qsizetype Find(QByteArrayView name) const;

private:
    std::optional<QByteArrayView> Key(qsizetype i) const
    {
        return keys_[size_t(i)] ? std::optional<QByteArrayView>(*keys_[size_t(i)]) : std::nullopt;
    }
    std::vector<std::optional<QByteArray>> keys_;
    std::optional<TFirstKeyIndex> index_;
};

// The listed names that find a row only by the name an earlier reader gave it (see
// TListing::OldName): each such name with the row's name now, in list order.
std::vector<std::pair<QString, QString>> MatchedByOldName(const QStringList& names, const TListing& listing);

// What two names are duplicates by in the listing's world: the folded name for a
// listing (its format's rule), the name itself for an ELF file (ExactCase).
QString NameKey(const QString& name, const TListing& listing);

// The name in the listing's encoding; none when the encoding cannot give it back unchanged.
std::optional<QByteArray> EncodeName(const QString& name, const TListing& listing);

// Look-ups in a loaded listing. Exact, case-sensitive name; only rows whose address
// begins with "0x"; defaults "Not found", "-1", "U", "-1".
TIdentifierContent FindIdentifier(const TListing& listing, const QString& name);
QString GetIdentifierStatus(const TListing& listing, const QString& name);
QString GetIdentifierAddress(const TListing& listing, const QString& name);
QString GetIdentifierKind(const TListing& listing, const QString& name);
QString GetIdentifierSize(const TListing& listing, const QString& name);

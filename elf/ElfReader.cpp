#include "elf/ElfReader.h"

#include "listing/FoldedNameSet.h"
#include "listing/Listing.h"
#include "listing/ListingParser.h"
#include "platform/Errors.h"
#include "platform/TextDecoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMultiHash>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#if defined(__has_include)
#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#define QUORVANE_HAVE_CXXABI 1
#endif
#endif

namespace {

// The few constants of the ELF format that the reader needs (no <elf.h>: it is not
// there on Windows or macOS).
constexpr unsigned char kElfClass32 = 1, kElfClass64 = 2;
constexpr unsigned char kElfDataLsb = 1, kElfDataMsb = 2;
constexpr quint16 kEtRel = 1;
constexpr quint32 kShtSymtab = 2, kShtStrtab = 3, kShtNobits = 8, kShtSymtabShndx = 18;
constexpr quint64 kShfWrite = 0x1, kShfAlloc = 0x2, kShfExecInstr = 0x4, kShfTls = 0x400;
constexpr quint32 kShnUndef = 0, kShnLoReserve = 0xff00, kShnAbs = 0xfff1, kShnXIndex = 0xffff;
constexpr unsigned kSttNoType = 0, kSttObject = 1, kSttFile = 4, kSttTls = 6;
constexpr unsigned kStbLocal = 0;
// Longer mangled names are shown raw: the demangler's work grows with its input.
constexpr qsizetype kMaxDemangledInput = 4096;

// Field offsets and sizes of the ELF32 and ELF64 records that are read.
struct TLayout {
    qsizetype HeaderSize;
    qsizetype ShOff, ShEntSize, ShNum;
    qsizetype SectionSize;
    qsizetype SecType, SecFlags, SecAddr, SecOffset, SecSize, SecLink, SecEntSize;
    qsizetype SymbolSize;
    qsizetype SymName, SymInfo, SymShndx, SymValue, SymSize;
    int Word; // bytes of an address-sized field
};
constexpr TLayout kElf32{52, 32, 46, 48, 40, 4, 8, 12, 16, 20, 24, 36, 16, 0, 12, 14, 4, 8, 4};
constexpr TLayout kElf64{64, 40, 58, 60, 64, 4, 8, 16, 24, 32, 40, 56, 24, 0, 4, 6, 8, 16, 8};

struct TSection {
    quint32 Type = 0;
    quint64 Flags = 0;
    quint64 Address = 0;
    quint64 Offset = 0;
    quint64 Size = 0;
    quint32 Link = 0;
    quint64 EntSize = 0;
};

// Memory for names that are no symbol's bytes (numbered, qualified, demangled): blocks
// that never move, so views into them stay valid, and no allocation per name.
class TArena {
public:
    QByteArrayView Copy(QByteArrayView bytes) { return Join({bytes}); }
    QByteArrayView Join(std::initializer_list<QByteArrayView> parts)
    {
        size_t size = 0;
        for (const QByteArrayView& part : parts)
            size += size_t(part.size());
        char* begin = Take(size);
        char* out = begin;
        for (const QByteArrayView& part : parts) {
            if (!part.isEmpty())
                std::memcpy(out, part.data(), size_t(part.size()));
            out += part.size();
        }
        return QByteArrayView(begin, qsizetype(size));
    }

private:
    char* Take(size_t size)
    {
        if (size > left_) {
            const size_t block = std::max<size_t>(size, 256 * 1024);
            blocks_.emplace_back(new char[block]);
            next_ = blocks_.back().get();
            left_ = block;
        }
        char* p = next_;
        next_ += size;
        left_ -= size;
        return p;
    }
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;
    size_t left_ = 0;
};

// Asks for the memory at p to be brought into the cache, for a read soon.
inline void Prefetch(const void* p)
{
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// Lets a vector's memory go ("v = {}" keeps it).
template <class Vector>
void Release(Vector& v)
{
    Vector().swap(v);
}

bool IsAscii(QByteArrayView bytes)
{
    const char* p = bytes.data();
    qsizetype n = bytes.size();
    quint64 any = 0;
    for (; n >= 8; p += 8, n -= 8) {
        quint64 w;
        std::memcpy(&w, p, 8);
        any |= w;
    }
    for (; n > 0; ++p, --n)
        any |= quint64(static_cast<unsigned char>(*p));
    return (any & 0x8080808080808080ull) == 0;
}

// The listing's two tests on the number itself, whatever its width: odd, else not a
// multiple of four.
quint8 ValueStatus(quint64 address)
{
    if (address & 1)
        return TListing::kOdd;
    if (address & 3)
        return TListing::kDWord;
    return TListing::kAligned;
}

void StartListing(TListing& listing, size_t rows)
{
    listing = TListing();
    listing.SetUtf8(true);
    listing.SetElf(true);
    listing.Reserve(qsizetype(rows), qsizetype(rows) * 40);
}

// Section indexes numbered by first use: a linked file has a few data sections, so 16
// bits a row hold them (a file with more shares the last number).
class TSectionIds {
public:
    quint16 Id(quint32 section)
    {
        if (last_ < ids_.size() && ids_[last_].first == section)
            return ids_[last_].second; // rows come section by section
        const auto known = index_.constFind(section);
        if (known != index_.cend()) {
            last_ = *known;
            return ids_[last_].second;
        }
        last_ = ids_.size();
        index_.insert(section, last_);
        ids_.emplace_back(section, quint16(std::min<size_t>(ids_.size(), 0xFFFF)));
        return ids_.back().second;
    }

private:
    std::vector<std::pair<quint32, quint16>> ids_;
    QHash<quint32, size_t> index_;
    size_t last_ = 0;
};

void AppendElfRow(TListing& listing, QByteArrayView name, quint64 address, quint64 size, bool writable,
                  bool is64, quint16 section)
{
    char text[18];
    const int digits = is64 ? 16 : 8;
    text[0] = '0';
    text[1] = 'x';
    quint64 value = address;
    for (int i = digits + 1; i >= 2; --i, value >>= 4)
        text[i] = "0123456789ABCDEF"[value & 0xF];
    char sizeText[24];
    const auto sizeEnd = std::to_chars(sizeText, sizeText + sizeof sizeText, size).ptr;
    quint8 flags = ValueStatus(address);
    if (!writable)
        flags |= TListing::kConstant;
    // An object file has no lines.
    listing.AppendRow(name, QByteArrayView(text, 2 + digits), QByteArrayView(sizeText, sizeEnd - sizeText), flags, 0,
                      section);
}

// The facts of the debug information's variables as rows keep them: variables whose
// file, type, alignment and language agree share one record (a program has a few
// thousand such, for hundreds of thousands of rows), its texts those of the debug
// information; each row adds its line.
class TSharedFacts {
public:
    explicit TSharedFacts(const TDebugInfo& debug)
        : debug_(debug), members_(debug.Types.size()), lastOfType_(debug.Types.size())
    {
    }

    // The variable's record, a number into Facts().
    qint32 Of(quint32 variable)
    {
        const TDebugVariable& v = debug_.Variables[variable];
        const bool cxx = v.Unit != kNoDebugIndex && debug_.Units[v.Unit].Cxx;
        // Most variables of a type share their file and language with the one before of
        // that type (and without an alignment of their own, its alignment): its record,
        // without a look-up.
        TLast* last = v.Type != kNoDebugIndex && !debug_.OwnAlignment(v) ? &lastOfType_[v.Type] : nullptr;
        if (last && last->Shared >= 0 && last->File == v.File && last->Cxx == cxx)
            return last->Shared;
        const std::optional<quint32> alignment = debug_.Alignment(v);
        const std::pair<quint64, quint64> key{quint64(v.File) << 32 | v.Type,
                                              quint64(alignment.has_value()) << 33 | quint64(cxx) << 32
                                                  | alignment.value_or(0)};
        auto known = shared_.constFind(key);
        if (known == shared_.cend()) {
            TSourceFacts facts;
            if (v.File != kNoDebugIndex)
                facts.File = debug_.Files[v.File];
            if (v.Type != kNoDebugIndex) {
                facts.Type = debug_.Types[v.Type].Text;
                facts.Members = Members(v.Type);
            }
            facts.Alignment = alignment;
            facts.Cxx = cxx;
            known = shared_.insert(key, qint32(facts_.size()));
            facts_.push_back(std::move(facts));
        }
        if (last)
            *last = TLast{v.File, *known, cxx};
        return *known;
    }
    std::vector<TSourceFacts>& Facts() { return facts_; }

private:
    // One list per type, made at its first variable.
    const QList<TPackedMember>& Members(quint32 type)
    {
        const std::vector<TDebugMember>& from = debug_.Types[type].Members;
        QList<TPackedMember>& list = members_[type];
        if (list.isEmpty() && !from.empty())
            for (const TDebugMember& m : from)
                list.push_back({m.Name, m.Type, m.Offset, m.Alignment});
        return list;
    }

    const TDebugInfo& debug_;
    std::vector<QList<TPackedMember>> members_;
    struct TLast {
        quint32 File = kNoDebugIndex;
        qint32 Shared = -1;
        bool Cxx = false;
    };
    std::vector<TLast> lastOfType_; // by type: the last record looked up, without own alignment
    QHash<std::pair<quint64, quint64>, qint32> shared_;
    std::vector<TSourceFacts> facts_;
};

// The shared records into the store; their numbers there, by their numbers in facts.
std::vector<qint32> AddSharedSources(std::vector<TSourceFacts>& facts, TListing& listing)
{
    std::vector<qint32> ids;
    ids.reserve(facts.size());
    for (TSourceFacts& f : facts)
        ids.push_back(listing.AddSharedSource(std::move(f)));
    return ids;
}

class TElfParser {
    // One object while it is read, matched and named.
    struct TRaw {
        quint64 Address = 0;
        quint64 Size = 0;
        quint32 Name = 0, NameSize = 0; // the symbol's name in strings_
        quint32 File = 0, FileSize = 0; // a local's FILE entry in strings_; none: size 0
        quint32 Section = 0;
        quint32 Debug = kNoDebugIndex;
        bool Writable = false;
        bool Local = false;
    };


public:
    TElfParser(QByteArrayView image, const QString& path, const QString& sourceRoot,
               char* writable = nullptr)
        : image_(image), path_(path), sourceRoot_(sourceRoot), writable_(writable)
    {
    }

    // Reads the objects, matches them to their debug records, names and sorts them:
    // the results stay in the parser (names are views into the image or the parser's
    // own memory) for TakeObjects or Fill.
    void Read()
    {
        ReadHeader();
        const quint64 symtabIndex = FindSymbolTable();
        const TSection symtab = Section(symtabIndex);
        if (symtab.EntSize != quint64(layout_->SymbolSize))
            Fail(QStringLiteral("its symbol table has entries of %1 bytes, not %2")
                     .arg(symtab.EntSize).arg(layout_->SymbolSize));
        if (symtab.Size % symtab.EntSize != 0)
            Fail(QStringLiteral("the size of its symbol table (%1 bytes) is not a multiple of "
                                "its entry size (%2 bytes)")
                     .arg(symtab.Size).arg(symtab.EntSize));
        CheckInFile(symtab, QStringLiteral("symbol table"));
        if (symtab.Link >= sectionCount_)
            Fail(QStringLiteral("its symbol table names string table %1, which does not exist")
                     .arg(symtab.Link));
        const TSection strtab = Section(symtab.Link);
        if (strtab.Type != kShtStrtab)
            Fail(QStringLiteral("the string table of its symbol table is not a string table"));
        CheckInFile(strtab, QStringLiteral("string table"));
        strings_ = image_.sliced(qsizetype(strtab.Offset), qsizetype(strtab.Size));

        // The debug information is read beside the symbols (on another core): neither
        // needs the other until the objects are matched to their records.
        TDebugReading debugReading;
        if (HasDebugInfo())
            StartDebugReading(debugReading);

        const quint64 count = symtab.Size / symtab.EntSize;
        const char* symbols = image_.data() + symtab.Offset;
        is64_ = layout_ == &kElf64;
        QByteArrayView file;
        // Every row is fresh memory, and fresh pages cost: room for them once.
        objects_.reserve(size_t(count));
        for (quint64 i = 0; i < count; ++i) {
            const char* sym = symbols + i * symtab.EntSize;
            const unsigned char info = static_cast<unsigned char>(sym[layout_->SymInfo]);
            const unsigned type = info & 0xF;
            const unsigned bind = info >> 4;
            if (type == kSttFile) {
                file = String(U32(sym + layout_->SymName), i);
                continue;
            }
            // GCC gives zero-initialised statics no type, only a size: a sized symbol
            // without a type counts as data unless it lies in code.
            const bool untypedData = type == kSttNoType && Word(sym + layout_->SymSize) != 0;
            if (type != kSttObject && type != kSttTls && !untypedData)
                continue;
            const quint64 value = Word(sym + layout_->SymValue);
            quint32 shndx = U16(sym + layout_->SymShndx);
            quint64 flags = 0;
            if (shndx == kShnAbs) {
                // Placed by assembly or a linker script: the section whose addresses hold
                // it gives its kind; none holds it: a variable of no section.
                shndx = SectionHolding(value);
                flags = shndx ? SectionFlags(shndx) : kShfAlloc | kShfWrite;
            } else {
                if (shndx == kShnXIndex)
                    shndx = ExtendedIndex(symtabIndex, i, count);
                else if (shndx == kShnUndef || shndx >= kShnLoReserve)
                    continue; // undefined, common or processor-specific: not placed
                if (shndx >= sectionCount_)
                    Fail(QStringLiteral("symbol %1 lies in section %2, which does not exist")
                             .arg(i).arg(shndx));
                flags = SectionFlags(shndx);
            }
            if (!(flags & kShfAlloc))
                continue; // not in the program's memory
            if (untypedData && (flags & kShfExecInstr))
                continue;
            const QByteArrayView raw = String(U32(sym + layout_->SymName), i);
            const bool local = bind == kStbLocal;
            if (type == kSttTls || (flags & kShfTls)) {
                // Each thread has its own copy: the value is an offset in the thread's
                // block, not an address to judge.
                threadLocal_.push_back(DisplayName(raw, local ? file : QByteArrayView()));
                continue;
            }
            TRaw object; // named once all are read (NameObjects)
            object.Address = value;
            object.Size = Word(sym + layout_->SymSize);
            object.Name = quint32(raw.data() - strings_.data());
            object.NameSize = quint32(raw.size());
            if (local && !file.isEmpty()) {
                object.File = quint32(file.data() - strings_.data());
                object.FileSize = quint32(file.size());
            }
            object.Writable = (flags & kShfWrite) != 0;
            object.Local = local;
            object.Section = shndx;
            objects_.push_back(object);
        }
        // By address (then symbol-table order), for the matching and the final order.
        std::vector<std::pair<quint64, quint32>> byAddress(objects_.size());
        for (size_t i = 0; i < objects_.size(); ++i)
            byAddress[i] = {objects_[i].Address, quint32(i)};
        std::sort(byAddress.begin(), byAddress.end());
        // The debug information's thread matches the objects to its records once it has
        // read them, while this one makes the old names.
        debugReading.Offer(&byAddress);
        TOldNames old = OldNamesOf();
        debugReading.Finish(); // rethrows what the reading threw
        NameObjects(byAddress, old);
        // Variables first, then constants, each by address: each object moves once, and
        // its names follow.
        std::vector<quint32> order;
        order.reserve(byAddress.size());
        for (const auto& [address, i] : byAddress)
            if (objects_[i].Writable)
                order.push_back(i);
        for (const auto& [address, i] : byAddress)
            if (!objects_[i].Writable)
                order.push_back(i);
        Release(byAddress);
        if (!oldNames_.empty()) {
            std::vector<quint32> position(order.size());
            for (size_t k = 0; k < order.size(); ++k)
                position[order[k]] = quint32(k);
            for (auto& [index, name] : oldNames_)
                index = position[index];
        }
        // In place, cycle by cycle: no second copy of every object.
        for (size_t k = 0; k < order.size(); ++k) {
            if (order[k] == k)
                continue;
            const TRaw object = objects_[k];
            const QByteArrayView name = names_[k];
            size_t to = k;
            for (;;) {
                const size_t from = order[to];
                order[to] = quint32(to);
                if (from == k) {
                    objects_[to] = object;
                    names_[to] = name;
                    break;
                }
                objects_[to] = objects_[from];
                names_[to] = names_[from];
                to = from;
            }
        }
        std::sort(oldNames_.begin(), oldNames_.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
    }

    // The debug information's reading, on a thread of its own when that is safe; joined
    // whatever happens (it reads the image, which the caller unmaps once we return).
    class TDebugReading {
    public:
        TDebugReading() = default;
        TDebugReading(const TDebugReading&) = delete;
        TDebugReading& operator=(const TDebugReading&) = delete;
        ~TDebugReading()
        {
            if (thread_.joinable()) {
                Offer(nullptr); // a thread still waiting for the objects gets none
                thread_.join();
            }
        }
        // The objects by address, for the thread to match once it has read the debug
        // information; null: none to match (the reading failed).
        void Offer(const std::vector<std::pair<quint64, quint32>>* objectsByAddress)
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (offered_)
                return;
            objects_ = objectsByAddress;
            offered_ = true;
            ready_.notify_all();
        }
        const std::vector<std::pair<quint64, quint32>>* Objects()
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ready_.wait(lock, [this] { return offered_; });
            return objects_;
        }
        template <class Work>
        void Start(Work work)
        {
            thread_ = std::thread([this, work]() mutable {
                try {
                    work();
                } catch (...) {
                    failure_ = std::current_exception();
                }
            });
        }
        void Finish()
        {
            if (thread_.joinable())
                thread_.join();
            if (failure_)
                std::rethrow_exception(std::exchange(failure_, nullptr));
        }

    private:
        std::thread thread_;
        std::exception_ptr failure_;
        std::mutex mutex_;
        std::condition_variable ready_;
        bool offered_ = false;
        const std::vector<std::pair<quint64, quint32>>* objects_ = nullptr;
    };

    void StartDebugReading(TDebugReading& reading)
    {
        if (!writable_) {
            // A copy of our own, which the library may write to.
            reading.Start([this, &reading] {
                QByteArray copy(image_.data(), image_.size());
                debug_ = ReadDebugInfo(copy.data(), copy.size(), path_);
                debug_.Detach(); // the copy goes
                copy = QByteArray();
                IndexDebugInfo();
                MatchWhenOffered(reading);
            });
        } else if (!DebugSectionsCompressed()) {
            // The library only reads the image then: the symbols are read from it at once.
            reading.Start([this, &reading] {
                debug_ = ReadDebugInfo(writable_, image_.size(), path_);
                IndexDebugInfo();
                MatchWhenOffered(reading);
            });
        } else {
            // It writes to the image's section headers as it decompresses: not beside the
            // symbols' reading, which reads those headers.
            debug_ = ReadDebugInfo(writable_, image_.size(), path_);
            IndexDebugInfo();
        }
    }

    // On the debug information's thread: the objects matched to its records, once they
    // are sorted (NameObjects does it otherwise).
    void MatchWhenOffered(TDebugReading& reading)
    {
        const std::vector<std::pair<quint64, quint32>>* objects = reading.Objects();
        if (!objects)
            return;
        if (!debug_.Variables.empty())
            MatchDebugVariables(*objects);
        matched_ = true;
    }

    // What the matching and the rows' facts need of the debug information alone, made
    // beside the symbols' reading too.
    struct TDebugIndex {
        // The variables with an address, sorted by (address, variable). Where every such
        // address fits 32 bits (ELF32, and most ELF64 programs), one number each,
        // address << 32 | variable: half the memory of pairs and a quicker sort.
        std::vector<quint64> Packed;
        std::vector<std::pair<quint64, quint32>> ByAddress; // otherwise
        size_t WithAddress = 0;
        QHash<QByteArrayView, quint32> ByLinkage;            // of variables without address
        std::vector<TSourceFacts> Shared;                    // see TSharedFacts
        std::vector<qint32> SharedOf;                        // by variable
    };
    void IndexDebugInfo()
    {
        const TDebugInfo& debug = debug_;
        const quint32 count = quint32(debug.Variables.size());
        bool narrow = true;
        index_.Packed.reserve(count); // what is not used is never touched
        for (quint32 k = 0; k < count; ++k) {
            const TDebugVariable& v = debug.Variables[k];
            if (debug.HasAddress(v)) {
                if (v.Address > 0xFFFFFFFFu)
                    narrow = false;
                else if (narrow)
                    index_.Packed.push_back(v.Address << 32 | k);
                ++index_.WithAddress;
            } else if (debug.LinkageName(v) != kNoDebugIndex) {
                index_.ByLinkage.insert(debug.String(debug.LinkageName(v)), k);
            }
        }
        if (narrow) {
            std::sort(index_.Packed.begin(), index_.Packed.end());
        } else {
            Release(index_.Packed);
            index_.ByAddress.reserve(index_.WithAddress);
            for (quint32 k = 0; k < count; ++k)
                if (debug.HasAddress(debug.Variables[k]))
                    index_.ByAddress.emplace_back(debug.Variables[k].Address, k);
            std::sort(index_.ByAddress.begin(), index_.ByAddress.end());
        }
        TSharedFacts facts(debug);
        index_.SharedOf.resize(debug.Variables.size());
        for (quint32 k = 0; k < quint32(debug.Variables.size()); ++k)
            index_.SharedOf[k] = facts.Of(k);
        index_.Shared = std::move(facts.Facts());
    }

    // The objects as the public records (names as strings).
    TElfObjects TakeObjects()
    {
        TElfObjects result;
        result.Is64 = is64_;
        result.Objects.reserve(objects_.size());
        for (size_t i = 0; i < objects_.size(); ++i) {
            const TRaw& raw = objects_[i];
            TElfObject object;
            object.Name = QString::fromUtf8(names_[i]);
            object.Address = raw.Address;
            object.Size = raw.Size;
            object.Debug = raw.Debug;
            object.Writable = raw.Writable;
            object.Section = raw.Section;
            result.Objects.push_back(std::move(object));
        }
        result.ThreadLocal = std::move(threadLocal_);
        for (const auto& [index, name] : oldNames_)
            result.OldNames.emplace_back(index, QString::fromUtf8(name));
        result.Debug = std::move(debug_);
        result.Debug.Detach(); // the image may go once the objects are returned
        return result;
    }

    // The objects straight into a store, as FillListingFromElf puts TakeObjects' records.
    void Fill(TListing& listing)
    {
        const size_t n = objects_.size();
        StartListing(listing, n);
        TSectionIds sections;
        for (size_t i = 0; i < n; ++i) {
            const TRaw& object = objects_[i];
            AppendElfRow(listing, names_[i], object.Address, object.Size, object.Writable, is64_,
                         sections.Id(object.Section));
        }
        listing.SetThreadLocalNames(QStringList(threadLocal_.begin(), threadLocal_.end()));
        for (const auto& [row, name] : oldNames_)
            listing.SetOldNameUtf8(qsizetype(row), name);
        listing.SetReadWarning(debug_.Warning);
        if (debug_.Variables.empty())
            return;
        const std::vector<qint32> ids = AddSharedSources(index_.Shared, listing);
        // The rows in order, their variables anywhere: each asked for a few rows ahead.
        constexpr size_t kAhead = 8;
        for (size_t i = 0; i < n; ++i) {
            if (i + kAhead < n && objects_[i + kAhead].Debug != kNoDebugIndex) {
                Prefetch(&debug_.Variables[objects_[i + kAhead].Debug]);
                Prefetch(&index_.SharedOf[objects_[i + kAhead].Debug]);
            }
            const quint32 v = objects_[i].Debug;
            if (v != kNoDebugIndex)
                listing.SetSource(qsizetype(i), ids[size_t(index_.SharedOf[v])], debug_.Variables[v].Line);
        }
    }

private:
    [[noreturn]] void Fail(const QString& why) const
    {
        throw FileReadError(QDir::toNativeSeparators(path_),
                            QStringLiteral("It is not a sound ELF file: %1.").arg(why));
    }

    quint16 U16(const char* p) const
    {
        const auto* b = reinterpret_cast<const unsigned char*>(p);
        return bigEndian_ ? quint16(b[0] << 8 | b[1]) : quint16(b[1] << 8 | b[0]);
    }
    quint32 U32(const char* p) const
    {
        const auto* b = reinterpret_cast<const unsigned char*>(p);
        return bigEndian_ ? quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | b[3]
                          : quint32(b[3]) << 24 | quint32(b[2]) << 16 | quint32(b[1]) << 8 | b[0];
    }
    quint64 U64(const char* p) const
    {
        const quint64 first = U32(p), second = U32(p + 4);
        return bigEndian_ ? first << 32 | second : second << 32 | first;
    }
    quint64 Word(const char* p) const { return layout_->Word == 8 ? U64(p) : U32(p); }

    void ReadHeader()
    {
        if (image_.size() < 16 || !IsElfMagic(image_))
            Fail(QStringLiteral("it does not begin with the ELF signature"));
        const unsigned char cls = static_cast<unsigned char>(image_[4]);
        const unsigned char data = static_cast<unsigned char>(image_[5]);
        if (cls == kElfClass32)
            layout_ = &kElf32;
        else if (cls == kElfClass64)
            layout_ = &kElf64;
        else
            Fail(QStringLiteral("its class %1 is neither 32-bit nor 64-bit").arg(cls));
        if (data != kElfDataLsb && data != kElfDataMsb)
            Fail(QStringLiteral("its byte order %1 is neither little- nor big-endian").arg(data));
        bigEndian_ = data == kElfDataMsb;
        if (image_.size() < layout_->HeaderSize)
            Fail(QStringLiteral("it ends inside its header"));
        const char* h = image_.data();
        if (U16(h + 16) == kEtRel)
            throw FileReadError(QDir::toNativeSeparators(path_),
                                QStringLiteral("It is a relocatable object file (.o), not a linked "
                                               "program: its symbols hold offsets within their "
                                               "sections, not addresses. Link it first and check "
                                               "the linked program."));
        shOff_ = Word(h + layout_->ShOff);
        shEntSize_ = U16(h + layout_->ShEntSize);
        sectionCount_ = U16(h + layout_->ShNum);
        if (shOff_ == 0)
            Fail(QStringLiteral("it has no section headers"));
        if (shEntSize_ < quint64(layout_->SectionSize))
            Fail(QStringLiteral("its section headers are %1 bytes, fewer than %2")
                     .arg(shEntSize_).arg(layout_->SectionSize));
        // Section 0 must be there before anything is read from it.
        if (!FitsInFile(shOff_, shEntSize_))
            Fail(QStringLiteral("its section headers lie past the end of the file"));
        // 0xff00 sections or more: the real count is the size field of section 0.
        if (sectionCount_ == 0)
            sectionCount_ = SectionAt(0).Size;
        if (sectionCount_ == 0)
            Fail(QStringLiteral("it has no section headers"));
        if (sectionCount_ > quint64(image_.size()) / shEntSize_
            || !FitsInFile(shOff_, sectionCount_ * shEntSize_))
            Fail(QStringLiteral("its %1 section headers lie past the end of the file")
                     .arg(sectionCount_));
    }

    bool FitsInFile(quint64 offset, quint64 size) const
    {
        const quint64 fileSize = quint64(image_.size());
        return offset <= fileSize && size <= fileSize - offset;
    }

    TSection SectionAt(quint64 index) const
    {
        const char* s = image_.data() + shOff_ + index * shEntSize_;
        TSection section;
        section.Type = U32(s + layout_->SecType);
        section.Flags = Word(s + layout_->SecFlags);
        section.Address = Word(s + layout_->SecAddr);
        section.Offset = Word(s + layout_->SecOffset);
        section.Size = Word(s + layout_->SecSize);
        section.Link = U32(s + layout_->SecLink);
        section.EntSize = Word(s + layout_->SecEntSize);
        return section;
    }
    TSection Section(quint64 index) const { return SectionAt(index); } // index < sectionCount_
    quint64 SectionFlags(quint64 index) const
    {
        return Word(image_.data() + shOff_ + index * shEntSize_ + layout_->SecFlags);
    }

    void CheckInFile(const TSection& section, const QString& what) const
    {
        if (section.Type == kShtNobits)
            Fail(QStringLiteral("its %1 has no content in the file").arg(what));
        if (!FitsInFile(section.Offset, section.Size))
            Fail(QStringLiteral("its %1 lies past the end of the file").arg(what));
    }

public:
    // Once the debug information is read, its sections' pages of a private mapping of
    // the file are given back (the file's bytes stay on disk and in the page cache):
    // they are about as large as the store that is built next.
    void ReleaseDebugSections() const
    {
#if defined(__linux__) && defined(MADV_DONTNEED)
        const char* h = image_.data();
        const std::optional<QByteArrayView> names = SectionNames();
        if (!names)
            return;
        const QByteArrayView table = *names;
        const quintptr page = quintptr(sysconf(_SC_PAGESIZE));
        for (quint64 i = 1; i < sectionCount_; ++i) {
            const quint32 offset = U32(h + shOff_ + i * shEntSize_);
            if (offset >= quint64(table.size()))
                continue;
            const QByteArrayView name = table.sliced(offset);
            if (!name.startsWith(".debug_") && !name.startsWith(".zdebug_"))
                continue;
            const TSection s = SectionAt(i);
            if (s.Type == kShtNobits || !FitsInFile(s.Offset, s.Size))
                continue;
            // Whole pages inside the section only: its neighbours are still read.
            const quintptr begin = (quintptr(h + s.Offset) + page - 1) / page * page;
            const quintptr end = quintptr(h + s.Offset + s.Size) / page * page;
            if (end > begin)
                madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
        }
#endif
    }

private:
    // The section name table, or nothing when it cannot be read.
    std::optional<QByteArrayView> SectionNames() const
    {
        const quint64 index = U16(image_.data() + layout_->HeaderSize - 2);
        if (index == 0 || index >= sectionCount_)
            return std::nullopt;
        const TSection names = SectionAt(index);
        if (names.Type == kShtNobits || !FitsInFile(names.Offset, names.Size))
            return std::nullopt;
        return image_.sliced(qsizetype(names.Offset), qsizetype(names.Size));
    }

    // Whether a section is named .debug_info (or .zdebug_info, compressed the GNU way);
    // a section name table that cannot be read says no.
    bool HasDebugInfo() const
    {
        const char* h = image_.data();
        const std::optional<QByteArrayView> names = SectionNames();
        if (!names)
            return false;
        const QByteArrayView table = *names;
        for (quint64 i = 1; i < sectionCount_; ++i) {
            const quint32 offset = U32(h + shOff_ + i * shEntSize_);
            if (offset >= quint64(table.size()))
                continue;
            const QByteArrayView rest = table.sliced(offset);
            for (const char* name : {".debug_info", ".zdebug_info"}) {
                const qsizetype length = qsizetype(std::strlen(name));
                if (rest.size() > length && rest.startsWith(name) && rest[length] == '\0')
                    return true;
            }
        }
        return false;
    }

    // Whether a section is compressed (SHF_COMPRESSED, or named .zdebug_*, the GNU way):
    // the debug-information library then writes to the section headers. A section name
    // table that cannot be read says yes.
    bool DebugSectionsCompressed() const
    {
        constexpr quint64 kShfCompressed = 0x800;
        const char* h = image_.data();
        const std::optional<QByteArrayView> names = SectionNames();
        if (!names)
            return true;
        const QByteArrayView table = *names;
        for (quint64 i = 1; i < sectionCount_; ++i) {
            if (SectionFlags(i) & kShfCompressed)
                return true;
            const quint32 offset = U32(h + shOff_ + i * shEntSize_);
            if (offset < quint64(table.size()) && table.sliced(offset).startsWith(".zdebug"))
                return true;
        }
        return false;
    }

    quint64 FindSymbolTable() const
    {
        for (quint64 i = 1; i < sectionCount_; ++i)
            if (U32(image_.data() + shOff_ + i * shEntSize_ + layout_->SecType) == kShtSymtab)
                return i;
        Fail(QStringLiteral("it has no symbol table (it was stripped)"));
    }

    // The allocated section (not thread-local: its addresses are a template) whose
    // address range holds the address; 0 when none does. Sorted once, at the first
    // absolute symbol.
    quint32 SectionHolding(quint64 address)
    {
        if (!rangesFound_) {
            rangesFound_ = true;
            for (quint64 i = 1; i < sectionCount_; ++i) {
                const TSection s = SectionAt(i);
                if ((s.Flags & kShfAlloc) && !(s.Flags & kShfTls) && s.Size > 0)
                    ranges_.push_back({s.Address, s.Size, quint32(i)});
            }
            std::sort(ranges_.begin(), ranges_.end(),
                      [](const TRange& a, const TRange& b) { return a.Begin < b.Begin; });
        }
        auto it = std::upper_bound(ranges_.begin(), ranges_.end(), address,
                                   [](quint64 a, const TRange& r) { return a < r.Begin; });
        // Sections may overlap (overlays): look back over a few that begin before it,
        // a bounded number so that a crafted file cannot make this quadratic.
        for (int steps = 0; it != ranges_.begin() && steps < 8; ++steps) {
            --it;
            if (address - it->Begin < it->Size)
                return it->Index;
        }
        return 0;
    }

    // The section index of a symbol whose own field says "look in the extended table".
    quint32 ExtendedIndex(quint64 symtabIndex, quint64 symbol, quint64 count)
    {
        if (!xindexFound_) {
            xindexFound_ = true;
            for (quint64 i = 1; i < sectionCount_; ++i) {
                const TSection s = SectionAt(i);
                if (s.Type == kShtSymtabShndx && s.Link == symtabIndex) {
                    CheckInFile(s, QStringLiteral("extended section index table"));
                    if (s.Size / 4 < count)
                        Fail(QStringLiteral("its extended section index table is shorter than "
                                            "its symbol table"));
                    xindex_ = image_.data() + s.Offset;
                    break;
                }
            }
        }
        if (!xindex_)
            Fail(QStringLiteral("symbol %1 needs an extended section index table, which is "
                                "missing")
                     .arg(symbol));
        return U32(xindex_ + symbol * 4);
    }

    QByteArrayView String(quint32 offset, quint64 symbol) const
    {
        if (offset >= quint64(strings_.size()))
            Fail(QStringLiteral("the name of symbol %1 lies outside its string table").arg(symbol));
        const char* begin = strings_.data() + offset;
        const void* end = std::memchr(begin, '\0', size_t(strings_.size() - offset));
        if (!end)
            Fail(QStringLiteral("the name of symbol %1 runs past the end of its string table")
                     .arg(symbol));
        return QByteArrayView(begin, static_cast<const char*>(end));
    }

    static QString DisplayName(QByteArrayView raw, QByteArrayView file)
    {
        QString name = Demangled(raw);
        if (!file.isEmpty()) {
            name += QLatin1String(" (");
            name += QString::fromUtf8(file);
            name += QLatin1Char(')');
        }
        return name;
    }

    static QString Demangled(QByteArrayView raw)
    {
#ifdef QUORVANE_HAVE_CXXABI
        if (raw.startsWith("_Z") && raw.size() <= kMaxDemangledInput) {
            // The view ends at the table's NUL, so its data is a C string.
            int status = 0;
            std::unique_ptr<char, void (*)(void*)> out(
                abi::__cxa_demangle(raw.data(), nullptr, nullptr, &status), std::free);
            if (status == 0 && out)
                return QString::fromUtf8(out.get());
        }
#endif
        return QString::fromUtf8(raw);
    }

    // The bytes of a name as QString::fromUtf8 and back would give them: ASCII and sound
    // UTF-8 as they are, anything else with its bad sequences replaced. Names are then
    // compared and numbered as bytes, as their strings would be.
    QByteArrayView Utf8(QByteArrayView raw)
    {
        if (IsAscii(raw))
            return raw;
        const QByteArray sound = QString::fromUtf8(raw).toUtf8();
        return sound == raw ? raw : arena_.Copy(sound);
    }

    // Demangled, as UTF-8 bytes.
    QByteArrayView DemangledUtf8(QByteArrayView raw)
    {
        if (raw.startsWith("_Z")) {
            const QByteArray demangled = Demangled(raw).toUtf8();
            return demangled == raw ? raw : arena_.Copy(demangled);
        }
        return Utf8(raw);
    }

    // The name without debug information: demangled, a local with its FILE entry.
    QByteArrayView BaseName(const TRaw& object)
    {
        const QByteArrayView name = DemangledUtf8(strings_.sliced(object.Name, object.NameSize));
        if (object.FileSize == 0)
            return name;
        return arena_.Join({name, " (", Utf8(strings_.sliced(object.File, object.FileSize)), ")"});
    }

    // Names with a count per name, compared as Traits says: open addressing over
    // entries that keep the name's hash.
    template <class Traits>
    class TNameUses {
    public:
        struct TUse {
            QByteArrayView Name;
            quint32 Hash = 0;
            int Uses = 0;
            size_t First = 0;
        };
        explicit TNameUses(size_t expected)
        {
            size_t size = 64;
            while (size < expected * 2)
                size *= 2;
            slots_.assign(size, 0);
            uses_.reserve(expected);
        }
        // The entry of a name, added with no uses when it is not there.
        TUse& operator[](QByteArrayView name)
        {
            const quint32 hash = Traits::Hash(name);
            const size_t mask = slots_.size() - 1;
            for (size_t s = hash & mask;; s = (s + 1) & mask) {
                const quint32 slot = slots_[s];
                if (slot == 0) {
                    if ((uses_.size() + 1) * 2 > slots_.size()) {
                        Grow();
                        return (*this)[name];
                    }
                    uses_.push_back({name, hash, 0, 0});
                    slots_[s] = quint32(uses_.size());
                    return uses_.back();
                }
                TUse& use = uses_[slot - 1];
                if (use.Hash == hash && Traits::Equal(use.Name, name))
                    return use;
            }
        }

        bool Contains(QByteArrayView name) const
        {
            const quint32 hash = Traits::Hash(name);
            const size_t mask = slots_.size() - 1;
            for (size_t s = hash & mask;; s = (s + 1) & mask) {
                const quint32 slot = slots_[s];
                if (slot == 0)
                    return false;
                const TUse& use = uses_[slot - 1];
                if (use.Hash == hash && Traits::Equal(use.Name, name))
                    return true;
            }
        }

    private:
        void Grow()
        {
            slots_.assign(slots_.size() * 2, 0);
            const size_t mask = slots_.size() - 1;
            for (size_t k = 0; k < uses_.size(); ++k) {
                size_t s = uses_[k].Hash & mask;
                while (slots_[s] != 0)
                    s = (s + 1) & mask;
                slots_[s] = quint32(k + 1);
            }
        }
        std::vector<quint32> slots_; // 0: empty, else the entry + 1
        std::vector<TUse> uses_;
    };

    static bool JoinedEquals(QByteArrayView name, std::initializer_list<QByteArrayView> parts)
    {
        qsizetype at = 0;
        for (const QByteArrayView& part : parts) {
            if (part.size() > name.size() - at || name.sliced(at, part.size()) != part)
                return false;
            at += part.size();
        }
        return at == name.size();
    }

    static bool LooksNumbered(QByteArrayView name)
    {
        const char* p = name.data();
        const char* end = p + name.size();
        while ((p = static_cast<const char*>(std::memchr(p, '#', size_t(end - p))))) {
            if (p != name.data() && p[-1] == ' ')
                return true;
            ++p;
        }
        return false;
    }

    static QString Decoded(QByteArrayView bytes) { return QString::fromUtf8(bytes); }

    // Names equal when case is ignored (Unicode case folding; ASCII on the fly).
    struct TFolded {
        static quint32 Hash(QByteArrayView name)
        {
            const auto* p = reinterpret_cast<const unsigned char*>(name.data());
            return quorvane_names::FoldedHash(p, name.size(), [name] { return Decoded(name); });
        }
        static bool Equal(QByteArrayView a, QByteArrayView b)
        {
            return quorvane_names::FoldedEqual(reinterpret_cast<const unsigned char*>(a.data()), a.size(),
                                               reinterpret_cast<const unsigned char*>(b.data()), b.size(),
                                               [a] { return Decoded(a); }, [b] { return Decoded(b); });
        }
    };
    // Names equal byte for byte (their UTF-8 is sound, so exactly as strings).
    struct TExact {
        static quint32 Hash(QByteArrayView name)
        {
            const size_t h = qHash(name, 0);
            return quint32(h ^ (quint64(h) >> 32));
        }
        static bool Equal(QByteArrayView a, QByteArrayView b) { return a == b; }
    };

    // Later names equal to an earlier one get " #2", " #3", ...: the names of the objects
    // in indices (ascending), compared as Traits says. The numbered names go to numbered
    // (by index, ascending); groups, when given, gets every index whose name another one
    // shared (unordered, possibly twice).
    template <class Traits, class NameOf>
    void NumberNames(const std::vector<size_t>* indices, size_t count, NameOf nameOf,
                     std::vector<std::pair<size_t, QByteArrayView>>& numbered, std::vector<size_t>* groups)
    {
        const size_t n = indices ? indices->size() : count;
        TNameUses<Traits> taken(n);
        for (size_t k = 0; k < n; ++k) {
            const size_t i = indices ? (*indices)[k] : k;
            const QByteArrayView name = nameOf(i);
            auto& use = taken[name];
            if (++use.Uses == 1) {
                use.First = i;
                continue;
            }
            const int uses = use.Uses;
            if (groups) {
                if (uses == 2)
                    groups->push_back(use.First);
                groups->push_back(i);
            }
            for (int number = uses;; ++number) {
                char digits[16];
                const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
                const QByteArrayView candidate = arena_.Join({name, " #", QByteArrayView(digits, end - digits)});
                auto& candidateUse = taken[candidate];
                if (candidateUse.Uses == 0) {
                    candidateUse.Uses = 1;
                    candidateUse.First = i;
                    numbered.emplace_back(i, candidate);
                    break;
                }
            }
        }
    }

    // The names as the reader gave them before it read debug information: the base
    // names (demangled, a local with its FILE entry), numbered where equal when case is
    // ignored. They need no debug information, so they are made while it is read.
    struct TOldNames {
        std::vector<QByteArrayView> Base;                         // by object, unnumbered
        std::vector<std::pair<size_t, QByteArrayView>> Numbered;  // by object index, ascending
        std::vector<size_t> Groups; // objects whose name another one shared (unordered, repeats)
    };
    TOldNames OldNamesOf()
    {
        TOldNames old;
        const size_t n = objects_.size();
        old.Base.resize(n);
        for (size_t i = 0; i < n; ++i)
            old.Base[i] = BaseName(objects_[i]);
        NumberNames<TFolded>(nullptr, n, [&old](size_t i) { return old.Base[i]; }, old.Numbered, &old.Groups);
        std::sort(old.Numbered.begin(), old.Numbered.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        return old;
    }

    // The debug variable that describes each object, then the names (see ParseElfImage).
    // byAddress: the objects by address, then symbol-table order.
    void NameObjects(const std::vector<std::pair<quint64, quint32>>& byAddress, TOldNames& before)
    {
        const TDebugInfo& debug = debug_;
        if (!debug.Variables.empty() && !matched_)
            MatchDebugVariables(byAddress);

        const size_t n = objects_.size();
        std::vector<QByteArrayView>& base = before.Base;
        // Names from debug information: locals only (a global keeps its symbol's name).
        std::vector<std::pair<size_t, QByteArrayView>> renamed;
        bool anyRenamed = false; // those named as before included
        if (!debug.Variables.empty()) {
            const QString root = ElfSourceRoot(debug, sourceRoot_);
            std::vector<QByteArray> unitPaths(debug.Units.size());
            for (size_t u = 0; u < debug.Units.size(); ++u)
                unitPaths[u] = RelativeSource(debug.Units[u].Source, root).toUtf8();
            for (size_t i = 0; i < n; ++i) {
                const TRaw& object = objects_[i];
                if (object.Debug == kNoDebugIndex || !object.Local)
                    continue;
                const TDebugVariable& v = debug.Variables[object.Debug];
                const QByteArrayView raw = strings_.sliced(object.Name, object.NameSize);
                // A local named as before (its unit's source is its FILE entry) is no
                // rename: its name is not made.
                const auto rename = [&](std::initializer_list<QByteArrayView> parts) {
                    anyRenamed = true;
                    if (!JoinedEquals(base[i], parts))
                        renamed.emplace_back(i, parts.size() == 1 ? *parts.begin() : arena_.Join(parts));
                };
                const quint32 function = debug.Function(v);
                if (function != kNoDebugIndex && !raw.startsWith("_Z"))
                    rename({Utf8(debug.String(function)), "::", Utf8(debug.String(v.Name))});
                else if (function == kNoDebugIndex && v.Unit != kNoDebugIndex && !unitPaths[v.Unit].isEmpty())
                    rename({DemangledUtf8(raw), " (", unitPaths[v.Unit], ")"});
                else
                    rename({DemangledUtf8(raw)});
            }
        }
        std::vector<std::pair<size_t, QByteArrayView>>& oldNumbered = before.Numbered;
        std::vector<size_t>& groups = before.Groups;

        // The names now: numbered where exactly equal. Without renames, only names that
        // were equal folded can be equal exactly.
        std::vector<char> isRenamed; // parallel to base, only when there are renames
        if (!renamed.empty()) {
            isRenamed.assign(n, 0);
            for (auto& entry : renamed) {
                std::swap(base[entry.first], entry.second);
                isRenamed[entry.first] = 1;
            }
        }
        // From here base holds the names now; renamed (by index, ascending) the old ones.
        const auto oldBase = [&](size_t i, size_t& next) -> QByteArrayView {
            while (next < renamed.size() && renamed[next].first < i)
                ++next;
            return next < renamed.size() && renamed[next].first == i ? renamed[next].second : base[i];
        };
        std::vector<std::pair<size_t, QByteArrayView>> nowNumbered;
        if (anyRenamed) {
            // As a pass over every name, but over those that can take part only: a name
            // is numbered when another equals it exactly, and is in the way of a number
            // when it looks numbered (" #"). Two names not renamed that are equal exactly
            // were equal folded (groups); every other pair has a renamed name.
            TNameUses<TExact> renamedNow(renamed.size());
            // A name can equal a renamed one only if its length and last byte do: a bit
            // per such pair, asked before the name is hashed.
            std::vector<quint64> shapes(1024, 0);
            const auto shape = [](QByteArrayView name) {
                return size_t(name.size() * 257 + (name.isEmpty() ? 0 : uchar(name.back()))) & 0xFFFF;
            };
            for (const auto& entry : renamed) {
                renamedNow[base[entry.first]].Uses = 1;
                const size_t bit = shape(base[entry.first]);
                shapes[bit / 64] |= quint64(1) << (bit % 64);
                groups.push_back(entry.first);
            }
            for (size_t i = 0; i < n; ++i) {
                if (!isRenamed.empty() && isRenamed[i])
                    continue;
                const QByteArrayView name = base[i];
                const size_t bit = shape(name);
                if (LooksNumbered(name) || ((shapes[bit / 64] >> (bit % 64) & 1) && renamedNow.Contains(name)))
                    groups.push_back(i);
            }
        }
        if (!groups.empty()) {
            std::sort(groups.begin(), groups.end());
            groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
            NumberNames<TExact>(&groups, n, [&base](size_t i) { return base[i]; }, nowNumbered, nullptr);
        }
        std::sort(nowNumbered.begin(), nowNumbered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

        // The names now replace the base names in place (no second vector of views).
        auto oldIt = oldNumbered.begin();
        auto nowIt = nowNumbered.begin();
        size_t nextRenamed = 0;
        for (size_t i = 0; i < n; ++i) {
            const bool oldHasNumber = oldIt != oldNumbered.end() && oldIt->first == i;
            const bool nowHasNumber = nowIt != nowNumbered.end() && nowIt->first == i;
            const bool wasRenamed = !isRenamed.empty() && isRenamed[i];
            if (oldHasNumber || nowHasNumber || wasRenamed) {
                const QByteArrayView old = oldHasNumber ? oldIt->second : oldBase(i, nextRenamed);
                const QByteArrayView now = nowHasNumber ? nowIt->second : base[i];
                if (old != now)
                    oldNames_.emplace_back(i, old);
                base[i] = now;
            }
            oldIt += oldHasNumber;
            nowIt += nowHasNumber;
        }
        names_ = std::move(base);
    }

    static QString RelativeSource(const QString& source, const QString& root)
    {
        if (!root.isEmpty() && source.size() > root.size() && source.startsWith(root)
            && (root.endsWith(QLatin1Char('/')) || source[root.size()] == QLatin1Char('/')))
            return source.mid(root.size() + (root.endsWith(QLatin1Char('/')) ? 0 : 1));
        return source;
    }

    // The symbol's own name as a variable's name can be ("count" in GCC's "count.1" and
    // Clang's "tick.count"); for a mangled name, its demangled form is compared.
    static bool NamesAgree(QByteArrayView raw, const TDebugInfo& debug, const TDebugVariable& v)
    {
        const QByteArrayView name = debug.String(v.Name);
        const quint32 linkage = debug.LinkageName(v);
        if (linkage != kNoDebugIndex && raw == debug.String(linkage))
            return true;
        if (raw == name)
            return true;
        if (raw.startsWith("_Z")) {
            const QString demangled = Demangled(raw);
            const quint32 qualifiedName = debug.QualifiedName(v);
            const QByteArrayView qualified = qualifiedName != kNoDebugIndex ? debug.String(qualifiedName) : name;
            return demangled == QString::fromUtf8(qualified)
                   || demangled.endsWith(QLatin1String("::") + QString::fromUtf8(name));
        }
        return (raw.size() > name.size() && raw.startsWith(name) && raw[name.size()] == '.')
               || (raw.size() > name.size() && raw.endsWith(name) && raw[raw.size() - name.size() - 1] == '.');
    }

    // By address first, both lists in address order: an object takes the first variable
    // at its address, not yet taken, whose name agrees; objects at one address ask in
    // symbol-table order. Only variables with an address are taken so, so the other
    // look-ups need not know about it. entry(k) gives the k-th variable by address as
    // (address, variable).
    template <class Entry>
    void MatchByAddress(const std::vector<std::pair<quint64, quint32>>& objectsByAddress, size_t variables,
                        Entry entry)
    {
        const TDebugInfo& debug = debug_;
        std::vector<bool> taken(debug.Variables.size(), false);
        // Both lists are read in order but each step looks at an object, a variable and
        // their names elsewhere: asked for a few steps ahead, they are in the cache when
        // needed.
        constexpr size_t kAhead = 8;
        const size_t objects = objectsByAddress.size();
        size_t from = 0;
        for (size_t k = 0; k < objects; ++k) {
            if (k + kAhead < objects) {
                Prefetch(&objects_[objectsByAddress[k + kAhead].second]);
                if (from + kAhead < variables)
                    Prefetch(&debug.Variables[entry(from + kAhead).second]);
                if (k + kAhead / 2 < objects) {
                    Prefetch(strings_.data() + objects_[objectsByAddress[k + kAhead / 2].second].Name);
                    if (from + kAhead / 2 < variables) {
                        const TDebugVariable& ahead = debug.Variables[entry(from + kAhead / 2).second];
                        if (const char* name = debug.StringData(ahead.Name))
                            Prefetch(name);
                    }
                }
            }
            const auto [address, i] = objectsByAddress[k];
            while (from < variables && entry(from).first < address)
                ++from;
            TRaw& object = objects_[i];
            const QByteArrayView raw = strings_.sliced(object.Name, object.NameSize);
            for (size_t at = from; at < variables; ++at) {
                const auto [variableAddress, variable] = entry(at);
                if (variableAddress != address)
                    break;
                if (!taken[variable] && NamesAgree(raw, debug, debug.Variables[variable])) {
                    object.Debug = variable;
                    taken[variable] = true;
                    break;
                }
            }
        }
    }

    void MatchDebugVariables(const std::vector<std::pair<quint64, quint32>>& objectsByAddress)
    {
        const TDebugInfo& debug = debug_;
        const QHash<QByteArrayView, quint32>& byLinkage = index_.ByLinkage;
        QMultiHash<QString, quint32> byQualified;
        if (!index_.Packed.empty() || index_.ByAddress.empty()) {
            const std::vector<quint64>& packed = index_.Packed;
            MatchByAddress(objectsByAddress, packed.size(), [&packed](size_t k) {
                return std::pair<quint64, quint32>(packed[k] >> 32, quint32(packed[k]));
            });
        } else {
            const auto& byAddress = index_.ByAddress;
            MatchByAddress(objectsByAddress, byAddress.size(), [&byAddress](size_t k) { return byAddress[k]; });
        }
        if (byLinkage.isEmpty() && debug.Variables.size() == index_.WithAddress)
            return; // every variable has an address: nothing else to match by
        bool qualifiedBuilt = false;
        for (size_t i = 0; i < objects_.size(); ++i) {
            TRaw& object = objects_[i];
            if (object.Debug != kNoDebugIndex)
                continue;
            const QByteArrayView raw = strings_.sliced(object.Name, object.NameSize);
            const auto linked = byLinkage.constFind(raw);
            if (linked != byLinkage.cend())
                object.Debug = *linked;
            if (object.Debug == kNoDebugIndex && raw.startsWith("_Z")) {
                // GCC writes neither address nor linkage name for a namespace's
                // internal-linkage constant: its qualified name is all there is.
                if (!qualifiedBuilt) {
                    qualifiedBuilt = true;
                    for (quint32 k = 0; k < quint32(debug.Variables.size()); ++k) {
                        const TDebugVariable& v = debug.Variables[k];
                        if (!debug.HasAddress(v) && debug.QualifiedName(v) != kNoDebugIndex)
                            byQualified.insert(QString::fromUtf8(debug.String(debug.QualifiedName(v))), k);
                    }
                }
                object.Debug = ByQualifiedName(debug, byQualified, Demangled(raw),
                                               strings_.sliced(object.File, object.FileSize));
            }
        }
    }

    // Among the entries of that name: the definitions before bare declarations, and of
    // several units, the one whose source the symbol table names; none when that leaves
    // more than one unit.
    static quint32 ByQualifiedName(const TDebugInfo& debug, const QMultiHash<QString, quint32>& byQualified,
                                   const QString& name, QByteArrayView file)
    {
        quint32 best = kNoDebugIndex;
        int bestScore = -1;
        bool tie = false;
        for (auto it = byQualified.constFind(name); it != byQualified.cend() && it.key() == name; ++it) {
            const TDebugVariable& v = debug.Variables[*it];
            int score = debug.DeclarationOnly(v) ? 0 : 1;
            if (!file.isEmpty() && v.Unit != kNoDebugIndex
                && QFileInfo(debug.Units[v.Unit].Source).fileName() == QString::fromUtf8(file))
                score += 2;
            if (score > bestScore) {
                best = *it;
                bestScore = score;
                tie = false;
            } else if (score == bestScore && best != kNoDebugIndex
                       && debug.Variables[best].Unit != v.Unit) {
                tie = true;
            }
        }
        return tie ? kNoDebugIndex : best;
    }

    QByteArrayView image_;
    const QString& path_;
    const QString& sourceRoot_;
    char* writable_ = nullptr; // image_'s memory, when the caller lets the library write to it
    bool is64_ = false;
    std::vector<TRaw> objects_;
    std::vector<QByteArrayView> names_; // by object: in strings_ or arena_
    std::vector<std::pair<size_t, QByteArrayView>> oldNames_; // by object index, ascending
    std::vector<QString> threadLocal_;
    TDebugInfo debug_;
    TDebugIndex index_;
    bool matched_ = false; // the objects were matched to debug_ on its thread
    TArena arena_; // names that are no symbol's bytes
    const TLayout* layout_ = nullptr;
    bool bigEndian_ = false;
    quint64 shOff_ = 0;
    quint64 shEntSize_ = 0;
    quint64 sectionCount_ = 0;
    QByteArrayView strings_;
    bool xindexFound_ = false;
    const char* xindex_ = nullptr;
    struct TRange {
        quint64 Begin;
        quint64 Size;
        quint32 Index;
    };
    bool rangesFound_ = false;
    std::vector<TRange> ranges_;
};

// The digits of a number written into a buffer that ends at end; returns the first one.
char16_t* HexDigits(quint64 value, int digits, char16_t* end)
{
    static const char hex[] = "0123456789ABCDEF";
    for (int i = 0; i < digits; ++i, value >>= 4)
        *--end = char16_t(hex[value & 0xF]);
    return end;
}

} // namespace

bool IsElfMagic(QByteArrayView head)
{
    return head.size() >= 4 && head[0] == '\x7f' && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
}

bool IsElfFile(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    char head[4];
    return file.read(head, 4) == 4 && IsElfMagic(QByteArrayView(head, 4));
}

QString TElfObjects::OldName(size_t object) const
{
    const auto it = std::lower_bound(OldNames.begin(), OldNames.end(), object,
                                     [](const auto& entry, size_t index) { return entry.first < index; });
    return it != OldNames.end() && it->first == object ? it->second : QString();
}

TElfObjects ParseElfImage(QByteArrayView image, const QString& path, const QString& sourceRoot)
{
    TElfParser parser(image, path, sourceRoot);
    parser.Read();
    return parser.TakeObjects();
}

TElfObjects ParseWritableElfImage(char* image, qsizetype size, const QString& path, const QString& sourceRoot)
{
    TElfParser parser(QByteArrayView(image, size), path, sourceRoot, image);
    parser.Read();
    return parser.TakeObjects();
}

QString ElfSourceRoot(const TDebugInfo& debug, const QString& sourceRoot)
{
    if (!sourceRoot.isEmpty())
        return QDir::cleanPath(QDir(sourceRoot).absolutePath());
    // The longest folder common to the units' sources, by whole path components.
    QString common;
    bool first = true;
    for (const TDebugUnit& unit : debug.Units) {
        if (unit.Source.isEmpty() || !QDir::isAbsolutePath(unit.Source))
            continue;
        const QString folder = QFileInfo(unit.Source).path();
        if (first) {
            common = folder;
            first = false;
            continue;
        }
        qsizetype n = 0;
        const qsizetype limit = std::min(common.size(), folder.size());
        while (n < limit && common[n] == folder[n])
            ++n;
        if (n == common.size() && (n == folder.size() || folder[n] == QLatin1Char('/')))
            continue; // folder is inside common
        if (n == folder.size() && common[n] == QLatin1Char('/')) {
            common.truncate(n); // common is inside folder
            continue;
        }
        // Back to the last whole folder both share.
        while (n > 0 && common[n - 1] != QLatin1Char('/'))
            --n;
        common.truncate(n > 1 ? n - 1 : n);
    }
    return common;
}

namespace {

// Maps the file (only the parts read are loaded) and gives read(image, size, mapped) its
// memory, which the debug-information library may write to.
template <class Read>
auto WithWritableImage(const QString& path, Read read)
{
    QFile file;
    OpenFileForReading(file, path); // throws, naming the file and the reason
    const qint64 size = file.size();
    if (size <= 0) {
        char none = 0;
        return read(&none, 0, false); // names the file as not ELF
    }
    // Private: the library's writes stay in our pages (the file is never changed).
    if (uchar* mapped = file.map(0, size, QFileDevice::MapPrivateOption)) {
        struct TUnmap {
            QFile& File;
            uchar* Mapped;
            ~TUnmap() { File.unmap(Mapped); }
        } unmap{file, mapped};
        return read(reinterpret_cast<char*>(mapped), qsizetype(size), true);
    }
    // Not mappable (a pipe or a special file system): read it.
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileReadError(path, file.errorString());
    return read(bytes.data(), bytes.size(), false);
}

} // namespace

TElfObjects ReadElfObjects(const QString& path, const QString& sourceRoot)
{
    return WithWritableImage(path, [&](char* image, qsizetype size, bool) {
        return ParseWritableElfImage(image, size, path, sourceRoot);
    });
}

QString ElfAddressText(quint64 address, bool is64)
{
    const int digits = is64 ? 16 : 8;
    char16_t buffer[18];
    char16_t* end = buffer + 2 + digits;
    HexDigits(address, digits, end);
    buffer[0] = u'0';
    buffer[1] = u'x';
    return QString(reinterpret_cast<const QChar*>(buffer), 2 + digits);
}

const QString& ElfObjectStatus(const TElfObject& object, bool /*is64*/)
{
    static const QString* const statuses[] = {&kStatusNotFound, &kStatusAligned, &kStatusOdd, &kStatusDWord};
    return *statuses[ValueStatus(object.Address)];
}

void FillListingFromElf(const TElfObjects& objects, TListing& listing)
{
    StartListing(listing, objects.Objects.size());
    TSectionIds sections;
    for (const TElfObject& object : objects.Objects)
        AppendElfRow(listing, object.Name.toUtf8(), object.Address, object.Size, object.Writable, objects.Is64,
                     sections.Id(object.Section));
    QStringList threadLocal;
    for (const QString& name : objects.ThreadLocal)
        threadLocal.append(name);
    listing.SetThreadLocalNames(std::move(threadLocal));
    if (!objects.Debug.Variables.empty()) {
        TSharedFacts facts(objects.Debug);
        std::vector<qint32> sharedOf(objects.Debug.Variables.size(), -1);
        for (const TElfObject& object : objects.Objects)
            if (object.Debug != kNoDebugIndex && sharedOf[object.Debug] < 0)
                sharedOf[object.Debug] = facts.Of(object.Debug);
        const std::vector<qint32> ids = AddSharedSources(facts.Facts(), listing);
        for (size_t row = 0; row < objects.Objects.size(); ++row) {
            const quint32 v = objects.Objects[row].Debug;
            if (v != kNoDebugIndex)
                listing.SetSource(qsizetype(row), ids[size_t(sharedOf[v])], objects.Debug.Variables[v].Line);
        }
    }
    for (const auto& [row, name] : objects.OldNames)
        listing.SetOldName(qsizetype(row), name);
    listing.SetReadWarning(objects.Debug.Warning);
}

void ReadElfListing(const QString& path, TListing& listing, const QString& sourceRoot)
{
    // Straight from the file's bytes into the store: no string per name on the way.
    TListing fresh;
    WithWritableImage(path, [&](char* image, qsizetype size, bool mapped) {
        TElfParser parser(QByteArrayView(image, size), path, sourceRoot, image);
        parser.Read(); // throws; listing untouched
        if (mapped)
            parser.ReleaseDebugSections();
        parser.Fill(fresh);
    });
    fresh.FilePath = path;
    listing = std::move(fresh);
}

void ReadListingOrElf(const QString& path, TListing& listing, const QString& sourceRoot)
{
    if (IsElfFile(path))
        ReadElfListing(path, listing, sourceRoot);
    else
        ReadListing(path, listing);
}

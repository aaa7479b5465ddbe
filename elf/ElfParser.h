#pragma once
// Internal to elf/: the parser of a linked ELF file's data objects, one class whose work
// is split by concern over ElfImage.cpp, SymbolMatching.cpp, SymbolNames.cpp, ElfRows.cpp
// and ElfReader.cpp, and the helpers those files share.

#include "elf/DebugInfo.h"
#include "elf/ElfReader.h"
#include "listing/SourceFacts.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class TListing;

namespace quorvane_elf {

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

// A symbol's name demangled when it is a C++ name (SymbolNames.cpp).
QString Demangled(QByteArrayView raw);
// Demangled, and a local with its FILE entry: "name (file)".
QString DisplayName(QByteArrayView raw, QByteArrayView file);

// The facts of the debug information's variables as rows keep them: variables whose
// file, type, alignment and language agree share one record (a program has a few
// thousand such, for hundreds of thousands of rows), its texts those of the debug
// information; each row adds its line. Whole in this header: the matching's index and
// the filling of a store from records each ask it once per variable.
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

class TElfParser {
public:
    TElfParser(QByteArrayView image, const QString& path, const QString& sourceRoot,
               char* writable = nullptr)
        : image_(image), path_(path), sourceRoot_(sourceRoot), writable_(writable)
    {
    }

    // ElfReader.cpp. Reads the objects, matches them to their debug records, names and
    // sorts them: the results stay in the parser (names are views into the image or the
    // parser's own memory) for TakeObjects or Fill.
    void Read();

    // ElfRows.cpp. The objects as the public records (names as strings).
    TElfObjects TakeObjects();
    // The objects straight into a store, as FillListingFromElf puts TakeObjects' records.
    void Fill(TListing& listing);

    // ElfImage.cpp. Once the debug information is read, its sections' pages of a private
    // mapping of the file are given back (the file's bytes stay on disk and in the page
    // cache): they are about as large as the store that is built next.
    void ReleaseDebugSections() const;

private:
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

    // --- ElfReader.cpp: the debug information's reading beside the symbols' ---
    class TDebugReading;
    void StartDebugReading(TDebugReading& reading);
    void ResolveRelativeFiles();
    // On the debug information's thread: the objects matched to its records, once they
    // are sorted (NameObjects does it otherwise).
    void MatchWhenOffered(TDebugReading& reading);

    // --- ElfImage.cpp: the header, the section headers and the symbol table ---
    struct TSymbolTable {
        quint64 Index = 0;
        TSection Section;
    };
    [[noreturn]] void Fail(const QString& why) const;

    // Read per symbol, so here to be inlined.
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

    void ReadHeader();
    void CheckInFile(const TSection& section, const QString& what) const;
    // The section name table, or nothing when it cannot be read.
    std::optional<QByteArrayView> SectionNames() const;
    // Whether a section is named .debug_info (or .zdebug_info, compressed the GNU way);
    // a section name table that cannot be read says no.
    bool HasDebugInfo() const;
    // Whether a section is compressed (SHF_COMPRESSED, or named .zdebug_*, the GNU way):
    // the debug-information library then writes to the section headers. A section name
    // table that cannot be read says yes.
    bool DebugSectionsCompressed() const;
    quint64 FindSymbolTable() const;
    // The symbol table, checked, with its string table in strings_.
    TSymbolTable OpenSymbolTable();
    // The data objects into objects_ (unnamed), the thread-local ones' names into
    // threadLocal_.
    void ReadSymbols(const TSymbolTable& table);
    // The allocated section (not thread-local: its addresses are a template) whose
    // address range holds the address; 0 when none does.
    quint32 SectionHolding(quint64 address);
    // The section index of a symbol whose own field says "look in the extended table".
    quint32 ExtendedIndex(quint64 symtabIndex, quint64 symbol, quint64 count);

    // --- SymbolMatching.cpp: each object's debug record ---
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
    void IndexDebugInfo();
    // objectsByAddress: the objects by address, then symbol-table order.
    void MatchDebugVariables(const std::vector<std::pair<quint64, quint32>>& objectsByAddress);
    template <class Entry>
    void MatchByAddress(const std::vector<std::pair<quint64, quint32>>& objectsByAddress, size_t variables,
                        Entry entry);

    // --- SymbolNames.cpp: the names of the objects ---
    // The names as the reader gave them before it read debug information: the base
    // names (demangled, a local with its FILE entry), numbered where equal when case is
    // ignored. They need no debug information, so they are made while it is read.
    struct TOldNames {
        std::vector<QByteArrayView> Base;                         // by object, unnumbered
        std::vector<std::pair<size_t, QByteArrayView>> Numbered;  // by object index, ascending
        std::vector<size_t> Groups; // objects whose name another one shared (unordered, repeats)
    };
    TOldNames OldNamesOf();
    // The debug variable that describes each object, then the names (see ParseElfImage).
    void NameObjects(const std::vector<std::pair<quint64, quint32>>& byAddress, TOldNames& before);
    QByteArrayView Utf8(QByteArrayView raw);
    QByteArrayView DemangledUtf8(QByteArrayView raw);
    QByteArrayView BaseName(const TRaw& object);
    template <class Traits, class NameOf>
    void NumberNames(const std::vector<size_t>* indices, size_t count, NameOf nameOf,
                     std::vector<std::pair<size_t, QByteArrayView>>& numbered, std::vector<size_t>* groups);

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

} // namespace quorvane_elf

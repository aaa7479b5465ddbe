#include "listing/ElfReader.h"

#include "listing/Listing.h"
#include "listing/ListingParser.h"
#include "platform/Errors.h"
#include "platform/TextDecoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMultiHash>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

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

class TElfParser {
public:
    TElfParser(QByteArrayView image, const QString& path, const QString& sourceRoot,
               char* writable = nullptr)
        : image_(image), path_(path), sourceRoot_(sourceRoot), writable_(writable)
    {
    }

    TElfObjects Parse()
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

        const quint64 count = symtab.Size / symtab.EntSize;
        const char* symbols = image_.data() + symtab.Offset;
        TElfObjects result;
        result.Is64 = layout_ == &kElf64;
        QByteArrayView file;
        // Every row is fresh memory, and fresh pages cost: room for them once.
        result.Objects.reserve(size_t(count));
        symbols_.reserve(size_t(count));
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
            if (type == kSttTls || (flags & kShfTls)) {
                // Each thread has its own copy: the value is an offset in the thread's
                // block, not an address to judge.
                result.ThreadLocal.push_back(DisplayName(raw, bind == kStbLocal ? file : QByteArrayView()));
                continue;
            }
            TElfObject object; // named once all are read (NameObjects)
            object.Address = value;
            object.Size = Word(sym + layout_->SymSize);
            object.Writable = (flags & kShfWrite) != 0;
            object.Section = shndx;
            result.Objects.push_back(std::move(object));
            symbols_.push_back({raw, bind == kStbLocal ? file : QByteArrayView(), bind == kStbLocal});
        }
        if (HasDebugInfo()) {
            if (writable_) {
                result.Debug = ReadDebugInfo(writable_, image_.size(), path_);
            } else {
                QByteArray copy(image_.data(), image_.size());
                result.Debug = ReadDebugInfo(copy.data(), copy.size(), path_);
            }
        }
        NameObjects(result);
        // Sorted through their numbers: each object moves once, and its old name follows.
        std::vector<quint32> order(result.Objects.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = quint32(i);
        const std::vector<TElfObject>& objects = result.Objects;
        std::sort(order.begin(), order.end(), [&objects](quint32 a, quint32 b) {
            if (objects[a].Writable != objects[b].Writable)
                return objects[a].Writable;
            if (objects[a].Address != objects[b].Address)
                return objects[a].Address < objects[b].Address;
            return a < b;
        });
        std::vector<TElfObject> sorted;
        sorted.reserve(order.size());
        std::vector<qint64> position(oldNames_.empty() ? 0 : order.size());
        for (size_t k = 0; k < order.size(); ++k) {
            sorted.push_back(std::move(result.Objects[order[k]]));
            if (!position.empty())
                position[order[k]] = qint64(k);
        }
        result.Objects = std::move(sorted);
        for (auto& [index, name] : oldNames_)
            result.OldNames.emplace_back(size_t(position[index]), std::move(name));
        std::sort(result.OldNames.begin(), result.OldNames.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        return result;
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

    // Whether a section is named .debug_info (or .zdebug_info, compressed the GNU way);
    // a section name table that cannot be read says no.
    bool HasDebugInfo() const
    {
        const char* h = image_.data();
        const quint64 namesIndex = U16(h + layout_->HeaderSize - 2);
        if (namesIndex == 0 || namesIndex >= sectionCount_)
            return false;
        const TSection names = SectionAt(namesIndex);
        if (names.Type == kShtNobits || !FitsInFile(names.Offset, names.Size))
            return false;
        const QByteArrayView table = image_.sliced(qsizetype(names.Offset), qsizetype(names.Size));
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

    // Later names equal to an earlier one get " #2", " #3", ...: the names of the objects
    // in indices (ascending), compared in the form key gives. The numbered names go to
    // numbered (by index, ascending); groups, when given, gets every index whose name
    // another one shared (unordered, possibly twice).
    template <class NameOf, class Key>
    static void NumberNames(const std::vector<size_t>* indices, size_t count, NameOf nameOf, Key key,
                            std::vector<std::pair<size_t, QString>>& numbered, std::vector<size_t>* groups)
    {
        struct TUse {
            int Uses = 0;
            size_t First = 0;
        };
        QHash<QString, TUse> taken; // name as compared -> how many objects asked for it
        taken.reserve(qsizetype(indices ? indices->size() : count));
        const size_t n = indices ? indices->size() : count;
        for (size_t k = 0; k < n; ++k) {
            const size_t i = indices ? (*indices)[k] : k;
            const QString& name = nameOf(i);
            TUse& use = taken[key(name)];
            if (++use.Uses == 1) {
                use.First = i;
                continue;
            }
            if (groups) {
                if (use.Uses == 2)
                    groups->push_back(use.First);
                groups->push_back(i);
            }
            for (int uses = use.Uses;; ++uses) {
                QString candidate = name + QStringLiteral(" #%1").arg(uses);
                TUse& candidateUse = taken[key(candidate)];
                if (candidateUse.Uses == 0) {
                    candidateUse.Uses = 1;
                    candidateUse.First = i;
                    numbered.emplace_back(i, std::move(candidate));
                    break;
                }
            }
        }
    }

    // The debug variable that describes each object, then the names (see ParseElfImage).
    void NameObjects(TElfObjects& result)
    {
        std::vector<TElfObject>& objects = result.Objects;
        const TDebugInfo& debug = result.Debug;
        if (!debug.Variables.empty())
            MatchDebugVariables(result);

        const size_t n = objects.size();
        std::vector<QString> base(n); // the names without numbers, before debug information
        for (size_t i = 0; i < n; ++i)
            base[i] = DisplayName(symbols_[i].Raw, symbols_[i].File);
        // Names from debug information: locals only (a global keeps its symbol's name).
        std::vector<std::pair<size_t, QString>> renamed;
        if (!debug.Variables.empty()) {
            const QString root = ElfSourceRoot(debug, sourceRoot_);
            std::vector<QString> unitPaths(debug.Units.size());
            for (size_t u = 0; u < debug.Units.size(); ++u)
                unitPaths[u] = RelativeSource(debug.Units[u].Source, root);
            for (size_t i = 0; i < n; ++i) {
                if (objects[i].Debug == kNoDebugIndex || !symbols_[i].Local)
                    continue;
                const TDebugVariable& v = debug.Variables[objects[i].Debug];
                const TSymbol& symbol = symbols_[i];
                if (v.Function != kNoDebugIndex && !symbol.Raw.startsWith("_Z"))
                    renamed.emplace_back(i, QString::fromUtf8(debug.String(v.Function)) + QLatin1String("::")
                                                + QString::fromUtf8(debug.String(v.Name)));
                else if (v.Function == kNoDebugIndex && v.Unit != kNoDebugIndex && !unitPaths[v.Unit].isEmpty())
                    renamed.emplace_back(i, Demangled(symbol.Raw) + QLatin1String(" (") + unitPaths[v.Unit]
                                                + QLatin1Char(')'));
                else
                    renamed.emplace_back(i, Demangled(symbol.Raw));
            }
        }

        // The old names: numbered where equal when case is ignored.
        std::vector<std::pair<size_t, QString>> oldNumbered;
        std::vector<size_t> groups;
        NumberNames(nullptr, n, [&base](size_t i) -> const QString& { return base[i]; },
                    [](const QString& name) { return FoldName(name); }, oldNumbered, &groups);
        std::sort(oldNumbered.begin(), oldNumbered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

        // The names now: numbered where exactly equal. Without renames, only names that
        // were equal folded can be equal exactly.
        std::vector<QString> renamedAt; // parallel to base, only when there are renames
        if (!renamed.empty()) {
            renamedAt.resize(n);
            for (auto& [i, name] : renamed)
                renamedAt[i] = std::move(name);
        }
        const auto nowName = [&](size_t i) -> const QString& {
            return !renamedAt.empty() && !renamedAt[i].isNull() ? renamedAt[i] : base[i];
        };
        std::vector<std::pair<size_t, QString>> nowNumbered;
        if (!renamed.empty()) {
            NumberNames(nullptr, n, nowName, [](const QString& name) { return name; }, nowNumbered, nullptr);
        } else if (!groups.empty()) {
            std::sort(groups.begin(), groups.end());
            groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
            NumberNames(&groups, n, nowName, [](const QString& name) { return name; }, nowNumbered, nullptr);
        }
        std::sort(nowNumbered.begin(), nowNumbered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

        auto oldIt = oldNumbered.begin();
        auto nowIt = nowNumbered.begin();
        for (size_t i = 0; i < n; ++i) {
            const bool oldHasNumber = oldIt != oldNumbered.end() && oldIt->first == i;
            const bool nowHasNumber = nowIt != nowNumbered.end() && nowIt->first == i;
            const bool isRenamed = !renamedAt.empty() && !renamedAt[i].isNull();
            if (oldHasNumber || nowHasNumber || isRenamed) {
                QString old = oldHasNumber ? std::move(oldIt->second) : base[i];
                QString now = nowHasNumber ? std::move(nowIt->second) : nowName(i);
                if (old != now)
                    oldNames_.emplace_back(i, std::move(old));
                objects[i].Name = std::move(now);
            } else {
                objects[i].Name = std::move(base[i]);
            }
            oldIt += oldHasNumber;
            nowIt += nowHasNumber;
        }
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
        if (v.LinkageName != kNoDebugIndex && raw == debug.String(v.LinkageName))
            return true;
        if (raw == name)
            return true;
        if (raw.startsWith("_Z")) {
            const QString demangled = Demangled(raw);
            const QByteArrayView qualified = v.QualifiedName != kNoDebugIndex ? debug.String(v.QualifiedName) : name;
            return demangled == QString::fromUtf8(qualified)
                   || demangled.endsWith(QLatin1String("::") + QString::fromUtf8(name));
        }
        return (raw.size() > name.size() && raw.startsWith(name) && raw[name.size()] == '.')
               || (raw.size() > name.size() && raw.endsWith(name) && raw[raw.size() - name.size() - 1] == '.');
    }

    void MatchDebugVariables(TElfObjects& result)
    {
        const TDebugInfo& debug = result.Debug;
        // By address: (address, variable), sorted.
        std::vector<std::pair<quint64, quint32>> byAddress;
        QHash<QByteArrayView, quint32> byLinkage;
        QMultiHash<QString, quint32> byQualified;
        for (quint32 k = 0; k < quint32(debug.Variables.size()); ++k) {
            const TDebugVariable& v = debug.Variables[k];
            if (v.Address)
                byAddress.emplace_back(*v.Address, k);
            else if (v.LinkageName != kNoDebugIndex)
                byLinkage.insert(debug.String(v.LinkageName), k);
        }
        std::sort(byAddress.begin(), byAddress.end());
        std::vector<bool> taken(debug.Variables.size(), false);
        bool qualifiedBuilt = false;
        for (size_t i = 0; i < result.Objects.size(); ++i) {
            TElfObject& object = result.Objects[i];
            const QByteArrayView raw = symbols_[i].Raw;
            auto it = std::lower_bound(byAddress.begin(), byAddress.end(),
                                       std::make_pair(object.Address, quint32(0)));
            for (; it != byAddress.end() && it->first == object.Address; ++it) {
                if (!taken[it->second] && NamesAgree(raw, debug, debug.Variables[it->second])) {
                    object.Debug = it->second;
                    break;
                }
            }
            if (object.Debug == kNoDebugIndex) {
                const auto linked = byLinkage.constFind(raw);
                if (linked != byLinkage.cend())
                    object.Debug = *linked;
            }
            if (object.Debug == kNoDebugIndex && raw.startsWith("_Z")) {
                // GCC writes neither address nor linkage name for a namespace's
                // internal-linkage constant: its qualified name is all there is.
                if (!qualifiedBuilt) {
                    qualifiedBuilt = true;
                    for (quint32 k = 0; k < quint32(debug.Variables.size()); ++k) {
                        const TDebugVariable& v = debug.Variables[k];
                        if (!v.Address && v.QualifiedName != kNoDebugIndex)
                            byQualified.insert(QString::fromUtf8(debug.String(v.QualifiedName)), k);
                    }
                }
                object.Debug = ByQualifiedName(debug, byQualified, Demangled(raw), symbols_[i].File);
            }
            if (object.Debug != kNoDebugIndex)
                taken[object.Debug] = true;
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
            int score = v.DeclarationOnly ? 0 : 1;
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

    struct TSymbol {
        QByteArrayView Raw;
        QByteArrayView File; // the FILE entry before a local; empty for a global
        bool Local = false;
    };

    QByteArrayView image_;
    const QString& path_;
    const QString& sourceRoot_;
    char* writable_ = nullptr; // image_'s memory, when the caller lets the library write to it
    std::vector<TSymbol> symbols_; // beside result.Objects while they are named
    std::vector<std::pair<size_t, QString>> oldNames_; // by symbol-table order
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
    return TElfParser(image, path, sourceRoot).Parse();
}

TElfObjects ParseWritableElfImage(char* image, qsizetype size, const QString& path, const QString& sourceRoot)
{
    return TElfParser(QByteArrayView(image, size), path, sourceRoot, image).Parse();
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

TElfObjects ReadElfObjects(const QString& path, const QString& sourceRoot)
{
    QFile file;
    OpenFileForReading(file, path); // throws, naming the file and the reason
    const qint64 size = file.size();
    if (size <= 0)
        return ParseElfImage(QByteArrayView(), path); // names the file as not ELF
    // A mapping loads only the pages that are read: the headers, the two tables and the
    // debug sections. Private: the debug-information library may write to its pages (the
    // file is never changed).
    if (uchar* mapped = file.map(0, size, QFileDevice::MapPrivateOption)) {
        TElfObjects objects = ParseWritableElfImage(reinterpret_cast<char*>(mapped), qsizetype(size), path, sourceRoot);
        file.unmap(mapped);
        return objects;
    }
    // Not mappable (a pipe or a special file system): read it.
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileReadError(path, file.errorString());
    return ParseWritableElfImage(bytes.data(), bytes.size(), path, sourceRoot);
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
    listing = TListing();
    listing.SetUtf8(true);
    listing.SetElf(true);
    listing.Reserve(qsizetype(objects.Objects.size()), qsizetype(objects.Objects.size()) * 40);
    // Section indexes numbered by first use: a linked file has a few data sections,
    // so 16 bits a row hold them (a file with more shares the last number).
    QHash<quint32, quint16> sectionIds;
    for (const TElfObject& object : objects.Objects) {
        const QByteArray name = object.Name.toUtf8();
        char address[18];
        const int digits = objects.Is64 ? 16 : 8;
        address[0] = '0';
        address[1] = 'x';
        quint64 value = object.Address;
        for (int i = digits + 1; i >= 2; --i, value >>= 4)
            address[i] = "0123456789ABCDEF"[value & 0xF];
        const QByteArray size = QByteArray::number(object.Size);
        quint8 flags = ValueStatus(object.Address);
        if (!object.Writable)
            flags |= TListing::kConstant;
        auto id = sectionIds.constFind(object.Section);
        if (id == sectionIds.cend())
            id = sectionIds.insert(object.Section, quint16(std::min<qsizetype>(sectionIds.size(), 0xFFFF)));
        // An object file has no lines.
        listing.AppendRow(name, QByteArrayView(address, 2 + digits), size, flags, 0, *id);
    }
    QStringList threadLocal;
    for (const QString& name : objects.ThreadLocal)
        threadLocal.append(name);
    listing.SetThreadLocalNames(std::move(threadLocal));
    // What the debug information says, shared between rows: one text per file and per
    // type, copied by reference.
    const TDebugInfo& debug = objects.Debug;
    std::vector<std::vector<TPackedMember>> members(debug.Types.size());
    for (size_t t = 0; t < debug.Types.size(); ++t)
        for (const TDebugMember& m : debug.Types[t].Members)
            members[t].push_back({m.Name, m.Type, m.Offset, m.Alignment});
    for (qsizetype row = 0; row < qsizetype(objects.Objects.size()); ++row) {
        const TElfObject& object = objects.Objects[size_t(row)];
        if (object.Debug == kNoDebugIndex)
            continue;
        const TDebugVariable& v = debug.Variables[object.Debug];
        TSourceFacts facts;
        if (v.File != kNoDebugIndex)
            facts.File = debug.Files[v.File];
        facts.Line = v.Line;
        if (v.Type != kNoDebugIndex) {
            facts.Type = debug.Types[v.Type].Text;
            facts.Members = members[v.Type];
        }
        facts.Alignment = debug.Alignment(v);
        facts.Cxx = v.Unit != kNoDebugIndex && debug.Units[v.Unit].Cxx;
        listing.SetSource(row, std::move(facts));
    }
    for (const auto& [row, name] : objects.OldNames)
        listing.SetOldName(qsizetype(row), name);
    listing.SetReadWarning(debug.Warning);
}

void ReadElfListing(const QString& path, TListing& listing, const QString& sourceRoot)
{
    const TElfObjects objects = ReadElfObjects(path, sourceRoot); // throws; listing untouched
    FillListingFromElf(objects, listing);
    listing.FilePath = path;
}

void ReadListingOrElf(const QString& path, TListing& listing, const QString& sourceRoot)
{
    if (IsElfFile(path))
        ReadElfListing(path, listing, sourceRoot);
    else
        ReadListing(path, listing);
}

#include "listing/ElfReader.h"

#include "listing/Listing.h"
#include "listing/ListingParser.h"
#include "platform/Errors.h"
#include "platform/TextDecoding.h"

#include <QDir>
#include <QFile>
#include <QHash>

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
    TElfParser(QByteArrayView image, const QString& path) : image_(image), path_(path) {}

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
            QString name = DisplayName(raw, bind == kStbLocal ? file : QByteArrayView());
            if (type == kSttTls || (flags & kShfTls)) {
                // Each thread has its own copy: the value is an offset in the thread's
                // block, not an address to judge.
                result.ThreadLocal.push_back(std::move(name));
                continue;
            }
            TElfObject object;
            object.Name = std::move(name);
            object.Address = value;
            object.Size = Word(sym + layout_->SymSize);
            object.Writable = (flags & kShfWrite) != 0;
            object.Section = shndx;
            result.Objects.push_back(std::move(object));
        }
        MakeNamesUnique(result.Objects);
        std::stable_sort(result.Objects.begin(), result.Objects.end(),
                         [](const TElfObject& a, const TElfObject& b) {
                             if (a.Writable != b.Writable)
                                 return a.Writable;
                             return a.Address < b.Address;
                         });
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

    // Later names equal to an earlier one get " #2", " #3", ... Letter case counts: in
    // C, g_flag and g_Flag are two identifiers, each under its own name.
    static void MakeNamesUnique(std::vector<TElfObject>& objects)
    {
        QHash<QString, int> taken; // name -> how many objects asked for it
        taken.reserve(qsizetype(objects.size()));
        for (TElfObject& object : objects) {
            int& uses = taken[object.Name];
            if (++uses == 1)
                continue;
            for (;;) {
                const QString candidate = object.Name + QStringLiteral(" #%1").arg(uses);
                int& candidateUses = taken[candidate];
                if (candidateUses == 0) {
                    candidateUses = 1;
                    object.Name = candidate;
                    break;
                }
                ++uses;
            }
        }
    }

    QByteArrayView image_;
    const QString& path_;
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

TElfObjects ParseElfImage(QByteArrayView image, const QString& path)
{
    return TElfParser(image, path).Parse();
}

TElfObjects ReadElfObjects(const QString& path)
{
    QFile file;
    OpenFileForReading(file, path); // throws, naming the file and the reason
    const qint64 size = file.size();
    if (size <= 0)
        return ParseElfImage(QByteArrayView(), path); // names the file as not ELF
    // A mapping loads only the pages that are read: the headers and the two tables.
    if (uchar* mapped = file.map(0, size)) {
        TElfObjects objects = ParseElfImage(
            QByteArrayView(reinterpret_cast<const char*>(mapped), qsizetype(size)), path);
        file.unmap(mapped);
        return objects;
    }
    // Not mappable (a pipe or a special file system): read it.
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileReadError(path, file.errorString());
    return ParseElfImage(bytes, path);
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
}

void ReadElfListing(const QString& path, TListing& listing)
{
    const TElfObjects objects = ReadElfObjects(path); // throws; listing untouched
    FillListingFromElf(objects, listing);
    listing.FilePath = path;
}

void ReadListingOrElf(const QString& path, TListing& listing)
{
    if (IsElfFile(path))
        ReadElfListing(path, listing);
    else
        ReadListing(path, listing);
}

// The ELF image itself: recognising an ELF file, its header, its section headers and its
// symbol table, read into the parser's objects (unnamed, unmatched).
#include "elf/ElfParser.h"

#include "platform/Errors.h"
#include "platform/TextDecoding.h"

#include <QDir>
#include <QFile>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>

namespace quorvane_elf {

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

// Positional values in the order of TLayout's fields, so a field added or moved there must be
// changed in both rows here. The last value is the width of an address-sized field, which Word()
// uses to choose between U32 and U64.
constexpr TLayout kElf32{52, 32, 46, 48, 40, 4, 8, 12, 16, 20, 24, 36, 16, 0, 12, 14, 4, 8, 4};
constexpr TLayout kElf64{64, 40, 58, 60, 64, 4, 8, 16, 24, 32, 40, 56, 24, 0, 4, 6, 8, 16, 8};

} // namespace

// Throws and so does not return: the callers go on after a failed check as if the condition held,
// without an else or a return of their own.
void TElfParser::Fail(const QString& why) const
{
    throw FileReadError(QDir::toNativeSeparators(path_),
                        QStringLiteral("It is not a sound ELF file: %1.").arg(why));
}

// Fills layout_, bigEndian_, shOff_, shEntSize_ and sectionCount_, on which the section and symbol
// readers rest. The order matters: U16 needs the byte order and Word needs the layout, so both are
// settled from single bytes before any wider field is read.
void TElfParser::ReadHeader()
{
    // The first 16 bytes have the same meaning in both classes, so the class and byte order can be
    // read before the full header size is known.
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
    // Larger entries are accepted, since the sections are stepped through by shEntSize_. Smaller
    // ones would let SectionAt read fields beyond the entry.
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
    // The division comes first so that the product after it cannot overflow: a count that passes
    // gives at most the file's size. With entries of 64 bytes in a file of 6400, a count of 101 is
    // refused before it is multiplied.
    if (sectionCount_ > quint64(image_.size()) / shEntSize_
        || !FitsInFile(shOff_, sectionCount_ * shEntSize_))
        Fail(QStringLiteral("its %1 section headers lie past the end of the file")
                 .arg(sectionCount_));
}

void TElfParser::CheckInFile(const TSection& section, const QString& what) const
{
    // A NOBITS section takes up memory but no file bytes, so its offset and size say nothing about
    // the file and must not be used to slice the image.
    if (section.Type == kShtNobits)
        Fail(QStringLiteral("its %1 has no content in the file").arg(what));
    if (!FitsInFile(section.Offset, section.Size))
        Fail(QStringLiteral("its %1 lies past the end of the file").arg(what));
}

void TElfParser::ReleaseDebugSections() const
{
#if defined(__linux__) && defined(MADV_DONTNEED)
    const char* h = image_.data();
    const std::optional<QByteArrayView> names = SectionNames();
    if (!names)
        return;
    const QByteArrayView table = *names;
    // The range is rounded inwards to whole pages. With pages of 4096 and a section at bytes 5000
    // to 13000 of a page-aligned image, begin becomes 8192 and end 12288, so one page is given
    // back. A section that covers no whole page gives end <= begin and is left alone.
    const quintptr page = quintptr(sysconf(_SC_PAGESIZE));
    // Starts at 1 because section 0 is the reserved null entry; the other section loops do the
    // same.
    for (quint64 i = 1; i < sectionCount_; ++i) {
        // The section's name field is the first in its header in both classes, so no layout offset
        // is added.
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

std::optional<QByteArrayView> TElfParser::SectionNames() const
{
    // The index of the name table is the header's last two-byte field in both classes: at 50 of 52
    // bytes, or at 62 of 64. Index 0 means that there is no such table.
    const quint64 index = U16(image_.data() + layout_->HeaderSize - 2);
    if (index == 0 || index >= sectionCount_)
        return std::nullopt;
    const TSection names = SectionAt(index);
    if (names.Type == kShtNobits || !FitsInFile(names.Offset, names.Size))
        return std::nullopt;
    return image_.sliced(qsizetype(names.Offset), qsizetype(names.Size));
}

bool TElfParser::HasDebugInfo() const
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
        // The view runs to the end of the table, not to the end of this name, hence the explicit
        // test for the terminator below.
        const QByteArrayView rest = table.sliced(offset);
        for (const char* name : {".debug_info", ".zdebug_info"}) {
            const qsizetype length = qsizetype(std::strlen(name));
            // The terminator makes this a match of the whole name: ".debug_info.dwo" has a dot
            // where the zero byte must be. The size test comes first so that rest[length] stays
            // inside the table.
            if (rest.size() > length && rest.startsWith(name) && rest[length] == '\0')
                return true;
        }
    }
    return false;
}

bool TElfParser::DebugSectionsCompressed() const
{
    constexpr quint64 kShfCompressed = 0x800;
    const char* h = image_.data();
    const std::optional<QByteArrayView> names = SectionNames();
    if (!names)
        return true;
    const QByteArrayView table = *names;
    for (quint64 i = 1; i < sectionCount_; ++i) {
        // The flag is tested before the name, so a compressed section counts even if its name
        // offset is bad.
        if (SectionFlags(i) & kShfCompressed)
            return true;
        const quint32 offset = U32(h + shOff_ + i * shEntSize_);
        if (offset < quint64(table.size()) && table.sliced(offset).startsWith(".zdebug"))
            return true;
    }
    return false;
}

// The first symbol table in section order wins. The result is at least 1, and a file without one
// ends in Fail.
quint64 TElfParser::FindSymbolTable() const
{
    for (quint64 i = 1; i < sectionCount_; ++i)
        if (U32(image_.data() + shOff_ + i * shEntSize_ + layout_->SecType) == kShtSymtab)
            return i;
    Fail(QStringLiteral("it has no symbol table (it was stripped)"));
}

// Must run before ReadSymbols, which takes its names from strings_ and relies on the entry size
// and file range checked here.
TElfParser::TSymbolTable TElfParser::OpenSymbolTable()
{
    const quint64 symtabIndex = FindSymbolTable();
    const TSection symtab = Section(symtabIndex);
    // The exact size also rules out zero, which the remainder below and the division in
    // ReadSymbols could not take.
    if (symtab.EntSize != quint64(layout_->SymbolSize))
        Fail(QStringLiteral("its symbol table has entries of %1 bytes, not %2")
                 .arg(symtab.EntSize).arg(layout_->SymbolSize));
    if (symtab.Size % symtab.EntSize != 0)
        Fail(QStringLiteral("the size of its symbol table (%1 bytes) is not a multiple of "
                            "its entry size (%2 bytes)")
                 .arg(symtab.Size).arg(symtab.EntSize));
    CheckInFile(symtab, QStringLiteral("symbol table"));
    // Checked before the link is used, because Section() does not test its index.
    if (symtab.Link >= sectionCount_)
        Fail(QStringLiteral("its symbol table names string table %1, which does not exist")
                 .arg(symtab.Link));
    const TSection strtab = Section(symtab.Link);
    if (strtab.Type != kShtStrtab)
        Fail(QStringLiteral("the string table of its symbol table is not a string table"));
    CheckInFile(strtab, QStringLiteral("string table"));
    strings_ = image_.sliced(qsizetype(strtab.Offset), qsizetype(strtab.Size));
    return {symtabIndex, symtab};
}

void TElfParser::ReadSymbols(const TSymbolTable& table)
{
    const quint64 symtabIndex = table.Index;
    const TSection& symtab = table.Section;
    const quint64 count = symtab.Size / symtab.EntSize;
    const char* symbols = image_.data() + symtab.Offset;
    is64_ = layout_ == &kElf64;
    QByteArrayView file;
    // Every row is fresh memory, and fresh pages cost: room for them once.
    objects_.reserve(size_t(count));
    // Goes through the table in file order, which matters for locals: each takes the name of the
    // last FILE entry before it.
    for (quint64 i = 0; i < count; ++i) {
        const char* sym = symbols + i * symtab.EntSize;
        // One byte holds two values: 0x11 splits into type 1, a data object, and binding 1, which
        // is not local.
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
        // Functions, section symbols and untyped symbols of size 0 end here, before their section
        // or name is looked at.
        if (type != kSttObject && type != kSttTls && !untypedData)
            continue;
        const quint64 value = Word(sym + layout_->SymValue);
        quint32 shndx = U16(sym + layout_->SymShndx);
        quint64 flags = 0;
        // Tested before the reserved range below, to which this value also belongs; there the
        // symbol would be skipped.
        if (shndx == kShnAbs) {
            // Placed by assembly or a linker script: the section whose addresses hold
            // it gives its kind; none holds it: a variable of no section.
            shndx = SectionHolding(value);
            // With no section to ask, the symbol is taken as allocated and writable, so it passes
            // the checks below and is kept with section 0.
            flags = shndx ? SectionFlags(shndx) : kShfAlloc | kShfWrite;
        } else {
            if (shndx == kShnXIndex)
                shndx = ExtendedIndex(symtabIndex, i, count);
            else if (shndx == kShnUndef || shndx >= kShnLoReserve)
                continue; // undefined, common or processor-specific: not placed
            // Also covers an index from the extended table, which may be any 32-bit number.
            // SectionFlags does not check its index.
            if (shndx >= sectionCount_)
                Fail(QStringLiteral("symbol %1 lies in section %2, which does not exist")
                         .arg(i).arg(shndx));
            flags = SectionFlags(shndx);
        }
        if (!(flags & kShfAlloc))
            continue; // not in the program's memory
        // Has to wait until the section's flags are known: a sized symbol without a type in code
        // is a label or routine, not data.
        if (untypedData && (flags & kShfExecInstr))
            continue;
        const QByteArrayView raw = String(U32(sym + layout_->SymName), i);
        const bool local = bind == kStbLocal;
        // The section's flag is tested too, so that an untyped symbol in a thread-local section is
        // not taken for one with an address.
        if (type == kSttTls || (flags & kShfTls)) {
            // Each thread has its own copy: the value is an offset in the thread's
            // block, not an address to judge.
            threadLocal_.push_back(DisplayName(raw, local ? file : QByteArrayView()));
            continue;
        }
        TRaw object; // named once all are read (NameObjects)
        object.Address = value;
        object.Size = Word(sym + layout_->SymSize);
        // Kept as an offset and a size into strings_ rather than as a view, which makes the row
        // smaller; strings_ must stay the same table for as long as rows are read.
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
}

// Sorted once, at the first absolute symbol.
quint32 TElfParser::SectionHolding(quint64 address)
{
    // Set apart from ranges_ because the list may rightly be empty, and the sections would
    // otherwise be gone through again for each absolute symbol.
    if (!rangesFound_) {
        rangesFound_ = true;
        for (quint64 i = 1; i < sectionCount_; ++i) {
            const TSection s = SectionAt(i);
            // Empty sections can hold no address and would only use up the steps of the look back.
            if ((s.Flags & kShfAlloc) && !(s.Flags & kShfTls) && s.Size > 0)
                ranges_.push_back({s.Address, s.Size, quint32(i)});
        }
        std::sort(ranges_.begin(), ranges_.end(),
                  [](const TRange& a, const TRange& b) { return a.Begin < b.Begin; });
    }
    // Finds the first range that begins after the address, so the candidates lie before it. With
    // ranges at 0x1000 (size 0x100) and 0x2000, address 0x1040 lands on the second; one step back
    // gives 0x40 < 0x100, a hit. Address 0x1100 gives 0x100 < 0x100, no hit, and the result is 0.
    auto it = std::upper_bound(ranges_.begin(), ranges_.end(), address,
                               [](quint64 a, const TRange& r) { return a < r.Begin; });
    // Sections may overlap (overlays): look back over a few that begin before it,
    // a bounded number so that a crafted file cannot make this quadratic.
    for (int steps = 0; it != ranges_.begin() && steps < 8; ++steps) {
        --it;
        // Begin is not above the address here, so the subtraction cannot wrap, whereas Begin +
        // Size could overflow with a damaged header.
        if (address - it->Begin < it->Size)
            return it->Index;
    }
    return 0;
}

// The table is looked for at the first symbol that needs it and then kept in xindex_. It belongs
// to the symbol table that its Link names, so one made for another table is passed over.
quint32 TElfParser::ExtendedIndex(quint64 symtabIndex, quint64 symbol, quint64 count)
{
    if (!xindexFound_) {
        xindexFound_ = true;
        for (quint64 i = 1; i < sectionCount_; ++i) {
            const TSection s = SectionAt(i);
            if (s.Type == kShtSymtabShndx && s.Link == symtabIndex) {
                CheckInFile(s, QStringLiteral("extended section index table"));
                // The table holds one 4-byte index per symbol, in the same order. Checking its
                // length against the whole count once lets the read at the end go without a check:
                // symbol 10 is at byte 40.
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

} // namespace quorvane_elf

bool IsElfMagic(QByteArrayView head)
{
    // The size is tested first, so a shorter or empty view is answered with false and not read.
    return head.size() >= 4 && head[0] == '\x7f' && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
}

// Reads four bytes and checks nothing more, so true does not mean that the parser will accept the
// file. A file that cannot be opened or is shorter gives false, not an error.
bool IsElfFile(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    char head[4];
    return file.read(head, 4) == 4 && IsElfMagic(QByteArrayView(head, 4));
}

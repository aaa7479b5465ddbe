#pragma once
// Writes small ELF images by hand (ELF32 or ELF64, either byte order) for the reader's
// tests, its fuzz seeds and its benchmark, and tells where each field lies so that a
// test can damage exactly one of them.
//
// Layout: header, string table, symbol table, extended index table, section headers.
// Sections: 0 null, 1 ".data" (writable), 2 ".rodata" (read-only), 3 ".comment" (not
// allocated), 4 ".symtab", 5 ".strtab", 6 ".symtab_shndx", 7 ".text", 8 ".tbss"
// (thread-local). The allocated ones begin at fixed addresses and are empty unless
// SetSectionSize gives them a size (absolute symbols are placed by these ranges).

#include <QByteArray>
#include <QtGlobal>

#include <vector>

namespace quorvane_test {

class TElfImageBuilder {
public:
    enum : quint16 { kData = 1, kRodata = 2, kComment = 3, kSymtab = 4, kStrtab = 5, kShndx = 6, kText = 7, kTbss = 8 };
    enum : quint16 { kUndef = 0, kAbs = 0xfff1, kCommon = 0xfff2, kXIndex = 0xffff };
    enum : unsigned char { kNoType = 0, kObject = 1, kFunc = 2, kFile = 4, kTls = 6 };
    enum : quint16 { kRelocatable = 1, kExecutable = 2, kShared = 3 };
    enum : unsigned char { kLocal = 0, kGlobal = 1 };
    static constexpr int kSectionCount = 9;

    TElfImageBuilder(bool is64, bool bigEndian) : is64_(is64), big_(bigEndian)
    {
        strings_.append('\0');
        symbols_.push_back({0, 0, 0, 0, 0, 0}); // symbol 0 is always the null symbol
    }

    // Returns the symbol's index.
    int AddSymbol(const QByteArray& name, quint64 value, quint64 size, unsigned char type,
                  unsigned char bind, quint16 shndx, quint32 extendedIndex = 0)
    {
        quint32 nameOffset = 0;
        if (!name.isEmpty()) {
            nameOffset = quint32(strings_.size());
            strings_.append(name);
            strings_.append('\0');
        }
        symbols_.push_back({nameOffset, value, size, quint8(bind << 4 | type), shndx, extendedIndex});
        return int(symbols_.size() - 1);
    }
    int AddObject(const QByteArray& name, quint64 address, quint64 size, bool writable,
                  bool local = false)
    {
        return AddSymbol(name, address, size, kObject, local ? kLocal : kGlobal,
                         writable ? kData : kRodata);
    }

    void SetFileType(quint16 type) { fileType_ = type; }
    void SetSectionSize(int index, quint64 size) { sizes_[index] = size; }

    QByteArray Build()
    {
        QByteArray out;
        const int ehSize = is64_ ? 64 : 52;
        const int shSize = is64_ ? 64 : 40;
        const int symSize = is64_ ? 24 : 16;
        out.fill('\0', ehSize);
        strtabOffset_ = out.size();
        out.append(strings_);
        Align(out, 8);
        symtabOffset_ = out.size();
        for (const TSymbol& s : symbols_) {
            if (is64_) {
                Put32(out, s.Name);
                out.append(char(s.Info));
                out.append('\0');
                Put16(out, s.Shndx);
                Put64(out, s.Value);
                Put64(out, s.Size);
            } else {
                Put32(out, s.Name);
                Put32(out, quint32(s.Value));
                Put32(out, quint32(s.Size));
                out.append(char(s.Info));
                out.append('\0');
                Put16(out, s.Shndx);
            }
        }
        shndxOffset_ = out.size();
        for (const TSymbol& s : symbols_)
            Put32(out, s.Extended);
        Align(out, 8);
        shOff_ = out.size();
        const qsizetype symtabBytes = qsizetype(symbols_.size()) * symSize;
        // name, type, flags, address, offset, size, link, info, alignment, entry size
        Section(out, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        Section(out, 0, 1 /*PROGBITS*/, 3 /*W|A*/, 0x20000000, ehSize, sizes_[kData], 0, 0, 4, 0);
        Section(out, 0, 1, 2 /*A*/, 0x08000000, ehSize, sizes_[kRodata], 0, 0, 4, 0);
        Section(out, 0, 1, 0, 0, ehSize, 0, 0, 0, 1, 0);
        Section(out, 0, 2 /*SYMTAB*/, 0, 0, symtabOffset_, symtabBytes, kStrtab, 1, 8, symSize);
        Section(out, 0, 3 /*STRTAB*/, 0, 0, strtabOffset_, strings_.size(), 0, 0, 1, 0);
        Section(out, 0, 18 /*SYMTAB_SHNDX*/, 0, 0, shndxOffset_, qsizetype(symbols_.size()) * 4,
                kSymtab, 0, 4, 4);
        Section(out, 0, 1, 6 /*A|X*/, 0x08001000, ehSize, sizes_[kText], 0, 0, 4, 0);
        // Thread-local, holding no bytes; its addresses overlap .data's, as a template.
        Section(out, 0, 8 /*NOBITS*/, 0x403 /*W|A|TLS*/, 0x20000000, ehSize, sizes_[kTbss], 0, 0, 4, 0);
        // The header.
        QByteArray h;
        h.append("\x7f" "ELF", 4);
        h.append(char(is64_ ? 2 : 1));
        h.append(char(big_ ? 2 : 1));
        h.append(char(1)); // version
        h.append(QByteArray(9, '\0'));
        Put16(h, fileType_);
        Put16(h, is64_ ? 62 : 40);    // x86-64 or ARM
        Put32(h, 1);
        PutWord(h, 0);                // entry
        PutWord(h, 0);                // program headers: none
        PutWord(h, quint64(shOff_));
        Put32(h, 0);                  // flags
        Put16(h, quint16(ehSize));
        Put16(h, 0);
        Put16(h, 0);
        Put16(h, quint16(shSize));
        Put16(h, kSectionCount);
        Put16(h, kStrtab);
        out.replace(0, h.size(), h);
        return out;
    }

    // Where fields lie in the last built image.
    bool Is64() const { return is64_; }
    qsizetype ShOffField() const { return is64_ ? 40 : 32; }
    qsizetype ShEntSizeField() const { return is64_ ? 58 : 46; }
    qsizetype ShNumField() const { return is64_ ? 60 : 48; }
    qsizetype SectionHeader(int index) const { return shOff_ + index * (is64_ ? 64 : 40); }
    qsizetype SectionType(int index) const { return SectionHeader(index) + 4; }
    qsizetype SectionOffset(int index) const { return SectionHeader(index) + (is64_ ? 24 : 16); }
    qsizetype SectionSize(int index) const { return SectionHeader(index) + (is64_ ? 32 : 20); }
    qsizetype SectionLink(int index) const { return SectionHeader(index) + (is64_ ? 40 : 24); }
    qsizetype SectionEntSize(int index) const { return SectionHeader(index) + (is64_ ? 56 : 36); }
    qsizetype Symbol(int index) const { return symtabOffset_ + index * (is64_ ? 24 : 16); }
    qsizetype SymbolName(int index) const { return Symbol(index); }
    qsizetype SymbolShndx(int index) const { return Symbol(index) + (is64_ ? 6 : 14); }
    qsizetype StringTableEnd() const { return strtabOffset_ + strings_.size(); }

    // Writes a field of the given width into an image, in the builder's byte order.
    void Poke(QByteArray& image, qsizetype at, quint64 value, int width) const
    {
        for (int i = 0; i < width; ++i) {
            const int shift = 8 * (big_ ? width - 1 - i : i);
            image[at + i] = char((value >> shift) & 0xFF);
        }
    }
    void PokeWord(QByteArray& image, qsizetype at, quint64 value) const
    {
        Poke(image, at, value, is64_ ? 8 : 4);
    }

private:
    struct TSymbol {
        quint32 Name;
        quint64 Value;
        quint64 Size;
        quint8 Info;
        quint16 Shndx;
        quint32 Extended;
    };

    void PutN(QByteArray& out, quint64 value, int width) const
    {
        const qsizetype at = out.size();
        out.append(QByteArray(width, '\0'));
        Poke(out, at, value, width);
    }
    void Put16(QByteArray& out, quint64 v) const { PutN(out, v, 2); }
    void Put32(QByteArray& out, quint64 v) const { PutN(out, v, 4); }
    void Put64(QByteArray& out, quint64 v) const { PutN(out, v, 8); }
    void PutWord(QByteArray& out, quint64 v) const { PutN(out, v, is64_ ? 8 : 4); }
    static void Align(QByteArray& out, int n)
    {
        while (out.size() % n)
            out.append('\0');
    }
    void Section(QByteArray& out, quint32 name, quint32 type, quint64 flags, quint64 addr,
                 qsizetype offset, qsizetype size, quint32 link, quint32 info, quint64 align,
                 quint64 entSize) const
    {
        Put32(out, name);
        Put32(out, type);
        PutWord(out, flags);
        PutWord(out, addr);
        PutWord(out, quint64(offset));
        PutWord(out, quint64(size));
        Put32(out, link);
        Put32(out, info);
        PutWord(out, align);
        PutWord(out, entSize);
    }

    bool is64_;
    bool big_;
    quint16 fileType_ = kExecutable;
    quint64 sizes_[kSectionCount] = {};
    QByteArray strings_;
    std::vector<TSymbol> symbols_;
    qsizetype strtabOffset_ = 0;
    qsizetype symtabOffset_ = 0;
    qsizetype shndxOffset_ = 0;
    qsizetype shOff_ = 0;
};

} // namespace quorvane_test

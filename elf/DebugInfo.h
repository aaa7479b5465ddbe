#pragma once
// The variables that a program's DWARF debug information describes, as plain records:
// where each is declared, its type as the source spells it and the alignment that type
// certainly needs. DebugInfo.cpp and DebugTypes.cpp (through DwarfReader.h) are the files
// that read with the DWARF library, which DwarfLibrary.* loads at its first use; nothing
// else includes its headers, so a build without the library still builds (and reads no
// debug information: DebugInfoSupported() is false, as it is where the library cannot be
// loaded).
//
// Damaged or partial debug information never throws: what could be read is returned and
// Warning says what went wrong, once for the file.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <bit>
#include <optional>
#include <vector>

// A member of a packed structure: where it sits and what alignment its type needs.
struct TDebugMember {
    QString Name;
    QString Type;
    quint64 Offset = 0;
    std::optional<quint32> Alignment;
};

// A type, computed once per type entry and shared by every variable of that type.
struct TDebugType {
    QString Text;                    // as the source spells it; empty = unknown
    std::optional<quint32> Alignment; // bytes; nullopt = unknown
    std::vector<TDebugMember> Members; // of a packed structure (alignment 1) only
};

// A compile unit: its source as named in the unit, joined to its folder (absolute unless
// the build mapped its folder to a relative one, "-fdebug-prefix-map=$PWD=.").
struct TDebugUnit {
    QString Source;  // clean; empty when the unit names none
    QString CompDir; // the compilation folder, as written
    bool Cxx = false;
};

inline constexpr quint32 kNoDebugIndex = 0xFFFFFFFFu;
// A string of the debug information: with this bit, an offset into TDebugInfo::Strings
// (the names the file holds in .debug_str, read where they are); without it, an offset
// into TDebugInfo::Text (names made by the reader, or found elsewhere).
inline constexpr quint32 kInStrings = 0x80000000u;

// What few variables have: kept beside them, so that each of the hundreds of thousands
// of variables of a program is a small record.
struct TDebugExtra {
    quint32 LinkageName = kNoDebugIndex;   // the mangled name, where the compiler wrote one
    quint32 QualifiedName = kNoDebugIndex; // namespace- or class-qualified; none when plain
    quint32 Function = kNoDebugIndex;      // the enclosing function of a function's static
    // DW_AT_alignment on the variable itself, a power of two: 0 none, else its log2 + 1.
    quint8 OwnAlignmentLog = 0;
    bool HasAddress = true;
    // Only declared: a C++ namespace's internal-linkage constant, for which GCC writes
    // neither an address nor a linkage name. Matched by its qualified name alone.
    bool DeclarationOnly = false;

    bool Empty() const
    {
        return LinkageName == kNoDebugIndex && QualifiedName == kNoDebugIndex && Function == kNoDebugIndex
               && OwnAlignmentLog == 0 && HasAddress && !DeclarationOnly;
    }
    void SetOwnAlignment(std::optional<quint32> alignment) // a power of two, or none
    {
        OwnAlignmentLog = alignment ? quint8(std::countr_zero(*alignment) + 1) : 0;
    }
};

// One variable with static storage (a global, a file's or a function's static, a C++
// static member or namespace-scope object). Strings as above; indexes kNoDebugIndex
// where there is none.
struct TDebugVariable {
    quint64 Address = 0; // from a location that is one DW_OP_addr, when it has one
    quint32 Name = kNoDebugIndex;
    quint32 Unit = kNoDebugIndex; // index into Units
    quint32 File = kNoDebugIndex; // index into Files (joined as Source is)
    quint32 Line = 0;
    quint32 Type = kNoDebugIndex;  // index into Types
    quint32 Extra = kNoDebugIndex; // index into Extras; none: it has an address and no more
};

struct TDebugInfo {
    bool Present = false; // the file has debug information (possibly partial)
    QString Warning;      // damaged or unreadable debug information, once per file
    std::vector<TDebugUnit> Units;
    std::vector<QString> Files;
    std::vector<TDebugType> Types;
    std::vector<TDebugVariable> Variables;
    std::vector<TDebugExtra> Extras;
    QByteArray Text;    // NUL-terminated strings, back to back
    // The file's .debug_str, where the reader was given one it can read in place: the
    // image's own bytes (borrowed, see ReadDebugInfo) until Detach.
    QByteArray Strings;
    bool StringsBorrowed = false;

    QByteArrayView String(quint32 ref) const
    {
        if (ref == kNoDebugIndex)
            return {};
        if (ref & kInStrings)
            return QByteArrayView(Strings.constData() + (ref & ~kInStrings));
        return QByteArrayView(Text.constData() + ref);
    }
    // Where the string begins, to be read soon (none: null).
    const char* StringData(quint32 ref) const
    {
        if (ref == kNoDebugIndex)
            return nullptr;
        return ref & kInStrings ? Strings.constData() + (ref & ~kInStrings) : Text.constData() + ref;
    }
    const TDebugExtra& ExtraOf(const TDebugVariable& v) const
    {
        static const TDebugExtra none;
        return v.Extra == kNoDebugIndex ? none : Extras[v.Extra];
    }
    bool HasAddress(const TDebugVariable& v) const { return ExtraOf(v).HasAddress; }
    quint32 LinkageName(const TDebugVariable& v) const { return ExtraOf(v).LinkageName; }
    quint32 QualifiedName(const TDebugVariable& v) const { return ExtraOf(v).QualifiedName; }
    quint32 Function(const TDebugVariable& v) const { return ExtraOf(v).Function; }
    bool DeclarationOnly(const TDebugVariable& v) const { return ExtraOf(v).DeclarationOnly; }
    std::optional<quint32> OwnAlignment(const TDebugVariable& v) const
    {
        const quint8 log = ExtraOf(v).OwnAlignmentLog;
        return log ? std::optional<quint32>(1u << (log - 1)) : std::nullopt;
    }
    // The alignment a variable certainly needs: its own where written, else its type's.
    std::optional<quint32> Alignment(const TDebugVariable& v) const
    {
        if (const std::optional<quint32> own = OwnAlignment(v))
            return own;
        return v.Type == kNoDebugIndex ? std::nullopt : Types[v.Type].Alignment;
    }
    void Add(TDebugVariable v, const TDebugExtra& extra)
    {
        if (!extra.Empty()) {
            v.Extra = quint32(Extras.size());
            Extras.push_back(extra);
        }
        Variables.push_back(v);
    }
    // Strings of its own, for when the image it was read from goes away.
    void Detach()
    {
        if (StringsBorrowed)
            Strings = QByteArray(Strings.constData(), Strings.size());
        StringsBorrowed = false;
    }
};

// False when the program was built without a DWARF library or it cannot be loaded (which
// the first call tries).
bool DebugInfoSupported();

// Reads the debug information of an ELF image held in memory. The library may write to
// the image (it marks compressed sections as decompressed in their headers), so it is
// given memory of our own: a private mapping of the file or a copy. The path only names
// the file in the warning. Names are read in place from the image's .debug_str (not
// copied: a program has hundreds of thousands): the result borrows the image until
// Detach is called.
// Where the library cannot be loaded, nothing is read and Warning names what is missing.
TDebugInfo ReadDebugInfo(char* image, qsizetype size, const QString& path);
// The same with a library of the caller's (tests: one that could not be loaded).
struct TDwarfLibrary;
TDebugInfo ReadDebugInfo(char* image, qsizetype size, const QString& path, const TDwarfLibrary& library);

#pragma once
// The variables that a program's DWARF debug information describes, as plain records:
// where each is declared, its type as the source spells it and the alignment that type
// certainly needs. DebugInfo.cpp is the one file that knows the DWARF library; nothing
// else includes its headers, so a build without the library still builds (and reads no
// debug information: DebugInfoSupported() is false).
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

// A compile unit: its source as named in the unit, made absolute with its folder.
struct TDebugUnit {
    QString Source;  // absolute, clean; empty when the unit names none
    QString CompDir; // the compilation folder, as written
    bool Cxx = false;
};

inline constexpr quint32 kNoDebugIndex = 0xFFFFFFFFu;

// One variable with static storage (a global, a file's or a function's static, a C++
// static member or namespace-scope object). Strings are offsets into TDebugInfo::Text;
// kNoDebugIndex where there is none.
struct TDebugVariable {
    quint64 Address = 0; // from a location that is one DW_OP_addr, when HasAddress
    quint32 Name = kNoDebugIndex;
    quint32 LinkageName = kNoDebugIndex; // the mangled name, where the compiler wrote one
    quint32 QualifiedName = kNoDebugIndex; // namespace- or class-qualified; none when plain
    quint32 Function = kNoDebugIndex;      // the enclosing function of a function's static
    quint32 Unit = kNoDebugIndex;          // index into Units
    quint32 File = kNoDebugIndex;          // index into Files (absolute path)
    quint32 Line = 0;
    quint32 Type = kNoDebugIndex;          // index into Types
    // DW_AT_alignment on the variable itself, a power of two: 0 none, else its log2 + 1
    // (a byte: every program has hundreds of thousands of these records).
    quint8 OwnAlignmentLog = 0;
    bool HasAddress = false;
    // Only declared: a C++ namespace's internal-linkage constant, for which GCC writes
    // neither an address nor a linkage name. Matched by its qualified name alone.
    bool DeclarationOnly = false;

    std::optional<quint32> OwnAlignment() const
    {
        return OwnAlignmentLog ? std::optional<quint32>(1u << (OwnAlignmentLog - 1)) : std::nullopt;
    }
    void SetOwnAlignment(std::optional<quint32> alignment) // a power of two, or none
    {
        OwnAlignmentLog = alignment ? quint8(std::countr_zero(*alignment) + 1) : 0;
    }
};

struct TDebugInfo {
    bool Present = false; // the file has debug information (possibly partial)
    QString Warning;      // damaged or unreadable debug information, once per file
    std::vector<TDebugUnit> Units;
    std::vector<QString> Files;
    std::vector<TDebugType> Types;
    std::vector<TDebugVariable> Variables;
    QByteArray Text; // NUL-terminated strings, back to back

    QByteArrayView String(quint32 offset) const
    {
        if (offset == kNoDebugIndex)
            return {};
        return QByteArrayView(Text.constData() + offset);
    }
    // The alignment a variable certainly needs: its own where written, else its type's.
    std::optional<quint32> Alignment(const TDebugVariable& v) const
    {
        if (v.OwnAlignmentLog)
            return v.OwnAlignment();
        return v.Type == kNoDebugIndex ? std::nullopt : Types[v.Type].Alignment;
    }
};

// False when the program was built without a DWARF library.
bool DebugInfoSupported();

// Reads the debug information of an ELF image held in memory. The library may write to
// the image (it marks compressed sections as decompressed in their headers), so it is
// given memory of our own: a private mapping of the file or a copy. The path only names
// the file in the warning.
TDebugInfo ReadDebugInfo(char* image, qsizetype size, const QString& path);

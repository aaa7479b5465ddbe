#pragma once
// Internal to elf/ (built only with libdw's headers): the reader of the DWARF debug
// information, one class split over DebugInfo.cpp (the file and the walk of its units'
// variables) and DebugTypes.cpp (each type's text and alignment), and what both read.

#include "elf/DebugInfo.h"
#include "elf/DwarfLibrary.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <bit>
#include <optional>
#include <vector>

namespace quorvane_dwarf {

inline std::optional<quint32> PowerOfTwo(Dwarf_Word size)
{
    if (size == 0 || size > 0x10000 || !std::has_single_bit(size))
        return std::nullopt;
    return quint32(size);
}

// The attributes of one entry that we read, gathered in one pass over its bytes.
struct TEntry {
    const char* Name = nullptr;
    const char* LinkageName = nullptr;
    std::optional<Dwarf_Word> DeclFile, DeclLine, ByteSize, Alignment, UpperBound, Count,
        MemberOffset;
    Dwarf_Attribute Type{}, Specification{}, Origin{}, Location{}, MemberLocation{};
    bool HasType = false, HasSpecification = false, HasOrigin = false, HasLocation = false,
         HasMemberLocation = false;
    bool Declaration = false, BitField = false;
};

struct TGathering {
    const TDwarfApi& dw_;
    TEntry& Entry;
};

// The library's callback for each attribute (DebugInfo.cpp).
int GatherAttribute(Dwarf_Attribute* attr, void* arg);

// Asked for every entry the walk and the types read.
inline bool Gather(const TDwarfApi& dw, Dwarf_Die* die, TEntry& e)
{
    TGathering gathering{dw, e};
    return dw.dwarf_getattrs(die, GatherAttribute, &gathering, 0) >= 0;
}

// A scope of the walk: the qualified prefix of what it holds, and the function when
// it is (inside) a function.
struct TScope {
    QByteArray Prefix; // "ns::Class::" or empty
    bool InFunction = false;
    // The enclosing function: its name and the prefix before it; its string, made at its
    // first static (most functions have none) and shared by its blocks.
    const char* FunctionName = nullptr;
    QByteArray FunctionPrefix;
    mutable quint32 FunctionString = kNoDebugIndex;
};

class TReader {
public:
    TReader(const TDwarfApi& dw, TDebugInfo& out, const QString& path) : dw_(dw), out_(out), path_(path) {}

    // The .debug_str bytes that the library reads in place: names there are referred
    // to, not copied.
    void SetStrings(const char* begin, size_t size)
    {
        strings_ = begin;
        stringsSize_ = size;
    }

    void Read(Dwarf* dwarf, bool bigEndian);
    void Damaged(const char* what = nullptr);

private:
    // --- DebugInfo.cpp: the units and their variables ---
    void ReadUnit(Dwarf_Die* cuDie, unsigned version);
    void Walk(Dwarf_Die* parent, const TScope& scope, int depth);
    void Declaration(Dwarf_Die* die, const TScope& scope);
    quint32 File(Dwarf_Word index);
    // The walk's steps per entry, defined in DebugInfo.cpp (their one user) and compiled
    // into the walk: as calls, they cost each variable about 15% more of its instructions.
    inline const char* SpecificationName(const TEntry& e);
    inline void NamespaceDeclaration(Dwarf_Die*, const TScope& scope, TEntry& e);
    Q_ALWAYS_INLINE void Variable(Dwarf_Die* die, const TScope& scope);
    Q_ALWAYS_INLINE std::optional<quint64> StaticAddress(Dwarf_Attribute* attr);
    inline quint32 Intern(QByteArrayView text);
    inline quint32 Ref(const char* text);

    // --- DebugTypes.cpp: the types ---
    quint32 Type(Dwarf_Die* die, int depth);
    const TDebugType* Target(const TEntry& e, int depth);
    TDebugType Compute(Dwarf_Die* die, int depth);
    QString Declarator(const TEntry& e, const QString& mark, int depth);
    TDebugType Array(Dwarf_Die* die, const TEntry& e, int depth);
    void Record(Dwarf_Die* die, TDebugType& type, int depth);
    std::optional<quint64> MemberOffset(TEntry& m) const;

    const TDwarfApi& dw_;
    TDebugInfo& out_;
    const QString& path_;
    const char* strings_ = nullptr;
    size_t stringsSize_ = 0;
    bool bigEndian_ = false;
    unsigned addressSize_ = 0;
    bool cxx_ = false;
    // The unit's producer could not write DW_AT_alignment (strict DWARF below 5).
    bool hiddenAlignment_ = false;
    quint32 unitIndex_ = 0;
    QString compDir_;
    Dwarf_Die cuDie_{};
    Dwarf_Files* files_ = nullptr;
    const char* filesFolder_ = nullptr; // the line table's folder 0, the compile folder
    bool filesRead_ = false;
    std::vector<quint32> fileIndex_;
    QHash<QString, quint32> fileIds_;
    QHash<Dwarf_Off, quint32> types_;
    // A typedef whose alignment is hidden (above): its target's, which only tells a
    // packed structure by its members' offsets (taking one as packed claims less).
    QHash<quint32, quint32> targetAlignment_;
    std::optional<quint32> hiddenTarget_; // from Compute to Type, for the entry above
    QHash<Dwarf_Off, QByteArray> declarations_;
};

} // namespace quorvane_dwarf

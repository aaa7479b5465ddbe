#include "elf/DebugInfo.h"

#include <QDir>
#include <QHash>

#include "elf/DwarfLibrary.h"

#include <algorithm>
#include <bit>
#include <memory>

namespace {

// Deeper type chains than this are taken as damaged (a loop the cache cannot see, or
// input made to exhaust the stack).
constexpr int kMaxTypeDepth = 48;
// Nesting of namespaces, classes, functions and blocks that is walked.
constexpr int kMaxScopeDepth = 64;

std::optional<quint32> PowerOfTwo(Dwarf_Word size)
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

int GatherAttribute(Dwarf_Attribute* attr, void* arg)
{
    const TDwarfApi& dw_ = static_cast<TGathering*>(arg)->dw_;
    TEntry& e = static_cast<TGathering*>(arg)->Entry;
    Dwarf_Word value = 0;
    switch (DwarfWhatAttr(attr)) {
    case DW_AT_name:
        e.Name = dw_.dwarf_formstring(attr);
        break;
    case DW_AT_linkage_name:
    case DW_AT_MIPS_linkage_name:
        e.LinkageName = dw_.dwarf_formstring(attr);
        break;
    case DW_AT_decl_file:
        if (dw_.dwarf_formudata(attr, &value) == 0)
            e.DeclFile = value;
        break;
    case DW_AT_decl_line:
        if (dw_.dwarf_formudata(attr, &value) == 0)
            e.DeclLine = value;
        break;
    case DW_AT_byte_size:
        if (dw_.dwarf_formudata(attr, &value) == 0)
            e.ByteSize = value;
        break;
    case DW_AT_alignment:
        if (dw_.dwarf_formudata(attr, &value) == 0)
            e.Alignment = value;
        break;
    case DW_AT_upper_bound:
        if (dw_.dwarf_formudata(attr, &value) == 0)
            e.UpperBound = value;
        break;
    case DW_AT_count:
        if (dw_.dwarf_formudata(attr, &value) == 0)
            e.Count = value;
        break;
    case DW_AT_data_member_location:
        e.MemberLocation = *attr;
        e.HasMemberLocation = true;
        break;
    case DW_AT_bit_size:
    case DW_AT_data_bit_offset:
    case DW_AT_bit_offset:
        e.BitField = true;
        break;
    case DW_AT_type:
        e.Type = *attr;
        e.HasType = true;
        break;
    case DW_AT_specification:
        e.Specification = *attr;
        e.HasSpecification = true;
        break;
    case DW_AT_abstract_origin:
        e.Origin = *attr;
        e.HasOrigin = true;
        break;
    case DW_AT_location:
        e.Location = *attr;
        e.HasLocation = true;
        break;
    case DW_AT_declaration: {
        bool flag = false;
        e.Declaration = dw_.dwarf_formflag(attr, &flag) == 0 && flag;
        break;
    }
    default:
        break;
    }
    return DWARF_CB_OK;
}

bool Gather(const TDwarfApi& dw, Dwarf_Die* die, TEntry& e)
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

    void Read(Dwarf* dwarf, bool bigEndian)
    {
        bigEndian_ = bigEndian;
        Dwarf_CU* cu = nullptr;
        for (;;) {
            Dwarf_Half version = 0;
            uint8_t unitType = 0;
            Dwarf_Die cuDie;
            const int r = dw_.dwarf_get_units(dwarf, cu, &cu, &version, &unitType, &cuDie, nullptr);
            if (r == 1)
                break;
            if (r != 0) {
                Damaged();
                break;
            }
            if (unitType != DW_UT_compile && unitType != DW_UT_partial)
                continue; // type and split units hold no objects of ours
            if (dw_.dwarf_tag(&cuDie) != DW_TAG_compile_unit && dw_.dwarf_tag(&cuDie) != DW_TAG_partial_unit)
                continue;
            ReadUnit(&cuDie);
        }
    }

    void Damaged(const char* what = nullptr)
    {
        if (!out_.Warning.isEmpty())
            return;
        const int err = dw_.dwarf_errno();
        out_.Warning = QStringLiteral("%1: its debug information is damaged (%2); the identifiers it "
                                      "describes there have no source.")
                           .arg(QDir::toNativeSeparators(path_),
                                QString::fromUtf8(what ? what : err ? dw_.dwarf_errmsg(err) : "unreadable"));
    }

private:
    void ReadUnit(Dwarf_Die* cuDie)
    {
        uint8_t addressSize = 0;
        Dwarf_Die dummy;
        if (!dw_.dwarf_diecu(cuDie, &dummy, &addressSize, nullptr))
            addressSize = 0;
        addressSize_ = addressSize;
        const int lang = dw_.dwarf_srclang(cuDie);
        cxx_ = lang == DW_LANG_C_plus_plus || lang == DW_LANG_C_plus_plus_03
               || lang == DW_LANG_C_plus_plus_11 || lang == DW_LANG_C_plus_plus_14
               || lang == 0x2a || lang == 0x2b; // C++17 and C++20, newer than this dwarf.h

        Dwarf_Attribute attr;
        const char* name = dw_.dwarf_formstring(dw_.dwarf_attr(cuDie, DW_AT_name, &attr));
        const char* compDir = dw_.dwarf_formstring(dw_.dwarf_attr(cuDie, DW_AT_comp_dir, &attr));
        TDebugUnit unit;
        unit.CompDir = compDir ? QString::fromUtf8(compDir) : QString();
        unit.Source = name ? Absolute(QString::fromUtf8(name), unit.CompDir) : QString();
        unit.Cxx = cxx_;
        unitIndex_ = quint32(out_.Units.size());
        out_.Units.push_back(std::move(unit));
        compDir_ = out_.Units.back().CompDir;

        cuDie_ = *cuDie;
        files_ = nullptr;
        filesRead_ = false;
        fileIndex_.clear();
        declarations_.clear();

        Walk(cuDie, TScope(), 0);
    }

    static QString Absolute(const QString& file, const QString& dir)
    {
        if (file.isEmpty() || QDir::isAbsolutePath(file) || dir.isEmpty())
            return QDir::cleanPath(file);
        return QDir::cleanPath(dir + QLatin1Char('/') + file);
    }

    // The children of a scope: variables, and the scopes that can hold variables.
    void Walk(Dwarf_Die* parent, const TScope& scope, int depth)
    {
        if (depth > kMaxScopeDepth) {
            Damaged("scopes nested too deeply");
            return;
        }
        Dwarf_Die child;
        int r = dw_.dwarf_child(parent, &child);
        if (r < 0) {
            Damaged();
            return;
        }
        while (r == 0) {
            switch (dw_.dwarf_tag(&child)) {
            case DW_TAG_variable:
                Variable(&child, scope);
                break;
            case DW_TAG_member:
                // A class's static member, declared (DWARF 4 writes them as members).
                if (cxx_ && !scope.Prefix.isEmpty())
                    Declaration(&child, scope);
                break;
            case DW_TAG_namespace:
            case DW_TAG_structure_type:
            case DW_TAG_class_type:
            case DW_TAG_union_type:
                // C++ only: a C structure's members are never objects, and walking them
                // would cost a pass over every type of every unit.
                if (cxx_) {
                    Dwarf_Attribute attr;
                    const char* name = dw_.dwarf_formstring(dw_.dwarf_attr(&child, DW_AT_name, &attr));
                    TScope inner = scope;
                    inner.Prefix += name ? QByteArray(name) : QByteArrayLiteral("(anonymous namespace)");
                    inner.Prefix += "::";
                    Walk(&child, inner, depth + 1);
                }
                break;
            case DW_TAG_subprogram: {
                TEntry e;
                if (Gather(dw_, &child, e)) {
                    const char* name = e.Name ? e.Name : SpecificationName(e);
                    TScope inner;
                    inner.Prefix = scope.Prefix;
                    inner.FunctionName = name ? name : "?";
                    inner.FunctionPrefix = scope.Prefix;
                    // A function without a name of its own (and no prefix) is no function
                    // to name a static by.
                    inner.InFunction = !scope.Prefix.isEmpty() || *inner.FunctionName;
                    Walk(&child, inner, depth + 1);
                }
                break;
            }
            case DW_TAG_lexical_block:
            case DW_TAG_inlined_subroutine:
                if (scope.InFunction)
                    Walk(&child, scope, depth + 1);
                break;
            default:
                break;
            }
            r = dw_.dwarf_siblingof(&child, &child);
        }
        if (r < 0)
            Damaged();
    }

    const char* SpecificationName(const TEntry& e)
    {
        Dwarf_Attribute attr = e.HasSpecification ? e.Specification : e.Origin;
        if (!e.HasSpecification && !e.HasOrigin)
            return nullptr;
        Dwarf_Die target;
        if (!dw_.dwarf_formref_die(&attr, &target))
            return nullptr;
        Dwarf_Attribute name;
        return dw_.dwarf_formstring(dw_.dwarf_attr_integrate(&target, DW_AT_name, &name));
    }

    // A declaration in a class or namespace: its qualified name, for the definition
    // that refers to it.
    void Declaration(Dwarf_Die* die, const TScope& scope)
    {
        Dwarf_Attribute attr;
        const char* name = dw_.dwarf_formstring(dw_.dwarf_attr(die, DW_AT_name, &attr));
        if (name)
            declarations_.insert(dw_.dwarf_dieoffset(die), scope.Prefix + name);
    }

    // Every declaration in a namespace is kept as a record without address: an
    // internal-linkage constant has no other entry, and a definition elsewhere is found by
    // address or linkage name first.
    void NamespaceDeclaration(Dwarf_Die*, const TScope& scope, TEntry& e)
    {
        TDebugVariable v;
        TDebugExtra extra;
        v.Name = Ref(e.Name);
        if (e.LinkageName)
            extra.LinkageName = Ref(e.LinkageName);
        extra.QualifiedName = Intern(scope.Prefix + e.Name);
        v.Unit = unitIndex_;
        if (e.DeclFile)
            v.File = File(*e.DeclFile);
        v.Line = e.DeclLine ? quint32(*e.DeclLine) : 0;
        if (e.HasType) {
            Dwarf_Die type;
            if (dw_.dwarf_formref_die(&e.Type, &type))
                v.Type = Type(&type, 0);
        }
        if (e.Alignment)
            extra.SetOwnAlignment(PowerOfTwo(*e.Alignment));
        extra.HasAddress = false;
        extra.DeclarationOnly = true;
        out_.Add(v, extra);
    }

    void Variable(Dwarf_Die* die, const TScope& scope)
    {
        TEntry e;
        if (!Gather(dw_, die, e)) {
            Damaged();
            return;
        }
        if (e.Declaration) {
            if (!scope.Prefix.isEmpty()) {
                Declaration(die, scope);
                if (!scope.InFunction && e.Name && !e.HasSpecification)
                    NamespaceDeclaration(die, scope, e);
            }
            return;
        }
        QByteArray qualified;
        // The rest of what a definition says is on the declaration it completes, or on
        // the abstract entry of an inlined function's static.
        Dwarf_Attribute link = e.HasSpecification ? e.Specification : e.Origin;
        for (int hop = 0; (e.HasSpecification || e.HasOrigin) && hop < 4; ++hop) {
            Dwarf_Die target;
            if (!dw_.dwarf_formref_die(&link, &target))
                break;
            if (qualified.isEmpty()) {
                const auto known = declarations_.constFind(dw_.dwarf_dieoffset(&target));
                if (known != declarations_.cend())
                    qualified = *known;
            }
            TEntry t;
            if (!Gather(dw_, &target, t))
                break;
            if (!e.Name)
                e.Name = t.Name;
            if (!e.LinkageName)
                e.LinkageName = t.LinkageName;
            if (!e.DeclFile)
                e.DeclFile = t.DeclFile;
            if (!e.DeclLine)
                e.DeclLine = t.DeclLine;
            if (!e.Alignment)
                e.Alignment = t.Alignment;
            if (!e.HasType && t.HasType) {
                e.Type = t.Type;
                e.HasType = true;
            }
            e.HasSpecification = t.HasSpecification;
            e.HasOrigin = t.HasOrigin;
            link = t.HasSpecification ? t.Specification : t.Origin;
        }
        std::optional<quint64> address;
        if (e.HasLocation)
            address = StaticAddress(&e.Location);
        // Inside a function only statics are ours; a local's location is on the stack.
        if (scope.InFunction && !address)
            return;
        if (!e.Name)
            return;

        TDebugVariable v;
        TDebugExtra extra;
        v.Name = Ref(e.Name);
        if (e.LinkageName)
            extra.LinkageName = Ref(e.LinkageName);
        if (qualified.isEmpty() && !scope.Prefix.isEmpty() && !scope.InFunction)
            qualified = scope.Prefix + e.Name;
        if (!qualified.isEmpty())
            extra.QualifiedName = Intern(qualified);
        if (scope.InFunction) {
            if (scope.FunctionString == kNoDebugIndex)
                scope.FunctionString = scope.FunctionPrefix.isEmpty()
                                           ? Ref(scope.FunctionName)
                                           : Intern(scope.FunctionPrefix + scope.FunctionName);
            extra.Function = scope.FunctionString;
        }
        v.Unit = unitIndex_;
        if (e.DeclFile)
            v.File = File(*e.DeclFile);
        v.Line = e.DeclLine ? quint32(*e.DeclLine) : 0;
        if (e.HasType) {
            Dwarf_Die type;
            if (dw_.dwarf_formref_die(&e.Type, &type))
                v.Type = Type(&type, 0);
        }
        if (e.Alignment)
            extra.SetOwnAlignment(PowerOfTwo(*e.Alignment));
        v.Address = address.value_or(0);
        extra.HasAddress = address.has_value();
        out_.Add(v, extra);
    }

    // The address of a location that is one DW_OP_addr (a static object); none for a
    // stack, register, thread-local or computed location.
    std::optional<quint64> StaticAddress(Dwarf_Attribute* attr)
    {
        const unsigned form = DwarfWhatForm(attr);
        if (form == DW_FORM_exprloc || form == DW_FORM_block1 || form == DW_FORM_block2
            || form == DW_FORM_block4 || form == DW_FORM_block) {
            Dwarf_Block block;
            if (dw_.dwarf_formblock(attr, &block) != 0)
                return std::nullopt;
            if (block.length == 1u + addressSize_ && block.data[0] == DW_OP_addr
                && (addressSize_ == 4 || addressSize_ == 8)) {
                quint64 value = 0;
                for (unsigned i = 0; i < addressSize_; ++i) {
                    const unsigned shift = bigEndian_ ? 8 * (addressSize_ - 1 - i) : 8 * i;
                    value |= quint64(block.data[1 + i]) << shift;
                }
                return value;
            }
            if (block.length == 0 || block.data[0] != DW_OP_addrx)
                return std::nullopt;
        } else {
            return std::nullopt; // a location list: the object moves, it is no static
        }
        // DW_OP_addrx: the address is in .debug_addr; the library decodes it.
        Dwarf_Op* ops = nullptr;
        size_t count = 0;
        if (dw_.dwarf_getlocation(attr, &ops, &count) != 0 || count != 1)
            return std::nullopt;
        Dwarf_Attribute result;
        Dwarf_Addr address = 0;
        if (dw_.dwarf_getlocation_attr(attr, ops, &result) != 0 || dw_.dwarf_formaddr(&result, &address) != 0)
            return std::nullopt;
        return address;
    }

    quint32 Intern(QByteArrayView text)
    {
        const quint32 offset = quint32(out_.Text.size());
        if (offset >= kInStrings)
            return kNoDebugIndex; // 2 GiB of names made: no more
        out_.Text.append(text.data(), text.size());
        out_.Text.append('\0');
        return offset;
    }

    // A string the library gave: where it lies in .debug_str, referred to there.
    quint32 Ref(const char* text)
    {
        const size_t offset = size_t(text - strings_);
        if (strings_ && text >= strings_ && offset < stringsSize_ && offset < kInStrings)
            return kInStrings | quint32(offset);
        return Intern(text);
    }

    quint32 File(Dwarf_Word index)
    {
        if (!filesRead_) {
            filesRead_ = true;
            size_t count = 0;
            if (dw_.dwarf_getsrcfiles(&cuDie_, &files_, &count) != 0) {
                files_ = nullptr;
                Damaged();
            }
            fileIndex_.assign(files_ ? count : 0, kNoDebugIndex);
        }
        if (!files_ || index >= fileIndex_.size())
            return kNoDebugIndex;
        quint32& slot = fileIndex_[index];
        if (slot == kNoDebugIndex) {
            const char* name = dw_.dwarf_filesrc(files_, index, nullptr, nullptr);
            if (!name || !*name)
                return kNoDebugIndex;
            const QString absolute = Absolute(QString::fromUtf8(name), compDir_);
            // One string per file for the whole program: units share headers.
            auto known = fileIds_.constFind(absolute);
            if (known == fileIds_.cend()) {
                known = fileIds_.insert(absolute, quint32(out_.Files.size()));
                out_.Files.push_back(absolute);
            }
            slot = *known;
        }
        return slot;
    }

    // The type at a type entry, computed once per entry offset.
    quint32 Type(Dwarf_Die* die, int depth)
    {
        const Dwarf_Off offset = dw_.dwarf_dieoffset(die);
        const auto known = types_.constFind(offset);
        if (known != types_.cend())
            return *known;
        const quint32 index = quint32(out_.Types.size());
        out_.Types.emplace_back();
        types_.insert(offset, index); // a type that refers back to itself sees it unknown
        if (depth > kMaxTypeDepth) {
            Damaged("type entries nested too deeply");
            return index;
        }
        TDebugType type = Compute(die, depth);
        out_.Types[index] = std::move(type);
        return index;
    }

    const TDebugType* Target(const TEntry& e, int depth)
    {
        if (!e.HasType)
            return nullptr;
        Dwarf_Attribute attr = e.Type;
        Dwarf_Die target;
        if (!dw_.dwarf_formref_die(&attr, &target))
            return nullptr;
        const quint32 index = Type(&target, depth + 1);
        return &out_.Types[index];
    }

    // Joins a type's name to a declarator ("*", "[4]", "(*)(int)").
    static QString Join(const QString& name, const QString& declarator)
    {
        if (declarator.isEmpty())
            return name;
        if (declarator.startsWith(QLatin1Char('[')))
            return name + declarator;
        return name + QLatin1Char(' ') + declarator;
    }

    TDebugType Compute(Dwarf_Die* die, int depth)
    {
        TEntry e;
        TDebugType type;
        if (!Gather(dw_, die, e)) {
            Damaged();
            return type;
        }
        const QString name = e.Name ? QString::fromUtf8(e.Name) : QString();
        std::optional<quint32> own;
        if (e.Alignment)
            own = PowerOfTwo(*e.Alignment);
        const int tag = dw_.dwarf_tag(die);
        switch (tag) {
        case DW_TAG_base_type:
            type.Text = name;
            type.Alignment = e.ByteSize ? PowerOfTwo(*e.ByteSize) : std::nullopt;
            break;
        case DW_TAG_pointer_type:
        case DW_TAG_reference_type:
        case DW_TAG_rvalue_reference_type:
        case DW_TAG_ptr_to_member_type: {
            const char* mark = tag == DW_TAG_pointer_type         ? "*"
                               : tag == DW_TAG_reference_type     ? "&"
                               : tag == DW_TAG_rvalue_reference_type ? "&&"
                                                                     : "::*";
            type.Text = Declarator(e, QString::fromLatin1(mark), depth);
            type.Alignment = PowerOfTwo(e.ByteSize ? *e.ByteSize : addressSize_);
            break;
        }
        case DW_TAG_enumeration_type: {
            type.Text = cxx_ ? name : QStringLiteral("enum ") + name;
            if (!e.Name)
                type.Text = QStringLiteral("enum {...}");
            type.Alignment = e.ByteSize ? PowerOfTwo(*e.ByteSize) : std::nullopt;
            break;
        }
        case DW_TAG_typedef: {
            const TDebugType* target = Target(e, depth);
            type.Text = name;
            if (target) {
                type.Alignment = target->Alignment;
                type.Members = target->Members;
            }
            break;
        }
        case DW_TAG_const_type:
        case DW_TAG_volatile_type:
        case DW_TAG_restrict_type:
        case DW_TAG_atomic_type: {
            const char* word = tag == DW_TAG_const_type      ? "const"
                               : tag == DW_TAG_volatile_type ? "volatile"
                               : tag == DW_TAG_restrict_type ? "restrict"
                                                             : "_Atomic";
            const TDebugType* target = Target(e, depth);
            QString inner = target ? target->Text : QStringLiteral("void");
            if (target)
                type.Alignment = target->Alignment;
            if (target)
                type.Members = target->Members;
            // After a pointer's star ("char *const"), before anything else ("const int");
            // once only (C++ writes const on an array and on its elements).
            if (inner.startsWith(QLatin1String(word) + QLatin1Char(' ')))
                type.Text = inner;
            else if (inner.endsWith(QLatin1Char('*')))
                type.Text = inner + QLatin1String(word);
            else if (!inner.isEmpty())
                type.Text = QLatin1String(word) + QLatin1Char(' ') + inner;
            break;
        }
        case DW_TAG_array_type:
            type = Array(die, e, depth);
            break;
        case DW_TAG_structure_type:
        case DW_TAG_class_type:
        case DW_TAG_union_type: {
            const char* keyword = tag == DW_TAG_union_type ? "union " : tag == DW_TAG_class_type ? "class " : "struct ";
            type.Text = cxx_ && e.Name ? name : QLatin1String(keyword) + (e.Name ? name : QStringLiteral("{...}"));
            if (!e.Declaration)
                Record(die, type, depth);
            break;
        }
        case DW_TAG_subroutine_type:
            type.Text = QStringLiteral("function");
            break;
        default:
            break;
        }
        if (own)
            type.Alignment = own; // the compiler says so: it outranks every inference
        return type;
    }

    // A pointer's text: the pointed-to type with the declarator joined to it.
    QString Declarator(const TEntry& e, const QString& mark, int depth)
    {
        if (!e.HasType)
            return Join(QStringLiteral("void"), mark);
        Dwarf_Attribute attr = e.Type;
        Dwarf_Die target;
        if (!dw_.dwarf_formref_die(&attr, &target))
            return {};
        const int tag = dw_.dwarf_tag(&target);
        if (tag == DW_TAG_subroutine_type)
            return QStringLiteral("function ") + mark;
        const TDebugType& pointee = out_.Types[Type(&target, depth + 1)];
        if (pointee.Text.isEmpty())
            return {};
        if (tag == DW_TAG_array_type) {
            // A pointer to an array: "uint8_t (*)[4]".
            const qsizetype bracket = pointee.Text.indexOf(QLatin1Char('['));
            if (bracket > 0)
                return pointee.Text.left(bracket) + QStringLiteral(" (") + mark + QLatin1Char(')')
                       + pointee.Text.mid(bracket);
        }
        if (pointee.Text.endsWith(QLatin1Char('*')))
            return pointee.Text + mark;
        return Join(pointee.Text, mark);
    }

    TDebugType Array(Dwarf_Die* die, const TEntry& e, int depth)
    {
        TDebugType type;
        const TDebugType* element = Target(e, depth);
        if (!element || element->Text.isEmpty())
            return type;
        QString dims;
        Dwarf_Die sub;
        int r = dw_.dwarf_child(die, &sub);
        int count = 0;
        while (r == 0 && count < 16) {
            if (dw_.dwarf_tag(&sub) == DW_TAG_subrange_type) {
                TEntry s;
                Gather(dw_, &sub, s);
                if (s.Count)
                    dims += QStringLiteral("[%1]").arg(*s.Count);
                else if (s.UpperBound)
                    dims += QStringLiteral("[%1]").arg(*s.UpperBound + 1);
                else
                    dims += QStringLiteral("[]");
                ++count;
            }
            r = dw_.dwarf_siblingof(&sub, &sub);
        }
        if (dims.isEmpty())
            dims = QStringLiteral("[]");
        // An array of arrays keeps its dimensions in order: uint8_t[2][3].
        const qsizetype bracket = element->Text.indexOf(QLatin1Char('['));
        if (bracket >= 0 && !element->Text.contains(QLatin1Char('(')))
            type.Text = element->Text.left(bracket) + dims + element->Text.mid(bracket);
        else
            type.Text = Join(element->Text, dims);
        type.Alignment = element->Alignment;
        type.Members = element->Members;
        return type;
    }

    // A structure or union is packed, alignment 1, when a member sits at an offset that
    // is not a multiple of what that member's type needs; its members are then listed.
    // Otherwise nothing tells its alignment (a packed structure whose members happen to
    // sit at natural offsets has the same entries as its unpacked twin).
    void Record(Dwarf_Die* die, TDebugType& type, int depth)
    {
        struct TMember {
            QString Name;
            quint32 Type;
            quint64 Offset;
        };
        std::vector<TMember> members;
        bool packed = false;
        Dwarf_Die child;
        int r = dw_.dwarf_child(die, &child);
        while (r == 0) {
            if (dw_.dwarf_tag(&child) == DW_TAG_member) {
                TEntry m;
                if (Gather(dw_, &child, m) && !m.BitField && !m.Declaration && m.HasType) {
                    std::optional<quint64> offset = MemberOffset(m);
                    Dwarf_Attribute attr = m.Type;
                    Dwarf_Die memberType;
                    if (offset && dw_.dwarf_formref_die(&attr, &memberType)) {
                        const quint32 t = Type(&memberType, depth + 1);
                        std::optional<quint32> alignment = out_.Types[t].Alignment;
                        if (m.Alignment)
                            alignment = PowerOfTwo(*m.Alignment);
                        if (alignment && *offset % *alignment != 0)
                            packed = true;
                        members.push_back({m.Name ? QString::fromUtf8(m.Name) : QString(), t, *offset});
                    }
                }
            }
            r = dw_.dwarf_siblingof(&child, &child);
        }
        if (r < 0)
            Damaged();
        if (!packed)
            return;
        type.Alignment = 1;
        for (const TMember& m : members)
            type.Members.push_back(
                {m.Name, out_.Types[m.Type].Text, m.Offset, out_.Types[m.Type].Alignment});
    }

    std::optional<quint64> MemberOffset(TEntry& m) const
    {
        if (!m.HasMemberLocation)
            return 0; // a union's members, and DWARF's default
        Dwarf_Word value = 0;
        if (dw_.dwarf_formudata(&m.MemberLocation, &value) == 0)
            return value;
        // DWARF 2: a block of DW_OP_plus_uconst n.
        Dwarf_Block block;
        if (dw_.dwarf_formblock(&m.MemberLocation, &block) != 0 || block.length < 2
            || block.data[0] != DW_OP_plus_uconst)
            return std::nullopt;
        quint64 result = 0;
        for (size_t i = 1, shift = 0; i < block.length && shift < 64; ++i, shift += 7) {
            result |= quint64(block.data[i] & 0x7F) << shift;
            if (!(block.data[i] & 0x80))
                return result;
        }
        return std::nullopt;
    }

    const TDwarfApi& dw_;
    TDebugInfo& out_;
    const QString& path_;
    const char* strings_ = nullptr;
    size_t stringsSize_ = 0;
    bool bigEndian_ = false;
    unsigned addressSize_ = 0;
    bool cxx_ = false;
    quint32 unitIndex_ = 0;
    QString compDir_;
    Dwarf_Die cuDie_{};
    Dwarf_Files* files_ = nullptr;
    bool filesRead_ = false;
    std::vector<quint32> fileIndex_;
    QHash<QString, quint32> fileIds_;
    QHash<Dwarf_Off, quint32> types_;
    QHash<Dwarf_Off, QByteArray> declarations_;
};

struct TElfCloser {
    const TDwarfApi* dw;
    void operator()(Elf* elf) const { dw->elf_end(elf); }
};
struct TDwarfCloser {
    const TDwarfApi* dw;
    void operator()(Dwarf* dwarf) const { dw->dwarf_end(dwarf); }
};

bool HasDebugInfoSection(const TDwarfApi& dw, Elf* elf)
{
    size_t names = 0;
    if (dw.elf_getshdrstrndx(elf, &names) != 0)
        return false;
    for (Elf_Scn* scn = dw.elf_nextscn(elf, nullptr); scn; scn = dw.elf_nextscn(elf, scn)) {
        GElf_Shdr header;
        if (!dw.gelf_getshdr(scn, &header))
            continue;
        const char* name = dw.elf_strptr(elf, names, header.sh_name);
        if (name && (QByteArrayView(name) == ".debug_info" || QByteArrayView(name) == ".zdebug_info"))
            return true;
    }
    return false;
}

} // namespace

bool DebugInfoSupported()
{
    return DwarfLibrary().Loaded();
}

TDebugInfo ReadDebugInfo(char* image, qsizetype size, const QString& path)
{
    return ReadDebugInfo(image, size, path, DwarfLibrary());
}

TDebugInfo ReadDebugInfo(char* image, qsizetype size, const QString& path, const TDwarfLibrary& library)
{
    TDebugInfo out;
    if (size < 16)
        return out;
    if (!library.Loaded()) {
        // Read as without the library, and said once: the symbols alone give the rows.
        out.Warning = QStringLiteral("%1: its debug information was not read: %2; the identifiers it "
                                     "describes there have no source.")
                          .arg(QDir::toNativeSeparators(path), library.Error);
        return out;
    }
    const TDwarfApi& dw = library.Api;
    dw.elf_version(EV_CURRENT);
    std::unique_ptr<Elf, TElfCloser> elf(dw.elf_memory(image, size_t(size)), TElfCloser{&dw});
    if (!elf)
        return out;
    std::unique_ptr<Dwarf, TDwarfCloser> dwarf(dw.dwarf_begin_elf(elf.get(), DWARF_C_READ, nullptr),
                                               TDwarfCloser{&dw});
    TReader reader(dw, out, path);
    if (!dwarf) {
        // No debug sections is the usual case of a build without -g; anything else is
        // debug information that cannot be read.
        const char* why = dw.dwarf_errmsg(-1);
        if (HasDebugInfoSection(dw, elf.get())) {
            out.Present = true;
            reader.Damaged(why);
        }
        return out;
    }
    out.Present = true;
    size_t names = 0;
    const bool named = dw.elf_getshdrstrndx(elf.get(), &names) == 0;
    for (Elf_Scn* scn = named ? dw.elf_nextscn(elf.get(), nullptr) : nullptr; scn; scn = dw.elf_nextscn(elf.get(), scn)) {
        GElf_Shdr header;
        if (!dw.gelf_getshdr(scn, &header))
            continue;
        const char* name = dw.elf_strptr(elf.get(), names, header.sh_name);
        if (name && QByteArrayView(name) == ".debug_info") {
            // About one variable per 20 bytes of entries in a program of globals: fewer
            // moves (room that is not used costs no memory).
            out.Variables.reserve(std::min<size_t>(header.sh_size / 20, 1u << 22));
        } else if (name && QByteArrayView(name) == ".debug_str" && header.sh_type != SHT_NOBITS
                   && !(header.sh_flags & SHF_COMPRESSED) && header.sh_offset <= quint64(size)
                   && header.sh_size <= quint64(size) - header.sh_offset) {
            // The names the library hands out point here (an uncompressed section is read
            // in place): they are referred to, not copied.
            out.Strings = QByteArray::fromRawData(image + header.sh_offset, qsizetype(header.sh_size));
            out.StringsBorrowed = true;
            reader.SetStrings(image + header.sh_offset, size_t(header.sh_size));
        }
    }
    reader.Read(dwarf.get(), image[5] == 2); // EI_DATA: big-endian
    out.Text.squeeze();
    return out;
}

// The types of the DWARF debug information: each type entry's text as the source spells
// it, the alignment it certainly needs, and a packed structure's members.
#include "elf/DwarfReader.h"

namespace quorvane_dwarf {

namespace {

// Deeper type chains than this are taken as damaged (a loop the cache cannot see, or
// input made to exhaust the stack).
constexpr int kMaxTypeDepth = 48;

// Joins a type's name to a declarator ("*", "[4]", "(*)(int)").
QString Join(const QString& name, const QString& declarator)
{
    if (declarator.isEmpty())
        return name;
    if (declarator.startsWith(QLatin1Char('[')))
        return name + declarator;
    return name + QLatin1Char(' ') + declarator;
}

} // namespace

// The type at a type entry, computed once per entry offset.
quint32 TReader::Type(Dwarf_Die* die, int depth)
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
    if (hiddenTarget_) {
        targetAlignment_.insert(index, *hiddenTarget_);
        hiddenTarget_.reset();
    }
    return index;
}

const TDebugType* TReader::Target(const TEntry& e, int depth)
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

TDebugType TReader::Compute(Dwarf_Die* die, int depth)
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
            if (hiddenAlignment_ && !own) {
                // It may have lowered (or raised) what its target needs: unknown. What the
                // target needs (through typedefs as hidden as this one) is kept aside.
                hiddenTarget_ = type.Alignment;
                if (!hiddenTarget_) {
                    const auto inner = targetAlignment_.constFind(quint32(target - out_.Types.data()));
                    if (inner != targetAlignment_.cend())
                        hiddenTarget_ = *inner;
                }
                type.Alignment.reset();
            }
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
QString TReader::Declarator(const TEntry& e, const QString& mark, int depth)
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

TDebugType TReader::Array(Dwarf_Die* die, const TEntry& e, int depth)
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
void TReader::Record(Dwarf_Die* die, TDebugType& type, int depth)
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
                    if (!alignment) {
                        const auto target = targetAlignment_.constFind(t);
                        if (target != targetAlignment_.cend())
                            alignment = *target;
                    }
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

std::optional<quint64> TReader::MemberOffset(TEntry& m) const
{
    if (!m.HasMemberLocation)
        return 0; // a union's members, and DWARF's default
    Dwarf_Word value = 0;
    if (dw_.dwarf_formudata(&m.MemberLocation, &value) == 0)
        return value;
    dw_.dwarf_errno(); // not a constant: no damage, DWARF 2 writes a block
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

} // namespace quorvane_dwarf

// The DWARF debug information read with libdw: the file opened in memory, its units
// walked for the variables with static storage, their names, declarations and scopes.
// Each type's text and alignment: DebugTypes.cpp.
#include "elf/DwarfReader.h"

#include <QDir>

#include <algorithm>
#include <memory>

namespace quorvane_dwarf {

namespace {

// Nesting of namespaces, classes, functions and blocks that is walked.
constexpr int kMaxScopeDepth = 64;

QString Absolute(const QString& file, const QString& dir)
{
    if (file.isEmpty() || QDir::isAbsolutePath(file) || dir.isEmpty())
        return QDir::cleanPath(file);
    return QDir::cleanPath(dir + QLatin1Char('/') + file);
}

} // namespace

int GatherAttribute(Dwarf_Attribute* attr, void* arg)
{
    const TDwarfApi& dw_ = static_cast<TGathering*>(arg)->dw_;
    TEntry& e = static_cast<TGathering*>(arg)->Entry;
    Dwarf_Word value = 0;
    // A value that is no constant (a variable array's bound, a computed size) is not
    // damage: the library's error is taken back, so that the unit's check sees none.
    const auto constant = [&](std::optional<Dwarf_Word>& to) {
        if (dw_.dwarf_formudata(attr, &value) == 0)
            to = value;
        else
            dw_.dwarf_errno();
    };
    switch (DwarfWhatAttr(attr)) {
    case DW_AT_name:
        e.Name = dw_.dwarf_formstring(attr);
        break;
    case DW_AT_linkage_name:
    case DW_AT_MIPS_linkage_name:
        e.LinkageName = dw_.dwarf_formstring(attr);
        break;
    case DW_AT_decl_file:
        constant(e.DeclFile);
        break;
    case DW_AT_decl_line:
        constant(e.DeclLine);
        break;
    case DW_AT_byte_size:
        constant(e.ByteSize);
        break;
    case DW_AT_alignment:
        constant(e.Alignment);
        break;
    case DW_AT_upper_bound:
        constant(e.UpperBound);
        break;
    case DW_AT_count:
        constant(e.Count);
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

void TReader::Read(Dwarf* dwarf, bool bigEndian)
{
    bigEndian_ = bigEndian;
    Dwarf_CU* cu = nullptr;
    size_t units = 0;
    dw_.dwarf_errno(); // an error of an earlier read is not this file's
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
        ++units;
        const int tag = dw_.dwarf_tag(&cuDie);
        if (tag == DW_TAG_compile_unit || tag == DW_TAG_partial_unit)
            ReadUnit(&cuDie, version);
        // Whatever the library could not read in a unit (a zeroed .debug_abbrev leaves
        // its first entry without a tag) costs identifiers their source: said, not skipped.
        if (const int err = dw_.dwarf_errno())
            Damaged(dw_.dwarf_errmsg(err));
        else if (tag != DW_TAG_compile_unit && tag != DW_TAG_partial_unit)
            Damaged("a unit whose first entry is no compile unit");
    }
    // Units without one variable read are damage the library did not see (names read
    // from a zeroed .debug_str are empty, and skipped).
    if (units > 0 && out_.Variables.empty())
        Damaged("no variable could be read from its units");
}

void TReader::Damaged(const char* what)
{
    if (!out_.Warning.isEmpty())
        return;
    const int err = dw_.dwarf_errno();
    out_.Warning = QStringLiteral("%1: its debug information is damaged (%2); the identifiers it "
                                  "describes there have no source.")
                       .arg(QDir::toNativeSeparators(path_),
                            QString::fromUtf8(what ? what : err ? dw_.dwarf_errmsg(err) : "unreadable"));
}

namespace {

// Whether the producer string names -gstrict-dwarf, and not a -gno-strict-dwarf after it.
bool StrictDwarf(const char* producer)
{
    if (!producer)
        return false;
    const QByteArrayView text(producer);
    return text.lastIndexOf("-gstrict-dwarf") > text.lastIndexOf("-gno-strict-dwarf");
}

} // namespace

void TReader::ReadUnit(Dwarf_Die* cuDie, unsigned version)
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
    // DW_AT_alignment came with DWARF 5: GCC writes it earlier only when not held to
    // strict DWARF. Then a typedef that changes its target's alignment looks the same as
    // one that does not.
    hiddenAlignment_ = version < 5
                       && StrictDwarf(dw_.dwarf_formstring(dw_.dwarf_attr(cuDie, DW_AT_producer, &attr)));
    TDebugUnit unit;
    unit.CompDir = compDir ? QString::fromUtf8(compDir) : QString();
    unit.Source = name ? Absolute(QString::fromUtf8(name), unit.CompDir) : QString();
    unit.Cxx = cxx_;
    unitIndex_ = quint32(out_.Units.size());
    out_.Units.push_back(std::move(unit));
    compDir_ = out_.Units.back().CompDir;

    cuDie_ = *cuDie;
    files_ = nullptr;
    filesFolder_ = nullptr;
    filesRead_ = false;
    fileIndex_.clear();
    declarations_.clear();

    Walk(cuDie, TScope(), 0);
}

// The children of a scope: variables, and the scopes that can hold variables.
void TReader::Walk(Dwarf_Die* parent, const TScope& scope, int depth)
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

const char* TReader::SpecificationName(const TEntry& e)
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
void TReader::Declaration(Dwarf_Die* die, const TScope& scope)
{
    Dwarf_Attribute attr;
    const char* name = dw_.dwarf_formstring(dw_.dwarf_attr(die, DW_AT_name, &attr));
    if (name)
        declarations_.insert(dw_.dwarf_dieoffset(die), scope.Prefix + name);
}

// Every declaration in a namespace is kept as a record without address: an
// internal-linkage constant has no other entry, and a definition elsewhere is found by
// address or linkage name first.
void TReader::NamespaceDeclaration(Dwarf_Die*, const TScope& scope, TEntry& e)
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

void TReader::Variable(Dwarf_Die* die, const TScope& scope)
{
    TEntry e;
    if (!Gather(dw_, die, e)) {
        Damaged();
        return;
    }
    if (e.Declaration) {
        if (!scope.Prefix.isEmpty()) {
            Declaration(die, scope);
            if (!scope.InFunction && e.Name && *e.Name && !e.HasSpecification)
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
    if (!*e.Name) {
        // No compiler names an object "": the names' section is damaged (zeroed).
        Damaged("a variable's name is empty");
        return;
    }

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
std::optional<quint64> TReader::StaticAddress(Dwarf_Attribute* attr)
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

quint32 TReader::Intern(QByteArrayView text)
{
    const quint32 offset = quint32(out_.Text.size());
    if (offset >= kInStrings)
        return kNoDebugIndex; // 2 GiB of names made: no more
    out_.Text.append(text.data(), text.size());
    out_.Text.append('\0');
    return offset;
}

// A string the library gave: where it lies in .debug_str, referred to there.
quint32 TReader::Ref(const char* text)
{
    const size_t offset = size_t(text - strings_);
    if (strings_ && text >= strings_ && offset < stringsSize_ && offset < kInStrings)
        return kInStrings | quint32(offset);
    return Intern(text);
}

quint32 TReader::File(Dwarf_Word index)
{
    if (!filesRead_) {
        filesRead_ = true;
        size_t count = 0;
        if (dw_.dwarf_getsrcfiles(&cuDie_, &files_, &count) != 0) {
            files_ = nullptr;
            Damaged();
        }
        fileIndex_.assign(files_ ? count : 0, kNoDebugIndex);
        const char* const* folders = nullptr;
        size_t folderCount = 0;
        filesFolder_ = files_ && dw_.dwarf_getsrcdirs(files_, &folders, &folderCount) == 0 && folderCount > 0
                           ? folders[0]
                           : nullptr;
    }
    if (!files_ || index >= fileIndex_.size())
        return kNoDebugIndex;
    quint32& slot = fileIndex_[index];
    if (slot == kNoDebugIndex) {
        const char* name = dw_.dwarf_filesrc(files_, index, nullptr, nullptr);
        if (!name || !*name)
            return kNoDebugIndex;
        // The library has joined the name to its folder; only a folder other than the
        // compile folder (which is folder 0) is relative to the compile folder still. A
        // relative compile folder (a build mapped to ".") is not applied twice.
        const QByteArrayView joined(name);
        const QByteArrayView folder(filesFolder_ ? filesFolder_ : "");
        const bool inCompileFolder = !folder.isEmpty() && joined.size() > folder.size()
                                     && joined.startsWith(folder) && joined[folder.size()] == '/';
        const QString absolute = inCompileFolder ? QDir::cleanPath(QString::fromUtf8(name))
                                                 : Absolute(QString::fromUtf8(name), compDir_);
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

} // namespace quorvane_dwarf

using namespace quorvane_dwarf;

namespace {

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

// Compressed sections that the reading never needs (location and range lists, address
// tables, call frames, macros, name indexes): the library decompresses every debug section
// it knows when it opens the file, these for nothing (in glibc's debug file, a fifth of
// the bytes made). Unnamed in the image's headers (ours to write: see ReadDebugInfo), it
// leaves them be.
void HideUnreadSections(const TDwarfApi& dw, Elf* elf)
{
    size_t names = 0;
    if (dw.elf_getshdrstrndx(elf, &names) != 0)
        return;
    for (Elf_Scn* scn = dw.elf_nextscn(elf, nullptr); scn; scn = dw.elf_nextscn(elf, scn)) {
        GElf_Shdr header;
        if (!dw.gelf_getshdr(scn, &header) || !(header.sh_flags & SHF_COMPRESSED))
            continue;
        const char* name = dw.elf_strptr(elf, names, header.sh_name);
        if (!name)
            continue;
        const QByteArrayView n(name);
        if (n == ".debug_loc" || n == ".debug_loclists" || n == ".debug_ranges" || n == ".debug_rnglists"
            || n == ".debug_aranges" || n == ".debug_frame" || n == ".debug_macro" || n == ".debug_macinfo"
            || n == ".debug_pubnames" || n == ".debug_pubtypes" || n == ".debug_names") {
            header.sh_name = 0; // the names' table begins with an empty one
            dw.gelf_update_shdr(scn, &header);
        }
    }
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
    HideUnreadSections(dw, elf.get());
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

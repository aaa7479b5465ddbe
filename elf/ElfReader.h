#pragma once
// The data objects of a linked ELF file (GCC, Clang and other ELF toolchains), read as
// the identifiers of a listing: name, address, size, kind and status.
//
// Our own reader of the ELF header, the section headers and the symbol and string
// tables, so that it builds wherever Qt does (libelf is Linux-bound in practice).
// ELF32 and ELF64, either byte order. Every offset, size and count is checked against
// the file before it is used; a damaged file throws TQuorvaneError naming the file.

#include "elf/DebugInfo.h"
#include "listing/IdentifierContent.h"

#include <QByteArrayView>
#include <QString>

#include <vector>

class TListing;

// One data object: a symbol of object type in an allocated section (not undefined or
// common), or a sized symbol of no type in an allocated section that is not code (GCC
// writes zero-initialised statics so). An absolute symbol (SHN_ABS, placed by assembly
// or a linker script) takes the kind of the section whose addresses hold it, and is a
// variable when none does. A relocatable object (.o) is refused: its values are
// offsets within sections, not addresses.
struct TElfObject {
    QString Name;       // demangled; a local symbol qualified by its source file (below)
    quint64 Address = 0;
    quint64 Size = 0;
    quint32 Debug = kNoDebugIndex; // the variable of Debug that describes it
    bool Writable = false; // in a writable section: kind "V"; read-only: kind "C"
    // The section index; for an absolute symbol the section whose addresses hold it,
    // 0 when none does.
    quint32 Section = 0;
};

struct TElfObjects {
    bool Is64 = false;
    // Variables first, then constants, each by address (then symbol-table order).
    std::vector<TElfObject> Objects;
    // Thread-local objects (STT_TLS, or in a TLS section), named as above: they have
    // no fixed address, so they are no rows.
    std::vector<QString> ThreadLocal;
    TDebugInfo Debug; // empty when the file has none (or the build reads none)
    // The name the reader gave before it read debug information and compared names
    // with exact case ("count.1 (main.c)", "s_x (util.c) #2"), where it differs: notification
    // lists and baselines written then still find the object by it. By object index,
    // ascending; few objects have one, so they are not a field of every object.
    std::vector<std::pair<size_t, QString>> OldNames;
    QString OldName(size_t object) const;
};

// True when the bytes begin with the ELF magic (0x7F 'E' 'L' 'F').
bool IsElfMagic(QByteArrayView head);
// True when the file can be opened and begins with the ELF magic: an ELF file is
// recognised by its content, whatever its name.
bool IsElfFile(const QString& path);

// The data objects of an ELF image held in memory. The path only names the file in
// messages. Throws TQuorvaneError for anything that is not a sound ELF file.
//
// Names: C++ names are demangled. With debug information, each object is matched to
// the variable that describes it (by address; else by linkage name; else by the
// namespace-qualified name against the demangled symbol), and:
// - a function's static is "function::name" ("tick::count"), not the compiler's
//   numbered "count.1", whose number follows unrelated edits;
// - any other local (static) symbol is "name (path)", the path being its compile unit's
//   source as ElfUnitSourceNames gives it: relative to sourceRoot, or when that is empty,
//   a project's source to the longest folder common to the project's sources and a
//   library's to the folder it was compiled in (so the name depends neither on the build
//   folder nor on where the project is checked out).
// Without it, a local symbol is "name (file)", the file being the source named by the
// symbol table's last FILE entry before it; a local with no FILE entry before it keeps
// its plain name. A name that equals an earlier one exactly gets " #2", " #3", ... in
// symbol-table order, so every object is shown and names stay unique; names differing
// in letter case only (C's g_flag and g_Flag) are two names.
TElfObjects ParseElfImage(QByteArrayView image, const QString& path, const QString& sourceRoot = {});
// The same on memory of the caller's that the debug-information reader may write to (a
// private mapping): no copy of the image is made for it.
TElfObjects ParseWritableElfImage(char* image, qsizetype size, const QString& path,
                                  const QString& sourceRoot = {});
// Maps the file (only the parts read are loaded) and parses it.
TElfObjects ReadElfObjects(const QString& path, const QString& sourceRoot = {});
// The folder that the project's sources are named relative to: sourceRoot when given,
// else the longest folder common to the sources of the project's compile units (those
// compiled under the folder where most units were; a library linked in is not).
QString ElfSourceRoot(const TDebugInfo& debug, const QString& sourceRoot);
// By unit, the path its statics are named with: relative to sourceRoot where the source
// lies inside it; else a project unit's relative to ElfSourceRoot (absolute outside it), a
// library unit's relative to its own compile folder; a relative source (a build mapped to
// ".") as it is. Empty for a unit that names no source.
std::vector<QString> ElfUnitSourceNames(const TDebugInfo& debug, const QString& sourceRoot);

// Address text: "0x" and eight upper-case hexadecimal digits for an ELF32 file, sixteen
// for an ELF64 file.
QString ElfAddressText(quint64 address, bool is64);
// Status of an object: the listing's odd and DWord tests on the address value (a
// listing's tests read the text's length, which says nothing for sixteen digits).
const QString& ElfObjectStatus(const TElfObject& object, bool is64);

// The objects as the rows of a listing, in their order; FilePath is left alone.
void FillListingFromElf(const TElfObjects& objects, TListing& listing);
// Reads an ELF file into a listing store as ReadListing does for a listing (FilePath
// set); the store is untouched when the file cannot be read.
void ReadElfListing(const QString& path, TListing& listing, const QString& sourceRoot = {});

// The one entry for reading what the user names as a listing: an ELF file (recognised
// by its content, whatever its name) or a listing file.
void ReadListingOrElf(const QString& path, TListing& listing, const QString& sourceRoot = {});

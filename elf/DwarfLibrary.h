#pragma once
// elfutils' libdw and libelf, loaded at run time on first use instead of linked: only
// the reading of an ELF file's debug information needs them, and every library the
// program links is mapped at each start, listings and --version included. The headers
// still give the types; the functions come from this table, resolved once.
//
// Where the libraries cannot be loaded (absent, too old, or no dynamic loading on this
// system), Error says what is missing and ELF files are read without their debug
// information, as in a build without libdw.

#include <QString>

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <gelf.h>
#include <libelf.h>

// Every function of the two libraries that we call: X(library, name), library 0 for
// libdw, 1 for libelf. dwarf_whatattr and dwarf_whatform are not here: they read one
// field of the public Dwarf_Attribute (DwarfWhatAttr below).
#define QUORVANE_DWARF_FUNCTIONS(X)                                                                \
    X(0, dwarf_attr)                                                                               \
    X(0, dwarf_attr_integrate)                                                                     \
    X(0, dwarf_begin_elf)                                                                          \
    X(0, dwarf_child)                                                                              \
    X(0, dwarf_diecu)                                                                              \
    X(0, dwarf_dieoffset)                                                                          \
    X(0, dwarf_end)                                                                                \
    X(0, dwarf_errmsg)                                                                             \
    X(0, dwarf_errno)                                                                              \
    X(0, dwarf_filesrc)                                                                            \
    X(0, dwarf_formaddr)                                                                           \
    X(0, dwarf_formblock)                                                                          \
    X(0, dwarf_formflag)                                                                           \
    X(0, dwarf_formref_die)                                                                        \
    X(0, dwarf_formstring)                                                                         \
    X(0, dwarf_formudata)                                                                          \
    X(0, dwarf_get_units)                                                                          \
    X(0, dwarf_getattrs)                                                                           \
    X(0, dwarf_getlocation)                                                                        \
    X(0, dwarf_getlocation_attr)                                                                   \
    X(0, dwarf_getsrcdirs)                                                                         \
    X(0, dwarf_getsrcfiles)                                                                        \
    X(0, dwarf_siblingof)                                                                          \
    X(0, dwarf_srclang)                                                                            \
    X(0, dwarf_tag)                                                                                \
    X(1, elf_end)                                                                                  \
    X(1, elf_getshdrstrndx)                                                                        \
    X(1, elf_memory)                                                                               \
    X(1, elf_nextscn)                                                                              \
    X(1, elf_strptr)                                                                               \
    X(1, elf_version)                                                                              \
    X(1, gelf_getshdr)                                                                             \
    X(1, gelf_update_shdr)

struct TDwarfApi {
#define QUORVANE_DWARF_POINTER(library, name) decltype(&::name) name = nullptr;
    QUORVANE_DWARF_FUNCTIONS(QUORVANE_DWARF_POINTER)
#undef QUORVANE_DWARF_POINTER
};

struct TDwarfLibrary {
    TDwarfApi Api;  // every pointer set when Error is empty
    QString Error;  // what could not be loaded, naming the library: empty when loaded

    bool Loaded() const { return Error.isEmpty(); }
};

inline constexpr const char* kLibdwSoname = "libdw.so.1";
inline constexpr const char* kLibelfSoname = "libelf.so.1";

// Loads the two libraries by soname and resolves every function; they stay loaded for the
// rest of the process. Other sonames are for tests (a library that does not exist).
TDwarfLibrary LoadDwarfLibrary(const char* libdw = kLibdwSoname, const char* libelf = kLibelfSoname);

// The libraries as loaded at the first call (from any thread), the same afterwards.
const TDwarfLibrary& DwarfLibrary();

// What libdw.h's own inline versions do in an optimized build.
inline unsigned DwarfWhatAttr(const Dwarf_Attribute* attr)
{
    return attr ? attr->code : 0;
}
inline unsigned DwarfWhatForm(const Dwarf_Attribute* attr)
{
    return attr ? attr->form : 0;
}

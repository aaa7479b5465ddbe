// Loading libdw and libelf by soname on first use, and the table of the functions
// resolved from them.
#include "elf/DwarfLibrary.h"

#if __has_include(<dlfcn.h>)
#include <dlfcn.h>
#define QUORVANE_HAVE_DLOPEN 1
#endif

namespace {

#ifdef QUORVANE_HAVE_DLOPEN
QString LastDlError()
{
    const char* text = dlerror();
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown error");
}
#endif

} // namespace

TDwarfLibrary LoadDwarfLibrary(const char* libdw, const char* libelf)
{
    TDwarfLibrary library;
#ifdef QUORVANE_HAVE_DLOPEN
    const char* const sonames[2] = {libdw, libelf};
    void* handles[2] = {};
    for (int i = 0; i < 2; ++i) {
        // Local: the names stay out of the program's global scope; never closed, as the
        // process may still hold what they handed out.
        handles[i] = dlopen(sonames[i], RTLD_NOW | RTLD_LOCAL);
        if (!handles[i]) {
            library.Error = QStringLiteral("%1 could not be loaded (%2)")
                                .arg(QString::fromLatin1(sonames[i]), LastDlError());
            return library;
        }
    }
    TDwarfApi api;
#define QUORVANE_DWARF_RESOLVE(lib, name)                                                          \
    api.name = reinterpret_cast<decltype(api.name)>(dlsym(handles[lib], #name));                  \
    if (!api.name) {                                                                               \
        library.Error = QStringLiteral("%1 lacks %2 (%3)")                                         \
                            .arg(QString::fromLatin1(sonames[lib]), QStringLiteral(#name), LastDlError()); \
        return library;                                                                            \
    }
    QUORVANE_DWARF_FUNCTIONS(QUORVANE_DWARF_RESOLVE)
#undef QUORVANE_DWARF_RESOLVE
    library.Api = api;
#else
    library.Error = QStringLiteral("%1 could not be loaded (this system has no loading of libraries at "
                                   "run time)")
                        .arg(QString::fromLatin1(libdw));
    (void)libelf;
#endif
    return library;
}

const TDwarfLibrary& DwarfLibrary()
{
    // Initialized once, by whichever thread asks first; the others wait for it.
    static const TDwarfLibrary library = LoadDwarfLibrary();
    return library;
}

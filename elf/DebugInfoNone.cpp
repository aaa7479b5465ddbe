// Built where no DWARF library was found: ELF files are read without their debug
// information (the names and findings that the symbol table alone gives).
#include "elf/DebugInfo.h"

bool DebugInfoSupported()
{
    return false;
}

TDebugInfo ReadDebugInfo(char*, qsizetype, const QString&)
{
    return {};
}

// libFuzzer target: the INI reader, and that what it writes reads back the same.

#include "platform/IniImage.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TIniImage ini;
    ini.LoadFromBytes(bytes);
    for (const QString& section : ini.Sections()) {
        for (const QString& key : ini.Keys(section)) {
            (void)ini.ReadInteger(section, key, 0);
            (void)ini.ReadBool(section, key, false);
        }
    }
    // Writing and reading again must be a fixed point.
    const QByteArray written = ini.ToBytes();
    TIniImage again;
    again.LoadFromBytes(written);
    if (again.ToBytes() != written)
        std::abort();
    return 0;
}

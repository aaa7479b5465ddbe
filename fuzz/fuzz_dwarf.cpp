// libFuzzer target: the debug-information reading, then the matching of symbols to its
// records. Any input gives records whose every index and string lies within what was
// read, and a warning names the file; it never fails otherwise. The DWARF library is not
// instrumented, so coverage comes from our side: seed it with examples/elf (debug.elf,
// debug-host.elf, ...).

#include "elf/DebugInfo.h"
#include "elf/ElfReader.h"
#include "platform/Errors.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckRecords(const TDebugInfo& debug, const QString& path)
{
    Check(debug.Warning.isEmpty() || debug.Warning.contains(path));
    const auto text = quint32(debug.Text.size());
    const auto strings = quint32(debug.Strings.size());
    const auto string = [&](quint32 ref) {
        Check(ref == kNoDebugIndex || (ref & kInStrings ? (ref & ~kInStrings) < strings : ref < text));
    };
    // Units without one variable read are told, never silent.
    Check(debug.Units.empty() || !debug.Variables.empty() || !debug.Warning.isEmpty());
    for (const TDebugVariable& v : debug.Variables) {
        string(v.Name);
        Check(!debug.String(v.Name).isEmpty()); // an empty name is damage, not a record
        Check(v.Extra == kNoDebugIndex || v.Extra < debug.Extras.size());
        string(debug.LinkageName(v));
        string(debug.QualifiedName(v));
        string(debug.Function(v));
        Check(v.Unit == kNoDebugIndex || v.Unit < debug.Units.size());
        Check(v.File == kNoDebugIndex || v.File < debug.Files.size());
        Check(v.Type == kNoDebugIndex || v.Type < debug.Types.size());
        if (const auto alignment = debug.Alignment(v))
            Check(*alignment != 0 && (*alignment & (*alignment - 1)) == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString path = QStringLiteral("fuzz.elf");
    // The library may write to the image it reads: give it a copy of its own.
    QByteArray image(reinterpret_cast<const char*>(data), qsizetype(size));
    CheckRecords(ReadDebugInfo(image.data(), image.size(), path), path);
    try {
        const TElfObjects objects = ParseElfImage(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)), path);
        CheckRecords(objects.Debug, path);
        for (const TElfObject& object : objects.Objects)
            Check(object.Debug == kNoDebugIndex || object.Debug < objects.Debug.Variables.size());
        // A declaration's file is one that can be opened: relative ones were resolved.
        for (const QString& file : objects.Debug.Files)
            Check(file.isEmpty() || QDir::isAbsolutePath(file));
        Check(ElfUnitSourceNames(objects.Debug, {}).size() == objects.Debug.Units.size());
    } catch (const TQuorvaneError& e) {
        Check(e.Message().contains(path));
    }
    return 0;
}

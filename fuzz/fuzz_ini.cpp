// libFuzzer target: the INI reader, and that what it writes reads back the same.

#include "state/LstFile.h"
#include "state/ListFileRead.h"
#include "platform/IniImage.h"

#include <QByteArray>
#include <algorithm>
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
    // The check's reading of a list file finds the entry the window's reading finds, with
    // the same paths, types and names of that entry (a few sections: each look-up may
    // touch the disk).
    TListOfLstFiles window;
    RestoreListFile(ini, window);
    for (int i = 0; i < std::min(window.Count(), 4); ++i) {
        const QString asked = window.GetPath(i);
        TListOfLstFiles check;
        const int index = ReadListFileFor(bytes, QString(), asked, check);
        if (index != window.IndexOfPath(asked) || check.Count() != window.Count())
            std::abort();
        for (int k = 0; k < window.Count(); ++k)
            if (check.GetPath(k) != window.GetPath(k) || check.GetNotificationType(k) != window.GetNotificationType(k))
                std::abort();
        if (index >= 0 && check.LstFileAt(index).Names != window.LstFileAt(index).Names)
            std::abort();
        // The run's reading, with the names given as strings only when asked for.
        TListOfLstFiles run;
        TCheckListRead read = ReadListFileForCheck(bytes, QString(), asked, run);
        if (read.Index != index || run.Count() != window.Count() || read.Marks.has_value() != (index >= 0))
            std::abort();
        if (read.FillNames)
            read.FillNames(run, read.Index);
        if (index >= 0 && run.LstFileAt(index).Names != window.LstFileAt(index).Names)
            std::abort();
    }
    // Writing and reading again must be a fixed point.
    const QByteArray written = ini.ToBytes();
    TIniImage again;
    again.LoadFromBytes(written);
    if (again.ToBytes() != written)
        std::abort();
    return 0;
}

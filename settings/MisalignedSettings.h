#pragma once
// Report and behaviour settings: nine report flags, the user-defined report path and
// whether the window reloads a listing that changes on disk.

#include <QString>

class TIniImage;

struct TMisalignedSettings {
    bool AutoClose = false;
    bool ReportWithMessageDialog = false;
    bool SaveReportAsLstMisaligned = false;
    bool SaveReportAsUserDefined = false;
    bool SaveAddressesAndSizes = false;
    bool SaveHeaders = false;
    bool SaveBlankLine = false;
    bool ReportOnAllMisaligned = false;
    bool StartReportWithTimestamp = false;
    QString UserDefinedFile;
    // Reload the shown listing when the compiler rewrites it; on unless stored off.
    bool ReloadOnChange = true;

    bool operator==(const TMisalignedSettings&) const = default;
};

// Section "Settings" keys "AutoClose" ... "StartReportWithTimestamp", "UserDefinedFile",
// "ReloadOnChange".
void ReadMisalignedSettings(const TIniImage& ini, TMisalignedSettings& settings);
void WriteMisalignedSettings(TIniImage& ini, const TMisalignedSettings& settings);

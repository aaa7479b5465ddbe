#pragma once
// Report and behaviour settings: nine flags and the user-defined report path.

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

    bool operator==(const TMisalignedSettings&) const = default;
};

// Section "Settings" keys "AutoClose" ... "StartReportWithTimestamp", "UserDefinedFile".
void ReadMisalignedSettings(const TIniImage& ini, TMisalignedSettings& settings);
void WriteMisalignedSettings(TIniImage& ini, const TMisalignedSettings& settings);

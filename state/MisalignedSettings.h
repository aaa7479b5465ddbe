#pragma once
// Report and behaviour settings: nine report flags, the user-defined report path,
// whether the window reloads a listing that changes on disk, and the editor command
// that opens a declaration.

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
    // What "Open Declaration" runs: a command line with %f (the source file) and %l (its
    // line), split into a program and its arguments, never run through a shell. Empty:
    // the desktop opens the file.
    QString EditorCommand;

    bool operator==(const TMisalignedSettings&) const = default;
};

// Section "Settings" keys "AutoClose" ... "StartReportWithTimestamp", "UserDefinedFile",
// "ReloadOnChange", "EditorCommand".
void ReadMisalignedSettings(const TIniImage& ini, TMisalignedSettings& settings);
void WriteMisalignedSettings(TIniImage& ini, const TMisalignedSettings& settings);

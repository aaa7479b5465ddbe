/*
 * Moves the report and behaviour settings between a TMisalignedSettings and the "Settings" section
 * of an INI image. One table pairs each flag's key with its field, and both directions loop over
 * it, so reading and writing cannot disagree on a key. The remaining three settings are handled by
 * name in each function.
 */
#include "state/MisalignedSettings.h"

#include "platform/IniImage.h"

namespace {

const QString kSection = QStringLiteral("Settings");

// The nine flags with their keys, in the order they are written.
struct TFlagKey {
    const char* key;
    // A pointer to member names a field, not an object, so one row serves any settings instance. A
    // new flag needs only its field and a row here.
    bool TMisalignedSettings::*flag;
};

constexpr TFlagKey kFlags[] = {
    {"AutoClose", &TMisalignedSettings::AutoClose},
    {"ReportWithMessageDialog", &TMisalignedSettings::ReportWithMessageDialog},
    {"SaveReportAsLstMisaligned", &TMisalignedSettings::SaveReportAsLstMisaligned},
    {"SaveReportAsUserDefined", &TMisalignedSettings::SaveReportAsUserDefined},
    {"SaveAddressesAndSizes", &TMisalignedSettings::SaveAddressesAndSizes},
    {"SaveHeaders", &TMisalignedSettings::SaveHeaders},
    {"SaveBlankLine", &TMisalignedSettings::SaveBlankLine},
    {"ReportOnAllMisaligned", &TMisalignedSettings::ReportOnAllMisaligned},
    {"StartReportWithTimestamp", &TMisalignedSettings::StartReportWithTimestamp},
};

} // namespace

void ReadMisalignedSettings(const TIniImage& ini, TMisalignedSettings& settings)
{
    // Every field is assigned, so nothing the caller had set survives: a missing key gives false
    // here, matching the struct's own default.
    for (const TFlagKey& f : kFlags)
        settings.*f.flag = ini.ReadBool(kSection, QLatin1String(f.key), false);
    settings.UserDefinedFile = ini.ReadString(kSection, QStringLiteral("UserDefinedFile"), QString());
    // The one switch that defaults to true, so it cannot join the table, whose loop reads every
    // missing key as false.
    settings.ReloadOnChange = ini.ReadBool(kSection, QStringLiteral("ReloadOnChange"), true);
    settings.EditorCommand = ini.ReadString(kSection, QStringLiteral("EditorCommand"), QString());
}

void WriteMisalignedSettings(TIniImage& ini, const TMisalignedSettings& settings)
{
    // Flags that are false are written too, so the section states each setting outright.
    for (const TFlagKey& f : kFlags)
        ini.WriteBool(kSection, QLatin1String(f.key), settings.*f.flag);
    ini.WriteString(kSection, QStringLiteral("UserDefinedFile"), settings.UserDefinedFile);
    ini.WriteBool(kSection, QStringLiteral("ReloadOnChange"), settings.ReloadOnChange);
    ini.WriteString(kSection, QStringLiteral("EditorCommand"), settings.EditorCommand);
}

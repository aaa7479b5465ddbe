#include "mainwindow/QuorvaneMainForm.h"

#include "platform/Errors.h"
#include "platform/IniImage.h"
#include "platform/IniTextEdit.h"
#include "platform/TextFile.h"
#include "settings/QuorvaneSettingsForm.h"
#include "state/ListFileDuplicates.h"
#include "state/ListFileRead.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>


namespace {

const QString kWindow = QStringLiteral("Window");
const QString kSettings = QStringLiteral("Settings");

// A stored width beyond this is taken as damage rather than a wish.
constexpr qint64 kMaxColumnWidth = 100000;
// Window systems take no window edge or size beyond 16 bits (X11); a larger stored
// value is damage, and applying it would make the toolkit allocate the window's
// backing store for it, or crash.
constexpr int kMaxWindowCoordinate = 32767;

QString ColumnKey(int column)
{
    return QStringLiteral("Column_%1_Width").arg(column);
}

// A value within [low, high], else def (a value outside is as bad as text).
int ReadInt(const TIniImage& ini, const QString& section, const QString& key, int def, int low,
            int high)
{
    const qint64 v = ini.ReadInteger(section, key, def);
    if (v < low || v > high)
        return def;
    return static_cast<int>(v);
}

struct TTableSection {
    QString name;
    TVirtualTable* table;
};

// Wider stored widths are applied; narrower ones leave the column as it is,
// so the designed widths are the lower bound.
void RestoreColumnWidths(const TIniImage& ini, const TTableSection& t)
{
    for (int c = 0; c < t.table->Model()->columnCount(); ++c) {
        const int current = t.table->ColumnWidth(c);
        const qint64 stored = ini.ReadInteger(t.name, ColumnKey(c), current);
        if (stored >= current && stored <= kMaxColumnWidth)
            t.table->SetColumnWidth(c, static_cast<int>(stored));
    }
}

void SaveColumnWidths(TIniImage& ini, const TTableSection& t)
{
    for (int c = 0; c < t.table->Model()->columnCount(); ++c)
        ini.WriteInteger(t.name, ColumnKey(c), t.table->ColumnWidth(c));
}

void RestoreRadioGroup(const TIniImage& ini, const QString& key, TRadioGroup* group)
{
    const qint64 index = ini.ReadInteger(kSettings, key, group->ItemIndex());
    if (index >= 0 && index < group->ItemCount())
        group->SetItemIndex(static_cast<int>(index)); // runs the Click handler on a change
}

void RestoreCheckBox(const TIniImage& ini, const QString& key, QCheckBox* box)
{
    box->setChecked(ini.ReadBool(kSettings, key, box->isChecked())); // toggled runs the Click handler
}

// The default files may live in a configuration folder that does not exist yet.
void SaveIniBytes(const QByteArray& bytes, const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder))
        QDir().mkpath(folder); // a failure shows up as the save's own error
    auto fail = [&](const QString& reason) {
        throw TQuorvaneError(QStringLiteral("Cannot write \"%1\": %2").arg(QDir::toNativeSeparators(path), reason));
    };
    if (QFileInfo(path).isDir())
        fail(QStringLiteral("it is a folder"));
    if (const QString reason = SaveFileBytes(path, bytes); !reason.isEmpty())
        fail(reason);
}

} // namespace

void TfrmQuorvane::RestoreState()
{
    StateRestored = false;

    const QString listFilePath = DecideListFilePath(Args(), Locations());
    vstFiles->setToolTip(QStringLiteral("Loaded list from: ") + listFilePath);
    LoadListFile(listFilePath, LstFiles);
    ListFileBase = SnapshotOf(listFilePath, LstFiles);
    vstFiles->SetRowCount(LstFiles.Count());
    vstFiles->Repaint();
    // Both stay in the table; the first is the listing's entry whichever way it is named.
    for (const auto& pair : DuplicateEntries(LstFiles))
        Msg(DuplicateEntryWarning(listFilePath, LstFiles, pair), TMsgIcon::Warning);

    SettingsFilePath = DecideSettingsFilePath(Args(), Locations());
    TIniImage ini;
    ini.LoadFromFile(SettingsFilePath);

    const QRect outer = Placement->Outer();
    const int m = kMaxWindowCoordinate;
    bool stored = false;
    for (const char* key : {"Left", "Top", "Width", "Height"})
        stored = stored || ini.ValueExists(kWindow, QLatin1String(key));
    if (!stored) {
        // First start: the designed size, centred, whenever the frame comes.
        Placement->Centre(DesignedSize());
    } else {
        const int left = ReadInt(ini, kWindow, QStringLiteral("Left"), outer.x(), -m, m);
        const int top = ReadInt(ini, kWindow, QStringLiteral("Top"), outer.y(), -m, m);
        const int width = ReadInt(ini, kWindow, QStringLiteral("Width"), outer.width(), 0, m);
        const int height = ReadInt(ini, kWindow, QStringLiteral("Height"), outer.height(), 0, m);
        // The stored size is the outer one; the frame's share comes off it, also when the
        // window manager frames the window only after this.
        Placement->Restore(QRect(left, top, width, height));
    }
    // The bands' heights after the window's, so the notification band takes the rest.
    SetBandHeights(ReadInt(ini, kWindow, QStringLiteral("FilesBandHeight"), kDesignedFilesBand, 0, m),
                   ReadInt(ini, kWindow, QStringLiteral("AllIdentifiersBandHeight"), kDesignedAllIdentifiersBand, 0, m));

    for (const TTableSection& t : {TTableSection{QStringLiteral("vstFiles"), vstFiles},
                                   TTableSection{QStringLiteral("vstAllIdentifiers"), vstAllIdentifiers},
                                   TTableSection{QStringLiteral("vstIdentifiers"), vstIdentifiers}})
        RestoreColumnWidths(ini, t);

    RestoreRadioGroup(ini, QStringLiteral("SearchAllSource"), rdgrpSearchAllSource);
    RestoreRadioGroup(ini, QStringLiteral("SearchSource"), rdgrpSearchSource);
    RestoreCheckBox(ini, QStringLiteral("CaseSensitiveAllIndentifiers"), chkCaseSensitiveAllIndentifiers);
    RestoreCheckBox(ini, QStringLiteral("CaseSensitiveIdentifiers"), chkCaseSensitiveIdentifiers);
    RestoreCheckBox(ini, QStringLiteral("HideAddedItems"), chkHideAddedItems);
    RestoreCheckBox(ini, QStringLiteral("HideByteSizedItems"), chkHideByteSizedItems);

    ReadMisalignedSettings(ini, MisalignedSettings);

    SettingsBase = SettingsImage();
    StateRestored = true;
}

TIniImage TfrmQuorvane::SettingsImage() const
{
    TIniImage ini;
    const auto [files, allIdentifiers] = BandHeights();
    ini.WriteInteger(kWindow, QStringLiteral("FilesBandHeight"), files);
    ini.WriteInteger(kWindow, QStringLiteral("AllIdentifiersBandHeight"), allIdentifiers);

    for (const TTableSection& t : {TTableSection{QStringLiteral("vstFiles"), vstFiles},
                                   TTableSection{QStringLiteral("vstAllIdentifiers"), vstAllIdentifiers},
                                   TTableSection{QStringLiteral("vstIdentifiers"), vstIdentifiers}})
        SaveColumnWidths(ini, t);

    ini.WriteInteger(kSettings, QStringLiteral("SearchAllSource"), rdgrpSearchAllSource->ItemIndex());
    ini.WriteInteger(kSettings, QStringLiteral("SearchSource"), rdgrpSearchSource->ItemIndex());
    ini.WriteBool(kSettings, QStringLiteral("CaseSensitiveAllIndentifiers"),
                  chkCaseSensitiveAllIndentifiers->isChecked());
    ini.WriteBool(kSettings, QStringLiteral("CaseSensitiveIdentifiers"),
                  chkCaseSensitiveIdentifiers->isChecked());
    ini.WriteBool(kSettings, QStringLiteral("HideAddedItems"), chkHideAddedItems->isChecked());
    ini.WriteBool(kSettings, QStringLiteral("HideByteSizedItems"), chkHideByteSizedItems->isChecked());
    WriteMisalignedSettings(ini, MisalignedSettings);
    return ini;
}

void TfrmQuorvane::SaveState()
{
    // Other windows and checks may write the list file too: only what the user changed
    // here is written, under the file's lock, into the file as it is now. A changed
    // section of the default list file is written afresh, one of a custom list file
    // (argument 3) updated in place.
    const QString listFilePath = DecideListFilePath(Args(), Locations());
    ListFileBase = SaveListFileChanges(listFilePath, listFilePath != Args().Arg(3), ListFileBase, LstFiles);

    // Teams keep the settings file in version control: only the keys whose values the
    // user changed are written, each in its line, every other byte as it was.
    struct TChange {
        QString section, key, value;
    };
    std::vector<TChange> changes;
    const QRect outer = Placement->Outer();
    if (outer != Placement->Placed())
        for (const auto& [key, value] : {std::pair{"Left", outer.x()}, {"Top", outer.y()},
                                         {"Width", outer.width()}, {"Height", outer.height()}})
            changes.push_back({kWindow, QLatin1String(key), QString::number(value)});
    const TIniImage now = SettingsImage();
    for (const QString& section : now.Sections())
        now.ForEachEntry(section, [&](QStringView key, QStringView value) {
            const QString k = key.toString();
            if (!SettingsBase.ValueExists(section, k) || SettingsBase.ReadString(section, k, {}) != value)
                changes.push_back({section, k, value.toString()});
        });
    if (changes.empty())
        return;

    const QString settingsFilePath = DecideSettingsFilePath(Args(), Locations());
    TIniTextEdit edit(TIniImage::ReadFileBytesOf(settingsFilePath).value_or(QByteArray()));
    for (const TChange& c : changes)
        edit.SetValue(c.section, c.key, c.value);
    if (edit.Changed())
        SaveIniBytes(edit.ToBytes(), settingsFilePath);
    SettingsBase = now;
}

void TfrmQuorvane::FormClose(bool& allowClose)
{
    allowClose = true;
    // State that was never restored (the start-up stopped, or the restore failed)
    // must not replace what the files hold.
    if (!StateRestored)
        return;
    try {
        SaveState();
    } catch (const std::exception& e) {
        if (AutoCloseRun()) {
            // Nobody is there to answer: say it and close.
            RunFailure(QStringLiteral("Can't save settings to ini file.\r\n") + ErrorText(e), {});
            return;
        }
        const TMsgAnswer answer =
            Msg(QStringLiteral("Can't save settings to ini file.\r\n") + ErrorText(e) +
                    QStringLiteral("\r\n\r\nDo you still want to close the application?"),
                TMsgIcon::Error, TMsgButtons::YesNo);
        allowClose = answer == TMsgAnswer::Yes;
    }
}

void TfrmQuorvane::btnSettingsClick()
{
    ShowSettingsDialog(MisalignedSettings, SettingsFilePath, Args(), Platform(), this);
}

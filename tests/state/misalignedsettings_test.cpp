// The settings file's keys as read and written, and the whole-file save of a state file
// through the INI image.
#include "state/MisalignedSettings.h"

#include "platform/Errors.h"
#include "platform/IniImage.h"
#include "tests/QtPrinters.h"
#include "tests/state/StateTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using quorvane_test::FromBytes;
using quorvane_test::ReadAll;
using quorvane_test::WriteAll;

// ---------------------------------------------------------------- settings file

// Reloading on change is on unless the settings file says otherwise, so settings files
// written before the key existed keep it on.
TEST(SettingsFile, ReloadOnChangeIsOnUnlessStoredOff)
{
    struct TCase {
        QByteArray line;
        bool expected;
    };
    for (const TCase& c : {TCase{"", true}, TCase{"ReloadOnChange=0\r\n", false},
                           TCase{"ReloadOnChange=1\r\n", true}, TCase{"reloadonchange = 0\r\n", false},
                           TCase{"ReloadOnChange=maybe\r\n", true}}) {
        TMisalignedSettings settings;
        settings.ReloadOnChange = !c.expected;
        ReadMisalignedSettings(FromBytes("[Settings]\r\nAutoClose=1\r\n" + c.line), settings);
        EXPECT_EQ(settings.ReloadOnChange, c.expected) << c.line.constData();
        EXPECT_TRUE(settings.AutoClose);
    }
    for (bool on : {false, true}) {
        TMisalignedSettings settings;
        settings.ReloadOnChange = on;
        TIniImage ini;
        WriteMisalignedSettings(ini, settings);
        EXPECT_EQ(ini.ReadString(QStringLiteral("Settings"), QStringLiteral("ReloadOnChange"), {}),
                  on ? QStringLiteral("1") : QStringLiteral("0"));
        // After the designed keys, before the editor command.
        const QStringList keys = ini.Keys(QStringLiteral("Settings"));
        EXPECT_EQ(keys.mid(keys.size() - 2), (QStringList{"ReloadOnChange", "EditorCommand"}));
    }
}

// The command comes back as typed: quotes, %-codes, a semicolon and an equals sign are
// the command's, not the file format's. Absent, it is empty (the desktop opens the file).
TEST(SettingsFile, EditorCommandRoundTrips)
{
    for (const QString& command : {QStringLiteral("code -g %f:%l"),
                                   QStringLiteral("\"C:\\Program Files\\Ed\\ed.exe\" --goto=%l \"%f\"; x"),
                                   QString()}) {
        TMisalignedSettings settings;
        settings.EditorCommand = command;
        TIniImage ini;
        WriteMisalignedSettings(ini, settings);
        TMisalignedSettings read;
        read.EditorCommand = QStringLiteral("stale");
        ReadMisalignedSettings(FromBytes(ini.ToBytes()), read);
        EXPECT_EQ(read.EditorCommand, command);
    }
    TMisalignedSettings absent;
    ReadMisalignedSettings(FromBytes("[Settings]\r\nAutoClose=1\r\n"), absent);
    EXPECT_EQ(absent.EditorCommand, QString());
}

// ---------------------------------------------------------------- atomic writes

class AtomicSave : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("Quorvane.ini"));
        ASSERT_TRUE(WriteAll(path, old));
        for (int j = 0; j < 50000; ++j)
            big.WriteString(QStringLiteral("C:\\big.lst"), QStringLiteral("Id_%1").arg(j),
                            QStringLiteral("identifier_name_%1").arg(j));
    }
    QTemporaryDir dir;
    QString path;
    const QByteArray old = "[C:\\a.lst]\r\nIdentifierCount=1\r\nId_0=keep\r\nNotificationType=0\r\n\r\n";
    TIniImage big;
};

TEST_F(AtomicSave, AFullDiskLeavesThePreviousFileWhole)
{
    // A file-size limit makes the write fail part-way, as a full disk would.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    try {
        big.SaveToFile(path);
    } catch (const TQuorvaneError& e) {
        error = e.Message();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(error.contains(QStringLiteral("Quorvane.ini"))) << error.toStdString();
    EXPECT_EQ(ReadAll(path).toStdString(), old.toStdString());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Quorvane.ini"});

    big.SaveToFile(path); // and once there is room, it works
    EXPECT_EQ(ReadAll(path).toStdString(), big.ToBytes().toStdString());
}

TEST_F(AtomicSave, UnwritableTargetsFailNamingTheFile)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("taken.ini")));
    for (const QString& target : {dir.filePath(QStringLiteral("taken.ini")),
                                  dir.filePath(QStringLiteral("missing/Quorvane.ini")),
                                  dir.filePath(QStringLiteral("Quorvane.ini/inside.ini"))}) {
        try {
            big.SaveToFile(target);
            ADD_FAILURE() << "saved to " << target.toStdString();
        } catch (const TQuorvaneError& e) {
            EXPECT_TRUE(e.Message().contains(QDir::toNativeSeparators(target)))
                << e.Message().toStdString();
        }
    }
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("taken.ini"))).isDir());
    EXPECT_EQ(ReadAll(path).toStdString(), old.toStdString());
}

} // namespace

// Where the list file and the settings file live: command-line arguments, the folder
// beside the executable, the user's config folder.
#include "state/StateFileLocations.h"

#include "check/CheckRun.h"
#include "tests/QtPrinters.h"
#include "tests/platform/Unprivileged.h"
#include "tests/state/StateTestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using quorvane_test::ReadAll;
using quorvane_test::WriteAll;

// Builds a temporary folder with an executable folder, a configuration folder and some custom
// files, so the decisions run against real files without touching the user's own.
class StateLocations : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkpath(QStringLiteral("exe"));
        QDir(dir.path()).mkpath(QStringLiteral("config"));
        // A folder with a file's name: it exists, but must not be accepted as a list or settings
        // file.
        QDir(dir.path()).mkpath(QStringLiteral("custom/folder.ini"));
        ASSERT_TRUE(WriteAll(Path("custom/list.ini"), "[x]\r\n"));
        ASSERT_TRUE(WriteAll(Path("custom/settings.ini"), "[x]\r\n"));
        // The executable's folder comes first, the configuration folder second.
        locations = {Path("exe"), Path("config")};
    }
    QString Path(const char* relative) const
    {
        return QDir::toNativeSeparators(dir.filePath(QString::fromUtf8(relative)));
    }

    QTemporaryDir dir;
    TStateLocations locations;
};

TEST_F(StateLocations, ArgumentsAreUsedOnlyWhenTheyNameAnExistingFile)
{
    // Argument 1 is the listing, 2 the settings file, 3 the list file. The two are decided
    // separately: in the last row the settings come from the argument while the list file falls
    // back to its default.
    struct {
        QStringList args;
        QString list;
        QString settings;
    } const cases[] = {
        {{}, Path("exe/Quorvane.ini"), Path("exe/QuorvaneSettings.ini")},
        {{"l.lst", Path("custom/settings.ini"), Path("custom/list.ini")}, Path("custom/list.ini"),
         Path("custom/settings.ini")},
        {{"", Path("custom/missing.ini"), Path("custom/missing.ini")}, Path("exe/Quorvane.ini"),
         Path("exe/QuorvaneSettings.ini")},
        {{"", Path("custom/folder.ini"), Path("custom/folder.ini")}, Path("exe/Quorvane.ini"),
         Path("exe/QuorvaneSettings.ini")},
        {{"", "", ""}, Path("exe/Quorvane.ini"), Path("exe/QuorvaneSettings.ini")},
        // Arguments 2 and 3 are not interchangeable.
        {{"", Path("custom/list.ini")}, Path("exe/Quorvane.ini"), Path("custom/list.ini")},
    };
    for (const auto& c : cases) {
        const TCommandLine args(c.args);
        EXPECT_EQ(DecideListFilePath(args, locations), c.list) << c.args.join('|').toStdString();
        EXPECT_EQ(DecideSettingsFilePath(args, locations), c.settings)
            << c.args.join('|').toStdString();
    }
}

TEST_F(StateLocations, UnwritableExecutableFolderMovesTheDefaultsToTheConfigFolder)
{
    // A folder that does not exist takes no files, whoever runs the test.
    const TStateLocations installed{Path("no/such/bin"), Path("config")};
    EXPECT_EQ(DecideListFilePath(TCommandLine(), installed), Path("config/Quorvane.ini"));
    EXPECT_EQ(DecideSettingsFilePath(TCommandLine(), installed), Path("config/QuorvaneSettings.ini"));

    // Without a configuration folder there is nowhere to move to, so the default stays beside the
    // executable even though that folder takes no files.
    const TStateLocations noConfig{Path("no/such/bin"), QString()};
    EXPECT_EQ(DecideListFilePath(TCommandLine(), noConfig), Path("no/such/bin/Quorvane.ini"));
}

TEST_F(StateLocations, ReadOnlyExecutableFolderKeepsFilesAlreadyThere)
{
    // Permissions bind only an unprivileged user: as root (CI) the decision runs in a
    // child that has dropped to "nobody".
    using namespace quorvane_test;
    ASSERT_TRUE(SetMode(dir.path(), 0755));
    ASSERT_TRUE(SetMode(Path("exe"), 0555));
    // The outcome travels back as text: empty means both paths were as expected, otherwise it
    // holds the paths that were chosen, which then show up in the failure message.
    const auto decide = [this](const QString& expectedList, const QString& expectedSettings) {
        return RunUnprivileged([&]() -> QString {
            const QString list = DecideListFilePath(TCommandLine(), locations);
            const QString settings = DecideSettingsFilePath(TCommandLine(), locations);
            return list == expectedList && settings == expectedSettings ? QString() : list + " | " + settings;
        });
    };
    const auto fresh = decide(Path("config/Quorvane.ini"), Path("config/QuorvaneSettings.ini"));
    ASSERT_TRUE(SetMode(Path("exe"), 0755));
    ASSERT_TRUE(WriteAll(Path("exe/Quorvane.ini"), "")); // portable install: files already there
    ASSERT_TRUE(SetMode(Path("exe"), 0555));
    // The choice is made per file: the list file already lies beside the executable and stays
    // there, while the settings file does not and goes to the configuration folder.
    const auto portable = decide(Path("exe/Quorvane.ini"), Path("config/QuorvaneSettings.ini"));
    // Write access is given back before the checks, since a failing assertion leaves the test at
    // once and the temporary folder could then not be emptied.
    SetMode(Path("exe"), 0755);
    ASSERT_TRUE(fresh.has_value() && portable.has_value()) << "could not act as an unprivileged user";
    EXPECT_EQ(*fresh, "");
    EXPECT_EQ(*portable, "");
}

TEST_F(StateLocations, AddMakesTheFolderOfTheDefaultListFile)
{
    // An installed program run by a user whose configuration folder does not exist yet.
    ASSERT_TRUE(WriteAll(Path("app.lst"), "//** Variables locations **\r\n//\r\n//\r\n0xA0000001 [1] v\r\n"));
    TCheckRequest request;
    // Empty second and third arguments select the default files; the fourth asks for the listing
    // to be added.
    request.Args = TCommandLine({Path("app.lst"), "", "", "add"});
    // Neither folder exists, and the second lacks its parent as well, so more than one level has
    // to be created before the file can be written.
    request.Locations = {Path("no/such/bin"), Path("home/.config/Quorvane")};
    const TCheckResult result = RunCheck(request);
    EXPECT_TRUE(result.Errors.isEmpty()) << result.Errors.join('\n').toStdString();
    EXPECT_TRUE(result.Added);
    // The variable at the odd address is not put on the list: a newly added listing starts with no
    // names and type 0.
    EXPECT_EQ(ReadAll(Path("home/.config/Quorvane/Quorvane.ini")),
              "[" + Path("app.lst").toUtf8() + "]\r\nIdentifierCount=0\r\nNotificationType=0\r\n\r\n");
}

} // namespace

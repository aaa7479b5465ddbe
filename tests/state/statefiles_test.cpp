/*
 * Checks how tracked listings and settings travel between INI text and memory, and how a list file
 * survives failed saves and other writers. Most restore tests parse bytes into a TIniImage, fill a
 * TListOfLstFiles from it, and often write it back to compare the text. The check's quicker
 * reading is held against the window's reading of the same file. The later tests work on real
 * files in temporary folders: a save replaces the file whole or leaves it alone, and saving
 * changes compares the list with a snapshot taken at loading, so that sections written by others
 * meanwhile are kept.
 */
#include "state/StateFiles.h"

#include "check/CheckRun.h"
#include "listing/FoldedNameSet.h"
#include "listing/Listing.h"
#include "platform/Errors.h"
#include "platform/IniImage.h"
#include "state/MisalignedSettings.h"
#include "tests/QtPrinters.h"
#include "tests/platform/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Parses text held in memory, so the restore tests need no file on disk.
TIniImage FromBytes(const QByteArray& bytes)
{
    TIniImage ini;
    ini.LoadFromBytes(bytes);
    return ini;
}

// A file that cannot be opened gives a marker text and not an empty result, so a missing file
// cannot pass for an empty one in a comparison.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Truncates first, so a shorter text leaves no tail of the old one. A short write counts as
// failure, and the callers assert the result before they rely on the file.
bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// ---------------------------------------------------------------- list file

TEST(ListFile, RestoresNamesWithPlaceholdersAndMissingKeys)
{
    // Id_1 is left out of the first section, and the second section has no count at all.
    const TIniImage ini = FromBytes("[C:\\fw\\app.lst]\r\nIdentifierCount=3\r\nId_0=alpha\r\n"
                                    "Id_2=gamma\r\nNotificationType=1\r\n\r\n"
                                    "[C:\\fw\\boot.lst]\r\nNotificationType=7\r\n");
    TListOfLstFiles files;
    RestoreListFile(ini, files);
    ASSERT_EQ(files.Count(), 2);

    const TLstFile& app = files.LstFileAt(0);
    EXPECT_EQ(app.FilePath, QStringLiteral("C:\\fw\\app.lst"));
    // The missing name is filled with its own key, which keeps "gamma" at position 2. Dropping the
    // gap would shift later names.
    EXPECT_EQ(app.Names, (QStringList{"alpha", "Id_1", "gamma"}));
    // Re-evaluated against itself: found with address "-1", judged odd.
    EXPECT_EQ(app.Statuses, QStringList(3, QStringLiteral("Misaligned (odd address)")));
    EXPECT_EQ(app.Addresses, QStringList(3, QStringLiteral("-1")));
    EXPECT_EQ(app.Kinds, QStringList(3, QStringLiteral("-1")));
    EXPECT_EQ(app.Sizes, QStringList(3, QStringLiteral("-1")));
    EXPECT_EQ(app.NotificationType, 1u);

    const TLstFile& boot = files.LstFileAt(1);
    // Without a count there are no names, yet the section is still restored as a tracked file with
    // its type.
    EXPECT_TRUE(boot.Names.isEmpty());
    EXPECT_TRUE(boot.Statuses.isEmpty());
    EXPECT_EQ(boot.NotificationType, 7u);

    // Written back: type 7 unchanged, the missing key now present under its placeholder.
    TIniImage out;
    WriteListFile(out, files);
    EXPECT_EQ(out.ToBytes(), QByteArray("[C:\\fw\\app.lst]\r\nIdentifierCount=3\r\nId_0=alpha\r\n"
                                        "Id_1=Id_1\r\nId_2=gamma\r\nNotificationType=1\r\n\r\n"
                                        "[C:\\fw\\boot.lst]\r\nIdentifierCount=0\r\n"
                                        "NotificationType=7\r\n\r\n"));
}

// Names are found by walking the section's keys once: key "Id_<j>" is name j whatever
// the order or the case of "Id_", as a look-up of each key finds it, and only the
// number as it is written back names it (no sign, no leading zero, no blank).
TEST(ListFile, NamesComeFromTheirKeysWhateverTheOrderAndCase)
{
    // "id_2" comes before "Id_2", so "two" wins over "second two", and the blanks around "zero"
    // are cut off. "Xd_4" and "Id_5x" name no position, so 4 and 5 get placeholders. The
    // twenty-digit number fits no index and must not wrap round to one.
    const TIniImage ini = FromBytes("[a.lst]\r\nId_3=three\r\nIdentifierCount=6\r\nID_1=one\r\n"
                                    "Id_01=leading zero\r\nId_+2=sign\r\nid_2=two\r\nId_2=second two\r\n"
                                    "Id_5x=junk\r\nId_=none\r\nId_0= zero \r\nXd_4=not an id\r\n"
                                    "Id_99999999999999999999=huge\r\n");
    TListOfLstFiles files;
    RestoreListFile(ini, files);
    ASSERT_EQ(files.Count(), 1);
    EXPECT_EQ(files.LstFileAt(0).Names, (QStringList{"zero", "one", "two", "three", "Id_4", "Id_5"}));
    for (int j = 0; j < 6; ++j) // the walk gives what a look-up of each key gives
        EXPECT_EQ(files.LstFileAt(0).Names[j],
                  ini.ReadString("a.lst", "Id_" + QString::number(j), "Id_" + QString::number(j)));
}

// One corrupt or unusual count with the names it must give. Long results are described by their
// beginning and their size, so the table need not spell out a thousand placeholders.
struct TCountCase {
    const char* count;
    QStringList names; // the names restored, or their beginning when size is larger
    qsizetype size = -1; // -1: exactly names
};

// Three keys in the section; a corrupt count keeps at most 1024 placeholders beyond them.
constexpr qsizetype kBounded = 3 + 1024;

class CorruptIdentifierCount : public testing::TestWithParam<TCountCase> {};

TEST_P(CorruptIdentifierCount, IsBoundedByTheKeysPresent)
{
    const TCountCase& c = GetParam();
    // The keys present are IdentifierCount, Id_0 and Id_1, which is where the 3 in kBounded comes
    // from.
    const TIniImage ini = FromBytes(QByteArray("[x.lst]\r\nIdentifierCount=") + c.count +
                                    "\r\nId_0=a\r\nId_1=b\r\n");
    TListOfLstFiles files;
    RestoreListFile(ini, files); // must neither hang nor exhaust memory
    ASSERT_EQ(files.Count(), 1);
    const QStringList& names = files.LstFileAt(0).Names;
    // A size of -1 means that names is the complete expected list, so its own length is used.
    const qsizetype size = c.size < 0 ? c.names.size() : c.size;
    ASSERT_EQ(names.size(), size) << "IdentifierCount=" << c.count;
    EXPECT_EQ(names.mid(0, c.names.size()), c.names) << "IdentifierCount=" << c.count;
    // Checks the far end as well: with 1027 names the last one is "Id_1026", so the numbering runs
    // on without a gap.
    if (size > 2) {
        EXPECT_EQ(names.last(), QStringLiteral("Id_%1").arg(size - 1));
    }
    // The status column has to be bounded together with the names, since the columns are read in
    // parallel.
    EXPECT_EQ(files.LstFileAt(0).Statuses.size(), size);
}

// A count of 5 lies below the bound and is honoured in full. Counts that are negative, empty, not
// a number or too large for 64 bits give no names, while the largest 64-bit number is still
// readable and gets bounded. "$2" is read as hexadecimal, as "0x" is. A count of 1 hides Id_1
// although its key is there.
INSTANTIATE_TEST_SUITE_P(
    Table, CorruptIdentifierCount,
    testing::Values(
        TCountCase{"2147483647", {"a", "b", "Id_2"}, kBounded},
        TCountCase{"9223372036854775807", {"a", "b", "Id_2"}, kBounded},
        TCountCase{"0x7FFFFFFF", {"a", "b", "Id_2"}, kBounded},
        // a few lost keys come back as placeholders
        TCountCase{"5", {"a", "b", "Id_2", "Id_3", "Id_4"}},
        TCountCase{"-1", {}}, TCountCase{"-2147483648", {}}, TCountCase{"many", {}},
        TCountCase{"99999999999999999999", {}}, TCountCase{"", {}},
        TCountCase{"1", {"a"}}, TCountCase{"$2", {"a", "b"}}));

TEST(ListFile, NotificationTypeKeepsAnyNonZeroValue)
{
    // A type is 32 bits; one written signed (-1) must stay "not 0", as the report reads it.
    const TIniImage ini = FromBytes("[a]\r\nNotificationType=-1\r\n[b]\r\nNotificationType=x\r\n"
                                    "[c]\r\nNotificationType=4294967295\r\n"
                                    "[d]\r\nNotificationType=4294967296\r\n"
                                    "[e]\r\nNotificationType=-2147483649\r\n"
                                    "[f]\r\nNotificationType=0x7\r\n");
    TListOfLstFiles files;
    RestoreListFile(ini, files);
    ASSERT_EQ(files.Count(), 6);
    // -1 wraps to 4294967295, the same as the largest 32-bit value written plainly. 4294967296
    // needs 33 bits, and -2147483649 is one below the smallest signed 32-bit value, so both are
    // refused and give 0, as "x" does.
    const quint32 expected[] = {4294967295u, 0u, 4294967295u, 0u, 0u, 7u};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(files.LstFileAt(i).NotificationType, expected[i]) << files.GetPath(i).toStdString();

    // A second trip through the file must give the same types, whichever way the large value is
    // written.
    TIniImage out;
    WriteListFile(out, files);
    TListOfLstFiles again;
    RestoreListFile(out, again);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(again.LstFileAt(i).NotificationType, expected[i]) << again.GetPath(i).toStdString();
}

// The check's reading (LoadListFileFor) gives for the entry it looks for what the
// window's reading gives: the entries' paths and types, that entry's index and names.
// Plain ASCII files are read straight from their bytes, any other through the INI image.
struct TCheckReadCase {
    const char* what;
    QByteArray text;
    QStringList asked; // listings looked for, each in turn
};

class CheckListFileRead : public testing::TestWithParam<TCheckReadCase> {};

TEST_P(CheckListFileRead, GivesWhatTheWindowsReadingGives)
{
    const TCheckReadCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("Quorvane.ini");
    ASSERT_TRUE(WriteAll(path, c.text));
    // The window's reading is the reference: it is done once for the file, and each look-up by the
    // check is compared with it.
    TListOfLstFiles window;
    LoadListFile(path, window);
    for (const QString& asked : c.asked) {
        // A fresh list for each listing asked for, so entries from the previous reading cannot
        // hide a missing one.
        TListOfLstFiles check;
        const int index = LoadListFileFor(path, asked, check);
        ASSERT_EQ(index, window.IndexOfPath(asked)) << c.what << ": " << asked.toStdString();
        ASSERT_EQ(check.Count(), window.Count()) << c.what;
        for (int i = 0; i < window.Count(); ++i) {
            EXPECT_EQ(check.GetPath(i), window.GetPath(i)) << c.what;
            EXPECT_EQ(check.GetNotificationType(i), window.GetNotificationType(i)) << c.what << ", entry " << i;
        }
        // Names are compared for the entry asked for and for no other; callers should not count on
        // the names of the remaining entries.
        if (index >= 0) {
            EXPECT_EQ(check.LstFileAt(index).Names, window.LstFileAt(index).Names) << c.what;
        }

        // The run's own reading: the names as marks (a plain ASCII file gives them there
        // alone, as strings only when asked for), the same entry, paths and types.
        TListOfLstFiles run;
        TCheckListRead read = ReadListFileForCheck(ReadAll(path), dir.path(), asked, run);
        ASSERT_EQ(read.Index, index) << c.what;
        ASSERT_EQ(run.Count(), window.Count()) << c.what;
        for (int i = 0; i < window.Count(); ++i) {
            EXPECT_EQ(run.GetPath(i), window.GetPath(i)) << c.what;
            EXPECT_EQ(run.GetNotificationType(i), window.GetNotificationType(i)) << c.what;
        }
        // Marks exist exactly when the entry was found, so the index has to be looked at before
        // they are used.
        ASSERT_EQ(read.Marks.has_value(), index >= 0) << c.what;
        if (index < 0)
            continue;
        const QStringList& names = window.LstFileAt(index).Names;
        TListing utf8; // the marks compare a listing's bytes, here UTF-8
        for (const QString& name : names) {
            const QByteArray bytes = name.toUtf8();
            // Contains takes the name's bytes together with their folded hash, so the hash must be
            // worked out from the same bytes that are passed.
            const quint32 h = quorvane_names::FoldedHash(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                                         bytes.size(), [&] { return name; });
            EXPECT_TRUE(read.Marks->Contains(bytes, h, utf8)) << c.what << ": " << name.toStdString();
        }
        // A name that no case in the table lists, to catch marks that answer yes to everything.
        const QByteArray unlisted = "not_listed";
        EXPECT_FALSE(read.Marks->Contains(
            unlisted, quorvane_names::FoldedHash(reinterpret_cast<const unsigned char*>(unlisted.constData()),
                                                 unlisted.size(), [&] { return QString::fromLatin1(unlisted); }),
            utf8));
        // Set when the names were left as marks; calling it then turns them into strings in the
        // record. When it is not set, the names have to be in the record already, as the next
        // comparison shows.
        if (read.FillNames)
            read.FillNames(run, read.Index);
        EXPECT_EQ(run.LstFileAt(index).Names, names) << c.what;
    }
}

// Each row aims at a place where a reader working on raw bytes could part from the INI image: line
// ends, first key wins, joined sections, trimming, number forms and encodings. In the row with
// Id_1 repeated forty times, counting the 42 lines and not the 3 different keys would raise the
// bound from 1027 to 1066 and let the count of 1030 through.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckListFileRead,
    testing::Values(
        TCheckReadCase{"CR LF, two entries",
                       "[a.lst]\r\nIdentifierCount=3\r\nId_0=alpha\r\nId_2=gamma\r\nNotificationType=1\r\n\r\n"
                       "[b.lst]\r\nIdentifierCount=1\r\nId_0=beta\r\nNotificationType=7\r\n",
                       {"a.lst", "B.LST", "c.lst", ""}},
        TCheckReadCase{"LF and lone CR, no break at the end",
                       "[a.lst]\nIdentifierCount=2\rId_0=x\nId_1=y", {"a.lst"}},
        TCheckReadCase{"keys in any case and order, the first one wins, junk keys",
                       "[a.lst]\r\nId_3=three\r\nidentifiercount=6\r\nID_1=one\r\nId_01=leading zero\r\n"
                       "Id_+2=sign\r\nid_2=two\r\nId_2=second two\r\nId_5x=junk\r\nId_= none\r\n"
                       "Id_0= zero \r\nIdentifierCount=1\r\nnotificationTYPE=2\r\nNotificationType=3\r\n",
                       {"a.lst"}},
        TCheckReadCase{"a section named twice is one, its keys joined",
                       "[a.lst]\r\nIdentifierCount=3\r\nId_0=first\r\n[b.lst]\r\nId_0=b\r\n"
                       "[A.lst]\r\nId_0=later\r\nId_2=joined\r\nNotificationType=5\r\n",
                       {"a.lst", "b.lst"}},
        TCheckReadCase{"comments, blanks, lines before any section, lines without a key",
                       "IdentifierCount=9\r\n; comment\r\n  [ a.lst ]  \r\n\t IdentifierCount = 2 \t\r\n"
                       ";Id_0=commented\r\n=no key\r\nno equals sign\r\n \v\f\r\nId_0 =\tvalue with = sign \r\n"
                       "Id_1=\r\n[]\r\nId_0=in the unnamed section\r\n",
                       {"a.lst", ""}},
        TCheckReadCase{"counts in other forms, types wrapped or refused",
                       "[a]\r\nIdentifierCount=0x3\r\nId_1=one\r\nNotificationType=-1\r\n"
                       "[b]\r\nIdentifierCount=$2\r\nNotificationType=4294967296\r\n"
                       "[c]\r\nIdentifierCount=-5\r\nId_0=x\r\nNotificationType=0x7\r\n"
                       "[d]\r\nIdentifierCount=many\r\nNotificationType=x\r\n",
                       {"a", "b", "c", "d"}},
        TCheckReadCase{"a damaged count, bounded by the keys present",
                       "[a]\r\nIdentifierCount=2147483647\r\nId_0=a\r\nId_1=b\r\nOther=1\r\nother=2\r\n",
                       {"a"}},
        TCheckReadCase{"a damaged count beside many lines of one repeated key",
                       "[a]\r\nIdentifierCount=1030\r\nId_0=a\r\n" + QByteArray("Id_1=b\r\n").repeated(40), {"a"}},
        TCheckReadCase{"UTF-8 names and path",
                       "[/fw/\xC3\x84pp.lst]\r\nIdentifierCount=2\r\nId_0=gr\xC3\xB6\xC3\x9F" "e\r\nId_1=x\r\n",
                       {"/fw/\u00C4pp.lst", "/fw/\u00E4pp.lst"}},
        TCheckReadCase{"Windows-1252 names",
                       "[a.lst]\r\nIdentifierCount=1\r\nId_0=gr\xF6\xDF" "e\r\n", {"a.lst"}},
        TCheckReadCase{"a UTF-8 byte-order mark",
                       "\xEF\xBB\xBF[a.lst]\r\nIdentifierCount=1\r\nId_0=x\r\n", {"a.lst"}},
        TCheckReadCase{"a no-break space around a value (Windows-1252)",
                       "[a.lst]\r\nIdentifierCount=1\r\nId_0=\xA0x\xA0\r\n", {"a.lst"}},
        TCheckReadCase{"no sections", "IdentifierCount=1\r\nId_0=x\r\n", {"a.lst"}},
        TCheckReadCase{"empty", "", {"a.lst"}}));

TEST(ListFile, TheChecksReadingRefusesABinaryFileAndTakesAMissingOneAsEmpty)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("Quorvane.ini");
    // The length is given because the text holds a NUL, at which a plain C string would end. The
    // 19 bytes are 9 for the header line, 6 for "Id_0=x", 1 for the NUL and 3 for the rest.
    ASSERT_TRUE(WriteAll(path, QByteArray("[a.lst]\r\nId_0=x\0y\r\n", 19)));
    TListOfLstFiles files;
    try {
        LoadListFileFor(path, "a.lst", files);
        FAIL() << "a file with NUL bytes was read";
    } catch (const TQuorvaneError& e) {
        // The message has to name the file in native form, so that the user can tell which one was
        // refused.
        EXPECT_TRUE(ErrorText(e).contains(QDir::toNativeSeparators(path))) << e.what();
    }
    // A missing file is a normal state, not an error: no entry is found and the list is empty.
    EXPECT_EQ(LoadListFileFor(dir.filePath("absent.ini"), "a.lst", files), -1);
    EXPECT_EQ(files.Count(), 0);
}

TEST(ListFile, PathsDifferingInTheCaseOfNonAsciiLettersStayTwoFiles)
{
    // Tracked paths are equal only up to the case of A-Z; the list file must not merge them.
    TListOfLstFiles files;
    // Different numbers of names and different types, so that merging the two sections in either
    // direction would show in the checks below.
    files.AddLstFile(QStringLiteral("/fw/\u00C4pp.lst"), {QStringLiteral("upper"), QStringLiteral("u2")},
                     {}, {}, {}, {}, 1);
    files.AddLstFile(QStringLiteral("/fw/\u00E4pp.lst"), {QStringLiteral("lower")}, {}, {}, {}, {}, 0);
    ASSERT_EQ(files.Count(), 2);
    TIniImage ini;
    WriteListFile(ini, files);
    TListOfLstFiles again;
    // Goes through bytes and not just the image, so that writing and reading the encoding cannot
    // merge the two names either.
    RestoreListFile(FromBytes(ini.ToBytes()), again);
    ASSERT_EQ(again.Count(), 2);
    EXPECT_EQ(again.LstFileAt(0).Names, (QStringList{"upper", "u2"}));
    EXPECT_EQ(again.LstFileAt(0).NotificationType, 1u);
    EXPECT_EQ(again.LstFileAt(1).Names, QStringList{"lower"});
    EXPECT_EQ(again.LstFileAt(1).NotificationType, 0u);
}

TEST(ListFile, UpdatingInPlaceKeepsOtherSectionsAndStaleKeysWhileErasingDropsThem)
{
    // The stored file has two names more than the record and one section that is no longer
    // tracked.
    const QByteArray stored = "[C:\\a.lst]\r\nIdentifierCount=3\r\nId_0=x\r\nId_1=y\r\nId_2=z\r\n"
                              "NotificationType=0\r\n\r\n[C:\\removed.lst]\r\nIdentifierCount=1\r\n"
                              "Id_0=old\r\nNotificationType=1\r\n\r\n";
    TListOfLstFiles files;
    files.AddLstFile(QStringLiteral("C:\\a.lst"), {QStringLiteral("only")}, {}, {}, {}, {}, 1);

    // Writing over an image that was loaded sets the keys it needs and removes nothing. Id_1 and
    // Id_2 stay in the text, but the new count of 1 keeps them from being read as names.
    TIniImage custom = FromBytes(stored);
    WriteListFile(custom, files);
    TListOfLstFiles fromCustom;
    RestoreListFile(custom, fromCustom);
    ASSERT_EQ(fromCustom.Count(), 2); // the removed file comes back
    EXPECT_EQ(fromCustom.LstFileAt(0).Names, QStringList{"only"});
    EXPECT_EQ(fromCustom.LstFileAt(0).NotificationType, 1u);
    EXPECT_EQ(fromCustom.LstFileAt(1).FilePath, QStringLiteral("C:\\removed.lst"));
    EXPECT_TRUE(custom.ValueExists(QStringLiteral("C:\\a.lst"), QStringLiteral("Id_2")));

    TIniImage byDefault = FromBytes(stored);
    // Clearing before writing is what drops the removed section and the stale keys. Without this
    // call the result would be the same as for the custom file above.
    byDefault.Clear();
    WriteListFile(byDefault, files);
    EXPECT_EQ(byDefault.ToBytes(), QByteArray("[C:\\a.lst]\r\nIdentifierCount=1\r\nId_0=only\r\n"
                                              "NotificationType=1\r\n\r\n"));
}

// ---------------------------------------------------------------- file locations

class StateLocations : public testing::Test {
protected:
    // Lays out the two candidate folders and the files that arguments may name. The "[x]" content
    // has no meaning for these tests; it is the files' existence that counts.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkpath(QStringLiteral("exe"));
        QDir(dir.path()).mkpath(QStringLiteral("config"));
        QDir(dir.path()).mkpath(QStringLiteral("custom/folder.ini"));
        ASSERT_TRUE(WriteAll(Path("custom/list.ini"), "[x]\r\n"));
        ASSERT_TRUE(WriteAll(Path("custom/settings.ini"), "[x]\r\n"));
        locations = {Path("exe"), Path("config")};
    }
    // Native separators, because the decided paths are compared as text.
    QString Path(const char* relative) const
    {
        return QDir::toNativeSeparators(dir.filePath(QString::fromUtf8(relative)));
    }

    // Removes the folder and what is in it when the fixture is destroyed, so each test starts from
    // an empty one.
    QTemporaryDir dir;
    TStateLocations locations;
};

TEST_F(StateLocations, ArgumentsAreUsedOnlyWhenTheyNameAnExistingFile)
{
    // A path that is missing, is a folder or is empty is passed over without an error, and the
    // default beside the executable is used. In the last row a list file given as argument 2 is
    // taken as the settings file, since the position decides and not the content.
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

    const TStateLocations noConfig{Path("no/such/bin"), QString()};
    EXPECT_EQ(DecideListFilePath(TCommandLine(), noConfig), Path("no/such/bin/Quorvane.ini"));
}

TEST_F(StateLocations, ReadOnlyExecutableFolderKeepsFilesAlreadyThere)
{
    // Permissions bind only an unprivileged user: as root (CI) the decision runs in a
    // child that has dropped to "nobody".
    using namespace quorvane_test;
    // The parent folder must let other users pass through, or the unprivileged run could not reach
    // the folders below it and would fail for the wrong reason.
    ASSERT_TRUE(SetMode(dir.path(), 0755));
    ASSERT_TRUE(SetMode(Path("exe"), 0555));
    // Both paths are decided within one unprivileged run, so they see the same permissions.
    const auto decide = [this](const QString& expectedList, const QString& expectedSettings) {
        return RunUnprivileged([&]() -> QString {
            const QString list = DecideListFilePath(TCommandLine(), locations);
            const QString settings = DecideSettingsFilePath(TCommandLine(), locations);
            return list == expectedList && settings == expectedSettings ? QString() : list + " | " + settings;
        });
    };
    const auto fresh = decide(Path("config/Quorvane.ini"), Path("config/QuorvaneSettings.ini"));
    // Made writable for a moment to put the file in place, then closed again, so that the second
    // decision differs from the first in that file alone.
    ASSERT_TRUE(SetMode(Path("exe"), 0755));
    ASSERT_TRUE(WriteAll(Path("exe/Quorvane.ini"), "")); // portable install: files already there
    ASSERT_TRUE(SetMode(Path("exe"), 0555));
    const auto portable = decide(Path("exe/Quorvane.ini"), Path("config/QuorvaneSettings.ini"));
    SetMode(Path("exe"), 0755);
    // An empty optional means the decision could not be run at all, which has to be told apart
    // from a wrong path. It is checked before the values are read.
    ASSERT_TRUE(fresh.has_value() && portable.has_value()) << "could not act as an unprivileged user";
    EXPECT_EQ(*fresh, "");
    EXPECT_EQ(*portable, "");
}

TEST_F(StateLocations, AddMakesTheFolderOfTheDefaultListFile)
{
    // An installed program run by a user whose configuration folder does not exist yet.
    ASSERT_TRUE(WriteAll(Path("app.lst"), "//** Variables locations **\r\n//\r\n//\r\n0xA0000001 [1] v\r\n"));
    TCheckRequest request;
    request.Args = TCommandLine({Path("app.lst"), "", "", "add"});
    // Both folders are absent, so the list file can appear only if the add creates the
    // configuration folder with its parents.
    request.Locations = {Path("no/such/bin"), Path("home/.config/Quorvane")};
    const TCheckResult result = RunCheck(request);
    EXPECT_TRUE(result.Errors.isEmpty()) << result.Errors.join('\n').toStdString();
    EXPECT_TRUE(result.Added);
    // The section name is the listing's full path, and the entry has no names yet, although the
    // listing itself holds a variable.
    EXPECT_EQ(ReadAll(Path("home/.config/Quorvane/Quorvane.ini")),
              "[" + Path("app.lst").toUtf8() + "]\r\nIdentifierCount=0\r\nNotificationType=0\r\n\r\n");
}

// ---------------------------------------------------------------- atomic writes

class AtomicSave : public testing::Test {
protected:
    // Puts a small file at the target and prepares a large image. A line takes at least 24 bytes,
    // such as "Id_0=identifier_name_0" with its CR LF, so 50000 of them come to more than 1.2
    // million bytes, far above the 64 KiB limit set below.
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
    // Differs from the big image in section and content, so a partly replaced file could not be
    // mistaken for the old one.
    const QByteArray old = "[C:\\a.lst]\r\nIdentifierCount=1\r\nId_0=keep\r\nNotificationType=0\r\n\r\n";
    TIniImage big;
};

TEST_F(AtomicSave, AFullDiskLeavesThePreviousFileWhole)
{
    // A file-size limit makes the write fail part-way, as a full disk would.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write returns an error, which the save can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Lowers the soft limit and leaves the hard one alone, so that an unprivileged process may
    // raise it again afterwards.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    try {
        big.SaveToFile(path);
    } catch (const TQuorvaneError& e) {
        error = e.Message();
    }
    // Limit and handler apply to the whole process, so both are put back before the checks and
    // before the second save, which needs the room.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(error.contains(QStringLiteral("Quorvane.ini"))) << error.toStdString();
    EXPECT_EQ(ReadAll(path).toStdString(), old.toStdString());
    // Hidden files are listed too: a failed save must not leave a temporary file behind under such
    // a name.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Quorvane.ini"});

    big.SaveToFile(path); // and once there is room, it works
    EXPECT_EQ(ReadAll(path).toStdString(), big.ToBytes().toStdString());
}

TEST_F(AtomicSave, UnwritableTargetsFailNamingTheFile)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("taken.ini")));
    // Three ways to be unwritable: the target is itself a folder, its folder does not exist, and
    // its folder is really a file.
    for (const QString& target : {dir.filePath(QStringLiteral("taken.ini")),
                                  dir.filePath(QStringLiteral("missing/Quorvane.ini")),
                                  dir.filePath(QStringLiteral("Quorvane.ini/inside.ini"))}) {
        try {
            big.SaveToFile(target);
            // Records the failure and goes on, so the remaining targets are still tried.
            ADD_FAILURE() << "saved to " << target.toStdString();
        } catch (const TQuorvaneError& e) {
            EXPECT_TRUE(e.Message().contains(QDir::toNativeSeparators(target)))
                << e.Message().toStdString();
        }
    }
    // A failed save must not remove what stood in its way: the folder is still a folder, and the
    // old file used as a parent keeps its content.
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("taken.ini"))).isDir());
    EXPECT_EQ(ReadAll(path).toStdString(), old.toStdString());
}

// ---------------------------------------------------------------- settings file

// Reloading on change is on unless the settings file says otherwise, so settings files
// written before the key existed keep it on.
TEST(SettingsFile, ReloadOnChangeIsOnUnlessStoredOff)
{
    struct TCase {
        QByteArray line;
        bool expected;
    };
    // The key is matched in any case and with blanks around the equals sign. "maybe" is no number,
    // so it counts as not set and leaves reloading on.
    for (const TCase& c : {TCase{"", true}, TCase{"ReloadOnChange=0\r\n", false},
                           TCase{"ReloadOnChange=1\r\n", true}, TCase{"reloadonchange = 0\r\n", false},
                           TCase{"ReloadOnChange=maybe\r\n", true}}) {
        TMisalignedSettings settings;
        // Starts from the opposite value, so the read has to set the field itself, also when the
        // key is absent.
        settings.ReloadOnChange = !c.expected;
        ReadMisalignedSettings(FromBytes("[Settings]\r\nAutoClose=1\r\n" + c.line), settings);
        EXPECT_EQ(settings.ReloadOnChange, c.expected) << c.line.constData();
        // A neighbouring key in the same section is still read, whatever the tested line holds.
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
        // The position in the file is part of the contract here, so a new key added after these
        // two would fail this check.
        EXPECT_EQ(keys.mid(keys.size() - 2), (QStringList{"ReloadOnChange", "EditorCommand"}));
    }
}

// The command comes back as typed: quotes, %-codes, a semicolon and an equals sign are
// the command's, not the file format's. Absent, it is empty (the desktop opens the file).
TEST(SettingsFile, EditorCommandRoundTrips)
{
    // The second command begins with a quote and holds a semicolon, which would start a comment at
    // the beginning of a line. Neither may be stripped or cut on the way through the file.
    for (const QString& command : {QStringLiteral("code -g %f:%l"),
                                   QStringLiteral("\"C:\\Program Files\\Ed\\ed.exe\" --goto=%l \"%f\"; x"),
                                   QString()}) {
        TMisalignedSettings settings;
        settings.EditorCommand = command;
        TIniImage ini;
        WriteMisalignedSettings(ini, settings);
        TMisalignedSettings read;
        // Holds a value beforehand, so the empty command proves that reading overwrites the field
        // and does not skip it.
        read.EditorCommand = QStringLiteral("stale");
        ReadMisalignedSettings(FromBytes(ini.ToBytes()), read);
        EXPECT_EQ(read.EditorCommand, command);
    }
    TMisalignedSettings absent;
    ReadMisalignedSettings(FromBytes("[Settings]\r\nAutoClose=1\r\n"), absent);
    EXPECT_EQ(absent.EditorCommand, QString());
}

} // namespace

// ---------------------------------------------------------------- shared list files

namespace {

// Makes records from a path and names. The names fill the other columns too, which does no harm
// here because the list file stores the path, the names and the type, and nothing else of the
// record.
TListOfLstFiles Tracked(const std::vector<std::pair<QString, QStringList>>& entries, const QString& folder = {})
{
    TListOfLstFiles files;
    files.SetListFolder(folder);
    for (const auto& [path, names] : entries)
        files.AddLstFile(path, names, names, names, names, names, 0);
    return files;
}

} // namespace

TEST(SharedListFile, AppendedSectionTakesTheFilesLineEnds)
{
    TLstFile record;
    record.FilePath = QStringLiteral("b.lst");
    record.Names = QStringList{QStringLiteral("x")};
    // The bar stands for a line end and is replaced in each case by the one that the file uses.
    const QByteArray section = "[b.lst]|IdentifierCount=1|Id_0=x|NotificationType=0||";
    // Without a line end to copy, the section gets CR LF. A last line that is not ended gets its
    // end first, as in the fourth row, because the new header would otherwise be glued to
    // "IdentifierCount=0".
    struct Case {
        QByteArray before;
        const char* eol;
    } const cases[] = {
        {"", "\r\n"},
        {"; only a comment", "\r\n"},
        {"[a.lst]\nIdentifierCount=0\n", "\n"},
        {"[a.lst]\nIdentifierCount=0", "\n"},
        {"[a.lst]\rIdentifierCount=0\r", "\r"},
        {"[a.lst]\r\nIdentifierCount=0\r\n\r\n", "\r\n"},
    };
    for (const Case& c : cases) {
        QByteArray expected = c.before;
        if (!expected.isEmpty() && !expected.endsWith('\n') && !expected.endsWith('\r'))
            expected += c.eol;
        // Works on a copy, since replace changes the array in place and the pattern is needed
        // again for the next case.
        expected += QByteArray(section).replace("|", c.eol);
        EXPECT_EQ(AppendListSection(c.before, record), expected) << c.before.constData();
    }
    // A Windows-1252 file stays one.
    record.FilePath = QStringLiteral(u"caf\u00e9.lst");
    record.Names.clear();
    // A lone E9 byte is not valid UTF-8, so the file counts as Windows-1252 and the accented
    // letter is appended as that one byte. With the valid pair C3 A9 in the file, the same letter
    // is written as two bytes.
    EXPECT_EQ(AppendListSection("[\xe9]\r\n", record),
              QByteArray("[\xe9]\r\n[caf\xe9.lst]\r\nIdentifierCount=0\r\nNotificationType=0\r\n\r\n"));
    EXPECT_TRUE(AppendListSection("[\xc3\xa9]\r\n", record).contains("[caf\xc3\xa9.lst]"));
}

TEST(SharedListFile, SectionNamesTheFileCannotHold)
{
    // A line break would end the header early, and blanks at the ends are trimmed when a header is
    // read, so such a path would come back as a different one.
    for (const char* bad : {"a\nb.lst", "a\rb.lst", " a.lst", "a.lst ", "a.lst\t"})
        EXPECT_FALSE(SectionNameProblem(QString::fromUtf8(bad)).isEmpty()) << bad;
    // Blanks inside, brackets and a leading semicolon do no harm, because the header line itself
    // starts with its own bracket.
    for (const char* good : {"a b.lst", "[x].lst", ";x.lst", "C:\\fw\\app.lst"})
        EXPECT_TRUE(SectionNameProblem(QString::fromUtf8(good)).isEmpty()) << good;
}

TEST(SharedListFile, AWindowSaveWritesOnlyWhatItChanged)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("list.ini"));
    ASSERT_TRUE(WriteAll(path, "[keep.lst]\r\nIdentifierCount=1\r\nId_0=k\r\nExtra=1\r\n\r\n"
                               "[edit.lst]\r\nIdentifierCount=1\r\nId_0=old\r\nId_5=stale\r\n\r\n"
                               "[drop.lst]\r\nIdentifierCount=0\r\n\r\n"));
    TListOfLstFiles files;
    LoadListFile(path, files);
    // Has to be taken before the edits below: the save finds out what this window changed by
    // comparing the list with this snapshot.
    const TListFileSnapshot base = SnapshotOf(path, files);

    // Meanwhile another program adds a section and edits keep.lst.
    TIniImage other;
    other.LoadFromFile(path);
    // A change to a section this window leaves alone, so the save has to take it from the file and
    // not from its own older copy.
    other.WriteString(QStringLiteral("keep.lst"), QStringLiteral("Id_0"), QStringLiteral("theirs"));
    other.WriteInteger(QStringLiteral("theirs.lst"), QStringLiteral("IdentifierCount"), 0);
    other.SaveToFile(path);

    // This window edits edit.lst, removes drop.lst, adds new.lst.
    TLstFile edit = files.GetLstFile(1);
    edit.Names = QStringList{QStringLiteral("new")};
    files.SetLstFile(1, edit);
    // Index 2 is drop.lst, the third section in the file. Its absence from the list, together with
    // its presence in the snapshot, is what marks it as removed.
    files.DeleteLstFile(2);
    files.AddLstFile(QStringLiteral("new.lst"), {}, {}, {}, {}, {}, 1);

    for (const bool rewrite : {false, true}) {
        SCOPED_TRACE(rewrite);
        // Puts the other program's version back, so that the second pass starts from the same file
        // as the first and not from its result.
        other.SaveToFile(path);
        const TListFileSnapshot after = SaveListFileChanges(path, rewrite, base, files);
        TIniImage ini;
        ini.LoadFromFile(path);
        // The foreign section survives and keeps its place before the new one, which goes to the
        // end.
        EXPECT_EQ(ini.Sections(), (QStringList{"keep.lst", "edit.lst", "theirs.lst", "new.lst"}));
        EXPECT_EQ(ini.ReadString("keep.lst", "Id_0", {}), "theirs") << "unchanged here: kept as found";
        EXPECT_EQ(ini.ReadString("keep.lst", "Extra", {}), "1");
        EXPECT_EQ(ini.ReadString("edit.lst", "Id_0", {}), "new");
        // The default list file writes a changed section afresh, a custom one in place.
        EXPECT_EQ(ini.ValueExists("edit.lst", "Id_5"), !rewrite);
        EXPECT_EQ(ini.ReadInteger("new.lst", "NotificationType", -1), 1);
        // The new snapshot holds this window's three entries: keep.lst, edit.lst and new.lst.
        // theirs.lst is in the file but not in the snapshot, so a later save would not take it for
        // something removed here.
        EXPECT_EQ(after.Sections.size(), 3u);
    }
    // A base read from another file says nothing about this one: nothing is removed.
    const TListFileSnapshot elsewhere = SnapshotOf(dir.filePath("other.ini"), Tracked({{"drop.lst", {}}}));
    ASSERT_TRUE(WriteAll(path, "[drop.lst]\r\nIdentifierCount=0\r\n\r\n"));
    SaveListFileChanges(path, false, elsewhere, Tracked({}));
    EXPECT_EQ(ReadAll(path), "[drop.lst]\r\nIdentifierCount=0\r\n\r\n");
}

TEST(SharedListFile, AddUnderTheLockAddsOnceAndNeverOverAnotherWriter)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("list.ini"));
    ASSERT_TRUE(WriteAll(path, "; mine\n[a.lst]\nIdentifierCount=0\n"));
    TListOfLstFiles files; // what this run read before: nothing
    // Returns true when an entry was added. The list passed in is refilled from the file, so it
    // ends with a.lst and the new b.lst although it began empty.
    EXPECT_TRUE(AddToListFile(path, false, dir.filePath("b.lst"), files));
    EXPECT_EQ(files.Count(), 2) << "the entries as read under the lock";
    // Another spelling of a tracked listing is no new entry.
    EXPECT_FALSE(AddToListFile(path, false, dir.filePath("./b.lst"), files));
    // The section is appended to the text as it stands: the comment and the bare LF line ends are
    // kept, and the refused second call added nothing.
    EXPECT_EQ(ReadAll(path), "; mine\n[a.lst]\nIdentifierCount=0\n[" + dir.filePath("b.lst").toUtf8()
                                 + "]\nIdentifierCount=0\nNotificationType=0\n\n");

    // Held by another program: this one waits, then writes.
    TListFileLock* held = new TListFileLock(path);
    EXPECT_TRUE(QFile::exists(TListFileLock::LockPathOf(path)));
    delete held;
    EXPECT_FALSE(QFile::exists(TListFileLock::LockPathOf(path)));

    // A binary file is never written over.
    ASSERT_TRUE(WriteAll(path, QByteArray("[a]\0", 4)));
    EXPECT_THROW(AddToListFile(path, false, "c.lst", files), TQuorvaneError);
    EXPECT_EQ(ReadAll(path), QByteArray("[a]\0", 4));
}

TEST(SharedListFile, OneListingInTwoSectionsTheFirstIsItsEntry)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath("real/build"));
    ASSERT_TRUE(WriteAll(dir.filePath("real/build/app.lst"), "x"));
    // Gives the same listing a second path that differs as text and stays different after
    // cleaning; it takes following the link to see that they are one.
    ASSERT_TRUE(QFile::link(dir.filePath("real"), dir.filePath("link")));
    // Taken in canonical form because the temporary folder may itself be reached through a link.
    const QString real = QFileInfo(dir.filePath("real/build/app.lst")).canonicalFilePath();
    const QString viaLink = dir.filePath("link/build/app.lst");
    const TListOfLstFiles files = Tracked({{viaLink, {}}, {real, {}}, {"other.lst", {}}, {real.toUpper(), {}}});
    // The text of real is exactly entry 1, yet the answer is 0: where several entries name one
    // listing, the first one stands for it.
    for (const QString& spelling : {viaLink, real, dir.filePath("link/build/../build/app.lst")})
        EXPECT_EQ(files.IndexOfPath(spelling), 0) << spelling.toStdString();
    EXPECT_EQ(files.IndexOfPath("other.lst"), 2);
    // The case-folded entry names the same listing only by text.
    const auto pairs = DuplicateEntries(files);
    // Pairs point to the first entry of the group. The upper-case path equals entry 1 as folded
    // text, and entry 1 is the same listing as entry 0, so the pair is {0, 3} and there is no {1,
    // 3}.
    EXPECT_EQ(pairs, (std::vector<std::pair<int, int>>{{0, 1}, {0, 3}}));
    // The warning quotes both section names as stored, in the order of the pair, so the user can
    // find them in the file.
    EXPECT_EQ(DuplicateEntryWarning("l.ini", files, pairs[0]),
              "The list file \"l.ini\" names one listing in two sections, \"[" + viaLink + "]\" and \"[" + real
                  + "]\"; the first one is used.");
    EXPECT_TRUE(SameListingPath(viaLink, real));
    // Same folder through the link but another file name, so following the link alone must not
    // make two paths equal.
    EXPECT_FALSE(SameListingPath(viaLink, dir.filePath("real/build/other.lst")));
}

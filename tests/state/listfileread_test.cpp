// The list file read for the window (RestoreListFile, LoadListFile) and for the check
// (LoadListFileFor, ReadListFileForCheck), which must agree.
#include "state/ListFileRead.h"

#include "listing/FoldedNameSet.h"
#include "listing/Listing.h"
#include "platform/Errors.h"
#include "platform/IniImage.h"
#include "state/ListFileChanges.h" // WriteListFile, for round trips
#include "tests/QtPrinters.h"
#include "tests/state/StateTestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using quorvane_test::FromBytes;
using quorvane_test::ReadAll;
using quorvane_test::WriteAll;

TEST(ListFile, RestoresNamesWithPlaceholdersAndMissingKeys)
{
    const TIniImage ini = FromBytes("[C:\\fw\\app.lst]\r\nIdentifierCount=3\r\nId_0=alpha\r\n"
                                    "Id_2=gamma\r\nNotificationType=1\r\n\r\n"
                                    "[C:\\fw\\boot.lst]\r\nNotificationType=7\r\n");
    TListOfLstFiles files;
    RestoreListFile(ini, files);
    ASSERT_EQ(files.Count(), 2);

    const TLstFile& app = files.LstFileAt(0);
    EXPECT_EQ(app.FilePath, QStringLiteral("C:\\fw\\app.lst"));
    EXPECT_EQ(app.Names, (QStringList{"alpha", "Id_1", "gamma"}));
    // Re-evaluated against itself: found with address "-1", judged odd.
    EXPECT_EQ(app.Statuses, QStringList(3, QStringLiteral("Misaligned (odd address)")));
    EXPECT_EQ(app.Addresses, QStringList(3, QStringLiteral("-1")));
    EXPECT_EQ(app.Kinds, QStringList(3, QStringLiteral("-1")));
    EXPECT_EQ(app.Sizes, QStringList(3, QStringLiteral("-1")));
    EXPECT_EQ(app.NotificationType, 1u);

    const TLstFile& boot = files.LstFileAt(1);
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
    const TIniImage ini = FromBytes(QByteArray("[x.lst]\r\nIdentifierCount=") + c.count +
                                    "\r\nId_0=a\r\nId_1=b\r\n");
    TListOfLstFiles files;
    RestoreListFile(ini, files); // must neither hang nor exhaust memory
    ASSERT_EQ(files.Count(), 1);
    const QStringList& names = files.LstFileAt(0).Names;
    const qsizetype size = c.size < 0 ? c.names.size() : c.size;
    ASSERT_EQ(names.size(), size) << "IdentifierCount=" << c.count;
    EXPECT_EQ(names.mid(0, c.names.size()), c.names) << "IdentifierCount=" << c.count;
    if (size > 2) {
        EXPECT_EQ(names.last(), QStringLiteral("Id_%1").arg(size - 1));
    }
    EXPECT_EQ(files.LstFileAt(0).Statuses.size(), size);
}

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
    const quint32 expected[] = {4294967295u, 0u, 4294967295u, 0u, 0u, 7u};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(files.LstFileAt(i).NotificationType, expected[i]) << files.GetPath(i).toStdString();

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
    TListOfLstFiles window;
    LoadListFile(path, window);
    for (const QString& asked : c.asked) {
        TListOfLstFiles check;
        const int index = LoadListFileFor(path, asked, check);
        ASSERT_EQ(index, window.IndexOfPath(asked)) << c.what << ": " << asked.toStdString();
        ASSERT_EQ(check.Count(), window.Count()) << c.what;
        for (int i = 0; i < window.Count(); ++i) {
            EXPECT_EQ(check.GetPath(i), window.GetPath(i)) << c.what;
            EXPECT_EQ(check.GetNotificationType(i), window.GetNotificationType(i)) << c.what << ", entry " << i;
        }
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
        ASSERT_EQ(read.Marks.has_value(), index >= 0) << c.what;
        if (index < 0)
            continue;
        const QStringList& names = window.LstFileAt(index).Names;
        TListing utf8; // the marks compare a listing's bytes, here UTF-8
        for (const QString& name : names) {
            const QByteArray bytes = name.toUtf8();
            const quint32 h = quorvane_names::FoldedHash(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                                         bytes.size(), [&] { return name; });
            EXPECT_TRUE(read.Marks->Contains(bytes, h, utf8)) << c.what << ": " << name.toStdString();
        }
        const QByteArray unlisted = "not_listed";
        EXPECT_FALSE(read.Marks->Contains(
            unlisted, quorvane_names::FoldedHash(reinterpret_cast<const unsigned char*>(unlisted.constData()),
                                                 unlisted.size(), [&] { return QString::fromLatin1(unlisted); }),
            utf8));
        if (read.FillNames)
            read.FillNames(run, read.Index);
        EXPECT_EQ(run.LstFileAt(index).Names, names) << c.what;
    }
}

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
    ASSERT_TRUE(WriteAll(path, QByteArray("[a.lst]\r\nId_0=x\0y\r\n", 19)));
    TListOfLstFiles files;
    try {
        LoadListFileFor(path, "a.lst", files);
        FAIL() << "a file with NUL bytes was read";
    } catch (const TQuorvaneError& e) {
        EXPECT_TRUE(ErrorText(e).contains(QDir::toNativeSeparators(path))) << e.what();
    }
    EXPECT_EQ(LoadListFileFor(dir.filePath("absent.ini"), "a.lst", files), -1);
    EXPECT_EQ(files.Count(), 0);
}

TEST(ListFile, PathsDifferingInTheCaseOfNonAsciiLettersStayTwoFiles)
{
    // Tracked paths are equal only up to the case of A-Z; the list file must not merge them.
    TListOfLstFiles files;
    files.AddLstFile(QStringLiteral("/fw/\u00C4pp.lst"), {QStringLiteral("upper"), QStringLiteral("u2")},
                     {}, {}, {}, {}, 1);
    files.AddLstFile(QStringLiteral("/fw/\u00E4pp.lst"), {QStringLiteral("lower")}, {}, {}, {}, {}, 0);
    ASSERT_EQ(files.Count(), 2);
    TIniImage ini;
    WriteListFile(ini, files);
    TListOfLstFiles again;
    RestoreListFile(FromBytes(ini.ToBytes()), again);
    ASSERT_EQ(again.Count(), 2);
    EXPECT_EQ(again.LstFileAt(0).Names, (QStringList{"upper", "u2"}));
    EXPECT_EQ(again.LstFileAt(0).NotificationType, 1u);
    EXPECT_EQ(again.LstFileAt(1).Names, QStringList{"lower"});
    EXPECT_EQ(again.LstFileAt(1).NotificationType, 0u);
}

} // namespace

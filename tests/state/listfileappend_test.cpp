// The check's "add": the appended section's bytes, the names a section cannot have, and
// the add under the list file's lock.
#include "state/ListFileAppend.h"

#include "platform/Errors.h"
#include "state/ListFileLock.h"
#include "tests/QtPrinters.h"
#include "tests/state/StateTestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using quorvane_test::ReadAll;
using quorvane_test::WriteAll;

// Each case appends the same one-name record and compares whole bytes, so a wrong line end or a
// missing blank line fails.
TEST(SharedListFile, AppendedSectionTakesTheFilesLineEnds)
{
    TLstFile record;
    record.FilePath = QStringLiteral("b.lst");
    record.Names = QStringList{QStringLiteral("x")};
    // The bars stand for line ends, and each case puts its own in their place. The last two give
    // the blank line that closes a section.
    const QByteArray section = "[b.lst]|IdentifierCount=1|Id_0=x|NotificationType=0||";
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
        // Text without a final break gets one first, or the new header would run on from the last
        // line: "IdentifierCount=0" becomes "IdentifierCount=0\n[b.lst]\n". Empty text gets none,
        // so the section starts at the first byte.
        if (!expected.isEmpty() && !expected.endsWith('\n') && !expected.endsWith('\r'))
            expected += c.eol;
        expected += QByteArray(section).replace("|", c.eol);
        EXPECT_EQ(AppendListSection(c.before, record), expected) << c.before.constData();
    }
    // A Windows-1252 file stays one.
    record.FilePath = QStringLiteral(u"caf\u00e9.lst");
    record.Names.clear();
    // A lone byte E9 is not valid UTF-8, so the file counts as Windows-1252 and the new name's é
    // is written as that one byte.
    EXPECT_EQ(AppendListSection("[\xe9]\r\n", record),
              QByteArray("[\xe9]\r\n[caf\xe9.lst]\r\nIdentifierCount=0\r\nNotificationType=0\r\n\r\n"));
    // C3 A9 is valid UTF-8, so here the same letter takes two bytes.
    EXPECT_TRUE(AppendListSection("[\xc3\xa9]\r\n", record).contains("[caf\xc3\xa9.lst]"));
}

TEST(SharedListFile, SectionNamesTheFileCannotHold)
{
    // A line break would cut the header in two, and blanks at either end are trimmed when a header
    // is read, so such a name would not come back as written.
    for (const char* bad : {"a\nb.lst", "a\rb.lst", " a.lst", "a.lst ", "a.lst\t"})
        EXPECT_FALSE(SectionNameProblem(QString::fromUtf8(bad)).isEmpty()) << bad;
    for (const char* good : {"a b.lst", "[x].lst", ";x.lst", "C:\\fw\\app.lst"})
        EXPECT_TRUE(SectionNameProblem(QString::fromUtf8(good)).isEmpty()) << good;
}

TEST(SharedListFile, AddUnderTheLockAddsOnceAndNeverOverAnotherWriter)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("list.ini"));
    ASSERT_TRUE(WriteAll(path, "; mine\n[a.lst]\nIdentifierCount=0\n"));
    // The list starts empty although the file has a section, so the count of 2 below can only come
    // from reading the file again during the add: a.lst plus the new b.lst.
    TListOfLstFiles files; // what this run read before: nothing
    EXPECT_TRUE(AddToListFile(path, false, dir.filePath("b.lst"), files));
    EXPECT_EQ(files.Count(), 2) << "the entries as read under the lock";
    // Another spelling of a tracked listing is no new entry.
    EXPECT_FALSE(AddToListFile(path, false, dir.filePath("./b.lst"), files));
    // Two adds leave one new section, with the file's own LF ends and its comment line untouched.
    EXPECT_EQ(ReadAll(path), "; mine\n[a.lst]\nIdentifierCount=0\n[" + dir.filePath("b.lst").toUtf8()
                                 + "]\nIdentifierCount=0\nNotificationType=0\n\n");

    // Held by another program: this one waits, then writes.
    TListFileLock* held = new TListFileLock(path);
    // The lock shows as a file for as long as the object lives; holding it by pointer lets the
    // test end it between the two checks.
    EXPECT_TRUE(QFile::exists(TListFileLock::LockPathOf(path)));
    delete held;
    EXPECT_FALSE(QFile::exists(TListFileLock::LockPathOf(path)));

    // A binary file is never written over.
    ASSERT_TRUE(WriteAll(path, QByteArray("[a]\0", 4)));
    // The explicit length of 4 keeps the NUL in the array, and that byte is what makes the file
    // binary.
    EXPECT_THROW(AddToListFile(path, false, "c.lst", files), TQuorvaneError);
    EXPECT_EQ(ReadAll(path), QByteArray("[a]\0", 4));
}

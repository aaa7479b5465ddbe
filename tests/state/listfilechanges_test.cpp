// The window's writes of the list file: sections written in place or afresh, and the
// save that applies only what this window changed.
#include "state/ListFileChanges.h"

#include "platform/IniImage.h"
#include "state/ListFileRead.h"
#include "tests/QtPrinters.h"
#include "tests/state/StateTestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using quorvane_test::FromBytes;

// One stored text is written twice from the same one-entry list, first over its existing sections
// and then after a clear, to show what each way leaves behind.
TEST(ListFile, UpdatingInPlaceKeepsOtherSectionsAndStaleKeysWhileErasingDropsThem)
{
    const QByteArray stored = "[C:\\a.lst]\r\nIdentifierCount=3\r\nId_0=x\r\nId_1=y\r\nId_2=z\r\n"
                              "NotificationType=0\r\n\r\n[C:\\removed.lst]\r\nIdentifierCount=1\r\n"
                              "Id_0=old\r\nNotificationType=1\r\n\r\n";
    TListOfLstFiles files;
    files.AddLstFile(QStringLiteral("C:\\a.lst"), {QStringLiteral("only")}, {}, {}, {}, {}, 1);

    TIniImage custom = FromBytes(stored);
    // Writing sets only the keys the entry needs: the count goes from 3 to 1 and Id_0 from x to
    // only, while Id_1, Id_2 and the section without an entry stay.
    WriteListFile(custom, files);
    TListOfLstFiles fromCustom;
    RestoreListFile(custom, fromCustom);
    ASSERT_EQ(fromCustom.Count(), 2); // the removed file comes back
    EXPECT_EQ(fromCustom.LstFileAt(0).Names, QStringList{"only"});
    EXPECT_EQ(fromCustom.LstFileAt(0).NotificationType, 1u);
    EXPECT_EQ(fromCustom.LstFileAt(1).FilePath, QStringLiteral("C:\\removed.lst"));
    // The stale key is harmless to a reader, since Id_2 lies beyond the count of 1 and the names
    // above came back as just one.
    EXPECT_TRUE(custom.ValueExists(QStringLiteral("C:\\a.lst"), QStringLiteral("Id_2")));

    TIniImage byDefault = FromBytes(stored);
    // Clearing has to come before the write; it is what drops the removed file's section and the
    // stale keys, so the bytes below hold one section.
    byDefault.Clear();
    WriteListFile(byDefault, files);
    EXPECT_EQ(byDefault.ToBytes(), QByteArray("[C:\\a.lst]\r\nIdentifierCount=1\r\nId_0=only\r\n"
                                              "NotificationType=1\r\n\r\n"));
}

} // namespace

using quorvane_test::ReadAll;
using quorvane_test::Tracked;
using quorvane_test::WriteAll;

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
    // The snapshot must be taken before the edits below, because the save tells this window's
    // changes by comparing the list with it.
    const TListFileSnapshot base = SnapshotOf(path, files);

    // Meanwhile another program adds a section and edits keep.lst.
    TIniImage other;
    other.LoadFromFile(path);
    other.WriteString(QStringLiteral("keep.lst"), QStringLiteral("Id_0"), QStringLiteral("theirs"));
    other.WriteInteger(QStringLiteral("theirs.lst"), QStringLiteral("IdentifierCount"), 0);
    // The image keeps this state after saving, and the loop below uses it again to put the file
    // back.
    other.SaveToFile(path);

    // This window edits edit.lst, removes drop.lst, adds new.lst.
    TLstFile edit = files.GetLstFile(1);
    edit.Names = QStringList{QStringLiteral("new")};
    files.SetLstFile(1, edit);
    // The indexes follow the file's order: keep.lst is 0, edit.lst 1 and drop.lst 2. The new entry
    // is added after the removal and so becomes index 2.
    files.DeleteLstFile(2);
    files.AddLstFile(QStringLiteral("new.lst"), {}, {}, {}, {}, {}, 1);

    for (const bool rewrite : {false, true}) {
        SCOPED_TRACE(rewrite);
        // Each pass starts from the other program's file; otherwise the second would run on the
        // first one's output, where Id_5 may already be gone.
        other.SaveToFile(path);
        const TListFileSnapshot after = SaveListFileChanges(path, rewrite, base, files);
        TIniImage ini;
        ini.LoadFromFile(path);
        // drop.lst goes because the base has it and the list does not. theirs.lst is in neither,
        // so it is not this window's to remove, and new.lst follows it at the end.
        EXPECT_EQ(ini.Sections(), (QStringList{"keep.lst", "edit.lst", "theirs.lst", "new.lst"}));
        EXPECT_EQ(ini.ReadString("keep.lst", "Id_0", {}), "theirs") << "unchanged here: kept as found";
        EXPECT_EQ(ini.ReadString("keep.lst", "Extra", {}), "1");
        EXPECT_EQ(ini.ReadString("edit.lst", "Id_0", {}), "new");
        // The default list file writes a changed section afresh, a custom one in place.
        EXPECT_EQ(ini.ValueExists("edit.lst", "Id_5"), !rewrite);
        // The default of -1 tells a missing key from the stored 1.
        EXPECT_EQ(ini.ReadInteger("new.lst", "NotificationType", -1), 1);
        // Three matches the window's own entries, while the file now holds four sections.
        EXPECT_EQ(after.Sections.size(), 3u);
    }
    // A base read from another file says nothing about this one: nothing is removed.
    const TListFileSnapshot elsewhere = SnapshotOf(dir.filePath("other.ini"), Tracked({{"drop.lst", {}}}));
    ASSERT_TRUE(WriteAll(path, "[drop.lst]\r\nIdentifierCount=0\r\n\r\n"));
    SaveListFileChanges(path, false, elsewhere, Tracked({}));
    EXPECT_EQ(ReadAll(path), "[drop.lst]\r\nIdentifierCount=0\r\n\r\n");
}

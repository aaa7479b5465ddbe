// Entries that name one listing twice: by text, by clean absolute path, by real path.
#include "state/ListFileDuplicates.h"

#include "tests/QtPrinters.h"
#include "tests/state/StateTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using quorvane_test::Tracked;
using quorvane_test::WriteAll;

// One file is reached through a real folder and through a link to it, so equal listings can have
// quite different texts.
TEST(SharedListFile, OneListingInTwoSectionsTheFirstIsItsEntry)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath("real/build"));
    ASSERT_TRUE(WriteAll(dir.filePath("real/build/app.lst"), "x"));
    ASSERT_TRUE(QFile::link(dir.filePath("real"), dir.filePath("link")));
    // The canonical form is needed because the temporary folder may itself lie behind a link.
    const QString real = QFileInfo(dir.filePath("real/build/app.lst")).canonicalFilePath();
    const QString viaLink = dir.filePath("link/build/app.lst");
    const TListOfLstFiles files = Tracked({{viaLink, {}}, {real, {}}, {"other.lst", {}}, {real.toUpper(), {}}});
    for (const QString& spelling : {viaLink, real, dir.filePath("link/build/../build/app.lst")})
        EXPECT_EQ(files.IndexOfPath(spelling), 0) << spelling.toStdString();
    // A relative name with no file behind it is still found, by its text.
    EXPECT_EQ(files.IndexOfPath("other.lst"), 2);
    // The case-folded entry names the same listing only by text.
    const auto pairs = DuplicateEntries(files);
    // Pairs give the first entry and a later one. Entry 3 matches entry 1 but for case, and entry
    // 1 is the same listing as entry 0, so 3 is reported against 0 and there is no pair {1, 3}.
    EXPECT_EQ(pairs, (std::vector<std::pair<int, int>>{{0, 1}, {0, 3}}));
    EXPECT_EQ(DuplicateEntryWarning("l.ini", files, pairs[0]),
              "The list file \"l.ini\" names one listing in two sections, \"[" + viaLink + "]\" and \"[" + real
                  + "]\"; the first one is used.");
    EXPECT_TRUE(SameListingPath(viaLink, real));
    EXPECT_FALSE(SameListingPath(viaLink, dir.filePath("real/build/other.lst")));
}

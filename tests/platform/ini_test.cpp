/*
 * Checks three ways of handling INI text: reading it into a TIniImage, writing that image back out
 * in normalized form, and editing the original text through TIniTextEdit so that untouched lines
 * survive. Much of the checking is table driven: a case struct holds input and expected result, a
 * TEST_P body applies them, and an INSTANTIATE_TEST_SUITE_P lists the rows. Image tests start from
 * bytes or an empty image, and compare lookups or the bytes given by ToBytes. File tests work
 * inside a temporary folder, and the save cases change its permissions and run the save as an
 * unprivileged user, so there the order of creating, restricting, saving and restoring matters.
 */
#include "platform/Errors.h"
#include "platform/IniImage.h"
#include "platform/IniTextEdit.h"
#include "tests/QtPrinters.h"
#include "tests/platform/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <optional>
#include <ostream>

namespace {

// Loads into a fresh image, so what a test sees comes from its bytes alone and not from an earlier
// load.
TIniImage FromBytes(const QByteArray& bytes)
{
    TIniImage ini;
    ini.LoadFromBytes(bytes);
    return ini;
}

// ---------------------------------------------------------------- reading rules

struct TReadCase {
    // Also becomes the gtest parameter name, so it must be unique in the table and use only
    // letters, digits and underscores.
    const char* name;
    // Raw file bytes, which need not be UTF-8: the loader under test has to find the encoding
    // itself.
    QByteArray bytes;
    // Section and key are UTF-8 here and are turned into QString by the test, independently of how
    // the file bytes get decoded.
    const char* section;
    const char* key;
    // An empty QString is different from nullopt: "K=" must exist with an empty value, while a
    // bare "K" line must not exist at all.
    std::optional<QString> expected; // nullopt: the key must be absent
};

// gtest finds this overload through the type's namespace and prints the row's name in failures
// instead of a dump of the struct.
void PrintTo(const TReadCase& c, std::ostream* os) { *os << c.name; }

class IniReadRules : public testing::TestWithParam<TReadCase> {};

TEST_P(IniReadRules, ReadsTheValue)
{
    const TReadCase& c = GetParam();
    const TIniImage ini = FromBytes(c.bytes);
    const QString section = QString::fromUtf8(c.section);
    const QString key = QString::fromUtf8(c.key);
    // Existence and value are checked separately, because a key that is wrongly reported present
    // could still read as the default. No row expects the text "<default>", so falling back cannot
    // pass for a value that was found.
    EXPECT_EQ(ini.ValueExists(section, key), c.expected.has_value());
    EXPECT_EQ(ini.ReadString(section, key, QStringLiteral("<default>")),
              c.expected.value_or(QStringLiteral("<default>")));
}

// Names match without regard to the case of A-Z only, so the bytes of a non-ASCII letter must
// agree. One invalid UTF-8 byte makes the whole input Windows-1252: in "caf\xE9 \x80" the bytes
// read as U+00E9 and U+20AC. A value starts after the first equals sign, so "K=a=b" gives "a=b".
// Literals such as "\xC3\x9C" "ber" are split because b and e are hex digits and would otherwise
// extend the escape.
INSTANTIATE_TEST_SUITE_P(
    Table, IniReadRules,
    testing::Values(
        TReadCase{"section_and_key_ignore_case", "[Settings]\r\nAutoClose=1\r\n", "SETTINGS",
                  "autoclose", QStringLiteral("1")},
        TReadCase{"ascii_case_of_non_ascii_names_ignored", "[\xC3\x84rger]\r\n\xC3\x9C" "ber=1\r\n",
                  "\xC3\x84RGER", "\xC3\x9C" "BER", QStringLiteral("1")},
        // Section names are listing paths, which are told apart by the case of
        // anything but A-Z: C:\\\xC3\x84.lst and C:\\\xC3\xA4.lst are two tracked files.
        TReadCase{"non_ascii_letters_keep_their_case", "[\xC3\x84rger]\r\nK=1\r\n",
                  "\xC3\xA4rger", "K", std::nullopt},
        TReadCase{"blanks_around_line_name_key_value",
                  "  [  Window  ]  \r\n \t Left  =  12 \t \r\n", "Window", "Left",
                  QStringLiteral("12")},
        TReadCase{"blanks_inside_value_kept", "[S]\r\nK = a  b \r\n", "S", "K",
                  QStringLiteral("a  b")},
        TReadCase{"comment_line_skipped", "[S]\r\n;K=1\r\n", "S", "K", std::nullopt},
        TReadCase{"indented_comment_skipped", "[S]\r\n   ; K=1\r\n", "S", "K", std::nullopt},
        TReadCase{"comment_does_not_end_section", "[S]\r\n; note\r\nK=2\r\n", "S", "K",
                  QStringLiteral("2")},
        TReadCase{"duplicate_key_first_wins", "[S]\r\nK=first\r\nk=second\r\n", "S", "K",
                  QStringLiteral("first")},
        TReadCase{"repeated_section_joins_first", "[S]\r\nA=1\r\n[T]\r\n[s]\r\nB=2\r\n", "S",
                  "B", QStringLiteral("2")},
        TReadCase{"repeated_section_keeps_first_value", "[S]\r\nA=1\r\n[s]\r\nA=2\r\n", "S",
                  "A", QStringLiteral("1")},
        TReadCase{"no_final_line_break", "[S]\r\nK=last", "S", "K", QStringLiteral("last")},
        TReadCase{"lf_only", "[S]\nA=1\nK=2", "S", "K", QStringLiteral("2")},
        TReadCase{"cr_only", "[S]\rA=1\rK=2\r", "S", "K", QStringLiteral("2")},
        TReadCase{"windows1252_when_not_utf8", "[S]\r\nK=caf\xE9 \x80\r\n", "S", "K",
                  QStringLiteral("caf\u00E9 \u20AC")},
        TReadCase{"utf8_when_valid", "[S]\r\nK=caf\xC3\xA9\r\n", "S", "K",
                  QStringLiteral("caf\u00E9")},
        TReadCase{"utf8_bom_dropped", "\xEF\xBB\xBF[S]\r\nK=1\r\n", "S", "K",
                  QStringLiteral("1")},
        TReadCase{"value_may_hold_equals", "[S]\r\nK=a=b\r\n", "S", "K", QStringLiteral("a=b")},
        TReadCase{"empty_value_exists", "[S]\r\nK=\r\n", "S", "K", QString()},
        TReadCase{"line_without_equals_skipped", "[S]\r\nK\r\n", "S", "K", std::nullopt},
        TReadCase{"key_before_any_section_ignored", "K=1\r\n[S]\r\n", "S", "K", std::nullopt},
        TReadCase{"path_as_section_name", "[C:\\Work\\[x]\\a.lst]\r\nK=1\r\n",
                  "c:\\work\\[x]\\A.LST", "K", QStringLiteral("1")},
        TReadCase{"missing_section", "[S]\r\nK=1\r\n", "T", "K", std::nullopt}),
    [](const testing::TestParamInfo<TReadCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- integers and booleans

struct TIntCase {
    // Placed after "V=" as it stands, so an empty text makes a key that exists but has no number
    // in it.
    const char* text;
    // A number too large for qint64 counts as no integer: it gives the default and is not clamped
    // or wrapped.
    std::optional<qint64> expected; // nullopt: not an integer, the default is read
};

class IniIntegers : public testing::TestWithParam<TIntCase> {};

TEST_P(IniIntegers, ReadIntegerAndBool)
{
    const TIntCase& c = GetParam();
    const TIniImage ini = FromBytes(QByteArray("[S]\r\nV=") + c.text + "\r\n");
    // No row expects this number, so a parse that wrongly falls back to the default cannot look
    // like a correct result.
    constexpr qint64 def = -4242;
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("V"), def),
              c.expected.value_or(def))
        << "value \"" << c.text << '"';
    // Booleans: any integer other than 0 is on; a non-integer gives the default.
    for (bool boolDefault : {false, true}) {
        // Traced: "-1" is on and "0" is off under either default, while "abc" gives false for
        // default false and true for default true. Both defaults are needed to tell a real off
        // from a fallback.
        const bool expected = c.expected ? *c.expected != 0 : boolDefault;
        EXPECT_EQ(ini.ReadBool(QStringLiteral("S"), QStringLiteral("V"), boolDefault), expected)
            << "value \"" << c.text << "\" default " << boolDefault;
    }
}

// A sign may stand before a hex prefix, so "-$10" is -16, and leading zeros do not mean octal, so
// "007" is 7. The limits are tested from both sides: 9223372036854775807 is read, one more is
// refused. A prefix or sign without digits, trailing characters and the non-ASCII digit in the
// last row are refused too.
INSTANTIATE_TEST_SUITE_P(
    Table, IniIntegers,
    testing::Values(TIntCase{"0", 0}, TIntCase{"1", 1}, TIntCase{"7", 7}, TIntCase{"-1", -1},
                    TIntCase{"+5", 5}, TIntCase{"007", 7}, TIntCase{"0x1F", 31},
                    TIntCase{"0X1f", 31}, TIntCase{"$ff", 255}, TIntCase{"$0", 0},
                    TIntCase{"-$10", -16}, TIntCase{"2147483647", 2147483647},
                    TIntCase{"9223372036854775807", std::numeric_limits<qint64>::max()},
                    TIntCase{"-9223372036854775808", std::numeric_limits<qint64>::min()},
                    TIntCase{"9223372036854775808", std::nullopt},
                    TIntCase{"99999999999999999999", std::nullopt},
                    TIntCase{"0x10000000000000000", std::nullopt}, TIntCase{"", std::nullopt},
                    TIntCase{"abc", std::nullopt}, TIntCase{"12abc", std::nullopt},
                    TIntCase{"1.5", std::nullopt}, TIntCase{"1 2", std::nullopt},
                    TIntCase{"0x", std::nullopt}, TIntCase{"$", std::nullopt},
                    TIntCase{"-", std::nullopt}, TIntCase{"0xG", std::nullopt},
                    TIntCase{"true", std::nullopt}, TIntCase{"\xD9\xA3", std::nullopt}));

// A plain TEST can share the name IniIntegers with the fixture because the parameterized runs are
// registered as Table/IniIntegers, so gtest does not see two fixture classes in one suite.
TEST(IniIntegers, MissingKeyOrSectionGivesDefault)
{
    // V exists in S, so the lookup of V in T also shows that a key is not borrowed from another
    // section.
    const TIniImage ini = FromBytes("[S]\r\nV=1\r\n");
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("W"), 17), 17);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("T"), QStringLiteral("V"), 17), 17);
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("S"), QStringLiteral("W"), true));
}

// ---------------------------------------------------------------- writing and order

TEST(IniWriting, WritesCrLfWithAnEmptyLineAfterEachSection)
{
    // The first write to an unknown section or key creates it, and creation order is output order:
    // Window comes before Settings although it sorts after it.
    TIniImage ini;
    ini.WriteInteger(QStringLiteral("Window"), QStringLiteral("Left"), -8);
    ini.WriteBool(QStringLiteral("Settings"), QStringLiteral("AutoClose"), true);
    ini.WriteBool(QStringLiteral("Settings"), QStringLiteral("SaveHeaders"), false);
    ini.WriteString(QStringLiteral("Settings"), QStringLiteral("UserDefinedFile"),
                    QStringLiteral("C:\\r\u00E9port.txt"));
    // An empty value still writes its line, "K=", so the key exists after the next load.
    ini.WriteString(QStringLiteral("Empty"), QStringLiteral("K"), QString());
    EXPECT_EQ(ini.ToBytes(), QByteArray("[Window]\r\nLeft=-8\r\n\r\n"
                                        "[Settings]\r\nAutoClose=1\r\nSaveHeaders=0\r\n"
                                        "UserDefinedFile=C:\\r\xC3\xA9port.txt\r\n\r\n"
                                        "[Empty]\r\nK=\r\n\r\n"));
}

// Covers the three outcomes of a write: an existing key changes where it stands, a new key goes to
// the end of its section, and a new section goes to the end of the file.
TEST(IniWriting, UpdatesInPlaceKeepingOrderCaseAndUnknownKeys)
{
    TIniImage ini = FromBytes("; header comment\r\n[b]\r\nZeta=1\r\nUnknown=keep me\r\nalpha=2\r\n"
                              "[a]\r\nx=1\r\n");
    // Both names differ in case from the stored "b" and "Zeta". The write must find that entry and
    // not add a second one beside it.
    ini.WriteString(QStringLiteral("B"), QStringLiteral("ZETA"), QStringLiteral("9"));
    ini.WriteString(QStringLiteral("b"), QStringLiteral("new"), QStringLiteral("3"));
    ini.WriteString(QStringLiteral("c"), QStringLiteral("y"), QStringLiteral("4"));
    // The stored spelling of an existing section or key stays; comments are not kept.
    EXPECT_EQ(ini.ToBytes(), QByteArray("[b]\r\nZeta=9\r\nUnknown=keep me\r\nalpha=2\r\nnew=3\r\n\r\n"
                                        "[a]\r\nx=1\r\n\r\n"
                                        "[c]\r\ny=4\r\n\r\n"));
    EXPECT_EQ(ini.Sections(), (QStringList{"b", "a", "c"}));
    // Keys come back in file order with their stored spelling, even though the section is asked
    // for as "B".
    EXPECT_EQ(ini.Keys(QStringLiteral("B")), (QStringList{"Zeta", "Unknown", "alpha", "new"}));
}

TEST(IniWriting, RoundTripThroughBytesIsExact)
{
    TIniImage ini;
    // Three sections of four keys. The section names need UTF-8, and the values hold an equals
    // sign with blanks around it, which must survive the split at the first equals sign.
    for (int s = 0; s < 3; ++s)
        for (int k = 0; k < 4; ++k)
            ini.WriteString(QStringLiteral("Sec%1 \u00FC\u20AC").arg(s), QStringLiteral("Id_%1").arg(k),
                            QStringLiteral("v%1 \u00E9 = x").arg(k));
    const QByteArray bytes = ini.ToBytes();
    const TIniImage again = FromBytes(bytes);
    EXPECT_EQ(again.Sections(), ini.Sections());
    // SEC2 and id_3 differ from the written names only in A-Z case. The two non-ASCII characters
    // are given exactly as written, since they are not case-folded.
    EXPECT_EQ(again.ReadString(QStringLiteral("SEC2 \u00FC\u20AC"), QStringLiteral("id_3"), {}),
              QStringLiteral("v3 \u00E9 = x"));
    // Output is already in normal form, so loading and writing it again must not change a byte.
    EXPECT_EQ(again.ToBytes(), bytes);
}

// Keys and values are pieces of one text that grows with every write: what was read
// before the writes must stay as it was, and the entries walk in file order.
TEST(IniWriting, ManyWritesAfterALoadKeepEveryEntry)
{
    TIniImage ini = FromBytes("[S]\r\nk0=v0\r\nK1=v1\r\n[T]\r\nx=1\r\n");
    for (int round = 0; round < 200; ++round) {
        // The value is read before the write replaces it, so each round makes it one plus sign
        // longer: "v0" ends with 200 of them.
        ini.WriteString(QStringLiteral("S"), QStringLiteral("k0"), ini.ReadString("s", "K0", {}) + "+");
        // Rewrites K1 with its own value under another spelling. This must neither add a key nor
        // change the stored name, which the walk below expects as "K1".
        ini.WriteString(QStringLiteral("s"), QStringLiteral("k1"), ini.ReadString("S", "k1", {})); // unchanged
        // Spreads the new keys over three sections: U0 and U1 get 67 each (U1 takes rounds 1, 4,
        // ... 199) and U2 gets 66.
        ini.WriteString(QStringLiteral("U%1").arg(round % 3), QStringLiteral("n%1").arg(round), "w");
    }
    EXPECT_EQ(ini.ReadString("S", "k0", {}), "v0" + QString(200, u'+'));
    QStringList walked;
    // The callback receives views, so it copies key and value into strings of its own before the
    // walk moves on.
    ini.ForEachEntry("s", [&](QStringView key, QStringView value) { walked << key.toString() + "=" + value.toString(); });
    EXPECT_EQ(walked, (QStringList{"k0=v0" + QString(200, u'+'), "K1=v1"}));
    EXPECT_EQ(ini.KeyCount("u1"), 67);
    EXPECT_EQ(ini.ReadString("T", "x", {}), "1");
    // The many updates must leave nothing behind that a fresh load would order or read
    // differently.
    EXPECT_EQ(FromBytes(ini.ToBytes()).ToBytes(), ini.ToBytes());
}

// Erasing the first section moves the later ones up, so a lookup that still used the old positions
// would miss B and C or mix them up.
TEST(IniWriting, EraseSectionKeepsTheOthersFindable)
{
    TIniImage ini = FromBytes("[A]\r\nk=1\r\n[B]\r\nk=2\r\n[C]\r\nk=3\r\n");
    ini.EraseSection(QStringLiteral("a"));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("A")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("B"), QStringLiteral("k"), {}), QStringLiteral("2"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("C"), QStringLiteral("k"), {}), QStringLiteral("3"));
    // The write after the erase must land in the existing C. With a stale position it could go
    // elsewhere or make a second section.
    ini.WriteString(QStringLiteral("c"), QStringLiteral("k"), QStringLiteral("4"));
    EXPECT_EQ(ini.ToBytes(), QByteArray("[B]\r\nk=2\r\n\r\n[C]\r\nk=4\r\n\r\n"));
    ini.EraseSection(QStringLiteral("missing")); // no effect

    ini.Clear();
    EXPECT_TRUE(ini.Sections().isEmpty());
    EXPECT_EQ(ini.ToBytes(), QByteArray());
}

// A load is not a merge: the section from the first load must be gone after the second.
TEST(IniWriting, LoadReplacesEarlierContent)
{
    TIniImage ini = FromBytes("[Old]\r\nk=1\r\n");
    ini.LoadFromBytes("[New]\r\nk=2\r\n");
    EXPECT_EQ(ini.Sections(), QStringList{"New"});
}

// ---------------------------------------------------------------- files

TEST(IniFiles, AbsentFileReadsEmptyAndAFolderIsAnErrorNamingIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The image starts with content, so an empty result shows that loading an absent file clears
    // it and does not just leave the image alone.
    TIniImage ini = FromBytes("[Old]\r\nk=1\r\n");
    ini.LoadFromFile(dir.filePath(QStringLiteral("absent.ini")));
    EXPECT_TRUE(ini.Sections().isEmpty());

    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.ini")));
    const QString folder = dir.filePath(QStringLiteral("folder.ini"));
    try {
        ini.LoadFromFile(folder);
        // FAIL() records the failure and returns from the test, so it is reached only if no
        // exception came. An exception of another type is not caught here and fails the test as
        // well.
        FAIL() << "a folder read as an INI file";
    } catch (const TQuorvaneError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("folder.ini"))) << e.Message().toStdString();
    }
}

TEST(IniFiles, NulBytesAreRefusedNamingTheFile)
{
    // A binary file, or one an editor saved as UTF-16, would read as next to nothing,
    // and the next save would replace it with that.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Quorvane.ini"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Twelve bytes: the UTF-16 little-endian mark followed by "[a]", CR and LF at two bytes each.
    // The length is given because the literal would otherwise end at its first NUL, after three
    // bytes.
    f.write(QByteArray("\xFF\xFE[\0a\0]\0\r\0\n\0", 12));
    // Closing flushes QFile's buffer. Without it the load could find an empty file, with no NUL
    // byte to refuse.
    f.close();
    TIniImage ini = FromBytes("[Old]\r\nk=1\r\n");
    try {
        ini.LoadFromFile(path);
        FAIL() << "a file with NUL bytes read as an INI file";
    } catch (const TQuorvaneError& e) {
        EXPECT_TRUE(e.Message().contains(QDir::toNativeSeparators(path))) << e.Message().toStdString();
    }
}

// The section is a path with a colon and a backslash and the value is not ASCII, so the file must
// carry both through unchanged. Comparing ToBytes covers names, values and order at once.
TEST(IniFiles, SaveThenLoadGivesTheSameImage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("state.ini"));
    TIniImage ini;
    ini.WriteString(QStringLiteral("C:\\a.lst"), QStringLiteral("Id_0"), QStringLiteral("g\u00E4"));
    ini.SaveToFile(path);
    TIniImage again;
    again.LoadFromFile(path);
    EXPECT_EQ(again.ToBytes(), ini.ToBytes());
}

TEST(IniFiles, TenThousandKeysInOneSection)
{
    // Guards the per-section index: every key must be found, the first of a
    // duplicate kept, and the order intact.
    QByteArray bytes = "[C:\\big.lst]\r\nIdentifierCount=10000\r\n";
    for (int j = 0; j < 10000; ++j)
        bytes += "Id_" + QByteArray::number(j) + "=name" + QByteArray::number(j) + "\r\n";
    // Same key as Id_5 apart from case, and last in the file. It must not replace "name5", raise
    // the count or show up as the last key.
    bytes += "ID_5=duplicate\r\n";
    const TIniImage ini = FromBytes(bytes);
    const QString s = QStringLiteral("c:\\BIG.lst");
    // 10000 identifiers and IdentifierCount make 10001; the duplicate does not count.
    EXPECT_EQ(ini.Keys(s).size(), 10001);
    EXPECT_EQ(ini.KeyCount(s), 10001);
    EXPECT_EQ(ini.KeyCount(QStringLiteral("absent")), 0);
    EXPECT_EQ(ini.ReadString(s, QStringLiteral("id_5"), {}), QStringLiteral("name5"));
    EXPECT_EQ(ini.ReadString(s, QStringLiteral("Id_9999"), {}), QStringLiteral("name9999"));
    EXPECT_EQ(ini.Keys(s).last(), QStringLiteral("Id_9999"));
}

// ---------------------------------------------------------------- saving where files cannot be created

struct TSaveCase {
    const char* name;
    // In each row owner, group and others get the same bits, so the outcome does not depend on
    // which of them the saving user falls under.
    mode_t folderMode;
    mode_t fileMode;
    bool saved;   // the new content reached the file
    bool inPlace; // the file kept its inode (written in place, not replaced)
};

void PrintTo(const TSaveCase& c, std::ostream* os) { *os << c.name; }

// Each row pairs a folder mode with a file mode, because creating a replacement needs write access
// to the folder, while writing in place needs it on the file.
class IniSaveFallback : public testing::TestWithParam<TSaveCase> {};

TEST_P(IniSaveFallback, AtomicWhereItCanInPlaceWhereItMust)
{
    using namespace quorvane_test;
    const TSaveCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(SetMode(dir.path(), 0755)); // the unprivileged user must reach the folder
    const QString folder = dir.filePath(QStringLiteral("program"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("program")));
    const QString path = QDir(folder).filePath(QStringLiteral("Quorvane.ini"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Old]\r\nk=1\r\n");
    }
    // Taken before the save. A new file that is created beside the old one and then takes its name
    // has another inode, while writing in place keeps this one.
    const ino_t before = InodeOf(path);
    // The modes are set only now, because the file had to be created and filled while the folder
    // still allowed it.
    ASSERT_TRUE(SetMode(path, c.fileMode));
    ASSERT_TRUE(SetMode(folder, c.folderMode));

    TIniImage ini = FromBytes("[New]\r\nk=2\r\n");
    // The lambda reports through its return value: an empty string for a save that worked,
    // otherwise a message. An empty optional means that the lambda was not run as the unprivileged
    // user.
    const std::optional<QString> error = RunUnprivileged([&]() -> QString {
        // A 0555 folder lacks the S_IWOTH bit, so the row makes sense only if creating files there
        // really fails. If it does not, the result would say nothing about the fallback, so the
        // test stops with this message.
        if (!(c.folderMode & S_IWOTH) && CanCreateIn(folder))
            return QStringLiteral("precondition: the folder lets this user create files");
        try {
            ini.SaveToFile(path);
            return {};
        } catch (const TQuorvaneError& e) {
            // An exception without text must not come back as an empty string, which would read as
            // a successful save.
            return e.Message().isEmpty() ? QStringLiteral("(empty message)") : e.Message();
        }
    });
    // Restored before the first assertion that can leave the test, so that the temporary folder
    // can be removed even after a failure.
    SetMode(folder, 0755);
    ASSERT_TRUE(error.has_value()) << "the unprivileged run did not happen";
    ASSERT_FALSE(error->startsWith(QStringLiteral("precondition"))) << error->toStdString();

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray content = f.readAll();
    if (c.saved) {
        EXPECT_TRUE(error->isEmpty()) << error->toStdString();
        // One more CR LF than in the bytes loaded above, since writing an image puts an empty line
        // after the section.
        EXPECT_EQ(content, QByteArray("[New]\r\nk=2\r\n\r\n"));
        EXPECT_EQ(InodeOf(path) == before, c.inPlace);
    } else {
        // A failed save must name the file and leave its old content whole, not cut short or
        // empty.
        EXPECT_TRUE(error->contains(QDir::toNativeSeparators(path))) << error->toStdString();
        EXPECT_EQ(content, QByteArray("[Old]\r\nk=1\r\n"));
    }
    EXPECT_FALSE(QDir(folder).entryList(QDir::Files).size() > 1) << "a temporary was left behind";
}

// With 0777 the folder accepts a new file, so the inode changes. With 0555 and 0666 only the
// existing file can be written, so the inode stays. With 0555 and 0444 neither way is open and the
// save must throw.
INSTANTIATE_TEST_SUITE_P(
    Table, IniSaveFallback,
    testing::Values(
        TSaveCase{"writable_folder_replaces_atomically", 0777, 0666, true, false},
        // a read-only program folder with a writable Quorvane.ini, a modify-only share
        TSaveCase{"folder_without_create_right_writes_in_place", 0555, 0666, true, true},
        TSaveCase{"neither_right_fails_naming_the_file", 0555, 0444, false, false}),
    [](const testing::TestParamInfo<TSaveCase>& info) { return std::string(info.param.name); });

} // namespace

// ---------------------------------------------------------------- editing in place

namespace {

// One edit of a text. Unlike an image, TIniTextEdit must keep comments, blanks and line ends, so
// before and after are compared byte for byte.
struct TEditCase {
    const char* name;
    QByteArray before;
    // The calls to make on the editor. A row may make several, which shows how a later call builds
    // on an earlier one.
    std::function<void(TIniTextEdit&)> edit;
    QByteArray after;
};

// gtest prints parameters through this operator, so a failure shows the case's name.
std::ostream& operator<<(std::ostream& os, const TEditCase& c)
{
    return os << c.name;
}

class IniTextEditing : public ::testing::TestWithParam<TEditCase> {};

// Holds what an image would drop or rewrite: comments, one of them indented, blanks around an
// equals sign, and lone LF line ends.
const QByteArray kTeamFile = "; team settings\n[A]\nx=1\n  ; keep me\nunknown = kept\n\n[B]\ny=2\n";

} // namespace

TEST_P(IniTextEditing, TouchesOnlyTheChangedLines)
{
    const TEditCase& c = GetParam();
    TIniTextEdit edit(c.before);
    c.edit(edit);
    EXPECT_EQ(edit.ToBytes(), c.after);
    // Changed() has to follow the content and not the number of calls: setting x to the "1" it
    // already holds leaves it false.
    EXPECT_EQ(edit.Changed(), c.before != c.after);
}

// A new key goes after the section's last entry and before the empty line that follows it, or
// after the key named in the fourth argument. New lines take the file's own line ends, with CR LF
// for an empty file. Erasing A also removes its inner comment and empty line but keeps the comment
// above its head. In the last row Windows-1252 has no place for U+4E2D, so the whole text is
// encoded again and the old \xE9 becomes \xC3\xA9.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniTextEditing,
    ::testing::Values(
        TEditCase{"same value: not a change", kTeamFile,
                  [](TIniTextEdit& e) { e.SetValue("a", "X", "1"); }, kTeamFile},
        TEditCase{"a value: its line only, key as spelled", kTeamFile,
                  [](TIniTextEdit& e) { e.SetValue("b", "Y", "3"); },
                  "; team settings\n[A]\nx=1\n  ; keep me\nunknown = kept\n\n[B]\ny=3\n"},
        TEditCase{"a new key after the section's last entry", kTeamFile,
                  [](TIniTextEdit& e) { e.SetValue("A", "z", "9"); },
                  "; team settings\n[A]\nx=1\n  ; keep me\nunknown = kept\nz=9\n\n[B]\ny=2\n"},
        TEditCase{"a new section at the end, in the file's line ends", kTeamFile,
                  [](TIniTextEdit& e) {
                      // The first call creates [C] with an empty line after its entry. The second
                      // must put l directly after k, before that empty line.
                      e.SetValue("C", "k", "v");
                      e.SetValue("C", "l", "w");
                  },
                  "; team settings\n[A]\nx=1\n  ; keep me\nunknown = kept\n\n[B]\ny=2\n[C]\nk=v\nl=w\n\n"},
        TEditCase{"a new key right after the one named", "[A]\nx=1\ny=2\n",
                  [](TIniTextEdit& e) { e.SetValue("A", "n", "5", "X"); }, "[A]\nx=1\nn=5\ny=2\n"},
        TEditCase{"a last line without its end gets one before new lines", "[A]\r\nx=1",
                  [](TIniTextEdit& e) { e.SetValue("A", "y", "2"); }, "[A]\r\nx=1\r\ny=2\r\n"},
        TEditCase{"an empty file gets CR LF", "",
                  [](TIniTextEdit& e) { e.SetValue("S", "k", "1"); }, "[S]\r\nk=1\r\n\r\n"},
        TEditCase{"erase: head to the next head", kTeamFile,
                  [](TIniTextEdit& e) { e.EraseSection("a"); }, "; team settings\n[B]\ny=2\n"},
        TEditCase{"clear: entries go, comments stay, new ones after the head", kTeamFile,
                  [](TIniTextEdit& e) {
                      // Clearing leaves the head and the comment but no entry to follow, so the
                      // new key goes right below the head, above the comment.
                      e.ClearSection("A");
                      e.SetValue("A", "n", "1");
                  },
                  "; team settings\n[A]\nn=1\n  ; keep me\n\n[B]\ny=2\n"},
        TEditCase{"the first of a repeated key is the one read and written", "[A]\nk=1\nk=2\n",
                  [](TIniTextEdit& e) { e.SetValue("A", "k", "3"); }, "[A]\nk=3\nk=2\n"},
        TEditCase{"Windows-1252 stays so", "[A]\nk=caf\xE9\n",
                  [](TIniTextEdit& e) { e.SetValue("A", "n", QStringLiteral("na\u00EFve")); },
                  "[A]\nk=caf\xE9\nn=na\xEFve\n"},
        TEditCase{"Windows-1252 that cannot hold the text turns UTF-8", "[A]\nk=caf\xE9\n",
                  [](TIniTextEdit& e) { e.SetValue("A", "n", QStringLiteral("\u4E2D")); },
                  "[A]\nk=caf\xC3\xA9\nn=\xE4\xB8\xAD\n"}),
    [](const ::testing::TestParamInfo<TEditCase>& info) {
        // gtest allows only letters, digits and underscores in names, so other characters become
        // underscores: "same value: not a change" turns into "same_value__not_a_change". Case
        // names must still differ after this. The cast is needed because isalnum is undefined for
        // negative char values.
        std::string name;
        for (const char* p = info.param.name; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// Debug information of real GCC builds (examples/elf/debug*.elf, from examples/elf/src/debug;
// the entries expected here are those llvm-dwarfdump shows, recorded beside the files):
// where each object is declared, its type as spelled, the alignment that type certainly
// needs, packed members, the names it gives, and damaged debug information.

#include "elf/DebugInfo.h"
#include "elf/ElfReader.h"
#include "listing/Listing.h"
#include "tests/QtPrinters.h"
#include "tests/elf/CompiledFirmware.h"
#include "tests/elf/ZeroedSection.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <tuple>

namespace {

using namespace quorvane_test;

QString Fixture(const char* name)
{
    return QStringLiteral(QUORVANE_SOURCE_DIR "/examples/elf/") + QLatin1String(name);
}

// What the reader says about one object, by its name.
struct TFacts {
    QString OldName;
    QString File; // relative to /src/fixture/src/debug, where the build maps its folder
    quint32 Line = 0;
    QString Type;
    std::optional<quint32> Alignment;
    bool Cxx = false;
    bool operator==(const TFacts&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TFacts& f)
{
    return os << "{old=\"" << f.OldName.toStdString() << "\" " << f.File.toStdString() << ":" << f.Line
              << " type=\"" << f.Type.toStdString() << "\" align="
              << (f.Alignment ? std::to_string(*f.Alignment) : std::string("?")) << " cxx=" << f.Cxx << "}";
}

const QString kRoot = QStringLiteral("/src/fixture/src/debug/");

std::map<QString, TFacts> FactsOf(const TElfObjects& objects)
{
    std::map<QString, TFacts> out;
    for (size_t i = 0; i < objects.Objects.size(); ++i) {
        const TElfObject& o = objects.Objects[i];
        TFacts f;
        f.OldName = objects.OldName(i);
        if (o.Debug != kNoDebugIndex) {
            const TDebugInfo& d = objects.Debug;
            const TDebugVariable& v = d.Variables[o.Debug];
            f.File = v.File == kNoDebugIndex ? QString() : d.Files[v.File];
            if (f.File.startsWith(kRoot))
                f.File = f.File.mid(kRoot.size());
            f.Line = v.Line;
            f.Type = v.Type == kNoDebugIndex ? QString() : d.Types[v.Type].Text;
            f.Alignment = d.Alignment(v);
            f.Cxx = v.Unit != kNoDebugIndex && d.Units[v.Unit].Cxx;
        }
        out[o.Name] = f;
    }
    return out;
}

const std::optional<quint32> kUnknown;

// Every object of src/debug as all three builds describe it; the pointer's size is the
// target's.
std::map<QString, TFacts> Expected(quint32 pointer)
{
    return {
        {"g_half", {"", "main.c", 4, "uint16_t", 2, false}},
        {"g_bytes", {"", "main.c", 5, "uint8_t[13]", 1, false}},
        // Not packed, but nothing in the entries tells it from a packed twin.
        {"g_frame", {"", "main.c", 6, "struct Frame", kUnknown, false}},
        {"g_word", {"", "main.c", 7, "u32_byte", 4, false}},
        {"k_table", {"", "main.c", 8, "const uint32_t[4]", 4, false}},
        {"g_port", {"", "main.c", 9, "volatile uint16_t *", pointer, false}},
        // Letter case makes two names: no "#2" for the second.
        {"g_flag", {"", "main.c", 10, "uint8_t", 1, false}},
        {"g_Flag", {"g_Flag #2", "main.c", 11, "uint8_t", 1, false}},
        // Packed, as the offset of its member shows: alignment 1, typedef'd or not.
        {"g_wireA", {"", "main.c", 15, "struct Wire", 1, false}},
        {"g_wireB", {"", "main.c", 16, "Wire_t", 1, false}},
        // Packed, with every member at a natural offset: unknown.
        {"g_header", {"", "main.c", 17, "struct Header", kUnknown, false}},
        {"g_pad", {"", "main.c", 18, "uint8_t", 1, false}},
        // The definition, not the extern declaration in main.c.
        {"g_shifted", {"", "shifted.c", 5, "uint32_t", 4, false}},
        {"tick::count", {"count.0 (main.c)", "main.c", 23, "uint32_t", 4, false}},
        {"s_x (a/util.c)", {"s_x (util.c)", "a/util.c", 4, "uint32_t", 4, false}},
        {"s_x (b/util.c)", {"s_x (util.c) #2", "b/util.c", 4, "uint32_t", 4, false}},
        {"board::g_mode", {"", "board.cpp", 7, "uint32_t", 4, true}},
        // Internal linkage: no address and no linkage name in the entries of DWARF 4 and
        // 5, found by its qualified name.
        {"board::k_pins (board.cpp)", {"", "board.cpp", 8, "const uint16_t[3]", 2, true}},
        {"board::Uart::s_instances", {"", "board.cpp", 13, "uint8_t", 1, true}},
        {"Board::calls", {"Board::calls (board.cpp)", "board.cpp", 19, "uint16_t", 2, true}},
    };
}

} // namespace

TEST(DebugInfo, EveryObjectHasItsDeclarationTypeAndAlignment)
{
    if (!DebugInfoSupported())
        GTEST_SKIP() << "built without a DWARF library";
    // DWARF 5 little-endian, strict DWARF 2 big-endian, compressed DWARF 4 on x86-64.
    for (const auto& [name, pointer] : {std::pair{"debug.elf", 4u}, std::pair{"debug-be-dwarf2.elf", 4u},
                                        std::pair{"debug-host.elf", 8u}}) {
        SCOPED_TRACE(name);
        const TElfObjects objects = ReadElfObjects(Fixture(name));
        EXPECT_TRUE(objects.Debug.Present);
        EXPECT_EQ(objects.Debug.Warning, QString());
        const std::map<QString, TFacts> got = FactsOf(objects);
        std::map<QString, TFacts> expected = Expected(pointer);
        if (QByteArrayView(name) == "debug-be-dwarf2.elf") {
            // Strict DWARF 2 cannot say what a typedef does to its target's alignment:
            // whatever is typedef'd is unknown (a pointer is not; the packed structure's
            // member offsets still tell it).
            for (auto& [object, facts] : expected)
                if (object != "g_port" && object != "g_wireA")
                    facts.Alignment = kUnknown;
        }
        for (const auto& [object, facts] : expected) {
            SCOPED_TRACE(object.toStdString());
            const auto it = got.find(object);
            ASSERT_NE(it, got.end());
            EXPECT_EQ(it->second, facts);
        }
        EXPECT_EQ(got.size(), expected.size());
    }
}

TEST(DebugInfo, PackedStructuresListTheirMembers)
{
    if (!DebugInfoSupported())
        GTEST_SKIP() << "built without a DWARF library";
    const TElfObjects objects = ReadElfObjects(Fixture("debug.elf"));
    std::map<QString, std::vector<std::tuple<QString, QString, quint64, std::optional<quint32>>>> members;
    for (const TElfObject& o : objects.Objects) {
        if (o.Debug == kNoDebugIndex)
            continue;
        const TDebugVariable& v = objects.Debug.Variables[o.Debug];
        if (v.Type == kNoDebugIndex)
            continue;
        for (const TDebugMember& m : objects.Debug.Types[v.Type].Members)
            members[o.Name].emplace_back(m.Name, m.Type, m.Offset, m.Alignment);
    }
    using M = std::vector<std::tuple<QString, QString, quint64, std::optional<quint32>>>;
    const M wire = {{"tag", "uint8_t", 0, 1}, {"value", "uint32_t", 1, 4}};
    // The typedef names the same structure; only packed structures list members.
    const std::map<QString, M> expected = {{"g_wireA", wire}, {"g_wireB", wire}};
    EXPECT_EQ(members, expected);
}

TEST(DebugInfo, StaticsAreNamedByTheirSourceRelativeToTheSourceRoot)
{
    if (!DebugInfoSupported())
        GTEST_SKIP() << "built without a DWARF library";
    const auto names = [](const QString& root) {
        QStringList out;
        for (const TElfObject& o : ReadElfObjects(Fixture("debug.elf"), root).Objects)
            if (o.Name.startsWith(QLatin1String("s_x")))
                out << o.Name;
        return out;
    };
    // By default, the folder common to the program's sources.
    EXPECT_EQ(names({}), QStringList({"s_x (a/util.c)", "s_x (b/util.c)"}));
    EXPECT_EQ(names("/src/fixture"), QStringList({"s_x (src/debug/a/util.c)", "s_x (src/debug/b/util.c)"}));
    EXPECT_EQ(names("/src/fixture/"), QStringList({"s_x (src/debug/a/util.c)", "s_x (src/debug/b/util.c)"}));
    // A root the sources are not in leaves them absolute; a root that only begins alike
    // is no parent folder.
    EXPECT_EQ(names("/elsewhere"),
              QStringList({"s_x (/src/fixture/src/debug/a/util.c)", "s_x (/src/fixture/src/debug/b/util.c)"}));
    EXPECT_EQ(names("/src/fix"),
              QStringList({"s_x (/src/fixture/src/debug/a/util.c)", "s_x (/src/fixture/src/debug/b/util.c)"}));
}

TEST(DebugInfo, TheSourceRootIsTheLongestCommonFolder)
{
    const auto root = [](const QStringList& sources) {
        TDebugInfo debug;
        for (const QString& s : sources)
            debug.Units.push_back({s, QString(), false});
        return ElfSourceRoot(debug, {});
    };
    EXPECT_EQ(root({"/w/app/main.c"}), "/w/app");
    EXPECT_EQ(root({"/w/app/main.c", "/w/app/drv/uart.c"}), "/w/app");
    EXPECT_EQ(root({"/w/app/drv/uart.c", "/w/app/main.c"}), "/w/app");
    // Whole folder names: /w/ab is not inside /w/a.
    EXPECT_EQ(root({"/w/a/x.c", "/w/ab/y.c"}), "/w");
    EXPECT_EQ(root({"/w/a/x.c", "/v/b/y.c"}), "/");
    // Units without a source, or with a relative one, have no say.
    EXPECT_EQ(root({"", "rel/x.c", "/w/a/x.c"}), "/w/a");
}

// Which units are the project's, and the path each unit's statics are named with.
TEST(DebugInfo, ProjectUnitsAreNamedByTheProjectAndLibrariesByTheirCompileFolder)
{
    struct TUnit {
        const char* Source;
        const char* CompDir;
        const char* Name;
    };
    struct TCase {
        const char* What;
        const char* SourceRoot;
        std::vector<TUnit> Units;
    } cases[] = {
        {"a port compiled in its folder from sources above it, a library in /build", "",
         {{"/home/ci/mp/py/mpprint.c", "/home/ci/mp/ports/bare-arm", "py/mpprint.c"},
          {"/home/ci/mp/ports/bare-arm/main.c", "/home/ci/mp/ports/bare-arm", "ports/bare-arm/main.c"},
          {"/build/newlib/libc/string/memcpy.c", "/build/newlib/build/libc/string", "../../../libc/string/memcpy.c"}}},
        {"--source-root: inside it relative to it, the project's outside absolute", "/home/ci/mp/py",
         {{"/home/ci/mp/py/mpprint.c", "/home/ci/mp/ports/bare-arm", "mpprint.c"},
          {"/home/ci/mp/ports/bare-arm/main.c", "/home/ci/mp/ports/bare-arm", "/home/ci/mp/ports/bare-arm/main.c"},
          {"/build/newlib/libc/string/memcpy.c", "/build/newlib/build/libc/string", "../../../libc/string/memcpy.c"}}},
        {"more library units than the project's: names stay free of the checkout", "",
         {{"/home/ci/ex/usb.c", "/home/ci/ex", "usb.c"},
          {"/build/lib/a.c", "/build/lib", "a.c"},
          {"/build/lib/b.c", "/build/lib", "b.c"}}},
        {"a library beside the checkout, fewer units", "",
         {{"/w/proj/src/a.c", "/w/proj", "src/a.c"},
          {"/w/proj/src/b.c", "/w/proj", "src/b.c"},
          {"/w/proj/drv/c.c", "/w/proj/drv", "drv/c.c"},
          {"/w/sdk/src/s.c", "/w/sdk/build", "../src/s.c"}}},
        {"each unit in its own folder, mapped to \".\"", "",
         {{"drivers/uart.c", "./drivers", "drivers/uart.c"}, {"app/main.c", "./app", "app/main.c"}}},
        {"no compile folders: the folder common to all", "",
         {{"/w/a/x.c", "", "a/x.c"}, {"/w/b/y.c", "", "b/y.c"}, {"", "", ""}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TDebugInfo debug;
        QStringList expected;
        for (const TUnit& u : c.Units) {
            debug.Units.push_back({u.Source, u.CompDir, false});
            expected << u.Name;
        }
        const std::vector<QString> names = ElfUnitSourceNames(debug, c.SourceRoot);
        EXPECT_EQ(QStringList(names.begin(), names.end()), expected);
    }
}

QStringList StaticNames(const QString& elf, const QString& root = {})
{
    QStringList names;
    for (const TElfObject& o : ReadElfObjects(elf, root).Objects)
        if (o.Name.startsWith(QLatin1String("s_")))
            names << o.Name;
    names.sort();
    return names;
}

// The same build in two folders gives the same names, though a library's debug
// information names /build/... and the folder common to every source is "/".
TEST(DebugInfo, StaticNamesAreTheSameInEveryCheckout)
{
    if (!DebugInfoSupported() || !HaveGcc())
        GTEST_SKIP() << "needs a DWARF library and gcc";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString one = dir.filePath("one"), two = dir.filePath("elsewhere/deeper/two");
    ASSERT_EQ(BuildProjectWithLibrary(one), QString());
    ASSERT_EQ(BuildProjectWithLibrary(two), QString());
    const QStringList names = StaticNames(one + "/proj/fw.elf");
    EXPECT_EQ(names, QStringList({"s_pool (pool.c)", "s_rx (drivers/uart.c)", "s_ticks (src/main.c)"}));
    EXPECT_EQ(StaticNames(two + "/proj/fw.elf"), names);
    // A source root still decides for what lies inside it.
    EXPECT_EQ(StaticNames(one + "/proj/fw.elf", one + "/proj/src"),
              QStringList({"s_pool (pool.c)", "s_rx (" + one + "/proj/drivers/uart.c)", "s_ticks (main.c)"}));
}

// -fdebug-prefix-map=$ROOT=. with each unit compiled in its own folder: the compile
// folder ("./drivers") is joined once, an include folder ("../include") to it; what stays
// relative is found beside the ELF file, or under the source root.
TEST(DebugInfo, ARelativeCompileFolderIsJoinedOnce)
{
    if (!DebugInfoSupported() || !HaveGcc())
        GTEST_SKIP() << "needs a DWARF library and gcc";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const int dwarf : {4, 5}) {
        SCOPED_TRACE(dwarf);
        const QString root = dir.filePath("dwarf" + QString::number(dwarf));
        ASSERT_EQ(BuildMappedPerFolder(root, dwarf), QString());
        const auto declared = [&](const QString& sourceRoot, const QString& name) {
            TListing listing;
            ReadElfListing(root + "/fw.elf", listing, sourceRoot);
            const qsizetype row = listing.FindRow(name);
            const std::optional<TSourceFacts> facts = row >= 0 ? listing.Source(row) : std::nullopt;
            return facts ? facts->File + ':' + QString::number(facts->Line) : "no row " + name;
        };
        EXPECT_EQ(declared({}, "s_count (drivers/uart.c)"), root + "/drivers/uart.c:2");
        EXPECT_EQ(declared({}, "s_hdr (drivers/uart.c)"), root + "/include/types.h:2");
        EXPECT_EQ(declared({}, "s_hdr (app/main.c)"), root + "/include/types.h:2");
        EXPECT_EQ(declared("/elsewhere", "s_count (drivers/uart.c)"), "/elsewhere/drivers/uart.c:2");
    }
}

TEST(DebugInfo, DamagedDebugInformationLeavesTheRestReadable)
{
    if (!DebugInfoSupported())
        GTEST_SKIP() << "built without a DWARF library";
    const QString path = Fixture("debug-damaged.elf");
    const TElfObjects damaged = ReadElfObjects(path);
    const TElfObjects sound = ReadElfObjects(Fixture("debug.elf"));
    // One warning, naming the file; every object is still a row.
    EXPECT_TRUE(damaged.Debug.Warning.contains(QStringLiteral("debug-damaged.elf"))) << damaged.Debug.Warning.toStdString();
    EXPECT_TRUE(damaged.Debug.Warning.contains(QStringLiteral("damaged")));
    ASSERT_EQ(damaged.Objects.size(), sound.Objects.size());
    // The units before the damage keep their facts, the rest have none (and their old names).
    const std::map<QString, TFacts> facts = FactsOf(damaged);
    ASSERT_TRUE(facts.count("g_half"));
    EXPECT_EQ(facts.at("g_half").Line, 4u);
    ASSERT_TRUE(facts.count("tick::count"));
    ASSERT_TRUE(facts.count("Board::calls (board.cpp)"));
    EXPECT_EQ(facts.at("Board::calls (board.cpp)").Line, 0u);
}

// Sections zeroed whole, in a plain DWARF 5 file and in a compressed DWARF 4 one: the
// library reads on without complaint (no abbreviation found; every name empty), and every
// fact would vanish silently. The warning names the file; every object is still a row.
TEST(DebugInfo, ZeroedSectionsAreToldNamingTheFile)
{
    if (!DebugInfoSupported())
        GTEST_SKIP() << "built without a DWARF library";
    for (const char* fixture : {"debug.elf", "debug-host.elf"}) {
        QFile file(Fixture(fixture));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray sound = file.readAll();
        const size_t rows = ParseElfImage(sound, QStringLiteral("sound.elf")).Objects.size();
        for (const char* section : {".debug_abbrev", ".debug_str"}) {
            SCOPED_TRACE(std::string(fixture) + " " + section);
            const QByteArray zeroed = quorvane_test::ZeroedSection(sound, section);
            ASSERT_FALSE(zeroed.isEmpty());
            const TElfObjects objects = ParseElfImage(zeroed, QStringLiteral("/fw/zeroed.elf"));
            EXPECT_TRUE(objects.Debug.Present);
            EXPECT_TRUE(objects.Debug.Warning.startsWith(QStringLiteral("/fw/zeroed.elf: its debug information is damaged")))
                << objects.Debug.Warning.toStdString();
            EXPECT_EQ(objects.Objects.size(), rows);
            // No record with an empty name (a zeroed .debug_str names every one "").
            for (const TDebugVariable& v : objects.Debug.Variables)
                EXPECT_FALSE(objects.Debug.String(v.Name).isEmpty());
        }
    }
}

// -gdwarf-4 -gstrict-dwarf: GCC may not write DW_AT_alignment, so a typedef that lowers
// a word's alignment to 1 looks like plain uint32_t. The word at an odd address is then
// misaligned for its address, not for its type.
TEST(DebugInfo, StrictDwarfBelowFiveLeavesATypedefsAlignmentUnknown)
{
    if (!DebugInfoSupported())
        GTEST_SKIP() << "built without a DWARF library";
    TListing listing;
    ReadElfListing(Fixture("debug-strict-dwarf4.elf"), listing);
    EXPECT_EQ(listing.ReadWarning(), QString());
    const qsizetype una = listing.FindRow("g_una");
    ASSERT_GE(una, 0);
    EXPECT_EQ(listing.Status(una), "Misaligned (odd address)");
    const std::optional<TSourceFacts> facts = listing.Source(una);
    ASSERT_TRUE(facts.has_value());
    EXPECT_EQ(facts->Type, "u32_una");
    EXPECT_EQ(facts->Line, 9u);
    EXPECT_EQ(facts->Alignment, std::nullopt);
    // Every typedef alike: nothing tells uint8_t from one that changed its alignment.
    const qsizetype lead = listing.FindRow("g_lead");
    ASSERT_GE(lead, 0);
    ASSERT_TRUE(listing.Source(lead).has_value());
    EXPECT_EQ(listing.Source(lead)->Type, "uint8_t");
    EXPECT_EQ(listing.Source(lead)->Alignment, std::nullopt);
}

TEST(DebugInfo, BuildsWithoutDebugInformationKeepTheirNames)
{
    const TElfObjects objects = ReadElfObjects(Fixture("firmware.elf"));
    EXPECT_FALSE(objects.Debug.Present);
    EXPECT_EQ(objects.Debug.Warning, QString());
    QStringList names;
    EXPECT_TRUE(objects.OldNames.empty());
    for (const TElfObject& o : objects.Objects) {
        EXPECT_EQ(o.Debug, kNoDebugIndex);
        names << o.Name;
    }
    EXPECT_TRUE(names.contains("calls.0 (main.c)"));
    EXPECT_TRUE(names.contains("s_counter (uart.c)"));
}

TEST(DebugInfo, ImagesInMemoryAreNotChanged)
{
    if (!DebugInfoSupported())
        GTEST_SKIP() << "built without a DWARF library";
    // The library decompresses the compressed sections of debug-host.elf, writing to the
    // headers of the memory it is given: the caller's bytes stay as they were.
    QFile file(Fixture("debug-host.elf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QByteArray before(bytes.constData(), bytes.size()); // a copy of its own
    const TElfObjects objects = ParseElfImage(bytes, QStringLiteral("debug-host.elf"));
    EXPECT_FALSE(objects.Debug.Variables.empty());
    EXPECT_EQ(bytes, before);
}

TEST(DebugInfo, TheStoreCarriesTheFactsAndTheOldNames)
{
    if (!DebugInfoSupported())
        GTEST_SKIP() << "built without a DWARF library";
    TListing listing;
    ReadElfListing(Fixture("debug.elf"), listing);
    const auto row = [&](const QString& name) { return listing.FindRow(name); };

    // A word at an odd address: misaligned for its own type, whatever else it is.
    const qsizetype shifted = row("g_shifted");
    ASSERT_GE(shifted, 0);
    EXPECT_EQ(listing.Status(shifted), "Misaligned (for its type)");
    const std::optional<TSourceFacts> facts = listing.Source(shifted);
    ASSERT_TRUE(facts.has_value());
    EXPECT_EQ(facts->File, "/src/fixture/src/debug/shifted.c");
    EXPECT_EQ(facts->Line, 5u);
    EXPECT_EQ(facts->Type, "uint32_t");
    EXPECT_EQ(facts->Alignment, std::optional<quint32>(4));
    EXPECT_FALSE(facts->Cxx);
    // Packed: odd, but its type needs no more; its members are listed.
    const qsizetype wire = row("g_wireB");
    ASSERT_GE(wire, 0);
    EXPECT_EQ(listing.Status(wire), "Misaligned (odd address)");
    ASSERT_TRUE(listing.Source(wire).has_value());
    ASSERT_EQ(listing.Source(wire)->Members.size(), 2u);
    EXPECT_EQ(listing.Source(wire)->Members[1].Name, "value");
    EXPECT_EQ(listing.Source(wire)->Members[1].Offset, 1u);
    // Alignment unknown: the address alone decides.
    EXPECT_EQ(listing.Status(row("g_header")), "Misaligned (to DWord)");
    EXPECT_TRUE(listing.Source(row("board::k_pins (board.cpp)"))->Cxx);

    // Old names find their rows; a name some row bears now is that row's.
    const qsizetype count = row("tick::count");
    ASSERT_GE(count, 0);
    EXPECT_EQ(listing.OldName(count), "count.0 (main.c)");
    EXPECT_EQ(listing.FindOldName("count.0 (main.c)"), count);
    EXPECT_EQ(listing.FindOldName("tick::count"), -1);
    EXPECT_EQ(listing.FindOldName("s_x (util.c) #2"), row("s_x (b/util.c)"));
    EXPECT_EQ(listing.OldName(row("g_flag")), QString());
    listing.SetOldName(row("g_half"), "g_flag");
    EXPECT_EQ(listing.FindOldName("g_flag"), -1);
    // Two rows with one old name: ambiguous, neither.
    listing.SetOldName(row("g_word"), "count.0 (main.c)");
    EXPECT_EQ(listing.FindOldName("count.0 (main.c)"), -1);
    listing.SetOldName(row("g_word"), QString());
    EXPECT_EQ(listing.FindOldName("count.0 (main.c)"), count);
    // Removing rows before it keeps the old name with its row.
    listing.RemoveRows({0, 1});
    EXPECT_EQ(listing.FindOldName("count.0 (main.c)"), row("tick::count"));
    EXPECT_EQ(listing.OldName(row("tick::count")), "count.0 (main.c)");

    EXPECT_EQ(MatchedByOldName({"g_Flag #2", "g_flag", "nothing", "s_x (util.c)"}, listing),
              (std::vector<std::pair<QString, QString>>{{"g_Flag #2", "g_Flag"}, {"s_x (util.c)", "s_x (a/util.c)"}}));
}

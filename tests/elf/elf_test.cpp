// The ELF reader: the rows of real GCC builds (checked against the nm output recorded
// beside them), local and C++ names, ELF32/ELF64 in both byte orders, and damaged files.

#include "elf/ElfReader.h"
#include "listing/Listing.h"
#include "listing/ListingParser.h"
#include "tests/listing/ListingTestSupport.h"
#include "tests/elf/ElfImageBuilder.h"
#include "platform/Errors.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>

using namespace quorvane_test;

namespace {

// QUORVANE_SOURCE_DIR has to expand to a string literal, because it is joined at compile time with
// the literal beside it. The name is appended at run time.
QString Fixture(const char* name)
{
    return QStringLiteral(QUORVANE_SOURCE_DIR "/examples/elf/") + QLatin1String(name);
}

// Goes through the same entry point that reads a file from disk, then flattens the listing into
// rows that compare with ==. The listing is new on each call, so no row can come from an earlier
// read, and an error thrown by the reader passes through and fails the calling test.
std::vector<TRow> ElfRows(const QString& path)
{
    TListing listing;
    ReadElfListing(path, listing);
    return RowsOf(listing);
}

// The status follows the address modulo four, not the object's size: remainder 0 gives A, 2 gives
// D, 1 or 3 gives O. So g_packedA, three bytes at 0x20000014, is A, g_packedC at 0x2000001A is D
// and g_packedB at 0x20000017 is O.
const QString A = kStatusAligned, O = kStatusOdd, D = kStatusDWord;

// firmware.elf and firmware-be.elf: examples/elf/src built for a Cortex-M4.
const std::vector<TRow> kFirmwareRows = {
    {"g_u8", A, "0x20000000", "V", "1"},
    {"g_u16", D, "0x20000002", "V", "2"},
    {"g_u32", A, "0x20000004", "V", "4"},
    {"g_u64", A, "0x20000008", "V", "8"},
    {"board::g_mode", A, "0x20000010", "V", "4"},
    {"g_packedA", A, "0x20000014", "V", "3"},
    {"g_packedB", O, "0x20000017", "V", "3"},
    {"g_packedC", D, "0x2000001A", "V", "3"},
    {"g_packedD", O, "0x2000001D", "V", "7"},
    {"g_packedE", A, "0x20000024", "V", "3"},
    {"g_rxBuffer", A, "0x20000028", "V", "64"},
    {"g_txBuffer", A, "0x20000068", "V", "5"},
    {"s_counter (main.c)", A, "0x20000070", "V", "4"},
    {"calls.0 (main.c)", A, "0x20000074", "V", "2"},
    {"s_counter (uart.c)", A, "0x20000078", "V", "4"},
    {"g_uartStatus", A, "0x2000007C", "V", "2"},
    {"board::Uart::s_instances", D, "0x2000007E", "V", "1"},
    {"k_u8", A, "0x08000080", "C", "1"},
    {"k_u16", D, "0x08000082", "C", "2"},
    {"k_u32", A, "0x08000084", "C", "4"},
    {"k_u64", A, "0x08000088", "C", "8"},
    {"k_crcTable", A, "0x08000090", "C", "32"},
    {"s_banner (uart.c)", A, "0x080000B0", "C", "7"},
    {"board::k_pins", A, "0x080000B8", "C", "6"},
    {"k_packedA", D, "0x080000BE", "C", "3"},
    {"k_packedB", O, "0x080000C1", "C", "7"},
};

// (address, size, kind) of the data symbols in recorded "nm -S" output: D/d/B/b are
// variables, R/r constants. Addresses are written as the reader writes them.
std::multiset<std::tuple<QString, QString, QString>> NmDataRows(const QString& path, bool is64)
{
    // A record that cannot be opened yields an empty set. The tests compare it with the placements
    // of rows they expect to be non-empty, so a lost record shows as a failure and not as
    // agreement.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A multiset because nm's order need not be the reader's, while two objects with the same
    // address, size and kind must still count twice.
    std::multiset<std::tuple<QString, QString, QString>> rows;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // A sized line has four fields: address, size, type letter and name. Folding the white
        // space first also removes a carriage return. The recorded names must stay mangled: a
        // demangled name with a space in it would make a fifth field, and the line would be
        // dropped.
        const QList<QByteArray> f = line.simplified().split(' ');
        // The count is tested first, since a blank or shorter line may have no third field to look
        // into.
        if (f.size() != 4 || !QByteArray("DdBbRr").contains(f[2][0]))
            continue; // no size: a linker-made marker, not an object
        // The case of the letter only tells global from local, so both cases map to the same kind.
        const QString kind = QByteArray("Rr").contains(f[2][0]) ? kKindConstant : kKindVariable;
        // nm prints the size in hexadecimal and the rows hold it in decimal: a size of 40 there
        // becomes "64", as for g_rxBuffer. The address text is made by the reader's own function,
        // so its width is not checked here independently; the literal addresses in the expected
        // rows do that.
        rows.insert({ElfAddressText(f[0].toULongLong(nullptr, 16), is64),
                     QString::number(f[1].toULongLong(nullptr, 16)), kind});
    }
    return rows;
}

// Leaves out name and status, which nm cannot confirm: it records no alignment status, and its
// names lack the reader's additions, such as the file in "s_counter (main.c)".
std::multiset<std::tuple<QString, QString, QString>> PlacementOf(const std::vector<TRow>& rows)
{
    std::multiset<std::tuple<QString, QString, QString>> placed;
    for (const TRow& r : rows)
        placed.insert({r.Address, r.Size, r.Kind});
    return placed;
}

} // namespace

// One expected table serves both files, so any dependence on byte order shows as a difference.
// Names and statuses are checked by the table, while nm gives a second opinion on placement only.
TEST(ElfReader, GccFixturesGiveTheirRowsInBothByteOrders)
{
    for (const char* name : {"firmware.elf", "firmware-be.elf"}) {
        SCOPED_TRACE(name);
        const std::vector<TRow> rows = ElfRows(Fixture(name));
        // The order counts too: variables by address, then constants by address, which is why
        // 0x2000007E comes before 0x08000080.
        EXPECT_EQ(rows, kFirmwareRows);
        // Every data symbol that nm sizes is a row, placed and sized as nm says.
        EXPECT_EQ(PlacementOf(rows), NmDataRows(Fixture(name) + ".nm.txt", false));
    }
}

TEST(ElfReader, SixtyFourBitAddressesTakeSixteenDigitsAndAreJudgedByValue)
{
    const std::vector<TRow> rows = ElfRows(Fixture("host64.elf"));
    // The constant comes last although its address is the lowest, since variables are listed
    // first. g_high16 ends in the hexadecimal digit A, which is 10 and leaves 2 when divided by
    // four, hence D.
    const std::vector<TRow> expected = {
        {"g_low32", A, "0x0000000000403000", "V", "4"},
        {"g_high64", A, "0x0000000123456780", "V", "8"},
        {"g_high8", A, "0x0000000123456788", "V", "1"},
        // Above 4 GiB the DWord test still holds: the value is judged, not the text's length.
        {"g_high16", D, "0x000000012345678A", "V", "2"},
        {"k_low16", A, "0x0000000000402000", "C", "2"},
    };
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(PlacementOf(rows), NmDataRows(Fixture("host64.elf") + ".nm.txt", true));
}

// Builds one image holding each kind of symbol the reader must keep or drop, and compares the
// complete result. The order of the Add calls matters: a file symbol gives its name to the local
// symbols added after it, up to the next file symbol.
TEST(ElfReader, ObjectsOnlyFromAllocatedSectionsNamedAndKeptApart)
{
    for (bool is64 : {false, true})
        for (bool big : {false, true}) {
            SCOPED_TRACE(testing::Message() << "64-bit " << is64 << " big-endian " << big);
            TElfImageBuilder b(is64, big);
            using B = TElfImageBuilder;
            b.AddSymbol("a.c", 0, 0, B::kFile, B::kLocal, B::kAbs);
            b.AddObject("count", 0x20000001, 4, true, true);
            // A function is no data object, so it gives no row even though it has a size and lies
            // in an allocated section.
            b.AddSymbol("Func", 0x08000000, 8, B::kFunc, B::kGlobal, B::kRodata);
            // Without a size and a type it is a mere mark in the data section and is dropped. The
            // next symbol has no type either, but its two bytes make it an object.
            b.AddSymbol("label", 0x20000010, 0, B::kNoType, B::kGlobal, B::kData);
            b.AddSymbol("untyped", 0x20000012, 2, B::kNoType, B::kLocal, B::kData);
            // Untyped like the one before, but in the code section, where a size is not enough and
            // it is dropped. The next symbol lies there too and is kept, because it is typed as an
            // object; it counts as a constant.
            b.AddSymbol("$d", 0x08001002, 2, B::kNoType, B::kLocal, B::kText);
            b.AddSymbol("table", 0x08001004, 8, B::kObject, B::kGlobal, B::kText);
            b.AddSymbol("b.c", 0, 0, B::kFile, B::kLocal, B::kAbs);
            b.AddObject("count", 0x20000006, 4, true, true);
            b.AddSymbol("b.c", 0, 0, B::kFile, B::kLocal, B::kAbs); // same base name, other folder
            b.AddObject("count", 0x20000008, 4, true, true);
            // Undefined and common symbols have no place in the image. A common symbol's value is
            // its alignment, so taking the 4 below as an address would be wrong. An absolute
            // symbol does have an address and is kept.
            b.AddSymbol("undefined", 0, 4, B::kObject, B::kGlobal, B::kUndef);
            b.AddSymbol("absolute", 0x1000, 4, B::kObject, B::kGlobal, B::kAbs);
            b.AddSymbol("common", 4, 4, B::kObject, B::kGlobal, B::kCommon);
            b.AddObject("_ZN3app6configE", 0x08000104, 16, false);
            // The comment section is not loaded into memory, so a typed and sized object in it
            // still gives no row.
            b.AddSymbol("in_comment", 0, 4, B::kObject, B::kGlobal, B::kComment);
            // The symbol's own section field holds only the marker kXIndex; the real index,
            // kRodata here, comes from the extended index table. Were it not looked up there, the
            // object could not be told to be a constant.
            b.AddSymbol("far", 0x08000200, 2, B::kObject, B::kGlobal, B::kXIndex, B::kRodata);
            b.AddObject("Mode", 0x20000004, 1, true);
            b.AddObject("mode", 0x20000005, 1, true);
            // Starts like a mangled C++ name but cannot be demangled, so it has to come out
            // unchanged and not empty.
            b.AddObject("_Zbroken", 0x08000100, 4, false);
            const QByteArray image = b.Build();
            const TElfObjects objects = ParseElfImage(image, QStringLiteral("t.elf"));
            EXPECT_EQ(objects.Is64, is64);
            std::vector<std::tuple<QString, QString, quint64, quint64, bool>> got;
            // Runs by index because OldName is asked by position, while the other values come from
            // the object itself.
            for (size_t i = 0; i < objects.Objects.size(); ++i) {
                const TElfObject& o = objects.Objects[i];
                got.emplace_back(o.Name, objects.OldName(i), o.Address, o.Size, o.Writable);
            }
            // Names differing in case only are two names; the numbered name that an
            // earlier reader gave (case folded) is kept as the old name.
            const std::vector<std::tuple<QString, QString, quint64, quint64, bool>> expected = {
                {"absolute", "", 0x1000, 4, true}, // in no section: a variable
                {"count (a.c)", "", 0x20000001, 4, true},
                {"Mode", "", 0x20000004, 1, true},
                {"mode", "mode #2", 0x20000005, 1, true}, // C names differ in case: two identifiers
                {"count (b.c)", "", 0x20000006, 4, true},
                {"count (b.c) #2", "", 0x20000008, 4, true},
                {"untyped (a.c)", "", 0x20000012, 2, true},
                {"_Zbroken", "", 0x08000100, 4, false},
                {"app::config", "", 0x08000104, 16, false},
                {"far", "", 0x08000200, 2, false},
                {"table", "", 0x08001004, 8, false},
            };
            EXPECT_EQ(got, expected);
        }
}

// Each damage to one field of a sound image is an error that names the file.
TEST(ElfReader, DamagedFilesAreErrorsNamingTheFile)
{
    using B = TElfImageBuilder;
    using TDamage = std::function<void(const B&, QByteArray&)>;
    // Fits a 32-bit field, so it can be written in either class, yet lies far beyond the image. It
    // is also near the wrap: adding 16 in 32-bit arithmetic gives 0, so a bounds check that adds
    // offset and size carelessly would let it pass.
    const quint64 kHuge = 0xFFFFFFF0u;
    // Each case holds a label, the change to make and a piece of the message expected. The changes
    // ask the builder for field positions, because these differ between the 32-bit and 64-bit
    // layouts.
    const struct {
        const char* Case;
        TDamage Damage;
        const char* Says;
    } cases[] = {
        {"empty", [](const B&, QByteArray& i) { i.clear(); }, "ELF signature"},
        {"not ELF", [](const B&, QByteArray& i) { i[1] = 'X'; }, "ELF signature"},
        {"unknown class", [](const B&, QByteArray& i) { i[4] = 3; }, "neither 32-bit nor 64-bit"},
        {"unknown byte order", [](const B&, QByteArray& i) { i[5] = 0; }, "byte order"},
        {"cut inside the header", [](const B&, QByteArray& i) { i.truncate(40); }, "inside its header"},
        {"no section headers", [](const B& b, QByteArray& i) { b.PokeWord(i, b.ShOffField(), 0); },
         "no section headers"},
        {"section headers past the end",
         [](const B& b, QByteArray& i) { b.PokeWord(i, b.ShOffField(), quint64(i.size()) - 8); },
         "past the end"},
        {"section header offset wraps",
         [](const B& b, QByteArray& i) { b.PokeWord(i, b.ShOffField(), ~quint64(0) - 3); },
         "past the end"},
        {"huge section count",
         [](const B& b, QByteArray& i) { b.Poke(i, b.ShNumField(), 0xFEFF, 2); }, "past the end"},
        {"huge extended section count",
         [kHuge](const B& b, QByteArray& i) {
             // A section count of 0 in the header means that the real count stands in the size
             // field of section 0, so both fields have to be changed to reach that path.
             b.Poke(i, b.ShNumField(), 0, 2);
             b.PokeWord(i, b.SectionSize(0), kHuge);
         },
         "past the end"},
        {"section header entries too small",
         [](const B& b, QByteArray& i) { b.Poke(i, b.ShEntSizeField(), 8, 2); }, "fewer than"},
        {"stripped",
         [](const B& b, QByteArray& i) { b.Poke(i, b.SectionType(B::kSymtab), 1, 4); },
         "no symbol table"},
        {"symbol table past the end",
         [](const B& b, QByteArray& i) { b.PokeWord(i, b.SectionOffset(B::kSymtab), quint64(i.size())); },
         "symbol table lies past the end"},
        {"symbol table huge",
         [kHuge](const B& b, QByteArray& i) {
             // The size must be a whole number of entries, or the "not a multiple" check could
             // answer first. The present value divides evenly by both 16 and 24, so nothing is
             // taken off; the subtraction keeps this true if kHuge changes.
             b.PokeWord(i, b.SectionSize(B::kSymtab), kHuge - kHuge % (b.Is64() ? 24 : 16));
         },
         "symbol table lies past the end"},
        {"symbol table size not a multiple of its entries",
         [](const B& b, QByteArray& i) { b.PokeWord(i, b.SectionSize(B::kSymtab), b.Is64() ? 50 : 34); },
         "not a multiple"},
        {"symbol entry size wrong",
         [](const B& b, QByteArray& i) { b.PokeWord(i, b.SectionEntSize(B::kSymtab), 0); },
         "entries of 0 bytes"},
        {"string table index out of range",
         [](const B& b, QByteArray& i) { b.Poke(i, b.SectionLink(B::kSymtab), 99, 4); },
         "does not exist"},
        {"string table is not one",
         [](const B& b, QByteArray& i) { b.Poke(i, b.SectionLink(B::kSymtab), B::kData, 4); },
         "not a string table"},
        {"string table past the end",
         [kHuge](const B& b, QByteArray& i) { b.PokeWord(i, b.SectionOffset(B::kStrtab), kHuge); },
         "string table lies past the end"},
        {"name offset out of range",
         [](const B& b, QByteArray& i) { b.Poke(i, b.SymbolName(1), 0x7FFFFFFF, 4); },
         "outside its string table"},
        {"name runs off its table",
         [](const B& b, QByteArray& i) { i[b.StringTableEnd() - 1] = 'x'; },
         "runs past the end"},
        {"symbol in a section that does not exist",
         [](const B& b, QByteArray& i) { b.Poke(i, b.SymbolShndx(1), 0x4000, 2); },
         "does not exist"},
        {"extended index without its table",
         [](const B& b, QByteArray& i) {
             // Changing the type hides the table from the reader. The next line then makes symbol
             // 1 need it; without such a symbol the table's absence would be no error.
             b.Poke(i, b.SectionType(B::kShndx), 1, 4);
             b.Poke(i, b.SymbolShndx(1), B::kXIndex, 2);
         },
         "extended section index table"},
        {"extended index table past the end",
         [](const B& b, QByteArray& i) {
             // Two bytes before the end there is no room for even one four-byte entry.
             b.PokeWord(i, b.SectionOffset(B::kShndx), quint64(i.size()) - 2);
             b.Poke(i, b.SymbolShndx(1), B::kXIndex, 2);
         },
         "extended section index table lies past the end"},
        {"extended index table short",
         [](const B& b, QByteArray& i) {
             // Four bytes are a single entry, that of symbol 0, so the entry for symbol 1 lies
             // outside the table.
             b.PokeWord(i, b.SectionSize(B::kShndx), 4);
             b.Poke(i, b.SymbolShndx(1), B::kXIndex, 2);
         },
         "shorter than"},
    };
    for (bool is64 : {false, true})
        for (bool big : {false, true})
            for (const auto& c : cases) {
                SCOPED_TRACE(testing::Message() << c.Case << ", 64-bit " << is64 << ", big-endian " << big);
                // The image is built anew for each case, so no damage carries over into the next.
                B b(is64, big);
                b.AddObject("first", 0x20000000, 4, true);
                b.AddObject("second", 0x08000000, 4, false);
                QByteArray image = b.Build();
                // The image must read well before it is damaged; otherwise the error caught below
                // might have nothing to do with the damage.
                ASSERT_EQ(ParseElfImage(image, "x").Objects.size(), 2u);
                c.Damage(b, image);
                try {
                    ParseElfImage(image, QStringLiteral("/fw/app.elf"));
                    // Reached only when nothing was thrown. An exception of another type is not
                    // caught here and fails the test as well.
                    ADD_FAILURE() << "no error";
                } catch (const TQuorvaneError& e) {
                    // Messages show paths with the platform's separators, so the expected path is
                    // converted before it is looked for.
                    EXPECT_TRUE(e.Message().contains(QDir::toNativeSeparators("/fw/app.elf")))
                        << e.Message().toStdString();
                    // Ties the error to the intended check: a case refused for some other reason
                    // fails here.
                    EXPECT_TRUE(e.Message().contains(QLatin1String(c.Says)))
                        << e.Message().toStdString();
                }
            }
}

// A file cut anywhere is read whole or refused, never read beyond its end (the copy
// has exactly the cut length, so the sanitizer build sees any stray read).
TEST(ElfReader, EveryPrefixOfAFileIsReadOrRefused)
{
    for (bool is64 : {false, true}) {
        TElfImageBuilder b(is64, false);
        b.AddObject("first", 0x20000000, 4, true);
        b.AddObject("_ZN3app6configE", 0x08000104, 16, false);
        const QByteArray image = b.Build();
        // Starts with the empty file and stops one byte short of the whole image, so each input
        // really is cut.
        for (qsizetype n = 0; n < image.size(); ++n) {
            const QByteArray cut(image.constData(), n);
            try {
                // Reading without an error is accepted too, since a cut may remove only bytes that
                // the reader does not need. What is not accepted is an exception of another type
                // or a message without the file's name.
                ParseElfImage(cut, QStringLiteral("cut.elf"));
            } catch (const TQuorvaneError& e) {
                EXPECT_TRUE(e.Message().contains(QLatin1String("cut.elf")));
            }
        }
    }
}

TEST(ElfReader, FilesAreRecognisedByContentAndErrorsLeaveTheRecord)
{
    QTemporaryDir dir;
    // The two names are misleading on purpose: a text listing ending in .elf and an ELF file
    // ending in .bin. Judging by the extension would get both wrong.
    const QString listing = dir.filePath("looks.elf");
    ASSERT_TRUE(WriteBytes(listing, "//** Variables locations **\r\n"));
    const QString elf = dir.filePath("firmware.bin");
    ASSERT_TRUE(QFile::copy(Fixture("firmware.elf"), elf));
    EXPECT_FALSE(IsElfFile(listing));
    EXPECT_TRUE(IsElfFile(elf));
    // A file that cannot be opened is answered with false, not with an exception; reading it,
    // further down, does throw.
    EXPECT_FALSE(IsElfFile(dir.filePath("missing")));

    TListing record;
    ReadElfListing(elf, record);
    EXPECT_EQ(record.FilePath, elf);
    // Taken after a good read, so that the comparison at the end has real rows to lose.
    const TLstFile before = ColumnsOf(record);
    const QString damaged = dir.filePath("damaged.axf");
    QFile in(elf);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    // The first 200 bytes keep the signature and the whole ELF32 header, which is 52 bytes long,
    // so the read fails only on what lies beyond it.
    ASSERT_TRUE(WriteBytes(damaged, in.read(200)));
    EXPECT_THROW(ReadElfListing(damaged, record), TQuorvaneError);
    EXPECT_THROW(ReadElfListing(dir.filePath("missing"), record), TQuorvaneError);
    // One comparison covers both failed reads: neither may have cleared or partly filled the
    // record.
    EXPECT_EQ(ColumnsOf(record), before);
}

TEST(ElfReader, RelocatableObjectsAreRefusedAsNotLinked)
{
    const QString fixture = Fixture("relocatable.o");
    TListing listing;
    // A row put in beforehand, so that a reader which empties the listing before refusing the file
    // would be noticed.
    listing.AppendRow("kept", "0x20000000", "4", TListing::kAligned, 1);
    try {
        ReadElfListing(fixture, listing);
        ADD_FAILURE() << "a .o was read";
    } catch (const TQuorvaneError& e) {
        EXPECT_TRUE(e.Message().contains(QDir::toNativeSeparators(fixture))) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(QLatin1String("relocatable object file (.o)")));
        EXPECT_TRUE(e.Message().contains(QLatin1String("Link it first")));
    }
    EXPECT_EQ(listing.Count(), 1); // nothing stored is lost
    for (bool is64 : {false, true})
        for (bool big : {false, true}) {
            TElfImageBuilder b(is64, big);
            // The address 2 is typical of an object file, where symbol values are offsets into
            // their section. Read as an address it would give a false D status.
            b.AddObject("k_my_c1", 2, 2, false);
            b.SetFileType(TElfImageBuilder::kRelocatable);
            EXPECT_THROW(ParseElfImage(b.Build(), QStringLiteral("x.o")), TQuorvaneError);
            // Only the file type changes between the two builds, so it alone decides whether the
            // same symbols are refused or read.
            b.SetFileType(TElfImageBuilder::kShared); // position-independent: addresses as linked
            EXPECT_EQ(ParseElfImage(b.Build(), QStringLiteral("x.so")).Objects.size(), 1u);
        }
}

// Both tests on the value, for either class: the DWord test once failed above 4 GiB.
TEST(ElfReader, StatusesComeFromTheAddressValueInBothClasses)
{
    // A null Text32 marks an address that needs more than 32 bits; such a case is left out of the
    // 32-bit image and of its checks.
    struct TCase {
        quint64 Address;
        const char* Text32;
        const char* Text64;
        QString Status;
    };
    const TCase cases[] = {
        {0x20000000, "0x20000000", "0x0000000020000000", A},
        {0x20000006, "0x20000006", "0x0000000020000006", D},
        {0x20000007, "0x20000007", "0x0000000020000007", O},
        {0x000000010000406A, nullptr, "0x000000010000406A", D}, // g_half of the report
        {0x0000000100004069, nullptr, "0x0000000100004069", O},
        {0x0000000100004068, nullptr, "0x0000000100004068", A},
        {0xFFFFFFFFFFFFFFFC, nullptr, "0xFFFFFFFFFFFFFFFC", A},
    };
    for (bool is64 : {false, true}) {
        TElfImageBuilder b(is64, false);
        for (const TCase& c : cases)
            if (is64 || c.Text32)
                b.AddObject("g_" + QByteArray::number(c.Address, 16), c.Address, 2, true);
        TListing listing;
        FillListingFromElf(ParseElfImage(b.Build(), QStringLiteral("t.elf")), listing);
        for (const TCase& c : cases) {
            if (!is64 && !c.Text32)
                continue;
            // Must be formed exactly as when the object was added, prefix and lower-case
            // hexadecimal digits: 0x20000006 gives "g_20000006", the name the notification list
            // below uses as well.
            const QString name = "g_" + QString::number(c.Address, 16);
            SCOPED_TRACE(testing::Message() << name.toStdString() << " 64-bit " << is64);
            const qsizetype row = listing.FindRow(name);
            // Stops the test on a name that was not found, since the -1 would otherwise be used as
            // a row number.
            ASSERT_GE(row, 0);
            EXPECT_EQ(listing.Address(row), QLatin1String(is64 ? c.Text64 : c.Text32));
            EXPECT_EQ(listing.Status(row), c.Status);
            EXPECT_EQ(listing.AddressValue(row), c.Address);
        }
        // A notification list re-evaluated against it keeps the value's verdict.
        TListOfLstFiles files;
        // The list holds one name that exists in both classes. 0x20000006 leaves 2 when divided by
        // four, so D is due whether the address is written with eight digits or sixteen.
        files.AddLstFile(QStringLiteral("t.elf"), {QStringLiteral("g_20000006")}, {}, {}, {}, {}, 0);
        files.Reevaluate(0, listing);
        EXPECT_EQ(files.LstFileAt(0).Statuses, QStringList{D});
    }
}

TEST(ElfReader, AbsoluteObjectsArePlacedByTheSectionThatHoldsThem)
{
    using B = TElfImageBuilder;
    for (bool is64 : {false, true}) {
        SCOPED_TRACE(is64);
        B b(is64, true);
        // The sizes are set by hand so that the section ends are known: data covers 0x20000000 to
        // 0x200000FF, which puts 0x20000100 outside by a single byte.
        b.SetSectionSize(B::kData, 0x100);
        b.SetSectionSize(B::kRodata, 0x100);
        b.SetSectionSize(B::kText, 0x100);
        b.AddObject("g_data", 0x20000000, 8, true);
        b.AddSymbol("g_abs_data", 0x2000000A, 2, B::kObject, B::kGlobal, B::kAbs);
        b.AddSymbol("k_abs_rodata", 0x08000042, 4, B::kObject, B::kGlobal, B::kAbs);
        b.AddSymbol("g_abs_nowhere", 0x40000001, 1, B::kObject, B::kGlobal, B::kAbs);
        b.AddSymbol("g_abs_after_data", 0x20000100, 4, B::kObject, B::kGlobal, B::kAbs); // just past its end
        b.AddSymbol("abs_in_code", 0x08001010, 4, B::kNoType, B::kGlobal, B::kAbs);     // untyped in code: no data
        b.AddSymbol("_estack", 0x20008000, 0, B::kNoType, B::kGlobal, B::kAbs);        // a linker-script mark
        TListing listing;
        FillListingFromElf(ParseElfImage(b.Build(), QStringLiteral("t.elf")), listing);
        const std::vector<TRow> rows = RowsOf(listing);
        // Skips the "0x" of the short form and puts the longer prefix before the digits:
        // "0x2000000A" becomes "0x000000002000000A" for the 64-bit class.
        const auto text = [is64](const char* low) {
            return is64 ? QStringLiteral("0x00000000") + QLatin1String(low + 2) : QString::fromLatin1(low);
        };
        const std::vector<TRow> expected = {
            {"g_data", A, text("0x20000000"), "V", "8"},
            {"g_abs_data", D, text("0x2000000A"), "V", "2"},
            {"g_abs_after_data", A, text("0x20000100"), "V", "4"},
            {"g_abs_nowhere", O, text("0x40000001"), "V", "1"},
            {"k_abs_rodata", D, text("0x08000042"), "C", "4"},
        };
        // Stops here on a difference, because the checks below address the rows by their position
        // in this table.
        ASSERT_EQ(rows, expected);
        // Its section's neighbour is the one before it; outside every section it has none.
        EXPECT_EQ(listing.RowBefore(1), 0);
        // g_data takes 8 bytes from 0x20000000 and so ends at 0x20000008; the next object starts
        // at 0x2000000A, which leaves 2 bytes.
        EXPECT_EQ(listing.Gap(1), 2u);
        EXPECT_EQ(listing.RowBefore(2), -1); // in no section: a group of its own
        // The two objects outside every section share one group, however far apart they lie. The
        // row after them is the first in its own section and so has no neighbour.
        EXPECT_EQ(listing.RowBefore(3), 2);
        EXPECT_EQ(listing.RowBefore(4), -1);
    }
}

// The value of a thread-local symbol is an offset into each thread's own block, not an address, so
// a row with a status would mean nothing. The names are kept separately, in symbol order, and a
// local one still gets its file added.
TEST(ElfReader, ThreadLocalObjectsAreNoRowsButTheirNamesAreKept)
{
    using B = TElfImageBuilder;
    B b(false, false);
    b.AddSymbol("a.c", 0, 0, B::kFile, B::kLocal, B::kAbs);
    b.AddSymbol("t_errno", 0, 4, B::kTls, B::kGlobal, B::kTbss);
    b.AddSymbol("t_depth", 4, 2, B::kTls, B::kLocal, B::kTbss);
    b.AddSymbol("t_untyped", 8, 4, B::kObject, B::kGlobal, B::kTbss); // typed plainly, in a TLS section
    b.AddObject("g_plain", 0x20000002, 2, true);
    TListing listing;
    FillListingFromElf(ParseElfImage(b.Build(), QStringLiteral("t.elf")), listing);
    EXPECT_EQ(RowsOf(listing), (std::vector<TRow>{{"g_plain", D, "0x20000002", "V", "2"}}));
    EXPECT_EQ(listing.ThreadLocalNames(),
              (QStringList{"t_errno", "t_depth (a.c)", "t_untyped"}));
}

// Names of an ELF file are exact: the ones that differ in case are two identifiers, each
// found under its own name, and the listing's case folding does not apply.
TEST(ElfReader, NamesDifferingInCaseAreTwoIdentifiers)
{
    TElfImageBuilder b(false, false);
    b.AddObject("g_flag", 0x20000001, 1, true);
    b.AddObject("g_Flag", 0x20000002, 1, true);
    TListing listing;
    FillListingFromElf(ParseElfImage(b.Build(), QStringLiteral("t.elf")), listing);
    EXPECT_TRUE(listing.ExactCase());
    ASSERT_EQ(listing.Count(), 2);
    // With case folding, this search could have stopped at row 0, the other spelling. The status
    // below confirms the row: 0x20000002 gives D, while g_flag at 0x20000001 is odd.
    EXPECT_EQ(listing.FindRow(QStringLiteral("g_Flag")), 1);
    EXPECT_EQ(listing.Status(1), D);
    // The key depends on the listing passed in, so the same two names may be kept apart for one
    // listing and treated as equal for another.
    EXPECT_NE(NameKey(QStringLiteral("g_flag"), listing), NameKey(QStringLiteral("g_Flag"), listing));
    TListing parsed;
    // The same names and addresses given as listing text, where the two spellings count as one
    // name and leave a single row.
    ParseListingBytes("//** Variables locations **\n//\n//\n0x20000001 [1] g_flag\n0x20000002 [1] g_Flag\n", parsed);
    EXPECT_FALSE(parsed.ExactCase());
    EXPECT_EQ(parsed.Count(), 1); // the listing format's own rule
}

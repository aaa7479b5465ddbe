// The DWARF library loaded at run time: what is missing is named, and a file's debug
// information is then left unread with a warning instead of failing the read. (That it
// is read when the library is there is what the DebugInfo tests show.)

#include "elf/DebugInfo.h"
#include "elf/DwarfLibrary.h"
#include "tests/QtPrinters.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

struct TMissingCase {
    const char* What;
    const char* Libdw;
    const char* Libelf;
    const char* Expected; // in the error, naming what is missing
};

class DwarfLibraryMissing : public testing::TestWithParam<TMissingCase> {};

TEST_P(DwarfLibraryMissing, IsNamedAndNothingIsRead)
{
    const TMissingCase& c = GetParam();
    const TDwarfLibrary library = LoadDwarfLibrary(c.Libdw, c.Libelf);
    EXPECT_FALSE(library.Loaded());
    EXPECT_TRUE(library.Error.contains(QLatin1String(c.Expected))) << library.Error.toStdString();

    // A file with debug information: read as without the library, one warning naming
    // the file and the library.
    QFile file(QStringLiteral(QUORVANE_SOURCE_DIR "/examples/elf/debug.elf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray image = file.readAll();
    const QString path = QStringLiteral("/firmware/debug.elf");
    const TDebugInfo debug = ReadDebugInfo(image.data(), image.size(), path, library);
    EXPECT_FALSE(debug.Present);
    EXPECT_TRUE(debug.Variables.empty());
    EXPECT_TRUE(debug.Units.empty());
    EXPECT_EQ(debug.Warning,
              QStringLiteral("/firmware/debug.elf: its debug information was not read: ") + library.Error
                  + QStringLiteral("; the identifiers it describes there have no source."));
}

INSTANTIATE_TEST_SUITE_P(
    Sonames, DwarfLibraryMissing,
    testing::Values(
        TMissingCase{"no libdw", "libdw.so.0-quorvane-missing", "libelf.so.1",
                     "libdw.so.0-quorvane-missing could not be loaded (libdw.so.0-quorvane-missing: "},
        TMissingCase{"no libelf", "libdw.so.1", "libelf.so.0-quorvane-missing",
                     "libelf.so.0-quorvane-missing could not be loaded ("},
        // A library that is there but lacks the functions (an older or other one).
        TMissingCase{"libdw without its functions", "libelf.so.1", "libelf.so.1", "libelf.so.1 lacks dwarf_attr ("}),
    [](const testing::TestParamInfo<TMissingCase>& info) {
        std::string name;
        for (const char* p = info.param.What; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// The build found libdw's headers, so the library is installed here: were it not
// loaded, every test of the debug information would be skipped instead of failing.
TEST(DwarfLibrary, LoadsWhereTheBuildFoundIt)
{
    EXPECT_TRUE(DwarfLibrary().Loaded()) << DwarfLibrary().Error.toStdString();
    EXPECT_TRUE(DebugInfoSupported());
}

} // namespace

#pragma once
// Small firmware compiled by the host's gcc while a test runs, where a committed file
// cannot show the fault: the same build in two folders, units compiled in folders of
// their own, debug information whose folders a build mapped. Static executables without
// a C library; the sources are written by the test.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace quorvane_test {

inline bool HaveGcc()
{
    return !QStandardPaths::findExecutable(QStringLiteral("gcc")).isEmpty();
}

// Writes a file, making the folders on the way; false when it cannot.
inline bool WriteSource(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// Runs gcc in cwd: empty when it succeeded, else what it said.
inline QString Gcc(const QString& cwd, const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(cwd);
    p.start(QStringLiteral("gcc"), args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("gcc did not finish");
    if (p.exitCode() != 0)
        return QString::fromUtf8(p.readAllStandardError()) + QStringLiteral(" (gcc ") + args.join(u' ') + u')';
    return {};
}

// Links objects into out, an executable without a C library, its objects in the order
// given (-fno-toplevel-reorder at compiling keeps each one's own order).
inline QString LinkFirmware(const QString& cwd, const QString& out, const QStringList& objects,
                            const QStringList& extra = {})
{
    return Gcc(cwd, QStringList{"-nostdlib", "-static", "-no-pie", "-Wl,--build-id=none", "-Wl,-e,0"} + extra + objects
                        + QStringList{"-o", out});
}

inline const QStringList kFirmwareFlags = {"-O0", "-fno-toplevel-reorder", "-fno-common", "-ffreestanding",
                                           "-fno-pie", "-c"};

// A project of two units compiled in its folder (folder/proj) and a library of one unit
// compiled in folder/proj/lib with that folder mapped to /build/lib, as Debian builds its
// libgcc and newlib. Every object lies in .odd, placed at 0x500000, one after another:
// g_c [1], s_ticks [2] (src/main.c:2), s_rx [3] (drivers/uart.c:1, odd), s_pool [3] (the
// library's pool.c:1, off a DWord). Gives folder/proj/fw.elf; empty when it was built,
// else what went wrong.
inline QString BuildProjectWithLibrary(const QString& folder)
{
    const QString proj = folder + QStringLiteral("/proj");
    if (!WriteSource(proj + "/src/main.c", "__attribute__((section(\".odd\"))) char g_c = 1;\n"
                                           "__attribute__((section(\".odd\"), used)) static char s_ticks[2] = {2, 2};\n"
                                           "void _start(void) {}\n")
        || !WriteSource(proj + "/drivers/uart.c",
                        "__attribute__((section(\".odd\"), used)) static char s_rx[3] = {3, 3, 3};\n")
        || !WriteSource(proj + "/lib/pool.c",
                        "__attribute__((section(\".odd\"), used)) static char s_pool[3] = {1, 2, 3};\n"))
        return QStringLiteral("sources not written");
    QString error = Gcc(proj, QStringList{"-g"} + kFirmwareFlags + QStringList{"src/main.c", "-o", "main.o"});
    if (error.isEmpty())
        error = Gcc(proj, QStringList{"-g"} + kFirmwareFlags + QStringList{"drivers/uart.c", "-o", "uart.o"});
    if (error.isEmpty())
        error = Gcc(proj + "/lib", QStringList{"-g", "-fdebug-prefix-map=" + proj + "/lib=/build/lib"} + kFirmwareFlags
                                       + QStringList{"pool.c", "-o", "../pool.o"});
    if (error.isEmpty())
        error = LinkFirmware(proj, "fw.elf", {"main.o", "uart.o", "pool.o"}, {"-Wl,--section-start=.odd=0x500000"});
    return error;
}

// A reproducible build (-fdebug-prefix-map=root=.) with DWARF version dwarf, each unit
// compiled in its own folder: app/main.c (g_c, at 0x500000) and drivers/uart.c (s_count,
// line 2, a word right after it: its section's alignment lowered to 1), both including
// include/types.h, which defines s_hdr (line 2). Gives root/fw.elf.
inline QString BuildMappedPerFolder(const QString& root, int dwarf)
{
    const QByteArray include = "#include \"../include/types.h\"\n";
    if (!WriteSource(root + "/include/types.h",
                     "typedef unsigned int u32;\n__attribute__((used)) static u32 s_hdr = 7;\n")
        || !WriteSource(root + "/app/main.c", include + "__attribute__((section(\".odd\"))) char g_c = 1;\n"
                                                        "void _start(void) {}\n")
        || !WriteSource(root + "/drivers/uart.c",
                        include + "__attribute__((section(\".odd\"), used)) static u32 s_count = 1;\n"))
        return QStringLiteral("sources not written");
    const QStringList flags =
        QStringList{"-gdwarf-" + QString::number(dwarf), "-fdebug-prefix-map=" + root + "=."} + kFirmwareFlags;
    QString error = Gcc(root + "/app", flags + QStringList{"main.c", "-o", "main.o"});
    if (error.isEmpty())
        error = Gcc(root + "/drivers", flags + QStringList{"uart.c", "-o", "uart.o"});
    if (error.isEmpty()) {
        QProcess objcopy;
        objcopy.start(QStringLiteral("objcopy"), {"--set-section-alignment", ".odd=1", root + "/drivers/uart.o"});
        if (!objcopy.waitForFinished(60000) || objcopy.exitCode() != 0)
            error = QStringLiteral("objcopy failed: ") + QString::fromUtf8(objcopy.readAllStandardError());
    }
    if (error.isEmpty())
        error = LinkFirmware(root, "fw.elf", {"app/main.o", "drivers/uart.o"}, {"-Wl,--section-start=.odd=0x500000"});
    return error;
}

} // namespace quorvane_test

// Files that change while they are read, and pipes: an ELF file or a listing truncated,
// grown or rewritten between its opening and its reading ends the read with an error
// naming it (never a crash, the store untouched); binary data is refused from its
// first kilobytes, from a file or a pipe that never ends.

#include "elf/ElfReader.h"
#include "listing/Listing.h"
#include "listing/ListingParser.h"
#include "platform/Errors.h"
#include "platform/FileChange.h"
#include "tests/listing/ListingTestSupport.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

std::function<void(const QString&)> gChange;

// Installs the hook that changes the file between its opening and its reading.
struct TChangeOnOpen {
    explicit TChangeOnOpen(std::function<void(const QString&)> change)
    {
        gChange = std::move(change);
        gFileOpenedForReadingHook = [](const QString& path) { gChange(path); };
    }
    ~TChangeOnOpen()
    {
        gFileOpenedForReadingHook = nullptr;
        gChange = nullptr;
    }
};

QString Example(const char* name)
{
    return QStringLiteral(QUORVANE_SOURCE_DIR "/examples/") + QLatin1String(name);
}

struct TChange {
    const char* Name;
    std::function<void(QFile&)> Apply;
};

const TChange kChanges[] = {
    {"truncated to nothing", [](QFile& f) { ASSERT_TRUE(f.resize(0)); }},
    {"truncated to a third", [](QFile& f) { ASSERT_TRUE(f.resize(f.size() / 3)); }},
    {"grown", [](QFile& f) { ASSERT_TRUE(f.resize(f.size() + 100000)); }},
    {"rewritten in place", [](QFile& f) {
         ASSERT_TRUE(f.open(QIODevice::ReadWrite));
         f.seek(f.size() / 2);
         f.write(QByteArray(16, 'x'));
         f.close();
     }},
};

TEST(FileChange, AFileChangedWhileReadIsNamedAndTheStoreKept)
{
    for (const char* fixture : {"elf/debug.elf", "elf/firmware-be.elf", "firmware.lst"}) {
        for (const TChange& change : kChanges) {
            SCOPED_TRACE(std::string(fixture) + ", " + change.Name);
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("changing"));
            ASSERT_TRUE(QFile::copy(Example(fixture), path));
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
            {
                // Written an hour ago: a rewrite within the clock's tick still shows.
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
            }

            TListing store;
            ReadListing(Example("firmware.lst"), store);
            const qsizetype before = store.Count();
            ASSERT_GT(before, 0);

            int calls = 0;
            const TChangeOnOpen hook([&](const QString& opened) {
                ++calls;
                QFile f(opened);
                change.Apply(f);
            });
            try {
                ReadListingOrElf(path, store);
                ADD_FAILURE() << "read as if unchanged";
            } catch (const TQuorvaneError& e) {
                EXPECT_TRUE(e.Message().contains(QLatin1String("changed while it was read"))) << e.Message().toStdString();
                EXPECT_TRUE(e.Message().contains(path)) << e.Message().toStdString();
            }
            EXPECT_EQ(calls, 1);
            EXPECT_EQ(store.Count(), before) << "the last complete listing stays";
        }
    }
}

// Unchanged files read as before, with the hook in place: it is no cause of the error.
TEST(FileChange, AnUnchangedFileReadsAsBefore)
{
    for (const char* fixture : {"elf/debug.elf", "firmware.lst"}) {
        TListing plain;
        ReadListingOrElf(Example(fixture), plain);
        const TChangeOnOpen hook([](const QString&) {});
        TListing hooked;
        ReadListingOrElf(Example(fixture), hooked);
        EXPECT_EQ(quorvane_test::RowsOf(hooked), quorvane_test::RowsOf(plain)) << fixture;
    }
}

// A file whose first kilobytes hold NUL bytes is refused before the rest is read, even
// when a location table follows (a 2 GB sparse file of zeros is not read through).
TEST(FileChange, BinaryFileRefusedFromItsFirstKilobytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("zeros.lst"));
    QByteArray bytes(100, '\0');
    QFile listing(Example("firmware.lst"));
    ASSERT_TRUE(listing.open(QIODevice::ReadOnly));
    bytes += listing.readAll();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    f.close();
    TListing store;
    try {
        ReadListing(path, store);
        ADD_FAILURE() << "binary file read";
    } catch (const TNotAListingError& e) {
        EXPECT_TRUE(e.Message().contains(QLatin1String("binary file"))) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(path));
    }
    EXPECT_EQ(store.Count(), 0);
}

#if defined(Q_OS_UNIX)
// A pipe of zeros that would never end: refused after its first kilobytes, so the
// writer finds the pipe closed long before it has written its 256 MiB.
TEST(FileChange, EndlessBinaryPipeRefusedAtOnce)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("zeros"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    std::atomic<qint64> written{0};
    std::thread writer([&] {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
        if (fd < 0)
            return;
        const QByteArray zeros(64 * 1024, '\0');
        while (written < 256ll * 1024 * 1024) {
            const ssize_t n = ::write(fd, zeros.constData(), size_t(zeros.size()));
            if (n <= 0)
                break; // EPIPE: the reader closed it
            written += n;
        }
        ::close(fd);
    });
    TListing store;
    try {
        ReadListing(path, store);
        ADD_FAILURE() << "binary pipe read";
    } catch (const TNotAListingError& e) {
        EXPECT_TRUE(e.Message().contains(QLatin1String("binary file"))) << e.Message().toStdString();
    }
    writer.join();
    std::signal(SIGPIPE, previous);
    EXPECT_LT(written.load(), 256ll * 1024 * 1024);
}

// A listing through a pipe gives the rows and line numbers of the same file, large
// enough to be held past the first reads.
TEST(FileChange, PipedListingReadsAsItsFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("piped.lst"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    QFile source(Example("firmware.lst"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    std::thread writer([&] {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    });
    TListing piped;
    ReadListing(path, piped);
    writer.join();
    TListing file;
    ReadListing(Example("firmware.lst"), file);
    EXPECT_EQ(quorvane_test::RowsOf(piped), quorvane_test::RowsOf(file));
    ASSERT_EQ(piped.Count(), file.Count());
    for (qsizetype row = 0; row < file.Count(); ++row)
        EXPECT_EQ(piped.Line(row), file.Line(row));
    EXPECT_EQ(piped.FilePath, path);
}
#endif

} // namespace

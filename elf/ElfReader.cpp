// Reading a linked ELF file: the order of the work (symbols on this thread, the debug
// information beside them on a second), the file's mapping, and the public entry points.
#include "elf/ElfParser.h"

#include "listing/Listing.h"
#include "listing/ListingParser.h"
#include "platform/Errors.h"
#include "platform/FileChange.h"
#include "platform/TextDecoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>

namespace quorvane_elf {

// The debug information's reading, on a thread of its own when that is safe; joined
// whatever happens (it reads the image, which the caller unmaps once we return).
class TElfParser::TDebugReading {
public:
    TDebugReading() = default;
    TDebugReading(const TDebugReading&) = delete;
    TDebugReading& operator=(const TDebugReading&) = delete;
    ~TDebugReading()
    {
        if (thread_.joinable()) {
            Offer(nullptr); // a thread still waiting for the objects gets none
            thread_.join();
        }
    }
    // The objects by address, for the thread to match once it has read the debug
    // information; null: none to match (the reading failed).
    void Offer(const std::vector<std::pair<quint64, quint32>>* objectsByAddress)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (offered_)
            return;
        objects_ = objectsByAddress;
        offered_ = true;
        ready_.notify_all();
    }
    const std::vector<std::pair<quint64, quint32>>* Objects()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return offered_; });
        return objects_;
    }
    template <class Work>
    void Start(Work work)
    {
        thread_ = std::thread([this, work]() mutable {
            try {
                work();
            } catch (...) {
                failure_ = std::current_exception();
            }
        });
    }
    void Finish()
    {
        if (thread_.joinable())
            thread_.join();
        if (failure_)
            std::rethrow_exception(std::exchange(failure_, nullptr));
    }

private:
    std::thread thread_;
    std::exception_ptr failure_;
    std::mutex mutex_;
    std::condition_variable ready_;
    bool offered_ = false;
    const std::vector<std::pair<quint64, quint32>>* objects_ = nullptr;
};

void TElfParser::Read()
{
    ReadHeader();
    const TSymbolTable symtab = OpenSymbolTable();

    // The debug information is read beside the symbols (on another core): neither
    // needs the other until the objects are matched to their records.
    TDebugReading debugReading;
    if (HasDebugInfo())
        StartDebugReading(debugReading);

    ReadSymbols(symtab);
    // By address (then symbol-table order), for the matching and the final order.
    std::vector<std::pair<quint64, quint32>> byAddress(objects_.size());
    for (size_t i = 0; i < objects_.size(); ++i)
        byAddress[i] = {objects_[i].Address, quint32(i)};
    std::sort(byAddress.begin(), byAddress.end());
    // The debug information's thread matches the objects to its records once it has
    // read them, while this one makes the old names.
    debugReading.Offer(&byAddress);
    TOldNames old = OldNamesOf();
    debugReading.Finish(); // rethrows what the reading threw
    NameObjects(byAddress, old);
    // Variables first, then constants, each by address: each object moves once, and
    // its names follow.
    std::vector<quint32> order;
    order.reserve(byAddress.size());
    for (const auto& [address, i] : byAddress)
        if (objects_[i].Writable)
            order.push_back(i);
    for (const auto& [address, i] : byAddress)
        if (!objects_[i].Writable)
            order.push_back(i);
    Release(byAddress);
    if (!oldNames_.empty()) {
        std::vector<quint32> position(order.size());
        for (size_t k = 0; k < order.size(); ++k)
            position[order[k]] = quint32(k);
        for (auto& [index, name] : oldNames_)
            index = position[index];
    }
    // In place, cycle by cycle: no second copy of every object.
    for (size_t k = 0; k < order.size(); ++k) {
        if (order[k] == k)
            continue;
        const TRaw object = objects_[k];
        const QByteArrayView name = names_[k];
        size_t to = k;
        for (;;) {
            const size_t from = order[to];
            order[to] = quint32(to);
            if (from == k) {
                objects_[to] = object;
                names_[to] = name;
                break;
            }
            objects_[to] = objects_[from];
            names_[to] = names_[from];
            to = from;
        }
    }
    std::sort(oldNames_.begin(), oldNames_.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
}

// A declaration's file that stays relative (a build whose folder was mapped to ".") is
// relative to the project: it is found under the source root, else beside the ELF file.
// The names of statics keep their units' sources as written.
void TElfParser::ResolveRelativeFiles()
{
    QString base;
    for (QString& file : debug_.Files) {
        if (file.isEmpty() || QDir::isAbsolutePath(file))
            continue;
        if (base.isEmpty())
            base = sourceRoot_.isEmpty() ? QFileInfo(path_).absolutePath() : QDir(sourceRoot_).absolutePath();
        file = QDir::cleanPath(base + QLatin1Char('/') + file);
    }
}

void TElfParser::StartDebugReading(TDebugReading& reading)
{
    if (!writable_) {
        // A copy of our own, which the library may write to.
        reading.Start([this, &reading] {
            QByteArray copy(image_.data(), image_.size());
            debug_ = ReadDebugInfo(copy.data(), copy.size(), path_);
            debug_.Detach(); // the copy goes
            copy = QByteArray();
            ResolveRelativeFiles();
            IndexDebugInfo();
            MatchWhenOffered(reading);
        });
    } else if (!DebugSectionsCompressed()) {
        // The library only reads the image then: the symbols are read from it at once.
        reading.Start([this, &reading] {
            debug_ = ReadDebugInfo(writable_, image_.size(), path_);
            ResolveRelativeFiles();
            IndexDebugInfo();
            MatchWhenOffered(reading);
        });
    } else {
        // It writes to the image's section headers as it decompresses: not beside the
        // symbols' reading, which reads those headers.
        debug_ = ReadDebugInfo(writable_, image_.size(), path_);
        ResolveRelativeFiles();
        IndexDebugInfo();
    }
}

void TElfParser::MatchWhenOffered(TDebugReading& reading)
{
    const std::vector<std::pair<quint64, quint32>>* objects = reading.Objects();
    if (!objects)
        return;
    if (!debug_.Variables.empty())
        MatchDebugVariables(*objects);
    matched_ = true;
}

namespace {

// Maps the file (only the parts read are loaded) and gives read(image, size, mapped) its
// memory, which the debug-information library may write to. A file that changes while it
// is read (a linker rewriting it) ends the read with FileChangedError, never a crash.
template <class Read>
auto WithWritableImage(const QString& path, Read read)
{
    QFile file;
    OpenFileForReading(file, path); // throws, naming the file and the reason
    const TOpenFileStamp stamp(file);
    const qint64 size = file.size();
    if (size <= 0) {
        char none = 0;
        return read(&none, 0, false); // names the file as not ELF
    }
    // Private: the library's writes stay in our pages (the file is never changed).
    if (uchar* mapped = file.map(0, size, QFileDevice::MapPrivateOption)) {
        struct TUnmap {
            QFile& File;
            uchar* Mapped;
            ~TUnmap() { File.unmap(Mapped); }
        } unmap{file, mapped};
        const TMappingFaultGuard guard(mapped, size);
        FileOpenedForReading(path);
        auto changed = [&] { return guard.Faulted() || stamp.Changed(); };
        try {
            using TResult = decltype(read(nullptr, qsizetype(0), true));
            if constexpr (std::is_void_v<TResult>) {
                read(reinterpret_cast<char*>(mapped), qsizetype(size), true);
                if (changed())
                    throw FileChangedError(path);
                return;
            } else {
                TResult result = read(reinterpret_cast<char*>(mapped), qsizetype(size), true);
                if (changed())
                    throw FileChangedError(path);
                return result;
            }
        } catch (const TQuorvaneError&) {
            // What a truncated or half-written file looked like is no finding about it.
            if (changed())
                throw FileChangedError(path);
            throw;
        }
    }
    // Not mappable (a pipe or a special file system): read it.
    FileOpenedForReading(path);
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileReadError(path, file.errorString());
    if (!file.isSequential())
        stamp.ThrowIfChanged(path);
    return read(bytes.data(), bytes.size(), false);
}

} // namespace

} // namespace quorvane_elf

using namespace quorvane_elf;

TElfObjects ParseElfImage(QByteArrayView image, const QString& path, const QString& sourceRoot)
{
    TElfParser parser(image, path, sourceRoot);
    parser.Read();
    return parser.TakeObjects();
}

TElfObjects ParseWritableElfImage(char* image, qsizetype size, const QString& path, const QString& sourceRoot)
{
    TElfParser parser(QByteArrayView(image, size), path, sourceRoot, image);
    parser.Read();
    return parser.TakeObjects();
}

TElfObjects ReadElfObjects(const QString& path, const QString& sourceRoot)
{
    return WithWritableImage(path, [&](char* image, qsizetype size, bool) {
        return ParseWritableElfImage(image, size, path, sourceRoot);
    });
}

void ReadElfListing(const QString& path, TListing& listing, const QString& sourceRoot)
{
    // Straight from the file's bytes into the store: no string per name on the way.
    TListing fresh;
    WithWritableImage(path, [&](char* image, qsizetype size, bool mapped) {
        TElfParser parser(QByteArrayView(image, size), path, sourceRoot, image);
        parser.Read(); // throws; listing untouched
        if (mapped)
            parser.ReleaseDebugSections();
        parser.Fill(fresh);
    });
    fresh.FilePath = path;
    listing = std::move(fresh);
}

void ReadListingOrElf(const QString& path, TListing& listing, const QString& sourceRoot)
{
    if (IsElfFile(path))
        ReadElfListing(path, listing, sourceRoot);
    else
        ReadListing(path, listing);
}

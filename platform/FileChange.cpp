/*
 * Two separate means notice a file changing under a read. TOpenFileStamp keeps the size and times
 * fstat gave at construction and compares them with a later fstat. TMappingFaultGuard enters its
 * range in gSlots, where the process-wide SIGBUS handler looks up the faulting address, patches
 * the page and marks the slot. Guards take and free slots under gSlotsMutex; the handler takes no
 * lock and relies on the atomics. Outside Unix both do nothing and report no change.
 */
#include "platform/FileChange.h"

#include <QFile>

#include <atomic>
#include <cstdint>

#if defined(Q_OS_UNIX)
#include <csignal>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

void (*gFileOpenedForReadingHook)(const QString& path) = nullptr;

TQuorvaneError FileChangedError(const QString& path)
{
    return TQuorvaneError(QStringLiteral("Cannot read file \"%1\": it changed while it was read "
                                         "(rewritten or truncated); read it again once it is written.")
                              .arg(path));
}

TOpenFileStamp::TOpenFileStamp(const QFile& file) : file_(file)
{
#if defined(Q_OS_UNIX)
    struct stat st {};
    // fstat on the descriptor follows the open file even if another is renamed over its path. On
    // failure size_ stays -1, which Changed() takes as "no stamp" and answers false.
    if (file.handle() >= 0 && ::fstat(file.handle(), &st) == 0) {
        size_ = st.st_size;
        modified_ = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        // The status time also moves when a writer sets the modification time back, so a rewrite
        // of equal size still shows.
        statusChanged_ = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    }
#endif
}

bool TOpenFileStamp::Changed() const
{
#if defined(Q_OS_UNIX)
    struct stat st {};
    if (size_ < 0 || ::fstat(file_.handle(), &st) != 0)
        return false;
    return st.st_size != size_ || qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec != modified_
           || qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec != statusChanged_;
#else
    return false;
#endif
}

void TOpenFileStamp::ThrowIfChanged(const QString& path) const
{
    if (Changed())
        throw FileChangedError(path);
}

namespace {

// Ranges guarded at once: one per file being read (the window and a check read one or
// two at a time). Written only under the mutex, read by the signal handler.
constexpr int kSlots = 16;
struct TSlot {
    std::atomic<std::uintptr_t> Begin{0};
    // End == 0 marks the slot free; an address then matches nothing, whatever Begin holds.
    std::atomic<std::uintptr_t> End{0};
    std::atomic<bool> Faulted{false};
};
TSlot gSlots[kSlots];

#if defined(Q_OS_UNIX)
std::mutex gSlotsMutex;
struct sigaction gPrevious {};
bool gInstalled = false;

void OnBusError(int signal, siginfo_t* info, void* context)
{
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (TSlot& slot : gSlots) {
        if (address >= slot.Begin.load(std::memory_order_acquire) && address < slot.End.load(std::memory_order_acquire)) {
            // The page is gone from the file: an empty one in its place, and the read
            // goes on to its end, where the change is reported.
            const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
            // Rounds down to the page start: with 4096-byte pages 0x12345 becomes 0x12000.
            // MAP_FIXED replaces that page in place, so the interrupted read runs again after the
            // return and finds zeros.
            void* at = reinterpret_cast<void*>(address & ~(page - 1));
            if (::mmap(at, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
                slot.Faulted.store(true, std::memory_order_release);
                return;
            }
        }
    }
    // Not ours: as if we had not been there.
    if (gPrevious.sa_flags & SA_SIGINFO) {
        if (gPrevious.sa_sigaction) {
            gPrevious.sa_sigaction(signal, info, context);
            return;
        }
    } else if (gPrevious.sa_handler != SIG_DFL && gPrevious.sa_handler != SIG_IGN) {
        gPrevious.sa_handler(signal);
        return;
    }
    ::signal(signal, SIG_DFL); // the faulting access runs again and ends the process
}
#endif

} // namespace

TMappingFaultGuard::TMappingFaultGuard(const void* begin, qint64 size)
{
#if defined(Q_OS_UNIX)
    std::lock_guard lock(gSlotsMutex);
    if (!gInstalled) {
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        // SA_NODEFER leaves SIGBUS unblocked inside the handler, so a further fault there is
        // delivered again.
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        // On failure slot_ stays -1 and gInstalled false, so this guard is idle and the next one
        // tries again.
        if (::sigaction(SIGBUS, &action, &gPrevious) != 0)
            return;
        gInstalled = true;
    }
    for (int i = 0; i < kSlots; ++i) {
        if (gSlots[i].End.load() == 0) {
            slot_ = i;
            // Faulted is cleared before the range is published, and End is stored last because it
            // makes the range match. If no slot is free, slot_ stays -1 and Faulted() stays false.
            gSlots[i].Faulted.store(false);
            gSlots[i].Begin.store(reinterpret_cast<std::uintptr_t>(begin), std::memory_order_release);
            gSlots[i].End.store(reinterpret_cast<std::uintptr_t>(begin) + std::uintptr_t(size), std::memory_order_release);
            return;
        }
    }
#else
    Q_UNUSED(begin);
    Q_UNUSED(size);
#endif
}

TMappingFaultGuard::~TMappingFaultGuard()
{
#if defined(Q_OS_UNIX)
    if (slot_ < 0)
        return;
    std::lock_guard lock(gSlotsMutex);
    // End goes first, which already empties the range for a handler running on another thread.
    gSlots[slot_].End.store(0, std::memory_order_release);
    gSlots[slot_].Begin.store(0, std::memory_order_release);
#endif
}

bool TMappingFaultGuard::Faulted() const
{
    return slot_ >= 0 && gSlots[slot_].Faulted.load(std::memory_order_acquire);
}

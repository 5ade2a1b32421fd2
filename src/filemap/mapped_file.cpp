#include "filemap/mapped_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

namespace korvane {

namespace {

// The live mappings, as the SIGBUS handler sees them. A slot is claimed
// (kClaimed) before its range is set and published (kLive) after, so the
// handler never reads a half-set range; it is freed before the unmapping.
enum : int { kFree = 0, kClaimed = 1, kLive = 2 };

struct Slot {
    std::atomic<int> state{kFree};
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> torn{false};
};

constexpr int kSlots = 64;
Slot slots[kSlots];
std::uintptr_t pageSize = 4096;
struct sigaction previous {};
// Set inside call_once, so a failed installation is not tried again and each later non-empty Map
// fails with ENOTSUP.
bool handlerInstalled = false;

// The handler may interrupt a thread in the middle of an atomic operation; an atomic built on a
// lock could then deadlock.
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);

void PassOn(int signal, siginfo_t* info, void* context) {
    // SA_SIGINFO tells which of the two handler fields is in use, so the flag is tested before
    // either is called.
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
        previous.sa_sigaction(signal, info, context);
        return;
    }
    if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
        return;
    }
    // The default action: raised again it stays pending until the handler
    // returns, and a fault would repeat anyway.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(SIGBUS, &fallback, nullptr);
    ::raise(SIGBUS);
}

void OnBus(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    // si_code > 0: raised by the kernel for a fault, so si_addr is its address.
    if (info != nullptr && info->si_code > 0) {
        const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
        for (Slot& slot : slots) {
            if (slot.state.load(std::memory_order_acquire) != kLive) continue;
            if (address < slot.begin.load(std::memory_order_relaxed) ||
                address >= slot.end.load(std::memory_order_relaxed))
                continue;
            // Clears the offset within the page: with 4096-byte pages, address 0x5A10 gives
            // 0x5000. MAP_FIXED needs this alignment and replaces just that page.
            void* page = reinterpret_cast<void*>(address & ~(pageSize - 1));
            if (::mmap(page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
                slot.torn.store(true, std::memory_order_relaxed);
                errno = savedErrno;
                // Returning runs the faulting read again, which now finds zeros.
                return;
            }
            break;
        }
    }
    errno = savedErrno;
    PassOn(signal, info, context);
}

void InstallHandler() {
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0) pageSize = static_cast<std::uintptr_t>(page);
    struct sigaction action {};
    action.sa_sigaction = OnBus;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    handlerInstalled = ::sigaction(SIGBUS, &action, &previous) == 0;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

std::unique_ptr<MappedFile> MappedFile::Map(int fd, std::size_t size) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return nullptr;
    return Map(fd, size, st);
}

std::unique_ptr<MappedFile> MappedFile::Map(int fd, std::size_t size, const struct stat& st) {
    std::unique_ptr<MappedFile> view(new MappedFile);
    view->stat_ = st;
    if (size == 0) return view;
    // A static's guarded start rather than std::call_once, whose every first
    // call wakes waiters through the system, even when there are none.
    static const bool installOnce = (InstallHandler(), true);
    (void)installOnce;
    if (!handlerInstalled) {
        errno = ENOTSUP;
        return nullptr;
    }
    int claimed = -1;
    for (int i = 0; i < kSlots && claimed < 0; ++i) {
        int expected = kFree;
        if (slots[i].state.compare_exchange_strong(expected, kClaimed, std::memory_order_acq_rel)) claimed = i;
    }
    if (claimed < 0) {
        errno = ENOMEM;
        return nullptr;
    }
    Slot& slot = slots[claimed];
    const std::size_t mapped = (size + pageSize - 1) & ~(pageSize - 1);
    void* data = ::mmap(nullptr, mapped, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) {
        const int error = errno;
        slot.state.store(kFree, std::memory_order_release);
        errno = error;
        return nullptr;
    }
    view->data_ = static_cast<const std::uint8_t*>(data);
    view->size_ = size;
    view->mapped_ = mapped;
    view->slot_ = claimed;
    slot.begin.store(reinterpret_cast<std::uintptr_t>(data), std::memory_order_relaxed);
    slot.end.store(reinterpret_cast<std::uintptr_t>(data) + mapped, std::memory_order_relaxed);
    slot.torn.store(false, std::memory_order_relaxed);
    slot.state.store(kLive, std::memory_order_release);
    return view;
}

MappedFile::~MappedFile() {
    // An empty view, or one whose Map failed, owns neither slot nor mapping.
    if (slot_ < 0) return;
    slots[slot_].state.store(kFree, std::memory_order_release);
    ::munmap(const_cast<std::uint8_t*>(data_), mapped_);
}

void MappedFile::Forget(std::size_t from, std::size_t to) const {
    to = std::min(to, size_);
    const std::size_t begin = (from + pageSize - 1) & ~(pageSize - 1);
    // The last page of the file is whole only in the mapping.
    const std::size_t end = to == size_ ? mapped_ : to & ~(pageSize - 1);
    if (slot_ < 0 || begin >= end) return;
    ::madvise(const_cast<std::uint8_t*>(data_) + begin, end - begin, MADV_DONTNEED);
}

bool MappedFile::Torn() const { return slot_ >= 0 && slots[slot_].torn.load(std::memory_order_relaxed); }

bool MappedFile::Changed(int fd) const {
    if (Torn()) return true;
    struct stat now {};
    // A file that can no longer be examined counts as changed, so the owner discards what it read.
    if (::fstat(fd, &now) != 0) return true;
    return now.st_size != stat_.st_size || !SameTime(now.st_mtim, stat_.st_mtim);
}

}  // namespace korvane

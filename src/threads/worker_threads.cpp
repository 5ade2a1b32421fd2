/*
 * Runs a body on numbered threads and recycles the memory such runs use. WorkerThreads gets its
 * stacks in the constructor, gives one to each thread in Start and returns them in the destructor,
 * after Join. KeptBlock likewise takes a heap block and, when destroyed, keeps or frees it. Both
 * use slots guarded by keptLock, and taking from a slot empties it, so that two users never share
 * memory. CorePlacement lists cores once; Place then acts on the thread that calls it.
 */
#include "threads/worker_threads.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <new>
#include <system_error>
#include <utility>

#if defined(__unix__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace korvane {

namespace {

// What is kept between runs, one of each, under one lock.
std::mutex keptLock;

#if defined(__unix__)
// The stacks of the last workers: count stacks with their guards.
struct KeptStacks {
    std::uint8_t* stacks = nullptr;
    std::size_t bytes = 0;
    unsigned count = 0;
};
KeptStacks keptStacks;
#endif

struct KeptMemory {
    void* data = nullptr;
    std::size_t bytes = 0, zeroBytes = 0;
};
KeptMemory keptBlock;

}  // namespace

WorkerThreads::WorkerThreads(unsigned count, std::function<void(unsigned)> body) : body_(std::move(body)) {
    // Reserved so that push_back in Start need not allocate, which could fail with a thread
    // already running but not yet recorded for Join.
    threads_.reserve(count);
#if defined(__unix__)
    starts_.resize(count);  // first: nothing to give back if it fails
    guardBytes_ = static_cast<std::size_t>(std::max(4096L, sysconf(_SC_PAGESIZE)));
    {
        // Stack i lies at the same place in any mapping, guard and all.
        std::lock_guard lock(keptLock);
        if (keptStacks.stacks != nullptr && keptStacks.count >= count) {
            stacks_ = keptStacks.stacks;
            bytes_ = keptStacks.bytes;
            count_ = keptStacks.count;
            keptStacks = {};
            return;
        }
    }
    count_ = count;
    // With pages of 4096 bytes, 4 threads take 4 * (4096 + 524288) = 2113536 bytes, each guard
    // lying just below its stack.
    bytes_ = count * (guardBytes_ + kStackBytes);
    void* stacks = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stacks == MAP_FAILED) throw std::bad_alloc();
    stacks_ = static_cast<std::uint8_t*>(stacks);
    // The guards too before any thread starts.
    for (unsigned i = 0; i < count; ++i)
        if (mprotect(Guard(i), guardBytes_, PROT_NONE) != 0) {
            // Saved first, as munmap may change errno; the destructor does not run for a
            // constructor that throws, so the mapping is released here.
            const int error = errno;
            munmap(stacks_, bytes_);
            throw std::system_error(error, std::generic_category(), "mprotect");
        }
#endif
}

WorkerThreads::~WorkerThreads() {
    Join();
#if defined(__unix__)
    // Kept for the next workers; of two, the one with room for more.
    KeptStacks mine{stacks_, bytes_, count_};
    {
        std::lock_guard lock(keptLock);
        // With 4 stacks kept and 8 here, the 8 stay and the 4 are unmapped below, outside the
        // lock.
        if (keptStacks.count < mine.count) std::swap(keptStacks, mine);
    }
    if (mine.stacks != nullptr) munmap(mine.stacks, mine.bytes);
#endif
}

void WorkerThreads::Start() {
    const auto index = static_cast<unsigned>(threads_.size());
#if defined(__unix__)
    // Filled in before the thread exists, since Run reads it from there; starts_ must not be
    // resized while threads start.
    starts_[index] = {this, index};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, Guard(index) + guardBytes_, kStackBytes);
    pthread_t thread;
    const int error = pthread_create(&thread, &attr, &Run, &starts_[index]);
    pthread_attr_destroy(&attr);
    if (error != 0) throw std::system_error(error, std::generic_category(), "pthread_create");
    threads_.push_back(thread);
#else
    threads_.emplace_back([this, index] { body_(index); });
#endif
}

void WorkerThreads::Join() {
#if defined(__unix__)
    for (const pthread_t thread : threads_) pthread_join(thread, nullptr);
#else
    for (std::thread& thread : threads_) thread.join();
#endif
    // Emptied so that the destructor's Join does not join a thread twice; a later Start counts
    // from index 0 again.
    threads_.clear();
}

#if defined(__unix__)
void* WorkerThreads::Run(void* begin) {
    const auto [threads, index] = *static_cast<const Begin*>(begin);
    threads->body_(index);
    return nullptr;
}
#endif

KeptBlock KeptBlock::Take(std::size_t bytes, std::size_t zeroBytes) {
    // The block's zeroBytes_ stays 0 until MarkZero, so a run that ends early has its block freed,
    // not kept with stale contents.
    KeptBlock block;
    {
        std::lock_guard lock(keptLock);
        if (keptBlock.data != nullptr && keptBlock.bytes >= bytes && keptBlock.zeroBytes >= zeroBytes) {
            block.data_ = keptBlock.data;
            block.bytes_ = keptBlock.bytes;
            keptBlock = {};
            return block;
        }
    }
    block.data_ = std::calloc(bytes, 1);
    if (block.data_ == nullptr) throw std::bad_alloc();
    block.bytes_ = bytes;
    return block;
}

KeptBlock& KeptBlock::operator=(KeptBlock&& other) noexcept {
    // After the swap the other object owns this one's former block and disposes of it in its own
    // destructor.
    std::swap(data_, other.data_);
    std::swap(bytes_, other.bytes_);
    std::swap(zeroBytes_, other.zeroBytes_);
    return *this;
}

KeptBlock::~KeptBlock() {
    if (data_ == nullptr) return;
    KeptMemory mine{data_, bytes_, zeroBytes_};
    if (mine.zeroBytes != 0) {
        std::lock_guard lock(keptLock);
        if (keptBlock.bytes < mine.bytes) std::swap(keptBlock, mine);
    }
    std::free(mine.data);
}

CorePlacement::CorePlacement() {
#if defined(__linux__)
    if (sched_getaffinity(0, sizeof allowed_, &allowed_) != 0) return;
    const int own = sched_getcpu();
    // Cores below the caller's go last and its own is left out: with 0 to 3 allowed and the caller
    // on 2, the order is 3, 0, 1.
    std::vector<int> before;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed_) || cpu == own) continue;
        (cpu < own ? before : cores_).push_back(cpu);
    }
    cores_.insert(cores_.end(), before.begin(), before.end());
#endif
}

void CorePlacement::Place(unsigned worker) const {
#if defined(__linux__)
    if (cores_.empty()) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    // More workers than cores wrap round: with 3 cores, worker 3 shares the core of worker 0.
    CPU_SET(cores_[worker % cores_.size()], &one);
    if (sched_setaffinity(0, sizeof one, &one) == 0) sched_setaffinity(0, sizeof allowed_, &allowed_);
#else
    (void)worker;
#endif
}

}  // namespace korvane

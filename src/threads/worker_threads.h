// Worker threads for the parallel parts, and the cores they are sent to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif
#if defined(__unix__)
#include <pthread.h>
#endif

namespace korvane {

// The workers, made so that starting, running and ending them changes
// nothing in the address space: every change (a mapping made, split or
// unmapped) stalls the threads that fault pages in meanwhile, and each
// unmapping interrupts all the cores the process ran on. So their stacks are
// one mapping, guards and all, made before any of them starts, as the C
// library would map each stack it makes and advise away its unused part when
// its thread ends; a body that never calls the allocator (whose first call in
// a thread gives it an arena of its own: three more changes) then changes
// nothing. The mapping is not unmapped either but kept for the next workers
// (see KeptBlock). Each worker can start its work while the next ones are
// being started. Stacks of 512 KiB.
class WorkerThreads {
public:
    // Room for count threads, each started by Start.
    WorkerThreads(unsigned count, std::function<void(unsigned)> body);
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;
    ~WorkerThreads();

    // Starts the next thread, which runs body(its index).
    void Start();
    void Join();

private:
#if defined(__unix__)
    static constexpr std::size_t kStackBytes = 512 << 10;
    // The page below thread i's stack, which no access may pass: stacks grow down.
    std::uint8_t* Guard(unsigned i) const { return stacks_ + i * (guardBytes_ + kStackBytes); }
    struct Begin {
        WorkerThreads* threads;
        unsigned index;
    };
    static void* Run(void* begin);
    std::uint8_t* stacks_ = nullptr;
    std::size_t guardBytes_ = 0, bytes_ = 0;
    unsigned count_ = 0;  // the stacks in the mapping, which may be a kept one of more
    std::vector<Begin> starts_;
    std::vector<pthread_t> threads_;
#else
    std::vector<std::thread> threads_;
#endif
    std::function<void(unsigned)> body_;
};

// One block of memory kept from one parallel run to the next, as a new
// process pays about a microsecond for each page it first touches, several
// while other threads do too, and each unmapping interrupts every core its
// threads ran on: the workers' tables and slots, whose tables a run leaves
// all zero again. The block is given back to the system when the process
// ends, or when a run needs a larger one.
class KeptBlock {
public:
    // A block of at least bytes whose first zeroBytes are zero: the kept one
    // if it is large enough, else a new one, all zero.
    static KeptBlock Take(std::size_t bytes, std::size_t zeroBytes);
    KeptBlock() = default;
    KeptBlock(KeptBlock&& other) noexcept { *this = std::move(other); }
    KeptBlock& operator=(KeptBlock&& other) noexcept;
    ~KeptBlock();
    void* get() const { return data_; }
    // Keeps the block for the next run when its first zeroBytes are zero
    // again: call when they are; otherwise the block is freed.
    void MarkZero(std::size_t zeroBytes) { zeroBytes_ = zeroBytes; }

private:
    void* data_ = nullptr;
    std::size_t bytes_ = 0, zeroBytes_ = 0;
};

// The cores a new worker is sent to, one each, starting past the calling
// thread's. Left alone, the scheduler often starts a new thread on its
// creator's core and leaves it there, sharing that core, for tens of
// milliseconds while others stand idle.
class CorePlacement {
public:
    CorePlacement();

    // Moves the calling thread to the core of worker i, then lets it go
    // anywhere again: it stays where it is until the scheduler has a reason
    // to move it.
    void Place(unsigned worker) const;

private:
#if defined(__linux__)
    cpu_set_t allowed_{};
#endif
    std::vector<int> cores_;
};

}  // namespace korvane

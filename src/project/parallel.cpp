/*
 * Hands item indices to worker threads through one atomic counter, so a thread that finishes early
 * takes the next item at once. Unless one thread without a gauge is enough, the calling thread
 * only polls the done count, joins the workers and then rethrows the stored exception, so no
 * worker outlives the locals it captured by reference.
 */
#include "project/parallel.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "threads/thread_count.h"

namespace korvane {

unsigned ProjectThreads(unsigned asked) { return asked != 0 ? asked : ThreadCount(); }

void ParallelFor(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work,
                 const std::function<void(std::size_t)>& progress) {
    std::atomic<std::size_t> next{0}, done{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::mutex errorLock;
    auto run = [&] {
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            // Past count the index belongs to no item; after a failure the index just taken is
            // dropped, while items already running are finished.
            if (i >= count || failed.load()) return;
            try {
                work(i);
            } catch (...) {
                const std::lock_guard lock(errorLock);
                if (!error) error = std::current_exception();
                failed = true;
            }
            done.fetch_add(1);
        }
    };
    const std::size_t wanted = std::min<std::size_t>(ProjectThreads(threads), count);
    if (wanted <= 1 && !progress) {
        run();
    } else {
        std::vector<std::thread> workers;
        workers.reserve(wanted);
        try {
            for (std::size_t t = 0; t < wanted; ++t) workers.emplace_back(run);
        } catch (...) {
            // When a thread cannot be started, the running ones are told to stop and joined first,
            // since destroying a joinable thread ends the program.
            failed = true;
            for (auto& w : workers) w.join();
            throw;
        }
        std::size_t shown = ~std::size_t{0};
        while (done.load() < count && !failed.load()) {
            if (progress && done.load() != shown) progress(shown = done.load());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (auto& w : workers) w.join();
    }
    if (error) std::rethrow_exception(error);
    if (progress) progress(count);
}

}  // namespace korvane

// Work spread over threads for the project's many small streams.
#pragma once

#include <cstddef>
#include <functional>

namespace korvane {

// The threads a project's work uses when asked for 0: ThreadCount(), the
// CPUs this process may run on (KORVANE_THREADS overrides it).
unsigned ProjectThreads(unsigned asked);

// Runs work(i) for every i below count on up to `threads` threads (0: every
// core). The calling thread only waits, calling progress(done) now and then
// and once at the end, so that a window's gauge is moved from its own
// thread. The first exception a work item throws is rethrown once every
// thread has stopped; the items not yet started then are not run.
void ParallelFor(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work,
                 const std::function<void(std::size_t)>& progress = {});

}  // namespace korvane

// Preloaded into a process under test: counts the threads it starts and the
// most that ran at once, and writes "STARTED PEAK" to the file named by
// KORVANE_THREAD_LOG when the process exits.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<int> started{0}, running{1}, peak{1};  // the main thread runs from the start

struct Start {
    void* (*routine)(void*);
    void* argument;
};

void* Run(void* start) {
    const Start s = *static_cast<Start*>(start);
    std::free(start);
    void* result = s.routine(s.argument);
    running.fetch_sub(1);
    return result;
}

void Report() {
    const char* path = std::getenv("KORVANE_THREAD_LOG");
    if (path == nullptr) return;
    if (std::FILE* log = std::fopen(path, "w")) {
        std::fprintf(log, "%d %d\n", started.load(), peak.load());
        std::fclose(log);
    }
}

[[gnu::constructor]] void Register() { std::atexit(Report); }

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*), void* argument) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    auto* start = static_cast<Start*>(std::malloc(sizeof(Start)));
    if (start == nullptr) return EAGAIN;
    *start = {routine, argument};
    const int now = running.fetch_add(1) + 1;
    for (int seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
    }
    const int error = next(thread, attr, &Run, start);
    if (error != 0) {
        running.fetch_sub(1);
        std::free(start);
        return error;
    }
    started.fetch_add(1);
    return 0;
}

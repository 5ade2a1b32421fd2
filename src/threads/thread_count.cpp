#include "threads/thread_count.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#if defined(__linux__)
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#endif

namespace korvane {

namespace thread_count_detail {

namespace {

// A whole number in all of text, up to 2^32 - 1.
std::optional<unsigned long long> Whole(std::string_view text) {
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<unsigned> CpusOfQuota(std::string_view cpuMax) {
    while (!cpuMax.empty() && (cpuMax.back() == '\n' || cpuMax.back() == ' ')) cpuMax.remove_suffix(1);
    const std::size_t space = cpuMax.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const auto quota = Whole(cpuMax.substr(0, space));
    const auto period = Whole(cpuMax.substr(space + 1));
    if (!quota || !period || *period == 0) return std::nullopt;  // "max": no limit
    const unsigned long long cpus = (*quota + *period - 1) / *period;
    return static_cast<unsigned>(std::clamp<unsigned long long>(cpus, 1, 1u << 20));
}

std::optional<unsigned> ParseOverride(const char* value) {
    if (value == nullptr) return std::nullopt;
    const auto count = Whole(value);
    if (!count || *count == 0 || *count > (1u << 20)) return std::nullopt;
    return static_cast<unsigned>(*count);
}

unsigned Combine(std::optional<unsigned> override, unsigned affinity, std::optional<unsigned> quota) {
    if (override) return *override;
    return std::max(1u, quota ? std::min(affinity, *quota) : affinity);
}

}  // namespace thread_count_detail

namespace {

#if defined(__linux__)
// A small file of /proc or /sys, whole; empty where it cannot be read.
std::string ReadSmall(const char* path) {
    std::string text;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    close(fd);
    return text;
}

unsigned AffinityCpus() {
    // Room for more CPUs than cpu_set_t holds, on machines that have them.
    for (std::size_t cpus = CPU_SETSIZE; cpus <= (1u << 16); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) break;
        const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
        const int result = sched_getaffinity(0, bytes, set);
        const int count = result == 0 ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (result == 0) return static_cast<unsigned>(std::max(1, count));
        if (errno != EINVAL) break;
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

// The least quota of the process's cgroup and those above it (cgroup v2,
// mounted where systems mount it).
std::optional<unsigned> QuotaCpus() {
    const std::string cgroups = ReadSmall("/proc/self/cgroup");
    // The v2 line: "0::/path".
    std::size_t at = cgroups.rfind("0::/", 0) == 0 ? 0 : cgroups.find("\n0::/");
    if (at == std::string::npos) return std::nullopt;
    at += at == 0 ? 3 : 4;
    std::string path = cgroups.substr(at, cgroups.find('\n', at) - at);
    std::optional<unsigned> least;
    for (;;) {
        const std::optional<unsigned> cpus =
            thread_count_detail::CpusOfQuota(ReadSmall(("/sys/fs/cgroup" + path + "/cpu.max").c_str()));
        if (cpus) least = least ? std::min(*least, *cpus) : *cpus;
        if (path.size() <= 1) break;
        path.resize(std::max<std::size_t>(1, path.rfind('/')));
    }
    return least;
}
#endif

unsigned Measure() {
    const auto override = thread_count_detail::ParseOverride(std::getenv("KORVANE_THREADS"));
    if (override) return *override;
#if defined(__linux__)
    return thread_count_detail::Combine(std::nullopt, AffinityCpus(), QuotaCpus());
#else
    return std::max(1u, std::thread::hardware_concurrency());
#endif
}

}  // namespace

unsigned ThreadCount() {
    static const unsigned count = Measure();
    return count;
}

}  // namespace korvane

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
// A small file of /proc or /sys, whole; empty where it cannot be read. Such
// a file gives all it has to a read with room for more, so only a full
// buffer is read on from: the read that would say so costs as much as the
// others (several microseconds each here).
std::string ReadSmall(const char* path) {
    std::string text;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
        if (static_cast<std::size_t>(got) < sizeof buffer) break;
    }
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

// The least of the quotas of a cgroup and those above it, by the quota of
// one folder (nothing: none set there).
template <typename QuotaOf>
std::optional<unsigned> LeastUpwards(std::string path, QuotaOf&& quotaOf) {
    std::optional<unsigned> least;
    for (;;) {
        if (const std::optional<unsigned> cpus = quotaOf(path)) least = least ? std::min(*least, *cpus) : *cpus;
        if (path.size() <= 1) return least;
        path.resize(std::max<std::size_t>(1, path.rfind('/')));
    }
}

// The least CPU quota of the process's cgroups, where systems mount them:
// cgroup v2 (cpu.max: "QUOTA PERIOD"), in a hybrid layout under unified/,
// and the v1 cpu controller (cpu.cfs_quota_us, -1 for none, and
// cpu.cfs_period_us).
std::optional<unsigned> QuotaCpus(const std::string& cgroups, const std::string& mounts) {
    std::optional<unsigned> least;
    const auto take = [&](std::optional<unsigned> cpus) {
        if (cpus) least = least ? std::min(*least, *cpus) : *cpus;
    };
    for (std::size_t at = 0; at < cgroups.size();) {
        std::size_t end = cgroups.find('\n', at);
        if (end == std::string::npos) end = cgroups.size();
        const std::string line = cgroups.substr(at, end - at);
        at = end + 1;
        // "ID:CONTROLLERS:PATH"
        const std::size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1), path = line.substr(second + 1);
        if (path.empty() || path[0] != '/') continue;
        if (controllers.empty()) {
            for (const std::string& root : {mounts, mounts + "/unified"})
                take(LeastUpwards(path, [&](const std::string& folder) {
                    return thread_count_detail::CpusOfQuota(ReadSmall((root + folder + "/cpu.max").c_str()));
                }));
            continue;
        }
        if (("," + controllers + ",").find(",cpu,") == std::string::npos) continue;
        const std::string root = mounts + "/" + controllers;
        take(LeastUpwards(path, [&](const std::string& folder) {
            std::string quota = ReadSmall((root + folder + "/cpu.cfs_quota_us").c_str());
            while (!quota.empty() && quota.back() == '\n') quota.pop_back();
            // No limit (-1) needs no period.
            if (!thread_count_detail::Whole(quota)) return std::optional<unsigned>();
            const std::string period = ReadSmall((root + folder + "/cpu.cfs_period_us").c_str());
            return thread_count_detail::CpusOfQuota(quota + " " + period);
        }));
    }
    return least;
}
#endif

}  // namespace

#if defined(__linux__)
std::optional<unsigned> thread_count_detail::QuotaCpusOf(const std::string& cgroups, const std::string& mounts) {
    return QuotaCpus(cgroups, mounts);
}
#endif

namespace {

unsigned Measure() {
    const auto override = thread_count_detail::ParseOverride(std::getenv("KORVANE_THREADS"));
    if (override) return *override;
#if defined(__linux__)
    return thread_count_detail::Combine(std::nullopt, AffinityCpus(),
                                        thread_count_detail::QuotaCpusOf(ReadSmall("/proc/self/cgroup"), "/sys/fs/cgroup"));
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

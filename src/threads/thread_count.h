// How many threads a parallel part may use: as many as the CPUs the process
// may run on, never the machine's total.
//
// The count is the smallest of
//   - the CPUs in the process's affinity mask (taskset, cpusets);
//   - the CPU quota of its cgroup and of every cgroup above it, where one is
//     set: QUOTA / PERIOD CPUs, rounded up, may run at once. cgroup v2 keeps
//     them in cpu.max, "QUOTA PERIOD" ("max PERIOD": no limit); the v1 cpu
//     controller in cpu.cfs_quota_us (-1: no limit) and cpu.cfs_period_us;
// and at least 1. KORVANE_THREADS=N (a whole number from 1) overrides it for
// every part; any other value of it is ignored.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// The count for this process, worked out on the first call: the mask and the
// quota of the process as it started are the ones that hold for its run.
unsigned ThreadCount();

namespace thread_count_detail {

// The CPUs a cpu.max text allows, or nothing where it sets no limit or is
// not one.
std::optional<unsigned> CpusOfQuota(std::string_view cpuMax);
// The value of KORVANE_THREADS, or nothing where it is not a whole number
// from 1.
std::optional<unsigned> ParseOverride(const char* value);
// The least CPU quota of the cgroups that a /proc/self/cgroup text names,
// with the cgroup file systems mounted under mounts (Linux only).
std::optional<unsigned> QuotaCpusOf(const std::string& cgroups, const std::string& mounts);
// The count from the parts above (nothing: that part sets no limit).
unsigned Combine(std::optional<unsigned> override, unsigned affinity, std::optional<unsigned> quota);

}  // namespace thread_count_detail

}  // namespace korvane

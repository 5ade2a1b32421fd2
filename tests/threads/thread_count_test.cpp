/*
 * Tests the pieces a thread count is made from one at a time, then the count itself. The pieces
 * take their input as arguments: the text of a quota, the text of an override, a list of cgroups
 * with the root to look under, and the limits to combine. So they can be checked against fixed
 * values, and the cgroup test builds its own file tree in a temporary directory. ThreadCount()
 * depends on the machine, so it is held only to what must be true anywhere.
 */
#include "threads/thread_count.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "support/temp_dir.h"

namespace korvane {
namespace {

using thread_count_detail::Combine;
using thread_count_detail::CpusOfQuota;
using thread_count_detail::ParseOverride;
using thread_count_detail::QuotaCpusOf;

// The parents are made first because an ofstream creates no directories: its open would fail
// without a word and the file would be missing.
void Put(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

TEST(ThreadCount, QuotaIsRoundedUpToWholeCpus) {
    const struct {
        std::string_view cpuMax;
        std::optional<unsigned> cpus;
    } cases[] = {
        {"max 100000\n", std::nullopt},  // no limit
        {"200000 100000\n", 2},
        {"150000 100000", 2},  // a part of a CPU still takes a thread
        {"50000 100000\n", 1},
        {"1 100000\n", 1},
        {"", std::nullopt},
        {"garbage", std::nullopt},
        {"100000 0\n", std::nullopt},
        {"-5 100000\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(CpusOfQuota(c.cpuMax), c.cpus) << c.cpuMax;
}

TEST(ThreadCount, OverrideTakesOnlyWholeNumbersFromOne) {
    EXPECT_EQ(ParseOverride("3"), 3u);
    EXPECT_EQ(ParseOverride("64"), 64u);
    // The last of these does not fit in 32 bits; it must be refused, not wrapped or cut to a
    // smaller count.
    for (const char* bad : {"", "0", "-2", "2x", " 2", "1.5", "99999999999"})
        EXPECT_EQ(ParseOverride(bad), std::nullopt) << bad;
    EXPECT_EQ(ParseOverride(nullptr), std::nullopt);
}

#if defined(__linux__)
// The quota of the process's cgroup or of one above it, in either version's
// files, the least of them holding.
TEST(ThreadCount, CgroupQuotasAreReadUpTheTree) {
    const testing::TempDir dir;
    const std::string root = dir.path().string();
    Put(dir / "unified/job/step/cpu.max", "max 100000\n");
    Put(dir / "unified/job/cpu.max", "300000 100000\n");
    Put(dir / "cpu,cpuacct/box/cpu.cfs_quota_us", "-1\n");
    Put(dir / "cpu,cpuacct/box/cpu.cfs_period_us", "100000\n");
    // 250000 / 100000 is 2.5 CPUs, rounded up to 3; the box below it has -1, no limit, so this one
    // holds.
    Put(dir / "cpu,cpuacct/cpu.cfs_quota_us", "250000\n");
    Put(dir / "cpu,cpuacct/cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(QuotaCpusOf("0::/job/step\n", root), 3u);
    EXPECT_EQ(QuotaCpusOf("4:cpu,cpuacct:/box\n", root), 3u);  // 2.5 CPUs above it
    EXPECT_EQ(QuotaCpusOf("4:cpu,cpuacct:/box\n0::/job/step\n", root), 3u);
    // Neither line leads to a quota: the first names only the memory controller, the second a
    // directory with no files here.
    EXPECT_EQ(QuotaCpusOf("4:memory:/box\n0::/elsewhere\n", root), std::nullopt);
    EXPECT_EQ(QuotaCpusOf("", root), std::nullopt);
}
#endif

TEST(ThreadCount, TheLeastLimitHoldsAndTheOverrideWins) {
    // The override comes first, then the CPUs, then the quota's CPUs. An override of 5 holds even
    // where both others say 1.
    EXPECT_EQ(Combine(std::nullopt, 8, std::nullopt), 8u);
    EXPECT_EQ(Combine(std::nullopt, 8, 3u), 3u);
    EXPECT_EQ(Combine(std::nullopt, 2, 6u), 2u);
    EXPECT_EQ(Combine(5u, 1, 1u), 5u);
    EXPECT_EQ(ThreadCount(), ThreadCount());
    EXPECT_GE(ThreadCount(), 1u);
}

}  // namespace
}  // namespace korvane

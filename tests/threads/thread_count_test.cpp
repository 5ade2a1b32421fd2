#include "threads/thread_count.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace korvane {
namespace {

using thread_count_detail::Combine;
using thread_count_detail::CpusOfQuota;
using thread_count_detail::ParseOverride;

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
    for (const char* bad : {"", "0", "-2", "2x", " 2", "1.5", "99999999999"})
        EXPECT_EQ(ParseOverride(bad), std::nullopt) << bad;
    EXPECT_EQ(ParseOverride(nullptr), std::nullopt);
}

TEST(ThreadCount, TheLeastLimitHoldsAndTheOverrideWins) {
    EXPECT_EQ(Combine(std::nullopt, 8, std::nullopt), 8u);
    EXPECT_EQ(Combine(std::nullopt, 8, 3u), 3u);
    EXPECT_EQ(Combine(std::nullopt, 2, 6u), 2u);
    EXPECT_EQ(Combine(5u, 1, 1u), 5u);
    EXPECT_EQ(ThreadCount(), ThreadCount());
    EXPECT_GE(ThreadCount(), 1u);
}

}  // namespace
}  // namespace korvane

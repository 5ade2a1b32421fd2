#include "threads/worker_threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

namespace korvane {
namespace {

bool AllZero(const void* data, std::size_t bytes) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    return std::all_of(p, p + bytes, [](std::uint8_t b) { return b == 0; });
}

// A block comes back only while its zero part is at least the one asked
// for; a block not marked zero again is never handed out.
TEST(KeptBlock, IsHandedOutAgainOnlyWithTheZeroPartAskedFor) {
    void* first = nullptr;
    {
        KeptBlock block = KeptBlock::Take(1 << 16, 1 << 15);
        ASSERT_TRUE(AllZero(block.get(), 1 << 16));
        first = block.get();
        std::memset(static_cast<std::uint8_t*>(block.get()) + (1 << 15), 0xAB, 1 << 15);  // dirty past the zero part
        block.MarkZero(1 << 15);
    }
    {
        KeptBlock again = KeptBlock::Take(1 << 12, 1 << 14);
        EXPECT_EQ(again.get(), first);
        EXPECT_TRUE(AllZero(again.get(), 1 << 14));
        std::memset(again.get(), 0xCD, 1 << 12);  // left dirty, not marked: freed
    }
    for (const auto& [bytes, zero] : {std::pair{1 << 16, 1 << 16}, std::pair{1 << 17, 1 << 10}, std::pair{1 << 12, 1 << 12}}) {
        KeptBlock block = KeptBlock::Take(bytes, zero);
        EXPECT_TRUE(AllZero(block.get(), zero)) << bytes << " " << zero;
    }
}

// Stacks kept from more workers serve fewer, and the other way round.
TEST(WorkerThreads, RunEveryBodyWithKeptStacks) {
    for (const unsigned count : {3u, 1u, 5u, 5u}) {
        std::atomic<unsigned> ran{0};
        std::atomic<unsigned> seen{0};
        WorkerThreads threads(count, [&](unsigned i) {
            volatile std::uint8_t deep[64 << 10];  // the stack is as large as promised
            deep[0] = static_cast<std::uint8_t>(i);
            deep[sizeof deep - 1] = deep[0];
            seen.fetch_or(1u << i);
            ran.fetch_add(1);
        });
        for (unsigned i = 0; i < count; ++i) threads.Start();
        threads.Join();
        EXPECT_EQ(ran.load(), count);
        EXPECT_EQ(seen.load(), (1u << count) - 1);
    }
}

}  // namespace
}  // namespace korvane

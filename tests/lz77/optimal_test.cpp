// PackLZOptimal: the size of the best parse on short inputs (every parse
// tried) and on longer ones (every distance tried at every position), never
// above the greedy encoder, bodies that decode back to the input within each
// mode's limits, and decoders that write two bytes at a time.
#include "lz77/optimal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "lz77/decoder.h"
#include "lz77/encoder.h"
#include "lz77/exhaustive_optimal.h"
#include "lz77/format.h"
#include "lz77/vram_decoder.h"
#include "support/lz77_body.h"
#include "support/sample_data.h"
#include "support/temp_dir.h"

namespace korvane {
namespace {

using testing::AsBytes;
using testing::Bytes;
using testing::Decode;
using testing::Hex;
using testing::Reference;
using testing::References;

// Pairs the options handed to PackLZOptimal with the limits the oracles search under. The two must
// describe the same restriction: a limit looser than its option makes the oracle find bodies the
// packer may not produce, and a stricter one makes valid bodies fail ExpectValid.
struct Mode {
    const char* name;
    OptimalPackOptions options;
    testing::ReferenceLimits limits;
};

// The limits are {minDistance, minLength}. The order matters: the greedy comparison reads its
// bodies by index, and the thread test picks entries 0 and 2. The last two rows share {2, 4},
// because noZero already bars distance 1.
const Mode kModes[] = {
    {"default", {}, {1, 3}},
    {"vram", {.vram = true}, {2, 3}},
    {"no zero", {.noZero = true}, {2, 4}},
    {"vram and no zero", {.vram = true, .noZero = true}, {2, 4}},
};

// The body decodes to input, with the ordinary decoder and, when distance 1
// is barred, with the two-byte one; and keeps the mode's limits.
void ExpectValid(const Bytes& body, const Bytes& input, const Mode& mode) {
    // A failed ASSERT leaves only this helper, so the calling test goes on to its next mode or
    // input.
    ASSERT_TRUE(Decode(body, input.size()) == input);
    for (const Reference& r : References(body, input.size())) {
        ASSERT_GE(r.distance, mode.limits.minDistance) << "at " << r.position;
        ASSERT_GE(r.length, mode.limits.minLength) << "at " << r.position;
    }
    // With distance 2 or more, the source byte has always been stored: at an odd count only the
    // byte at count - 1 is still waiting.
    if (mode.limits.minDistance >= 2) {
        EXPECT_TRUE(testing::HalfwordUnpackLZ(body, input.size()) == input);
    }
}

TEST(PackLZOptimal, ShortInputsGetTheSmallestBodyOfAnyParse) {
    // Inputs stay short because the oracle recurses through every parse. "aaaa" shows the modes
    // apart: a literal and a 3-byte reference at distance 1 make 4 bytes with the flag byte, while
    // the other modes need four literals, 5 bytes. The 22 zeros are 1 + 18 + 3, a literal and two
    // references by default.
    std::vector<Bytes> inputs = {
        {},
        AsBytes("a"),
        AsBytes("aaa"),
        AsBytes("aaaa"),
        AsBytes("bananabanana"),
        AsBytes("abracadabra"),
        Bytes(19, 0x61),
        Bytes(22, 0x00),
        // A greedy parse takes "abcde" at once and loses "cdefgh".
        AsBytes("abcdexcdefghyabcdefgh"),
        AsBytes("ababababxabababab"),
        // Nine literals open a second group: a reference that saves a block
        // is worth the flag byte.
        AsBytes("abcdefghiabcabc"),
        AsBytes("aabaabaabbaabaabb"),
    };
    // Adds 36 inputs of 9 to 20 bytes. The factor 31 exceeds the range of symbols, so no two share
    // a seed.
    for (int symbols = 2; symbols <= 4; ++symbols)
        for (std::uint64_t seed = 1; seed <= 12; ++seed)
            inputs.push_back(testing::SmallAlphabet(static_cast<std::size_t>(8 + seed), symbols, seed * 31 + symbols));
    for (const Bytes& input : inputs) {
        for (const Mode& mode : kModes) {
            SCOPED_TRACE(Hex(input) + mode.name);
            const Bytes body = PackLZOptimal(input, mode.options);
            // Only sizes are compared, since different parses can tie for the smallest;
            // ExpectValid checks the contents.
            EXPECT_EQ(body.size(), testing::ExhaustiveOptimalSize(input, mode.limits));
            ExpectValid(body, input, mode);
        }
    }
}

// A stretch repeated at distance 4096 (its source is the first byte) and
// one at 4097, out of reach.
Bytes FarRepeats() {
    Bytes data = testing::RandomBytes(9000, 3);
    std::copy(data.begin(), data.begin() + 18, data.begin() + 4096);
    // Distance 3840 is one past the last distance ExhaustiveMatchFinder tries, but within the 4096
    // allowed here. The three copies do not overlap, so none spoils another.
    std::copy(data.begin() + 5000, data.begin() + 5040, data.begin() + 5000 + 3840);
    std::copy(data.begin() + 200, data.begin() + 240, data.begin() + 200 + 4097);
    return data;
}

struct Sample {
    const char* name;
    Bytes data;
};

TEST(PackLZOptimal, MatchesTheShortestPathOverEveryDistance) {
    const Sample samples[] = {
        {"2 symbols", testing::SmallAlphabet(5000, 2, 21)},
        {"4 symbols", testing::SmallAlphabet(5000, 4, 22)},
        {"tile graphics", testing::TileGraphics(12000, 23)},
        {"text", testing::EnglishText(6000, 24)},
        {"repeats at the window's edge", FarRepeats()},
    };
    for (const Sample& s : samples) {
        for (const Mode& mode : kModes) {
            SCOPED_TRACE(std::string(s.name) + ", " + mode.name);
            const Bytes body = PackLZOptimal(s.data, mode.options);
            // These inputs are too long for trying every parse, so the oracle keeps just the
            // cheapest cost for each position and block count mod 8.
            EXPECT_EQ(body.size(), testing::ShortestPathOptimalSize(s.data, mode.limits));
            ExpectValid(body, s.data, mode);
        }
    }
}

TEST(PackLZOptimal, ReachesTheFarthestDistance) {
    const Bytes data = FarRepeats();
    const Bytes body = PackLZOptimal(data);
    const std::vector<Reference> refs = References(body, data.size());
    const bool far = std::any_of(refs.begin(), refs.end(), [](const Reference& r) {
        // The copy cannot be joined any earlier: position 4095 has only 4095 bytes before it. 18
        // is the longest length the four bits can hold.
        return r.position == 4096 && r.distance == 4096 && r.length == 18;
    });
    EXPECT_TRUE(far);
}

// Long runs of random bytes and lengths, with short random stretches between.
Bytes Runs() {
    testing::SampleRandom rng(5);
    Bytes data;
    while (data.size() < 40000) {
        const auto length = static_cast<std::size_t>(1 + rng.Below(rng.Chance(20) ? 300 : 25));
        // resize keeps the existing bytes and gives the run's value only to the added ones. The
        // size is tested between rounds, so the result can exceed 40000 bytes.
        data.resize(data.size() + length, static_cast<std::uint8_t>(rng.Below(3) * 0x55));
        for (int i = rng.Below(4); i > 0; --i) data.push_back(static_cast<std::uint8_t>(rng.Next()));
    }
    return data;
}

TEST(PackLZOptimal, NeverLargerThanGreedyOnLongInputs) {
    const Sample samples[] = {
        {"random bytes", testing::RandomBytes(40000)},
        {"2 symbols", testing::SmallAlphabet(40000, 2)},
        {"runs", Runs()},
        {"tile graphics", testing::TileGraphics(150000)},
        {"text", testing::EnglishText(40000)},
        {"zeros", testing::Zeros(20000)},
    };
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.name);
        std::vector<Bytes> bodies;
        for (const Mode& mode : kModes) {
            SCOPED_TRACE(mode.name);
            std::vector<std::uint32_t> progress;
            bodies.push_back(PackLZOptimal(s.data, mode.options, [&](std::uint32_t done) { progress.push_back(done); }));
            ExpectValid(bodies.back(), s.data, mode);
            // Must come before progress.back(), which is undefined on an empty vector.
            ASSERT_FALSE(progress.empty());
            // Sorted with no equal neighbours means strictly rising, so a repeated position fails
            // too.
            EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()) &&
                        std::adjacent_find(progress.begin(), progress.end()) == progress.end())
                << "progress must rise";
            EXPECT_EQ(progress.back(), s.data.size());
        }
        // The indices follow kModes: 0 default, 1 vram, 2 no zero.
        const std::size_t plain = bodies[0].size(), vram = bodies[1].size(), noZero = bodies[2].size();
        // The greedy result is itself one of the parses the optimum is chosen from, so it can tie
        // but not win.
        EXPECT_LE(plain, PackLZ(s.data, false).size());
        EXPECT_LE(noZero, PackLZ(s.data, true).size());
        // Each mode allows every stream of the next.
        EXPECT_LE(plain, vram);
        EXPECT_LE(vram, noZero);
        // Compares the bytes, not just the sizes: under equal limits even the choice between tied
        // parses has to agree.
        EXPECT_EQ(bodies[3], bodies[2]) << "no zero already bars what vram bars";
    }
}

// Past six stretches of 64 KiB, eight threads search in parts from guessed
// last matches and settle them after; past 1 MiB, one thread works out the
// costs of the later segments again.
TEST(PackLZOptimal, TheNumberOfThreadsChangesNothing) {
    const Sample samples[] = {
        {"tile graphics", testing::TileGraphics(1200000, 31)},
        {"mixed", [] {
             Bytes data = testing::EnglishText(200000, 32);
             const Bytes runs = Runs();
             data.insert(data.end(), runs.begin(), runs.end());
             const Bytes random = testing::RandomBytes(150000, 33);
             data.insert(data.end(), random.begin(), random.end());
             return data;
         }()},
    };
    for (const Sample& s : samples) {
        for (const Mode& mode : {kModes[0], kModes[2]}) {
            SCOPED_TRACE(std::string(s.name) + ", " + mode.name);
            OptimalPackOptions options = mode.options;
            options.threads = 1;
            const Bytes alone = PackLZOptimal(s.data, options);
            for (const unsigned threads : {2u, 3u, 8u}) {
                options.threads = threads;
                EXPECT_TRUE(PackLZOptimal(s.data, options) == alone) << threads << " threads";
            }
            ExpectValid(alone, s.data, mode);
        }
    }
}

TEST(PackLZOptimal, AThrowingProgressStopsIt) {
    const Bytes data = testing::TileGraphics(400000, 34);
    const auto stop = [](std::uint32_t) { throw std::runtime_error("cancelled"); };
    for (const unsigned threads : {1u, 4u, 8u}) {
        EXPECT_THROW(PackLZOptimal(data, {.threads = threads}, stop), std::runtime_error);
    }
}

TEST(HalfwordUnpackLZ, DistanceOneBreaksIt) {
    // In "zeros" the first zero is still pending when a distance 1 reference starts at count 1, so
    // it copies the fill byte 0xA5. In the second case the reference starts at count 4 and its
    // first byte reads a stored 'd', but the next, at count 5, reads the unstored position 4.
    const struct {
        const char* name;
        Bytes input;
    } cases[] = {
        {"zeros", testing::Zeros(64)},
        {"a run after an odd count", AsBytes("abcddddddddddddd")},
        {"tile graphics", testing::TileGraphics(4096, 7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes plain = PackLZOptimal(c.input);
        const std::vector<Reference> refs = References(plain, c.input.size());
        // Without a distance 1 reference in the body, the mismatch expected next would have no
        // cause.
        ASSERT_TRUE(std::any_of(refs.begin(), refs.end(), [](const Reference& r) { return r.distance == 1; }));
        EXPECT_FALSE(testing::HalfwordUnpackLZ(plain, c.input.size()) == c.input);
        for (const bool noZero : {false, true}) {
            // Each pass sets exactly one option, showing that either alone is enough to keep
            // distance 1 out.
            const Bytes safe = PackLZOptimal(c.input, {.vram = !noZero, .noZero = noZero});
            EXPECT_TRUE(testing::HalfwordUnpackLZ(safe, c.input.size()) == c.input);
        }
    }
}

}  // namespace
}  // namespace korvane

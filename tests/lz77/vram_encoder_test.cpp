// PackLZVram: byte for byte the exhaustive greedy search under its rule
// (distances 2 to 4096, lengths 3 to 18, any earlier byte a source) on every
// kind of input, and bodies that the video-memory decoder unpacks right.
#include "lz77/vram_encoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lz77/decoder.h"
#include "lz77/encoder.h"
#include "lz77/exhaustive_vram.h"
#include "lz77/format.h"
#include "lz77/vram_decoder.h"
#include "support/sample_data.h"
#include "support/temp_dir.h"

namespace korvane {
namespace {

using testing::Bytes;

Bytes Decode(const Bytes& body, std::size_t size) {
    const auto header = StreamHeader(static_cast<std::uint32_t>(size));
    Bytes stream(header.begin(), header.end());
    stream.insert(stream.end(), body.begin(), body.end());
    return UnpackLZ(stream, 0);
}

// A block of random bytes that comes back exactly 4096 and 4097 bytes later,
// and runs of one byte of every length from 1 to 40 between other bytes.
Bytes FarAndRuns() {
    Bytes data = testing::RandomBytes(12000, 41);
    std::copy_n(data.begin() + 100, 30, data.begin() + 100 + 4096);
    std::copy_n(data.begin() + 5000, 30, data.begin() + 5000 + 4097);
    std::size_t at = 10000;
    for (std::size_t r = 1; r <= 40 && at + r < data.size(); at += r + 1, ++r) std::fill_n(data.begin() + at, r, 0x77);
    return data;
}

// Runs of one byte, of random lengths up to 40, each ended by a random
// byte: searches that open three or more equal bytes, which go by the ends of
// the earlier runs once the chains' walks of them grow long, and at once
// from eight equal bytes on.
Bytes RandomRuns(std::size_t size, std::uint64_t seed) {
    testing::SampleRandom rng(seed);
    Bytes out;
    while (out.size() < size) {
        out.resize(out.size() + 1 + static_cast<std::size_t>(rng.Below(40)), static_cast<std::uint8_t>(0x61 + rng.Below(2)));
        out.push_back(static_cast<std::uint8_t>(rng.Next()));
    }
    out.resize(size);
    return out;
}

// Then the two bytes of the runs at random: short runs, so many that their
// ends are slower to walk than the chains, which take the searches back.
Bytes RunsThenTwoSymbols() {
    Bytes out = RandomRuns(12 << 10, 12);
    testing::SampleRandom rng(13);
    for (int i = 0; i < (12 << 10); ++i) out.push_back(static_cast<std::uint8_t>(0x61 + rng.Below(2)));
    return out;
}

// One string of length bytes every 16, before random bytes: hundreds of
// candidates of one length, none longer.
Bytes RepeatedPrefix(std::size_t size, std::size_t length) {
    testing::SampleRandom rng(9);
    Bytes out;
    while (out.size() < size) {
        for (std::size_t i = 0; i < 16; ++i)
            out.push_back(static_cast<std::uint8_t>(i < length ? 0xA0 + i : rng.Next()));
    }
    out.resize(size);
    return out;
}

// Searches that keep meeting one length, first 5 then 10, each once the
// other's extra level is in use.
Bytes RepeatedPrefixes() {
    Bytes out = RepeatedPrefix(12 << 10, 5);
    const Bytes tens = RepeatedPrefix(12 << 10, 10);
    out.insert(out.end(), tens.begin(), tens.end());
    return out;
}

// Walks too long for the fast chains, then tiles: the levels take over and,
// more than 64 KiB on, hand back to the fast path.
Bytes FloodThenTiles() {
    Bytes out = RepeatedPrefix(8 << 10, 10);
    const Bytes tiles = testing::GameTileGraphics(76 << 10, 3, 4);
    out.insert(out.end(), tiles.begin(), tiles.end());
    return out;
}

TEST(PackLZVram, ChoosesTheBlocksOfTheExhaustiveSearch) {
    const struct {
        const char* name;
        Bytes data;
    } samples[] = {
        {"game tiles, 4 bpp", testing::GameTileGraphics(48 << 10, 3, 4)},
        {"game tiles, 8 bpp", testing::GameTileGraphics(32 << 10, 4, 8)},
        {"tile graphics", testing::TileGraphics(32 << 10, 5)},
        {"2 symbols", testing::SmallAlphabet(16 << 10, 2, 6)},
        {"text", testing::EnglishText(16 << 10, 7)},
        {"random", testing::RandomBytes(8 << 10, 8)},
        {"zeros", testing::Zeros(9000)},
        {"far repeats and runs", FarAndRuns()},
        {"random runs", RandomRuns(24 << 10, 10)},
        {"random runs, then two symbols", RunsThenTwoSymbols()},
        {"a 5-byte string every 16, then a 10-byte one", RepeatedPrefixes()},
        {"a 10-byte string every 16, then tiles", FloodThenTiles()},
    };
    for (const auto& s : samples) {
        SCOPED_TRACE(s.name);
        std::vector<std::uint32_t> progress;
        const Bytes body = PackLZVram(s.data, [&](std::uint32_t done) { progress.push_back(done); });
        ASSERT_EQ(body, testing::ExhaustiveVramPackLZ(s.data));
        EXPECT_EQ(Decode(body, s.data.size()), s.data);
        EXPECT_EQ(testing::HalfwordUnpackLZ(body, s.data.size()), s.data);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), s.data.size());
        EXPECT_LE(progress.size(), 100u);
    }
}

TEST(PackLZVram, ShortInputsAndTheFirstBytesAsSources) {
    const std::vector<Bytes> sources = {testing::SmallAlphabet(40, 2, 11), testing::RandomBytes(40, 12),
                                        testing::Zeros(40), testing::AsBytes("abababababcabcabcaaaaaaaaaaaaaaaaaaaaaaab")};
    for (const Bytes& source : sources)
        for (std::size_t n = 0; n <= source.size(); ++n) {
            const Bytes input(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(n));
            ASSERT_EQ(PackLZVram(input), testing::ExhaustiveVramPackLZ(input)) << "first " << n << " bytes";
            EXPECT_EQ(Decode(PackLZVram(input), n), input);
        }
    // "ababab...": from position 2 on one reference from index 0.
    EXPECT_EQ(PackLZVram(testing::AsBytes("abababababababab")), testing::HexBytes("20 61 62 B0 01"));
}

// The parse spread over threads in small chunks, so that walks meet at once,
// late, or never (runs taken 18 at a time at another phase), with workers
// started at the first chance or late, so that the joining thread walks
// chunks itself and parses on alone: the body and every progress report are
// those of one thread.
TEST(PackLZVram, ThreadsJoinToTheOneThreadParse) {
    Bytes runs;
    for (int r = 0; r < 40; ++r) runs.insert(runs.end(), 500 + 37 * r, static_cast<std::uint8_t>(r % 3));
    const struct {
        const char* name;
        Bytes data;
    } samples[] = {
        {"game tiles, 4 bpp", testing::GameTileGraphics(40 << 10, 3, 4)},
        {"text", testing::EnglishText(20 << 10, 7)},
        {"2 symbols", testing::SmallAlphabet(20 << 10, 2, 6)},
        {"random", testing::RandomBytes(9000, 8)},
        {"long runs", runs},
        {"random runs", RandomRuns(20 << 10, 11)},
        {"far repeats and runs", FarAndRuns()},
    };
    const struct {
        const char* name;
        VramTuning tuning;
    } tunings[] = {
        {"2 threads, chunks of 64", {.threads = 2, .chunkSize = 64}},
        {"5 threads, chunks of 64", {.threads = 5, .chunkSize = 64}},
        {"2 threads, chunks of 1000", {.threads = 2, .chunkSize = 1000}},
        {"5 threads, chunks of 4097", {.threads = 5, .chunkSize = 4097}},
        {"3 threads, chunks of 64, workers at once", {.threads = 3, .chunkSize = 64, .spreadAlways = true}},
        {"3 late workers, chunks of 500",
         {.threads = 4, .chunkSize = 500, .spreadAlways = true, .workerDelayMicroseconds = 300}},
    };
    for (const auto& s : samples) {
        std::vector<std::uint32_t> one;
        const Bytes alone = PackLZVram(s.data, [&](std::uint32_t done) { one.push_back(done); }, {.threads = 1});
        ASSERT_EQ(alone, testing::ExhaustiveVramPackLZ(s.data)) << s.name;
        for (const auto& t : tunings) {
            SCOPED_TRACE(std::string(s.name) + ", " + t.name);
            std::vector<std::uint32_t> many;
            const Bytes spread = PackLZVram(s.data, [&](std::uint32_t done) { many.push_back(done); }, t.tuning);
            ASSERT_EQ(spread, alone);
            EXPECT_EQ(many, one);
        }
    }
}

// Packs one after another in a process, spread and alone, in any order:
// the tables a parallel pack leaves for the next (and those of the default
// encoder, which takes the same kept memory) start every search afresh.
TEST(PackLZVram, PacksInTurnWithTheDefaultEncoderKeepTheirBytes) {
    const Bytes tiles = testing::GameTileGraphics(200 << 10, 3, 4);
    const Bytes text = testing::EnglishText(150 << 10, 7);
    const Bytes expectedTiles = PackLZVram(tiles, {}, {.threads = 1});
    const Bytes expectedText = PackLZVram(text, {}, {.threads = 1});
    const Bytes defaultTiles = PackLZ(tiles, kPackDefault, {}, {.threads = 1});
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(PackLZVram(tiles, {}, {.threads = 4}), expectedTiles);
        EXPECT_EQ(PackLZVram(text, {}, {.threads = 3}), expectedText);
        EXPECT_EQ(PackLZ(tiles, kPackDefault, {}, {.threads = 4}), defaultTiles);
        EXPECT_EQ(PackLZVram(tiles, {}, {.threads = 6}), expectedTiles);
    }
}

}  // namespace
}  // namespace korvane

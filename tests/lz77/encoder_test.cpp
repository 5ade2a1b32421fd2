// PackLZ: the worked examples, and on every kind of input, in every mode,
// sequential or spread over threads, with production or tiny hash tables,
// exactly the bodies of the exhaustive greedy search and its progress values
// thinned to whole percents; bodies that decode back to the input and
// respect the distance and length limits.
#include "lz77/encoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lz77/decoder.h"
#include "lz77/exhaustive_encoder.h"
#include "lz77/format.h"
#include "lz77/match_finder.h"
#include "support/lz77_body.h"
#include "support/sample_data.h"
#include "support/temp_dir.h"

namespace korvane {
namespace {

using testing::Bytes;
using testing::Decode;
using testing::Hex;
using testing::Reference;
using testing::References;
using testing::HexBytes;

struct Packed {
    Bytes body;
    std::vector<std::uint32_t> progress;
};

Packed Pack(const Bytes& input, PackOptions options, const PackTuning& tuning = {}) {
    Packed p;
    p.body = PackLZ(input, options, [&p](std::uint32_t done) { p.progress.push_back(done); }, tuning);
    return p;
}

// The oracle's progress comes after every block; a gauge gets only the
// values that reach a higher whole percent than the last one passed on.
Packed PackExhaustive(const Bytes& input, PackOptions options) {
    Packed p;
    p.body = testing::ExhaustivePackLZ(input, options, [&p, &input](std::uint32_t done) {
        const auto percent = [&input](std::uint64_t count) { return count * 100 / input.size(); };
        if (percent(done) > percent(p.progress.empty() ? 0 : p.progress.back())) p.progress.push_back(done);
    });
    return p;
}

struct Mode {
    const char* name;
    PackOptions options;
};
constexpr Mode kModes[] = {{"default", kPackDefault}, {"no zero", kPackNoZero}, {"vram", kPackVram}};

// Production tables, and tables so small that every chain is full of
// collisions, so that the collision paths run on short inputs too; and the
// levels alone, without the fast path in front of them.
constexpr MatchFinderTables kTinyTables{.shortBits = 2, .longBits = 1, .key = 7, .fastBits = 2};
constexpr MatchFinderTables kSmallTables{.shortBits = 4, .longBits = 3, .fastBits = 4};
constexpr MatchFinderTables kLevelsOnly{.fastBits = 0};

TEST(PackLZ, WorkedExamples) {
    struct Case {
        const char* name;
        Bytes input;
        PackOptions options;
        std::string body;
        std::vector<std::uint32_t> progress;
    };
    const Bytes a25(25, 0x61);
    const Bytes xab = testing::AsBytes("xaaaaab");
    const Case cases[] = {
        {"bananabanana", testing::AsBytes("bananabanana"), kPackDefault, "14 62 61 6E 00 01 62 20 05", {6, 7, 12}},
        {"bananabanana, no zero", testing::AsBytes("bananabanana"), kPackNoZero, "01 62 61 6E 61 6E 61 62 20 05",
         {4, 5, 6, 7, 12}},
        {"bananabanana, vram", testing::AsBytes("bananabanana"), kPackVram, "14 62 61 6E 00 01 62 20 05", {6, 7, 12}},
        {"abracadabra", testing::AsBytes("abracadabra"), kPackDefault, "00 61 62 72 61 63 61 64 61 80 00 06",
         {4, 5, 6, 7, 8, 11}},
        {"25 x 61", a25, kPackDefault, "18 61 61 61 F0 00 10 00", {21, 25}},
        {"25 x 61, no zero", a25, kPackNoZero, "18 61 61 61 F0 01 10 01", {21, 25}},
        {"25 x 61, vram", a25, kPackVram, "18 61 61 61 F0 01 10 01", {21, 25}},
        // A 3-byte run at distance 1, at distance 2 with vram, refused with no zero.
        {"xaaaaab", xab, kPackDefault, "10 78 61 61 00 00 62", {6, 7}},
        {"xaaaaab, vram", xab, kPackVram, "10 78 61 61 00 01 62", {6, 7}},
        {"xaaaaab, no zero", xab, kPackNoZero, "00 78 61 61 61 61 61 62", {4, 5, 6, 7}},
        {"xaaaaab, no zero and vram", xab, PackOptions{.noZero = true, .vram = true}, "00 78 61 61 61 61 61 62",
         {4, 5, 6, 7}},
        {"4 bytes", testing::AsBytes("aaaa"), kPackDefault, "00 61 61 61 61", {4}},
        {"4 bytes, no zero", testing::AsBytes("aaaa"), kPackNoZero, "00 61 61 61 61", {4}},
        {"empty", {}, kPackDefault, "00", {}},
        {"1 byte", HexBytes("7F"), kPackNoZero, "00 7F", {1}},
        {"3 bytes", HexBytes("00 00 00"), kPackVram, "00 00 00 00", {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Packed p = Pack(c.input, c.options);
        EXPECT_EQ(p.body, HexBytes(c.body));
        EXPECT_EQ(p.progress, c.progress);
        EXPECT_EQ(Decode(p.body, c.input.size()), c.input);
    }
}

// A random block repeated at distance 3839 (reachable) and then at 3840 (not).
Bytes FarRepeats() {
    Bytes data = testing::RandomBytes(16900, 3);
    std::copy(data.begin() + 100, data.begin() + 140, data.begin() + 100 + 3839);
    std::copy(data.begin() + 5000, data.begin() + 5040, data.begin() + 5000 + 3840);
    // A run, then a stretch whose only earlier copy lies beyond the window.
    std::fill(data.begin() + 12000, data.begin() + 12500, 0x00);
    std::copy(data.begin() + 3000, data.begin() + 3400, data.begin() + 12500);
    return data;
}

// Long runs of random bytes and lengths, with short random stretches between.
Bytes Runs() {
    testing::SampleRandom rng(5);
    Bytes data;
    while (data.size() < 40000) {
        const auto length = static_cast<std::size_t>(1 + rng.Below(rng.Chance(20) ? 300 : 25));
        data.resize(data.size() + length, static_cast<std::uint8_t>(rng.Below(3) * 0x55));
        for (int i = rng.Below(4); i > 0; --i) data.push_back(static_cast<std::uint8_t>(rng.Next()));
    }
    return data;
}

// Runs of random lengths up to 40, each followed by one byte, all of a few
// values: searches that open a run, where no prefix length settles most.
Bytes RunsOfEveryLength(std::size_t size, int values) {
    testing::SampleRandom rng(6);
    Bytes data;
    while (data.size() < size) {
        data.resize(data.size() + 1 + rng.Below(40), static_cast<std::uint8_t>(rng.Below(values)));
        data.push_back(static_cast<std::uint8_t>(rng.Below(values)));
    }
    return data;
}

// Stretches of every kind in turn, so the finder keeps switching between
// settling searches on the 3-byte chain and walking the longer prefixes.
Bytes Mixed(std::size_t size) {
    testing::SampleRandom rng(9);
    Bytes data;
    while (data.size() < size) {
        const auto partSize = static_cast<std::size_t>(200 + rng.Below(3000));
        const std::uint64_t seed = rng.Next();
        Bytes part;
        switch (rng.Below(5)) {
            case 0: part = testing::RandomBytes(partSize, seed); break;
            case 1: part = testing::EnglishText(partSize, seed); break;
            case 2: part = testing::SmallAlphabet(partSize, 2, seed); break;
            case 3: part = testing::TileGraphics(partSize, seed); break;
            default: part = Bytes(data.end() - static_cast<std::ptrdiff_t>(std::min(partSize, data.size())), data.end()); break;
        }
        data.insert(data.end(), part.begin(), part.end());
    }
    return data;
}

// Every 16 bytes one string of length bytes, then random ones: hundreds of
// equally long candidates at every start. Strings of 8 and 14 bytes fall
// between the prefix lengths that the finder keeps.
Bytes PrefixesBeforeRandom(std::size_t size, std::size_t length) {
    Bytes data = testing::RandomBytes(size, 17);
    for (std::size_t i = 0; i + length <= size; i += 16)
        for (std::size_t j = 0; j < length; ++j) data[i + j] = static_cast<std::uint8_t>(0xA0 + j);
    return data;
}

struct Sample {
    const char* name;
    Bytes data;
};

std::vector<Sample> Samples() {
    return {
        {"random bytes", testing::RandomBytes(40000)},
        {"2 symbols", testing::SmallAlphabet(40000, 2)},
        {"4 symbols", testing::SmallAlphabet(40000, 4)},
        {"runs", Runs()},
        {"runs of every length", RunsOfEveryLength(30000, 256)},
        {"repeats at and beyond the window", FarRepeats()},
        {"tile graphics", testing::TileGraphics(120000)},
        {"game tiles, 4 bpp", testing::GameTileGraphics(60000, 2, 4)},
        {"game tiles, 8 bpp", testing::GameTileGraphics(60000, 3, 8)},
        {"text", testing::EnglishText(40000)},
        {"zeros", testing::Zeros(20000)},
        {"mixed kinds", Mixed(60000)},
        {"an 8-byte string before random bytes", PrefixesBeforeRandom(40000, 8)},
        {"a 14-byte string before random bytes", PrefixesBeforeRandom(40000, 14)},
    };
}

TEST(PackLZ, ChoosesTheBlocksOfTheExhaustiveSearch) {
    struct Tuning {
        const char* name;
        PackTuning tuning;
    };
    // Tiny chunks make the parallel join meet its every case: walks that
    // meet at once, late, or never within a chunk. The workers always start.
    // Late workers leave the joining thread to walk chunks of its own, to
    // parse on alone and to drop the walks it has passed.
    const Tuning tunings[] = {
        {"one thread", {.threads = 1}},
        {"3 threads, chunks of 64", {.threads = 3, .chunkSize = 64, .spreadAlways = true}},
        {"4 threads, chunks of 1000, small tables",
         {.threads = 4, .chunkSize = 1000, .tables = kSmallTables, .spreadAlways = true}},
        {"3 late workers, chunks of 500",
         {.threads = 4, .chunkSize = 500, .spreadAlways = true, .workerDelayMicroseconds = 300}},
    };
    for (const Sample& s : Samples()) {
        for (const Mode& mode : kModes) {
            const Packed oracle = PackExhaustive(s.data, mode.options);
            ASSERT_EQ(oracle.progress.back(), s.data.size());
            for (const Tuning& t : tunings) {
                SCOPED_TRACE(std::string(s.name) + ", " + mode.name + ", " + t.name);
                const Packed fast = Pack(s.data, mode.options, t.tuning);
                ASSERT_EQ(fast.body.size(), oracle.body.size());
                EXPECT_TRUE(fast.body == oracle.body);
                EXPECT_TRUE(fast.progress == oracle.progress);
            }
            SCOPED_TRACE(std::string(s.name) + ", " + mode.name);
            EXPECT_TRUE(Decode(oracle.body, s.data.size()) == s.data);
            const std::size_t minDistance = mode.options.MinDistance(), minLength = mode.options.MinLength();
            for (const Reference& r : References(oracle.body, s.data.size())) {
                ASSERT_LE(r.distance, 3839u) << "at " << r.position;
                ASSERT_LT(r.distance, r.position) << "index 0 is never a source";
                ASSERT_GE(r.distance, minDistance) << "at " << r.position;
                ASSERT_GE(r.length, minLength) << "at " << r.position;
            }
        }
    }
}

// A gauge hears of every whole percent reached, and of nothing in between.
TEST(ProgressThrottle, PassesOnTheFirstCountOfEachHigherPercent) {
    struct Case {
        std::uint32_t total, step;
    };
    for (const Case c : {Case{1000, 1}, Case{1000, 7}, Case{50, 1}, Case{12345, 13}, Case{16777215, 4099},
                         Case{5, 5}}) {
        SCOPED_TRACE(std::to_string(c.total) + " by " + std::to_string(c.step));
        std::vector<std::uint32_t> got, expected;
        const ProgressFn record = [&got](std::uint32_t done) { got.push_back(done); };
        ProgressThrottle gauge(record, c.total);
        std::uint64_t lastPercent = 0;
        for (std::uint32_t done = c.step;; done = std::min(c.total, done + c.step)) {
            gauge(done);
            const std::uint64_t percent = std::uint64_t{done} * 100 / c.total;
            if (percent > lastPercent) {
                expected.push_back(done);
                lastPercent = percent;
            }
            if (done == c.total) break;
        }
        EXPECT_EQ(got, expected);
        EXPECT_EQ(got.back(), c.total);
        EXPECT_LE(got.size(), 100u);
    }
}

TEST(PackLZ, SmallInputsMatchTheExhaustiveSearch) {
    const std::vector<Bytes> sources = {testing::SmallAlphabet(40, 2, 11), testing::RandomBytes(40, 12),
                                        testing::Zeros(40), testing::AsBytes("abcabcabcabcaaaaaaaaaaaaaaaaaaaaaaaabcab")};
    for (const Bytes& source : sources) {
        for (std::size_t n = 0; n <= source.size(); ++n) {
            const Bytes input(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(n));
            for (const Mode& mode : kModes) {
                SCOPED_TRACE(Hex(input) + ", " + mode.name);
                const Packed fast = Pack(input, mode.options);
                const Packed oracle = PackExhaustive(input, mode.options);
                EXPECT_EQ(fast.body, oracle.body);
                EXPECT_EQ(fast.progress, oracle.progress);
                EXPECT_EQ(Decode(fast.body, n), input);
            }
        }
    }
}

TEST(PackLZ, UsesTheFarthestReachableRepeat) {
    const Bytes data = FarRepeats();
    const std::vector<Reference> refs = References(PackLZ(data, false), data.size());
    const auto at = [&refs](std::size_t pos) {
        for (const Reference& r : refs)
            if (r.position == pos) return r;
        return Reference{pos, 0, 0};
    };
    EXPECT_EQ(at(100 + 3839).distance, 3839u);
    EXPECT_EQ(at(100 + 3839).length, 18u);
    EXPECT_NE(at(5000 + 3840).distance, 3840u);
}

// The finder alone against the exhaustive finder, asked at every position
// (the parse skips most of them) and at positions that leap ahead, as the
// parallel walks ask it; with production and tiny tables.
void ExpectAgreementAtEveryPosition(const MatchFinderTables& t) {
    const std::vector<Sample> samples = {
        {"2 symbols", testing::SmallAlphabet(9000, 2, 21)},
        {"4 symbols", testing::SmallAlphabet(9000, 4, 22)},
        {"tile graphics", testing::TileGraphics(12000, 23)},
        {"text", testing::EnglishText(20000, 24)},  // long enough to take to the wide walks
        {"runs", Runs()},
        {"runs of every length", RunsOfEveryLength(30000, 256)},
        {"runs of every length, of 6 values", RunsOfEveryLength(30000, 6)},
        {"mixed kinds", Mixed(20000)},
        {"an 8-byte string before random bytes", PrefixesBeforeRandom(20000, 8)},
        {"a 14-byte string before random bytes", PrefixesBeforeRandom(20000, 14)},
    };
    for (const Sample& s : samples) {
        for (const Mode& mode : kModes) {
            const testing::ExhaustiveMatchFinder oracle(s.data, mode.options);
            {
                for (const bool leaps : {false, true}) {
                    SCOPED_TRACE(std::string(s.name) + ", " + mode.name + ", tables of 2^" +
                                 std::to_string(t.shortBits) + ", fast 2^" + std::to_string(t.fastBits) +
                                 (leaps ? ", leaping" : ""));
                    MatchFinder fast(s.data, mode.options, t);
                    testing::SampleRandom rng(31);
                    for (std::size_t pos = 1; pos < s.data.size();
                         pos += leaps ? 1 + rng.Below(rng.Chance(2) ? 9000 : 40) : 1) {
                        const LzMatch expected = oracle.Find(pos);
                        const LzMatch got = fast.Find(pos);
                        ASSERT_TRUE(got == expected) << "at " << pos << ": " << got.length << "@" << got.distance
                                                     << " instead of " << expected.length << "@" << expected.distance;
                    }
                }
            }
        }
    }
}

// Input on which the fast path's walks grow long (one string before random
// bytes: hundreds of 4-byte candidates per search) hands the searches to the
// levels within its first 4096 bytes; the tiles after it take them back
// once that span is over, on tables that hold stale positions from before,
// and the second string hands them over again.
TEST(MatchFinder, AgreesWhereTheFastPathHandsOverAndBack) {
    Bytes data;
    for (const Bytes& part : {PrefixesBeforeRandom(8000, 5), testing::GameTileGraphics(24000, 5, 4),
                              PrefixesBeforeRandom(8000, 8), testing::GameTileGraphics(12000, 6, 8)})
        data.insert(data.end(), part.begin(), part.end());
    for (const MatchFinderTables& t : {MatchFinderTables{}, kSmallTables}) {
        for (const Mode& mode : kModes) {
            const testing::ExhaustiveMatchFinder oracle(data, mode.options);
            for (const bool leaps : {false, true}) {
                SCOPED_TRACE(std::string(mode.name) + ", fast tables of 2^" + std::to_string(t.fastBits) +
                             (leaps ? ", leaping" : ""));
                MatchFinder fast(data, mode.options, t);
                testing::SampleRandom rng(33);
                for (std::size_t pos = 1; pos < data.size(); pos += leaps ? 1 + rng.Below(40) : 1) {
                    const LzMatch expected = oracle.Find(pos);
                    const LzMatch got = fast.Find(pos);
                    ASSERT_TRUE(got == expected) << "at " << pos << ": " << got.length << "@" << got.distance
                                                 << " instead of " << expected.length << "@" << expected.distance;
                }
            }
        }
    }
}

// Heads and chain links keep 16 bits of a position, so past 64 KiB a head
// that went unwritten that long, or a link that long, names some position
// within reach that is no candidate. Text leaves its rarer prefixes unused
// for that long, and strings that come back 64 KiB and up to 3000 bytes
// later give links that long; random bytes after 64 KiB of two symbols find
// almost every head never written.
TEST(MatchFinder, AgreesWherePositionsPassSixteenBits) {
    Bytes text = testing::EnglishText(84000, 25);
    testing::SampleRandom rng(26);
    for (std::size_t i = 0; i < 40; ++i) {
        const std::size_t at = 200 + i * 300, again = at + 65536 + 1 + static_cast<std::size_t>(rng.Below(3000));
        for (std::size_t j = 0; j < 12; ++j) {
            const auto b = static_cast<std::uint8_t>(0xC0 + rng.Below(64));  // bytes the text has none of
            text[at + j] = text[again + j] = b;
        }
    }
    Bytes fresh = testing::SmallAlphabet(65536, 2, 27);
    const Bytes tail = testing::RandomBytes(8000, 28);
    fresh.insert(fresh.end(), tail.begin(), tail.end());
    for (const Sample& s : {Sample{"text", text}, Sample{"random bytes after two symbols", fresh}}) {
        for (const MatchFinderTables& t : {MatchFinderTables{}, kSmallTables, kLevelsOnly}) {
            for (const Mode& mode : kModes) {
                SCOPED_TRACE(std::string(s.name) + ", " + mode.name + ", tables of 2^" + std::to_string(t.shortBits));
                const testing::ExhaustiveMatchFinder oracle(s.data, mode.options);
                MatchFinder fast(s.data, mode.options, t);
                for (std::size_t pos = 1; pos < s.data.size(); ++pos) {
                    const LzMatch got = fast.Find(pos);
                    if (pos < 64000) continue;
                    const LzMatch expected = oracle.Find(pos);
                    ASSERT_TRUE(got == expected) << "at " << pos << ": " << got.length << "@" << got.distance
                                                 << " instead of " << expected.length << "@" << expected.distance;
                }
            }
        }
    }
}

// Searches that open a run, searched by the run ends from the start: where
// the chain of run ends is short, too long (small alphabets, tiles), and full
// of collisions (tiny tables).
TEST(MatchFinder, AgreesOnRunsSearchedByTheirEnds) {
    const std::vector<Sample> samples = {
        {"runs", Runs()},
        {"runs of every length", RunsOfEveryLength(20000, 256)},
        {"runs of every length, of 6 values", RunsOfEveryLength(20000, 6)},
        {"2 symbols", testing::SmallAlphabet(9000, 2, 21)},
        {"game tiles, 8 bpp", testing::GameTileGraphics(20000, 3, 8)},
    };
    for (const Sample& s : samples) {
        for (MatchFinderTables t : {MatchFinderTables{}, kTinyTables}) {
            t.runsAtOnce = true;
            for (const Mode& mode : kModes) {
                const testing::ExhaustiveMatchFinder oracle(s.data, mode.options);
                for (const bool leaps : {false, true}) {
                    SCOPED_TRACE(std::string(s.name) + ", " + mode.name + ", tables of 2^" +
                                 std::to_string(t.shortBits) + ", fast 2^" + std::to_string(t.fastBits) +
                                 (leaps ? ", leaping" : ""));
                    MatchFinder fast(s.data, mode.options, t);
                    testing::SampleRandom rng(32);
                    for (std::size_t pos = 1; pos < s.data.size();
                         pos += leaps ? 1 + rng.Below(rng.Chance(2) ? 9000 : 40) : 1) {
                        const LzMatch expected = oracle.Find(pos);
                        const LzMatch got = fast.Find(pos);
                        ASSERT_TRUE(got == expected) << "at " << pos << ": " << got.length << "@" << got.distance
                                                     << " instead of " << expected.length << "@" << expected.distance;
                    }
                }
            }
        }
    }
}

TEST(MatchFinder, AgreesWithTheExhaustiveFinderWithProductionTables) { ExpectAgreementAtEveryPosition({}); }
TEST(MatchFinder, AgreesWithTheExhaustiveFinderWithSmallTables) { ExpectAgreementAtEveryPosition(kSmallTables); }
TEST(MatchFinder, AgreesWithTheExhaustiveFinderWithTinyTables) { ExpectAgreementAtEveryPosition(kTinyTables); }
TEST(MatchFinder, AgreesWithTheExhaustiveFinderWithoutTheFastPath) { ExpectAgreementAtEveryPosition(kLevelsOnly); }
TEST(MatchFinder, AgreesWithTheExhaustiveFinderWithTinyTablesWithoutTheFastPath) {
    MatchFinderTables t = kTinyTables;
    t.fastBits = 0;
    ExpectAgreementAtEveryPosition(t);
}

}  // namespace
}  // namespace korvane

// The default encoder's greedy parse spread over the cores: the parse of
// parallel_parse.h over the match finder, all of whose finders share one key.
//
// Chunks are small where the input allows (12 KiB and more, at least five
// per thread: encoder.cpp), so that a walk that starts late, as the last
// threads started do, or runs on a busy core holds up the end by less.
#include "lz77/encoder_parallel.h"

#include <algorithm>
#include <optional>

#include "lz77/encoder_body.h"
#include "lz77/parallel_parse.h"

namespace korvane::encoder_detail {

namespace {

// Every walker faults its tables in at once in a new process, where the
// faults of threads stall each other: the fast path's heads a quarter of
// their size cost the walks fewer steps than they save in faults.
MatchFinderTables WalkerTables(MatchFinderTables tables) {
    constexpr int kWalkerFastBits = 13;
    tables.fastBits = std::min(tables.fastBits, kWalkerFastBits);
    return tables;
}

// The match finder as ParallelPack takes it.
struct GreedyFinders {
    using Finder = MatchFinder;
    static constexpr std::size_t kFirst = 3;

    std::span<const std::uint8_t> input;
    PackOptions options;
    MatchFinderTables tables;

    std::size_t TableBytes() const { return MatchFinder::TableBytes(tables); }
    void TouchTables(void* zeroed) const { MatchFinder::TouchTables(zeroed, tables); }
    void Emplace(std::optional<MatchFinder>& finder, void* zeroed) const {
        finder.emplace(input, options, tables, zeroed);
    }
    static std::size_t Parse(MatchFinder& finder, std::span<const std::uint8_t> input, BodyWriter& writer,
                             ProgressThrottle& gauge, std::size_t& pos, std::size_t end) {
        return ParseAlone(finder, input, writer, gauge, pos, end);
    }
};

}  // namespace

std::vector<std::uint8_t> PackParallel(std::span<const std::uint8_t> input, PackOptions options,
                                       ProgressThrottle& gauge, const PackTuning& tuning, unsigned threads,
                                       std::size_t chunkSize) {
    GreedyFinders kind{input, options, WalkerTables(tuning.tables)};
    // One key for every finder: it only has to be unknown to the input.
    if (kind.tables.key == 0) kind.tables.key = MatchFinder::DrawKey();
    const SpreadTuning spread{tuning.spreadAlways, std::chrono::microseconds(tuning.workerDelayMicroseconds)};
    ParallelPack<GreedyFinders> pack(input, kind, gauge, spread, threads, chunkSize);
    return pack.Run();
}

}  // namespace korvane::encoder_detail

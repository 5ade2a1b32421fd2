// The optimal encoder beside the greedy one, per kind of data, with the size
// of each body as a ratio to the input. On the tile data the greedy stream's
// shape is reported too (share of 18-byte references, median distance, share
// of distances up to 32, mean reference length), to show how close the data
// comes to real graphics.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "lz77/encoder.h"
#include "lz77/optimal.h"
#include "support/sample_data.h"

namespace {

// Times each pairing of a Kind and an Encoder as a benchmark of its own, with the pairs registered
// by the macro at the end. Run fetches its input from the cache in Input, packs it again and again
// through Pack, and works out its counters from the last body once timing has stopped. For the
// greedy encoder on tile data it also hands that body to AddShape, which walks the tokens without
// rebuilding the data. The inputs are shared by all runs of a kind, so the encoders are compared
// on identical bytes.
constexpr std::size_t kMiB = 1 << 20;

// The values index the cache array in Input, so they must stay consecutive from zero. A new kind
// needs a larger array there as well as a case in the switch.
enum Kind { kGameTiles4, kGameTiles8, kSampleTiles, kText, kRandom, kZeros, kTwoSymbols };

// Builds an input the first time its kind is asked for and returns a reference to the static copy,
// which stays valid for the whole process. Run calls this before its timed loop, so generation is
// not measured.
const std::vector<std::uint8_t>& Input(Kind kind) {
    static std::vector<std::uint8_t> cache[7];
    std::vector<std::uint8_t>& data = cache[kind];
    // Empty means not built yet, which works because kMiB bytes are requested for each kind.
    if (data.empty()) {
        switch (kind) {
            case kGameTiles4: data = korvane::testing::GameTileGraphics(kMiB, 1, 4); break;
            case kGameTiles8: data = korvane::testing::GameTileGraphics(kMiB, 1, 8); break;
            case kSampleTiles: data = korvane::testing::TileGraphics(kMiB); break;
            case kText: data = korvane::testing::EnglishText(kMiB); break;
            case kRandom: data = korvane::testing::RandomBytes(kMiB); break;
            case kZeros: data = korvane::testing::Zeros(kMiB); break;
            case kTwoSymbols: data = korvane::testing::SmallAlphabet(kMiB, 2); break;
        }
    }
    return data;
}

enum Encoder { kOptimal, kOptimalOneThread, kOptimalTwoThreads, kOptimalVram, kOptimalNoZero, kGreedy, kGreedyNoZero };

// Maps an Encoder to one library call. Options not named in the braces keep their defaults, so
// each optimal variant differs from kOptimal in a single setting.
std::vector<std::uint8_t> Pack(Encoder encoder, const std::vector<std::uint8_t>& input,
                               const korvane::ProgressFn& progress) {
    switch (encoder) {
        case kOptimal: return korvane::PackLZOptimal(input, {}, progress);
        case kOptimalOneThread: return korvane::PackLZOptimal(input, {.threads = 1}, progress);
        case kOptimalTwoThreads: return korvane::PackLZOptimal(input, {.threads = 2}, progress);
        case kOptimalVram: return korvane::PackLZOptimal(input, {.vram = true}, progress);
        case kOptimalNoZero: return korvane::PackLZOptimal(input, {.noZero = true}, progress);
        case kGreedy: return korvane::PackLZ(input, false, progress);
        case kGreedyNoZero: return korvane::PackLZ(input, true, progress);
    }
    // Each enumerator returns above, so this is reached only by a value outside the enum.
    return {};
}

// Here size is the length of the unpacked input. The body starts directly with a flag byte and
// carries no length, so size is what ends the walk.
void AddShape(benchmark::State& state, const std::vector<std::uint8_t>& body, std::size_t size) {
    std::vector<std::size_t> distances;
    std::size_t long18 = 0, near = 0, bytes = 0, rd = 0, pos = 0;
    while (pos < size) {
        const std::uint8_t flags = body[rd++];
        // A flag byte describes up to eight tokens, highest bit first. The position is tested
        // again for each bit because the input can end partway through a group, leaving flag bits
        // with no token behind them.
        for (int bit = 7; bit >= 0 && pos < size; --bit) {
            // A clear bit is a literal: one byte in the stream and one byte of output.
            if ((flags >> bit & 1) == 0) {
                ++rd, ++pos;
                continue;
            }
            // The high nibble holds the length less 3 and the other 12 bits the distance less 1,
            // giving lengths 3 to 18 and distances 1 to 4096. For example, bytes F0 1F give length
            // 15 + 3 = 18 and distance 31 + 1 = 32, which counts in both long18 and near.
            const std::size_t length = (body[rd] >> 4) + 3u, distance = ((body[rd] & 0x0Fu) << 8 | body[rd + 1]) + 1u;
            rd += 2, pos += length;
            distances.push_back(distance);
            long18 += length == 18;
            near += distance <= 32;
            bytes += length;
        }
    }
    // With literals only, the shares and the mean would divide by zero, so no shape counters are
    // set.
    if (distances.empty()) return;
    // A partial sort is enough to put the median at its index. With an even count this is the
    // upper of the two middle values: of four distances, the third smallest.
    std::nth_element(distances.begin(), distances.begin() + distances.size() / 2, distances.end());
    const auto refs = static_cast<double>(distances.size());
    state.counters["len18"] = static_cast<double>(long18) / refs;
    state.counters["median_dist"] = static_cast<double>(distances[distances.size() / 2]);
    state.counters["dist_le32"] = static_cast<double>(near) / refs;
    state.counters["mean_len"] = static_cast<double>(bytes) / refs;
}

// A progress callback as the commands pass one, so its cost is counted.
void Run(benchmark::State& state, Kind kind, Encoder encoder) {
    const std::vector<std::uint8_t>& input = Input(kind);
    std::uint32_t last = 0;
    const korvane::ProgressFn progress = [&last](std::uint32_t done) { last = done; };
    // Declared outside the loop so that the last stream is still there for the ratio and the
    // shape.
    std::vector<std::uint8_t> body;
    for (auto _ : state) {
        body = Pack(encoder, input, progress);
        benchmark::DoNotOptimize(body.data());
    }
    // Throughput counts unpacked input bytes, so encoders with different output sizes remain
    // comparable.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    state.counters["ratio"] = static_cast<double>(body.size()) / static_cast<double>(input.size());
    if (encoder == kGreedy && (kind == kGameTiles4 || kind == kGameTiles8 || kind == kSampleTiles)) AddShape(state, body, input.size());
}

// Wall time, since the optimal encoder's search may run on several threads.
#define KORVANE_OPTIMAL_BENCH(name, kind)                                                                         \
    BENCHMARK_CAPTURE(Run, name##_optimal, kind, kOptimal)->Unit(benchmark::kMillisecond)->UseRealTime();         \
    BENCHMARK_CAPTURE(Run, name##_optimal_1_thread, kind, kOptimalOneThread)                                      \
        ->Unit(benchmark::kMillisecond)                                                                           \
        ->UseRealTime();                                                                                          \
    BENCHMARK_CAPTURE(Run, name##_optimal_2_threads, kind, kOptimalTwoThreads)                                    \
        ->Unit(benchmark::kMillisecond)                                                                           \
        ->UseRealTime();                                                                                          \
    BENCHMARK_CAPTURE(Run, name##_optimal_vram, kind, kOptimalVram)->Unit(benchmark::kMillisecond)->UseRealTime(); \
    BENCHMARK_CAPTURE(Run, name##_optimal_no_zero, kind, kOptimalNoZero)                                          \
        ->Unit(benchmark::kMillisecond)                                                                           \
        ->UseRealTime();                                                                                          \
    BENCHMARK_CAPTURE(Run, name##_greedy, kind, kGreedy)->Unit(benchmark::kMillisecond)->UseRealTime();           \
    BENCHMARK_CAPTURE(Run, name##_greedy_no_zero, kind, kGreedyNoZero)->Unit(benchmark::kMillisecond)->UseRealTime()

// Each use registers seven benchmarks, with names such as Run/game_tiles4_1MiB_optimal. The
// macro's last statement has no semicolon, so the one written here completes it.
KORVANE_OPTIMAL_BENCH(game_tiles4_1MiB, kGameTiles4);
KORVANE_OPTIMAL_BENCH(game_tiles8_1MiB, kGameTiles8);
KORVANE_OPTIMAL_BENCH(sample_tiles_1MiB, kSampleTiles);
KORVANE_OPTIMAL_BENCH(text_1MiB, kText);
KORVANE_OPTIMAL_BENCH(random_1MiB, kRandom);
KORVANE_OPTIMAL_BENCH(zeros_1MiB, kZeros);
KORVANE_OPTIMAL_BENCH(two_symbols_1MiB, kTwoSymbols);

}  // namespace

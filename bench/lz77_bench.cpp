// PackLZ against the exhaustive greedy search it must match, per kind of
// data, and UnpackLZ. Throughput is counted in input bytes for the encoders
// and in decoded bytes for the decoder.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "lz77/decoder.h"
#include "lz77/encoder.h"
#include "lz77/exhaustive_encoder.h"
#include "lz77/format.h"
#include "support/sample_data.h"

namespace {

using korvane::testing::EnglishText;
using korvane::testing::RandomBytes;
using korvane::testing::SmallAlphabet;
using korvane::testing::TileGraphics;
using korvane::testing::Zeros;

constexpr std::size_t kMiB = 1 << 20;

enum Kind { kTiles, kText, kRandom, kZeros, kTwoSymbols };

const std::vector<std::uint8_t>& Input(Kind kind, std::size_t size) {
    static std::vector<std::uint8_t> cache[5];
    std::vector<std::uint8_t>& data = cache[kind];
    if (data.size() != size) {
        switch (kind) {
            case kTiles: data = TileGraphics(size); break;
            case kText: data = EnglishText(size); break;
            case kRandom: data = RandomBytes(size); break;
            case kZeros: data = Zeros(size); break;
            case kTwoSymbols: data = SmallAlphabet(size, 2); break;
        }
    }
    return data;
}

// A progress callback as the commands pass one, so its cost is counted.
void Pack(benchmark::State& state, Kind kind, std::size_t size, bool exhaustive) {
    const std::vector<std::uint8_t>& input = Input(kind, size);
    std::uint32_t last = 0;
    const korvane::ProgressFn progress = [&last](std::uint32_t done) { last = done; };
    std::size_t packed = 0;
    for (auto _ : state) {
        const std::vector<std::uint8_t> body = exhaustive ? korvane::testing::ExhaustivePackLZ(input, false, progress)
                                                          : korvane::PackLZ(input, false, progress);
        packed = body.size();
        benchmark::DoNotOptimize(body.data());
    }
    // The two must agree byte for byte, or the comparison means nothing.
    if (exhaustive && korvane::PackLZ(input, false) != korvane::testing::ExhaustivePackLZ(input, false))
        state.SkipWithError("PackLZ differs from the exhaustive search");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(input.size());
}

void Unpack(benchmark::State& state, Kind kind) {
    const std::vector<std::uint8_t>& input = Input(kind, kMiB);
    const auto header = korvane::StreamHeader(static_cast<std::uint32_t>(input.size()));
    std::vector<std::uint8_t> stream(header.begin(), header.end());
    const std::vector<std::uint8_t> body = korvane::PackLZ(input, false);
    stream.insert(stream.end(), body.begin(), body.end());
    for (auto _ : state) {
        const std::vector<std::uint8_t> out = korvane::UnpackLZ(stream, 0);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

#define KORVANE_PACK_BENCH(name, kind)                                                              \
    BENCHMARK_CAPTURE(Pack, name##_fast, kind, kMiB, false)->Unit(benchmark::kMillisecond);          \
    BENCHMARK_CAPTURE(Pack, name##_exhaustive, kind, kMiB, true)->Unit(benchmark::kMillisecond)->Iterations(1)

KORVANE_PACK_BENCH(tiles_1MiB, kTiles);
KORVANE_PACK_BENCH(text_1MiB, kText);
KORVANE_PACK_BENCH(random_1MiB, kRandom);
// On zeros the exhaustive search is at its fastest: give it as many rounds.
BENCHMARK_CAPTURE(Pack, zeros_1MiB_fast, kZeros, kMiB, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Pack, zeros_1MiB_exhaustive, kZeros, kMiB, true)->Unit(benchmark::kMillisecond);
KORVANE_PACK_BENCH(two_symbols_1MiB, kTwoSymbols);
BENCHMARK_CAPTURE(Pack, tiles_8MiB_fast, kTiles, 8 * kMiB, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Unpack, tiles_1MiB, kTiles)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Unpack, text_1MiB, kText)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Unpack, zeros_1MiB, kZeros)->Unit(benchmark::kMicrosecond);

}  // namespace

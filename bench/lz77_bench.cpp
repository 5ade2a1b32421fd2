// PackLZ per kind of data, on one core and on all, against the exhaustive
// greedy search it must match byte for byte, and UnpackLZ, whole and in
// pieces. Throughput is
// counted in input bytes for the encoders and in decoded bytes for the
// decoder, in wall-clock time.
//
// Before the benchmarks run, the figures of the greedy parse of each kind
// are printed (share of 18-byte references, median distance, share of
// distances up to 32, mean reference length, packed size), so that the tile
// data can be held against those of real graphics.
//
// The kinds of input are those of bench_inputs.h.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "lz77/decoder.h"
#include "lz77/encoder.h"
#include "lz77/exhaustive_encoder.h"
#include "lz77/format.h"
#include "threads/thread_count.h"
#include "bench_inputs.h"
#include "support/sample_data.h"

namespace {

using korvane::bench::Bytes;
using korvane::bench::Kinds;

// Times the encoder and decoder on generated inputs through Google Benchmark. main first prints
// the parse figures, then Register builds a benchmark for each pairing of kind, thread count or
// mode, and the library calls the function behind each name. These functions and the figures share
// one cache in Input, so an input is generated once per kind and size, outside the timed loops.
// PackLZ returns a body without a stream header, so Unpack puts one in front and the size ratios
// add its 4 bytes.
constexpr std::size_t kMiB = 1 << 20;

// An empty entry means not built yet. References stay valid as later kinds are added, because
// std::map does not move its elements. The cache has no lock, so calls must come from one thread;
// an unknown kind makes at() throw.
const Bytes& Input(const std::string& kind, std::size_t size) {
    static std::map<std::pair<std::string, std::size_t>, Bytes> cache;
    Bytes& data = cache[{kind, size}];
    if (data.empty()) data = Kinds().at(kind)(size);
    return data;
}

// A progress callback as the commands pass one, so its cost is counted.
void Pack(benchmark::State& state, const std::string& kind, std::size_t size, unsigned threads) {
    const Bytes& input = Input(kind, size);
    std::uint32_t last = 0;
    const korvane::ProgressFn progress = [&last](std::uint32_t done) { last = done; };
    std::size_t packed = 0;
    for (auto _ : state) {
        const Bytes body = korvane::PackLZ(input, korvane::kPackDefault, progress, {.threads = threads});
        packed = body.size();
        benchmark::DoNotOptimize(body.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    // The 4 added bytes are the stream header, absent from the body: 524,284 packed bytes from 1
    // MiB give exactly 0.5.
    state.counters["ratio"] = static_cast<double>(packed + 4) / static_cast<double>(input.size());
}

// The body outlives the loop so that the last result can be compared with PackLZ's. That extra
// pack runs after timing has ended and adds nothing to the reported time.
void PackExhaustive(benchmark::State& state, const std::string& kind, std::size_t size, korvane::PackOptions options) {
    const Bytes& input = Input(kind, size);
    const korvane::ProgressFn progress = [](std::uint32_t) {};
    Bytes body;
    for (auto _ : state) {
        body = korvane::testing::ExhaustivePackLZ(input, options, progress);
        benchmark::DoNotOptimize(body.data());
    }
    // The two must agree byte for byte, or the comparison means nothing.
    if (korvane::PackLZ(input, options) != body) state.SkipWithError("PackLZ differs from the exhaustive search");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// Runs on one thread with an empty callback, so unlike in Pack the time has no progress reporting
// to pay for.
void PackMode(benchmark::State& state, const std::string& kind, korvane::PackOptions options) {
    const Bytes& input = Input(kind, kMiB);
    std::size_t packed = 0;
    for (auto _ : state) {
        const Bytes body = korvane::PackLZ(input, options, {}, {.threads = 1});
        packed = body.size();
        benchmark::DoNotOptimize(body.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    state.counters["ratio"] = static_cast<double>(packed + 4) / static_cast<double>(input.size());
}

void Unpack(benchmark::State& state, const std::string& kind) {
    const Bytes& input = Input(kind, kMiB);
    // The decoder starts at offset 0 and needs the header there; the whole stream is put together
    // before timing starts.
    const auto header = korvane::StreamHeader(static_cast<std::uint32_t>(input.size()));
    Bytes stream(header.begin(), header.end());
    const Bytes body = korvane::PackLZ(input, false);
    stream.insert(stream.end(), body.begin(), body.end());
    for (auto _ : state) {
        const Bytes out = korvane::UnpackLZ(stream, 0);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// The same, piece by piece through four buffers of 128 KiB taken in turns,
// as the unpack to a file decodes: the output stays in the cache.
class RotatingPieces final : public korvane::DecodedPieces {
public:
    RotatingPieces() : buffers_(4 * kRoom) {}
    std::span<std::uint8_t> Room() override { return {buffers_.data() + next_++ % 4 * kRoom, kRoom}; }
    void Final(std::span<const std::uint8_t> piece) override { benchmark::DoNotOptimize(piece.data()); }

private:
    static constexpr std::size_t kRoom = (128 << 10) + kExtra;
    Bytes buffers_;
    std::size_t next_ = 0;
};

void UnpackPieces(benchmark::State& state, const std::string& kind, std::size_t size) {
    const Bytes& input = Input(kind, size);
    const auto header = korvane::StreamHeader(static_cast<std::uint32_t>(input.size()));
    Bytes stream(header.begin(), header.end());
    const Bytes body = korvane::PackLZ(input, false);
    stream.insert(stream.end(), body.begin(), body.end());
    RotatingPieces pieces;
    for (auto _ : state) benchmark::DoNotOptimize(korvane::UnpackLZPieces(stream, 0, pieces));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// Walks the headerless body as a decoder would, but only adds up lengths instead of copying bytes.
// It checks no bounds on the body, so the body must encode exactly the input.
void PrintParseFigures(const std::string& kind, std::size_t size) {
    const Bytes& input = Input(kind, size);
    const Bytes body = korvane::PackLZ(input, false);
    std::vector<unsigned> lengths, distances;
    std::size_t rd = 0, pos = 0;
    while (pos < input.size()) {
        const std::uint8_t flags = body[rd++];
        // Flags are read from the top bit down: 0 is one literal byte, 1 a two-byte reference. The
        // position is tested at every bit because the input can end with flag bits left over,
        // which stand for nothing.
        for (int bit = 7; bit >= 0 && pos < input.size(); --bit) {
            if ((flags >> bit & 1) == 0) {
                ++rd;
                ++pos;
                continue;
            }
            // The high nibble holds the length less 3, the other 12 bits the distance less 1.
            // Bytes F0 1F thus give length 15 + 3 = 18 and distance 31 + 1 = 32, counted in both
            // shares below.
            lengths.push_back((body[rd] >> 4) + 3u);
            distances.push_back(((body[rd] & 0x0Fu) << 8 | body[rd + 1]) + 1u);
            pos += lengths.back();
            rd += 2;
        }
    }
    const double refs = static_cast<double>(lengths.size());
    double sum = 0;
    for (const unsigned l : lengths) sum += l;
    std::vector<unsigned> sorted = distances;
    // Only the middle element needs its sorted place. An even count yields the upper of the two
    // middle values: 1, 4, 8, 32 gives 8.
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    std::printf("%-12s %5zu KiB: 18-byte refs %4.1f %%, median distance %4u, distances <= 32 %4.1f %%, "
                "mean ref %4.1f bytes, refs cover %4.1f %%, stream %4.1f %% of the input\n",
                kind.c_str(), size >> 10, 100.0 * static_cast<double>(std::count(lengths.begin(), lengths.end(), 18u)) / refs,
                sorted.empty() ? 0 : sorted[sorted.size() / 2],
                100.0 * static_cast<double>(std::count_if(distances.begin(), distances.end(), [](unsigned d) { return d <= 32; })) / refs,
                sum / refs, 100.0 * sum / static_cast<double>(input.size()),
                100.0 * static_cast<double>(body.size() + 4) / static_cast<double>(input.size()));
}

void Register() {
    const unsigned all = korvane::ThreadCount();
    for (const auto& [kind, make] : Kinds()) {
        // Two threads as under a mask of two CPUs, for the tiles.
        std::vector<unsigned> counts{1u, all};
        if (kind.starts_with("tiles")) counts.insert(counts.begin() + 1, 2u);
        for (const unsigned threads : counts) {
            const std::string name = "Pack/" + kind + "_1MiB/threads:" + std::to_string(threads);
            benchmark::RegisterBenchmark(name.c_str(), Pack, kind, kMiB, threads)->Unit(benchmark::kMillisecond)->UseRealTime();
        }
        benchmark::RegisterBenchmark(("PackExhaustive/" + kind + "_1MiB").c_str(), PackExhaustive, kind, kMiB,
                                     korvane::kPackDefault)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->UseRealTime();
    }
    for (const unsigned threads : {1u, 2u, all})
        benchmark::RegisterBenchmark(("Pack/tiles4_8MiB/threads:" + std::to_string(threads)).c_str(), Pack, "tiles4",
                                     8 * kMiB, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    // The other modes take no longer than the default.
    for (const auto& [mode, options] : {std::pair{"default", korvane::kPackDefault}, std::pair{"no_zero", korvane::kPackNoZero},
                                        std::pair{"vram", korvane::kPackVram}})
        for (const std::string kind : {"tiles4", "text"})
            benchmark::RegisterBenchmark(("PackMode/" + kind + "_1MiB/" + mode).c_str(), PackMode, kind, options)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
    for (const std::string kind : {"tiles4", "text", "zeros"})
        benchmark::RegisterBenchmark(("Unpack/" + kind + "_1MiB").c_str(), Unpack, kind)->Unit(benchmark::kMicrosecond);
    for (const std::string kind : {"tiles4", "text", "zeros"})
        benchmark::RegisterBenchmark(("UnpackPieces/" + kind + "_1MiB").c_str(), UnpackPieces, kind, kMiB)
            ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("UnpackPieces/tiles4_8MiB", UnpackPieces, "tiles4", 8 * kMiB)->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
    // Initialize takes the library's own flags out of argv, so it must run before the check for
    // unrecognized arguments.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // These inputs stay in the cache, and the tiles4 ones serve the Pack benchmarks later. The
    // figures are printed whatever benchmark filter is given.
    for (const char* kind : {"tiles4", "tiles8"}) PrintParseFigures(kind, kMiB);
    PrintParseFigures("tiles4", 8 * kMiB);
    // Pushes the figures out ahead of the benchmark report, also when stdout is a buffered file or
    // pipe.
    std::fflush(stdout);
    Register();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

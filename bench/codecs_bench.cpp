// Every codec's walker and encoder per kind of data, beside the LZ77
// decoder (UnpackLZ) on the same data: the walkers must decode at least as
// fast as it does on tile graphics. Throughput is counted in decoded bytes
// for the decoders and in input bytes for the encoders.
//
// Before the benchmarks run, the stream sizes of every codec per kind are
// printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench_inputs.h"
#include "codecs/codec.h"
#include "lz77/decoder.h"

namespace {

using korvane::bench::Bytes;
constexpr std::size_t kSize = 1 << 20;
constexpr std::size_t kShort = 2048;
// Each name must be a key of Kinds(), because Input() looks it up with at(), which throws for an
// unknown key.
const std::vector<std::string> kKinds{"tiles4", "tiles8", "text", "random", "runs"};

// Makes each kind's data on first use and keeps it for the whole run. The returned reference stays
// valid while other kinds are added, since a std::map does not move its elements on insertion.
const Bytes& Input(const std::string& kind) {
    static std::map<std::string, Bytes> cache;
    Bytes& data = cache[kind];
    if (data.empty()) data = korvane::bench::Kinds().at(kind)(kSize);
    return data;
}

// Encodes each pair of codec and kind once, with the encoder's default options. PrintSizes() asks
// for every pair before the benchmarks start, so Walk() and UnpackLz() find their streams ready.
const Bytes& Stream(korvane::Codec codec, const std::string& kind) {
    static std::map<std::pair<korvane::Codec, std::string>, Bytes> cache;
    Bytes& stream = cache[{codec, kind}];
    if (stream.empty()) stream = korvane::InfoOf(codec).encode(Input(kind), {});
    return stream;
}

// The output buffer is allocated once, outside the timed loop, so only the walker's own work is
// measured. UnpackLz() differs here: UnpackLZ returns a new vector in each iteration, and that
// cost is part of its time.
void Walk(benchmark::State& state, korvane::Codec codec, const std::string& kind) {
    const Bytes& stream = Stream(codec, kind);
    Bytes out(kSize);
    for (auto _ : state) {
        const auto walk = korvane::InfoOf(codec).walk(stream, 0, out);
        // A walk that stops early would look fast, so the benchmark is reported as an error
        // instead of with a speed.
        if (walk.stop != korvane::WalkStop::Complete) state.SkipWithError("the stream does not decode");
        // Makes the compiler treat the decoded bytes as used; otherwise it could drop work whose
        // result nothing reads.
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

// Short streams (a few tiles), where a walker's set-up costs count.
void WalkShort(benchmark::State& state, korvane::Codec codec) {
    // The first 2048 bytes of the cached tile data. Their stream is encoded here, before the loop,
    // and not kept in the cache of Stream(), whose entries all stand for kSize bytes of input.
    const Bytes input(Input("tiles4").begin(), Input("tiles4").begin() + kShort);
    const Bytes stream = korvane::InfoOf(codec).encode(input, {});
    Bytes out(kShort);
    for (auto _ : state) {
        const auto walk = korvane::InfoOf(codec).walk(stream, 0, out);
        if (walk.stop != korvane::WalkStop::Complete) state.SkipWithError("the stream does not decode");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kShort));
}

// Decodes the same cached Lz10 stream that Walk() gets for that codec, so the two speeds for a
// kind compare directly.
void UnpackLz(benchmark::State& state, const std::string& kind) {
    const Bytes& stream = Stream(korvane::Codec::Lz10, kind);
    for (auto _ : state) {
        const Bytes out = korvane::UnpackLZ(stream, 0);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void Encode(benchmark::State& state, korvane::Codec codec, const std::string& kind, bool optimal) {
    const Bytes& input = Input(kind);
    for (auto _ : state) {
        const Bytes stream = korvane::InfoOf(codec).encode(input, {.optimal = optimal, .progress = {}});
        benchmark::DoNotOptimize(stream.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

// Both loops go through Codecs() in the same order, which keeps the columns under their names. The
// last column is encoded here only for its size, as Stream() holds no optimal streams.
void PrintSizes() {
    std::printf("%-8s", "1 MiB of");
    for (const auto& info : korvane::Codecs()) std::printf(" %9s", std::string(info.name).c_str());
    std::printf(" %9s\n", "lz11-opt");
    for (const std::string& kind : kKinds) {
        std::printf("%-8s", kind.c_str());
        for (const auto& info : korvane::Codecs()) std::printf(" %9zu", Stream(info.codec, kind).size());
        std::printf(" %9zu\n", korvane::EncodeLz11(Input(kind), {.optimal = true, .progress = {}}).size());
    }
}

}  // namespace

// Initialize comes first because it takes the benchmark library's own flags out of argv. The size
// table is then printed whatever filter was given, and registration must be finished before
// RunSpecifiedBenchmarks.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    PrintSizes();
    for (const std::string& kind : kKinds) {
        // The kind is handed over as an extra argument and stored with the benchmark, so each
        // registered name runs the shared function with its own data.
        benchmark::RegisterBenchmark(("Unpack/lz77/" + kind).c_str(), UnpackLz, kind)->Unit(benchmark::kMicrosecond);
        for (const auto& info : korvane::Codecs()) {
            const std::string name(info.name);
            benchmark::RegisterBenchmark(("Walk/" + name + "/" + kind).c_str(), Walk, info.codec, kind)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("Encode/" + name + "/" + kind).c_str(), Encode, info.codec, kind, false)
                ->Unit(benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark(("Encode/lz11-optimal/" + kind).c_str(), Encode, korvane::Codec::Lz11, kind, true)
            ->Unit(benchmark::kMillisecond);
    }
    for (const auto& info : korvane::Codecs())
        benchmark::RegisterBenchmark(("WalkShort/" + std::string(info.name) + "/tiles4").c_str(), WalkShort, info.codec)
            ->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The --vram encoder (PackLZVram) against the default encoder, each on one
// core and on all, and against the greedy VRAM-safe PackLZ it replaces, per
// kind of data, at the size of a picture and at 1 MiB; "ratio" is the
// stream's size (header included) over the input's.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "bench_inputs.h"
#include "lz77/encoder.h"
#include "lz77/vram_encoder.h"

namespace {

using korvane::bench::Bytes;
using korvane::bench::Kinds;

// Registers a benchmark for each combination of data kind, input size and encoder at run time,
// because the kinds come from a table rather than from fixed names. Register fills the list, main
// then lets the library parse its flags and run it, and Run does the timing on inputs cached by
// Input. The one-thread entries make the same call as their partners with threads set to 1, so the
// difference between them is the gain from threading.
enum class Encoder { Vram, VramOneThread, Default, DefaultOneThread, OldVram };

// Generates each kind and size once and keeps it. References to map elements survive later
// insertions, so an input already handed out stays valid. An unknown kind throws from at().
const Bytes& Input(const std::string& kind, std::size_t size) {
    static std::map<std::pair<std::string, std::size_t>, Bytes> cache;
    Bytes& data = cache[{kind, size}];
    if (data.empty()) data = Kinds().at(kind)(size);
    return data;
}

void Run(benchmark::State& state, const std::string& kind, std::size_t size, Encoder encoder) {
    const Bytes& input = Input(kind, size);
    std::uint32_t last = 0;
    const korvane::ProgressFn progress = [&last](std::uint32_t done) { last = done; };
    std::size_t packed = 0;
    // The body lives inside the loop, so freeing it is part of the measured time; only its size is
    // kept.
    for (auto _ : state) {
        Bytes body;
        switch (encoder) {
            case Encoder::Vram: body = korvane::PackLZVram(input, progress); break;
            case Encoder::VramOneThread: body = korvane::PackLZVram(input, progress, {.threads = 1}); break;
            case Encoder::Default: body = korvane::PackLZ(input, korvane::kPackDefault, progress); break;
            case Encoder::DefaultOneThread:
                body = korvane::PackLZ(input, korvane::kPackDefault, progress, {.threads = 1});
                break;
            case Encoder::OldVram: body = korvane::PackLZ(input, korvane::kPackVram, progress); break;
        }
        packed = body.size();
        benchmark::DoNotOptimize(body.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    // The encoders return the body alone, so the 4 header bytes are added here. A 16380-byte body
    // from a 32 KiB input gives 16384 / 32768 = 0.5.
    state.counters["ratio"] = static_cast<double>(packed + 4) / static_cast<double>(input.size());
}

void Register() {
    const std::pair<const char*, Encoder> encoders[] = {{"vram", Encoder::Vram},
                                                        {"vram_1_thread", Encoder::VramOneThread},
                                                        {"default", Encoder::Default},
                                                        {"default_1_thread", Encoder::DefaultOneThread},
                                                        {"greedy_vram", Encoder::OldVram}};
    for (const auto& [kind, make] : Kinds())
        for (const std::size_t size : {std::size_t{32} << 10, std::size_t{1} << 20})
            for (const auto& [name, encoder] : encoders) {
                // The size is shown in KiB, so the two sizes appear as 32KiB and 1024KiB. Putting
                // the encoder after the slash lets a name filter select one encoder across all
                // kinds.
                const std::string label = kind + "_" + std::to_string(size >> 10) + "KiB/" + name;
                // Real time is used because work done on other threads would not show in the main
                // thread's CPU time.
                benchmark::RegisterBenchmark(label.c_str(), Run, kind, size, encoder)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before the run call, which sees only benchmarks already registered.
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

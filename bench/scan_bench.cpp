// The stream scan against the plain scan (every candidate decoded fully with
// UnpackLZ, on one thread), over synthetic ROMs of 4 to 32 MiB made as the
// scan's tests make theirs. Throughput is counted in ROM bytes scanned.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <vector>

#include "lz77/decoder.h"
#include "scan/stream_scan.h"
#include "scan/synthetic_rom.h"
#include "text/error.h"

namespace {

constexpr std::size_t kMiB = 1 << 20;

const korvane::testing::SyntheticRom& Rom(std::size_t size) {
    static std::map<std::size_t, korvane::testing::SyntheticRom> cache;
    auto found = cache.find(size);
    if (found == cache.end()) found = cache.emplace(size, korvane::testing::MakeSyntheticRom(size, 21)).first;
    return found->second;
}

// What a first version would do: try every candidate with the decoder.
std::size_t PlainScan(const std::vector<std::uint8_t>& image) {
    std::size_t clean = 0;
    for (std::size_t at = 0; at + 4 <= image.size(); at += 4) {
        if (image[at] != 0x10) continue;
        const std::uint32_t size = image[at + 1] | image[at + 2] << 8 | image[at + 3] << 16;
        if (size < 0x20 || size > 0x40000) continue;
        try {
            benchmark::DoNotOptimize(korvane::UnpackLZ(image, static_cast<std::int64_t>(at)).data());
            ++clean;
        } catch (const korvane::Error&) {
        }
    }
    return clean;
}

void Plain(benchmark::State& state) {
    const auto& rom = Rom(static_cast<std::size_t>(state.range(0)) * kMiB);
    std::size_t clean = 0;
    for (auto _ : state) clean = PlainScan(rom.image);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rom.image.size()));
    state.counters["clean"] = static_cast<double>(clean);
}

void Scan(benchmark::State& state, unsigned threads) {
    const auto& rom = Rom(static_cast<std::size_t>(state.range(0)) * kMiB);
    korvane::ScanControl control;
    control.threads = threads;
    control.progress = [](std::uint64_t, std::uint64_t) {};
    korvane::ScanResult result;
    for (auto _ : state) result = korvane::ScanStreams(rom.image, {}, control);
    // The figures mean something only when the answer is the right one.
    std::size_t planted = 0;
    for (const auto& s : rom.streams) planted += s.offset % 4 == 0;
    bool same = result.streams.size() == planted;
    for (std::size_t i = 0, j = 0; same && i < rom.streams.size(); ++i) {
        const auto& p = rom.streams[i];
        if (p.offset % 4 != 0) continue;
        const auto& f = result.streams[j++];
        same = f.offset == p.offset && f.size == p.size && f.packed == p.packed && f.overrun == p.overrun &&
               f.referenced == p.referenced;
    }
    if (!same) state.SkipWithError("the scan does not find exactly the planted streams");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rom.image.size()));
    state.counters["found"] = static_cast<double>(result.streams.size());
}

// Every codec the scan knows, over the same ROM: it should find the same
// LZ77 streams and nothing else, within 3 times the LZ77-only scan's time.
void ScanAllCodecs(benchmark::State& state, unsigned threads) {
    const auto& rom = Rom(static_cast<std::size_t>(state.range(0)) * kMiB);
    korvane::ScanControl control;
    control.threads = threads;
    korvane::ScanOptions options;
    using korvane::Codec;
    options.codecs = korvane::CodecBit(Codec::Lz10) | korvane::CodecBit(Codec::Lz11) | korvane::CodecBit(Codec::Huff4) |
                     korvane::CodecBit(Codec::Huff8) | korvane::CodecBit(Codec::Rle);
    korvane::ScanResult result;
    for (auto _ : state) result = korvane::ScanStreams(rom.image, options, control);
    std::size_t others = 0;
    for (const auto& f : result.streams) others += f.codec != Codec::Lz10;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rom.image.size()));
    state.counters["found"] = static_cast<double>(result.streams.size());
    state.counters["not_lz10"] = static_cast<double>(others);
}

BENCHMARK(Plain)->RangeMultiplier(2)->Range(4, 32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Scan, one_thread, 1u)->RangeMultiplier(2)->Range(4, 32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Scan, all_cores, 0u)->RangeMultiplier(2)->Range(4, 32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ScanAllCodecs, one_thread, 1u)->RangeMultiplier(2)->Range(4, 32)->Unit(benchmark::kMillisecond);

}  // namespace

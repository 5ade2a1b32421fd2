// The quantizer on real-like art (bench/colour_art.h). Goals: a 256 x 256
// picture at 4 bpp under 0.2 s; 16 banks of 16 over a 256 x 256 map under 2 s.
#include <benchmark/benchmark.h>

#include "colour/quantize.h"
#include "colour_art.h"

namespace korvane {
namespace {

void BM_Quantize(benchmark::State& state, const char* art, std::uint32_t bpp, std::uint32_t banks) {
    const Picture picture = bench::ArtPicture(art);
    std::uint64_t error = 0;
    for (auto _ : state) {
        const QuantizedPicture q = QuantizePicture(picture, {.bpp = bpp, .banks = banks});
        error = q.error;
        benchmark::DoNotOptimize(q.palette.data());
    }
    state.counters["error_per_pixel"] = static_cast<double>(error) / (256.0 * 256.0);
}

BENCHMARK_CAPTURE(BM_Quantize, scene_4bpp, "scene", 4, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Quantize, sprites_4bpp, "sprites", 4, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Quantize, scene_8bpp, "scene", 8, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Quantize, background_16_banks, "background", 4, 16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Quantize, scene_16_banks, "scene", 4, 16)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvane

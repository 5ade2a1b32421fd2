// The preview's redraw after a keystroke: the stream at the offset decoded
// into the picture's indices, on tile data as hard as real graphics.
#include <benchmark/benchmark.h>

#include "lz77/encoder.h"
#include "lz77/format.h"
#include "support/sample_data.h"
#include "tiles/preview.h"

namespace {

// Times DrawPreview on a ROM image holding a single packed picture at offset 0. The benchmark's
// two arguments set the side in pixels and the bits per pixel, from which the geometry, data size
// and grey palette follow. Packing happens before the loop, so only the redraw is timed.
void BM_PreviewRedraw(benchmark::State& state) {
    const auto side = static_cast<std::uint32_t>(state.range(0));
    const auto bpp = static_cast<std::uint32_t>(state.range(1));
    korvane::TPictureGeometry g;
    g.TileW = g.TileH = 8;
    g.ColNum = g.RowNum = side / 8;
    g.Bpp = bpp;
    // Side 256 at 4 bits per pixel gives 32 x 32 tiles and 32,768 bytes. The side must be a
    // multiple of 8, or the tiles cover less than this.
    const std::size_t bytes = std::size_t{side} * side * bpp / 8;
    const auto data = korvane::testing::TileGraphics(bytes, 11);
    std::vector<std::uint8_t> rom;
    const auto header = korvane::StreamHeader(static_cast<std::uint32_t>(bytes));
    rom.assign(header.begin(), header.end());
    const auto body = korvane::PackLZ(data, false);
    rom.insert(rom.end(), body.begin(), body.end());
    const korvane::TRomPalette palette = korvane::GreyRamp(bpp);
    for (auto _ : state) {
        auto drawing = korvane::DrawPreview(rom, 0, g, palette);
        benchmark::DoNotOptimize(drawing.index.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * side * side);
}
BENCHMARK(BM_PreviewRedraw)->Args({256, 4})->Args({256, 8})->Args({1024, 8})->Unit(benchmark::kMillisecond);

}  // namespace

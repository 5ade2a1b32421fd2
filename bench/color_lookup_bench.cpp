// The import's colour lookup over a 4096 x 4095 picture at 8 bits per pixel
// with a palette of 256 colours: a picture drawn in palette colours only,
// against a true-colour one (a photograph's worth of distinct colours, nearly
// every pixel its own). The goal is that the second costs at most twice the
// first; compare the two lines' times.
#include <benchmark/benchmark.h>

#include <random>

#include "tiles/layout.h"
#include "tiles/palette.h"
#include "tiles/picture.h"
#include "tiles/tile_import.h"

namespace korvane {
namespace {

constexpr std::uint32_t kWidth = 4096, kHeight = 4095;

// 8 x 5 tiles, 512 x 819 of them in one block: 4096 x 4095 pixels, whose
// 16,773,120 bytes at 8 bits per pixel fit one stream.
TPictureGeometry Geometry() {
    TPictureGeometry g;
    g.TileW = 8;
    g.TileH = 5;
    g.ColNum = 512;
    g.RowNum = 819;
    g.BlockCols = g.BlockRows = 1;
    g.Bpp = 8;
    return g;
}

// A palette as games have them: distinct 15-bit colours widened to 24 bits.
TRomPalette GamePalette() {
    std::mt19937 random(11);
    TRomPalette palette;
    palette.Count = 256;
    for (int i = 0; i < 256; ++i) {
        const auto channel = [&] { return static_cast<std::uint8_t>((random() % 32) * 255 / 31); };
        palette.Colors.push_back(RgbColor(channel(), channel(), channel()));
    }
    return palette;
}

Picture PaletteColoursPicture(const TRomPalette& palette) {
    std::mt19937 random(5);
    Picture picture(kWidth, kHeight);
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x) picture.SetPixel(x, y, palette.Colors[random() % 256]);
    return picture;
}

Picture TrueColourPicture() {
    std::mt19937 random(6);
    Picture picture(kWidth, kHeight);
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x) picture.SetPixel(x, y, static_cast<TColor>(random() & 0xFFFFFF));
    return picture;
}

void Run(benchmark::State& state, const Picture& picture, const TRomPalette& palette) {
    const TPictureGeometry geometry = Geometry();
    for (auto _ : state) {
        auto data = PackPixelIndices(picture, geometry, palette);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t{kWidth} * kHeight);
}

void BM_ColorLookupPaletteColours(benchmark::State& state) {
    static const TRomPalette palette = GamePalette();
    static const Picture picture = PaletteColoursPicture(palette);
    Run(state, picture, palette);
}
BENCHMARK(BM_ColorLookupPaletteColours)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ColorLookupTrueColour(benchmark::State& state) {
    static const TRomPalette palette = GamePalette();
    static const Picture picture = TrueColourPicture();
    Run(state, picture, palette);
}
BENCHMARK(BM_ColorLookupTrueColour)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace korvane

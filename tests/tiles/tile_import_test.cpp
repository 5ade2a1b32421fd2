// The import's reading of a picture into indexed pixel bytes.
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "text/error.h"
#include "tiles/tile_import.h"

namespace korvane {
namespace {

using testing::Bytes;
using testing::HexBytes;

// Checks PackPixelIndices, which maps each pixel's colour to its place in the palette and packs
// these indices into bytes. Rows builds a picture from colour rows, Palette pads a colour list,
// and Geo describes a single tile. Expected bytes are written as hex text, with the leftmost pixel
// of a byte in its lowest bits.
constexpr TColor K = 0x000000, R = 0x0000FF, G = 0x00FF00, B = 0xFF0000, W = 0xFFFFFF;

// Entries after the given ones get kMissingPaletteColor, so Colors has exactly count elements; a
// longer list would be cut.
TRomPalette Palette(std::vector<TColor> first, int count) {
    TRomPalette p;
    p.Count = static_cast<std::uint16_t>(count);
    p.Colors = std::move(first);
    p.Colors.resize(count, kMissingPaletteColor);
    return p;
}

// Takes the width from the first row, so rows must not be empty and no row may be longer than the
// first.
Picture Rows(const std::vector<std::vector<TColor>>& rows) {
    Picture p(static_cast<std::uint32_t>(rows[0].size()), static_cast<std::uint32_t>(rows.size()));
    for (std::uint32_t y = 0; y < rows.size(); ++y)
        for (std::uint32_t x = 0; x < rows[y].size(); ++x) p.SetPixel(x, y, rows[y][x]);
    return p;
}

TPictureGeometry Geo(std::uint32_t bpp, std::uint32_t w, std::uint32_t h = 1) { return {w, h, 1, 1, 1, 1, bpp}; }

TEST(PackPixelIndices, WorkedExamples) {
    const TRomPalette rgb = Palette({K, R, G, B}, 16);
    const Picture four = Rows({{K, R, G, B}, {B, G, R, K}});
    TRomPalette fivesAndNines = Palette({}, 16);
    fivesAndNines.Colors[5] = fivesAndNines.Colors[9] = G;
    // A pixel outside the picture is looked up as kNoPixel: it gets index 5 here, and 0 with a
    // palette that lacks that colour.
    TRomPalette withNoPixel = rgb;
    withNoPixel.Colors[5] = kNoPixel;
    TRomPalette wide = Palette({K, R}, 256);
    wide.Colors[17] = G;

    const struct {
        const char* name;
        Picture picture;
        TPictureGeometry g;
        TRomPalette palette;
        const char* data;
    } cases[] = {
        {"4 bits", four, Geo(4, 4, 2), rgb, "10 32 23 01"},
        {"8 bits", four, Geo(8, 4, 2), rgb, "00 01 02 03 03 02 01 00"},
        {"outside the picture", Rows({{R, G}, {B, R}}), Geo(4, 4, 2), rgb, "21 00 13 00"},
        {"outside, with $FFFFFFFF", Rows({{R, G}, {B, R}}), Geo(4, 4, 2), withNoPixel, "21 55 13 55"},
        {"no palette colour", Rows({{W, R}}), Geo(8, 2), rgb, "00 01"},
        {"first equal entry", Rows({{G, G}}), Geo(4, 2), fivesAndNines, "55"},
        // Index 17 cannot be named in 4 bits: it counts as no colour instead of spilling into pixel 2.
        {"beyond 2^bpp entries", Rows({{G, R}}), Geo(4, 2), wide, "10"},
        {"1 bit", Rows({{R, K, K, K, K, K, K, R}}), Geo(1, 8), Palette({K, R}, 2), "81"},
        {"3 bits", Rows({{R, G}}), Geo(3, 2), Palette({K, K, K, K, K, R, G}, 8), "35"},
        {"3 x 3 tile", Rows({{R, G, B}, {B, G, R}, {R, R, R}}), Geo(4, 3, 3), rgb, "21 33 12 11"},
        {"a larger picture", Rows({{R, G, B, W}, {B, G, R, W}}), Geo(8, 2, 2), rgb, "01 02 03 02"},
    };
    // In the 3 x 3 case nine 4-bit indices give four bytes: 1, 2 make 21, and the ninth pixel has
    // no whole byte left.
    for (const auto& c : cases) EXPECT_EQ(PackPixelIndices(c.picture, c.g, c.palette), HexBytes(c.data)) << c.name;
}

TEST(PackPixelIndices, FollowsTheTileOrder) {
    // Two 2 x 2 tiles side by side: the left tile's pixels come first.
    const Picture p = Rows({{K, R, G, B}, {R, K, B, G}});
    const TPictureGeometry g{2, 2, 2, 1, 1, 1, 8};
    EXPECT_EQ(PackPixelIndices(p, g, Palette({K, R, G, B}, 256)), HexBytes("00 01 01 00 02 03 03 02"));
}

TEST(PackPixelIndices, RefusesBitDepthsWithoutAByteLayout) {
    // The depths lie on both sides of the accepted range 1 to 8.
    for (std::uint32_t bpp : {0u, 9u, 16u})
        EXPECT_THROW(PackPixelIndices(Picture(1, 1), Geo(bpp, 8), Palette({K}, 2)), Error) << bpp;
}

}  // namespace
}  // namespace korvane

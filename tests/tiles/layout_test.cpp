// The pixel order of tiles and blocks.
#include <gtest/gtest.h>

#include <set>

#include "tiles/layout.h"

namespace korvane {
namespace {

// Checks how a pixel's number maps to its place in the picture, and how many pixels and bytes a
// geometry holds. Geometry() takes the tile's width and height in pixels, the tiles across and
// down a block, the blocks across and down the picture, then the bits per pixel. Pixels fill a
// tile row by row, tiles fill a block and blocks fill the picture in the same way. Hand-written
// places fix that order, and a sweep over larger geometries shows it leaves no gaps.
TPictureGeometry Geometry(std::uint32_t w, std::uint32_t h, std::uint32_t c, std::uint32_t r, std::uint32_t bc,
                          std::uint32_t br, std::uint32_t bpp = 8) {
    return {w, h, c, r, bc, br, bpp};
}

TEST(PixelPosition, DefaultGeometry) {
    const TPictureGeometry g;
    EXPECT_EQ(PictureWidth(g), 64u);
    EXPECT_EQ(PictureHeight(g), 64u);
    EXPECT_EQ(PixelCount(g), 4096u);
    const struct {
        std::uint32_t j, x, y;
    } cases[] = {{7, 7, 0}, {8, 0, 1}, {63, 7, 7}, {64, 8, 0}, {511, 63, 7}, {512, 0, 8}, {4095, 63, 63}, {4096, 0, 64}};
    for (const auto& c : cases) EXPECT_EQ(PixelPosition(g, c.j), (PixelPlace{c.x, c.y})) << c.j;
}

TEST(PixelPosition, TwoOfEverything) {
    const std::uint32_t grid[8][8] = {
        {0, 1, 4, 5, 16, 17, 20, 21},     {2, 3, 6, 7, 18, 19, 22, 23},     {8, 9, 12, 13, 24, 25, 28, 29},
        {10, 11, 14, 15, 26, 27, 30, 31}, {32, 33, 36, 37, 48, 49, 52, 53}, {34, 35, 38, 39, 50, 51, 54, 55},
        {40, 41, 44, 45, 56, 57, 60, 61}, {42, 43, 46, 47, 58, 59, 62, 63},
    };
    // A tile holds 4 pixels and a block 16, so pixel 27 = 16 + 2 * 4 + 3 is the last pixel of tile
    // 2 in block 1, at x = 4 + 0 + 1, y = 2 + 1.
    const TPictureGeometry g = Geometry(2, 2, 2, 2, 2, 2);
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) EXPECT_EQ(PixelPosition(g, grid[y][x]), (PixelPlace{x, y}));
}

TEST(PixelPosition, SmallGeometries) {
    const struct {
        TPictureGeometry g;
        std::vector<PixelPlace> places;  // of pixels 0, 1, 2, ...
    } cases[] = {
        {Geometry(2, 2, 2, 1, 1, 2),
         {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 0}, {3, 0}, {2, 1}, {3, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}}},
        {Geometry(1, 1, 2, 2, 2, 1), {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 0}, {3, 0}, {2, 1}, {3, 1}}},
        {Geometry(3, 2, 1, 1, 1, 1), {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}}},  // one tile: rows
        {Geometry(1, 1, 3, 2, 1, 1), {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}}},  // 1-pixel tiles
    };
    for (const auto& c : cases)
        for (std::uint32_t j = 0; j < c.places.size(); ++j) EXPECT_EQ(PixelPosition(c.g, j), c.places[j]) << j;
}

TEST(PixelPosition, FillsEveryPlaceOnce) {
    for (const TPictureGeometry& g : {Geometry(3, 5, 2, 3, 4, 2), Geometry(8, 8, 4, 2, 3, 3), Geometry(1, 7, 5, 1, 1, 3)}) {
        std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
        for (std::uint32_t j = 0; j < PixelCount(g); ++j) {
            const PixelPlace p = PixelPosition(g, j);
            ASSERT_LT(p.x, PictureWidth(g));
            ASSERT_LT(p.y, PictureHeight(g));
            seen.insert({p.x, p.y});
        }
        // With every place inside the picture, as many distinct places as pixels means none is hit
        // twice or missed.
        EXPECT_EQ(seen.size(), PixelCount(g));
        // The number one past the end is not refused: it lands at the start of the next row of
        // blocks.
        EXPECT_EQ(PixelPosition(g, PixelCount(g)), (PixelPlace{0, PictureHeight(g)}));
    }
}

TEST(PixelDataSize, DropsPixelsLeftOverAtTheEnd) {
    const std::uint32_t perByte[] = {0, 8, 4, 2, 2, 1, 1, 1, 1};
    for (std::uint32_t bpp = 1; bpp <= 8; ++bpp) {
        EXPECT_EQ(PixelsPerByte(bpp), perByte[bpp]);
        EXPECT_EQ(PixelDataSize(Geometry(8, 8, 8, 8, 1, 1, bpp)), 4096 / perByte[bpp]);
    }
    // 9 pixels at two per byte give 4 bytes, and at eight per byte 1; the ninth is dropped.
    EXPECT_EQ(PixelDataSize(Geometry(3, 3, 1, 1, 1, 1, 4)), 4u);
    EXPECT_EQ(PixelDataSize(Geometry(3, 3, 1, 1, 1, 1, 1)), 1u);
}

TEST(PixelCountWithin, NeverOverflows) {
    EXPECT_EQ(PixelCountWithin(Geometry(8, 8, 8, 8, 1, 1), 4096), 4096u);
    EXPECT_EQ(PixelCountWithin(Geometry(8, 8, 8, 8, 1, 1), 4095), 0u);
    EXPECT_EQ(PixelCountWithin(Geometry(0, 8, 8, 8, 1, 1), 1u << 30), 0u);
    const std::uint32_t big = 0xFFFFFFFF;
    // The product of six such sides is near 2^192, so even the largest limit must yield 0.
    EXPECT_EQ(PixelCountWithin(Geometry(big, big, big, big, big, big), ~std::uint64_t{0}), 0u);
    EXPECT_EQ(PixelCountWithin(Geometry(big, big, 1, 1, 1, 1), ~std::uint64_t{0}), std::uint64_t{big} * big);
}

}  // namespace
}  // namespace korvane

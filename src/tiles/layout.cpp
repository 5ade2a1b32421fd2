/*
 * Splits a linear pixel index into places within tile, block and picture, and adds them up to x
 * and y. The 32-bit products and divisions here are unchecked. PixelCountWithin, which counts in
 * 64 bits, therefore has to accept a geometry first.
 */
#include "tiles/layout.h"

#include <initializer_list>

namespace korvane {

std::uint32_t PictureWidth(const TPictureGeometry& g) { return g.ColNum * g.TileW * g.BlockCols; }

std::uint32_t PictureHeight(const TPictureGeometry& g) { return g.RowNum * g.TileH * g.BlockRows; }

std::uint32_t PixelCount(const TPictureGeometry& g) { return PictureWidth(g) * PictureHeight(g); }

PixelPlace PixelPosition(const TPictureGeometry& g, std::uint32_t j) {
    const std::uint32_t tile = g.TileW * g.TileH;
    const std::uint32_t tileRow = g.ColNum * tile;
    const std::uint32_t block = g.RowNum * tileRow;
    const std::uint32_t blockRow = g.BlockCols * block;

    // With the default geometry j = 75 gives px 3, py 1, tx 1 and 0 for the rest: x 11, y 1.
    const std::uint32_t px = j % g.TileW;
    const std::uint32_t py = j / g.TileW % g.TileH;
    const std::uint32_t tx = j / tile % g.ColNum;
    const std::uint32_t ty = j / tileRow % g.RowNum;
    const std::uint32_t bx = j / block % g.BlockCols;
    const std::uint32_t by = j / blockRow;  // not reduced: past the end lies below the picture
    return {bx * (g.ColNum * g.TileW) + tx * g.TileW + px, by * (g.RowNum * g.TileH) + ty * g.TileH + py};
}

// Rounds down: 3 bits give 2 pixels per byte, with 2 bits left over.
std::uint32_t PixelsPerByte(std::uint32_t bpp) { return 8 / bpp; }

std::uint32_t PixelDataSize(const TPictureGeometry& g) { return PixelCount(g) / PixelsPerByte(g.Bpp); }

std::uint64_t PixelCountWithin(const TPictureGeometry& g, std::uint64_t limit) {
    std::uint64_t count = 1;
    for (std::uint32_t factor : {g.TileW, g.TileH, g.ColNum, g.RowNum, g.BlockCols, g.BlockRows}) {
        if (factor == 0) return 0;
        // count <= limit and factor < 2^32, so the test itself cannot overflow.
        if (factor > limit / count) return 0;
        // Zero factors have already returned, so count stays at least 1 and can divide limit.
        count *= factor;
    }
    return count;
}

}  // namespace korvane

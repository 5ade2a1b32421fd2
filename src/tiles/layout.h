// Where each pixel of a linear stream of tiled pixel data lies in the picture.
//
// The picture is made of blocks, a block of tiles, a tile of pixels; at every
// level the parts follow each other row by row, left to right, then top to
// bottom. Pixel j of the stream:
//
//   j = ((((by*BC + bx)*R + ty)*C + tx)*H + py)*W + px
//   x = bx*C*W + tx*W + px,   y = by*R*H + ty*H + py
//
// with W x H pixels per tile, C x R tiles per block and BC x BR blocks. In the
// pixel bytes the first pixel of a byte takes its lowest bits.
//
// PixelPosition is the one place that computes a pixel's place: the export
// and the import both walk the stream through it, so they cannot disagree.
#pragma once

#include <cstdint>

namespace korvane {

struct TPictureGeometry {
    std::uint32_t TileW = 8;
    std::uint32_t TileH = 8;
    std::uint32_t ColNum = 8;     // tiles in a row of a block
    std::uint32_t RowNum = 8;     // rows of tiles in a block
    std::uint32_t BlockCols = 1;  // blocks in a row of the picture
    std::uint32_t BlockRows = 1;  // rows of blocks
    std::uint32_t Bpp = 8;        // bits per pixel
};

struct PixelPlace {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    bool operator==(const PixelPlace&) const = default;
};

// These need every size value at least 1 and a pixel count that fits in 32
// bits; PixelCountWithin tells whether it does.
std::uint32_t PictureWidth(const TPictureGeometry& g);
std::uint32_t PictureHeight(const TPictureGeometry& g);
std::uint32_t PixelCount(const TPictureGeometry& g);

// An index at or past PixelCount lands at or below the picture's last row.
PixelPlace PixelPosition(const TPictureGeometry& g, std::uint32_t j);

// Bits per pixel that give whole pixels per byte: 1 to 8.
inline constexpr std::int64_t kMinBpp = 1;
inline constexpr std::int64_t kMaxBpp = 8;
constexpr bool HasByteLayout(std::int64_t bpp) { return bpp >= kMinBpp && bpp <= kMaxBpp; }

// 8 div bpp, for bpp from 1 to 8.
std::uint32_t PixelsPerByte(std::uint32_t bpp);

// Bytes of unpacked pixel data: PixelCount div PixelsPerByte(Bpp). Pixels left
// over at the end have no byte.
std::uint32_t PixelDataSize(const TPictureGeometry& g);

// The pixel count when every size value is at least 1 and the count is at
// most limit; 0 otherwise. Never overflows, whatever the values.
std::uint64_t PixelCountWithin(const TPictureGeometry& g, std::uint64_t limit);

}  // namespace korvane

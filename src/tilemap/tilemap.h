// Tile maps: a background as a tile set, a map of one entry per 8x8 cell,
// and 256 colours.
//
// Map entries, row by row from the top-left cell:
//   text mode      16 bits little-endian:
//                    bits 0-9   tile number
//                    bit 10     horizontal flip
//                    bit 11     vertical flip
//                    bits 12-15 palette bank (4 bpp only; 8 bpp ignores it)
//   rotating       8 bits: the tile number; tiles are 8 bpp, never flipped
// A tile is 8x8 pixels, row by row, 32 bytes at 4 bpp (the left pixel of a
// byte in its low nibble) or 64 bytes at 8 bpp. The map's tile number t names
// tile t - tileBase of the tile data.
//
// Drawn, a pixel's index is bank * 16 + value at 4 bpp, the value itself at
// 8 bpp: an index into the 256 colours.
//
// Rebuilt from a picture, each cell gets one bank: an indexed picture's
// index / 16, which must be the same over the cell; a picture of colours the
// lowest bank that holds every colour of the cell. Tiles are kept in order of
// first use, row by row; a cell equal to an earlier tile, or (with flips) to
// its horizontal, vertical or both flips, reuses it with the flip bits set.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tiles/color.h"
#include "tiles/color_match.h"
#include "tiles/indexed_picture.h"
#include "tiles/picture.h"

namespace korvane {

inline constexpr std::uint32_t kCellSize = 8;
inline constexpr std::uint32_t kMaxTextTile = 1023;
inline constexpr std::uint32_t kMaxAffineTile = 255;
// Cells per side: a text map is at most 64 x 64 screen blocks' worth of cells
// on hardware; this bound only keeps pictures within memory.
inline constexpr std::uint32_t kMaxMapSide = 1024;

struct MapFormat {
    std::uint32_t width = 32;   // cells
    std::uint32_t height = 32;  // cells
    std::uint32_t bpp = 4;      // 4 or 8; rotating maps are 8
    bool affine = false;
    std::uint32_t tileBase = 0;
};

struct MapEntry {
    std::uint32_t tile = 0;  // as the map holds it, tileBase included
    bool hflip = false;
    bool vflip = false;
    std::uint32_t bank = 0;
    bool operator==(const MapEntry&) const = default;
};

// Throws Error unless bpp is 4 or 8 (8 when affine), the size is 1 to
// kMaxMapSide cells each way and the tile base leaves room for a tile.
void CheckMapFormat(const MapFormat& format);

std::uint32_t EntryBytes(const MapFormat& format);   // 1 or 2
std::uint64_t MapBytes(const MapFormat& format);      // width * height entries
std::uint32_t TileBytes(const MapFormat& format);     // 32 or 64

// Entry i of the map, which must hold MapBytes bytes.
MapEntry ReadEntry(std::span<const std::uint8_t> map, std::uint64_t i, const MapFormat& format);
std::vector<std::uint8_t> WriteEntries(std::span<const MapEntry> entries, const MapFormat& format);

// The number of tiles of tile data the map reaches: the highest tile number
// less the tile base, plus one (0 for no cell at or above the base). Throws
// Error naming the first cell below the base.
std::uint32_t TilesReached(std::span<const std::uint8_t> map, const MapFormat& format);

// The picture of width * 8 x height * 8 indices, colours left empty. Throws
// Error naming the cell (column, row) and the tile number of a cell whose
// tile lies below the base or past the tile data, or a map too short.
IndexedPicture RenderMap(std::span<const std::uint8_t> tiles, std::span<const std::uint8_t> map,
                         const MapFormat& format);

struct RebuiltMap {
    std::vector<std::uint8_t> tiles;  // tileCount tiles
    std::vector<std::uint8_t> map;    // MapBytes
    std::uint32_t tileCount = 0;
    // ColorMatch::Nearest: pixels that took an entry of another colour, and
    // the largest distance among them (colour/nearest.h).
    std::uint64_t inexact = 0;
    std::uint32_t worstDistance = 0;
};

// From the indices of a picture of at least the map's size (the part outside
// it is not read). Throws Error naming a cell whose indices span banks, or
// the tile that passes the numbers a map entry can hold.
RebuiltMap RebuildMap(const IndexedPicture& picture, const MapFormat& format, bool flips);

// From a picture of colours, through the 256 colours under match. Throws
// Error naming a cell and a colour that no one bank (at 8 bpp: no entry) holds.
// Under nearest a cell takes the lowest bank that holds all its colours at
// 5 bits, and when none does the bank nearest to them all (the least sum of
// distances, the lowest among equals); each pixel its nearest entry there.
RebuiltMap RebuildMap(const Picture& picture, std::span<const TColor> colours, ColorMatch match,
                      const MapFormat& format, bool flips);

}  // namespace korvane

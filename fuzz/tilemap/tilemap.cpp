// Drawing a map over arbitrary tile data and map bytes, and rebuilding it:
// a picture of the map's size or a clear error, never a read outside the
// tiles or the map. A drawn picture rebuilds, from its indices and from its
// colours, into tiles and a map that draw the same picture, with flips never
// with more tiles than the map reached.
//
// Layout of a fuzz input: 5 bytes of settings, then the tile data and the map.
//   0  width in cells - 1 (low 4 bits)      1  height in cells - 1 (low 4 bits)
//   2  bit 0: 8 bpp; bit 1: rotating; bit 2: no flips
//   3  tile base                            4  the tile data's share of the rest, of 255
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "text/error.h"
#include "tilemap/tilemap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    korvane::MapFormat f;
    f.width = (data[0] & 15u) + 1;
    f.height = (data[1] & 15u) + 1;
    f.affine = (data[2] & 2) != 0;
    f.bpp = f.affine || (data[2] & 1) != 0 ? 8 : 4;
    f.tileBase = data[3];
    const bool flips = (data[2] & 4) == 0;
    const std::size_t rest = size - 5, split = rest * data[4] / 255;
    // Copies, so that a read past either is caught.
    const std::vector<std::uint8_t> tiles(data + 5, data + 5 + split), map(data + 5 + split, data + size);

    std::optional<korvane::IndexedPicture> drawn;
    try {
        drawn = korvane::RenderMap(tiles, map, f);
    } catch (const korvane::Error&) {
        return 0;
    }
    if (drawn->width != f.width * 8 || drawn->height != f.height * 8) __builtin_trap();
    const std::uint32_t reached = korvane::TilesReached(map, f);

    const korvane::RebuiltMap fromIndices = korvane::RebuildMap(*drawn, f, flips);
    // Without flips a tile used flipped and unflipped becomes two.
    if ((flips || f.affine) && fromIndices.tileCount > reached) __builtin_trap();
    if (korvane::RenderMap(fromIndices.tiles, fromIndices.map, f).indices != drawn->indices) __builtin_trap();

    // Distinct colours: each lies in one bank only, so the banks come back.
    std::vector<korvane::TColor> colours(256);
    for (std::uint32_t i = 0; i < 256; ++i) colours[i] = static_cast<korvane::TColor>(i * 0x010307 + 0x100000);
    korvane::Picture picture(drawn->width, drawn->height);
    for (std::uint32_t y = 0; y < drawn->height; ++y)
        for (std::uint32_t x = 0; x < drawn->width; ++x) picture.SetPixel(x, y, colours[drawn->Index(x, y)]);
    const korvane::RebuiltMap fromColours = korvane::RebuildMap(picture, colours, korvane::ColorMatch::Exact, f, flips);
    if (fromColours.tiles != fromIndices.tiles || fromColours.map != fromIndices.map) __builtin_trap();
    return 0;
}

// The export's decoding loop over arbitrary ROM bytes, offset, geometry, bits
// per pixel and palette size: a picture of the geometry's size or a clear
// error, never a read outside the ROM image, the picture or the palette. At 8
// bits per pixel the picture must also be what UnpackLZ makes of the same
// blocks, laid out by PixelPosition: pixel j is the colour of decoded byte j.
//
// Layout of a fuzz input: 8 bytes of settings, then the ROM image.
//   0..5  TileW TileH ColNum RowNum BlockCols BlockRows, 0 to 7 each (the
//         low three bits), so that most pictures are small and runs are
//         fast; with bit 7 of byte 7 set they are 0 to 255 and TileW is 1000
//   6     bits 0-3: bits per pixel 0..15; bits 4-7: palette of 2^(n % 9)
//         entries (n = 0: one entry)
//   7     bits 0-5: offset 0..63; bit 6: offset -1; bit 7: see above
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "lz77/decoder.h"

#include "text/error.h"
#include "tiles/tile_export.h"

namespace {

// The export ignores the stream header's size and stops after the block that
// fills the picture; UnpackLZ with that size set to the pixel count reads the
// same blocks. So both fail or neither does, except that the export also
// fails on a value without a palette colour.
void CompareWithUnpack(const std::uint8_t* rom, std::size_t romSize, std::int64_t offset,
                       const korvane::TPictureGeometry& g, const korvane::TRomPalette& palette,
                       const std::optional<korvane::DrawnPicture>& drawn) {
    const std::uint64_t n = korvane::PixelCountWithin(g, 0xFFFFFF);
    if (n == 0) return;  // refused for its geometry before any decoding
    std::vector<std::uint8_t> patched(rom, rom + romSize);
    const bool startsInside = offset >= 0 && static_cast<std::uint64_t>(offset) + 4 <= romSize;
    if (startsInside) {
        const auto at = static_cast<std::size_t>(offset);
        patched[at + 1] = static_cast<std::uint8_t>(n);
        patched[at + 2] = static_cast<std::uint8_t>(n >> 8);
        patched[at + 3] = static_cast<std::uint8_t>(n >> 16);
    }
    std::vector<std::uint8_t> bytes;
    try {
        bytes = korvane::UnpackLZ(patched, offset);
    } catch (const korvane::Error&) {
        if (drawn) __builtin_trap();
        return;
    }
    if (bytes.size() < n) __builtin_trap();
    bool colourless = false;
    for (std::uint64_t j = 0; j < n; ++j) colourless = colourless || bytes[j] >= palette.Count;
    if (colourless != !drawn) __builtin_trap();
    if (!drawn) return;
    for (std::uint32_t j = 0; j < n; ++j) {
        const korvane::PixelPlace at = korvane::PixelPosition(g, j);
        if (drawn->picture.Pixel(at.x, at.y) != palette.Colors[bytes[j]]) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    korvane::TPictureGeometry g;
    const bool wide = data[7] & 0x80;
    const auto dim = [wide](std::uint8_t b) -> std::uint32_t { return wide ? b : b & 7; };
    g.TileW = wide ? 1000 : dim(data[0]);
    g.TileH = dim(data[1]);
    g.ColNum = dim(data[2]);
    g.RowNum = dim(data[3]);
    g.BlockCols = dim(data[4]);
    g.BlockRows = dim(data[5]);
    g.Bpp = data[6] & 0x0F;
    const unsigned paletteBits = (data[6] >> 4) % 9;
    korvane::TRomPalette palette;
    palette.Count = static_cast<std::uint16_t>(paletteBits == 0 ? 1 : 1u << paletteBits);
    palette.Colors.resize(palette.Count);
    for (std::uint16_t i = 0; i < palette.Count; ++i) palette.Colors[i] = i * 0x010203;
    const std::int64_t offset = (data[7] & 0x40) ? -1 : (data[7] & 0x3F);

    const std::size_t romSize = size - 8;
    std::unique_ptr<std::uint8_t[]> rom(new std::uint8_t[romSize]);
    std::memcpy(rom.get(), data + 8, romSize);
    std::optional<korvane::DrawnPicture> drawn;
    try {
        drawn = korvane::DrawPackedPicture({rom.get(), romSize}, offset, g, palette);
    } catch (const korvane::Error&) {
    }
    if (drawn) {
        if (drawn->picture.Width() != korvane::PictureWidth(g) || drawn->picture.Height() != korvane::PictureHeight(g))
            __builtin_trap();
        if (offset + 4 + drawn->packedCount > static_cast<std::int64_t>(romSize)) __builtin_trap();
    }
    if (g.Bpp == 8) CompareWithUnpack(rom.get(), romSize, offset, g, palette, drawn);
    return 0;
}

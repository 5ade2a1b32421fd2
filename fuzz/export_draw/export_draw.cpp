// The export's decoding loop over arbitrary ROM bytes, offset, geometry, bits
// per pixel and palette size: a picture of the geometry's size or a clear
// error, never a read outside the ROM image, the picture or the palette.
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

#include "text/error.h"
#include "tiles/tile_export.h"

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
    try {
        const auto drawn = korvane::DrawPackedPicture({rom.get(), romSize}, offset, g, palette);
        if (drawn.picture.Width() != korvane::PictureWidth(g) || drawn.picture.Height() != korvane::PictureHeight(g))
            __builtin_trap();
        if (offset + 4 + drawn.packedCount > static_cast<std::int64_t>(romSize)) __builtin_trap();
    } catch (const korvane::Error&) {
    }
    return 0;
}

// The BMP reader over arbitrary files, and the import's pixel loop over
// whatever it returns: a picture or a clear refusal, never a read
// outside the file's bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "text/error.h"
#include "image/bmp.h"
#include "tiles/tile_import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Pictures that claim more than 2^20 pixels are left to the unit tests:
    // making them takes most of a run's time and finds nothing new.
    if (size >= 26) {
        std::uint32_t infoSize;
        std::memcpy(&infoSize, data + 14, 4);
        std::int64_t w, h;
        if (infoSize == 12) {
            std::uint16_t w16, h16;
            std::memcpy(&w16, data + 18, 2);
            std::memcpy(&h16, data + 20, 2);
            w = w16;
            h = h16;
        } else {
            std::int32_t w32, h32;
            std::memcpy(&w32, data + 18, 4);
            std::memcpy(&h32, data + 22, 4);
            w = w32;
            h = h32;
        }
        if (std::abs(w) * std::abs(h) > (std::int64_t{1} << 20)) return 0;
    }
    std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[size]);
    if (size > 0) std::memcpy(bytes.get(), data, size);
    korvane::Picture picture;
    try {
        picture = korvane::ReadBmp({bytes.get(), size});
    } catch (const korvane::Error& e) {
        // The one other refusal: a valid header of a picture too large to read.
        if (std::strcmp(e.what(), "Bitmap image is not valid") != 0 &&
            std::strncmp(e.what(), "The picture of ", 15) != 0)
            __builtin_trap();
        return 0;
    }
    if (picture.Width() == 0 || picture.Height() == 0) return 0;

    // Read it back the way the import does, over a geometry a little larger
    // than the picture so that positions outside it are read too.
    korvane::TPictureGeometry g;
    g.TileW = std::min<std::uint32_t>(picture.Width() + 1, 16);
    g.TileH = std::min<std::uint32_t>(picture.Height() + 1, 16);
    g.ColNum = g.RowNum = g.BlockCols = g.BlockRows = 1;
    g.Bpp = 1 + (picture.Width() + picture.Height()) % 8;
    korvane::TRomPalette palette;
    palette.Count = 256;
    palette.Colors.resize(256);
    for (int i = 0; i < 256; ++i) palette.Colors[i] = picture.Pixel(i % picture.Width(), 0) + i;
    const auto packed = korvane::PackPixelIndices(picture, g, palette);
    if (packed.size() != korvane::PixelDataSize(g)) __builtin_trap();

    // What is read is written back exactly (checked on small pictures, to
    // keep the fuzzer fast).
    if (std::uint64_t{picture.Width()} * picture.Height() > (1u << 16)) return 0;
    if (korvane::ReadBmp(korvane::WriteBmp(picture)) != picture) {
        // Colours with a high byte are written without it.
        bool ordinary = true;
        for (std::uint32_t y = 0; y < picture.Height() && ordinary; ++y)
            for (std::uint32_t x = 0; x < picture.Width(); ++x)
                if (static_cast<std::uint32_t>(picture.Pixel(x, y)) >> 24 != 0) ordinary = false;
        if (ordinary) __builtin_trap();
    }
    return 0;
}

#include "tiles/tile_export.h"

#include <algorithm>
#include <string>

#include "io/byte_reader.h"
#include "lz77/format.h"
#include "text/error.h"
#include "text/hex_text.h"

namespace korvane {

namespace {

// The depths that are not drawn: the stream is run through, a literal moving
// on one pixel and a reference none, until the picture's count of literals.
bool RunThrough(std::span<const std::uint8_t> rom, std::int64_t offset, std::uint32_t n, DrawnPicture& result,
                const std::atomic<bool>* cancel) {
    const ByteReader reader(rom);
    const std::size_t start = static_cast<std::size_t>(offset) + 4;
    std::size_t rd = start;
    std::uint32_t j = 0;
    // As far as it goes before a fault, so that the count stays in result.
    const auto need = [&](std::size_t bytes) {
        result.packedCount = static_cast<std::uint32_t>(rd - start);
        if (!reader.Holds(rd, bytes))
            throw Error("The LZ77 stream at offset " + HexNumber(offset) + " runs past the end of the file (size " +
                        HexNumber(rom.size()) + ") after " + std::to_string(j) + " of the picture's " +
                        std::to_string(n) + " pixels");
    };
    for (std::uint32_t groups = 1; j < n; ++groups) {
        if (cancel && (groups & 0x3F) == 0 && cancel->load(std::memory_order_relaxed)) return false;
        need(1);
        const std::uint8_t flags = rom[rd++];
        for (int k = 0; k < 8 && j < n; ++k) {
            const std::size_t block = FlagBit(flags, k) ? 2 : 1;
            need(block);
            rd += block;
            if (block == 1) ++j;
        }
    }
    result.packedCount = static_cast<std::uint32_t>(rd - start);
    return true;
}

}  // namespace

DrawnPicture DrawPackedPicture(std::span<const std::uint8_t> rom, std::int64_t offset, const TPictureGeometry& g,
                               const TRomPalette& palette, const PixelSource& source) {
    DrawnPicture result;
    DrawPackedPictureInto(rom, offset, g, palette, result, nullptr, source);
    return result;
}

bool DrawPackedPictureInto(std::span<const std::uint8_t> rom, std::int64_t offset, const TPictureGeometry& g,
                           const TRomPalette& palette, DrawnPicture& result, const std::atomic<bool>* cancel,
                           const PixelSource& source) {
    const std::uint64_t count = PixelCountWithin(g, kMaxExportPixels);
    if (count == 0)
        throw Error("The picture's geometry has no layout within " + std::to_string(kMaxExportPixels) + " pixels");
    const auto n = static_cast<std::uint32_t>(count);
    result = DrawnPicture{};
    result.picture = Picture(PictureWidth(g), PictureHeight(g));
    if (!source.raw) CheckStreamStart(rom.size(), offset);

    Picture& picture = result.picture;
    const std::uint32_t bpp = g.Bpp;
    if (bpp != 4 && bpp != 8 && source.Lz77()) return RunThrough(rom, offset, n, result, cancel);
    if (bpp != 4 && bpp != 8) {
        // Other codecs are decoded as far as the picture's bytes, and nothing is drawn.
        const PixelStream stream = DecodePixelStream(rom, offset, n, bpp < 8 ? 8 / bpp : 1, source);
        result.packedCount = stream.PackedCount();
        ThrowUnlessWhole(stream);
        return true;
    }

    const std::uint32_t pixelsPerByte = bpp == 4 ? 2 : 1;
    result.stream = DecodePixelStream(rom, offset, n, pixelsPerByte, source);
    const PixelStream& stream = result.stream;
    result.packedCount = stream.PackedCount();
    // Drawn in pixel order, so that a pixel with no colour stops the drawing
    // where the stream's order first reaches it, and what came before stays.
    const std::uint64_t decoded = stream.PixelsDecoded();
    const std::uint32_t shift = bpp == 4 ? 1 : 0;
    const unsigned mask = bpp == 4 ? 0x0F : 0xFF;
    const std::size_t colours = std::min<std::size_t>(palette.Count, palette.Colors.size());
    for (std::uint32_t pixel = 0; pixel < decoded; ++pixel) {
        if (cancel && (pixel & 0xFFFF) == 0xFFFF && cancel->load(std::memory_order_relaxed)) return false;
        const unsigned value = stream.bytes[pixel >> shift] >> ((pixel & shift) * 4) & mask;
        if (value >= colours)
            throw Error("Pixel value " + std::to_string(value) + " of pixel " + std::to_string(pixel) +
                        " has no palette colour: the palette holds " + std::to_string(palette.Count) + " colours");
        const PixelPlace at = PixelPosition(g, pixel);
        picture.SetPixel(at.x, at.y, palette.Colors[value]);
    }
    ThrowUnlessWhole(stream);
    return true;
}

}  // namespace korvane

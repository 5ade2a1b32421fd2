/*
 * Decodes an LZ77 stream into a picture while reading it, without an unpacked copy in between.
 * DrawPackedPicture wraps DrawPackedPictureInto, which checks the geometry and the start of the
 * stream, then alternates one flag byte with up to eight blocks until the pixel counter j reaches
 * the picture's size. A literal goes through the palette, while a reference reads colours already
 * placed in the picture. Faults are thrown as Error, and the caller's result keeps what was drawn.
 */
#include "tiles/tile_export.h"

#include <string>

#include "lz77/format.h"
#include "text/error.h"
#include "text/hex_text.h"

namespace korvane {

DrawnPicture DrawPackedPicture(std::span<const std::uint8_t> rom, std::int64_t offset, const TPictureGeometry& g,
                               const TRomPalette& palette) {
    DrawnPicture result;
    DrawPackedPictureInto(rom, offset, g, palette, result);
    return result;
}

bool DrawPackedPictureInto(std::span<const std::uint8_t> rom, std::int64_t offset, const TPictureGeometry& g,
                           const TRomPalette& palette, DrawnPicture& result, const std::atomic<bool>* cancel) {
    const std::uint64_t count = PixelCountWithin(g, kMaxExportPixels);
    if (count == 0)
        throw Error("The picture's geometry has no layout within " + std::to_string(kMaxExportPixels) + " pixels");
    const auto n = static_cast<std::uint32_t>(count);
    result = DrawnPicture{Picture(PictureWidth(g), PictureHeight(g)), 0};
    const std::size_t end = rom.size();
    CheckStreamStart(end, offset);

    Picture& picture = result.picture;
    const std::size_t start = static_cast<std::size_t>(offset) + 4;
    std::size_t rd = start;
    std::uint32_t j = 0;

    // Called before each read of rom. rd advances only after this has passed, so from a start
    // inside rom the difference end - rd cannot wrap.
    auto need = [&](std::size_t bytes) {
        if (end - rd < bytes)
            throw Error("The LZ77 stream at offset " + HexNumber(offset) + " runs past the end of the file (size " +
                        HexNumber(end) + ") after " + std::to_string(j) + " of the picture's " + std::to_string(n) +
                        " pixels");
    };
    auto draw = [&](std::uint32_t pixel, unsigned value) {
        // Tested before the palette, so the spare high nibble after an odd last pixel at 4 bits
        // needs no colour.
        if (pixel >= n) return;  // past the picture: no place to draw
        if (value >= palette.Count || value >= palette.Colors.size())
            throw Error("Pixel value " + std::to_string(value) + " of pixel " + std::to_string(pixel) +
                        " has no palette colour: the palette holds " + std::to_string(palette.Count) + " colours");
        const PixelPlace at = PixelPosition(g, pixel);
        picture.SetPixel(at.x, at.y, palette.Colors[value]);
    };

    const std::uint32_t bpp = g.Bpp;
    const bool drawn = bpp == 4 || bpp == 8;
    const std::uint32_t pixelsPerByte = bpp == 4 ? 2 : 1;
    unsigned counter = 0;
    std::uint8_t flags = 0;
    std::uint32_t groups = 0;
    // The stream is read as far as it goes before a fault, so that the pixels
    // drawn until then stay in result.
    struct CountRead {
        DrawnPicture& result;
        const std::size_t& rd;
        std::size_t start;
        // Runs on a normal end, a cancel and a throw alike, so packedCount matches what was read
        // on each way out.
        ~CountRead() { result.packedCount = static_cast<std::uint32_t>(rd - start); }
    } countRead{result, rd, start};
    do {
        if (counter == 0) {
            // Looks at *cancel once per 64 flag bytes, that is about every 512 blocks, to keep the
            // cost low. A shorter stream ends without a look and returns true.
            if (cancel && (++groups & 0x3F) == 0 && cancel->load(std::memory_order_relaxed)) return false;
            need(1);
            flags = rom[rd++];
        } else if (FlagBit(flags, static_cast<int>(counter - 1))) {
            need(2);
            const unsigned b0 = rom[rd], b1 = rom[rd + 1];
            rd += 2;
            if (drawn) {
                // At 4 bits, the bytes 21 03 (hexadecimal) give length (2 + 3) x 2 = 10 and
                // distance (0x103 + 1) x 2 = 520 pixels.
                const std::uint32_t length = ((b0 >> 4) + 3) * pixelsPerByte;
                const std::uint32_t distance = (((b0 & 0x0F) << 8 | b1) + 1) * pixelsPerByte;
                if (distance > j)
                    throw Error("The LZ77 stream at offset " + HexNumber(offset) + " refers " + std::to_string(distance) +
                                " pixels back at pixel " + std::to_string(j) + ", before the first pixel");
                // One pixel at a time, so a copy may repeat what it has just drawn.
                for (std::uint32_t i = 0; i < length; ++i, ++j) {
                    // The last block may run past the picture: j still moves on, but nothing is
                    // placed.
                    if (j >= n) continue;
                    const PixelPlace from = PixelPosition(g, j - distance);
                    const PixelPlace to = PixelPosition(g, j);
                    picture.SetPixel(to.x, to.y, picture.Pixel(from.x, from.y));
                }
            }
        } else {
            need(1);
            const unsigned v = rom[rd++];
            if (bpp == 8) {
                draw(j, v);
            } else if (bpp == 4) {
                draw(j, v & 0x0F);
                draw(j + 1, v >> 4);
            }
            j += drawn ? pixelsPerByte : 1;
        }
        // 0 is the flag byte's turn, 1 to 8 are the blocks it describes.
        counter = (counter + 1) % 9;
    } while (j < n);
    return true;
}

}  // namespace korvane

/*
 * Converts between pixel bytes and pictures of indices in both directions. DecodePackedIndices
 * unpacks a stream into a flat array in stream order and then places each index where
 * PixelPosition puts it; PackIndexedPixels walks the same order and joins indices into bytes.
 * ColoursForIndices picks the colours that go with a decoded picture. Each of the three checks the
 * bit depth before using it, and a fault throws Error with no partial result.
 */
#include "tiles/tile_indices.h"

#include <algorithm>
#include <string>

#include "lz77/format.h"
#include "text/error.h"
#include "text/hex_text.h"

namespace korvane {

namespace {


// Must run before bpp is used as a shift count: within 1 to 8, 1u << bpp is at most 256 and an
// index fits a byte.
void CheckBpp(std::uint32_t bpp) {
    if (bpp < 1 || bpp > 8) throw Error("Bits per pixel " + std::to_string(bpp) + " lie outside 1 to 8");
}

std::string Place(std::uint32_t x, std::uint32_t y) {
    return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

}  // namespace

DecodedIndices DecodePackedIndices(std::span<const std::uint8_t> rom, std::int64_t offset,
                                   const TPictureGeometry& g) {
    CheckBpp(g.Bpp);
    const std::uint32_t bpp = g.Bpp;
    const std::uint32_t perByte = PixelsPerByte(bpp);
    const std::uint64_t limit = (std::uint64_t{1} << 24) * perByte;  // what one stream's bytes hold
    const std::uint64_t count = PixelCountWithin(g, limit);
    if (count == 0)
        throw Error("The picture must have between 1 and " + std::to_string(limit) + " pixels at " +
                    std::to_string(bpp) + " bits per pixel, and every size of its geometry must be at least 1");
    const std::size_t end = rom.size();
    CheckStreamStart(end, offset);

    // limit is at most 2^27, reached at 1 bit per pixel, so the cast loses nothing.
    const auto n = static_cast<std::uint32_t>(count);
    // At 3 bits the mask is 7 and a byte holds two pixels: 0xD5 gives 5, then 2, and its top two
    // bits are dropped.
    const std::uint8_t mask = static_cast<std::uint8_t>((1u << bpp) - 1);
    // In stream order first, so that a reference copies along the stream.
    std::vector<std::uint8_t> stream(n);
    const std::size_t start = static_cast<std::size_t>(offset) + 4;
    std::size_t rd = start;
    std::uint32_t j = 0;
    auto need = [&](std::size_t bytes) {
        if (end - rd < bytes)
            throw Error("The LZ77 stream at offset " + HexNumber(offset) + " runs past the end of the file (size " +
                        HexNumber(end) + ") after " + std::to_string(j) + " of the picture's " + std::to_string(n) +
                        " pixels");
    };

    unsigned counter = 0;
    std::uint8_t flags = 0;
    do {
        if (counter == 0) {
            need(1);
            flags = rom[rd++];
        } else if (FlagBit(flags, static_cast<int>(counter - 1))) {
            need(2);
            const unsigned b0 = rom[rd], b1 = rom[rd + 1];
            rd += 2;
            const std::uint32_t length = ((b0 >> 4) + 3) * perByte;
            const std::uint32_t distance = (((b0 & 0x0F) << 8 | b1) + 1) * perByte;
            // Also keeps j - distance from wrapping below 0. As distance is at least perByte, a
            // copy reads only indices already written.
            if (distance > j)
                throw Error("The LZ77 stream at offset " + HexNumber(offset) + " refers " + std::to_string(distance) +
                            " pixels back at pixel " + std::to_string(j) + ", before the first pixel");
            // One pixel at a time, so a copy may repeat what it has just made.
            for (std::uint32_t i = 0; i < length && j < n; ++i, ++j) stream[j] = stream[j - distance];
        } else {
            need(1);
            const unsigned v = rom[rd++];
            for (std::uint32_t k = 0; k < perByte && j < n; ++k, ++j)
                stream[j] = static_cast<std::uint8_t>(v >> (k * bpp)) & mask;
        }
        counter = (counter + 1) % 9;
    } while (j < n);

    DecodedIndices result{IndexedPicture(PictureWidth(g), PictureHeight(g)), static_cast<std::uint32_t>(rd - start)};
    // Placed in a second pass, because neighbours in the stream need not be neighbours in the
    // picture.
    for (std::uint32_t i = 0; i < n; ++i) {
        const PixelPlace at = PixelPosition(g, i);
        result.picture.Index(at.x, at.y) = stream[i];
    }
    return result;
}

std::vector<TColor> ColoursForIndices(const IndexedPicture& picture, std::uint32_t bpp, const TRomPalette& palette) {
    CheckBpp(bpp);
    const std::size_t held = std::min<std::size_t>(palette.Count, palette.Colors.size());
    const std::size_t wanted = std::size_t{1} << bpp;
    // A palette of 2^bpp entries covers every index of that depth, so the scan is for shorter
    // ones. With 10 colours at 4 bits, index 12 throws, while a picture that stays below 10
    // passes.
    if (held < wanted) {
        for (std::uint32_t y = 0; y < picture.height; ++y)
            for (std::uint32_t x = 0; x < picture.width; ++x)
                if (picture.Index(x, y) >= held)
                    throw Error("Pixel " + Place(x, y) + " has index " + std::to_string(picture.Index(x, y)) +
                                ", which has no palette colour: the palette holds " + std::to_string(held) +
                                " colours");
    }
    // A longer palette is cut: 256 entries at 4 bits give 16 colours. A shorter one gives what it
    // holds.
    return std::vector<TColor>(palette.Colors.begin(),
                               palette.Colors.begin() + static_cast<std::ptrdiff_t>(std::min(held, wanted)));
}

std::vector<std::uint8_t> PackIndexedPixels(const IndexedPicture& picture, const TPictureGeometry& g) {
    CheckBpp(g.Bpp);
    // The bound is that of the 32-bit pixel counter, not a stream's size as in
    // DecodePackedIndices.
    if (PixelCountWithin(g, 0xFFFFFFFF) == 0)
        throw Error("The geometry must give between 1 and 4294967295 pixels, every size at least 1");
    const std::uint32_t bpp = g.Bpp;
    const std::uint32_t perByte = PixelsPerByte(bpp);
    const std::uint32_t nameable = 1u << bpp;
    std::vector<std::uint8_t> data(PixelDataSize(g));
    std::uint32_t j = 0;
    for (std::uint8_t& byte : data) {
        unsigned sum = 0;
        for (std::uint32_t k = 0; k < perByte; ++k, ++j) {
            const PixelPlace at = PixelPosition(g, j);
            // Tested before Index is read. The loop header still advances k and j, so this pixel's
            // bits stay 0 and later pixels keep their places.
            if (at.x >= picture.width || at.y >= picture.height) continue;
            const unsigned index = picture.Index(at.x, at.y);
            // Refused, not masked: at 4 bits an index of 16 in the low nibble would set the lowest
            // bit of the next pixel.
            if (index >= nameable)
                throw Error("Pixel " + Place(at.x, at.y) + " of the picture has index " + std::to_string(index) +
                            ", but " + std::to_string(bpp) + " bits per pixel name only the indices 0 to " +
                            std::to_string(nameable - 1));
            sum |= index << (k * bpp);
        }
        byte = static_cast<std::uint8_t>(sum);
    }
    return data;
}

}  // namespace korvane

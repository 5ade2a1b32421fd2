/*
 * Converts between packed pixel bytes and pictures of indices without matching colours.
 * DecodePackedIndices decodes a stream and hands it to IndicesOfPixelStream, which also accepts
 * one decoded earlier; PackIndexedPixels goes the other way. Both directions number the pixels in
 * stream order and let PixelPosition place them, so the same geometry must be used for both.
 */
#include "tiles/tile_indices.h"

#include <algorithm>
#include <string>

#include "lz77/format.h"
#include "text/error.h"
#include "text/hex_text.h"

namespace korvane {

namespace {


// Callers run this before they shift by bpp or ask for the pixels per byte, which have no meaning
// outside this range.
void CheckBpp(std::uint32_t bpp) {
    if (bpp < 1 || bpp > 8) throw Error("Bits per pixel " + std::to_string(bpp) + " lie outside 1 to 8");
}

std::string Place(std::uint32_t x, std::uint32_t y) {
    return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

}  // namespace

namespace {

// The pixel count, or Error for a geometry no stream can fill.
std::uint32_t CheckedIndexCount(const TPictureGeometry& g) {
    CheckBpp(g.Bpp);
    // The limit grows as pixels get smaller: 16,777,216 at 8 bits, 33,554,432 at 3 or 4 bits, and
    // 134,217,728 at 1 bit, which still fits the 32-bit result.
    const std::uint64_t limit = (std::uint64_t{1} << 24) * PixelsPerByte(g.Bpp);  // what one stream's bytes hold
    const std::uint64_t count = PixelCountWithin(g, limit);
    if (count == 0)
        throw Error("The picture must have between 1 and " + std::to_string(limit) + " pixels at " +
                    std::to_string(g.Bpp) + " bits per pixel, and every size of its geometry must be at least 1");
    return static_cast<std::uint32_t>(count);
}

}  // namespace

DecodedIndices DecodePackedIndices(std::span<const std::uint8_t> rom, std::int64_t offset,
                                   const TPictureGeometry& g, const PixelSource& source) {
    const std::uint32_t n = CheckedIndexCount(g);
    return IndicesOfPixelStream(DecodePixelStream(rom, offset, n, PixelsPerByte(g.Bpp), source), g);
}

DecodedIndices IndicesOfPixelStream(const PixelStream& stream, const TPictureGeometry& g) {
    // Counted again because the stream may come from another caller. g must be the geometry it was
    // decoded for, since n and perByte decide which of its bytes are read.
    const std::uint32_t n = CheckedIndexCount(g);
    // Comes before the first pixel is read: a stream cut short gives an error here, not a partial
    // picture.
    ThrowUnlessWhole(stream);
    const std::uint32_t bpp = g.Bpp;
    const std::uint32_t perByte = PixelsPerByte(bpp);
    const unsigned mask = (1u << bpp) - 1;
    DecodedIndices result{IndexedPicture(PictureWidth(g), PictureHeight(g)), stream.PackedCount()};
    for (std::uint32_t i = 0; i < n; ++i) {
        const PixelPlace at = PixelPosition(g, i);
        // At 3 bits a byte holds two pixels, so pixel 5 lies in byte 2, shifted down by 3; a byte
        // of 0x2A gives index 5. The mask drops the unused top bits.
        result.picture.Index(at.x, at.y) =
            static_cast<std::uint8_t>(stream.bytes[i / perByte] >> (i % perByte * bpp) & mask);
    }
    return result;
}

std::vector<TColor> ColoursForIndices(const IndexedPicture& picture, std::uint32_t bpp, const TRomPalette& palette) {
    CheckBpp(bpp);
    const std::size_t held = std::min<std::size_t>(palette.Count, palette.Colors.size());
    const std::size_t wanted = std::size_t{1} << bpp;
    // A palette with all 2^bpp entries covers each index the depth allows, so only a shorter one
    // needs the scan. It goes row by row, so the pixel named is the first from the top, not the
    // first in the stream.
    if (held < wanted) {
        for (std::uint32_t y = 0; y < picture.height; ++y)
            for (std::uint32_t x = 0; x < picture.width; ++x)
                if (picture.Index(x, y) >= held)
                    throw Error("Pixel " + Place(x, y) + " has index " + std::to_string(picture.Index(x, y)) +
                                ", which has no palette colour: the palette holds " + std::to_string(held) +
                                " colours");
    }
    // At 4 bits a palette of 256 gives 16 colours and one of 10 gives 10.
    return std::vector<TColor>(palette.Colors.begin(),
                               palette.Colors.begin() + static_cast<std::ptrdiff_t>(std::min(held, wanted)));
}

std::vector<std::uint8_t> PackIndexedPixels(const IndexedPicture& picture, const TPictureGeometry& g) {
    CheckBpp(g.Bpp);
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
            // Skipping leaves the pixel's bits 0, and the loop still advances k and j, so later
            // pixels keep their places.
            if (at.x >= picture.width || at.y >= picture.height) continue;
            const unsigned index = picture.Index(at.x, at.y);
            // Without this check an index could set a neighbour's bits: at 2 bits, 5 is binary
            // 101, and its top bit belongs to the next pixel. Picture pixels the geometry never
            // reaches are not checked.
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

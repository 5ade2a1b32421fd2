/*
 * Decodes a picture's pixel bytes from an offset in a file and words the error for a stream that
 * ends early. DecodePixelStream hands back a partial result with its walk state instead of judging
 * it, so a caller that needs every pixel passes the stream to ThrowUnlessWhole.
 */
#include "tiles/pixel_stream.h"

#include <string>

#include "lz77/format.h"
#include "lz77/lz10_walk.h"
#include "text/error.h"
#include "text/hex_text.h"

namespace korvane {

PixelStream DecodePixelStream(std::span<const std::uint8_t> rom, std::int64_t offset, std::uint32_t pixels,
                              std::uint32_t pixelsPerByte, const PixelSource& source) {
    if (!source.raw) CheckStreamStart(rom.size(), offset);
    if (source.raw && (offset < 0 || static_cast<std::uint64_t>(offset) >= rom.size()))
        throw Error("The offset " + HexNumber(offset) + " lies past the end of the file (size " + HexNumber(rom.size()) + ")");
    PixelStream stream;
    stream.source = source;
    stream.offset = offset;
    stream.romSize = rom.size();
    stream.pixels = pixels;
    stream.pixelsPerByte = pixelsPerByte;
    // Rounds up so that a last, partly used byte has room: 5 pixels at 2 per byte take 3 bytes.
    // pixelsPerByte must not be 0.
    stream.bytes.resize((std::size_t{pixels} + pixelsPerByte - 1) / pixelsPerByte);
    stream.walk = source.fill(rom, static_cast<std::size_t>(offset), stream.bytes);
    if (stream.walk.stop == WalkStop::BadData && source.Lz77()) {
        // The bad reference's distance, for the message: its two bytes end the walk.
        const Lz10Reference ref =
            ReadLz10Reference(rom.data() + static_cast<std::size_t>(offset) + stream.walk.consumed - 2);
        // Kept in bytes; ThrowUnlessWhole turns it into pixels.
        stream.badDistance = static_cast<std::uint32_t>(ref.distance);
    }
    return stream;
}

void ThrowUnlessWhole(const PixelStream& s) {
    if (s.Whole()) return;
    // The walk counts bytes, the messages pixels: 3 bytes at 2 pixels each stop at pixel 6.
    // Widening first keeps the product from wrapping at 32 bits.
    const std::uint64_t at = std::uint64_t{s.walk.produced} * s.pixelsPerByte;
    if (s.source.raw)
        throw Error("The data at offset " + HexNumber(s.offset) + " runs past the end of the file (size " +
                    HexNumber(s.romSize) + ") after " + std::to_string(at) + " of the picture's " +
                    std::to_string(s.pixels) + " pixels");
    // Raw data is dealt with above, so this takes the remaining formats other than LZ77, whose
    // walk brings its own reason in why.
    if (!s.source.Lz77())
        throw Error("The " + std::string(s.source.format) + " stream at offset " + HexNumber(s.offset) +
                    " does not decode: " + std::string(s.walk.why) + " (after " + std::to_string(at) +
                    " of the picture's " + std::to_string(s.pixels) + " pixels)");
    if (s.walk.stop == WalkStop::BadData)
        throw Error("The LZ77 stream at offset " + HexNumber(s.offset) + " refers " +
                    std::to_string(std::uint64_t{s.badDistance} * s.pixelsPerByte) + " pixels back at pixel " +
                    std::to_string(at) + ", before the first pixel");
    // Any other LZ77 stop is reported as the file ending too soon.
    throw Error("The LZ77 stream at offset " + HexNumber(s.offset) + " runs past the end of the file (size " +
                HexNumber(s.romSize) + ") after " + std::to_string(at) + " of the picture's " +
                std::to_string(s.pixels) + " pixels");
}

}  // namespace korvane

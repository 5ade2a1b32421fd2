#include "tiles/pixel_stream.h"

#include <string>

#include "lz77/format.h"
#include "lz77/lz10_walk.h"
#include "text/error.h"
#include "text/hex_text.h"

namespace korvane {

PixelStream DecodePixelStream(std::span<const std::uint8_t> rom, std::int64_t offset, std::uint32_t pixels,
                              std::uint32_t pixelsPerByte) {
    CheckStreamStart(rom.size(), offset);
    PixelStream stream;
    stream.offset = offset;
    stream.romSize = rom.size();
    stream.pixels = pixels;
    stream.pixelsPerByte = pixelsPerByte;
    stream.bytes.resize((std::size_t{pixels} + pixelsPerByte - 1) / pixelsPerByte);
    stream.walk = FillLz10(rom, static_cast<std::size_t>(offset), stream.bytes);
    if (stream.walk.stop == WalkStop::BadData) {
        // The bad reference's distance, for the message: its two bytes end the walk.
        const Lz10Reference ref =
            ReadLz10Reference(rom.data() + static_cast<std::size_t>(offset) + stream.walk.consumed - 2);
        stream.badDistance = static_cast<std::uint32_t>(ref.distance);
    }
    return stream;
}

void ThrowUnlessWhole(const PixelStream& s) {
    if (s.Whole()) return;
    const std::uint64_t at = std::uint64_t{s.walk.produced} * s.pixelsPerByte;
    if (s.walk.stop == WalkStop::BadData)
        throw Error("The LZ77 stream at offset " + HexNumber(s.offset) + " refers " +
                    std::to_string(std::uint64_t{s.badDistance} * s.pixelsPerByte) + " pixels back at pixel " +
                    std::to_string(at) + ", before the first pixel");
    throw Error("The LZ77 stream at offset " + HexNumber(s.offset) + " runs past the end of the file (size " +
                HexNumber(s.romSize) + ") after " + std::to_string(at) + " of the picture's " +
                std::to_string(s.pixels) + " pixels");
}

}  // namespace korvane

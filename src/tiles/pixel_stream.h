// The pixel data of a picture read out of an LZ77 stream, shared by the
// picture of colours (tile_export.h) and the picture of indices
// (tile_indices.h), so that an export decodes its stream once for both. The
// stream header's size is not read: decoding stops after the block that
// brings the bytes to what the picture's pixels fill.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "lz77/stream_walker.h"

namespace korvane {

// Where the pixel data comes from: an LZ77 stream unless told otherwise
// (another codec's fill walk, or raw bytes with no header).
struct PixelSource {
    StreamWalker fill = FillLz10;
    std::string_view format = "LZ77";  // as the messages name it
    bool raw = false;
    bool Lz77() const { return fill == FillLz10; }
};

struct PixelStream {
    std::int64_t offset = 0;
    std::size_t romSize = 0;
    std::uint32_t pixels = 0;         // the picture's pixel count
    std::uint32_t pixelsPerByte = 1;
    std::vector<std::uint8_t> bytes;  // room for every pixel; walk.produced of them decoded
    StreamWalk walk;
    std::uint32_t badDistance = 0;    // in bytes, when a reference reached before the start
    PixelSource source;

    // The pixels the decoded bytes give, at most the picture's.
    std::uint64_t PixelsDecoded() const {
        const std::uint64_t decoded = std::uint64_t{walk.produced} * pixelsPerByte;
        return decoded < pixels ? decoded : pixels;
    }
    bool Whole() const { return walk.stop == WalkStop::Complete; }
    std::uint32_t PackedCount() const {
        if (source.raw) return static_cast<std::uint32_t>(walk.consumed);
        return walk.consumed >= 4 ? static_cast<std::uint32_t>(walk.consumed - 4) : 0;
    }
};

// Throws Error, naming the offset in hexadecimal, when no stream header fits
// at offset; a stream cut short is not an error here (ThrowUnlessWhole).
PixelStream DecodePixelStream(std::span<const std::uint8_t> rom, std::int64_t offset, std::uint32_t pixels,
                              std::uint32_t pixelsPerByte, const PixelSource& source = {});

// Throws the Error that says, in pixels, where and why the stream stopped
// short of the picture; nothing when it filled it.
void ThrowUnlessWhole(const PixelStream& stream);

}  // namespace korvane

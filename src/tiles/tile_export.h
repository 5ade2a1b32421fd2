// The export's drawing: the pixel data of an LZ77 stream (decoded once,
// tiles/pixel_stream.h) drawn through the palette, one pixel a byte at 8 bits
// per pixel, two at 4 (the low nibble first); a reference block copies bytes,
// so at 4 bits its length and distance count twice as many pixels. At other
// depths the stream is run through and nothing is drawn: a literal moves on
// one pixel, a reference none. The stream header's size is not read:
// decoding stops after the block that fills the picture.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "tiles/layout.h"
#include "tiles/palette.h"
#include "tiles/pixel_stream.h"
#include "tiles/picture.h"

namespace korvane {

// 33,554,432: the pixels of the largest stream (2^24 bytes) at 4 bits each.
inline constexpr std::uint64_t kMaxExportPixels = std::uint64_t{1} << 25;

struct DrawnPicture {
    Picture picture;
    std::uint32_t packedCount = 0;  // stream bytes read after the 4-byte header
    // At 4 and 8 bits the decoded pixel data the picture was drawn from, for
    // a picture of indices of the same stream (tile_indices.h); at other
    // depths nothing is decoded and its bytes are empty.
    PixelStream stream;
};

// Throws Error, and reads nothing outside rom, the picture or the palette,
// when the geometry holds a 0 or more than kMaxExportPixels pixels (the job,
// app/job.h, refuses those in the user's words first), when the
// stream would lie outside rom, when a reference reaches before the first
// pixel, or when a drawn pixel value has no palette entry.
// source: the stream's codec, LZ77 unless told (tiles/pixel_stream.h).
DrawnPicture DrawPackedPicture(std::span<const std::uint8_t> rom, std::int64_t offset, const TPictureGeometry& geometry,
                               const TRomPalette& palette, const PixelSource& source = {});

// The same drawing into result, which keeps the pixels drawn before a fault:
// the picture is made (white) once the geometry is accepted, before the
// stream is checked. With cancel set, the drawing stops early once *cancel
// turns true and returns false; otherwise it returns true.
bool DrawPackedPictureInto(std::span<const std::uint8_t> rom, std::int64_t offset, const TPictureGeometry& geometry,
                           const TRomPalette& palette, DrawnPicture& result,
                           const std::atomic<bool>* cancel = nullptr, const PixelSource& source = {});

}  // namespace korvane

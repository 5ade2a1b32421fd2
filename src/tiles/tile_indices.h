// Tiled pixel data and pictures of indices, for the picture files that keep a
// pixel's index itself rather than its colour, so that a palette that repeats
// a colour cannot move a pixel to another entry.
//
// Export: the LZ77 stream at an offset decoded into the indices of every
// pixel, at any depth from 1 to 8 bits: byte t of the pixel data holds the
// pixels t x ppb to t x ppb + ppb - 1 (ppb = 8 div Bpp), pixel k in bits
// k x Bpp up, and the bits above ppb x Bpp are not pixels. A reference block
// copies whole bytes, so length and distance count ppb pixels per byte. As
// for the picture of colours, decoding stops after the block that fills the
// picture and the stream header's size is not read.
//
// Import: the pixel bytes of the geometry from a picture of indices, each
// index used as it is; a position outside the picture gives index 0.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tiles/indexed_picture.h"
#include "tiles/layout.h"
#include "tiles/palette.h"
#include "tiles/pixel_stream.h"

namespace korvane {

struct DecodedIndices {
    IndexedPicture picture;         // PictureWidth x PictureHeight, no colours
    std::uint32_t packedCount = 0;  // stream bytes read after the 4-byte header
};

// Throws Error, and reads nothing outside rom, for Bpp outside 1 to 8, a
// geometry of 0 pixels or more than a stream's 2^24 bytes hold, a stream
// that would lie outside rom, or a reference before the first pixel.
DecodedIndices DecodePackedIndices(std::span<const std::uint8_t> rom, std::int64_t offset,
                                   const TPictureGeometry& geometry, const PixelSource& source = {});

// The picture of indices of a stream already decoded for the geometry
// (DrawnPicture::stream at 4 and 8 bits), with the same errors.
DecodedIndices IndicesOfPixelStream(const PixelStream& stream, const TPictureGeometry& geometry);

// The picture's colours: the first 2^Bpp entries of the palette. Throws
// Error naming the first pixel whose index the palette has no colour for.
std::vector<TColor> ColoursForIndices(const IndexedPicture& picture, std::uint32_t bpp, const TRomPalette& palette);

// PixelDataSize(geometry) bytes. Throws Error for Bpp outside 1 to 8, a size
// value of 0 or a pixel count beyond 32 bits, and for a pixel that is read
// and holds an index of 2^Bpp or more, naming its place.
std::vector<std::uint8_t> PackIndexedPixels(const IndexedPicture& picture, const TPictureGeometry& geometry);

}  // namespace korvane

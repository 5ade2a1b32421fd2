// BMP pictures (Windows device-independent bitmaps), read and written apart
// from anything the picture means.
//
//   file header, 14 bytes: "BM", file size (u32, not trusted), 4 reserved
//                          bytes, offset of the pixel data (u32)
//   info header, its own size (u32) first; all numbers little-endian:
//     12       core header: width, height (u16), planes (1), bit count (u16)
//     40       width, height (i32; a negative height stores the rows top
//              down), planes (1), bit count, compression, image size,
//              resolution x and y, colours used, colours important (u32)
//     52, 56, 108, 124, and longer: those 40 bytes, then the red, green,
//              blue (and alpha) masks, then colour-space data, not read
//     16 to 64 otherwise: the OS/2 2.x header, laid out as the 40 bytes as
//              far as it goes, without masks
//   bit masks, 12 or 16 bytes, after a 40-byte header with compression
//     BI_BITFIELDS (3) or BI_ALPHABITFIELDS (6)
//   colour table, for 1, 2, 4 and 8 bits: "colours used" entries (0: 2^bits)
//     of blue, green, red and one spare byte (3 bytes after a core header)
//   pixel data at its offset: rows padded to 4 bytes, the bottom row first
//     unless the height is negative. At 1 to 8 bits the leftmost pixel takes
//     the highest bits of its byte; 16 bits without masks are 5-5-5, 32 bits
//     are blue, green, red, spare. Masks narrower than 8 bits are widened by
//     scaling, so 5-bit 31 becomes 255.
//   RLE8 (1) at 8 bits and RLE4 (2) at 4 bits, bottom-up only: pairs of a
//     count and a pixel value, or 00 and an escape: 00 end of row, 01 end of
//     picture, 02 dx dy move on, n >= 3 n pixels as they are, padded to an
//     even number of bytes. Pixels that the runs skip take table entry 0.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "image/picture_limits.h"
#include "io/input_file.h"
#include "tiles/picture.h"

namespace korvane {

// Throws Error "Bitmap image is not valid" for anything that is no BMP of the
// kinds above, or that the file's bytes do not hold whole. Of the picture
// only the part of regionWidth x regionHeight at its top-left corner is held
// (Picture's kept part, at most kMaxPicturePixels); its size is the header's
// all the same.
Picture ReadBmp(std::span<const std::uint8_t> bytes, std::uint32_t regionWidth = UINT32_MAX,
                std::uint32_t regionHeight = UINT32_MAX);

// The same from a file, which is read as far as the signature ("BM") first
// and then only where the headers and the region's pixels lie, a window at a
// time. Throws Error "Cannot open file "path". reason" when the file cannot
// be opened or is no file, "Cannot read file "path". reason" when a read
// fails.
Picture LoadBmpFile(const std::filesystem::path& path, std::uint32_t regionWidth = UINT32_MAX,
                    std::uint32_t regionHeight = UINT32_MAX);
// The same from a file already open.
Picture ReadBmpFile(const InputFile& file, std::uint32_t regionWidth = UINT32_MAX,
                    std::uint32_t regionHeight = UINT32_MAX);

// An uncompressed 24-bit BMP, bottom-up with the 40-byte header: every
// ordinary colour is kept exactly. Only the low three bytes of a colour are
// written.
std::vector<std::uint8_t> WriteBmp(const Picture& picture);

}  // namespace korvane

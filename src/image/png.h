// PNG pictures, through libpng.
//
// Read:
//   colour type 3 (palette), 1, 2, 4 or 8 bits: the indices as they are, with
//     the PLTE colours beside them; an index past the PLTE is kept too
//   grey (0) and grey with alpha (4), 1 to 16 bits; true colour (2) and with
//     alpha (6), 8 or 16 bits: colours. 16-bit channels are scaled to 8 bits
//     (257 x c gives c back), grey below 8 bits is widened so that its
//     largest value is 255. A pixel of alpha 0 (its own alpha channel, or
//     tRNS) is marked transparent, keeping its colour; gamma and the
//     colour-space chunks are ignored: a colour is the number the file stores.
//   a palette picture's tRNS is kept as the alphas of its entries
//   interlaced (Adam7) or not
//   at most kMaxPicturePixels pixels, checked from IHDR before any pixel memory
//   is taken; an ancillary chunk may take at most 8 MB once unpacked
// Written: colour type 3 at a given bit depth, not interlaced, PLTE as given,
// tRNS when the picture gives alphas, no other ancillary chunk.
#pragma once

#include <climits>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "tiles/indexed_picture.h"
#include "tiles/picture.h"

namespace korvane {

class InputFile;

inline constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool HasPngSignature(std::span<const std::uint8_t> bytes);

// A palette picture as indices, any other as colours, of which only the part
// of regionWidth x regionHeight at the top-left corner is held. Throws Error
// "PNG image is not valid: ..." with libpng's reason, or naming the limit.
std::variant<Picture, IndexedPicture> ReadPng(std::span<const std::uint8_t> bytes,
                                              std::uint32_t regionWidth = UINT32_MAX,
                                              std::uint32_t regionHeight = UINT32_MAX);

// The same, read from file as libpng asks for it: a file that is no PNG
// costs the bytes that show it, not its size. Throws the file's Error
// "Cannot read file ..." when a read fails.
std::variant<Picture, IndexedPicture> ReadPngFile(const InputFile& file, std::uint32_t regionWidth = UINT32_MAX,
                                                  std::uint32_t regionHeight = UINT32_MAX);

// The smallest PNG bit depth that holds indices of bpp bits (1 to 8).
int PngDepthFor(std::uint32_t bpp);

// picture.colours is the PLTE: 1 to 2^depth colours, high bytes dropped, and
// every index must lie below its size. Throws Error otherwise.
std::vector<std::uint8_t> WritePng(const IndexedPicture& picture, int depth);

}  // namespace korvane

// The import's packing: a picture read in the pixel order of the geometry and
// turned into indexed pixel bytes. Pixel k of a byte adds its palette index
// times 2^(k x Bpp); indices are looked up among the first 2^Bpp palette
// entries only, so each stays within its own bits. A colour found only
// beyond them, like a colour found nowhere and a position outside the
// picture, takes index 0.
#pragma once

#include <cstdint>
#include <vector>

#include "tiles/layout.h"
#include "tiles/palette.h"
#include "tiles/picture.h"

namespace korvane {

// PixelDataSize(geometry) bytes. The picture is read from its top-left
// corner whatever its size. Throws Error for Bpp outside 1 to 8, a size
// value of 0, or a pixel count beyond 32 bits.
std::vector<std::uint8_t> PackPixelIndices(const Picture& picture, const TPictureGeometry& geometry,
                                           const TRomPalette& palette);

}  // namespace korvane

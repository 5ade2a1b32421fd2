// The import's packing: a picture read in the pixel order of the geometry and
// turned into indexed pixel bytes. Pixel k of a byte adds its palette index
// times 2^(k x Bpp); indices are looked up among the first 2^Bpp palette
// entries only, so each stays within its own bits. A colour found only
// beyond them, like a colour found nowhere and a position outside the
// picture, takes index 0.
#pragma once

#include <cstdint>
#include <vector>

#include "tiles/color_match.h"
#include "tiles/layout.h"
#include "tiles/palette.h"
#include "tiles/picture.h"

namespace korvane {

// What the lookup met that the user may not expect, counted over the
// pixels read from inside the picture.
struct PixelIndexReport {
    std::uint32_t nameable = 0;    // palette entries a pixel can name: min(2^Bpp, Count)
    std::uint64_t unmatched = 0;   // colour among none of them: index 0
    std::uint64_t repeated = 0;    // colour held by several of them: the first index
};

// PixelDataSize(geometry) bytes. The picture is read from its top-left
// corner whatever its size. Throws Error for a geometry without a byte layout
// (a size value of 0, Bpp outside 1 to 8, a pixel count beyond 32 bits); the
// job (app/job.h) refuses those with the user's words before this runs.
std::vector<std::uint8_t> PackPixelIndices(const Picture& picture, const TPictureGeometry& geometry,
                                           const TRomPalette& palette, PixelIndexReport* report = nullptr,
                                           ColorMatch match = ColorMatch::Exact);

}  // namespace korvane

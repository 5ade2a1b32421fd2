// The import's packing: a picture read in the pixel order of the geometry and
// turned into indexed pixel bytes. Pixel k of a byte adds its palette index
// times 2^(k x Bpp); indices are looked up among the first 2^Bpp palette
// entries only, so each stays within its own bits. A colour found only
// beyond them, like a colour found nowhere and a position outside the
// picture, takes index 0. A transparent pixel takes the transparent index.
// With an earlier export of the same picture to prefer, a pixel keeps that
// export's index wherever its colour still matches that entry (for nearest:
// lies at the least distance from it), so that repeated entries survive an
// editor that saved the picture as true colour.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "colour/nearest.h"
#include "tiles/color_match.h"
#include "tiles/indexed_picture.h"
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
    // The entries that hold one colour, for each such colour the pixels met
    // that took its first index, in the order of their first entries.
    std::vector<std::vector<std::uint16_t>> repeatedEntries;
    std::uint64_t inexact = 0;          // nearest: the GBA shows another colour than the pixel's
    std::uint32_t largestDistance = 0;  // nearest: the largest Distance5 of those
    std::uint64_t transparent = 0;      // alpha 0: the transparent index
    std::uint64_t preferred = 0;        // took the index of the earlier export
};

struct ImportMatch {
    ColorMatch match = ColorMatch::Exact;
    Rounding rounding = Rounding::Shift;
    std::uint8_t transparentIndex = 0;  // below 2^Bpp
    // An earlier export of the picture, whose indices are kept where the
    // colour still matches; its pixels past the picture are not read.
    const IndexedPicture* prefer = nullptr;
};

// The index of each pixel of a picture, as the import finds them, with what
// it met counted into a report. For the import and the import of maps.
class PixelIndexer {
public:
    // nameable: the entries a pixel can name, 2^Bpp.
    PixelIndexer(const TRomPalette& palette, std::uint32_t nameable, const ImportMatch& how);

    // A place outside the picture, counted in nothing, takes what kNoPixel
    // matches (exact, gba) or 0 (nearest).
    std::uint16_t IndexAt(const Picture& picture, std::uint32_t x, std::uint32_t y);

    // The report of the pixels so far.
    PixelIndexReport Report() const;

private:
    ImportMatch how_;
    std::uint32_t nameable_;
    std::vector<TColor> keys_;  // the nameable entries' keys
    PaletteLookup lookup_;
    std::optional<NearestMatcher> nearest_;
    std::vector<bool> repeatedKey_;     // of each entry: another one holds its key
    std::vector<bool> repeatedMet_;     // of each first entry: a pixel took it as a repeat
    PixelIndexReport counts_;
};

// PixelDataSize(geometry) bytes. The picture is read from its top-left
// corner whatever its size. Throws Error for a geometry without a byte layout
// (a size value of 0, Bpp outside 1 to 8, a pixel count beyond 32 bits); the
// job (app/job.h) refuses those with the user's words before this runs.
std::vector<std::uint8_t> PackPixelIndices(const Picture& picture, const TPictureGeometry& geometry,
                                           const TRomPalette& palette, PixelIndexReport* report,
                                           const ImportMatch& how);
inline std::vector<std::uint8_t> PackPixelIndices(const Picture& picture, const TPictureGeometry& geometry,
                                                  const TRomPalette& palette, PixelIndexReport* report = nullptr,
                                                  ColorMatch match = ColorMatch::Exact) {
    return PackPixelIndices(picture, geometry, palette, report, ImportMatch{.match = match});
}

}  // namespace korvane

/*
 * Packs the colours of a picture into pixel bytes by looking each one up in the palette. The
 * geometry is checked first, then one PaletteLookup is built, and the pixels are taken in stream
 * order, with PixelPosition telling where each lies. Under a looser match, palette and pixels pass
 * through the same MatchKey, so both sides compare alike.
 */
#include "tiles/tile_import.h"

#include <algorithm>
#include <string>

#include "text/error.h"

namespace korvane {

std::vector<std::uint8_t> PackPixelIndices(const Picture& picture, const TPictureGeometry& g,
                                           const TRomPalette& palette, PixelIndexReport* report, ColorMatch match) {
    if (!HasByteLayout(g.Bpp) || PixelCountWithin(g, 0xFFFFFFFF) == 0)
        throw Error("The picture's geometry has no byte layout");

    const std::uint32_t bpp = g.Bpp;
    const std::uint32_t perByte = PixelsPerByte(bpp);
    const std::uint32_t nameable = 1u << bpp;
    std::vector<std::uint8_t> data(PixelDataSize(g));

    PixelIndexReport counts;
    counts.nameable = static_cast<std::uint32_t>(std::min<std::size_t>({palette.Count, palette.Colors.size(), nameable}));
    // Built once: a true-colour picture's millions of colours cost what a
    // few do. Another matching looks up the colours and the entries with the
    // bits it ignores cleared.
    TRomPalette keyed;
    if (match != ColorMatch::Exact) {
        keyed = palette;
        for (TColor& c : keyed.Colors) c = MatchKey(c, match);
    }
    const PaletteLookup lookup(match == ColorMatch::Exact ? palette : keyed, nameable);
    std::uint32_t j = 0;
    for (std::uint8_t& byte : data) {
        unsigned sum = 0;
        for (std::uint32_t k = 0; k < perByte; ++k, ++j) {
            const PixelPlace at = PixelPosition(g, j);
            const PaletteLookup::Found found = lookup.Find(MatchKey(picture.Pixel(at.x, at.y), match));
            // The index is below 2^bpp, so the sum never carries into the next pixel: at 4 bits,
            // indices 10 and 3 give 10 + 3 x 16 = 58.
            sum += static_cast<unsigned>(found.index) << (k * bpp);
            // Positions beyond the picture are padding and stay out of both counts.
            if (found.match != PaletteLookup::Match::Once && at.x < picture.Width() && at.y < picture.Height())
                ++(found.match == PaletteLookup::Match::None ? counts.unmatched : counts.repeated);
        }
        byte = static_cast<std::uint8_t>(sum);
    }
    if (report) *report = counts;
    return data;
}

}  // namespace korvane

#include "tiles/tile_import.h"

#include <algorithm>
#include <string>

#include "text/error.h"

namespace korvane {

std::vector<std::uint8_t> PackPixelIndices(const Picture& picture, const TPictureGeometry& g,
                                           const TRomPalette& palette, PixelIndexReport* report) {
    if (!HasByteLayout(g.Bpp) || PixelCountWithin(g, 0xFFFFFFFF) == 0)
        throw Error("The picture's geometry has no byte layout");

    const std::uint32_t bpp = g.Bpp;
    const std::uint32_t perByte = PixelsPerByte(bpp);
    const std::uint32_t nameable = 1u << bpp;
    std::vector<std::uint8_t> data(PixelDataSize(g));

    PixelIndexReport counts;
    counts.nameable = static_cast<std::uint32_t>(std::min<std::size_t>({palette.Count, palette.Colors.size(), nameable}));
    // Built once: a true-colour picture's millions of colours cost what a
    // few do.
    const PaletteLookup lookup(palette, nameable);
    std::uint32_t j = 0;
    for (std::uint8_t& byte : data) {
        unsigned sum = 0;
        for (std::uint32_t k = 0; k < perByte; ++k, ++j) {
            const PixelPlace at = PixelPosition(g, j);
            const PaletteLookup::Found found = lookup.Find(picture.Pixel(at.x, at.y));
            sum += static_cast<unsigned>(found.index) << (k * bpp);
            if (found.match != PaletteLookup::Match::Once && at.x < picture.Width() && at.y < picture.Height())
                ++(found.match == PaletteLookup::Match::None ? counts.unmatched : counts.repeated);
        }
        byte = static_cast<std::uint8_t>(sum);
    }
    if (report) *report = counts;
    return data;
}

}  // namespace korvane

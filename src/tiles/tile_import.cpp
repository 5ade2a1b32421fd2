#include "tiles/tile_import.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "text/error.h"

namespace korvane {

namespace {

enum class Match : std::uint8_t { Once, None, Several };

struct Lookup {
    std::uint16_t index = 0;
    Match match = Match::Once;
};

Lookup Find(const TRomPalette& palette, TColor colour, std::uint32_t limit) {
    const std::size_t count = std::min<std::size_t>({palette.Count, palette.Colors.size(), limit});
    Lookup found{ColorIndex(palette, colour, limit), Match::None};
    if (found.index < count && palette.Colors[found.index] == colour) {
        found.match = Match::Once;
        for (std::size_t i = found.index + 1u; i < count; ++i)
            if (palette.Colors[i] == colour) {
                found.match = Match::Several;
                break;
            }
    }
    return found;
}

}  // namespace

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
    // Pictures use few colours: each is looked up once.
    std::unordered_map<TColor, Lookup> indexOf;
    std::uint32_t j = 0;
    for (std::uint8_t& byte : data) {
        unsigned sum = 0;
        for (std::uint32_t k = 0; k < perByte; ++k, ++j) {
            const PixelPlace at = PixelPosition(g, j);
            const TColor colour = picture.Pixel(at.x, at.y);
            auto [found, fresh] = indexOf.try_emplace(colour);
            if (fresh) found->second = Find(palette, colour, nameable);
            const Lookup lookup = found->second;
            sum += static_cast<unsigned>(lookup.index) << (k * bpp);
            if (lookup.match != Match::Once && at.x < picture.Width() && at.y < picture.Height())
                ++(lookup.match == Match::None ? counts.unmatched : counts.repeated);
        }
        byte = static_cast<std::uint8_t>(sum);
    }
    if (report) *report = counts;
    return data;
}

}  // namespace korvane

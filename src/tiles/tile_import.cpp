#include "tiles/tile_import.h"

#include <string>
#include <unordered_map>

#include "text/error.h"

namespace korvane {

std::vector<std::uint8_t> PackPixelIndices(const Picture& picture, const TPictureGeometry& g,
                                           const TRomPalette& palette) {
    if (g.Bpp < 1 || g.Bpp > 8)
        throw Error("Bits per pixel " + std::to_string(g.Bpp) + " lie outside 1 to 8");
    if (PixelCountWithin(g, 0xFFFFFFFF) == 0)
        throw Error("The geometry must give between 1 and 4294967295 pixels, every size at least 1");

    const std::uint32_t bpp = g.Bpp;
    const std::uint32_t perByte = PixelsPerByte(bpp);
    const std::uint32_t nameable = 1u << bpp;
    std::vector<std::uint8_t> data(PixelDataSize(g));

    // Pictures use few colours: each is looked up once.
    std::unordered_map<TColor, std::uint16_t> indexOf;
    std::uint32_t j = 0;
    for (std::uint8_t& byte : data) {
        unsigned sum = 0;
        for (std::uint32_t k = 0; k < perByte; ++k, ++j) {
            const PixelPlace at = PixelPosition(g, j);
            const TColor colour = picture.Pixel(at.x, at.y);
            auto [found, fresh] = indexOf.try_emplace(colour, 0);
            if (fresh) found->second = ColorIndex(palette, colour, nameable);
            sum += static_cast<unsigned>(found->second) << (k * bpp);
        }
        byte = static_cast<std::uint8_t>(sum);
    }
    return data;
}

}  // namespace korvane

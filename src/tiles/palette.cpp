#include "tiles/palette.h"

namespace korvane {

std::uint16_t ColorIndex(const TRomPalette& palette, TColor colour) {
    for (std::uint16_t i = 0; i < palette.Count; ++i)
        if (palette.Colors[i] == colour) return i;
    return 0;
}

}  // namespace korvane

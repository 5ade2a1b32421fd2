// Which palette entry a picture's colour stands for.
//
//   exact  all 32 bits equal, the colour as read (the palette lookup of the
//          picture import)
//   gba    the high byte equal and each of red, green and blue equal in its
//          top 5 bits: the GBA's own precision, so a colour that lost or
//          gained its low 3 bits on the way through a 15-bit editor still
//          finds its entry
//
// Either way the import takes the first matching entry among those a pixel
// can name, and 0 for a colour that matches none.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "tiles/color.h"

namespace korvane {

enum class ColorMatch { Exact, Gba };

// "exact" or "gba"; nothing for any other text.
std::optional<ColorMatch> ColorMatchNamed(std::string_view name);

// The colour with the bits that the mode ignores cleared.
TColor MatchKey(TColor colour, ColorMatch mode);

}  // namespace korvane

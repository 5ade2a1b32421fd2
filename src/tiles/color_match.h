// Which palette entry a picture's colour stands for.
//
//   exact  all 32 bits equal, the colour as read (the palette lookup of the
//          picture import)
//   gba    the high byte equal and each of red, green and blue equal in its
//          top 5 bits: the GBA's own precision, so a colour that lost or
//          gained its low 3 bits on the way through a 15-bit editor still
//          finds its entry; the 5 bits are taken by the rounding rule
//          (colour/gba_colour.h), c >> 3 unless told otherwise
//   nearest the entry at the least squared distance at 5 bits
//          (colour/nearest.h), the lowest index among equals: every colour
//          takes an entry
//
// exact and gba take the first matching entry among those a pixel can name,
// and 0 for a colour that matches none.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "colour/gba_colour.h"
#include "tiles/color.h"

namespace korvane {

enum class ColorMatch { Exact, Gba, Nearest };

// "exact", "gba" or "nearest"; nothing for any other text.
std::optional<ColorMatch> ColorMatchNamed(std::string_view name);

// What exact and gba compare: the colour as it is, or its high byte with
// each channel at 5 bits. Nearest compares as gba does for equal colours.
TColor MatchKey(TColor colour, ColorMatch mode, Rounding rounding = Rounding::Shift);

}  // namespace korvane

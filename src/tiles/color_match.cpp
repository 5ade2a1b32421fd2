/*
 * Reduces colours to keys that are equal exactly when the mode matches them.
 */
#include "tiles/color_match.h"

namespace korvane {

std::optional<ColorMatch> ColorMatchNamed(std::string_view name) {
    if (name == "exact") return ColorMatch::Exact;
    if (name == "gba") return ColorMatch::Gba;
    return std::nullopt;
}

TColor MatchKey(TColor colour, ColorMatch mode) {
    if (mode == ColorMatch::Exact) return colour;
    // The high byte stays, so kNoPixel (0xFFF8F8F8 here) never meets white (0x00F8F8F8).
    return static_cast<TColor>(static_cast<std::uint32_t>(colour) & 0xFFF8F8F8u);
}

}  // namespace korvane

/*
 * Turns a matching rule's name into its value and reduces a colour to the key that stands for it
 * when colours are compared.
 */
#include "tiles/color_match.h"

namespace korvane {

std::optional<ColorMatch> ColorMatchNamed(std::string_view name) {
    if (name == "exact") return ColorMatch::Exact;
    if (name == "gba") return ColorMatch::Gba;
    if (name == "nearest") return ColorMatch::Nearest;
    return std::nullopt;
}

TColor MatchKey(TColor colour, ColorMatch mode, Rounding rounding) {
    if (mode == ColorMatch::Exact) return colour;
    // Clears each channel's low 3 bits but keeps the high byte, so white gives 0x00F8F8F8 while
    // kNoPixel gives 0xFFF8F8F8 and cannot match it.
    if (rounding == Rounding::Shift) return static_cast<TColor>(static_cast<std::uint32_t>(colour) & 0xFFF8F8F8u);
    return static_cast<TColor>((static_cast<std::uint32_t>(colour) & 0xFF000000u) |
                               static_cast<std::uint32_t>(RgbColor(Channel5(RedOf(colour), rounding),
                                                                   Channel5(GreenOf(colour), rounding),
                                                                   Channel5(BlueOf(colour), rounding))));
}

}  // namespace korvane

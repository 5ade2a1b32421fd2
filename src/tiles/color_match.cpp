#include "tiles/color_match.h"

#include <algorithm>

namespace korvane {

std::optional<ColorMatch> ColorMatchNamed(std::string_view name) {
    if (name == "exact") return ColorMatch::Exact;
    if (name == "gba") return ColorMatch::Gba;
    return std::nullopt;
}

TColor MatchKey(TColor colour, ColorMatch mode) {
    if (mode == ColorMatch::Exact) return colour;
    return static_cast<TColor>(static_cast<std::uint32_t>(colour) & 0xFFF8F8F8u);
}

ColorMatcher::ColorMatcher(const TRomPalette& palette, std::uint32_t limit, ColorMatch mode) : mode_(mode) {
    const std::size_t count = std::min<std::size_t>({palette.Count, palette.Colors.size(), limit});
    first_.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        first_.try_emplace(MatchKey(palette.Colors[i], mode_), static_cast<std::uint16_t>(i));
}

std::uint16_t ColorMatcher::IndexOf(TColor colour) const {
    const auto found = first_.find(MatchKey(colour, mode_));
    return found == first_.end() ? 0 : found->second;
}

}  // namespace korvane

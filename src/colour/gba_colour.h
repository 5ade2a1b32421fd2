// Colours as the GBA shows them, and the rules that turn a picture's colours
// into palette indices.
//
// A GBA colour has 5 bits a channel: red in bits 0-4, green 5-9, blue 10-14.
// It is shown as the 8-bit channel (c << 3) | (c >> 2), the widening every
// palette reader here uses. An 8-bit channel c becomes 5 bits by one of two
// rules, which the field uses both:
//   shift  c >> 3                     (the default)
//   round  (c x 31 + 127) / 255       (the nearest of the 32 levels)
// Either gives back c for every widened 5-bit channel, so a GBA colour that
// is exported and imported again comes back to itself under both.
//
// Matching (colour/nearest.h): the distance of two colours is the squared
// distance in RGB after each channel has been reduced to 5 bits; a colour
// takes the nearest palette entry, the lowest index among equals.
//
// Transparency: a pixel with alpha 0 takes the transparent index (0 unless
// the user names another) whatever its colour.
//
// Quantization (colour/quantize.h): the palette that minimises the squared
// distance summed over the picture's opaque pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "tiles/color.h"

namespace korvane {

enum class Rounding { Shift, Round };

// "shift" or "round"; nothing for any other text.
std::optional<Rounding> RoundingNamed(std::string_view name);

// 15 bits: red in bits 0-4, green 5-9, blue 10-14.
using Gba15 = std::uint16_t;

inline constexpr std::uint32_t kGbaColourCount = 1u << 15;

constexpr std::uint8_t Channel5(std::uint8_t c, Rounding rounding) {
    return rounding == Rounding::Shift ? static_cast<std::uint8_t>(c >> 3)
                                       : static_cast<std::uint8_t>((c * 31u + 127u) / 255u);
}
constexpr std::uint8_t Channel8(std::uint8_t c5) { return static_cast<std::uint8_t>(c5 << 3 | c5 >> 2); }

// The high byte is not read.
constexpr Gba15 ToGba15(TColor colour, Rounding rounding) {
    return static_cast<Gba15>(Channel5(RedOf(colour), rounding) | Channel5(GreenOf(colour), rounding) << 5 |
                              Channel5(BlueOf(colour), rounding) << 10);
}
constexpr TColor FromGba15(Gba15 gba) {
    return RgbColor(Channel8(gba & 31), Channel8(gba >> 5 & 31), Channel8(gba >> 10 & 31));
}

// Squared distance of two GBA colours, at most 3 x 31^2.
constexpr std::uint32_t Distance5(Gba15 a, Gba15 b) {
    const int dr = (a & 31) - (b & 31), dg = (a >> 5 & 31) - (b >> 5 & 31), db = (a >> 10 & 31) - (b >> 10 & 31);
    return static_cast<std::uint32_t>(dr * dr + dg * dg + db * db);
}

}  // namespace korvane

#pragma once

#include <cstdint>

namespace korvane {

// A colour: red in the lowest byte, then green, then blue; the highest byte is
// 0 for an ordinary colour. Read in hexadecimal it is $BBGGRR.
using TColor = std::int32_t;

inline constexpr TColor kWhite = 0x00FFFFFF;
// What a picture gives for a position outside it: all 32 bits set, which no
// ordinary colour is.
inline constexpr TColor kNoPixel = -1;

inline constexpr TColor RgbColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return static_cast<TColor>(static_cast<std::uint32_t>(blue) << 16 | static_cast<std::uint32_t>(green) << 8 | red);
}
inline constexpr std::uint8_t RedOf(TColor c) { return static_cast<std::uint8_t>(c); }
inline constexpr std::uint8_t GreenOf(TColor c) { return static_cast<std::uint8_t>(c >> 8); }
inline constexpr std::uint8_t BlueOf(TColor c) { return static_cast<std::uint8_t>(c >> 16); }

}  // namespace korvane

// The twelve shapes of a GBA sprite, in pixels: square 8x8 to 64x64, wide
// 16x8, 32x8, 32x16, 64x32, tall 8x16, 8x32, 16x32, 32x64. A sprite's tiles
// follow each other row by row (one-dimensional order), so N sprites of one
// shape are N blocks of W/8 x H/8 tiles of 8x8, drawn side by side.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvane {

struct SpriteShape {
    std::uint32_t width = 8;
    std::uint32_t height = 8;
    std::string Name() const { return std::to_string(width) + "x" + std::to_string(height); }
    bool operator==(const SpriteShape&) const = default;
};

std::span<const SpriteShape> SpriteShapes();

// "WxH" of one of the twelve shapes; nothing for any other text.
std::optional<SpriteShape> SpriteShapeNamed(std::string_view name);

// The shape whose geometry this is (tiles of 8x8, one row of blocks of
// W/8 x H/8 tiles), or nothing.
std::optional<SpriteShape> SpriteShapeOf(std::uint32_t tileW, std::uint32_t tileH, std::uint32_t colNum,
                                         std::uint32_t rowNum, std::uint32_t blockRows);

}  // namespace korvane

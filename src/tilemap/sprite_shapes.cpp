/*
 * Holds the fixed table of sprite sizes and looks a size up by its text or by its tile geometry;
 * both lookups scan the table and return a copy of the match, or nothing.
 */
#include "tilemap/sprite_shapes.h"

#include <array>

namespace korvane {

namespace {

constexpr std::array<SpriteShape, 12> kShapes = {{{8, 8},
                                                   {16, 16},
                                                   {32, 32},
                                                   {64, 64},
                                                   {16, 8},
                                                   {32, 8},
                                                   {32, 16},
                                                   {64, 32},
                                                   {8, 16},
                                                   {8, 32},
                                                   {16, 32},
                                                   {32, 64}}};

}  // namespace

// The span views a constant table, so it stays valid for the whole run.
std::span<const SpriteShape> SpriteShapes() { return kShapes; }

std::optional<SpriteShape> SpriteShapeNamed(std::string_view name) {
    for (const SpriteShape& shape : kShapes)
        if (shape.Name() == name) return shape;
    // The text must match Name() exactly: "16x8" is found, while "16X8" and "016x8" are not.
    return std::nullopt;
}

std::optional<SpriteShape> SpriteShapeOf(std::uint32_t tileW, std::uint32_t tileH, std::uint32_t colNum,
                                         std::uint32_t rowNum, std::uint32_t blockRows) {
    // Columns and rows count tiles of 8 pixels, so 4 columns and 2 rows give 32x16, while 3
    // columns by 3 rows match no shape.
    if (tileW != 8 || tileH != 8 || blockRows != 1) return std::nullopt;
    for (const SpriteShape& shape : kShapes)
        if (shape.width == colNum * 8 && shape.height == rowNum * 8) return shape;
    return std::nullopt;
}

}  // namespace korvane

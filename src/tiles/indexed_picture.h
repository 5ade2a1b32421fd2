// A picture of palette indices, as an indexed picture file holds it.
#pragma once

#include <cstdint>
#include <vector>

#include "tiles/color.h"

namespace korvane {

struct IndexedPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> indices;  // width x height, row by row from the top
    std::vector<TColor> colours;        // the file's own colours; an index may pass them
    // The alpha of the first entries (a PNG's tRNS); an entry past them is opaque.
    std::vector<std::uint8_t> alphas;

    bool TransparentIndex(std::uint8_t index) const { return index < alphas.size() && alphas[index] == 0; }

    IndexedPicture() = default;
    // Every index 0. The caller bounds the size.
    IndexedPicture(std::uint32_t w, std::uint32_t h) : width(w), height(h), indices(std::size_t{w} * h, 0) {}

    std::uint8_t Index(std::uint32_t x, std::uint32_t y) const { return indices[std::size_t{y} * width + x]; }
    std::uint8_t& Index(std::uint32_t x, std::uint32_t y) { return indices[std::size_t{y} * width + x]; }

    bool operator==(const IndexedPicture&) const = default;
};

}  // namespace korvane

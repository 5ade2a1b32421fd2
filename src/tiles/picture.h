// A picture in memory: width x height colours, row by row from the top.
#pragma once

#include <cstdint>
#include <vector>

#include "tiles/color.h"

namespace korvane {

class Picture {
public:
    Picture() = default;
    // Every pixel white. The caller bounds the size; width * height colours
    // are allocated at once.
    Picture(std::uint32_t width, std::uint32_t height) : Picture(width, height, width, height) {}

    // A picture of width x height of which only the part of keptWidth x
    // keptHeight at the top-left corner is held, for a reader that needs no
    // more: the rest reads as kNoPixel, like a position outside.
    Picture(std::uint32_t width, std::uint32_t height, std::uint32_t keptWidth, std::uint32_t keptHeight)
        : width_(width),
          height_(height),
          keptWidth_(keptWidth < width ? keptWidth : width),
          keptHeight_(keptHeight < height ? keptHeight : height),
          pixels_(std::size_t{keptWidth_} * keptHeight_, kWhite) {}

    std::uint32_t Width() const { return width_; }
    std::uint32_t Height() const { return height_; }

    // kNoPixel for a position outside the picture.
    TColor Pixel(std::uint32_t x, std::uint32_t y) const {
        return x < keptWidth_ && y < keptHeight_ ? pixels_[Index(x, y)] : kNoPixel;
    }
    // A position outside the picture is left alone.
    void SetPixel(std::uint32_t x, std::uint32_t y, TColor colour) {
        if (x < keptWidth_ && y < keptHeight_) pixels_[Index(x, y)] = colour;
    }

    // The part held, at the top-left corner.
    std::uint32_t KeptWidth() const { return keptWidth_; }
    std::uint32_t KeptHeight() const { return keptHeight_; }

    // A pixel of alpha 0 in its file, which takes the transparent index
    // whatever its colour. Nothing is held for a picture without one.
    bool Transparent(std::uint32_t x, std::uint32_t y) const {
        return !transparent_.empty() && x < keptWidth_ && y < keptHeight_ && transparent_[Index(x, y)] != 0;
    }
    void SetTransparent(std::uint32_t x, std::uint32_t y) {
        if (x >= keptWidth_ || y >= keptHeight_) return;
        if (transparent_.empty()) transparent_.assign(pixels_.size(), 0);
        transparent_[Index(x, y)] = 1;
    }
    bool HasTransparency() const { return !transparent_.empty(); }

    bool operator==(const Picture&) const = default;

private:
    std::size_t Index(std::uint32_t x, std::uint32_t y) const { return std::size_t{y} * keptWidth_ + x; }

    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint32_t keptWidth_ = 0;
    std::uint32_t keptHeight_ = 0;
    std::vector<TColor> pixels_;
    std::vector<std::uint8_t> transparent_;  // empty, or one a pixel held
};

}  // namespace korvane

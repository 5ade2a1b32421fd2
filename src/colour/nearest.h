// The nearest palette entry of a colour (colour/gba_colour.h): least squared
// distance after 5-bit reduction, the lowest index among equals.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "colour/gba_colour.h"

namespace korvane {

class NearestMatcher {
public:
    struct Found {
        std::uint16_t index = 0;
        std::uint32_t distance = 0;  // Distance5, 0 when the GBA shows the entry's colour
    };

    // entries: the ones a pixel can name, at least one. Their high bytes are
    // not read.
    NearestMatcher(std::span<const TColor> entries, Rounding rounding);

    // Each of the 32,768 GBA colours is looked up once, when it is first met.
    Found Find(TColor colour) const { return Find(ToGba15(colour, rounding_)); }
    Found Find(Gba15 colour) const;

    // Whether entry index lies at the least distance from colour, as a tie
    // that the lowest index won.
    bool IsNearest(std::uint16_t index, TColor colour) const;

private:
    std::vector<Gba15> entries_;
    Rounding rounding_;
    static constexpr std::uint32_t kUnknown = 0xFFFFFFFF;
    mutable std::vector<std::uint32_t> memo_;  // index | distance << 16
};

}  // namespace korvane

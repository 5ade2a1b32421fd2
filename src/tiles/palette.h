// A palette as the pixels are converted through it: up to 256 colours, and
// the lookup from a colour back to its index. Reading one from a file is
// the palettes' part.
#pragma once

#include <cstdint>
#include <vector>

#include "tiles/color.h"

namespace korvane {

struct TRomPalette {
    std::uint16_t Count = 0;
    std::vector<TColor> Colors;  // exactly Count entries
};

// The colour of an entry that a palette source does not give.
inline constexpr TColor kMissingPaletteColor = 0xFFFFFE;

// The index of the first entry equal to colour in all 32 bits, or 0.
// palette.Count must be at least 1.
std::uint16_t ColorIndex(const TRomPalette& palette, TColor colour);

// The same among the first `limit` entries only: the ones that a pixel of a
// given bit depth can name.
std::uint16_t ColorIndex(const TRomPalette& palette, TColor colour, std::uint32_t limit);

// ColorIndex among the first `limit` entries for many colours: a table from
// colour to first index built once per palette, so that a picture of
// millions of distinct colours costs one probe or two per pixel, as one of
// a few colours does. It also tells whether a colour is held more than once
// or not at all.
class PaletteLookup {
public:
    enum class Match : std::uint8_t { None, Once, Several };
    struct Found {
        std::uint16_t index = 0;  // 0 when Match::None
        Match match = Match::None;
    };

    PaletteLookup(const TRomPalette& palette, std::uint32_t limit);

    Found Find(TColor colour) const {
        for (std::uint32_t slot = Slot(colour);; slot = (slot + 1) & kMask) {
            const Entry& e = table_[slot];
            if (e.found.match == Match::None) return {};
            if (e.colour == colour) return e.found;
        }
    }

private:
    // 256 colours at most fill it by half, so a miss ends at an empty slot soon.
    static constexpr std::uint32_t kSize = 512, kMask = kSize - 1;
    static std::uint32_t Slot(TColor colour) {
        return (static_cast<std::uint32_t>(colour) * 0x9E3779B1u) >> 23;  // the top 9 bits
    }
    struct Entry {
        TColor colour = 0;
        Found found;  // Match::None marks an empty slot
    };
    Entry table_[kSize];
};

}  // namespace korvane

/*
 * Finds the first palette index of a colour, either by a scan per query or through a hash table
 * filled once, and both give index 0 for a miss.
 */
#include "tiles/palette.h"

#include <algorithm>

namespace korvane {

std::uint16_t ColorIndex(const TRomPalette& palette, TColor colour) {
    return ColorIndex(palette, colour, palette.Count);
}

PaletteLookup::PaletteLookup(const TRomPalette& palette, std::uint32_t limit) {
    const std::size_t count = std::min<std::size_t>({palette.Count, palette.Colors.size(), limit});
    for (std::size_t i = 0; i < count; ++i) {
        const TColor colour = palette.Colors[i];
        // Probes onward from the hashed slot, wrapping from 511 to 0, until it meets an empty slot
        // or the same colour. Find walks the same path, so entries must never move.
        for (std::uint32_t slot = Slot(colour);; slot = (slot + 1) & kMask) {
            Entry& e = table_[slot];
            if (e.found.match == Match::None) {
                e.colour = colour;
                e.found = {static_cast<std::uint16_t>(i), Match::Once};
                break;
            }
            if (e.colour == colour) {
                e.found.match = Match::Several;  // the first index stays
                break;
            }
        }
    }
}

std::uint16_t ColorIndex(const TRomPalette& palette, TColor colour, std::uint32_t limit) {
    const std::size_t count = std::min<std::size_t>({palette.Count, palette.Colors.size(), limit});
    for (std::size_t i = 0; i < count; ++i)
        if (palette.Colors[i] == colour) return static_cast<std::uint16_t>(i);
    // Index 0 may also be a real hit; only PaletteLookup's match tells the two apart.
    return 0;
}

}  // namespace korvane

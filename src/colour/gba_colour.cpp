/*
 * Maps a rounding rule's exact, case-sensitive name to its enum value, or nothing.
 */
#include "colour/gba_colour.h"

namespace korvane {

std::optional<Rounding> RoundingNamed(std::string_view name) {
    if (name == "shift") return Rounding::Shift;
    if (name == "round") return Rounding::Round;
    return std::nullopt;
}

}  // namespace korvane

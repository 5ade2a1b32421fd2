/*
 * Answers nearest-entry queries on a palette reduced once to 5 bits, filling a table over all
 * 32,768 colours as they are met, so the const Find writes shared state.
 */
#include "colour/nearest.h"

#include "text/error.h"

namespace korvane {

NearestMatcher::NearestMatcher(std::span<const TColor> entries, Rounding rounding)
    : rounding_(rounding), memo_(kGbaColourCount, kUnknown) {
    if (entries.empty()) throw Error("A palette without colours matches no colour");
    entries_.reserve(entries.size());
    for (TColor c : entries) entries_.push_back(ToGba15(c, rounding));
}

NearestMatcher::Found NearestMatcher::Find(Gba15 colour) const {
    std::uint32_t& known = memo_[colour & 0x7FFF];
    if (known == kUnknown) {
        std::uint32_t best = 0, bestDistance = UINT32_MAX;
        for (std::uint32_t i = 0; i < entries_.size() && bestDistance > 0; ++i) {
            const std::uint32_t d = Distance5(colour, entries_[i]);
            if (d < bestDistance) best = i, bestDistance = d;
        }
        // The distance, at most 2883, fills the high half, so a packed result never equals
        // kUnknown; the index must fit 16 bits.
        known = best | bestDistance << 16;
    }
    return {static_cast<std::uint16_t>(known & 0xFFFF), known >> 16};
}

bool NearestMatcher::IsNearest(std::uint16_t index, TColor colour) const {
    if (index >= entries_.size()) return false;
    const Gba15 gba = ToGba15(colour, rounding_);
    return Distance5(gba, entries_[index]) == Find(gba).distance;
}

}  // namespace korvane

// The colour lookup through a palette.
#include <gtest/gtest.h>

#include <random>

#include "tiles/palette.h"

namespace korvane {
namespace {

// Entry 0 and a miss give the same answer: 10 stands at index 0 and 99 stands nowhere, and both
// return 0. Of the two entries holding 40, at 3 and 7, the lower one wins.
TEST(ColorIndex, GivesTheFirstEqualEntryOrZero) {
    TRomPalette p;
    p.Count = 8;
    p.Colors = {10, 11, 12, 40, 14, 15, 16, 40};
    EXPECT_EQ(ColorIndex(p, 40), 3);
    EXPECT_EQ(ColorIndex(p, 10), 0);
    EXPECT_EQ(ColorIndex(p, 99), 0);
    EXPECT_EQ(ColorIndex(p, 16), 6);
    EXPECT_EQ(ColorIndex(p, 16, 4), 0);  // beyond the entries a bit depth can name
    EXPECT_EQ(ColorIndex(p, 40, 4), 3);
}

TEST(PaletteLookup, AgreesWithColorIndexAndCountsTheEntriesOfAColour) {
    // Few distinct colours, so that entries repeat and slots collide; the
    // colours looked up include every entry, neighbours and kNoPixel.
    std::mt19937 random(9);
    for (int round = 0; round < 200; ++round) {
        TRomPalette palette;
        palette.Count = static_cast<std::uint16_t>(1u << (1 + round % 8));
        // With 1 distinct colour the whole palette is one repeated value, and with as many as
        // Count most entries can differ, so all three kinds of match come up.
        const std::uint32_t distinct = 1 + random() % palette.Count;
        for (std::uint32_t i = 0; i < palette.Count; ++i)
            palette.Colors.push_back(static_cast<TColor>((random() % distinct) * 0x01000193u));
        if (round % 7 == 0) palette.Colors[random() % palette.Count] = kNoPixel;
        // Every third round searches only the first half. Colours from the second half are still
        // looked up, and must not be counted from there.
        const std::uint32_t limit = round % 3 == 0 ? palette.Count / 2 : palette.Count;
        const PaletteLookup lookup(palette, limit);
        std::vector<TColor> probes = {kNoPixel, 0};
        for (TColor c : palette.Colors) probes.insert(probes.end(), {c, c + 1, c ^ 0x01000000});
        for (TColor c : probes) {
            const auto found = lookup.Find(c);
            const auto held = std::count(palette.Colors.begin(), palette.Colors.begin() + limit, c);
            // The index alone cannot tell a miss from a hit on entry 0, so the match is checked
            // against a plain count over the same first entries.
            EXPECT_EQ(found.index, ColorIndex(palette, c, limit)) << round << " " << c;
            EXPECT_EQ(found.match, held == 0   ? PaletteLookup::Match::None
                                   : held == 1 ? PaletteLookup::Match::Once
                                               : PaletteLookup::Match::Several)
                << round << " " << c;
        }
    }
}

}  // namespace
}  // namespace korvane

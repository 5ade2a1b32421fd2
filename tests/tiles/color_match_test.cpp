// Colour matching: exact compares all 32 bits, gba only what a 15-bit colour
// keeps, and either way the first matching entry wins.
#include <gtest/gtest.h>

#include "tiles/color_match.h"

namespace korvane {
namespace {

TRomPalette PaletteOf(std::vector<TColor> colours) {
    TRomPalette p;
    p.Count = static_cast<std::uint16_t>(colours.size());
    p.Colors = std::move(colours);
    return p;
}

TEST(ColorMatcher, FindsTheFirstEntryThatMatchesInItsMode) {
    // Entry 2 is entry 1 with other low bits; entry 4 repeats entry 3.
    const TRomPalette palette = PaletteOf({0x000000, 0x10F8F8, 0x17FFFF, 0x0000FF, 0x0000FF, 0x01FF0000, 0x123456});
    const struct {
        ColorMatch mode;
        TColor colour;
        std::uint16_t index;
    } cases[] = {
        {ColorMatch::Exact, 0x0000FF, 3},    // a repeated colour takes its first entry
        {ColorMatch::Exact, 0x17FFFF, 2},
        {ColorMatch::Exact, 0x10F8F9, 0},    // off by one bit: no entry
        {ColorMatch::Exact, 0x01FF0000, 5},  // the high byte is compared too
        {ColorMatch::Exact, 0xFF0000, 0},
        {ColorMatch::Gba, 0x17FFFF, 1},      // same top 5 bits as entry 1, which comes first
        {ColorMatch::Gba, 0x10F8F8, 1},
        {ColorMatch::Gba, 0x0703FA, 3},      // every channel off in its low 3 bits
        {ColorMatch::Gba, 0x0000F8, 3},      // lost its low 3 bits
        {ColorMatch::Gba, 0x0000FB, 3},      // gained others
        {ColorMatch::Gba, 0x01FF0007, 5},    // high byte equal, channels equal at 5 bits
        {ColorMatch::Gba, 0xFF0007, 0},      // high byte differs
        {ColorMatch::Gba, 0x08FFFF, 0},      // blue 08 is 1 at 5 bits, entry 1 has 2
        {ColorMatch::Gba, kNoPixel, 0},      // outside the picture: nothing matches
    };
    for (const auto& c : cases) {
        const ColorMatcher matcher(palette, 256, c.mode);
        EXPECT_EQ(matcher.IndexOf(c.colour), c.index) << std::hex << c.colour << " mode " << int(c.mode);
    }
}

TEST(ColorMatcher, LooksOnlyAmongTheFirstLimitEntries) {
    const TRomPalette palette = PaletteOf({1, 2, 3, 4, 5});
    EXPECT_EQ(ColorMatcher(palette, 5, ColorMatch::Exact).IndexOf(5), 4);
    EXPECT_EQ(ColorMatcher(palette, 4, ColorMatch::Exact).IndexOf(5), 0);
    EXPECT_EQ(ColorMatcher(palette, 4, ColorMatch::Exact).IndexOf(4), 3);
}

TEST(ColorMatcher, NamesOfTheModes) {
    EXPECT_EQ(ColorMatchNamed("exact"), ColorMatch::Exact);
    EXPECT_EQ(ColorMatchNamed("gba"), ColorMatch::Gba);
    EXPECT_EQ(ColorMatchNamed("GBA"), std::nullopt);
    EXPECT_EQ(ColorMatchNamed(""), std::nullopt);
}

}  // namespace
}  // namespace korvane

// Colour matching of the import: exact compares all 32 bits, gba only what a
// 15-bit colour keeps, and either way the first matching entry wins.
#include <gtest/gtest.h>

#include "tiles/color_match.h"
#include "tiles/tile_import.h"

namespace korvane {
namespace {

TEST(ColorMatch, TheImportFindsTheFirstEntryThatMatchesInItsMode) {
    // Entry 2 is entry 1 with other low bits; entry 4 repeats entry 3.
    TRomPalette palette;
    palette.Colors = {0x000000, 0x10F8F8, 0x17FFFF, 0x0000FF, 0x0000FF, 0x01FF0000, 0x123456};
    palette.Count = static_cast<std::uint16_t>(palette.Colors.size());
    const struct {
        ColorMatch mode;
        TColor colour;
        std::uint8_t index;
        bool repeated;
    } cases[] = {
        {ColorMatch::Exact, 0x0000FF, 3, true},    // a repeated colour takes its first entry
        {ColorMatch::Exact, 0x17FFFF, 2, false},
        {ColorMatch::Exact, 0x10F8F9, 0, false},   // off by one bit: no entry
        {ColorMatch::Exact, 0x01FF0000, 5, false}, // the high byte is compared too
        {ColorMatch::Exact, 0xFF0000, 0, false},
        {ColorMatch::Gba, 0x17FFFF, 1, true},      // same top 5 bits as entry 1, which comes first
        {ColorMatch::Gba, 0x0703FA, 3, true},      // every channel off in its low 3 bits
        {ColorMatch::Gba, 0x0000F8, 3, true},      // lost its low 3 bits
        {ColorMatch::Gba, 0x01FF0007, 5, false},   // high byte equal, channels equal at 5 bits
        {ColorMatch::Gba, 0xFF0007, 0, false},     // high byte differs
        {ColorMatch::Gba, 0x08FFFF, 0, false},     // blue 08 is 1 at 5 bits, entry 1 has 2
        {ColorMatch::Gba, 0x123450, 6, false},
    };
    for (const auto& c : cases) {
        Picture picture(1, 1);
        picture.SetPixel(0, 0, c.colour);
        PixelIndexReport report;
        const auto data = PackPixelIndices(picture, {1, 1, 1, 1, 1, 1, 8}, palette, &report, c.mode);
        EXPECT_EQ(data, std::vector<std::uint8_t>{c.index}) << std::hex << c.colour << " mode " << int(c.mode);
        EXPECT_EQ(report.repeated, c.repeated ? 1u : 0u) << std::hex << c.colour;
        EXPECT_EQ(report.unmatched, c.index == 0 && c.colour != 0 ? 1u : 0u) << std::hex << c.colour;
    }
}

TEST(ColorMatch, OnlyTheEntriesThatTheDepthCanNameAndNothingOutsideThePicture) {
    TRomPalette palette;
    palette.Colors = {0x000008, 0x0000F8, 0x00F800};
    palette.Count = 3;
    Picture picture(3, 1);
    picture.SetPixel(0, 0, 0x0000FF);
    picture.SetPixel(1, 0, 0x00FF00);  // entry 2: beyond what 1 bit names
    picture.SetPixel(2, 0, 0x00000F);
    // The fourth place lies outside the picture.
    EXPECT_EQ(PackPixelIndices(picture, {4, 1, 1, 1, 1, 1, 2}, palette, nullptr, ColorMatch::Gba),
              std::vector<std::uint8_t>{0x01 | 0x02 << 2});
    EXPECT_EQ(PackPixelIndices(picture, {8, 1, 1, 1, 1, 1, 1}, palette, nullptr, ColorMatch::Gba),
              std::vector<std::uint8_t>{0x01});
}

TEST(ColorMatch, NamesOfTheModes) {
    EXPECT_EQ(ColorMatchNamed("exact"), ColorMatch::Exact);
    EXPECT_EQ(ColorMatchNamed("gba"), ColorMatch::Gba);
    EXPECT_EQ(ColorMatchNamed("GBA"), std::nullopt);
    EXPECT_EQ(ColorMatchNamed(""), std::nullopt);
}

}  // namespace
}  // namespace korvane

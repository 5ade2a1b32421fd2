// Colour matching of the import: exact compares all 32 bits, gba only what a
// 15-bit colour keeps, and either way the first matching entry wins.
#include <gtest/gtest.h>

#include "tiles/color_match.h"
#include "text/error.h"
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

TEST(ColorMatch, EveryGbaColourComesBackAtEveryModeAndRounding) {
    // 128 palettes of 256 distinct GBA colours, widened as every palette
    // reader widens them; the picture holds each entry once, as the export
    // draws it.
    const TPictureGeometry g{16, 16, 1, 1, 1, 1, 8};
    for (ColorMatch match : {ColorMatch::Exact, ColorMatch::Gba, ColorMatch::Nearest})
        for (Rounding rounding : {Rounding::Shift, Rounding::Round})
            for (std::uint32_t first = 0; first < kGbaColourCount; first += 256) {
                TRomPalette palette;
                palette.Count = 256;
                Picture picture(16, 16);
                std::vector<std::uint8_t> expected;
                for (std::uint32_t i = 0; i < 256; ++i) {
                    // Spread each block over all channels, not one blue level at a time.
                    const auto gba = static_cast<Gba15>((first + i * 129) % kGbaColourCount);
                    palette.Colors.push_back(FromGba15(gba));
                    picture.SetPixel(i % 16, i / 16, FromGba15(gba));
                    expected.push_back(static_cast<std::uint8_t>(i));
                }
                PixelIndexReport report;
                const auto data = PackPixelIndices(picture, g, palette, &report,
                                                   ImportMatch{.match = match, .rounding = rounding});
                ASSERT_EQ(data, expected) << int(match) << " " << int(rounding) << " " << first;
                ASSERT_EQ(report.unmatched + report.repeated + report.inexact, 0u);
            }
}

TEST(ColorMatch, NearestTakesTheClosestEntryAndReportsHowFarItWas) {
    // At 5 bits: 0 = (0,0,0), 1 = (2,0,0), 2 = (0,2,0), 3 = (31,31,31), 4 repeats 1.
    TRomPalette palette;
    palette.Colors = {RgbColor(0, 0, 0), RgbColor(16, 0, 0), RgbColor(0, 16, 0), RgbColor(255, 255, 255),
                      RgbColor(16, 0, 0), RgbColor(0, 0, 255)};
    palette.Count = 6;
    const struct {
        TColor colour;
        Rounding rounding;
        std::uint8_t index;
    } cases[] = {
        {RgbColor(8, 8, 0), Rounding::Shift, 0},      // (1,1,0): a three-way tie, the lowest wins
        {RgbColor(24, 0, 0), Rounding::Shift, 1},     // (3,0,0): entry 1, not its repeat 4
        {RgbColor(15, 15, 15), Rounding::Shift, 0},   // (1,1,1)
        {RgbColor(15, 15, 15), Rounding::Round, 1},   // (2,2,2): entries 1 and 2 tie
        {RgbColor(200, 200, 200), Rounding::Shift, 3},
        {RgbColor(0, 0, 0xFF), Rounding::Shift, 0},   // blue is entry 5, which 2 bpp cannot name
        {RgbColor(0x07, 0x07, 0x07), Rounding::Shift, 0},  // black to the GBA: exact
    };
    for (const auto& c : cases) {
        Picture picture(1, 1);
        picture.SetPixel(0, 0, c.colour);
        PixelIndexReport report;
        const auto data = PackPixelIndices(picture, {4, 1, 1, 1, 1, 1, 2}, palette, &report,
                                           ImportMatch{.match = ColorMatch::Nearest, .rounding = c.rounding});
        EXPECT_EQ(data, std::vector<std::uint8_t>{c.index}) << std::hex << c.colour;
        EXPECT_EQ(report.unmatched, 0u);
    }
    // Counts over a picture: the pixels that were not exact, the largest distance,
    // and a place outside the picture counted in nothing.
    Picture picture(3, 1);
    picture.SetPixel(0, 0, RgbColor(8, 8, 0));       // distance 2
    picture.SetPixel(1, 0, RgbColor(0, 0, 40));      // (0,0,5): black at 25, the nearest of 4 entries
    picture.SetPixel(2, 0, RgbColor(255, 255, 250)); // exact at 5 bits
    PixelIndexReport report;
    EXPECT_EQ(PackPixelIndices(picture, {4, 1, 1, 1, 1, 1, 2}, palette, &report, ImportMatch{.match = ColorMatch::Nearest}),
              std::vector<std::uint8_t>{0x00 | 0 << 2 | 3 << 4 | 0 << 6});
    EXPECT_EQ(report.inexact, 2u);
    EXPECT_EQ(report.largestDistance, 25u);
}

TEST(ColorMatch, TransparentPixelsAndPreferredIndicesAndRepeatedEntriesNamed) {
    // Entries 1, 3 and 6 hold one colour, 2 and 5 another.
    TRomPalette palette;
    palette.Colors = {0, 0x0000F8, 0x00F800, 0x0000F8, 0xF80000, 0x00F800, 0x0000F8, 0xFFFFFF};
    palette.Count = 8;
    Picture picture(4, 2);
    for (std::uint32_t x = 0; x < 4; ++x) picture.SetPixel(x, 0, 0x0000FF);  // entry 1 at 5 bits
    picture.SetPixel(0, 1, 0x00F800);
    picture.SetPixel(1, 1, 0xF80000);
    picture.SetPixel(2, 1, 0x0000F8);
    picture.SetPixel(3, 1, 0xFFFFFF);
    picture.SetTransparent(3, 1);  // white, but transparent
    // The earlier export: its indices where the colours still match; (1, 1) is
    // now blue where the export had entry 2, and index 9 lies past 3 bpp.
    IndexedPicture earlier(4, 2);
    earlier.indices = {3, 6, 1, 9, 5, 2, 6, 0};
    const TPictureGeometry g{4, 2, 1, 1, 1, 1, 8};
    for (ColorMatch match : {ColorMatch::Gba, ColorMatch::Nearest}) {
        PixelIndexReport report;
        const auto data = PackPixelIndices(picture, {4, 2, 1, 1, 1, 1, 3}, palette, &report,
                                           ImportMatch{.match = match, .transparentIndex = 7, .prefer = &earlier});
        EXPECT_EQ(data, (std::vector<std::uint8_t>{3 | 6 << 3, 1 | 1 << 3, 5 | 4 << 3, 6 | 7 << 3})) << int(match);
        EXPECT_EQ(report.transparent, 1u);
        EXPECT_EQ(report.preferred, 5u);
        EXPECT_EQ(report.repeated, 1u);  // (3, 0): index 9 cannot be kept
        EXPECT_EQ(report.repeatedEntries, (std::vector<std::vector<std::uint16_t>>{{1, 3, 6}}));
        EXPECT_EQ(report.unmatched, 0u);

        // Without the export: every repeat takes its first entry, and both groups are named.
        report = {};
        EXPECT_EQ(PackPixelIndices(picture, g, palette, &report, ImportMatch{.match = match}),
                  (std::vector<std::uint8_t>{1, 1, 1, 1, 2, 4, 1, 0}));
        EXPECT_EQ(report.repeated, 6u);
        EXPECT_EQ(report.repeatedEntries, (std::vector<std::vector<std::uint16_t>>{{1, 3, 6}, {2, 5}}));
    }
    EXPECT_THROW(PackPixelIndices(picture, {4, 2, 1, 1, 1, 1, 2}, palette, nullptr, ImportMatch{.transparentIndex = 4}),
                 Error);
}

TEST(ColorMatch, NamesOfTheModes) {
    EXPECT_EQ(ColorMatchNamed("exact"), ColorMatch::Exact);
    EXPECT_EQ(ColorMatchNamed("gba"), ColorMatch::Gba);
    EXPECT_EQ(ColorMatchNamed("nearest"), ColorMatch::Nearest);
    EXPECT_EQ(ColorMatchNamed("GBA"), std::nullopt);
    EXPECT_EQ(ColorMatchNamed(""), std::nullopt);
}

}  // namespace
}  // namespace korvane

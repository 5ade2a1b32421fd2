// The 5-bit rules, the nearest entry, and palettes made for a picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <set>

#include "colour/gba_colour.h"
#include "colour/nearest.h"
#include "colour/quantize.h"
#include "text/error.h"

namespace korvane {
namespace {

TEST(GbaColour, EveryLevelComesBackUnderBothRoundingRules) {
    for (Rounding r : {Rounding::Shift, Rounding::Round})
        for (int c = 0; c < 32; ++c) EXPECT_EQ(Channel5(Channel8(static_cast<std::uint8_t>(c)), r), c);
    // Where the rules part: shift drops the low bits, round goes to the nearest level.
    EXPECT_EQ(Channel5(0x07, Rounding::Shift), 0);
    EXPECT_EQ(Channel5(0x07, Rounding::Round), 1);
    EXPECT_EQ(Channel5(0xFB, Rounding::Shift), 31);
    EXPECT_EQ(Channel5(0xF3, Rounding::Shift), 30);
    EXPECT_EQ(Channel5(0x0F, Rounding::Shift), 1);
    EXPECT_EQ(Channel5(0x0F, Rounding::Round), 2);
    EXPECT_EQ(Channel5(0xFF, Rounding::Round), 31);
    EXPECT_EQ(Channel5(0x04, Rounding::Round), 0);
    EXPECT_EQ(Channel5(0x05, Rounding::Round), 1);
}

TEST(Nearest, TheLeastDistanceAtFiveBitsAndTheLowestIndexAmongEquals) {
    const std::vector<TColor> entries = {
        RgbColor(0, 0, 0),       // 0
        RgbColor(16, 0, 0),      // 1: red 2 at 5 bits
        RgbColor(0, 16, 0),      // 2: green 2, as far from (1,1,0) as entry 1
        RgbColor(255, 255, 255), // 3
        RgbColor(16, 0, 0),      // 4: entry 1 again
        0x7F000000 | RgbColor(240, 240, 240),  // 5: 30,30,30 and a high byte, which is not read
    };
    const struct {
        TColor colour;
        Rounding rounding;
        std::uint16_t index;
        std::uint32_t distance;
    } cases[] = {
        {RgbColor(7, 7, 7), Rounding::Shift, 0, 0},      // low bits: still black to the GBA
        {RgbColor(7, 7, 7), Rounding::Round, 0, 3},      // rounds to 1,1,1
        {RgbColor(8, 8, 0), Rounding::Shift, 0, 2},      // 1,1,0: entries 0, 1 and 2 all at 2
        {RgbColor(16, 0, 0), Rounding::Shift, 1, 0},     // repeated in 4: the lower index
        {RgbColor(24, 8, 0), Rounding::Shift, 1, 2},     // 3,1,0: entry 1 at 1+1, entry 2 at 9+1
        {RgbColor(8, 16, 8), Rounding::Shift, 2, 2},
        {RgbColor(255, 255, 255), Rounding::Shift, 3, 0},
        {RgbColor(0xFB, 0xFB, 0xFB), Rounding::Shift, 3, 0},
        {RgbColor(0xF3, 0xF3, 0xF3), Rounding::Shift, 5, 0},   // 30,30,30
        {RgbColor(15, 15, 15), Rounding::Shift, 0, 3},         // 1,1,1: entries 0, 1 and 2 at 3
        {RgbColor(15, 15, 15), Rounding::Round, 1, 8},         // 2,2,2: entries 1 and 2 at 8, black at 12
        {RgbColor(0xF7, 0xFF, 0xFF), Rounding::Shift, 3, 1},   // 30,31,31: 3 at 1, 5 at 2
    };
    for (const auto& c : cases) {
        const NearestMatcher matcher(entries, c.rounding);
        const auto found = matcher.Find(c.colour);
        EXPECT_EQ(found.index, c.index) << std::hex << c.colour;
        EXPECT_EQ(found.distance, c.distance) << std::hex << c.colour;
        EXPECT_TRUE(matcher.IsNearest(found.index, c.colour));
    }
    const NearestMatcher matcher(entries, Rounding::Shift);
    EXPECT_TRUE(matcher.IsNearest(4, RgbColor(16, 0, 0)));   // a tie that index 1 won
    EXPECT_TRUE(matcher.IsNearest(2, RgbColor(8, 8, 0)));
    EXPECT_FALSE(matcher.IsNearest(3, RgbColor(8, 8, 0)));
    EXPECT_FALSE(matcher.IsNearest(6, RgbColor(0, 0, 0)));   // no such entry
}

TEST(Nearest, AgreesWithAPlainSearchOverEveryGbaColour) {
    std::mt19937 random(7);
    std::vector<TColor> entries;
    for (int i = 0; i < 40; ++i) entries.push_back(static_cast<TColor>(random() & 0xFFFFFF));
    entries.push_back(entries[5]);
    for (Rounding r : {Rounding::Shift, Rounding::Round}) {
        const NearestMatcher matcher(entries, r);
        for (std::uint32_t g = 0; g < kGbaColourCount; g += 7) {
            std::uint32_t best = UINT32_MAX, index = 0;
            for (std::uint32_t i = 0; i < entries.size(); ++i) {
                const std::uint32_t d = Distance5(static_cast<Gba15>(g), ToGba15(entries[i], r));
                if (d < best) best = d, index = i;
            }
            const auto found = matcher.Find(FromGba15(static_cast<Gba15>(g)));
            ASSERT_EQ(found.index, index) << g;
            ASSERT_EQ(found.distance, best) << g;
        }
    }
}

Picture PictureOf(std::uint32_t w, std::uint32_t h, const std::vector<TColor>& pixels) {
    Picture p(w, h);
    for (std::uint32_t i = 0; i < pixels.size(); ++i) p.SetPixel(i % w, i / w, pixels[i]);
    return p;
}

TColor PaletteColourOf(const QuantizedPicture& q, std::uint32_t x, std::uint32_t y, std::uint32_t size) {
    const std::size_t cell = std::size_t{y / kBankCell} * q.cellsAcross + x / kBankCell;
    return q.palette[q.cellBanks[cell] * size + q.picture.Index(x, y)];
}

TEST(Quantize, FewEnoughColoursComeBackExactlyAndTransparentPixelsKeepTheirIndex) {
    // 15 colours with a high byte and low bits the GBA does not show, and
    // transparent pixels: the 16th entry goes to the transparent index.
    std::vector<TColor> pixels;
    for (int i = 0; i < 15; ++i) pixels.push_back(RgbColor(static_cast<std::uint8_t>(i * 16 + 3), 200, 7));
    Picture picture = PictureOf(5, 4, pixels);
    for (std::uint32_t x = 0; x < 5; ++x) picture.SetTransparent(x, 3);
    for (std::uint32_t transparent : {0u, 9u}) {
        const auto q = QuantizePicture(picture, {.bpp = 4, .transparentIndex = transparent});
        EXPECT_EQ(q.error, 0u);
        EXPECT_TRUE(q.transparentKept);
        ASSERT_EQ(q.palette.size(), 16u);
        for (std::uint32_t x = 0; x < 5; ++x) EXPECT_EQ(q.picture.Index(x, 3), transparent);
        for (std::uint32_t i = 0; i < 15; ++i) {
            EXPECT_NE(q.picture.Index(i % 5, i / 5), transparent);
            EXPECT_EQ(q.palette[q.picture.Index(i % 5, i / 5)], FromGba15(ToGba15(pixels[i], Rounding::Shift)));
        }
    }
    // 16 opaque colours fill all 16 entries; with keepFirst one entry is kept and the error is not 0.
    pixels.push_back(RgbColor(0, 0, 255));
    const Picture opaque = PictureOf(4, 4, pixels);
    EXPECT_EQ(QuantizePicture(opaque, {.bpp = 4}).error, 0u);
    const auto kept = QuantizePicture(opaque, {.bpp = 4, .keepFirst = true});
    EXPECT_GT(kept.error, 0u);
    for (std::uint8_t index : kept.picture.indices) EXPECT_NE(index, 0);
}

TEST(Quantize, TightGroupsTakeTheirMeansAndTheErrorIsWhatThePixelsCost) {
    // Four groups of GBA colours, each a centre and its six neighbours at one step.
    const std::array<int, 3> centres[] = {{4, 4, 4}, {27, 4, 10}, {10, 27, 4}, {20, 20, 27}};
    std::vector<TColor> pixels;
    for (const auto& c : centres) {
        const int steps[7][3] = {{0, 0, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        for (const auto& s : steps)
            pixels.push_back(FromGba15(static_cast<Gba15>((c[0] + s[0]) | (c[1] + s[1]) << 5 | (c[2] + s[2]) << 10)));
    }
    const Picture picture = PictureOf(7, 4, pixels);
    const auto q = QuantizePicture(picture, {.bpp = 2});
    std::set<TColor> got(q.palette.begin(), q.palette.end());
    for (const auto& c : centres)
        EXPECT_TRUE(got.count(FromGba15(static_cast<Gba15>(c[0] | c[1] << 5 | c[2] << 10)))) << c[0];
    EXPECT_EQ(q.error, 4u * 6u);
    std::uint64_t error = 0;
    for (std::uint32_t i = 0; i < pixels.size(); ++i)
        error += Distance5(ToGba15(pixels[i], Rounding::Shift), ToGba15(q.palette[q.picture.Index(i % 7, i / 7)], Rounding::Shift));
    EXPECT_EQ(error, q.error);
}

TEST(Quantize, BanksPackCellsExactlyWhenTheyFitAndServeEachPixelFromItsCellsBank) {
    // 4 x 2 cells, each of 15 colours of its own: four banks hold two cells each.
    std::mt19937 random(5);
    std::vector<std::vector<TColor>> cellColours(8);
    for (std::size_t c = 0; c < 8; ++c)
        for (int i = 0; i < 15; ++i) cellColours[c].push_back(FromGba15(static_cast<Gba15>(c * 4096 + i * 97 + 1)));
    cellColours[5] = cellColours[2];  // shares a bank for free
    Picture picture(32, 16);
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 32; ++x) {
            const std::size_t cell = (y / 8) * 4 + x / 8;
            picture.SetPixel(x, y, cellColours[cell][random() % 15]);
        }
    picture.SetTransparent(3, 3);
    const auto exact = QuantizePicture(picture, {.bpp = 4, .banks = 7});
    EXPECT_EQ(exact.error, 0u);
    ASSERT_EQ(exact.palette.size(), 7u * 16);
    EXPECT_EQ(exact.cellBanks[2], exact.cellBanks[5]);
    EXPECT_EQ(exact.picture.Index(3, 3), 0);
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 32; ++x)
            if (!picture.Transparent(x, y)) {
                EXPECT_EQ(PaletteColourOf(exact, x, y, 16), picture.Pixel(x, y));
            }

    // Too few banks: some error, and every pixel takes the nearest entry of its cell's bank.
    const auto tight = QuantizePicture(picture, {.bpp = 4, .banks = 3});
    EXPECT_GT(tight.error, 0u);
    std::uint64_t error = 0;
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 32; ++x) {
            if (picture.Transparent(x, y)) continue;
            const std::size_t bank = tight.cellBanks[(y / 8) * 4 + x / 8];
            const std::vector<TColor> entries(tight.palette.begin() + static_cast<std::ptrdiff_t>(bank * 16 + 1),
                                              tight.palette.begin() + static_cast<std::ptrdiff_t>(bank * 16 + 16));
            const auto nearest = NearestMatcher(entries, Rounding::Shift).Find(picture.Pixel(x, y));
            EXPECT_EQ(Distance5(ToGba15(PaletteColourOf(tight, x, y, 16), Rounding::Shift),
                                ToGba15(picture.Pixel(x, y), Rounding::Shift)),
                      nearest.distance);
            error += nearest.distance;
        }
    EXPECT_EQ(error, tight.error);
    // More banks never cost more here.
    EXPECT_LE(QuantizePicture(picture, {.bpp = 4, .banks = 5}).error, tight.error);
}

TEST(Quantize, RefusesWhatItCannotMake) {
    const Picture picture = PictureOf(1, 1, {0});
    EXPECT_THROW(QuantizePicture(picture, {.bpp = 0}), Error);
    EXPECT_THROW(QuantizePicture(picture, {.bpp = 9}), Error);
    EXPECT_THROW(QuantizePicture(picture, {.bpp = 8, .banks = 2}), Error);
    EXPECT_THROW(QuantizePicture(picture, {.bpp = 4, .banks = 17}), Error);
    EXPECT_THROW(QuantizePicture(picture, {.bpp = 2, .transparentIndex = 4}), Error);
}

}  // namespace
}  // namespace korvane

// Pixel indices straight from a stream and back into pixel bytes, at every
// depth: what a picture file that keeps indices needs to lose none.
#include <gtest/gtest.h>

#include "lz77/encoder.h"
#include "lz77/format.h"
#include "support/sample_data.h"
#include "support/temp_dir.h"
#include "text/error.h"
#include "tiles/tile_export.h"
#include "tiles/tile_indices.h"

namespace korvane {
namespace {

using testing::Bytes;
using testing::HexBytes;

// The defaults give one tile of one row, so a case can state its pixels as a single line. The
// counts not passed in stay 1, which leaves the tile order out of the small examples.
TPictureGeometry Geo(std::uint32_t bpp, std::uint32_t w, std::uint32_t h = 1, std::uint32_t c = 1) {
    return {w, h, c, 1, 1, 1, bpp};
}

std::vector<int> Row(const IndexedPicture& p, std::uint32_t y) {
    std::vector<int> row;
    for (std::uint32_t x = 0; x < p.width; ++x) row.push_back(p.Index(x, y));
    return row;
}

TEST(DecodePackedIndices, LaysOutEachDepthsPixels) {
    // The first pixel lies in the lowest bits: E4 is 11 10 01 00 in binary and reads 0, 1, 2, 3.
    // The packed count leaves out the four header bytes, so one flag byte and one literal make 2.
    // In the 12-pixel case the literal 1B and a copy of three bytes would give four bytes, but the
    // picture ends after three.
    const struct {
        TPictureGeometry g;
        const char* stream;
        std::vector<std::vector<int>> rows;
        std::uint32_t packed;
    } cases[] = {
        {Geo(1, 8), "10 01 00 00 00 81", {{1, 0, 0, 0, 0, 0, 0, 1}}, 2},
        {Geo(2, 4), "10 01 00 00 00 E4", {{0, 1, 2, 3}}, 2},
        {Geo(3, 4), "10 02 00 00 00 F5 C6", {{5, 6, 6, 0}}, 3},  // bits 6 and 7 are no pixel
        {Geo(4, 4), "10 02 00 00 00 21 43", {{1, 2, 3, 4}}, 3},
        {Geo(5, 2), "10 02 00 00 00 FF 21", {{31, 1}}, 3},       // bits above the depth are dropped
        {Geo(8, 4), "10 04 00 00 40 07 00 00", {{7, 7, 7, 7}}, 4},
        {Geo(2, 12), "10 03 00 00 40 1B 00 00", {{3, 2, 1, 0, 3, 2, 1, 0, 3, 2, 1, 0}}, 4},  // a copy counts bytes
        {Geo(8, 2, 2, 2), "10 08 00 00 00 00 01 02 03 04 05 06 07", {{0, 1, 4, 5}, {2, 3, 6, 7}}, 9},
    };
    for (const auto& c : cases) {
        const DecodedIndices d = DecodePackedIndices(HexBytes(c.stream), 0, c.g);
        EXPECT_EQ(d.packedCount, c.packed) << c.stream;
        ASSERT_EQ(d.picture.height, c.rows.size()) << c.stream;
        for (std::uint32_t y = 0; y < c.rows.size(); ++y) EXPECT_EQ(Row(d.picture, y), c.rows[y]) << c.stream;
    }
}

TEST(DecodePackedIndices, AgreesWithThePictureOfColoursAtFourAndEightBits) {
    TRomPalette palette;
    palette.Count = 256;
    // The 256 greys all differ, so equal colours in the final loop prove equal indices.
    for (int k = 0; k < 256; ++k) palette.Colors.push_back(0x010101 * k);
    const Bytes tiles = testing::TileGraphics(512);
    // The size field of the header stays 0. How much is unpacked therefore has to follow from the
    // geometry, and the same stream can serve both depths.
    Bytes rom = {0x10, 0, 0, 0};
    const Bytes body = PackLZ(tiles, false);
    rom.insert(rom.end(), body.begin(), body.end());
    for (std::uint32_t bpp : {4u, 8u}) {
        const TPictureGeometry g{8, 8, 2, 2, 2, 1, bpp};
        const DrawnPicture drawn = DrawPackedPicture(rom, 0, g, palette);
        const DecodedIndices indices = DecodePackedIndices(rom, 0, g);
        EXPECT_EQ(indices.packedCount, drawn.packedCount);
        // The export to PNG makes its indices from the stream it drew, decoding once.
        const DecodedIndices fromDrawn = IndicesOfPixelStream(drawn.stream, g);
        EXPECT_EQ(fromDrawn.picture.indices, indices.picture.indices) << bpp;
        EXPECT_EQ(fromDrawn.packedCount, indices.packedCount) << bpp;
        for (std::uint32_t y = 0; y < indices.picture.height; ++y)
            for (std::uint32_t x = 0; x < indices.picture.width; ++x)
                ASSERT_EQ(palette.Colors[indices.picture.Index(x, y)], drawn.picture.Pixel(x, y)) << bpp;
    }
}

TEST(DecodePackedIndices, RefusesWhatTheStreamCannotGive) {
    // Eight pixels at 4 bits need four bytes, but the first stream ends after the literal 21,
    // which is 2 pixels. The second opens with a copy one byte back, or 2 pixels, when nothing has
    // been written yet. Offset 1 leaves three bytes, too few for a header. 4097 x 4096 is
    // 16781312, just above the limit.
    const struct {
        TPictureGeometry g;
        const char* stream;
        std::int64_t offset;
        const char* message;
    } cases[] = {
        {Geo(4, 8), "10 04 00 00 00 21", 0, "runs past the end of the file (size 0x6) after 2 of the picture's 8"},
        {Geo(4, 8), "10 04 00 00 80 00 00", 0, "refers 2 pixels back at pixel 0"},
        {Geo(4, 8), "10 04 00 00", 1, "offset"},
        {Geo(9, 8), "10 04 00 00 00 00", 0, "Bits per pixel 9"},
        {Geo(8, 0), "10 04 00 00 00 00", 0, "between 1 and"},
        {TPictureGeometry{4097, 4096, 1, 1, 1, 1, 8}, "10 04 00 00 00 00", 0, "between 1 and 16777216 pixels"},
    };
    for (const auto& c : cases) {
        try {
            DecodePackedIndices(HexBytes(c.stream), c.offset, c.g);
            ADD_FAILURE() << c.stream;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(PackIndexedPixels, EveryDepthGivesBackItsPixelBytes) {
    // Random pixel data with only the bits that are pixels: through the
    // stream into indices and back, byte for byte.
    for (std::uint32_t bpp = 1; bpp <= 8; ++bpp) {
        const TPictureGeometry g{8, 8, 4, 2, 2, 3, bpp};
        const std::uint32_t perByte = PixelsPerByte(bpp);
        // Depths that do not divide 8 leave high bits unused: at 3 bits two pixels fill six bits,
        // so the mask is 0x3F. Unpacking drops those bits, so data that had them set could not
        // come back equal.
        const unsigned used = perByte * bpp == 8 ? 0xFF : (1u << (perByte * bpp)) - 1;
        Bytes data = testing::RandomBytes(PixelDataSize(g), bpp);
        for (auto& b : data) b &= used;
        Bytes rom = {0x10, 0, 0, 0};
        const Bytes body = PackLZ(data, false);
        rom.insert(rom.end(), body.begin(), body.end());
        const DecodedIndices d = DecodePackedIndices(rom, 0, g);
        EXPECT_EQ(PackIndexedPixels(d.picture, g), data) << bpp;
    }
}

TEST(PackIndexedPixels, RefusesAnIndexTheDepthCannotHoldAndFillsMissingPlaces) {
    IndexedPicture picture(3, 2);
    picture.indices = {1, 0, 3, 0, 2, 1};
    // The first row 1, 0, 3 and a filled 0 pack lowest bits first: 1 + (3 << 4) is 0x31. The
    // second, 0, 2, 1, 0, gives (2 << 2) + (1 << 4), or 0x18.
    EXPECT_EQ(PackIndexedPixels(picture, Geo(2, 4, 2)), HexBytes("31 18"));  // x = 3 lies outside: 0
    // A geometry of height 1 takes only the first row; the picture's second row is left out
    // without an error.
    EXPECT_EQ(PackIndexedPixels(picture, Geo(8, 4, 1)), HexBytes("01 00 03 00"));
    try {
        PackIndexedPixels(picture, Geo(1, 8, 1));
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Pixel (2, 0) of the picture has index 3, but 1 bits per pixel name only the indices 0 to 1");
    }
}

TEST(ColoursForIndices, TakesTheFirstColoursAndNamesAPixelWithoutOne) {
    TRomPalette palette;
    palette.Count = 4;
    palette.Colors = {10, 11, 12, 13};
    IndexedPicture picture(2, 1);
    picture.indices = {0, 3};
    // One bit names two colours, so two come back, and index 3 is no error here because the
    // palette has an entry for it. At 8 bits the palette's own 4 colours are the limit, not 256.
    EXPECT_EQ(ColoursForIndices(picture, 1, palette), (std::vector<TColor>{10, 11}));
    EXPECT_EQ(ColoursForIndices(picture, 8, palette).size(), 4u);
    picture.indices = {0, 4};
    // The inner handler checks the message and throws again so that EXPECT_THROW still sees the
    // error. Without the rethrow the test would fail even on the right message.
    EXPECT_THROW(
        try { ColoursForIndices(picture, 8, palette); } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "Pixel (1, 0) has index 4, which has no palette colour: the palette holds 4 colours");
            throw;
        },
        Error);
}

}  // namespace
}  // namespace korvane

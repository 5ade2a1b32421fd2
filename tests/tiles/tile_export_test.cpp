// The export's decoding of a stream straight into pixels.
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "text/error.h"
#include "tiles/tile_export.h"

namespace korvane {
namespace {

using testing::HexBytes;

// Entry k is a colour of its own; -1 in an expectation stands for white.
TRomPalette Distinct(int count) {
    // The multiples of 0x010203 are all different, so a pixel drawn from the wrong entry shows;
    // entry 4, for instance, is 0x04080C.
    TRomPalette p;
    p.Count = static_cast<std::uint16_t>(count);
    for (int k = 0; k < count; ++k) p.Colors.push_back(0x010203 * k);
    return p;
}

// The bit depth comes first here, though it is last in the geometry. The picture is one row of c
// tiles, so it is w * c pixels wide and h high.
TPictureGeometry Geo(std::uint32_t bpp, std::uint32_t w, std::uint32_t h = 1, std::uint32_t c = 1) {
    return {w, h, c, 1, 1, 1, bpp};
}

TEST(DrawPackedPicture, WorkedExamples) {
    const TRomPalette palette = Distinct(256);
    // After four header bytes, a flag byte governs the next eight items, highest bit first: 0 is a
    // literal byte, 1 a two-byte copy. The copy's top four bits plus 3 give its length, the other
    // twelve plus 1 the distance back. In 40 05 40 00 the literal 05 is followed by a copy of 4 +
    // 3 = 7 bytes from 1 back, which makes eight fives. At 4 bits per pixel the low nibble is
    // drawn first, so 21 gives 1, 2.
    const struct {
        TPictureGeometry g;
        const char* stream;
        std::vector<std::vector<int>> rows;  // entries, top row first
        std::uint32_t size;                  // the size message's number
    } cases[] = {
        {Geo(4, 4), "10 04 00 00 00 21 43", {{1, 2, 3, 4}}, 7},
        {Geo(4, 4), "AA BB CC DD 00 21 43", {{1, 2, 3, 4}}, 7},          // the header is not read
        {Geo(8, 8), "10 08 00 00 40 05 40 00", {{5, 5, 5, 5, 5, 5, 5, 5}}, 8},
        {Geo(4, 8), "10 04 00 00 40 21 00 00", {{1, 2, 1, 2, 1, 2, 1, 2}}, 8},
        {Geo(8, 4), "10 04 00 00 40 01 30 00", {{1, 1, 1, 1}}, 8},      // the copy runs past the picture
        {Geo(4, 3), "10 02 00 00 00 21 43", {{1, 2, 3}}, 7},            // odd count: one nibble has no place
        {Geo(8, 2, 2, 2), "10 08 00 00 00 00 01 02 03 04 05 06 07", {{0, 1, 4, 5}, {2, 3, 6, 7}}, 13},
        {Geo(4, 2, 2, 2), "10 04 00 00 00 10 32 54 76", {{0, 1, 4, 5}, {2, 3, 6, 7}}, 9},
        {Geo(8, 2, 2, 2), "10 08 00 00 08 00 01 02 03 10 03", {{0, 1, 0, 1}, {2, 3, 2, 3}}, 11},
        {Geo(2, 4), "10 04 00 00 40 11 00 00 22 33 44", {{-1, -1, -1, -1}}, 11},  // read through, not drawn
        {Geo(8, 9), "10 09 00 00 00 01 02 03 04 05 06 07 08 00 09", {{1, 2, 3, 4, 5, 6, 7, 8, 9}}, 15},
    };
    for (const auto& c : cases) {
        const DrawnPicture drawn = DrawPackedPicture(HexBytes(c.stream), 0, c.g, palette);
        // packedCount leaves out the four header bytes, and the size adds them again. Flag bytes
        // count too: nine literals need two flags, so 4 + 2 + 9 = 15.
        EXPECT_EQ(drawn.packedCount + 4, c.size) << c.stream;
        ASSERT_EQ(drawn.picture.Height(), c.rows.size());
        for (std::uint32_t y = 0; y < c.rows.size(); ++y) {
            ASSERT_EQ(drawn.picture.Width(), c.rows[y].size());
            for (std::uint32_t x = 0; x < c.rows[y].size(); ++x) {
                const int k = c.rows[y][x];
                EXPECT_EQ(drawn.picture.Pixel(x, y), k < 0 ? kWhite : palette.Colors[k])
                    << c.stream << " at " << x << "," << y;
            }
        }
    }
}

TEST(DrawPackedPicture, StartsAtTheOffset) {
    const testing::Bytes rom = HexBytes("FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF 10 04 00 00 00 21 43");
    const DrawnPicture drawn = DrawPackedPicture(rom, 0x10, Geo(4, 4), Distinct(16));
    // One flag byte and two data bytes; neither the 16 bytes skipped nor the header are included.
    EXPECT_EQ(drawn.packedCount, 3u);
    EXPECT_EQ(drawn.picture.Pixel(3, 0), Distinct(16).Colors[4]);
}

TEST(DrawPackedPicture, StopsWithAClearErrorOnAStreamThatBreaksTheLimits) {
    // Offsets are checked first: one equal to the file size is already outside, and 4 of 7 leaves
    // 3 bytes, too few for a header. Distances in the messages are in pixels, so a copy from 2
    // bytes back at 4 bits per pixel reads as 4. The pixel limit is 8192 * 4096 = 33554432:
    // exactly that many still pass, while one more column is refused before the stream is read.
    const struct {
        const char* stream;
        std::int64_t offset;
        TPictureGeometry g;
        int paletteCount;
        const char* message;
    } cases[] = {
        {"10 04 00 00 00 21 43", -1, Geo(4, 4), 16, "Offset 0xFFFFFFFF lies outside the file (size 0x7)"},
        {"10 04 00 00 00 21 43", 7, Geo(4, 4), 16, "Offset 0x7 lies outside the file (size 0x7)"},
        {"10 04 00 00 00 21 43", 4, Geo(4, 4), 16,
         "No LZ77 stream fits at offset 0x4: its 4-byte header passes the end of the file (size 0x7)"},
        {"10 04 00 00 00 21", 0, Geo(4, 4), 16,
         "The LZ77 stream at offset 0x0 runs past the end of the file (size 0x6) after 2 of the picture's 4 pixels"},
        {"10 04 00 00 00 01 02 03 04 05 06 07 08", 0, Geo(8, 9), 16,
         "The LZ77 stream at offset 0x0 runs past the end of the file (size 0xD) after 8 of the picture's 9 pixels"},
        {"10 04 00 00 40 01 30", 0, Geo(8, 4), 16,
         "The LZ77 stream at offset 0x0 runs past the end of the file (size 0x7) after 1 of the picture's 4 pixels"},
        {"10 04 00 00 40 01 00 01", 0, Geo(8, 4), 16,
         "The LZ77 stream at offset 0x0 refers 2 pixels back at pixel 1, before the first pixel"},
        {"10 04 00 00 40 21 00 01", 0, Geo(4, 8), 16,
         "The LZ77 stream at offset 0x0 refers 4 pixels back at pixel 2, before the first pixel"},
        {"10 04 00 00 00 10", 0, Geo(8, 4), 16,
         "Pixel value 16 of pixel 0 has no palette colour: the palette holds 16 colours"},
        {"10 04 00 00 00 F1", 0, Geo(4, 2), 2,
         "Pixel value 15 of pixel 1 has no palette colour: the palette holds 2 colours"},
        {"10 04 00 00 00 21", 0, Geo(4, 8192, 4096), 16,  // the largest picture is drawn as far as it goes
         "The LZ77 stream at offset 0x0 runs past the end of the file (size 0x6) after 2 of the picture's 33554432 pixels"},
        {"10 04 00 00 00 21", 0, Geo(4, 8193, 4096), 16,
         "The picture's geometry has no layout within 33554432 pixels"},
        {"10 04 00 00 00 21", 0, TPictureGeometry{1000, 1000, 1000, 1000, 1000, 1000, 8}, 16,  // 10^18 pixels
         "The picture's geometry has no layout within 33554432 pixels"},
        {"10 04 00 00 00 21", 0, TPictureGeometry{65536, 65536, 1, 1, 1, 1, 8}, 16,  // 2^32 wraps to 0
         "The picture's geometry has no layout within 33554432 pixels"},
    };
    for (const auto& c : cases) {
        try {
            // The picture is not used, since each case must throw. A call that returns reaches the
            // failure on the next line.
            DrawPackedPicture(HexBytes(c.stream), c.offset, c.g, Distinct(c.paletteCount));
            ADD_FAILURE() << c.stream << " was drawn";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // The high nibble past an odd picture's end is not drawn, so needs no colour.
    EXPECT_NO_THROW(DrawPackedPicture(HexBytes("10 04 00 00 00 F1"), 0, Geo(4, 1), Distinct(2)));
}

}  // namespace
}  // namespace korvane

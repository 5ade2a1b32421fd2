// The BMP reader over the common variants, and the writer's round trip.
#include <gtest/gtest.h>

#include <random>

#include "support/temp_dir.h"
#include "text/error.h"
#include "image/bmp.h"

namespace korvane {
namespace {

using testing::Bytes;

// Builds BMP files in memory from a short description, reads them back and compares the pixels, so
// each expectation rests on bytes spelled out here and not on the writer. Further tests send files
// through a temporary directory to check loading by path and by region, and send pictures through
// WriteBmp and back. Refusals are checked by their exact message as well as their type. A TColor
// holds red in its low byte and blue in its third, the reverse of the byte order in the files'
// pixels.
constexpr TColor K = 0x000000, R = 0x0000FF, G = 0x00FF00, B = 0xFF0000, W = 0xFFFFFF;

// Describes a BMP field by field; the defaults are an uncompressed 24-bit picture with a 40-byte
// header. Nothing is checked for consistency, so a test can describe an invalid file just as
// easily.
struct Bmp {
    std::uint32_t infoSize = 40;
    // A negative height means the rows are stored top-down; a positive one means the bottom row
    // comes first.
    std::int32_t width = 0, height = 0;
    std::uint16_t bpp = 24, planes = 1;
    std::uint32_t compression = 0;
    std::uint32_t colorsUsed = 0;
    std::vector<TColor> table;
    std::vector<std::uint32_t> masks;  // after a 40-byte header, else inside it
    Bytes pixels;

    Bytes Build() const {
        Bytes info;
        // Writes the low n bytes of v, lowest first: put(40, 4) gives 28 00 00 00.
        auto put = [&info](std::uint64_t v, int n) {
            for (int i = 0; i < n; ++i) info.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        };
        put(infoSize, 4);
        // The 12-byte core header holds only its size, 16-bit dimensions, planes and depth.
        // Compression, masks and colorsUsed are not written for it.
        if (infoSize == 12) {
            put(static_cast<std::uint32_t>(width), 2);
            put(static_cast<std::uint32_t>(height), 2);
            put(planes, 2);
            put(bpp, 2);
        } else {
            put(static_cast<std::uint32_t>(width), 4);
            put(static_cast<std::uint32_t>(height), 4);
            put(planes, 2);
            put(bpp, 2);
            put(compression, 4);
            put(pixels.size(), 4);
            // Eight zero bytes cover the two resolution fields.
            put(0, 8);
            put(colorsUsed, 4);
            put(0, 4);
            if (infoSize > 40)
                for (std::uint32_t m : masks) put(m, 4);
            // Pads longer headers with zeros: a 124-byte one with four masks has 56 bytes filled
            // so far. This must come before the masks of a 40-byte header are appended, since the
            // resize would cut them off again.
            info.resize(infoSize, 0);
            if (infoSize == 40)
                for (std::uint32_t m : masks) put(m, 4);
        }
        // Table entries are stored blue, green, red, with a fourth byte except under the core
        // header.
        for (TColor c : table) {
            info.push_back(BlueOf(c));
            info.push_back(GreenOf(c));
            info.push_back(RedOf(c));
            if (infoSize != 12) info.push_back(0);
        }
        Bytes file = {'B', 'M'};
        // Pixels start after the 14-byte file header, the info header, any masks and the table. A
        // plain 24-bit file therefore has them at offset 54.
        const std::uint64_t offset = 14 + info.size();
        // File size, reserved field and pixel offset, four bytes each, complete the 14 bytes begun
        // by the signature.
        for (std::uint64_t v : {offset + pixels.size(), std::uint64_t{0}, offset})
            for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        file.insert(file.end(), info.begin(), info.end());
        file.insert(file.end(), pixels.begin(), pixels.end());
        return file;
    }
};

// Pixels as nested rows, top row first, so that one comparison covers the size and the content and
// a failure prints both pictures.
std::vector<std::vector<TColor>> Rows(const Picture& p) {
    std::vector<std::vector<TColor>> rows(p.Height());
    for (std::uint32_t y = 0; y < p.Height(); ++y)
        for (std::uint32_t x = 0; x < p.Width(); ++x) rows[y].push_back(p.Pixel(x, y));
    return rows;
}

TEST(ReadBmp, ReadsTheCommonVariants) {
    using testing::HexBytes;
    const std::vector<std::vector<TColor>> rgbw = {{R, G, B}, {W, K, R}};  // top row first
    // Stored rows are padded to 4 bytes, so three 24-bit pixels take 12. In the 5-6-5 case the
    // word 0x0800 is red level 1, which widens to 8. In the RLE cases pixels the data never sets
    // come out as entry 0: the RLE4 stream draws R G R at the bottom, moves one pixel right in the
    // next row and sets only B there.
    const struct {
        const char* name;
        Bmp bmp;
        std::vector<std::vector<TColor>> rows;
    } cases[] = {
        {"24 bits, bottom-up", {.width = 3, .height = 2, .pixels = HexBytes(
             "FFFFFF 000000 0000FF 000000 "
             "0000FF 00FF00 FF0000 000000")}, rgbw},
        {"24 bits, top-down", {.width = 3, .height = -2, .pixels = HexBytes(
             "0000FF 00FF00 FF0000 000000 "
             "FFFFFF 000000 0000FF 000000")}, rgbw},
        {"32 bits", {.width = 3, .height = 2, .bpp = 32, .pixels = HexBytes(
             "FFFFFF00 00000000 0000FF00 "
             "0000FF00 00FF0000 FF000000")}, rgbw},
        {"16 bits 5-5-5", {.width = 3, .height = 2, .bpp = 16, .pixels = HexBytes(
             "FF7F 0000 007C 0000 "
             "007C E003 1F00 0000")}, rgbw},
        {"16 bits 5-6-5 bit fields", {.width = 3, .height = 2, .bpp = 16, .compression = 3,
             .masks = {0xF800, 0x07E0, 0x001F}, .pixels = HexBytes(
             "FFFF 0000 0008 0000 "
             "00F8 E007 1F00 0000")}, {{R, G, B}, {W, K, 0x000008}}},
        {"32 bits, bit fields in a version 5 header", {.infoSize = 124, .width = 3, .height = -2, .bpp = 32,
             .compression = 3, .masks = {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF}, .pixels = HexBytes(
             "000000FF 0000FF00 00FF0000 "
             "00FFFFFF 00000000 000000FF")}, rgbw},
        {"8 bits, 4 colours", {.width = 3, .height = 2, .bpp = 8, .colorsUsed = 4, .table = {R, G, B, W},
             .pixels = HexBytes("03 04 00 00 00 01 02 00")}, {{R, G, B}, {W, K, R}}},  // index 4 lies past the table
        {"4 bits", {.width = 3, .height = 2, .bpp = 4, .table = {R, G, B, W, K}, .pixels = HexBytes(
             "34 00 00 00 01 20 00 00")}, rgbw},
        {"1 bit", {.width = 3, .height = 2, .bpp = 1, .table = {K, W}, .pixels = HexBytes(
             "A0 00 00 00 40 00 00 00")}, {{K, W, K}, {W, K, W}}},
        {"core header, 8 bits", {.infoSize = 12, .width = 3, .height = 2, .bpp = 8, .table = std::vector<TColor>(256, R),
             .pixels = HexBytes("00 00 00 00 00 00 00 00")}, {{R, R, R}, {R, R, R}}},
        {"RLE8", {.width = 3, .height = 2, .bpp = 8, .compression = 1, .table = {K, R, G, B, W},
             .pixels = HexBytes("02 04 00 00 00 03 01 02 03 00 00 01")}, {{R, G, B}, {W, W, K}}},
        {"RLE4 with a move", {.width = 3, .height = 2, .bpp = 4, .compression = 2, .table = {K, R, G, B, W},
             .pixels = HexBytes("03 12 00 00 00 02 01 00 01 30 00 01")}, {{K, B, K}, {R, G, R}}},
    };
    for (const auto& c : cases) {
        const Picture p = ReadBmp(c.bmp.Build());
        EXPECT_EQ(Rows(p), c.rows) << c.name;
        // One step past the right edge must give the no-pixel value and not wrap into the next
        // row.
        EXPECT_EQ(p.Pixel(p.Width(), 0), kNoPixel);
    }
}

TEST(ReadBmp, RefusesWhatIsNoValidBmp) {
    Bmp good{.width = 2, .height = 2, .pixels = Bytes(16, 0)};
    // Proves the base picture is accepted, so the refusals below come from what each case changes.
    ASSERT_NO_THROW(ReadBmp(good.Build()));
    const Bytes whole = good.Build();
    // Each 8-byte row ends in two bytes of padding, so cutting three also takes a byte of the last
    // pixel.
    const Bytes truncated(whole.begin(), whole.end() - 3);
    Bytes badMagic = good.Build();
    badMagic[0] = 'P';
    // The run-length case is refused for its top-down height. The 10000 x 10000 case stays below
    // the limit of 134217728 pixels, so it tests the missing data: it would need 300000000 bytes
    // and brings 16.
    const Bytes cases[] = {
        {},
        truncated,
        badMagic,
        Bmp{.width = 2, .height = 2, .planes = 2, .pixels = Bytes(16, 0)}.Build(),
        Bmp{.width = 0, .height = 2, .pixels = Bytes(16, 0)}.Build(),
        Bmp{.width = 2, .height = 2, .compression = 4, .pixels = Bytes(16, 0)}.Build(),      // JPEG inside
        Bmp{.width = 2, .height = 2, .bpp = 24, .compression = 3, .masks = {0xFF0000, 0xFF00, 0xFF},
            .pixels = Bytes(16, 0)}.Build(),                                                 // bit fields at 24 bits
        Bmp{.width = 2, .height = 2, .bpp = 16, .compression = 3, .masks = {0xF00F, 0x0FF0, 0},
            .pixels = Bytes(8, 0)}.Build(),                                                  // a mask with a gap
        Bmp{.width = 2, .height = -2, .bpp = 8, .compression = 1, .table = {K}, .pixels = Bytes(4, 0)}.Build(),
        Bmp{.width = 2, .height = 2, .bpp = 7, .pixels = Bytes(16, 0)}.Build(),
        Bmp{.width = 10000, .height = 10000, .pixels = Bytes(16, 0)}.Build(),  // claims far more than it holds
    };
    for (const Bytes& bytes : cases) {
        // Caught by hand and not with EXPECT_THROW, so that the message can be compared too.
        // ADD_FAILURE does not stop the loop, and the remaining cases still run.
        try {
            ReadBmp(bytes);
            ADD_FAILURE() << "accepted " << bytes.size() << " bytes";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "Bitmap image is not valid");
        }
    }
}

TEST(ReadBmp, RefusesPicturesTooLargeToHold) {
    // A few bytes of run-length data may claim any size.
    const Bmp huge{.width = 20000, .height = 20000, .bpp = 8, .compression = 1, .table = {K},
                   .pixels = testing::HexBytes("00 01")};
    // 00 01 ends the bitmap at once, so the data itself is valid. The 400000000 pixels claimed are
    // what is refused, with a message of its own that names the size and the limit.
    try {
        ReadBmp(huge.Build());
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "The picture of 20000 x 20000 pixels is too large: at most 134217728 pixels are read");
    }
}

TEST(ReadBmp, HoldsOnlyTheRegionAskedForButKeepsTheSize) {
    // 200 x 120 at 24 bits: more than one window of the file reader.
    std::mt19937 random(3);
    Picture picture(200, 120);
    for (std::uint32_t y = 0; y < 120; ++y)
        for (std::uint32_t x = 0; x < 200; ++x) picture.SetPixel(x, y, static_cast<TColor>(random() & 0xFFFFFF));
    // Each FF 01 run sets 255 of a row's 300 pixels to R, and 00 00 moves up a row. Only the two
    // bottom rows are touched, and the data stops without an end code, which the reader must
    // accept.
    const Bytes rle = Bmp{.width = 300, .height = 5, .bpp = 8, .compression = 1, .table = {K, R},
                          .pixels = testing::HexBytes("FF 01 00 00 FF 01")}
                          .Build();
    testing::TempDir dir;
    testing::WriteBytes(dir / "p.bmp", WriteBmp(picture));
    testing::WriteBytes(dir / "rle.bmp", rle);
    const Picture fullRle = ReadBmp(rle);
    const struct {
        std::filesystem::path file;
        // A reference, so picture and fullRle must outlive the table.
        const Picture& full;
        std::uint32_t width, height;  // of the region
    } cases[] = {
        {dir / "p.bmp", picture, 17, 9},     {dir / "p.bmp", picture, 200, 1},
        {dir / "p.bmp", picture, 1000, 1000}, {dir / "rle.bmp", fullRle, 8, 2},
    };
    // The regions cover a corner, a single full-width row, and one larger than the picture, which
    // must hold every pixel.
    for (const auto& c : cases) {
        const Picture part = LoadBmpFile(c.file, c.width, c.height);
        // Loading from disk and decoding from memory must agree for the same region.
        EXPECT_EQ(part, ReadBmp(testing::ReadBytes(c.file), c.width, c.height));
        EXPECT_EQ(part.Width(), c.full.Width());
        EXPECT_EQ(part.Height(), c.full.Height());
        // Walks the full picture and not just the region, because pixels outside it must read as
        // kNoPixel while the reported size stays whole.
        for (std::uint32_t y = 0; y < c.full.Height(); ++y)
            for (std::uint32_t x = 0; x < c.full.Width(); ++x)
                ASSERT_EQ(part.Pixel(x, y), x < c.width && y < c.height ? c.full.Pixel(x, y) : kNoPixel)
                    << c.file << " " << x << "," << y;
    }
}

TEST(LoadBmpFile, ReadsNothingPastTheSignatureOfAFileThatIsNoBmp) {
    testing::TempDir dir;
    // The signature letters are swapped, so the first two bytes already rule the file out.
    testing::WriteText(dir / "text.bmp", "MB this is text");
    std::filesystem::resize_file(dir / "text.bmp", std::uint64_t{1} << 31);  // 2 GiB, a hole
    // The inner handler checks the message and throws again; without that EXPECT_THROW would see
    // no exception and fail.
    EXPECT_THROW(
        {
            try {
                LoadBmpFile(dir / "text.bmp");
            } catch (const Error& e) {
                EXPECT_STREQ(e.what(), "Bitmap image is not valid");
                throw;
            }
        },
        Error);
}

TEST(WriteBmp, Writes24BitPicturesThatReadBackExactly) {
    std::mt19937 random(7);
    // Widths 1 to 4 need 1, 2, 3 and 0 bytes of row padding, which covers every case.
    for (std::uint32_t width : {1u, 2u, 3u, 4u, 5u, 17u}) {
        Picture picture(width, 3);
        for (std::uint32_t y = 0; y < 3; ++y)
            for (std::uint32_t x = 0; x < width; ++x) picture.SetPixel(x, y, static_cast<TColor>(random() & 0xFFFFFF));
        const Bytes bytes = WriteBmp(picture);
        // 54 bytes of headers plus three padded rows: width 5 has 15 bytes a row, padded to 16, so
        // 102 in all.
        EXPECT_EQ(bytes.size(), 54 + (width * 3 + 3) / 4 * 4 * 3);
        // The depth field lies 14 bytes into the info header, which itself starts at 14.
        EXPECT_EQ(bytes[28], 24);  // bits per pixel
        EXPECT_EQ(ReadBmp(bytes), picture) << width;
    }
    Picture high(1, 1);
    high.SetPixel(0, 0, static_cast<TColor>(0x80123456));
    EXPECT_EQ(ReadBmp(WriteBmp(high)).Pixel(0, 0), 0x123456);  // only the colour bytes are kept
}

TEST(LoadBmpFile, NamesTheFileAndTheReasonWhenItCannotBeOpened) {
    testing::TempDir dir;
    try {
        LoadBmpFile(dir / "none.bmp");
        ADD_FAILURE();
    } catch (const Error& e) {
        // The whole text is compared: the path in quotes, then the system's reason for a missing
        // file.
        EXPECT_EQ(e.what(), "Cannot open file \"" + (dir / "none.bmp").string() + "\". No such file or directory");
    }
    Picture picture(2, 1);
    picture.SetPixel(1, 0, R);
    testing::WriteBytes(dir / "p.bmp", WriteBmp(picture));
    // Without a region the load must return the complete picture, equal to the one written.
    EXPECT_EQ(LoadBmpFile(dir / "p.bmp"), picture);
}

}  // namespace
}  // namespace korvane

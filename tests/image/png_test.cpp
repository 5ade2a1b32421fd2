// The PNG reader over what libpng writes in every colour type, depth and
// interlacing; the writer's palette pictures; and hostile files.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <string>

#include "image/png.h"
#include "image/png_fixture.h"
#include "io/input_file.h"
#include "lz77/encoder.h"
#include "support/child_check.h"
#include "support/sample_data.h"
#include "support/temp_dir.h"
#include "text/error.h"
#include "tiles/tile_indices.h"

namespace korvane {
namespace {

using testing::Bytes;
using testing::EncodePng;
using testing::PngSpec;

// At 1 bit a row of 13 pixels fills one byte and five bits of a second; at 4 bits it takes six and
// a half bytes.
constexpr std::uint32_t kW = 13, kH = 7;  // odd sizes: partial bytes and every interlace pass

// The cast keeps the sum modulo 256: Channel8(2, 1, 1) is 74 + 91 + 53 + 2 = 220, and Channel8(12,
// 6, 2) is 1168, which wraps to 144. The x * y term makes the step between neighbours differ from
// row to row, so shifted rows or swapped channels show up.
std::uint8_t Channel8(std::uint32_t x, std::uint32_t y, int ch) {
    return static_cast<std::uint8_t>(x * 37 + y * 91 + ch * 53 + x * y);
}

// The samples for libpng and the picture expected from them are built in the same loop, so the
// expectation does not pass through the reader under test. EncodePng then makes the file and
// ReadPng must give back an equal Picture, grey included.
TEST(ReadPng, ColoursOfEveryGreyAndTrueColourType) {
    const struct {
        int type;
        int depth;
    } kinds[] = {
        {PNG_COLOR_TYPE_GRAY, 1},  {PNG_COLOR_TYPE_GRAY, 2},       {PNG_COLOR_TYPE_GRAY, 4},
        {PNG_COLOR_TYPE_GRAY, 8},  {PNG_COLOR_TYPE_GRAY, 16},      {PNG_COLOR_TYPE_GRAY_ALPHA, 8},
        {PNG_COLOR_TYPE_GRAY_ALPHA, 16}, {PNG_COLOR_TYPE_RGB, 8},  {PNG_COLOR_TYPE_RGB, 16},
        {PNG_COLOR_TYPE_RGB_ALPHA, 8},   {PNG_COLOR_TYPE_RGB_ALPHA, 16},
    };
    for (const auto& kind : kinds)
        for (bool interlaced : {false, true})
            for (bool trns : {false, true}) {
                // The PNG format forbids a tRNS chunk in the types that carry an alpha channel.
                if (trns && (kind.type & PNG_COLOR_MASK_ALPHA)) continue;
                PngSpec s{kW, kH, kind.type, kind.depth, interlaced, {}, {}, {}};
                if (trns) s.trns = {1, 2, 3};
                const int channels = testing::ChannelsOf(kind.type);
                Picture expected(kW, kH);
                for (std::uint32_t y = 0; y < kH; ++y)
                    for (std::uint32_t x = 0; x < kW; ++x) {
                        std::uint8_t rgb[3];
                        // The samples as stored in the file are kept beside the 8-bit colours
                        // because tRNS names a stored value. In 2-bit grey the key 1 stands for
                        // the pixels seen as 85, not for those seen as 1.
                        std::uint16_t raw[4] = {};
                        std::uint8_t alpha = 255;
                        for (int ch = 0; ch < channels; ++ch) {
                            const std::uint8_t v8 = Channel8(x, y, ch);
                            std::uint16_t sample;
                            std::uint8_t seen;
                            if (kind.depth < 8) {
                                // Small samples are stretched over the full 8-bit range: at depth
                                // 2 the maximum is 3 and sample 2 becomes 2 * 255 / 3 = 170; at
                                // depth 4 sample 7 becomes 119. The maximum divides 255 at depths
                                // 1, 2 and 4, so nothing is rounded.
                                const unsigned max = (1u << kind.depth) - 1;
                                sample = v8 & max;
                                seen = static_cast<std::uint8_t>(sample * 255 / max);
                            } else if (kind.depth == 8) {
                                sample = seen = v8;
                            } else {
                                // 16 bits: a little off the exact 257 x c still reads as c.
                                sample = static_cast<std::uint16_t>(v8 * 257 + (v8 < 255 ? 100 : 0));
                                // The offset tells rounding from dropping the low byte. For 200
                                // the sample is 51400 + 100 = 51500: its high byte is 201, but
                                // 51500 / 257 is about 200.4 and rounds to 200. 255 gets no
                                // offset, since 65535 is already the largest 16-bit sample.
                                seen = v8;
                            }
                            // Samples go in row by row, with the channels of one pixel next to
                            // each other.
                            s.samples.push_back(sample);
                            raw[ch] = sample;
                            if ((kind.type & PNG_COLOR_MASK_ALPHA) && ch == channels - 1)
                                alpha = seen;
                            else if (ch < 3)
                                rgb[ch] = seen;
                        }
                        // In grey types the channel loop fills rgb[0] alone; the other two have no
                        // value until they are copied here.
                        if (!(kind.type & PNG_COLOR_MASK_COLOR)) rgb[1] = rgb[2] = rgb[0];
                        expected.SetPixel(x, y, RgbColor(rgb[0], rgb[1], rgb[2]));
                        // Alpha 0, or the colour that tRNS names, keeps its colour and is transparent.
                        const bool keyed = trns && (kind.type & PNG_COLOR_MASK_COLOR
                                                        ? raw[0] == 1 && raw[1] == 2 && raw[2] == 3
                                                        : raw[0] == 1);
                        // SetTransparent comes after SetPixel because the pixel's colour is part
                        // of what is compared.
                        if (alpha == 0 || keyed) expected.SetTransparent(x, y);
                    }
                const auto read = ReadPng(EncodePng(s));
                ASSERT_TRUE(std::holds_alternative<Picture>(read)) << kind.type << "/" << kind.depth;
                EXPECT_EQ(std::get<Picture>(read), expected)
                    << "type " << kind.type << " depth " << kind.depth << " interlaced " << interlaced;
            }
}

TEST(ReadPng, HoldsOnlyTheRegionAskedForOfAPictureOfColours) {
    for (bool interlaced : {false, true}) {
        PngSpec s{kW, kH, PNG_COLOR_TYPE_RGB, 8, interlaced, {}, {}, {}};
        // There are 13 * 7 * 3 = 273 samples, so the values wrap once. The first samples of the 91
        // pixels are still all different, and a pixel put in the wrong place cannot pass for its
        // neighbour.
        for (std::uint32_t i = 0; i < kW * kH * 3; ++i) s.samples.push_back(static_cast<std::uint16_t>(i % 256));
        const Picture full = std::get<Picture>(ReadPng(EncodePng(s)));
        // The region is 3 pixels wide and 2 high from the top left corner. Pixels outside it must
        // read as kNoPixel, also in the interlaced file, where the pixels of the region arrive
        // spread over several passes.
        const Picture part = std::get<Picture>(ReadPng(EncodePng(s), 3, 2));
        EXPECT_EQ(part.Width(), kW);  // the size is the file's all the same
        EXPECT_EQ(part.Height(), kH);
        for (std::uint32_t y = 0; y < kH; ++y)
            for (std::uint32_t x = 0; x < kW; ++x)
                EXPECT_EQ(part.Pixel(x, y), x < 3 && y < 2 ? full.Pixel(x, y) : kNoPixel) << x << "," << y;
    }
}

TEST(ReadPng, PaletteIndicesAsTheyAreAtEveryDepth) {
    for (int depth : {1, 2, 4, 8})
        for (bool interlaced : {false, true}) {
            PngSpec s{kW, kH, PNG_COLOR_TYPE_PALETTE, depth, interlaced, {}, {}, {}};
            // Two entries only, and both the same colour: the indices still
            // come back, also those past the PLTE.
            s.plte = {{9, 8, 7}, {9, 8, 7}};
            // One alpha for two entries: PNG lets tRNS be shorter than the palette, and the reader
            // must hand back the one value without filling up the rest.
            s.trns = {0};
            IndexedPicture expected(kW, kH);
            expected.colours = {RgbColor(9, 8, 7), RgbColor(9, 8, 7)};
            expected.alphas = {0};
            for (std::uint32_t y = 0; y < kH; ++y)
                for (std::uint32_t x = 0; x < kW; ++x) {
                    // Masking to the depth gives indices up to 255 at depth 8, far past the two
                    // colours given. Expected and encoded indices are the same number, so a reader
                    // that clamps or looks up colours fails the comparison.
                    const auto v = static_cast<std::uint8_t>(Channel8(x, y, 0) & ((1u << depth) - 1));
                    s.samples.push_back(v);
                    expected.Index(x, y) = v;
                }
            const auto read = ReadPng(EncodePng(s));
            ASSERT_TRUE(std::holds_alternative<IndexedPicture>(read));
            EXPECT_EQ(std::get<IndexedPicture>(read), expected) << depth << " " << interlaced;
        }
}

TEST(WritePng, PalettePicturesReadBackExactly) {
    for (int depth : {1, 2, 4, 8}) {
        IndexedPicture picture(kW, kH);
        const std::size_t colours = std::size_t{1} << depth;
        // Colours repeat every third entry, so at depth 2 entries 0 and 3 are equal. A writer or
        // reader that merged equal colours would change the palette or the indices.
        for (std::size_t i = 0; i < colours; ++i) picture.colours.push_back(static_cast<TColor>(0x102030 * (i % 3)));
        const Bytes random = testing::RandomBytes(picture.indices.size(), static_cast<std::uint64_t>(depth));
        // The remainder keeps each index below the number of colours; WritePng refuses an index
        // past the palette.
        for (std::size_t i = 0; i < random.size(); ++i) picture.indices[i] = static_cast<std::uint8_t>(random[i] % colours);
        const Bytes png = WritePng(picture, depth);
        // The offset is 8 bytes of signature, 4 of chunk length, 4 of chunk type and 8 of width
        // and height, which makes 24.
        EXPECT_EQ(png[24], depth);  // IHDR bit depth
        EXPECT_EQ(png[25], 3);      // colour type 3
        EXPECT_EQ(std::get<IndexedPicture>(ReadPng(png)), picture) << depth;
    }
}

TEST(WritePng, RefusesWhatAPalettePngCannotHold) {
    IndexedPicture picture(2, 1);
    // Index 2 needs three colours. The rows with two colours or none therefore also fix the order
    // of the checks: depth first, then the number of colours, then the pixels. In the last row 2
    // fits in two bits, so it is the palette's size that rules it out.
    picture.indices = {0, 2};
    picture.colours = {1, 2};
    const struct {
        int depth;
        std::size_t colours;
        const char* message;
    } cases[] = {
        {3, 2, "1, 2, 4 or 8 bits per pixel, not 3"},
        {1, 0, "holds 1 to 2 colours, not 0"},
        {1, 3, "holds 1 to 2 colours, not 3"},
        {2, 2, "Pixel (1, 0) has index 2, past the 2 colours of the palette"},
    };
    for (const auto& c : cases) {
        picture.colours.assign(c.colours, 0);
        try {
            WritePng(picture, c.depth);
            ADD_FAILURE() << c.message;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(PngRoundTrip, KeepsTheStreamsBytesWhateverThePaletteRepeats) {
    // The export's indices through a PNG and back into the import's pixel
    // bytes, with a palette of four colours repeated over every entry.
    for (std::uint32_t bpp = 1; bpp <= 8; ++bpp) {
        const TPictureGeometry g{8, 8, 3, 2, 2, 1, bpp};
        const std::uint32_t perByte = PixelsPerByte(bpp);
        // A mask of the bits that hold pixels. Two pixels of 3 bits, for example, use 6 bits and
        // give 0x3F. The other bits are cleared in the data because a picture of indices has no
        // place for them and they could not come back.
        const unsigned used = perByte * bpp == 8 ? 0xFF : (1u << (perByte * bpp)) - 1;
        Bytes data = testing::TileGraphics(PixelDataSize(g), bpp);
        for (auto& b : data) b &= used;
        Bytes rom = {0x10, 0, 0, 0};
        const Bytes body = PackLZ(data, false);
        rom.insert(rom.end(), body.begin(), body.end());

        TRomPalette palette;
        palette.Count = static_cast<std::uint16_t>(1u << bpp);
        // With 8 bits, 256 entries share four colours, and entry 4 looks just like entry 0. Had
        // the way back gone by colour, index 4 would return as 0 and the bytes would differ.
        for (unsigned i = 0; i < palette.Count; ++i) palette.Colors.push_back(static_cast<TColor>(0x00FF00 * (i % 4)));
        DecodedIndices exported = DecodePackedIndices(rom, 0, g);
        exported.picture.colours = ColoursForIndices(exported.picture, bpp, palette);
        // A palette PNG stores 1, 2, 4 or 8 bits per pixel, so the other values of bpp need a
        // larger depth here. PackIndexedPixels gets g again and packs the indices back at bpp
        // bits.
        const Bytes png = WritePng(exported.picture, PngDepthFor(bpp));
        const auto imported = ReadPng(png);
        EXPECT_EQ(PackIndexedPixels(std::get<IndexedPicture>(imported), g), data) << bpp;
    }
}

// The 8-byte signature, IHDR with a correct CRC, and whatever follows.
Bytes HeaderOnly(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t type) {
    Bytes b(std::begin(kPngSignature), std::end(kPngSignature));
    // The length 13 counts the data alone: two 4-byte sizes, most significant byte first, and the
    // five single bytes added below.
    Bytes chunk = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (std::uint32_t v : {width, height})
        for (int shift : {24, 16, 8, 0}) chunk.push_back(static_cast<std::uint8_t>(v >> shift));
    chunk.insert(chunk.end(), {depth, type, 0, 0, 0});
    // A PNG chunk's CRC covers its type and data but not its length, hence the skip of 4 bytes and
    // the count 4 + 13 = 17.
    const uLong crc = crc32(0, chunk.data() + 4, 17);
    for (int shift : {24, 16, 8, 0}) chunk.push_back(static_cast<std::uint8_t>(crc >> shift));
    b.insert(b.end(), chunk.begin(), chunk.end());
    return b;
}

TEST(ReadPng, RefusesAHugePictureFromItsHeaderAlone) {
    // No pixel data follows: the refusal must come before any is wanted.
    try {
        // 20000 x 20000 is 400000000 pixels, about three times the limit in the message. The exact
        // text is compared, so a complaint about the missing data would fail the test.
        ReadPng(HeaderOnly(20000, 20000, 8, PNG_COLOR_TYPE_RGB));
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "PNG image is not valid: a picture of 20000 x 20000 pixels is more than the 134217728 "
                               "pixels that are read");
    }
}

TEST(ReadPng, RefusesDamagedFilesWithItsOwnError) {
    PngSpec s{kW, kH, PNG_COLOR_TYPE_RGB, 8, true, {}, {}, {}};
    for (std::uint32_t i = 0; i < kW * kH * 3; ++i) s.samples.push_back(static_cast<std::uint16_t>(i * 7 % 256));
    const Bytes good = EncodePng(s);
    // Every shortened file.
    for (std::size_t size = 0; size < good.size(); ++size)
        EXPECT_THROW(ReadPng(std::span(good).first(size)), Error) << size;
    // Every single byte changed: read or refused, nothing else.
    for (std::size_t at = 0; at < good.size(); ++at) {
        Bytes bad = good;
        // XOR with a nonzero value changes the byte whatever it was. Both outcomes are accepted,
        // but a refusal must start with the reader's own prefix, and an exception of another type
        // is not caught and fails the test.
        bad[at] ^= 0x5A;
        try {
            ReadPng(bad);
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("PNG image is not valid: ", 0), 0u) << e.what();
        }
    }
    // Damaged IHDR values, with a correct CRC.
    for (const auto& bad : {HeaderOnly(0, 5, 8, 2), HeaderOnly(5, 5, 3, 2), HeaderOnly(5, 5, 16, 3),
                            HeaderOnly(5, 5, 8, 7)})
        EXPECT_THROW(ReadPng(bad), Error);
}

// A line of /proc/self/status, in KiB.
long ResidentKiB(const std::string& key) {
    // The key includes its colon and must start the line. std::stol skips the blanks after it and
    // stops at the unit, so "VmRSS:   5120 kB" gives 5120. Without such a line the result is 0.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    return 0;
}

// A chunk that claims more than the file holds costs no memory for the
// claim: libpng would take it whole (and clear it) before reading it, with
// only a warning when it passes its own limit. Found by fuzz_png_chunks.
TEST(ReadPng, AChunkClaimingMoreThanTheFileHoldsTakesNoMemoryForIt) {
    const testing::TempDir dir;
    for (const char* type : {"zTXt", "iCCP", "tEXt", "iTXt", "prIV", "IDAT"}) {
        Bytes png = HeaderOnly(5, 5, 8, PNG_COLOR_TYPE_RGB);
        // A chunk length of 0x7F000003, just under 2 GiB and within the 2^31 - 1 that PNG allows,
        // so the number is not wrong in itself. The file goes on with the type and 60 bytes.
        png.insert(png.end(), {0x7F, 0x00, 0x00, 0x03});
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), 60, 0x85);
        const auto path = dir / "claim.png";
        testing::WriteBytes(path, png);
        // Runs the reader over memory and then over the file, and joins both outcomes into one
        // string, which is what the child hands back.
        const auto reads = [&]() -> std::string {
            std::string messages;
            for (int fromFile = 0; fromFile < 2; ++fromFile) {
                try {
                    if (fromFile != 0)
                        ReadPngFile(InputFile(path));
                    else
                        ReadPng(png);
                    messages += "read;";
                } catch (const Error& e) {
                    messages += std::string(e.what()) + ";";
                }
            }
            return messages;
        };
        // Measured as the memory the child touches, not the address space
        // it asks for: libpng's failed request would look the same as none.
        const std::string result = testing::InChild([] { return std::string(); }, [&] {
            const long before = ResidentKiB("VmRSS:");
            std::string messages = reads();
            // VmHWM is the peak, so memory that was taken and freed again before this line still
            // counts.
            const long growth = ResidentKiB("VmHWM:") - before;
            // 64 MiB leaves room for ordinary work and is far below the claim of nearly 2 GiB.
            // Growth beyond it is added to the text, which makes the comparison below fail and
            // show the amount.
            if (growth > 64 * 1024) messages += " and " + std::to_string(growth) + " KiB touched";
            return messages;
        });
        EXPECT_EQ(result, "PNG image is not valid: the file ends early;PNG image is not valid: the file ends early;")
            << type;
    }
}

}  // namespace
}  // namespace korvane

// korvane-cli with PNG pictures, the palette formats and palettes from the
// ROM: what goes out through one format comes back through another unchanged.
#include <gtest/gtest.h>

#include "cli/run_cli.h"
#include "image/png.h"
#include "lz77/decoder.h"
#include "lz77/encoder.h"
#include "lz77/format.h"
#include "palettes/palette_formats.h"
#include "support/sample_data.h"
#include "support/temp_dir.h"
#include "image/bmp.h"

namespace korvane {
namespace {

using testing::Bytes;
using testing::RunCli;

// Sends graphics and palettes through one file format and back, or through two routes to the same
// result, and compares bytes. Stream builds the compressed graphics that the tests place in a ROM:
// the header with the unpacked size first, then the packed body, as the commands expect at an
// offset. RepeatingPlt supplies palettes in which colours recur, so that an index recovered from
// its colour alone would come out wrong. Each test has its own temporary folder, and later runs in
// a test read what earlier ones wrote.
Bytes Stream(const Bytes& data) {
    const auto header = StreamHeader(static_cast<std::uint32_t>(data.size()));
    Bytes stream(header.begin(), header.end());
    const Bytes body = PackLZ(data, false);
    stream.insert(stream.end(), body.begin(), body.end());
    return stream;
}

// A palette of 2^bpp entries that holds only four colours, each many times,
// all of them GBA colours.
std::string RepeatingPlt(int bpp) {
    std::string text = "[Main]\n";
    const char* colours[] = {"000000", "0000F8", "F800F8", "FFFFFF"};
    // Entry i takes colour i % 4, so at 4 bits per pixel entries 1, 5, 9 and 13 are all 0000F8.
    // Keys are two hexadecimal digits, up to FF at 8 bits.
    for (int i = 0; i < (1 << bpp); ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "%02X=%s\n", i, colours[i % 4]);
        text += line;
    }
    return text;
}

TEST(CliPng, ExportAndImportKeepEveryIndexWhateverThePaletteRepeats) {
    for (int bpp : {1, 2, 4, 8}) {
        testing::TempDir dir;
        const std::string rom = (dir / "rom.gba").string(), plt = (dir / "p.plt").string();
        // The capital extension must select PNG as well; the signature check after the export
        // proves it.
        const std::string png = (dir / "tiles.PNG").string();
        const std::string geometry[] = {"--bpp", std::to_string(bpp), "--tile", "8x8", "--block", "4x2"};
        // Eight tiles of 64 pixels come to 64 * bpp bytes: 64 at 1 bit per pixel, 512 at 8.
        const std::size_t size = 8 * 8 * 4 * 2 * bpp / 8;
        const Bytes data = testing::TileGraphics(size, static_cast<std::uint64_t>(bpp));
        Bytes image = Stream(data);
        // Pads the ROM to a fixed size, so the stream is followed by zeros and not by the end of
        // the file.
        image.resize(0x400, 0);
        testing::WriteBytes(rom, image);
        testing::WriteText(plt, RepeatingPlt(bpp));

        std::vector<std::string> exportArgs = {"export", rom, "0", plt, png};
        exportArgs.insert(exportArgs.end(), std::begin(geometry), std::end(geometry));
        const auto exported = RunCli(exportArgs);
        ASSERT_EQ(exported.status, 0) << exported.err;
        EXPECT_TRUE(HasPngSignature(testing::ReadBytes(png)));

        // Over the stream it came from, which the new one fits exactly.
        std::vector<std::string> importArgs = {"import", rom, "0", plt, png};
        importArgs.insert(importArgs.end(), std::begin(geometry), std::end(geometry));
        const auto imported = RunCli(importArgs);
        ASSERT_EQ(imported.status, 0) << imported.err;
        // An empty error text also shows that the size check gave no warning: the new stream does
        // not outgrow the old one.
        EXPECT_EQ(imported.err, "") << bpp;  // an indexed picture has no colour to miss
        testing::WriteBytes(rom, Bytes(0x400, 0));  // the stream must come from the import
        // Only the status is asserted this time, as the zeroed ROM no longer holds a stream at
        // offset 0 for the new one to replace.
        ASSERT_EQ(RunCli(importArgs).status, 0);
        Bytes unpacked = UnpackLZ(testing::ReadBytes(rom), 0);
        // Limits the comparison to the picture's own bytes. A longer result is cut here, while a
        // shorter one is filled with zeros and fails unless the data end in zeros too.
        unpacked.resize(size);
        EXPECT_EQ(unpacked, data) << bpp;
    }
}

TEST(CliPng, AnIndexTheDepthCannotHoldIsRefusedAndNothingWritten) {
    testing::TempDir dir;
    const std::string rom = (dir / "rom.gba").string(), plt = (dir / "p.plt").string();
    const std::string png = (dir / "p.png").string();
    testing::WriteBytes(rom, Bytes(0x40, 0));
    testing::WriteText(plt, RepeatingPlt(2));
    IndexedPicture picture(4, 1);
    // Index 3 is the largest that 2 bits can hold and must pass; index 4 at x = 3 is the first
    // that does not fit, and the message names that pixel.
    picture.indices = {0, 1, 3, 4};
    // Eight entries keep index 4 valid inside the PNG itself, so the refusal comes from the
    // import's depth and not from a broken picture. All of them are the same colour, so colours
    // cannot tell the indices apart.
    picture.colours.assign(8, 0);
    testing::WriteBytes(png, WritePng(picture, 4));
    const auto r = RunCli({"import", rom, "0", plt, png, "--bpp", "2", "--tile", "4x1", "--block", "1x1", "--header"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Pixel (3, 0) of the picture has index 4, but 2 bits per pixel name only the indices 0 to 3"),
              std::string::npos)
        << r.err;
    // The check comes before any write, so the ROM keeps its zeros.
    EXPECT_EQ(testing::ReadBytes(rom), Bytes(0x40, 0));
}

TEST(CliPalette, EveryFormatExportsThePictureThatThePltDoes) {
    testing::TempDir dir;
    const std::string rom = (dir / "rom.gba").string(), plt = (dir / "p.plt").string();
    // 256 bytes, exactly the 8 x 8 tiles in a 4 x 2 block at 4 bits per pixel.
    testing::WriteBytes(rom, Stream(testing::TileGraphics(8 * 8 * 4 * 2 / 2, 3)));
    // GBA colours all, since FFFFFE is none.
    std::string text = "; from another tool\r\n[Main]\r\n";
    for (int i = 0; i < 16; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "%02X=%s\r\n", i, i % 3 ? "0000FF" : "FF00FF");
        text += line;
    }
    testing::WriteText(plt, text);
    const std::vector<std::string> geometry = {"--bpp", "4", "--tile", "8x8", "--block", "4x2"};
    // Every call overwrites the same out.bmp and returns its bytes. A lambda that returns a value
    // cannot use ASSERT, so a failed export is recorded with EXPECT and the function goes on to
    // read whatever file is there.
    auto exportThrough = [&](const std::string& palette) {
        const std::string out = (dir / "out.bmp").string();
        std::vector<std::string> args = {"export", rom, "0", palette, out};
        args.insert(args.end(), geometry.begin(), geometry.end());
        const auto r = RunCli(args);
        EXPECT_EQ(r.status, 0) << palette << ": " << r.err;
        return testing::ReadBytes(out);
    };
    const Bytes reference = exportThrough(plt);
    // .gbapal keeps five bits per channel, yet gives the same picture because 00 and FF survive
    // the trip. The .PLT entry checks that the extension's case does not matter.
    for (const char* ext : {".pal", ".gpl", ".act", ".gbapal", ".PLT"}) {
        const std::string converted = (dir / (std::string("c") + ext)).string();
        const auto r = RunCli({"palette", plt, converted, "--bpp", "4"});
        ASSERT_EQ(r.status, 0) << ext << ": " << r.err;
        EXPECT_EQ(exportThrough(converted), reference) << ext;
        // And back: every format converts into every other.
        const std::string back = (dir / "back.plt").string();
        // Converting back catches a loss that the first export might hide, such as a format
        // written correctly but read wrongly.
        ASSERT_EQ(RunCli({"palette", converted, back, "--bpp", "4"}).status, 0) << ext;
        EXPECT_EQ(exportThrough(back), reference) << ext;
    }
}

TEST(CliPalette, ReadsTheRomPlainAndPackedAndWarnsOfMissingColours) {
    testing::TempDir dir;
    const std::string rom = (dir / "rom.gba").string(), out = (dir / "out.pal").string();
    // Two filler bytes put the plain palette at offset 2: black, red, green and blue as 15-bit
    // values. Padding to 0x10 then gives the packed palette a known offset.
    Bytes image = testing::HexBytes("EE EE 00 00 1F 00 E0 03 00 7C");
    image.resize(0x10, 0xEE);
    // Three colours only, one short of the four that 2 bits per pixel ask for.
    const Bytes packed = Stream(testing::HexBytes("FF 7F 1F 00 E0 03"));
    image.insert(image.end(), packed.begin(), packed.end());
    testing::WriteBytes(rom, image);

    // Reads 8 bytes from offset 2. A channel of 31 becomes 255, not 248, so 1F 00 is written as
    // 255 0 0.
    auto r = RunCli({"palette", "rom:2", out, "--rom", rom, "--bpp", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(testing::ReadBytes(out), testing::AsBytes("JASC-PAL\r\n0100\r\n4\r\n0 0 0\r\n255 0 0\r\n0 255 0\r\n0 0 255\r\n"));

    r = RunCli({"palette", "rom-lz:0x10", out, "--rom", rom, "--bpp", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "korvane-cli: warning: The palette rom-lz:0x10 gives 3 of the 4 colours of 2 bits per pixel; the "
                     "other 1 are 0xFFFFFE\n");
    // The missing fourth entry is 0xFFFFFE; with red in the low byte that is 254 255 255 in the
    // file.
    EXPECT_EQ(testing::ReadBytes(out),
              testing::AsBytes("JASC-PAL\r\n0100\r\n4\r\n255 255 255\r\n255 0 0\r\n0 255 0\r\n254 255 255\r\n"));

    // The same sources serve export and import as their PALETTE.
    const std::string bmp = (dir / "x.bmp").string();
    // No --rom here: the ROM being exported also serves as the palette's source.
    r = RunCli({"export", rom, "10", "rom:2", bmp, "--bpp", "2", "--tile", "2x1", "--block", "1x1"});
    EXPECT_EQ(r.status, 0) << r.err;

    // A RIFF palette whose odd-sized last chunk ends at the file's last byte.
    const std::string riff = (dir / "odd.pal").string();
    // RIFF pads a chunk of odd size to an even one, and here that pad byte is absent. A reader
    // that steps over it would pass the end of the file, so the palette must be refused with a
    // message.
    testing::WriteBytes(riff, testing::HexBytes("52 49 46 46 10 00 00 00 50 41 4C 20 4C 49 53 54 01 00 00 00 00"));
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } refused[] = {
        {{"palette", "rom:2", out}, 1, "rom:2 reads the palette from a ROM: give it with --rom ROM"},
        {{"palette", "rom:20", out, "--rom", rom, "--bpp", "4"}, 1, "needs 32 bytes, but the file ends at 0x"},
        {{"palette", "rom:2", (dir / "out.txt").string(), "--rom", rom, "--bpp", "2"}, 1, "ends in none of .plt"},
        {{"palette", (dir / "none.gpl").string(), out}, 1, "none.gpl"},
        {{"palette", riff, out, "--bpp", "4"}, 1, "The palette file \"" + riff + "\" cannot be read: RIFF palette"},
    };
    for (const auto& c : refused) {
        // Every case is compared by a part of its message, as the rest may hold paths or sizes.
        const auto result = RunCli(c.args);
        EXPECT_EQ(result.status, c.status) << c.err;
        EXPECT_NE(result.err.find(c.err), std::string::npos) << c.err << " / " << result.err;
    }
}

TEST(CliImport, MatchGbaFindsColoursThatLostTheirLowBits) {
    testing::TempDir dir;
    const std::string rom = (dir / "rom.gba").string(), plt = (dir / "p.plt").string();
    const std::string bmp = (dir / "p.bmp").string();
    testing::WriteBytes(rom, Bytes(0x20, 0));
    testing::WriteText(plt, "[Main]\n00=000000\n01=0000FF\n02=00FF00\n03=FF0000\n");
    Picture picture(4, 1);
    // Dropping the low three bits of each channel gives 0 or 31: 0x07 becomes 0, 0xF8 and 0xF9
    // become 31, and the 03 in 0x00F803 becomes 0. All four then equal palette entries 0 to 3.
    const TColor seen[] = {0x000007, 0x0000F8, 0x00F803, 0xF90000};  // as a 15-bit editor leaves them
    for (std::uint32_t x = 0; x < 4; ++x) picture.SetPixel(x, 0, seen[x]);
    testing::WriteBytes(bmp, WriteBmp(picture));
    const std::vector<std::string> base = {"import", rom, "0", plt, bmp, "--bpp", "2", "--tile", "4x1", "--block", "1x1", "--header"};

    auto args = base;
    args.insert(args.end(), {"--match", "gba"});
    auto r = RunCli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // --header puts four bytes before the pixels: 00, then the data length 1 in three bytes. The
    // pixels 0 1 2 3 fill one byte from the low bits up: 0 + (1 << 2) + (2 << 4) + (3 << 6) =
    // 0xE4.
    EXPECT_EQ(UnpackLZ(testing::ReadBytes(rom), 0), testing::HexBytes("00 01 00 00 E4"));

    r = RunCli(base);  // exact: none is found
    ASSERT_EQ(r.status, 0) << r.err;
    // A colour that is not found is a warning, not a failure: the pixel takes index 0 and the run
    // still ends with status 0.
    EXPECT_NE(r.err.find("4 pixels have a colour that is not among"), std::string::npos) << r.err;
    EXPECT_EQ(UnpackLZ(testing::ReadBytes(rom), 0), testing::HexBytes("00 01 00 00 00"));

    args = base;
    args.insert(args.end(), {"--match", "close"});
    // An unknown name for --match is a usage error with status 2, not a failed import.
    EXPECT_EQ(RunCli(args).status, 2);
}

}  // namespace
}  // namespace korvane

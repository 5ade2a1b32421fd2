// korvane-cli export and import on files made here.
#include <gtest/gtest.h>

#include <cstdio>

#include "cli/run_cli.h"
#include "lz77/encoder.h"
#include "lz77/vram_encoder.h"
#include "lz77/optimal.h"
#include "support/sample_data.h"
#include "support/temp_dir.h"
#include "image/bmp.h"

namespace korvane {
namespace {

using testing::Bytes;
using testing::HexBytes;
using testing::RunCli;

// Checks export and import byte for byte on one small picture, TwoRows, whose four colours K, R, G
// and B are entries 0 to 3 of the palette that Files writes. At 4 bits per pixel it packs to the
// same nine bytes throughout, so most tests can state the ROM they expect in full. Exit status 1
// stands for a run that failed and 2 for arguments that could not be accepted. Refused runs must
// leave the ROM or the output picture untouched, while warnings go to the error text and let the
// run finish.
constexpr TColor K = 0x000000, R = 0x0000FF, G = 0x00FF00, B = 0xFF0000;

struct Files {
    testing::TempDir dir;
    // Members are initialized in the order of their declaration, so dir must stay above the paths
    // built from it.
    std::string rom = (dir / "rom.gba").string();
    std::string palette = (dir / "p.plt").string();
    std::string bmp = (dir / "picture.bmp").string();

    // Gives only four colours. At more than 2 bits per pixel a run therefore warns of missing
    // entries, which is why several tests look at the last line of the errors only.
    Files() { testing::WriteText(palette, "[Main]\n00=000000\n01=0000FF\n02=00FF00\n03=FF0000\n"); }
};

// The error that ends a failed run, after any warnings.
std::string LastLine(const std::string& text) {
    // The search starts before the final newline, or it would find that one and return nothing.
    // For "a\nb\n" it finds the break at 1 and returns "b\n", newline included. Texts shorter than
    // two characters skip the search, as size() - 2 would wrap around.
    const auto start = text.size() < 2 ? std::string::npos : text.rfind('\n', text.size() - 2);
    return start == std::string::npos ? text : text.substr(start + 1);
}

Picture TwoRows() {
    Picture p(4, 2);
    // The second row mirrors the first, so rows read in the wrong order give different indices.
    const TColor rows[2][4] = {{K, R, G, B}, {B, G, R, K}};
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 4; ++x) p.SetPixel(x, y, rows[y][x]);
    return p;
}

TEST(CliExport, WritesTheBmpAndPrintsThePackedSize) {
    Files f;
    Bytes rom(0x10, 0xEE);
    // Four header bytes with unpacked size 4, one flag byte 00 for literals, then four literals:
    // nine bytes. The low nibble is the left pixel, so 10 32 is 0 1 2 3 and 23 01 is 3 2 1 0.
    for (std::uint8_t b : HexBytes("10 04 00 00 00 10 32 23 01")) rom.push_back(b);
    testing::WriteBytes(f.rom, rom);
    const auto r = RunCli({"export", f.rom, "0x10", f.palette, f.bmp, "--bpp", "4", "--tile", "4x2", "--block", "1x1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "packed size: 9 bytes\n");
    EXPECT_EQ(LoadBmpFile(f.bmp), TwoRows());
    // An export only reads the ROM.
    EXPECT_EQ(testing::ReadBytes(f.rom), rom);
}

// --bank N: the picture's 4-bit indices name entries N*16 on, both ways;
// the palette is read whole for it, and a row at 8 bpp is refused.
TEST(CliPaletteRow, ExportAndImportUseTheRowsEntries) {
    Files f;
    std::string plt = "[Main]\n";
    const TColor row2[4] = {K, R, G, B};
    for (int i = 0; i < 48; ++i) {
        char line[16];
        // Row 2 begins at entry 2 * 16 = 32, and only entries 32 to 35 hold the picture's colours.
        // The others count up from 0x123456, so a wrong row shows in the exported picture and
        // finds no match on import.
        std::snprintf(line, sizeof line, "%02X=%06X\n", i, i >= 32 && i < 36 ? row2[i - 32] : 0x123456u + i);
        plt += line;
    }
    testing::WriteText(f.palette, plt);
    Bytes rom(0x10, 0xEE);
    for (std::uint8_t b : HexBytes("10 04 00 00 00 10 32 23 01")) rom.push_back(b);
    testing::WriteBytes(f.rom, rom);
    const std::vector<std::string> geometry = {"--bpp", "4", "--tile", "4x2", "--block", "1x1"};
    // Takes its arguments by value, so each call appends the geometry to a fresh list.
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.end(), geometry.begin(), geometry.end());
        return RunCli(args);
    };
    const auto exported = run({"export", f.rom, "0x10", f.palette, f.bmp, "--bank", "2"});
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(LoadBmpFile(f.bmp), TwoRows());
    // Row 0 of the same palette has none of the picture's colours.
    const auto back = run({"import", f.rom, "0x10", f.palette, f.bmp, "--bank", "2"});
    EXPECT_EQ(back.status, 0) << back.err;
    // The stream must hold indices within the row, 0 to 3, and not 32 to 35, for the ROM to come
    // back unchanged.
    EXPECT_EQ(testing::ReadBytes(f.rom), rom);

    // At 8 bits an index already reaches all 256 entries, which leaves no row to choose.
    const auto deep = RunCli({"export", f.rom, "0x10", f.palette, f.bmp, "--bank", "1", "--bpp", "8"});
    EXPECT_EQ(deep.status, 1);
    EXPECT_EQ(LastLine(deep.err), "korvane-cli: \"Строка палитры\" is 1: a picture of 8 bits per pixel names the "
                                  "whole palette; a row is chosen at 4 or fewer\n");
    // Row 16 would start at entry 256, past the last one, so the argument itself is rejected.
    EXPECT_EQ(RunCli({"export", f.rom, "0x10", f.palette, f.bmp, "--bank", "16"}).status, 2);
}

TEST(CliExport, FailsWithoutWritingAPicture) {
    Files f;
    // The stream promises four bytes but the file ends after one literal, 0x10. At 4 bits per
    // pixel that is the 2 pixels the message counts.
    testing::WriteBytes(f.rom, HexBytes("10 04 00 00 00 10"));
    const struct {
        std::vector<std::string> options;
        int status;
        std::string err;
    } cases[] = {
        {{"--bpp", "4", "--tile", "4x2", "--block", "1x1"}, 1,
         "korvane-cli: The LZ77 stream at offset 0x0 runs past the end of the file (size 0x6) after 2 of the "
         "picture's 8 pixels\n"},
        {{"--bpp", "9"}, 1, "korvane-cli: \"BPP\" is 9: bits per pixel must lie from 1 to 8\n"},
        {{"--bpp", "4", "--blocks", "0x1"}, 1,
         "korvane-cli: \"Столбцов\" is 0: every value of the picture's geometry must be at least 1\n"},
        {{"--tile", "8"}, 2, ""},
        {{"--block", "ax8"}, 2, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"export", f.rom, "0", f.palette, f.bmp};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto r = RunCli(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (!c.err.empty()) {
            EXPECT_EQ(LastLine(r.err), c.err);
        }
        EXPECT_EQ(r.out, "");
        // The output must not exist even for the stream that breaks off midway: no partial picture
        // is left.
        EXPECT_FALSE(std::filesystem::exists(f.bmp));
    }
}

TEST(CliImport, WritesInPlaceUnlessDryRun) {
    const struct {
        std::vector<std::string> options;
        std::string out;
        const char* written;  // at offset 4, or nothing
    } cases[] = {
        {{}, "packed size: 9 bytes\n", "10 04 00 00 00 10 32 23 01"},
        {{"--header"}, "packed size: 13 bytes\n", "10 08 00 00 00 00 04 00 00 10 32 23 01"},
        {{"--no-zero"}, "packed size: 9 bytes\n", "10 04 00 00 00 10 32 23 01"},
        {{"--dry-run"}, "packed size: 9 bytes\n", ""},
    };
    for (const auto& c : cases) {
        // A new folder for every case keeps one case's ROM from reaching the next.
        Files f;
        testing::WriteBytes(f.rom, Bytes(0x20, 0xEE));
        testing::WriteBytes(f.bmp, WriteBmp(TwoRows()));
        // The offset may carry a $ prefix and is still hexadecimal; other tests pass it bare or
        // with 0x.
        std::vector<std::string> args = {"import", f.rom, "$4", f.palette, f.bmp, "--bpp", "4", "--tile", "4x2",
                                         "--block", "1x1", "--blocks", "1x1"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto r = RunCli(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        Bytes expected(0x20, 0xEE);
        const Bytes stream = HexBytes(c.written);
        std::copy(stream.begin(), stream.end(), expected.begin() + 4);
        EXPECT_EQ(testing::ReadBytes(f.rom), expected) << c.written;
    }
}

// The 9-byte stream of TwoRows over a stream already at offset 4.
TEST(CliImport, WarnsWhenTheStreamOutgrowsItsSlotAndFitRefuses) {
    const std::string w = "korvane-cli: warning: ";
    const struct {
        const char* old;  // at offset 4
        std::string warning;
        std::string fitError;  // none: --fit writes
    } cases[] = {
        {"10 04 00 00 00", "", ""},
        {"10 03 00 00 00",
         w + "The new stream passes the end of the LZ77 stream at offset 0x4 (8 bytes) by 1 byte, which will be "
             "overwritten; packed with --optimal the stream (9 bytes) would not fit either, by 1 byte\n",
         "korvane-cli: The new stream of 9 bytes does not fit the LZ77 stream at offset 0x4 (8 bytes): it would "
         "overwrite 1 byte after its end; packed with --optimal the stream (9 bytes) would not fit either, by 1 "
         "byte; nothing was written\n"},
        {"", w + "No LZ77 stream starts at offset 0x4: the offset may be mistyped\n",
         "korvane-cli: No LZ77 stream starts at offset 0x4, so there is no stream for the new one to fit into; "
         "nothing was written\n"},
    };
    for (const auto& c : cases) {
        Bytes rom(0x20, 0xEE);
        const Bytes old = HexBytes(c.old);
        std::copy(old.begin(), old.end(), rom.begin() + 4);
        Bytes written = rom;
        const Bytes stream = HexBytes("10 04 00 00 00 10 32 23 01");
        std::copy(stream.begin(), stream.end(), written.begin() + 4);
        // Each case runs with and without --fit from the same starting ROM, so the only difference
        // is whether an overflow warns or stops the run.
        for (const bool fit : {false, true}) {
            Files f;
            testing::WriteBytes(f.rom, rom);
            testing::WriteBytes(f.bmp, WriteBmp(TwoRows()));
            // All 16 colours, so that the palette adds no warning.
            testing::WriteText(f.palette, "[Main]\n00=000000\n01=0000FF\n02=00FF00\n03=FF0000\n04=4\n05=5\n06=6\n"
                                          "07=7\n08=8\n09=9\n0A=A\n0B=B\n0C=C\n0D=D\n0E=E\n0F=F\n");
            std::vector<std::string> args = {"import", f.rom, "4", f.palette, f.bmp, "--bpp", "4", "--tile", "4x2",
                                             "--block", "1x1"};
            if (fit) args.push_back("--fit");
            const auto r = RunCli(args);
            // A refusal under --fit must come before the first write. Where the stream fits, --fit
            // takes the other branch and must behave exactly as a run without it.
            if (fit && !c.fitError.empty()) {
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.err, c.fitError);
                EXPECT_EQ(r.out, "");
                EXPECT_EQ(testing::ReadBytes(f.rom), rom) << c.old;
            } else {
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(r.err, c.warning);
                EXPECT_EQ(r.out, "packed size: 9 bytes\n");
                EXPECT_EQ(testing::ReadBytes(f.rom), written) << c.old;
            }
        }
    }
}

// The import packs as the pack does: the same encoders under the same options.
TEST(CliImport, PacksWithTheOptionsOfThePack) {
    // 8 bits per pixel in one tile of 64 x 32: the pixel data are the
    // picture's indices row by row.
    const Bytes data = testing::GameTileGraphics(64 * 32, 5);
    Picture picture(64, 32);
    std::string palette = "[Main]\n";
    for (unsigned i = 0; i < 256; ++i) {
        char line[16];
        // Entry i has the colour value i, so a pixel set to a data byte finds that byte as its
        // index and the import packs exactly the bytes in data.
        std::snprintf(line, sizeof line, "%02X=%06X\n", i, i);
        palette += line;
    }
    for (std::uint32_t j = 0; j < data.size(); ++j) picture.SetPixel(j % 64, j / 64, data[j]);
    const struct {
        std::vector<std::string> options;
        Bytes body;
    } cases[] = {
        {{}, PackLZ(data, false)},
        {{"--vram"}, PackLZVram(data)},
        {{"--optimal"}, PackLZOptimal(data)},
        {{"--optimal", "--vram"}, PackLZOptimal(data, {.vram = true})},
        {{"--no-zero", "--optimal"}, PackLZOptimal(data, {.noZero = true})},
    };
    for (const auto& c : cases) {
        for (const auto& other : cases) {
            // Compares every pair of cases by address, leaving out a case against itself. If two
            // bodies were equal, an import that ignored the option would still pass.
            if (&c != &other) {
                EXPECT_NE(c.body, other.body) << "the options must make a difference here";
            }
        }
    }
    for (const auto& c : cases) {
        Files f;
        testing::WriteText(f.palette, palette);
        testing::WriteBytes(f.rom, Bytes(0x10, 0xEE));
        testing::WriteBytes(f.bmp, WriteBmp(picture));
        // Offset 0x10 is the end of the ROM, so the import appends to the file. No --bpp is given:
        // the default of 8 is what the data need.
        std::vector<std::string> args = {"import", f.rom, "10", f.palette, f.bmp, "--tile", "64x32", "--block", "1x1"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto r = RunCli(args);
        EXPECT_EQ(r.status, 0) << r.err;
        Bytes expected(0x10, 0xEE);
        // The header holds the unpacked size low byte first: 00 08 00 is 0x800 = 64 * 32. The
        // encoders return the body alone, so it is added here.
        for (std::uint8_t b : HexBytes("10 00 08 00")) expected.push_back(b);
        expected.insert(expected.end(), c.body.begin(), c.body.end());
        EXPECT_EQ(testing::ReadBytes(f.rom), expected) << args.back();
    }
}

TEST(CliWarnings, GoToStandardErrorAndTheCommandGoesOn) {
    Files f;
    testing::WriteBytes(f.rom, Bytes(0x20, 0xEE));
    // Its pixels are never set, and the last case counts all four as missing from the palette.
    Picture small(2, 2);
    testing::WriteBytes(f.bmp, WriteBmp(small));
    testing::WriteText(f.dir / "other.plt", "[Other]\n00=000000\n");
    const std::string w = "korvane-cli: warning: ";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"export", f.rom, "0", f.palette, (f.dir / "out.bmp").string(), "--bpp", "2", "--tile", "4x1", "--block", "1x1"},
         ""},
        {{"export", f.rom, "0", f.palette, (f.dir / "out.bmp").string(), "--bpp", "4", "--tile", "4x1", "--block", "1x1"},
         w + "The palette file \"p.plt\" gives 4 of the 16 colours of 4 bits per pixel; the other 12 are 0xFFFFFE\n"},
        {{"export", f.rom, "0", (f.dir / "other.plt").string(), (f.dir / "out.bmp").string(), "--bpp", "1", "--tile",
          "4x1", "--block", "1x1"},
         w + "The palette file \"other.plt\" has no [Main] section: every colour is 0xFFFFFE\n"},
        {{"import", f.rom, "0", f.palette, f.bmp, "--bpp", "2", "--tile", "4x2", "--block", "1x1", "--dry-run"},
         w + "The picture is 2 x 2 pixels, the geometry 4 x 2: places outside the picture took index 0\n" + w +
             "4 pixels have a colour that is not among the first 4 colours of the palette and took index 0\n"},
    };
    for (const auto& c : cases) {
        // Stream bytes that every depth can draw: flag 00, then literals 00.
        testing::WriteBytes(f.rom, HexBytes("10 04 00 00 00 00 00 00 00 00 00 00 00"));
        const auto r = RunCli(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        // The whole text is compared, so an additional warning fails the case too.
        EXPECT_EQ(r.err, c.err);
        // rfind with position 0 can match only at the start, so this tests a prefix; the size
        // itself differs from case to case.
        EXPECT_EQ(r.out.rfind("packed size: ", 0), 0u) << r.out;
    }
}

TEST(CliPalette, AFileThatCannotBeOpenedIsAnError) {
    Files f;
    testing::WriteBytes(f.rom, HexBytes("10 04 00 00 00 00 00 00 00"));
    const std::string missing = (f.dir / "none.plt").string();
    for (const char* command : {"export", "import"}) {
        // The picture does not exist either, yet the import's error names the palette: the palette
        // is opened first.
        const auto r = RunCli({command, f.rom, "0", missing, f.bmp, "--tile", "4x1", "--block", "1x1"});
        EXPECT_EQ(r.status, 1);
        // Unlike a missing [Main] section, which only warns, a palette file that is not there ends
        // the run.
        EXPECT_EQ(r.err, "korvane-cli: " + missing + ": File not found\n");
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(std::filesystem::exists(f.bmp));
    }
}

TEST(CliImport, FailsWithTheRomUnchanged) {
    Files f;
    testing::WriteBytes(f.rom, Bytes(0x20, 0xEE));
    // Begins with the letters of a BMP signature but holds no picture behind them, so opening
    // succeeds and decoding fails.
    testing::WriteText(f.bmp, "BM but no picture");
    const struct {
        std::string input;
        std::vector<std::string> options;
        std::string err;
    } cases[] = {
        {f.bmp, {}, "korvane-cli: Bitmap image is not valid\n"},
        {(f.dir / "none.bmp").string(), {},
         "korvane-cli: Cannot open file \"" + (f.dir / "none.bmp").string() + "\". No such file or directory\n"},
        {f.bmp, {"--bpp", "0"}, "korvane-cli: \"BPP\" is 0: bits per pixel must lie from 1 to 8\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"import", f.rom, "4", f.palette, c.input};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto r = RunCli(args);
        EXPECT_EQ(r.status, 1);
        // The four-colour palette may put a warning in front, so only the final line is compared.
        EXPECT_EQ(LastLine(r.err), c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(testing::ReadBytes(f.rom), Bytes(0x20, 0xEE));
    }
}

}  // namespace
}  // namespace korvane

// korvane-cli's colour rules: the quantize command, import --quantize and
// --prefer-index, and the refusals of the colour options.
#include <gtest/gtest.h>

#include "cli/run_cli.h"
#include "image/png.h"
#include "lz77/decoder.h"
#include "palettes/palette_formats.h"
#include "support/temp_dir.h"
#include "image/bmp.h"

namespace korvane {
namespace {

using testing::Bytes;
using testing::HexBytes;
using testing::RunCli;

// Every test here builds its input picture in memory, saves it as a BMP in a temporary folder of
// its own and runs the command line through RunCli. It then compares exit status, messages and the
// bytes left on disk. The tests share no files, but the runs inside one test depend on their
// order: undo needs the quantize before it, and --prefer-index reads the PNG that an earlier
// export wrote. Colours are TColor values with red in the low byte, so 0x0000F8 is red.
struct Files {
    testing::TempDir dir;
    // Only joins the name to the folder and creates nothing, so a path can also name a file that
    // must not appear, such as no.pal.
    std::string Path(const char* name) const { return (dir / name).string(); }
};

TEST(CliQuantize, FewColoursComeBackExactlyInTheFileOrTheRomAndTheRomIsJournaled) {
    Files f;
    Picture picture(8, 8);
    const TColor colours[] = {0x0000F8, 0x00F800, 0xF80000};
    // Three colours fit the four entries of 2 bits per pixel, so an exact palette exists and the
    // error must be 0.
    for (std::uint32_t i = 0; i < 64; ++i) picture.SetPixel(i % 8, i / 8, colours[i % 3]);
    testing::WriteBytes(f.Path("p.bmp"), WriteBmp(picture));

    auto r = RunCli({"quantize", f.Path("p.bmp"), f.Path("out.gbapal"), "--bpp", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "palette: 4 colours; error: 0 over 64 opaque pixels (0.0000 each)\n");
    // Two bytes per entry, low byte first, five bits per channel: red 0xF8 >> 3 is 31, giving 1F
    // 00, and green is 31 << 5 = 0x03E0, giving E0 03. The entry left over is zero.
    EXPECT_EQ(testing::ReadBytes(f.Path("out.gbapal")), HexBytes("1F 00 E0 03 00 7C 00 00"));

    // Into a ROM, through the journal: undo takes it back.
    const Bytes rom(0x20, 0xEE);
    testing::WriteBytes(f.Path("rom.gba"), rom);
    // The offset is hexadecimal, so the palette lands at 0x10. With --keep-first entry 0 stays out
    // of use as 00 00 and the three colours move to entries 1 to 3.
    r = RunCli({"quantize", f.Path("p.bmp"), "rom:10", "--bpp", "2", "--keep-first", "--rom", f.Path("rom.gba")});
    EXPECT_EQ(r.status, 0) << r.err;
    Bytes expected = rom;
    const Bytes palette = HexBytes("00 00 1F 00 E0 03 00 7C");
    std::copy(palette.begin(), palette.end(), expected.begin() + 0x10);
    EXPECT_EQ(testing::ReadBytes(f.Path("rom.gba")), expected);
    EXPECT_EQ(RunCli({"undo", f.Path("rom.gba")}).status, 0);
    EXPECT_EQ(testing::ReadBytes(f.Path("rom.gba")), rom);

    // 16 banks over a map: 4 bpp unless told otherwise.
    r = RunCli({"quantize", f.Path("p.bmp"), f.Path("banks.pal"), "--banks", "16"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "palette: 256 colours; error: 0 over 64 opaque pixels (0.0000 each)\n");

    const struct {
        std::vector<std::string> args;
        int status;
        // An empty text means that only the status is compared; the refusals with status 2 use
        // this.
        std::string err;
    } refused[] = {
        {{"--bpp", "8", "--banks", "2"}, 1, "korvane-cli: Banks of 16 colours are made at 4 bits per pixel, not at 8\n"},
        {{"--banks", "17"}, 2, ""},
        {{"--bpp", "2", "--transparent", "4"}, 1,
         "korvane-cli: The transparent index 4 is past the 4 indices of 2 bits per pixel\n"},
    };
    for (const auto& c : refused) {
        std::vector<std::string> args = {"quantize", f.Path("p.bmp"), f.Path("no.pal")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        r = RunCli(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err);
        }
        EXPECT_FALSE(std::filesystem::exists(f.Path("no.pal")));
    }
    // Without --rom there is no file that rom:10 could point into.
    r = RunCli({"quantize", f.Path("p.bmp"), "rom:10"});
    EXPECT_EQ(r.err, "korvane-cli: The palette destination rom:10 is in a ROM: give it with --rom ROM\n");
}

TEST(CliImport, AnEditorsTrueColourCopyKeepsTheExportsIndicesWithPreferIndex) {
    Files f;
    // Entries 1 and 3 are one colour; the stream uses both.
    testing::WriteText(f.Path("p.plt"), "[Main]\n00=000000\n01=0000FF\n02=00FF00\n03=0000FF\n");
    // The filler and the 9-byte stream end at 0x19, so the imports at 0x20 extend the file and
    // leave the exported stream alone.
    Bytes rom(0x10, 0xEE);
    const Bytes stream = HexBytes("10 04 00 00 00 10 32 23 01");  // 0 1 2 3 / 3 2 1 0
    rom.insert(rom.end(), stream.begin(), stream.end());
    testing::WriteBytes(f.Path("rom.gba"), rom);
    const std::vector<std::string> geometry = {"--bpp", "4", "--tile", "4x2", "--block", "1x1"};
    auto args = [&](std::vector<std::string> a) {
        a.insert(a.end(), geometry.begin(), geometry.end());
        return a;
    };
    ASSERT_EQ(RunCli(args({"export", f.Path("rom.gba"), "10", f.Path("p.plt"), f.Path("export.png")})).status, 0);
    // The editor's copy: true colour, each channel a little off.
    Picture edited(4, 2);
    // 0xFC and 0xFF both give 31 once the low three bits are dropped, so --match gba still finds
    // the palette's colours.
    const TColor drawn[8] = {0x000000, 0x0000FC, 0x00FC00, 0x0000FC, 0x0000FC, 0x00FC00, 0x0000FC, 0x000000};
    for (std::uint32_t i = 0; i < 8; ++i) edited.SetPixel(i % 4, i / 4, drawn[i]);
    testing::WriteBytes(f.Path("edited.bmp"), WriteBmp(edited));

    // Red stands at four pixels, two of which came from entry 3. By colour alone the two entries
    // cannot be told apart, hence the warning.
    auto r = RunCli(args({"import", f.Path("rom.gba"), "20", f.Path("p.plt"), f.Path("edited.bmp"), "--match", "gba"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("korvane-cli: warning: 4 pixels have a colour that the palette holds more than once and "
                         "took its first index: entries 1 and 3\n"),
              std::string::npos)
        << r.err;
    // The low nibble is the left pixel: 0 1 2 1 / 1 2 1 0 packs to 10 12 21 01, with every 3
    // turned into 1.
    EXPECT_EQ(UnpackLZ(testing::ReadBytes(f.Path("rom.gba")), 0x20), HexBytes("10 12 21 01"));

    for (const char* match : {"gba", "nearest"}) {
        // The PNG supplies the index each pixel had before editing, which settles the tie between
        // entries 1 and 3 and silences the warning.
        r = RunCli(args({"import", f.Path("rom.gba"), "20", f.Path("p.plt"), f.Path("edited.bmp"), "--match", match,
                         "--prefer-index", f.Path("export.png")}));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("more than once"), std::string::npos) << r.err;
        EXPECT_EQ(UnpackLZ(testing::ReadBytes(f.Path("rom.gba")), 0x20), HexBytes("10 32 23 01")) << match;
    }
    r = RunCli(args({"import", f.Path("rom.gba"), "20", f.Path("p.plt"), f.Path("edited.bmp"), "--prefer-index",
                     f.Path("edited.bmp")}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("holds colours, not indices"), std::string::npos) << r.err;
    // A palette made by --quantize needs --palette-out to say where it goes.
    EXPECT_EQ(RunCli(args({"import", f.Path("rom.gba"), "20", "-", f.Path("edited.bmp"), "--quantize"})).status, 2);
    r = RunCli(args({"import", f.Path("rom.gba"), "20", "-", f.Path("edited.bmp"), "--quantize", "--palette-out",
                     f.Path("x.pal"), "--bank", "1"}));
    EXPECT_EQ(r.err, "korvane-cli: A palette made for the picture is its own 2^bpp colours, not a row of the palette: "
                     "\"Строка палитры\" must be 0\n");
    EXPECT_FALSE(std::filesystem::exists(f.Path("x.pal")));
    // A fresh palette has no earlier indices to prefer, so the two options exclude each other.
    EXPECT_EQ(RunCli(args({"import", f.Path("rom.gba"), "20", "-", f.Path("edited.bmp"), "--quantize", "--palette-out",
                           f.Path("x.pal"), "--prefer-index", f.Path("export.png")}))
                  .status,
              2);
}

}  // namespace
}  // namespace korvane

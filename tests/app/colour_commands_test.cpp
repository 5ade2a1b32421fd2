// The import's colour rules through the commands: nearest, a palette made
// for the picture and where it goes, and transparency through a PNG.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "app/commands.h"
#include "image/png.h"
#include "lz77/decoder.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"
#include "text/error.h"
#include "image/bmp.h"

namespace korvane {
namespace {

using testing::Bytes;
using testing::HexBytes;
using testing::ScriptedUi;
using testing::TempDir;

constexpr TColor K = 0x000000, R = 0x0000FF, G = 0x00FF00, B = 0xFF0000;

// A ROM with a palette of K, R, G, B read at 4 bpp, a geometry of one 4 x 2
// tile, and a BMP of those colours.
struct ImportFixture {
    TempDir dir;
    Workspace workspace;
    ScriptedUi ui;
    Settings settings;

    explicit ImportFixture(const Bytes& rom) {
        testing::WriteBytes(Rom(), rom);
        workspace.RomFileName = Rom();
        LoadRom(workspace, ui);
        testing::WriteText(dir / "p.plt", "[Main]\n00=000000\n01=0000FF\n02=00FF00\n03=FF0000\n");
        settings.Bpp = 4;
        ui.Answer(FileDialog::OpenPLT, dir / "p.plt");
        OpenPaletteCommand(workspace, settings, ui);
        ui = ScriptedUi();
        settings.TileW = 4;
        settings.TileH = 2;
        settings.ColNum = settings.RowNum = settings.BlockCols = settings.BlockRows = 1;
    }
    std::filesystem::path Rom() const { return dir / "rom.gba"; }
    std::filesystem::path Bmp() const { return dir / "picture.bmp"; }
};

std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

Picture Rows(const std::vector<std::vector<TColor>>& rows) {
    Picture p(static_cast<std::uint32_t>(rows[0].size()), static_cast<std::uint32_t>(rows.size()));
    for (std::uint32_t y = 0; y < rows.size(); ++y)
        for (std::uint32_t x = 0; x < rows[y].size(); ++x) p.SetPixel(x, y, rows[y][x]);
    return p;
}

// A ROM of size bytes 0xEE with a stream of 8 literals at 4.
Bytes RomWithStream(std::size_t size) {
    Bytes rom(size, 0xEE);
    const Bytes head = {0x10, 8, 0x00, 0x00, 0x00};
    std::copy(head.begin(), head.end(), rom.begin() + 4);
    return rom;
}

TEST(ImportImageCommand, NearestTakesTheClosestEntryAndSaysHowFar) {
    // Red at 30 of 31 and a blue the GBA shows as the palette's.
    ImportFixture f(RomWithStream(0x20));
    testing::WriteBytes(f.Bmp(), WriteBmp(Rows({{K, 0x0000F0, G, 0xFC0000}, {B, G, R, K}})));
    f.ui.Answer(FileDialog::OpenBMP, f.Bmp());
    f.ui.confirmAnswers.push_back(true);
    f.settings.GoOff = "4";
    f.settings.Match = ColorMatch::Nearest;
    ImportImageCommand(f.workspace, f.settings, f.ui);
    EXPECT_EQ(f.ui.warnings, std::vector<std::string>{
                                 "1 pixel has a colour that no palette entry shows and took the nearest one; the "
                                 "largest distance is 1 (squared, in steps of the 5-bit channels)"});
    const Bytes rom = testing::ReadBytes(f.Rom());
    EXPECT_EQ(Bytes(rom.begin() + 4, rom.begin() + 13), HexBytes("10 04 00 00 00 10 32 23 01"));
}

TEST(ImportImageCommand, AMadePaletteGoesIntoTheRomWithThePictureAndOneUndoTakesBothBack) {
    const Bytes original = RomWithStream(0x60);
    ImportFixture f(original);
    // Three colours and transparent pixels: entry 0 is kept for them.
    IndexedPicture picture(4, 2);
    picture.colours = {0x0000F8, 0x00F800, 0xF80000, 0x123456};
    picture.alphas = {255, 255, 255, 0};
    picture.indices = {0, 1, 2, 3, 3, 2, 1, 0};
    const auto png = f.dir / "picture.png";
    testing::WriteBytes(png, WritePng(picture, 4));
    f.ui.Answer(FileDialog::OpenBMP, png);
    f.ui.confirmAnswers.push_back(true);
    f.settings.GoOff = "4";
    f.settings.Quantize = true;
    f.settings.PaletteOut = "rom:40";
    ImportImageCommand(f.workspace, f.settings, f.ui);
    EXPECT_TRUE(f.ui.warnings.empty());
    const Bytes rom = testing::ReadBytes(f.Rom());
    // Entries 1 to 3 are the three colours in order of their GBA values; 0 the transparent one.
    EXPECT_EQ(Bytes(rom.begin() + 0x40, rom.begin() + 0x48), HexBytes("CA 08 1F 00 E0 03 00 7C"));
    EXPECT_EQ(Bytes(rom.begin() + 0x48, rom.begin() + 0x60), Bytes(0x18, 0));
    const Bytes indices = UnpackLZ(rom, 4);
    EXPECT_EQ(indices, HexBytes("21 03 30 12"));
    UndoImportCommand(f.workspace, f.ui);
    EXPECT_EQ(testing::ReadBytes(f.Rom()), original);

    // To a file, in the format its name tells; a palette past the ROM's end
    // or over the stream is refused before anything is written.
    f.settings.PaletteOut = (f.dir / "made.gbapal").string();
    f.ui.Answer(FileDialog::OpenBMP, png);
    f.ui.confirmAnswers.push_back(true);
    ImportImageCommand(f.workspace, f.settings, f.ui);
    EXPECT_EQ(testing::ReadBytes(f.dir / "made.gbapal"), Bytes(rom.begin() + 0x40, rom.begin() + 0x60));
    UndoImportCommand(f.workspace, f.ui);
    // The overlap is known once the stream is packed, the rest before the picture is read.
    for (const char* where : {"rom:50", "rom:6", "made.txt", "rom-lz:40"}) {
        f.settings.PaletteOut = where;
        f.ui = ScriptedUi();
        f.ui.Answer(FileDialog::OpenBMP, png);
        f.ui.confirmAnswers = {true};
        EXPECT_NE(ErrorOf([&] { ImportImageCommand(f.workspace, f.settings, f.ui); }), "(no error)") << where;
        EXPECT_EQ(testing::ReadBytes(f.Rom()), original) << where;
        EXPECT_TRUE(f.ui.questions.empty()) << where;
    }
}

TEST(ExportImageCommand, TheTransparentIndexGoesIntoThePngAndBackIntoTheRom) {
    // 4 bpp pixels 0 1 2 3 / 3 2 1 0, exported with index 2 transparent.
    const Bytes stream = HexBytes("10 04 00 00 00 10 32 23 01");
    Bytes rom(0x20, 0xEE);
    std::copy(stream.begin(), stream.end(), rom.begin());
    ImportFixture f(rom);
    const auto png = f.dir / "out.png";
    f.ui.Answer(FileDialog::SaveBMP, png);
    f.settings.TransparentIndex = 2;
    ExportImageCommand(f.workspace, f.settings, f.ui);
    const auto read = ReadPng(testing::ReadBytes(png));
    ASSERT_TRUE(std::holds_alternative<IndexedPicture>(read));
    EXPECT_EQ(std::get<IndexedPicture>(read).alphas, (std::vector<std::uint8_t>{255, 255, 0}));

    // Imported with the same index, the pixels come back; with none, index 2 becomes 0.
    for (std::int32_t transparent : {2, -1}) {
        f.ui = ScriptedUi();
        f.ui.Answer(FileDialog::OpenBMP, png);
        f.ui.confirmAnswers.push_back(true);
        f.settings.GoOff = "10";
        f.settings.TransparentIndex = transparent;
        ImportImageCommand(f.workspace, f.settings, f.ui);
        EXPECT_EQ(UnpackLZ(testing::ReadBytes(f.Rom()), 0x10),
                  HexBytes(transparent == 2 ? "10 32 23 01" : "10 30 03 01")) << transparent;
    }
}

}  // namespace
}  // namespace korvane

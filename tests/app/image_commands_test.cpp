// The palette, export and import commands over a scripted window.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <random>

#include "app/commands.h"
#include "app/stream_slot.h"
#include "lz77/decoder.h"
#include "lz77/encoder.h"
#include "support/command_fixture.h"
#include "support/error_of.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"
#include "text/error.h"
#include "image/bmp.h"

namespace korvane {
namespace {

using testing::Bytes;
using testing::ErrorOf;
using testing::HexBytes;
using testing::ScriptedUi;
using testing::TempDir;

// A TColor keeps red in its low byte and blue in its high one, so 0x0000FF is red. The palettes
// below start K, R, G, B, which gives these colours the indexes 0 to 3 and lets pixel bytes be
// worked out by hand.
constexpr TColor K = 0x000000, R = 0x0000FF, G = 0x00FF00, B = 0xFF0000;

// Builds the text of a palette file, with keys and values in hexadecimal: {K, R} becomes "[Main]",
// "00=000000", "01=0000FF". A line needs ten characters for two-digit keys, well within the
// buffer, and the largest palette used here ends at key FF.
std::string PaletteText(const std::vector<TColor>& colours) {
    std::string text = "[Main]\n";
    char line[32];
    for (std::size_t i = 0; i < colours.size(); ++i) {
        std::snprintf(line, sizeof line, "%02zX=%06X\n", i, static_cast<unsigned>(colours[i]));
        text += line;
    }
    return text;
}

// Base of the tests below: a ROM file in a temporary folder, with the workspace, settings and
// scripted window that the commands take. ReadPalette has to come before Geometry when the
// palette's depth and the picture's differ, because both write settings.Bpp and the last one wins.
struct Fixture : testing::CommandFixture {
    using CommandFixture::CommandFixture;
    std::filesystem::path Bmp() const { return dir / "picture.bmp"; }

    // Loads the palette through the real command, so the workspace ends up as it would for a user.
    // The window is replaced afterwards; otherwise the menu items, warnings and dialogs of this
    // step would show up in what the test itself checks.
    void ReadPalette(const std::vector<TColor>& colours, int bpp) {
        testing::WriteText(dir / "p.plt", PaletteText(colours));
        settings.Bpp = bpp;
        ui.Answer(FileDialog::OpenPLT, dir / "p.plt");
        OpenPaletteCommand(workspace, settings, ui);
        ui = ScriptedUi();
    }
    // Sets every factor of the picture's size, with those not passed held at 1. The picture is
    // then tileW * colNum pixels wide and tileH high: Geometry(4, 4, 2) is a 4 x 2 picture at 4
    // bits per pixel.
    void Geometry(int bpp, int tileW, int tileH = 1, int colNum = 1) {
        settings.Bpp = bpp;
        settings.TileW = tileW;
        settings.TileH = tileH;
        settings.ColNum = colNum;
        settings.RowNum = settings.BlockCols = settings.BlockRows = 1;
    }
};

// Turns literal rows of colours into a picture. The width comes from the first row, so there must
// be at least one row and all rows must have the same length.
Picture Rows(const std::vector<std::vector<TColor>>& rows) {
    Picture p(static_cast<std::uint32_t>(rows[0].size()), static_cast<std::uint32_t>(rows.size()));
    for (std::uint32_t y = 0; y < rows.size(); ++y)
        for (std::uint32_t x = 0; x < rows[y].size(); ++x) p.SetPixel(x, y, rows[y][x]);
    return p;
}

// Looks for a whole event, not a part of one: "show" does not match "max 4".
bool Contains(const std::vector<std::string>& events, const std::string& event) {
    return std::find(events.begin(), events.end(), event) != events.end();
}

TEST(OpenPaletteCommand, ReadsTwoToTheBppColoursAndEnablesThePictureCommands) {
    Fixture f(Bytes(4, 0));
    // The file names four colours but 4 bits per pixel ask for 16, so entries 4 to 15 are filled
    // with 0xFFFFFE.
    f.ReadPalette({K, R, G, B}, 4);
    EXPECT_EQ(f.workspace.RomPalette.Count, 16);
    EXPECT_EQ(f.workspace.RomPalette.Colors[3], B);
    EXPECT_EQ(f.workspace.RomPalette.Colors[4], 0xFFFFFE);

    f.settings.Bpp = 4;
    f.ui.Answer(FileDialog::OpenPLT, f.dir / "p.plt");
    OpenPaletteCommand(f.workspace, f.settings, f.ui);
    EXPECT_TRUE(f.ui.WasEnabled(MenuItem::MExportImage));
    EXPECT_TRUE(f.ui.WasEnabled(MenuItem::MImportImage));

    // Cancelled at another depth: the palette stays as it was.
    f.ui = ScriptedUi();
    // The new window has no answer for the dialog, which counts as Cancel. Had the file been read
    // at this depth, the count would be 256 and not 16.
    f.settings.Bpp = 8;
    OpenPaletteCommand(f.workspace, f.settings, f.ui);
    EXPECT_EQ(f.workspace.RomPalette.Count, 16);
    EXPECT_TRUE(f.ui.enabled.empty());
}

TEST(OpenPaletteCommand, RefusesWithoutChangingThePalette) {
    Fixture f(Bytes(4, 0));
    f.ReadPalette({K, R, G, B}, 2);
    // A copy taken while the palette holds four colours, so that both a changed count and a
    // changed entry would show at the end.
    const TRomPalette before = f.workspace.RomPalette;

    // Values on both sides of the range 1 to 8, with 0 and 9 as its nearest neighbours outside.
    for (int bpp : {0, 9, -1, 16}) {
        f.settings.Bpp = bpp;
        f.ui.Answer(FileDialog::OpenPLT, f.dir / "p.plt");
        EXPECT_EQ(ErrorOf([&] { OpenPaletteCommand(f.workspace, f.settings, f.ui); }),
                  "\"BPP\" is " + std::to_string(bpp) + ": bits per pixel must lie from 1 to 8");
        EXPECT_TRUE(f.ui.dialogsAsked.empty());  // refused before the dialog
        // Drops the answer that the refused command never asked for, so each depth starts with
        // exactly one.
        f.ui = ScriptedUi();
    }
    // Entry 00 is good and entry 01 is not. The error must leave even entry 00 alone, which holds
    // only if the palette is replaced after the whole file has been read. The "$" in the message
    // is the hexadecimal prefix put before the value, not text from the file.
    testing::WriteText(f.dir / "bad.plt", "[Main]\n00=123456\n01=12 34\n");
    f.settings.Bpp = 8;
    f.ui.Answer(FileDialog::OpenPLT, f.dir / "bad.plt");
    EXPECT_EQ(ErrorOf([&] { OpenPaletteCommand(f.workspace, f.settings, f.ui); }),
              "'$12 34' is not a valid integer value");
    EXPECT_EQ(f.workspace.RomPalette.Count, before.Count);
    EXPECT_EQ(f.workspace.RomPalette.Colors, before.Colors);
    EXPECT_TRUE(f.ui.enabled.empty());
}

TEST(ExportImageCommand, SavesThePictureAndShowsThePackedSizeInDecimal) {
    Bytes rom(0x10, 0xEE);
    // The header declares 4 bytes of data, but four pixels at 4 bits need only 2. The size shown
    // counts what was read for the picture: 4 header bytes, 1 flag byte and the literals 21 43, 7
    // in all. The low half of a byte is the left pixel, so 21 43 gives the indexes 1, 2, 3, 4.
    for (std::uint8_t b : HexBytes("10 04 00 00 00 21 43 00 01 02 03 04")) rom.push_back(b);
    Fixture f(rom);
    f.ReadPalette({K, R, G, B, 0x123456}, 4);
    // A marker value: the export reads at GoOff, here 0x10, and must leave this field as it found
    // it.
    f.workspace.ImageOffset = 5;
    f.Geometry(4, 4);
    f.settings.GoOff = "10";
    f.ui.Answer(FileDialog::SaveBMP, f.Bmp());
    const ExportResult result = ExportImageCommand(f.workspace, f.settings, f.ui);
    EXPECT_EQ(result.packedSize, 7u);
    EXPECT_TRUE(result.saved);
    EXPECT_EQ(f.ui.messages, std::vector<std::string>{"Размер запакованных данных: 7"});
    EXPECT_EQ(LoadBmpFile(f.Bmp()), Rows({{R, G, B, 0x123456}}));
    EXPECT_EQ(f.workspace.ImageOffset, 5);

    // A stream of more than 9 bytes: decimal digits.
    Fixture f8(HexBytes("10 08 00 00 00 00 01 02 03 04 05 06 07"));
    // Eight pixels at 8 bits take 8 literals: 4 + 1 + 8 = 13 bytes. The size 7 above reads the
    // same in either base, while 13 would be D in hexadecimal, the base in which the import's
    // question gives its size.
    f8.ReadPalette({K, R, G, B, K, K, K, K}, 4);
    f8.Geometry(8, 8);
    EXPECT_EQ(ExportImageCommand(f8.workspace, f8.settings, f8.ui).packedSize, 13u);
    EXPECT_EQ(f8.ui.messages, std::vector<std::string>{"Размер запакованных данных: 13"});
}

// With no answer scripted for the save dialog the export counts as cancelled. The picture has been
// unpacked by then, so the size is known and shown all the same.
TEST(ExportImageCommand, CancelledStillShowsTheSize) {
    Fixture f(HexBytes("10 04 00 00 00 21 43"));
    f.ReadPalette({K, R, G, B, K}, 4);
    f.Geometry(4, 4);
    const ExportResult result = ExportImageCommand(f.workspace, f.settings, f.ui);
    EXPECT_FALSE(result.saved);
    EXPECT_EQ(f.ui.messages, std::vector<std::string>{"Размер запакованных данных: 7"});
    EXPECT_FALSE(std::filesystem::exists(f.Bmp()));
}

TEST(ExportImageCommand, AnErrorSavesNothingAndShowsNoSize) {
    // The ROM is 7 bytes long. At offset 5 a 4-byte header would end at 9, past the file. With
    // tiles 8 pixels wide the header can be read, but the two data bytes give only 4 of the 8
    // pixels.
    const struct {
        const char* goOff;
        int tileW;
        int bpp;
        const char* message;
    } cases[] = {
        {"1G", 4, 4, "'G' is not a valid integer value"},
        {"0", 0, 4, "\"Ширина тайла\" is 0: every value of the picture's geometry must be at least 1"},
        {"0", 4, 0, "\"BPP\" is 0: bits per pixel must lie from 1 to 8"},
        {"0", 4, 9, "\"BPP\" is 9: bits per pixel must lie from 1 to 8"},
        {"5", 4, 4, "No LZ77 stream fits at offset 0x5: its 4-byte header passes the end of the file (size 0x7)"},
        {"0", 8, 4, "The LZ77 stream at offset 0x0 runs past the end of the file (size 0x7) after 4 of the picture's 8 pixels"},
    };
    for (const auto& c : cases) {
        Fixture f(HexBytes("10 04 00 00 00 21 43"));
        // The palette is read at a valid depth first, and Geometry then puts in the depth under
        // test. The other way round, the palette command itself would refuse the depths 0 and 9.
        f.ReadPalette({K, R, G, B, K}, 4);
        f.Geometry(c.bpp, c.tileW);
        f.settings.GoOff = c.goOff;
        // A file name is ready for the dialog, so a missing picture is due to the error and not to
        // a cancelled save.
        f.ui.Answer(FileDialog::SaveBMP, f.Bmp());
        EXPECT_EQ(ErrorOf([&] { ExportImageCommand(f.workspace, f.settings, f.ui); }), c.message);
        EXPECT_TRUE(f.ui.messages.empty());
        EXPECT_TRUE(f.ui.dialogsAsked.empty());
        EXPECT_FALSE(std::filesystem::exists(f.Bmp()));
    }
}

// Adds a 4 x 2 picture that uses the four palette colours. Its indexes are 0 1 2 3 and 3 2 1 0,
// which at 4 bits pack to the bytes 10 32 23 01. None of them repeat, so the stream is 4 header
// bytes, a flag byte and 4 literals: the 9 bytes that many tests below expect.
struct ImportFixture : Fixture {
    explicit ImportFixture(const Bytes& rom) : Fixture(rom) {
        ReadPalette({K, R, G, B}, 4);
        Geometry(4, 4, 2);
        testing::WriteBytes(Bmp(), WriteBmp(Rows({{K, R, G, B}, {B, G, R, K}})));
    }
};

// A ROM of 0x20 bytes 0xEE with a clean stream at `at`: its header, a flag
// byte 00 and `literals` of those bytes.
Bytes RomWithStream(std::size_t at, std::uint8_t literals, std::size_t size = 0x20) {
    Bytes rom(size, 0xEE);
    // The data size is the 24-bit little-endian number after the 0x10, so literals goes into its
    // low byte. One flag byte covers 8 literals: 4 of them make a stream of 9 bytes and 8 make 13.
    // A ninth needs a second flag byte at stream offset 13, which the caller has to set. The
    // header must fit inside size.
    const Bytes head = {0x10, literals, 0x00, 0x00, 0x00};
    std::copy(head.begin(), head.end(), rom.begin() + static_cast<long>(at));
    return rom;
}

// Takes the bytes by value and returns the changed copy, so calls can be nested inside a table. An
// index past the end throws instead of writing outside the ROM.
Bytes WithByte(Bytes bytes, std::size_t at, std::uint8_t value) {
    bytes.at(at) = value;
    return bytes;
}

TEST(ImportImageCommand, WritesTheStreamAtTheOffsetOnYes) {
    // The same picture in three forms. At 4 bits it is 4 data bytes and 9 packed. HeaderBox puts
    // 00 04 00 00, which carries the data size, in front of the pixels inside the packed data: 8
    // bytes and 13 packed. At 8 bits each pixel is a byte: 8 and 13. The question gives the size
    // in hexadecimal, hence D, and the gauge runs to the unpacked size.
    const struct {
        int bpp;
        bool header;
        const char* question;
        const char* written;
        std::int32_t gaugeMax;
    } cases[] = {
        {4, false, "Размер сжатого изображения: 9, хотите записать его в файл?", "10 04 00 00 00 10 32 23 01", 4},
        {4, true, "Размер сжатого изображения: D, хотите записать его в файл?",
         "10 08 00 00 00 00 04 00 00 10 32 23 01", 8},
        {8, false, "Размер сжатого изображения: D, хотите записать его в файл?",
         "10 08 00 00 00 00 01 02 03 03 02 01 00", 8},
    };
    // The stream replaced is as long as the longest new one: the question
    // has nothing to add.
    const Bytes rom = RomWithStream(4, 8);
    for (const auto& c : cases) {
        ImportFixture f(rom);
        f.settings.Bpp = c.bpp;
        f.settings.HeaderBox = c.header;
        f.settings.GoOff = "4";
        f.ui.Answer(FileDialog::OpenBMP, f.Bmp());
        f.ui.confirmAnswers = {true};
        const auto result = ImportImageCommand(f.workspace, f.settings, f.ui);
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->written);
        const Bytes stream = HexBytes(c.written);
        EXPECT_EQ(result->packedSize, stream.size());
        EXPECT_EQ(f.ui.questions, std::vector<std::string>{c.question});

        // Starting from the old ROM makes the comparison cover the bytes before and after the
        // stream too, which the import must not touch.
        Bytes expected = rom;
        std::copy(stream.begin(), stream.end(), expected.begin() + 4);
        EXPECT_EQ(testing::ReadBytes(f.Rom()), expected) << c.written;
        EXPECT_EQ(f.workspace.RomData, expected);  // read again
        // The field ends at 0 although this import ran at offset 4. When the picture cannot be
        // read it keeps the requested offset instead, as a test further down checks.
        EXPECT_EQ(f.workspace.ImageOffset, 0);

        EXPECT_EQ(f.ui.gauge.Maximum(), c.gaugeMax);
        EXPECT_EQ(f.ui.progressValues.back(), c.gaugeMax);
        EXPECT_FALSE(f.ui.progressVisible);
        // Shown before the picture is read, hidden once the question is answered.
        const auto& e = f.ui.events;
        // The first event is skipped; the next two must be the gauge's maximum and the showing of
        // the window, in that order, so that the window never appears with an old range.
        EXPECT_EQ(std::vector<std::string>(e.begin() + 1, e.begin() + 3),
                  (std::vector<std::string>{"max " + std::to_string(c.gaugeMax), "show"}));
        EXPECT_EQ(e.back(), "hide");
    }
}

// A window without a scripted confirmation answers No. The caller still gets a result, with the
// packed size and written false, whereas a cancelled file dialog gives an empty optional.
TEST(ImportImageCommand, NoWritesNothing) {
    ImportFixture f(Bytes(0x20, 0xEE));
    f.ui.Answer(FileDialog::OpenBMP, f.Bmp());
    const auto result = ImportImageCommand(f.workspace, f.settings, f.ui);
    EXPECT_FALSE(result->written);
    EXPECT_EQ(result->packedSize, 9u);
    EXPECT_EQ(testing::ReadBytes(f.Rom()), Bytes(0x20, 0xEE));
    EXPECT_FALSE(f.ui.progressVisible);
    EXPECT_EQ(f.workspace.ImageOffset, 0);

    ScriptedUi cancelled;
    EXPECT_FALSE(ImportImageCommand(f.workspace, f.settings, cancelled));
}

// The file has 4 bytes and the stream goes to 0x10, so bytes 4 to 0x0F are a gap that must read as
// zeros. The new size is 0x10 + 9 = 0x19, and the workspace has to know it as well.
TEST(ImportImageCommand, AnOffsetPastTheEndGrowsTheFileWithZeros) {
    ImportFixture f(Bytes(4, 0xEE));
    f.settings.GoOff = "10";
    f.ui.Answer(FileDialog::OpenBMP, f.Bmp());
    f.ui.confirmAnswers = {true};
    ImportImageCommand(f.workspace, f.settings, f.ui);
    Bytes expected(0x10 + 9, 0);
    std::fill_n(expected.begin(), 4, 0xEE);
    const Bytes stream = HexBytes("10 04 00 00 00 10 32 23 01");
    std::copy(stream.begin(), stream.end(), expected.begin() + 0x10);
    EXPECT_EQ(testing::ReadBytes(f.Rom()), expected);
    EXPECT_EQ(f.workspace.RomSize, 0x19);
}

TEST(ImportImageCommand, TheNoZeroOptionReachesTheEncoder) {
    ImportFixture f(Bytes(0x40, 0));
    f.Geometry(8, 8, 2);
    // Sixteen pixels of index 1 at 8 bits are 16 equal bytes, a long run on which the encoder's
    // two modes give different output.
    testing::WriteBytes(f.Bmp(), WriteBmp(Rows({{R, R, R, R, R, R, R, R}, {R, R, R, R, R, R, R, R}})));
    f.settings.ZeroBox = true;
    f.ui.confirmAnswers = {true};
    InsertImage(f.workspace, f.settings, f.ui, f.Bmp());
    const Bytes body = PackLZ(Bytes(16, 1), true);
    // Guards the test itself: if both modes packed this run alike, the comparison below would pass
    // whether or not the option arrived.
    ASSERT_NE(body, PackLZ(Bytes(16, 1), false));
    Bytes expected = HexBytes("10 10 00 00");
    expected.insert(expected.end(), body.begin(), body.end());
    const Bytes file = testing::ReadBytes(f.Rom());
    EXPECT_EQ(Bytes(file.begin(), file.begin() + static_cast<long>(expected.size())), expected);
}

// What the stream written does to the one it replaces: told in a warning
// and a second line of the question, and refused when the import must fit.
TEST(ImportImageCommand, TellsWhatTheNewStreamDoesToTheOneItReplaces) {
    const std::string question = "Размер сжатого изображения: D, хотите записать его в файл?";
    // The new stream is 13 bytes in each case. Against an old one of 9 bytes it runs 4 over. At
    // 0x14 the old stream ends at 0x1D, so only 3 of those 4 bytes exist in a file of 0x20, and
    // none in a file of 0x1D, where growing the file destroys nothing and no warning is due. At
    // 0x18 a stream of 13 bytes would end at 0x25, past the file, so it does not count as a
    // stream.
    const struct {
        const char* name;
        Bytes rom;
        const char* offset;
        std::string warning;       // none: the stream fits
        std::string line;          // the question's second line
        // Empty where the import goes through even with ImportFit set.
        std::string fitRefusal;
    } cases[] = {
        {"an old stream as long", RomWithStream(4, 8), "4", "", "", ""},
        {"an old stream longer", WithByte(RomWithStream(4, 9), 4 + 13, 0x00), "4", "", "", ""},
        {"an old stream shorter", RomWithStream(4, 4), "4",
         "The new stream passes the end of the LZ77 stream at offset 0x4 (9 bytes) by 4 bytes, which will be "
         "overwritten; packed with --optimal the stream (13 bytes) would not fit either, by 4 bytes",
         "Новый поток выходит за конец старого на 4 байта, эти данные будут перезаписаны.",
         "The new stream of 13 bytes does not fit the LZ77 stream at offset 0x4 (9 bytes): it would overwrite 4 bytes "
         "after its end; packed with --optimal the stream (13 bytes) would not fit either, by 4 bytes; nothing was written"},
        {"an old stream that ends 3 bytes before the file's end", RomWithStream(0x14, 4), "14",
         "The new stream passes the end of the LZ77 stream at offset 0x14 (9 bytes) by 4 bytes, of which the 3 in "
         "the file will be overwritten; packed with --optimal the stream (13 bytes) would not fit either, by 4 bytes",
         "Новый поток выходит за конец старого на 4 байта (в пределах файла: 3), эти данные будут перезаписаны.",
         "The new stream of 13 bytes does not fit the LZ77 stream at offset 0x14 (9 bytes): it would overwrite 3 bytes "
         "after its end; packed with --optimal the stream (13 bytes) would not fit either, by 4 bytes; nothing was written"},
        {"an old stream at the file's end", RomWithStream(0x14, 4, 0x1D), "14", "", "", ""},
        {"no stream", Bytes(0x20, 0xEE), "4", "No LZ77 stream starts at offset 0x4: the offset may be mistyped",
         "По адресу 4 не начинается сжатый поток: возможно, адрес введён с ошибкой.",
         "No LZ77 stream starts at offset 0x4, so there is no stream for the new one to fit into; nothing was written"},
        // Its size would decode from bytes past the file's end.
        {"a stream cut short by the file's end", RomWithStream(0x18, 8), "18",
         "No LZ77 stream starts at offset 0x18: the offset may be mistyped",
         "По адресу 18 не начинается сжатый поток: возможно, адрес введён с ошибкой.",
         "No LZ77 stream starts at offset 0x18, so there is no stream for the new one to fit into; nothing was "
         "written"},
        {"the file's end", Bytes(0x20, 0xEE), "20",
         "No LZ77 stream starts at offset 0x20: the file (size 0x20) ends before it and grows to 0x2D bytes",
         "Файл кончается до адреса 20 и будет увеличен.",
         "No LZ77 stream starts at offset 0x20, so there is no stream for the new one to fit into; nothing was "
         "written"},
    };
    const Bytes stream = HexBytes("10 08 00 00 00 00 04 00 00 10 32 23 01");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each ROM is tried twice: without ImportFit the overrun is only reported and the user
        // decides; with it the same overrun is an error.
        for (const bool fit : {false, true}) {
            ImportFixture f(c.rom);
            f.settings.HeaderBox = true;
            f.settings.GoOff = c.offset;
            f.settings.ImportFit = fit;
            f.ui.confirmAnswers = {true};
            Bytes expected = c.rom;
            const std::size_t at = std::stoul(c.offset, nullptr, 16);
            // Some streams end past the old file: 0x14 + 13 = 0x21 is one byte more than 0x20. The
            // expected ROM has to grow before the copy.
            expected.resize(std::max(expected.size(), at + stream.size()));
            std::copy(stream.begin(), stream.end(), expected.begin() + static_cast<long>(at));
            if (fit && !c.fitRefusal.empty()) {
                EXPECT_EQ(ErrorOf([&] { InsertImage(f.workspace, f.settings, f.ui, f.Bmp()); }), c.fitRefusal);
                // The refusal comes before any warning or question, and the progress window must
                // not stay open behind the error.
                EXPECT_TRUE(f.ui.questions.empty());
                EXPECT_TRUE(f.ui.warnings.empty());
                EXPECT_FALSE(f.ui.progressVisible);
                EXPECT_EQ(testing::ReadBytes(f.Rom()), c.rom);
                continue;
            }
            EXPECT_TRUE(InsertImage(f.workspace, f.settings, f.ui, f.Bmp()).written);
            // An empty text in the table stands for no warning at all, so it has to become an
            // empty list and not a list with one empty string.
            EXPECT_EQ(f.ui.warnings, c.warning.empty() ? std::vector<std::string>{}
                                                       : std::vector<std::string>{c.warning});
            EXPECT_EQ(f.ui.questions, std::vector<std::string>{c.line.empty() ? question : question + "\n" + c.line});
            EXPECT_EQ(testing::ReadBytes(f.Rom()), expected);
        }
    }
}

// The word depends on the last digits: байта after 2, 3 and 4, байт otherwise, and also байт for
// 11 to 14 whatever their last digit. So 22 takes байта but 12 takes байт, and 111 follows 11
// while 1034 follows 34.
TEST(StreamSlot, TheQuestionCountsBytesInRussian) {
    const struct {
        std::uint64_t count;
        const char* words;
    } cases[] = {{1, "1 байт"},   {2, "2 байта"},  {4, "4 байта"},   {5, "5 байт"},   {11, "11 байт"},
                 {12, "12 байт"}, {21, "21 байт"}, {22, "22 байта"}, {111, "111 байт"}, {1034, "1034 байта"}};
    for (const auto& c : cases) {
        StreamSlot slot;
        slot.fileSize = 0x100000;
        slot.oldPacked = 9;
        // Equal counts mean that all the bytes past the old stream lie inside the file, which
        // keeps the extra remark about the part within the file out of the line.
        slot.past = slot.overwritten = c.count;
        EXPECT_EQ(SlotQuestionLine(slot),
                  std::string("Новый поток выходит за конец старого на ") + c.words + ", эти данные будут перезаписаны.");
    }
}

TEST(InsertImage, RefusesBeforeAnythingIsShownOrWritten) {
    // The sizes sit just over the limits. 4096 * 4096 is 0x1000000 bytes, one more than a stream
    // can hold. 4 * 3 * 1398101 is 0xFFFFFC, which would fit, but HeaderBox adds 4 bytes and
    // reaches 0x1000000. Offset 7FFFFFF8 plus the 9 bytes of the stream is 0x80000001; with the 4
    // data bytes alone it would have passed. FFFFFFFF shows that the sum does not wrap at 32 bits.
    const struct {
        std::function<void(Settings&)> change;
        std::string message;
    } cases[] = {
        {[](Settings& s) { s.GoOff = "x"; }, "'x' is not a valid integer value"},
        {[](Settings& s) { s.Bpp = 9; }, "\"BPP\" is 9: bits per pixel must lie from 1 to 8"},
        {[](Settings& s) { s.Bpp = 0; }, "\"BPP\" is 0: bits per pixel must lie from 1 to 8"},
        {[](Settings& s) { s.BlockRows = -3; },
         "\"Строк\" is -3: every value of the picture's geometry must be at least 1"},
        {[](Settings& s) { s.TileW = s.TileH = 4096; s.Bpp = 8; },
         "Cannot pack 0x1000000 bytes of pixel data: an LZ77 stream holds at most 0xFFFFFF bytes"},
        {[](Settings& s) { s.TileW = s.TileH = 4096; s.Bpp = 8; s.RowNum = s.ColNum = 1000; },
         "Cannot pack a picture of more than 4294967295 pixels: an LZ77 stream holds at most 0xFFFFFF bytes"},
        {[](Settings& s) { s.TileW = 4; s.TileH = 3; s.ColNum = 1398101; s.Bpp = 8; s.HeaderBox = true; },
         "Cannot pack 0x1000000 bytes of pixel data: an LZ77 stream holds at most 0xFFFFFF bytes"},
        // The end is the offset plus the whole stream, header and body: 9 bytes.
        {[](Settings& s) { s.GoOff = "7FFFFFFC"; },
         "Cannot write the picture at offset 0x7FFFFFFC: the file would reach 0x80000005 bytes, and at most 0x7FFFFFFF "
         "bytes can be opened"},
        {[](Settings& s) { s.GoOff = "FFFFFFFF"; },
         "Cannot write the picture at offset 0xFFFFFFFF: the file would reach 0x100000008 bytes, and at most 0x7FFFFFFF "
         "bytes can be opened"},
        {[](Settings& s) { s.GoOff = "7FFFFFF8"; },
         "Cannot write the picture at offset 0x7FFFFFF8: the file would reach 0x80000001 bytes, and at most 0x7FFFFFFF "
         "bytes can be opened"},
    };
    for (const auto& c : cases) {
        ImportFixture f(Bytes(0x20, 0xEE));
        c.change(f.settings);
        // A Yes is ready, so an unchanged ROM can only come from the refusal.
        f.ui.confirmAnswers = {true};
        EXPECT_EQ(ErrorOf([&] { InsertImage(f.workspace, f.settings, f.ui, f.Bmp()); }), c.message);
        EXPECT_TRUE(f.ui.questions.empty()) << c.message;
        EXPECT_FALSE(f.ui.progressVisible);
        EXPECT_EQ(testing::ReadBytes(f.Rom()), Bytes(0x20, 0xEE));
    }
}

// The window is shown before the picture is read, so an error in the reading leaves InsertImage by
// an exception while the window is open. Both a missing file and one that is no bitmap must still
// close it.
TEST(InsertImage, HidesTheProgressWindowWhenThePictureCannotBeRead) {
    ImportFixture f(Bytes(0x20, 0xEE));
    testing::WriteText(f.dir / "text.bmp", "not a picture");
    const struct {
        std::filesystem::path path;
        std::string message;
    } cases[] = {
        {f.dir / "none.bmp", "Cannot open file \"" + (f.dir / "none.bmp").string() + "\". No such file or directory"},
        {f.dir / "text.bmp", "Bitmap image is not valid"},
    };
    for (const auto& c : cases) {
        f.settings.GoOff = "8";
        f.ui = ScriptedUi();
        EXPECT_EQ(ErrorOf([&] { InsertImage(f.workspace, f.settings, f.ui, c.path); }), c.message);
        EXPECT_TRUE(Contains(f.ui.events, "show"));
        EXPECT_FALSE(f.ui.progressVisible);
        // The offset was already taken from GoOff when the reading failed, and it stays.
        EXPECT_EQ(f.workspace.ImageOffset, 8);
        EXPECT_EQ(testing::ReadBytes(f.Rom()), Bytes(0x20, 0xEE));
    }
}

TEST(InsertImage, RefusesARomFileThatCannotBeWrittenBeforePacking) {
    ImportFixture f(Bytes(0x20, 0xEE));
    ::chmod(f.Rom().c_str(), 0444);
    f.ui.confirmAnswers = {true};
    EXPECT_EQ(ErrorOf([&] { InsertImage(f.workspace, f.settings, f.ui, f.Bmp()); }),
              "File access denied: \"" + f.Rom().string() + "\" cannot be written");
    // No "show" event means that the check of the file came before the progress window and the
    // packing, so the user does not wait for a result that cannot be saved.
    EXPECT_FALSE(Contains(f.ui.events, "show"));
    EXPECT_TRUE(f.ui.questions.empty());
    EXPECT_EQ(testing::ReadBytes(f.Rom()), Bytes(0x20, 0xEE));

    // With the file gone, the import must report it and not create a new one that holds nothing
    // but the stream.
    std::filesystem::remove(f.Rom());
    f.ui.confirmAnswers = {true};
    EXPECT_EQ(ErrorOf([&] { InsertImage(f.workspace, f.settings, f.ui, f.Bmp()); }), "File not found");
    EXPECT_FALSE(std::filesystem::exists(f.Rom()));
}

TEST(InsertImage, ReportsAFullDisk) {
    // /dev/full takes the opening and refuses every byte, like a disk that fills.
    ImportFixture f(Bytes(0x20, 0xEE));
    // Only the name changes: the ROM in memory is still the fixture's, so the checks before the
    // write pass and the failure comes from the write itself.
    f.workspace.RomFileName = "/dev/full";
    f.ui.confirmAnswers = {true};
    const std::string message = ErrorOf([&] { InsertImage(f.workspace, f.settings, f.ui, f.Bmp()); });
    // Only the beginning is compared, because the rest is the system's own wording of the error.
    EXPECT_EQ(message.rfind("Cannot write file \"/dev/full\". ", 0), 0u) << message;
    EXPECT_FALSE(f.ui.progressVisible);
}

// Pixel data packed, exported and imported again with the same settings and a
// palette of distinct colours comes back byte for byte.
TEST(ExportAndImport, RoundTripGivesThePixelDataBack) {
    std::vector<TColor> colours;
    // The factor is odd, so its multiples modulo 0x1000000 differ for all 256 values of k.
    // Distinct colours matter because the import finds an index by its colour, and a repeated
    // colour would come back as its first index.
    for (int k = 0; k < 256; ++k) colours.push_back(0x0F1E2D * k & 0xFFFFFF);
    const struct {
        int w, h, c, r, bc, br;
    } geometries[] = {{8, 8, 8, 8, 1, 1}, {8, 8, 4, 2, 3, 2}, {2, 4, 3, 1, 1, 5}, {1, 1, 16, 4, 1, 1}, {5, 3, 1, 1, 2, 3}};
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(11);
    for (int bpp : {4, 8})
        for (const auto& g : geometries) {
            const std::size_t pixels = std::size_t(g.w) * g.h * g.c * g.r * g.bc * g.br;
            // At 4 bits a byte holds two pixels, so the pixel count has to be even; the smallest
            // geometry has 64 pixels, or 32 bytes. In every 32 bytes the first 12 are equal and
            // the other 20 are random.
            Bytes data(pixels / (8 / bpp));
            // Runs as well as noise, so that references of every kind occur.
            for (std::size_t i = 0; i < data.size(); ++i)
                data[i] = i % 32 < 12 ? static_cast<std::uint8_t>(i / 32) : static_cast<std::uint8_t>(random());
            // Two size bytes are enough: the largest geometry has 4096 pixels, 0x1000 bytes at 8
            // bits, written as 00 10 00.
            Bytes rom = {0x10, static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(data.size() >> 8), 0};
            const Bytes body = PackLZ(data, false);
            rom.insert(rom.end(), body.begin(), body.end());

            Fixture f(rom);
            f.ReadPalette(colours, bpp);
            // Values are given by position, so their order has to follow the members of Settings
            // and not the order in the table above. The depth is set again because the whole
            // object is replaced.
            f.settings = Settings{g.c, g.r, g.w, g.h, g.bc, g.br, bpp};
            f.ui.Answer(FileDialog::SaveBMP, f.Bmp());
            ASSERT_TRUE(ExportImageCommand(f.workspace, f.settings, f.ui).saved);

            // 0x10000 lies far beyond the first stream, which starts at 0, so the unpacked data
            // below can only come from what the import wrote.
            f.settings.GoOff = "10000";
            f.ui.Answer(FileDialog::OpenBMP, f.Bmp());
            f.ui.confirmAnswers = {true};
            ASSERT_TRUE(ImportImageCommand(f.workspace, f.settings, f.ui)->written);
            // The unpacked data is compared and not the stream, since many different streams
            // unpack to the same bytes.
            EXPECT_EQ(UnpackLZ(f.workspace.RomData, 0x10000), data) << bpp << " bpp, " << g.w << "x" << g.h << " tiles";
        }
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// Missing colours are a warning, not an error. "[main]" is accepted as the section, so that case
// reports 0 of 2 colours and not a missing section. A full palette must give an empty list.
TEST(OpenPaletteCommand, WarnsWhenColoursFallBackToFFFFFE) {
    const struct {
        const char* text;  // nothing: no file at all
        int bpp;
        std::vector<std::string> warnings;
    } cases[] = {
        {nullptr, 4, {"The palette file \"p.plt\" cannot be read: every colour is 0xFFFFFE"}},
        {"[Other]\n00=000000\n", 4, {"The palette file \"p.plt\" has no [Main] section: every colour is 0xFFFFFE"}},
        {"[main]\n", 1, {"The palette file \"p.plt\" gives 0 of the 2 colours of 1 bit per pixel; the other 2 are 0xFFFFFE"}},
        {"[Main]\n00=000000\n01=0000FF\n", 2,
         {"The palette file \"p.plt\" gives 2 of the 4 colours of 2 bits per pixel; the other 2 are 0xFFFFFE"}},
        {"[Main]\n00=000000\n01=0000FF\n02=00FF00\n03=FF0000\n", 2, {}},
    };
    for (const auto& c : cases) {
        Fixture f(Bytes(4, 0));
        // For the null text the file is never created, yet the dialog still returns its name, as
        // when a chosen file has vanished.
        if (c.text) testing::WriteText(f.dir / "p.plt", c.text);
        f.settings.Bpp = c.bpp;
        f.ui.Answer(FileDialog::OpenPLT, f.dir / "p.plt");
        OpenPaletteCommand(f.workspace, f.settings, f.ui);
        EXPECT_EQ(f.ui.warnings, c.warnings) << (c.text ? c.text : "no file");
        // The fallback palette is kept and the picture commands can run.
        EXPECT_TRUE(f.ui.WasEnabled(MenuItem::MImportImage));
        EXPECT_EQ(f.workspace.PaletteFileName, f.dir / "p.plt");
    }
}

TEST(ImportImageCommand, WarnsAboutPixelsWhoseIndexTheUserMayNotMean) {
    // Neither colour is in the palette. W is one away from the 0xFFFFFE that fills the unused
    // entries, so it must not be taken for one of them.
    constexpr TColor W = 0xFFFFFF, X = 0x123456;
    const struct {
        Picture picture;
        int paletteBpp;
        std::vector<std::string> warnings;
    } cases[] = {
        {Rows({{K, R, B, B}, {B, K, R, K}}), 4, {}},
        {Rows({{K, R, X, W}, {G, G, G, K}}), 4,
         {"2 pixels have a colour that is not among the first 16 colours of the palette and took index 0",
          "3 pixels have a colour that the palette holds more than once and took its first index: entries 2 and 4"}},
        {Rows({{K, R, X, B}, {G, B, B, K}}), 4,
         {"1 pixel has a colour that is not among the first 16 colours of the palette and took index 0",
          "1 pixel has a colour that the palette holds more than once and took its first index: entries 2 and 4"}},
        {Rows({{K, R}, {B, K}}), 4,
         {"The picture is 2 x 2 pixels, the geometry 4 x 2: places outside the picture took index 0"}},
        {Rows({{K, R, K, R, K}, {K, R, K, R, K}, {K, R, K, R, K}}), 4,
         {"The picture is 5 x 3 pixels, the geometry 4 x 2: the part of the picture outside it was not read"}},
        {Rows({{K, R, K, R, K}}), 4,
         {"The picture is 5 x 1 pixels, the geometry 4 x 2: places outside the picture took index 0, and the part "
          "of the picture outside the geometry was not read"}},
        {Rows({{K, R, B, B}, {K, K, K, K}}), 1,
         {"The palette holds 2 colours, fewer than the 16 that 4 bits per pixel can name",
          "2 pixels have a colour that is not among the first 2 colours of the palette and took index 0"}},
    };
    for (const auto& c : cases) {
        // The old stream is 9 bytes long, and 8 pixels at 4 bits never pack to more than that, so
        // no warning about the replaced stream gets mixed in with those about the pixels.
        ImportFixture f(RomWithStream(0, 4));
        // Replaces the palette from the constructor. G stands at entries 2 and 4, which makes it
        // ambiguous. A depth of 1 keeps only K and R, so B is then unknown; Geometry afterwards
        // sets the picture's depth back to 4.
        f.ReadPalette({K, R, G, B, G}, c.paletteBpp);
        f.Geometry(4, 4, 2);
        testing::WriteBytes(f.Bmp(), WriteBmp(c.picture));
        f.ui.Answer(FileDialog::OpenBMP, f.Bmp());
        ImportImageCommand(f.workspace, f.settings, f.ui);
        EXPECT_EQ(f.ui.warnings, c.warnings);
        // Each is reported before the question, so that the user can answer No.
        std::vector<std::string> beforeQuestion;
        // The event log keeps the order of calls, which the separate lists of warnings and
        // questions cannot show. The walk stops at the question and cuts the five characters "warn
        // " from each warning before it.
        for (const std::string& e : f.ui.events) {
            if (e.rfind("ask ", 0) == 0) break;
            if (e.rfind("warn ", 0) == 0) beforeQuestion.push_back(e.substr(5));
        }
        EXPECT_EQ(beforeQuestion, c.warnings);
    }
}

TEST(ExportImageCommand, WarnsWhenThePaletteHasFewerColoursThanTheBitsCanName) {
    Fixture f(HexBytes("10 04 00 00 00 01 00 01 00"));
    // At 1 bit the palette has two entries. Read as 8-bit pixels the picture could name 256, hence
    // the warning; at 1 bit per pixel two are enough and the second export must stay silent.
    f.ReadPalette({K, R}, 1);
    f.Geometry(8, 4);
    ExportImageCommand(f.workspace, f.settings, f.ui);
    EXPECT_EQ(f.ui.warnings,
              std::vector<std::string>{"The palette holds 2 colours, fewer than the 256 that 8 bits per pixel can name"});
    f.ui = ScriptedUi();
    f.Geometry(1, 4);
    ExportImageCommand(f.workspace, f.settings, f.ui);
    EXPECT_TRUE(f.ui.warnings.empty());
}

}  // namespace
}  // namespace korvane

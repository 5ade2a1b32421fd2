// Palette files as other programs write them, each format written and read
// back, and palettes taken from the ROM.
#include <gtest/gtest.h>

#include "lz77/encoder.h"
#include "lz77/format.h"
#include "palettes/palette_formats.h"
#include "support/temp_dir.h"
#include "text/error.h"

namespace korvane {
namespace {

using testing::AsBytes;
using testing::Bytes;

// The second and third colours have three different channels each, so a reader that swaps red and
// blue cannot pass.
const std::vector<TColor> kThree = {RgbColor(0, 0, 0), RgbColor(255, 128, 1), RgbColor(16, 32, 248)};

// Builds the 256 slots of three bytes, red first, and leaves unused slots black. A negative
// countField gives the bare 768 bytes; otherwise four bytes follow, beginning with the count, high
// byte first: 3 becomes 00 03 and 257 becomes 01 01. The list may hold at most 256 colours, since
// the loop writes into a buffer of fixed size.
Bytes Act(const std::vector<TColor>& colours, int countField) {
    Bytes b(768, 0);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        b[3 * i] = RedOf(colours[i]);
        b[3 * i + 1] = GreenOf(colours[i]);
        b[3 * i + 2] = BlueOf(colours[i]);
    }
    if (countField >= 0) b.insert(b.end(), {static_cast<std::uint8_t>(countField >> 8), static_cast<std::uint8_t>(countField), 0, 1});
    return b;
}

TEST(PaletteFiles, ReadTheConventionsOfOtherPrograms) {
    // Without a count field the three colours cannot be told from the black slots after them, so
    // this file reads as 256 colours while the 772-byte one reads as 3.
    Bytes act256 = Act(kThree, -1);
    // In the raw GBA case each colour is a little-endian word of five bits per channel, red
    // lowest. 1F 02 is 0x021F: red 31 widens to 255, green 16 to 132, blue 0 stays 0. 82 7C is
    // 0x7C82: red 2, green 4 and blue 31 give 16, 33 and 255.
    const struct {
        const char* name;
        Bytes bytes;
        PaletteFormat format;
        std::vector<TColor> colours;  // the first ones
        std::size_t count;
    } cases[] = {
        {"jasc-crlf.pal", AsBytes("JASC-PAL\r\n0100\r\n3\r\n0 0 0\r\n255 128 1\r\n16 32 248\r\n"), PaletteFormat::Jasc, kThree, 3},
        {"jasc-cr.pal", AsBytes("JASC-PAL\r0100\r3\r0 0 0\r255 128 1\r16 32 248\r"), PaletteFormat::Jasc, kThree, 3},
        {"jasc-lf-bom.pal", AsBytes("\xEF\xBB\xBFJASC-PAL\n0100\n3\n0 0 0\n  255  128\t1  \n\n16 32 248"), PaletteFormat::Jasc, kThree, 3},
        {"jasc-alpha.txt", AsBytes("JASC-PAL\r\n0100\r\n3\r\n0 0 0 255\r\n255 128 1 0\r\n16 32 248 255\r\nextra\r\n"), PaletteFormat::Jasc, kThree, 3},
        {"gimp.gpl", AsBytes("GIMP Palette\nName: Sprite\nColumns: 16\n#\n  0   0   0\tIndex 0\n255 128   1\tLight red\n 16  32 248\tUntitled\n"),
         PaletteFormat::Gimp, kThree, 3},
        {"gimp-crlf-comments.gpl", AsBytes("GIMP Palette\r\nName: With spaces, too\r\n# a comment\r\n\r\n0 0 0\r\n#255 255 255\r\n255 128 1 two words\r\n16 32 248\r\n"),
         PaletteFormat::Gimp, kThree, 3},
        {"photoshop.act", act256, PaletteFormat::Act, kThree, 256},
        {"photoshop-772.act", Act(kThree, 3), PaletteFormat::Act, kThree, 3},
        {"raw.gbapal", testing::HexBytes("00 00 1F 02 82 7C"), PaletteFormat::GbaPal,
         {RgbColor(0, 0, 0), RgbColor(255, 132, 0), RgbColor(16, 33, 255)}, 3},
        {"bit15.gbapal", testing::HexBytes("FF FF"), PaletteFormat::GbaPal, {RgbColor(255, 255, 255)}, 1},
        {"windows.pal", testing::HexBytes("52 49 46 46 1C 00 00 00 50 41 4C 20 64 61 74 61 10 00 00 00 00 03 03 00 "
                                          "00 00 00 00 FF 80 01 00 10 20 F8 00"),
         PaletteFormat::RiffPal, kThree, 3},
    };
    for (const auto& c : cases) {
        // Detection gets both the content and the name, because .pal alone does not tell a JASC
        // text from a RIFF file.
        EXPECT_EQ(PaletteFormatOfFile(c.bytes, c.name), c.format) << c.name;
        const std::vector<TColor> read = ReadPaletteColours(c.bytes, c.format);
        // This has to stop the test on a mismatch: std::equal below takes its length from the
        // expected colours and would run past a shorter result.
        ASSERT_EQ(read.size(), c.count) << c.name;
        EXPECT_TRUE(std::equal(c.colours.begin(), c.colours.end(), read.begin())) << c.name;
    }
}

TEST(PaletteFiles, RefuseBrokenFilesNamingTheFault) {
    const struct {
        const char* name;
        // The RIFF cases put a 12-byte file header before the first chunk, whose name and size
        // take 8 more. In the one that is too short for its colours, the data chunk has 6 bytes: 4
        // go to the version and the count of 2, which leaves 2 bytes where two colours of 4 bytes
        // need 8.
        Bytes bytes;
        // A part of the message is enough, since it is searched for inside the whole text.
        const char* message;
    } cases[] = {
        {"a.pal", AsBytes("JASC-PAL\r\n0100\r\n3\r\n0 0 0\r\n1 2 3\r\n"), "JASC-PAL palette: it announces 3 colours but holds 2"},
        {"a.pal", AsBytes("JASC-PAL\r\n0100\r\n2\r\n0 0 0\r\n1 256 3\r\n"),
         "JASC-PAL palette, line 5: '1 256 3' is not a colour of three numbers from 0 to 255"},
        {"a.pal", AsBytes("JASC-PAL\r\n0100\r\n2\r\n0 0\r\n"), "line 4: '0 0' is not a colour"},
        {"a.pal", AsBytes("JASC-PAL\r\n0100\r\nsixteen\r\n"), "line 3: 'sixteen' is not a number of colours"},
        {"a.pal", AsBytes("JASC-PAL\r\n"), "the version and colour count lines are missing"},
        {"a.pal", AsBytes("[Main]\n00=000000\n"), "is neither JASC-PAL nor RIFF PAL"},
        {"a.gpl", AsBytes("GIMP Palette\n0 0 0\n-1 0 0\n"), "GIMP palette, line 3: '-1 0 0' is not a colour"},
        {"a.gpl", AsBytes("GIMP Palette\n255 255 255x\n"), "line 2"},
        {"a.gpl", AsBytes("0 0 0\n"), "does not begin with the line \"GIMP Palette\""},
        {"a.act", Bytes(770, 0), "a file of 770 bytes is neither 768 nor 772 bytes long"},
        {"a.act", Act({}, 257), "it announces 257 colours, more than 256"},
        {"a.gbapal", Bytes(3, 0), "a file of 3 bytes is no whole number of 2-byte colours"},
        {"a.pal", testing::HexBytes("52 49 46 46 10 00 00 00 50 41 4C 20 64 61 74 61 FF 00 00 00"), "RIFF palette: no whole \"data\" chunk"},
        // An odd-sized chunk ending at the last byte: its pad byte lies past the end.
        {"a.pal", testing::HexBytes("52 49 46 46 10 00 00 00 50 41 4C 20 4C 49 53 54 01 00 00 00 00"),
         "RIFF palette: no whole \"data\" chunk"},
        {"a.pal", testing::HexBytes("52 49 46 46 10 00 00 00 50 41 4C 20 4C 49 53 54 FF FF FF FF 00 00"),
         "claims 4294967295 bytes, 2 are left"},
        {"a.pal", testing::HexBytes("52 49 46 46 10 00 00 00 50 41 4C 20 64 61 74 61 06 00 00 00 00 03 02 00 00 00"),
         "too short for the colours it announces"},
        // The fuzzer's find: a chunk walk that stepped 5 bytes past the end.
        {"a.pal",
         testing::HexBytes("52 49 46 46 1C 00 00 00 50 41 4C 20 64 61 00 00 31 00 00 00 00 4E 00  "
                           "00 00 00 AE 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  "
                           "00 00 00 00 00 00 00 46 00 00 00 00 00 00 00 00 00 74 61 10 B8 F8 00"),
         "RIFF palette: no whole \"data\" chunk"},
    };
    for (const auto& c : cases) {
        try {
            // Asking for 16 colours must not hide the fault: a file whose own count is wrong is
            // refused, whereas a sound file with fewer colours than asked for is accepted and
            // filled up.
            ReadPaletteFile(c.bytes, c.name, 16);
            ADD_FAILURE() << c.message;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // Each binary reader, given too few bytes for its own header.
    for (const PaletteFormat format : {PaletteFormat::Act, PaletteFormat::RiffPal})
        for (std::size_t size : {0, 1, 11, 12, 19})
            EXPECT_THROW(ReadPaletteColours(Bytes(size, 'R'), format), Error) << size;
}

TEST(PaletteFiles, EveryWrittenFormatReadsBackAsTheIniFileDoes) {
    // Colours that the GBA's 15 bits hold, so that every format keeps them;
    // several repeated.
    for (std::uint16_t count : {2, 16, 256}) {
        std::vector<TColor> colours;
        // The product is taken modulo 0x8000 to stay within 15 bits, and modulo 7 at each fifth
        // index to force repeats: index 1 gives 0x2F1B, index 5 gives 60295 % 7 = 4. Unsigned
        // arithmetic holds the largest product, 255 * 0x2F1B, without overflow.
        for (unsigned i = 0; i < count; ++i) colours.push_back(ColourOfGba(static_cast<std::uint16_t>(i * 0x2F1B % (i % 5 == 0 ? 7 : 0x8000))));
        // The INI result is checked against the source colours first and then serves as the
        // reference for the other formats.
        const PaletteRead ini = ReadPaletteFile(WritePaletteFile(colours, PaletteFormat::Ini, "x"), "x.plt", count);
        EXPECT_EQ(ini.palette.Colors, colours);
        // The upper-case name checks that the extension is matched without regard to case.
        for (const char* name : {"x.plt", "x.pal", "x.gpl", "x.act", "x.gbapal", "X.GPL"}) {
            // The optional is dereferenced unchecked, so a name added to this list must have an
            // extension that the function knows.
            const PaletteFormat format = *PaletteFormatOfOutputName(name);
            const PaletteRead read = ReadPaletteFile(WritePaletteFile(colours, format, "x"), name, count);
            EXPECT_EQ(read.format, format) << name;
            EXPECT_EQ(read.found, count) << name;
            EXPECT_EQ(read.palette.Colors, ini.palette.Colors) << name << " " << count;
        }
    }
    EXPECT_EQ(PaletteFormatOfOutputName("x.bmp"), std::nullopt);
    EXPECT_EQ(PaletteFormatOfOutputName("pal"), std::nullopt);
}

TEST(PaletteFiles, WrittenBytesFollowEachProgramsLayout) {
    // A TColor keeps red in its lowest byte, so RgbColor(1, 2, 3) is 0x030201. The second colour
    // has a non-zero high byte, 0x12, which the INI format writes out and the formats with three
    // channels drop, leaving 254 255 255.
    const std::vector<TColor> two = {RgbColor(1, 2, 3), static_cast<TColor>(0x12FFFFFE)};
    auto text = [&](PaletteFormat f) {
        const Bytes b = WritePaletteFile(two, f, "Hero");
        return std::string(b.begin(), b.end());
    };
    EXPECT_EQ(text(PaletteFormat::Ini), "[Main]\r\n00=030201\r\n01=12FFFFFE\r\n");
    EXPECT_EQ(text(PaletteFormat::Jasc), "JASC-PAL\r\n0100\r\n2\r\n1 2 3\r\n254 255 255\r\n");
    EXPECT_EQ(text(PaletteFormat::Gimp), "GIMP Palette\nName: Hero\nColumns: 16\n#\n  1   2   3\tIndex 0\n254 255 255\tIndex 1\n");
    // By shifting, 1, 2 and 3 each narrow to 0, and 254 and 255 narrow to 31, so the second colour
    // is 0x7FFF, stored low byte first as FF 7F.
    EXPECT_EQ(WritePaletteFile(two, PaletteFormat::GbaPal, ""), testing::HexBytes("00 00 FF 7F"));
    // 15 is 1 at 5 bits by shifting, 2 by rounding.
    const TColor grey[] = {RgbColor(15, 15, 15)};
    EXPECT_EQ(WritePaletteFile(grey, PaletteFormat::GbaPal, ""), testing::HexBytes("21 04"));
    EXPECT_EQ(WritePaletteFile(grey, PaletteFormat::GbaPal, "", Rounding::Round), testing::HexBytes("42 08"));
    const Bytes act = WritePaletteFile(two, PaletteFormat::Act, "");
    // Two colours do not fill the table, so the count has to be stored after it. A full palette of
    // 256 needs no count and ends at 768 bytes, as the last check shows.
    ASSERT_EQ(act.size(), 772u);
    EXPECT_EQ(Bytes(act.begin(), act.begin() + 6), testing::HexBytes("01 02 03 FE FF FF"));
    EXPECT_EQ(Bytes(act.begin() + 768, act.end()), testing::HexBytes("00 02 FF FF"));
    EXPECT_EQ(WritePaletteFile(std::vector<TColor>(256, 0), PaletteFormat::Act, "").size(), 768u);
}

TEST(GbaColours, FiveBitChannelsWidenAndNarrowBack) {
    // Runs through all 32768 colours, so widening followed by narrowing is shown to lose nothing
    // for any of them.
    for (unsigned gba = 0; gba < 0x8000; ++gba) {
        const TColor c = ColourOfGba(static_cast<std::uint16_t>(gba));
        ASSERT_EQ(GbaColourOf(c), gba);
        const unsigned r = gba & 31;
        // The top three bits are repeated at the bottom so that 31 reaches 255 and not 248, while
        // 0 stays 0. Shifting right by 3 still returns the original five bits.
        ASSERT_EQ(RedOf(c), (r << 3 | r >> 2));
    }
    // Narrowing cuts off the low three bits: 7 becomes 0, 8 becomes 1 and 255 becomes 31.
    EXPECT_EQ(GbaColourOf(RgbColor(7, 8, 255)), 0 | 1 << 5 | 31 << 10);
    EXPECT_EQ(ColourOfGba(0x8000), 0);  // bit 15 is not a colour
}

TEST(PaletteSources, FewerColoursThanAskedForLeaveFFFFFEAndAWarning) {
    const PaletteRead read = ReadPaletteFile(AsBytes("JASC-PAL\r\n0100\r\n3\r\n0 0 0\r\n255 128 1\r\n16 32 248\r\n"), "a.pal", 16);
    // The count found is that of the file, not of the filled palette, which lets a caller tell
    // that 13 of the 16 entries are only the missing colour.
    EXPECT_EQ(read.found, 3u);
    ASSERT_EQ(read.palette.Count, 16);
    ASSERT_EQ(read.palette.Colors.size(), 16u);
    EXPECT_TRUE(std::equal(kThree.begin(), kThree.end(), read.palette.Colors.begin()));
    EXPECT_EQ(read.palette.Colors[3], kMissingPaletteColor);
    EXPECT_EQ(read.palette.Colors[15], kMissingPaletteColor);
    // More than asked for: the first ones.
    const PaletteRead two = ReadPaletteFile(AsBytes("JASC-PAL\r\n0100\r\n3\r\n0 0 0\r\n255 128 1\r\n16 32 248\r\n"), "a.pal", 2);
    EXPECT_EQ(two.palette.Colors, std::vector<TColor>(kThree.begin(), kThree.begin() + 2));
}

TEST(PaletteSources, ColoursFromTheRomAtAnOffsetAndPacked) {
    // 4 colours at 6, and a stream of 3 colours at 0x10.
    const Bytes colours = testing::HexBytes("00 00 1F 00 E0 03 00 7C");
    // The filler 0xEE differs from the colour bytes, so reading at a wrong offset gives wrong
    // colours instead of a lucky match.
    Bytes rom(6, 0xEE);
    rom.insert(rom.end(), colours.begin(), colours.end());
    rom.resize(0x10, 0xEE);
    const Bytes three(colours.begin(), colours.begin() + 6);
    // The header states the unpacked length, 6 bytes, and has to stand directly before the packed
    // body, as the offset given to rom-lz names the header.
    const auto header = StreamHeader(6);
    rom.insert(rom.end(), header.begin(), header.end());
    const Bytes body = PackLZ(three, false);
    rom.insert(rom.end(), body.begin(), body.end());
    const std::vector<TColor> expected = {0, RgbColor(255, 0, 0), RgbColor(0, 255, 0), RgbColor(0, 0, 255)};

    for (const char* source : {"rom:6", "rom:0x6", "rom:$6"}) {
        const PaletteRead read = LoadPaletteSource(source, 4, rom);
        EXPECT_EQ(read.palette.Colors, expected) << source;
        EXPECT_EQ(read.found, 4u);
    }
    // The offset is hexadecimal without any prefix, so 10 means 0x10. The stream unpacks to 6
    // bytes, which is three colours, and the fourth entry asked for takes the missing colour.
    const PaletteRead packed = LoadPaletteSource("rom-lz:10", 4, rom);
    EXPECT_EQ(packed.found, 3u);
    EXPECT_EQ(packed.palette.Colors, (std::vector<TColor>{0, RgbColor(255, 0, 0), RgbColor(0, 255, 0), kMissingPaletteColor}));
    EXPECT_TRUE(IsRomPaletteSource("rom:0") && IsRomPaletteSource("rom-lz:0") && !IsRomPaletteSource("rom.plt"));

    // Four colours need 8 bytes, so a start at 0x18 would need the file to reach 0x20. At FFFFFFFF
    // the end must not be computed in 32 bits: adding 8 would wrap round to 7, which lies inside
    // the ROM.
    const struct {
        const char* source;
        const char* message;
    } refused[] = {
        {"rom:18", "The palette of 4 colours at offset 0x18 needs 8 bytes, but the file ends at 0x1B"},
        {"rom:FFFFFFFF", "at offset 0xFFFFFFFF needs 8 bytes"},
        {"rom:", "names no offset"},
        {"rom:12G", "'G' is not a valid integer value"},
        {"rom-lz:100", "100 lies outside the file"},
    };
    for (const auto& c : refused) {
        try {
            LoadPaletteSource(c.source, 4, rom);
            ADD_FAILURE() << c.source;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(PaletteSources, MissingFilesReadAsTheIniFileAlwaysHasUnlessNamedOtherwise) {
    testing::TempDir dir;
    for (const char* name : {"none.plt", "none", "none.ini"}) {
        // A name with no known extension counts as an INI file, and for that format a missing file
        // is no error: the palette comes back full of the missing colour, with fileRead false for
        // callers that want to know.
        const PaletteRead read = LoadPaletteSource((dir / name).string(), 4, {});
        EXPECT_EQ(read.palette.Colors, std::vector<TColor>(4, kMissingPaletteColor)) << name;
        EXPECT_EQ(read.format, PaletteFormat::Ini);
        EXPECT_FALSE(read.ini.fileRead);
        EXPECT_EQ(read.found, 0u);
    }
    for (const char* name : {"none.pal", "none.GPL", "none.act", "none.gbapal"})
        EXPECT_THROW(LoadPaletteSource((dir / name).string(), 4, {}), Error) << name;
    // A file that exists is read by its own format, and its single colour leaves the second entry
    // missing.
    testing::WriteText(dir / "a.gpl", "GIMP Palette\n1 2 3\n");
    EXPECT_EQ(LoadPaletteSource((dir / "a.gpl").string(), 2, {}).palette.Colors,
              (std::vector<TColor>{RgbColor(1, 2, 3), kMissingPaletteColor}));
    testing::WriteText(dir / "a.plt", "[main]\n01=00ff00\n");
    const PaletteRead ini = LoadPaletteSource((dir / "a.plt").string(), 2, {});
    EXPECT_EQ(ini.palette.Colors, (std::vector<TColor>{kMissingPaletteColor, 0x00FF00}));
    EXPECT_TRUE(ini.ini.fileRead && ini.ini.sectionFound);
    // Counts the entries the file supplied, not the highest index: only key 01 is present, so it
    // is 1 although entry 1 is the second of the palette.
    EXPECT_EQ(ini.found, 1u);
}

}  // namespace
}  // namespace korvane

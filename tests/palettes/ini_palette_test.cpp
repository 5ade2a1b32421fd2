// INI palette files.
#include <gtest/gtest.h>


#include "support/temp_dir.h"
#include "text/error.h"
#include "palettes/ini_palette.h"

namespace korvane {
namespace {

// Count is set before the load because it tells the loader how many entries to make: bpp 4 gives 1
// << 4 = 16, bpp 8 gives 256. A loader error is not caught here and fails the calling test.
TRomPalette Read(int bpp, const std::string& text) {
    TRomPalette palette;
    palette.Count = static_cast<std::uint16_t>(1 << bpp);
    LoadPaletteText(palette, text);
    return palette;
}

// Writes one line for each index, both ends included. Multiplying by 0x010101 repeats the index in
// all three colour bytes, so 1F becomes 1F=1F1F1F and a wrong entry shows which key it came from.
// Indices must stay within 0 to FF to keep the two- and six-digit form.
std::string Keys(int from, int to) {
    std::string text = "[Main]\n";
    char line[32];
    for (int i = from; i <= to; ++i) {
        std::snprintf(line, sizeof line, "%02X=%06X\n", i, i * 0x010101);
        text += line;
    }
    return text;
}

TEST(LoadPalette, ReadsTwoToTheBppEntriesAndDefaultsTheRest) {
    // The text holds 32 keys for 16 entries, so keys 10 to 1F must be passed over without growing
    // the palette or raising an error.
    const TRomPalette p4 = Read(4, Keys(0, 0x1F));
    ASSERT_EQ(p4.Colors.size(), 16u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(p4.Colors[i], i * 0x010101);

    const TRomPalette p8 = Read(8, "[Main]\n00=0000FF\n01=00FF00\n");
    ASSERT_EQ(p8.Colors.size(), 256u);
    EXPECT_EQ(p8.Colors[0], 0x0000FF);
    EXPECT_EQ(p8.Colors[1], 0x00FF00);
    for (int i = 2; i < 256; ++i) EXPECT_EQ(p8.Colors[i], 0xFFFFFE) << i;
}

TEST(LoadPalette, FollowsTheCommonIniConventions) {
    // Key 0A is hexadecimal and therefore lands in entry 10. TColor is signed, which is why
    // FFFFFFFF is expected as -1, and an expected FFFFFE means that the text supplied no value for
    // the entry.
    const struct {
        const char* text;
        TColor entry10;
    } cases[] = {
        {"[main]\n0a=ff00ff\n", 0xFF00FF},                           // small letters
        {"[Main]\n0A=000000FF\n", 0x0000FF},                         // leading zeros
        {"[Main]\n0A=FFFFFFFF\n", -1},                               // all 32 bits kept
        {"[Main]\n0A=1234567\n", 0x1234567},                         // a high byte other than 0
        {"; palette\n  [ Main ]  \n# note\n  0A  =  123456  ; red\n", 0x123456},
        {"[Main]\n0A=111111\n0A=222222\n", 0x111111},                // the first of a key twice
        {"[Other]\n0A=111111\n[Main]\n0B=222222\n", 0xFFFFFE},       // other sections ignored
        {"\xEF\xBB\xBF[Main]\r\n0A=654321\r\n", 0x654321},           // byte-order mark, CRLF
        {"0A=111111\n", 0xFFFFFE},                                   // no section
        {"[Main]\n  09=111111\n  0A=222222\n", 0x222222},           // indented lines are lines of their own
        {"[Main]\n0A=\t0000F0 \n", 0x0000F0},                        // tabs around the value
    };
    for (const auto& c : cases) {
        const TRomPalette p = Read(4, c.text);
        EXPECT_EQ(p.Colors[10], c.entry10) << c.text;
    }
}

TEST(LoadPalette, ReadsLongLinesButNoValueItCannotHoldWhole) {
    // One run of kMaxPaletteLine spaces makes a line too long as soon as a key or a comment sign
    // is added. Such a line is an error only when it carries the value that would be used and that
    // value is cut off; comments, keys past the palette and repeated keys may be as long as they
    // like.
    const std::string longer(kMaxPaletteLine, ' ');
    const struct {
        std::string text;
        std::string result;  // entry 1 in hexadecimal, or the error
    } cases[] = {
        {"[Main]\n01=" + std::string(300, '0') + "1\n", "1"},
        {"; " + longer + "\n[Main]\n01=2\n", "2"},                  // a comment
        {"[Main]\n1F=" + longer + "9\n01=3\n", "3"},                // a key that does not count
        {"[Main]\n01=4 ;" + longer + "\n", "4"},                     // the value ends before the cut
        {"[Main]\n01=4\n01=" + longer + "5\n", "4"},                // the first value of a key counts
        {"[Main]\n01=" + longer + "5\n", "Line 2 of the palette is longer than 4096 bytes"},
        {"[Main]\n01=" + std::string(5000, '0') + "6", "Line 2 of the palette is longer than 4096 bytes"},
    };
    for (const auto& c : cases) {
        TRomPalette p;
        // With 16 entries key 1F, which is 31, lies outside the palette, so its overlong value is
        // never needed.
        p.Count = 16;
        std::string result;
        try {
            LoadPaletteText(p, c.text);
            char text[16];
            std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(p.Colors[1]));
            result = text;
        } catch (const Error& e) {
            result = e.what();
        }
        EXPECT_EQ(result, c.result) << c.text.substr(0, 40);
    }
}

TEST(LoadPalette, NamesAFolderOrADeviceGivenAsPaletteFile) {
    testing::TempDir dir;
    const struct {
        std::filesystem::path path;
        const char* what;
    } cases[] = {
        {dir.path(), "a folder"},
        {"/dev/null", "a device"},
    };
    for (const auto& c : cases) {
        TRomPalette p;
        p.Count = 2;
        // Values that differ from the default colour, so that a palette cleared or refilled before
        // the error would be noticed below.
        p.Colors = {1, 2};
        try {
            LoadPalette(p, c.path);
            ADD_FAILURE() << c.path;
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), "Cannot open file \"" + c.path.string() + "\". It is " + c.what + ", not a file");
        }
        EXPECT_EQ(p.Colors, (std::vector<TColor>{1, 2}));
    }
}

TEST(LoadPalette, RefusesValuesThatAreNoHexadecimalNumberAndKeepsThePalette) {
    const struct {
        const char* value;
        const char* message;
    } cases[] = {
        {"$FF", "'$$FF' is not a valid integer value"},
        {"", "'$' is not a valid integer value"},
        {"100000000", "'$100000000' is not a valid integer value"},
        {"-1", "'$-1' is not a valid integer value"},
        {"12 34", "'$12 34' is not a valid integer value"},
        {"0x10", "'$0x10' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        TRomPalette palette;
        palette.Count = 4;
        palette.Colors = {1, 2, 3, 4};
        try {
            // The valid entry 00 comes before the bad entry 02 on purpose: a loader that stored
            // values while reading would already have turned Colors[0] from 1 into 0 when the
            // error arises.
            LoadPaletteText(palette, std::string("[Main]\n00=000000\n02=") + c.value + "\n");
            ADD_FAILURE() << c.value << " was accepted";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(palette.Colors, (std::vector<TColor>{1, 2, 3, 4})) << c.value;
    }
    // Nine digits with leading zeros are still eight significant ones.
    EXPECT_EQ(Read(1, "[Main]\n01=0FFFFFFFF\n").Colors[1], -1);
}

TEST(LoadPalette, AMissingFileGivesTheDefaultColour) {
    testing::TempDir dir;
    TRomPalette palette;
    // Colors is still empty here, so the load itself has to bring it to Count entries even when
    // there is no file to read.
    palette.Count = 2;
    LoadPalette(palette, dir / "none.plt");
    EXPECT_EQ(palette.Colors, (std::vector<TColor>{0xFFFFFE, 0xFFFFFE}));

    testing::WriteText(dir / "p.plt", "[Main]\n01=00FF00\n");
    // Loading again into the same object replaces entry 1 and gives entry 0, which the file does
    // not name, the default.
    LoadPalette(palette, dir / "p.plt");
    EXPECT_EQ(palette.Colors, (std::vector<TColor>{0xFFFFFE, 0x00FF00}));
}

}  // namespace
}  // namespace korvane

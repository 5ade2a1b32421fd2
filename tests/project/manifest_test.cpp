// The manifest round-trips what the dump writes and what a user may add, and
// refuses a bad one with a message that names the file and the place.
#include <gtest/gtest.h>

#include "project/manifest.h"
#include "project/project.h"
#include "project/sha256.h"
#include "text/error.h"
#include "tiles/preview.h"

namespace korvane {
namespace {

TEST(Manifest, RoundTripsEveryKeyAndTheUsersOwn) {
    Manifest m;
    m.romName = "game.gba";
    m.romSize = 0x1000000;
    m.romSha256 = std::string(64, 'a');
    ManifestEntry plain;
    plain.offset = 0x1234;
    plain.size = 0x800;
    plain.packed = 0x321;
    plain.file = "00001234.png";
    plain.sha256 = std::string(64, 'b');
    // The second offset is close to the top of the 32-bit range and would come back changed if it
    // passed through a signed 32-bit number.
    plain.pointers = {0x100, 0xFFFFFFFC};
    // Records the rules the picture was drawn with. The copy below keeps this record while its own
    // rules change, so the two must be stored as separate things and the record must not be
    // recomputed on reading.
    plain.drawn = DrawingRules(plain);
    ManifestEntry edited = plain;
    edited.offset = 0xABCDEF00;
    edited.bpp = 8;
    edited.tile = GeometryPair{16, 8};
    edited.block = GeometryPair{2, 3};
    edited.blocks = GeometryPair{1, 4};
    edited.palette = "pals/title.gpl";
    edited.vram = edited.optimal = true;
    edited.pointers.clear();
    // The values are raw JSON text, quotes and brackets included, so that keys the program does
    // not know are written back just as they were.
    edited.extra = {{"note", "\"the title screen\""}, {"tags", "[1,2]"}};
    m.entries = {plain, edited};
    const std::string text = WriteManifest(m);
    // Compares the whole manifest, which covers the optional fields left unset in the first entry
    // as well as those set in the second.
    EXPECT_EQ(ReadManifest(text, "m.json"), m);
    EXPECT_NE(text.find("\"offset\": \"00001234\""), std::string::npos);
    EXPECT_NE(text.find("\"pointers\": [\n        \"00000100\""), std::string::npos);
}

TEST(Manifest, TakesOffsetsAsTheUserMayWriteThem) {
    // A string is read as hexadecimal with or without 0x, a JSON number as the plain number it is,
    // so 4096 is not taken as 0x4096. An entry without a file name gets one from its offset in
    // eight digits.
    const Manifest m = ReadManifest(R"({"entries": [{"offset": "0x1f0"}, {"offset": 4096, "pointers": [16]}]})", "m");
    ASSERT_EQ(m.entries.size(), 2u);
    EXPECT_EQ(m.entries[0].offset, 0x1F0u);
    EXPECT_EQ(m.entries[0].file, "000001F0.png");
    EXPECT_EQ(m.entries[1].offset, 4096u);
    EXPECT_EQ(m.entries[1].pointers, std::vector<std::uint32_t>{16});
}

TEST(Manifest, RefusesWhatItCannotMean) {
    // Duplicates are found by value, not by spelling: 10 and 0x10 are the same offset. The two bpp
    // cases give different messages, because 9 is outside the range 0 to 8 that is read at all,
    // while 0 is inside it and is still refused as a depth.
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        {"{", "line 1"},
        {"[]", "its top level is not an object"},
        {"{}", "\"entries\" is not an array"},
        {R"({"entries": [{"size": 4}]})", "entry 1 has no \"offset\""},
        {R"({"entries": [{"offset": "12G"}]})", "\"12G\" is not a hexadecimal offset"},
        {R"({"entries": [{"offset": "10"}, {"offset": "0x10"}]})", "the entry at 00000010 is given twice"},
        {R"({"entries": [{"offset": "10", "bpp": 9}]})", "\"bpp\" is not a whole number from 0 to 8"},
        {R"({"entries": [{"offset": "10", "bpp": 0}]})", "\"bpp\" is not from 1 to 8"},
        {R"({"entries": [{"offset": "10", "tile": "8"}]})", "\"tile\" \"8\" is not of the form NxM"},
        {R"({"entries": [{"offset": "10", "vram": 1}]})", "\"vram\" is not true or false"},
        {R"({"format": 2, "entries": []})", "\"format\" is not 1"},
    };
    for (const auto& c : cases) {
        try {
            // The text is passed in directly; the path serves the error message and need not
            // exist.
            ReadManifest(c.text, "dir/korvane-project.json");
            ADD_FAILURE() << c.text;
        } catch (const Error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("The manifest \"dir/korvane-project.json\" is not valid: "), std::string::npos) << what;
            EXPECT_NE(what.find(c.says), std::string::npos) << c.text << " -> " << what;
        }
    }
}

TEST(Sha256, GivesTheStandardDigests) {
    EXPECT_EQ(Sha256Hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const std::string abc = "abc";
    // The span only views the string's bytes, so the string is a named variable that lives through
    // the call.
    EXPECT_EQ(Sha256Hex(std::span(reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size())),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Across the padding's boundary and many blocks.
    const std::vector<std::uint8_t> million(1000000, 'a');
    EXPECT_EQ(Sha256Hex(million), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // These 56 bytes, the marker byte and the 8-byte length come to 65, one more than a block
    // holds, so the padding spills into a second block.
    const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(Sha256Hex(std::span(reinterpret_cast<const std::uint8_t*>(two.data()), two.size())),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(EntryGeometry, DrawsTheBytesAsRowsOfTilesOrAsTheUserSays) {
    ManifestEntry e;
    e.size = 33 * 32;  // 33 tiles at 4 bpp: three rows of 16, the last one short
    const TPictureGeometry g = EntryGeometry(e);
    // Without rules of its own an entry is drawn 16 tiles wide: 16 * 8 = 128 pixels, and three
    // rows make 24.
    EXPECT_EQ(PictureWidth(g), 128u);
    EXPECT_EQ(PictureHeight(g), 24u);
    // A tile now takes 64 bytes, so 1056 bytes are sixteen and a half tiles; the half counts as a
    // whole one, and 17 tiles need two rows.
    e.bpp = 8;
    EXPECT_EQ(PictureHeight(EntryGeometry(e)), 16u);  // 17 tiles
    e.block = GeometryPair{4, 2};
    // Two blocks of 4 x 2 tiles side by side are 8 tiles wide and 2 high. The size follows from
    // these rules alone, even though these 16 tiles hold 1024 of the 1056 bytes.
    e.blocks = GeometryPair{2, 1};
    EXPECT_EQ(PictureWidth(EntryGeometry(e)), 64u);
    EXPECT_EQ(PictureHeight(EntryGeometry(e)), 16u);
    e.codec = "lz99";
    EXPECT_THROW(EntryGeometry(e), Error);
}

TEST(PictureBytes, ReadsBackWhatWasDrawnAndKeepsTheBytesPastThePicture) {
    ManifestEntry e;
    e.size = 70;  // two tiles and 6 bytes
    std::vector<std::uint8_t> bytes(70);
    // Varied bytes make a misplaced tile or swapped pixels visible; the cast keeps the low eight
    // bits.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37);
    const TPictureGeometry g = EntryGeometry(e);
    IndexedPicture picture = DrawIndices(bytes, g);
    const TRomPalette grey = GreyRamp(4);
    // The drawn indices carry no colours yet. They get the same palette that is handed to
    // PictureBytes, so each index stands for its own colour.
    picture.colours = grey.Colors;
    EXPECT_EQ(PictureBytes(picture, g, grey, bytes, {}), bytes);

    // A geometry of one tile covers 32 bytes; the rest come from the ROM.
    e.block = GeometryPair{1, 1};
    const TPictureGeometry one = EntryGeometry(e);
    IndexedPicture small = DrawIndices(std::vector<std::uint8_t>(32, 0x11), one);
    small.colours = grey.Colors;
    std::vector<std::uint8_t> expected = bytes;
    std::fill(expected.begin(), expected.begin() + 32, 0x11);
    EXPECT_EQ(PictureBytes(small, one, grey, bytes, {}), expected);
    EXPECT_THROW(PictureBytes(small, g, grey, bytes, {}), Error);  // 8 x 8 is not 128 x 8

    // A true-colour picture through a palette that repeats a colour: the
    // index the ROM holds wins, else the first.
    TRomPalette twice = grey;
    twice.Colors[9] = twice.Colors[5];
    // Each byte 0x99 is two pixels of index 9, whose colour entry 5 now shares. With these bytes
    // as the old data the result stays 0x99; with zeros, which match neither entry, the lower
    // index 5 gives 0x55.
    const std::vector<std::uint8_t> nines(32, 0x99);
    const IndexedPicture ninesDrawn = DrawIndices(nines, one);
    korvane::Picture colours(8, 8);
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) colours.SetPixel(x, y, twice.Colors[ninesDrawn.Index(x, y)]);
    EXPECT_EQ(PictureBytes(colours, one, twice, nines, {}), nines);
    EXPECT_EQ(PictureBytes(colours, one, twice, std::vector<std::uint8_t>(32, 0), {}),
              std::vector<std::uint8_t>(32, 0x55));
    int warned = 0;
    // This colour is not a grey and so is not in the palette. The pixel falls back to index 0 and
    // the caller hears of it once through the callback; the call does not fail.
    colours.SetPixel(0, 0, 0x123456);
    PictureBytes(colours, one, twice, nines, [&](const std::string& text) {
        ++warned;
        EXPECT_EQ(text, "1 pixel has a colour that is not in the palette and took index 0");
    });
    EXPECT_EQ(warned, 1);

    // At 3 bits two pixels fill bits 0 to 5; bits 6 and 7 stay the ROM's.
    e = ManifestEntry{};
    e.size = 70;
    e.bpp = 3;
    const TPictureGeometry three = EntryGeometry(e);
    IndexedPicture drawn = DrawIndices(bytes, three);
    drawn.colours = GreyRamp(3).Colors;
    // The bytes do have those upper bits set: the third is 2 * 37 = 0x4A, which holds the pixels 2
    // and 1 and also bit 6. The indices cannot carry that bit, so it has to come from the old
    // bytes.
    EXPECT_EQ(PictureBytes(drawn, three, GreyRamp(3), bytes, {}), bytes);
}

}  // namespace
}  // namespace korvane

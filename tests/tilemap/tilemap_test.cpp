// Maps drawn against a renderer written from the hardware's description of
// background entries, pixel by pixel; rebuilt maps against the maps drawn.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "text/error.h"
#include "tilemap/tilemap.h"

namespace korvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The hardware's reading: a text-mode screen entry is a halfword with the
// tile in bits 0-9, horizontal flip 0x0400, vertical flip 0x0800 and the
// palette bank in the top nibble; a 4 bpp tile is 32 bytes of which byte
// (row * 4 + column / 2) holds the even column in its low nibble; an 8 bpp
// tile is 64 bytes, one per pixel. A rotating map is one byte per entry.
std::uint8_t ReferencePixel(const Bytes& tiles, const Bytes& map, const MapFormat& f, std::uint32_t px,
                            std::uint32_t py) {
    // Cells are 8 x 8 pixels and f.width counts cells. In a map 12 cells wide, pixel (20, 9) lies
    // in cell 1 * 12 + 2 = 14, at column 4 and row 1 of its tile.
    const std::uint32_t cell = (py >> 3) * f.width + (px >> 3);
    std::uint32_t tile, bank = 0, tx = px & 7, ty = py & 7;
    if (f.affine) {
        tile = map[cell];
    } else {
        // Entries are stored low byte first.
        const std::uint16_t se = static_cast<std::uint16_t>(map[cell * 2] | map[cell * 2 + 1] << 8);
        tile = se & 0x03FF;
        if (se & 0x0400) tx = 7 - tx;
        if (se & 0x0800) ty = 7 - ty;
        bank = se >> 12;
    }
    // Entries number tiles from tileBase, but the tile data begins with that tile: with a base of
    // 100, entry 100 reads offset 0. An entry below the base would wrap round, so the maps passed
    // in must have none.
    tile -= f.tileBase;
    if (f.bpp == 8) return tiles[tile * 64 + ty * 8 + tx];
    // tx has been flipped by now, so the choice of nibble follows the flip: screen column 0 of a
    // flipped tile is column 7, the high nibble of byte 3.
    const std::uint8_t b = tiles[tile * 32 + ty * 4 + tx / 2];
    // The index covers all 256 colours: value 5 in bank 3 gives 53, and value 0 there gives 48,
    // not 0.
    return static_cast<std::uint8_t>(bank * 16 + ((tx & 1) ? b >> 4 : b & 0xF));
}

// Each test seeds its own generator with a fixed number, so a failure can be repeated. Random
// tiles are all but sure to differ from one another, flipped or not, which the tests that compare
// tile counts rely on.
Bytes RandomBytes(std::mt19937& rng, std::size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
}

// A map that uses tileCount tiles in order of first use, each first unflipped
// and then anywhere with any flips and banks (every bank and flip pair occurs).
Bytes OrderedMap(std::mt19937& rng, const MapFormat& f, std::uint32_t tileCount) {
    const std::uint32_t cells = f.width * f.height;
    Bytes map;
    std::uint32_t next = 0;
    for (std::uint32_t i = 0; i < cells; ++i) {
        std::uint32_t tile, flips = 0;
        // The second condition forces new tiles once the cells left are only just enough for the
        // tiles left: with 64 cells and 37 tiles, none could wait past cell 27. So every tile gets
        // used, as long as tileCount is no more than the number of cells.
        const bool fresh = next < tileCount && (rng() % 3 == 0 || cells - i <= tileCount - next);
        // The first cell has no earlier tile to repeat, and rng() % next would divide by zero.
        if (fresh || next == 0) {
            tile = next++;
        } else {
            tile = static_cast<std::uint32_t>(rng() % next);
            flips = f.affine ? 0 : static_cast<std::uint32_t>(i % 4);
        }
        tile += f.tileBase;
        if (f.affine) {
            map.push_back(static_cast<std::uint8_t>(tile));
            continue;
        }
        const std::uint32_t bank = f.bpp == 4 ? i % 16 : 0;
        // Bit 0 of flips lands on 0x0400 and bit 1 on 0x0800: tile 5 with flips 3 and bank 2 makes
        // 0x2C05.
        const std::uint32_t se = tile | flips << 10 | bank << 12;
        map.push_back(static_cast<std::uint8_t>(se));
        map.push_back(static_cast<std::uint8_t>(se >> 8));
    }
    return map;
}

// The name ends up in the name of the test, so it must be unique and made of letters, digits or
// underscores.
struct Kind {
    const char* name;
    MapFormat format;
};

// Holds no state; each TEST_P below runs once for every format in the list at
// INSTANTIATE_TEST_SUITE_P.
class MapKinds : public ::testing::TestWithParam<Kind> {};

TEST_P(MapKinds, DrawnAsTheHardwareDrawsItPixelForPixel) {
    const MapFormat f = GetParam().format;
    std::mt19937 rng(7);
    const std::uint32_t tileCount = 37;
    const Bytes tiles = RandomBytes(rng, tileCount * TileBytes(f));
    Bytes map = OrderedMap(rng, f, tileCount);
    if (!f.affine) {
        // Every bank with every pair of flips, whatever the order gave.
        for (std::uint32_t i = 0; i < 64; ++i) {
            // i % 4 runs through the flips while i / 4 runs through the banks, so 64 cells hold
            // each pair once: i = 27 gives flips 3 and bank 6. A text map in the list needs at
            // least 64 cells for this.
            const std::uint32_t se = (f.tileBase + i % tileCount) | (i % 4) << 10 | (i / 4) << 12;
            map[2 * i] = static_cast<std::uint8_t>(se);
            map[2 * i + 1] = static_cast<std::uint8_t>(se >> 8);
        }
    }
    const IndexedPicture picture = RenderMap(tiles, map, f);
    // Asserted, not expected: the loops below take their bounds from the picture, and a larger one
    // would read past the map.
    ASSERT_EQ(picture.width, f.width * 8);
    ASSERT_EQ(picture.height, f.height * 8);
    for (std::uint32_t y = 0; y < picture.height; ++y)
        for (std::uint32_t x = 0; x < picture.width; ++x)
            ASSERT_EQ(picture.Index(x, y), ReferencePixel(tiles, map, f, x, y)) << "at " << x << ", " << y;
}

TEST_P(MapKinds, RebuiltInTheOriginalOrderGivesTheOriginalBytes) {
    const MapFormat f = GetParam().format;
    std::mt19937 rng(11);
    const std::uint32_t tileCount = 29;
    const Bytes tiles = RandomBytes(rng, tileCount * TileBytes(f));
    const Bytes map = OrderedMap(rng, f, tileCount);
    const IndexedPicture picture = RenderMap(tiles, map, f);

    // The bytes can only come back because OrderedMap numbers tiles by first use and shows each
    // unflipped first. A rebuild that numbered them otherwise, or stored a flipped form, would
    // draw the same picture from other bytes.
    const RebuiltMap rebuilt = RebuildMap(picture, f, true);
    EXPECT_EQ(rebuilt.tileCount, tileCount);
    EXPECT_EQ(rebuilt.tiles, tiles);
    EXPECT_EQ(rebuilt.map, map);
    EXPECT_EQ(RenderMap(rebuilt.tiles, rebuilt.map, f), picture);
}

TEST_P(MapKinds, RebuiltFromAnyOrderDrawsTheSamePictureWithNoMoreTiles) {
    const MapFormat f = GetParam().format;
    std::mt19937 rng(13);
    const std::uint32_t tileCount = 40;
    const Bytes tiles = RandomBytes(rng, tileCount * TileBytes(f));
    Bytes map = OrderedMap(rng, f, tileCount);
    // Shuffle which tile each number names, so the order of first use is lost,
    // and leave some tiles unused.
    std::vector<std::uint32_t> perm(tileCount);
    for (std::uint32_t i = 0; i < tileCount; ++i) perm[i] = i;
    std::shuffle(perm.begin(), perm.end(), rng);
    std::set<std::uint32_t> used;
    const std::uint32_t step = f.affine ? 1 : 2;
    for (std::size_t i = 0; i < map.size(); i += step) {
        std::uint32_t v = f.affine ? map[i] : map[i] | map[i + 1] << 8;
        // The remainder folds tiles 35 to 39 onto 0 to 4, so at least five tiles go unused: with
        // base 100, an entry of 107 whose perm value is 37 becomes 102.
        const std::uint32_t t = perm[(v & 0x3FF) - f.tileBase] % (tileCount - 5) + f.tileBase;
        used.insert(t);
        // Only the ten tile bits change; flips and bank stay with the cell.
        v = (v & ~0x3FFu) | t;
        map[i] = static_cast<std::uint8_t>(v);
        if (!f.affine) map[i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    const IndexedPicture picture = RenderMap(tiles, map, f);
    for (const bool flips : {true, false}) {
        const RebuiltMap rebuilt = RebuildMap(picture, f, flips);
        EXPECT_EQ(RenderMap(rebuilt.tiles, rebuilt.map, f), picture);
        if (flips || f.affine) {
            // A bound, not an equality: what counts is that the rebuild needs no more tiles than
            // the map really used.
            EXPECT_LE(rebuilt.tileCount, used.size());
        }
        // In the high byte of an entry, 0x0C covers the two flip bits, 0x0400 and 0x0800.
        if (!flips && !f.affine) {
            // Each flipped use stands for a tile of its own.
            for (std::size_t i = 0; i < rebuilt.map.size(); i += 2) EXPECT_EQ(rebuilt.map[i + 1] & 0x0C, 0);
        }
    }
}

// The fields are width and height in cells, bits per pixel, affine and tileBase. A new format
// needs at least 40 cells, the most tiles a test here asks for, and an affine one a base of at
// most 216, as its entries are single bytes.
INSTANTIATE_TEST_SUITE_P(Maps, MapKinds,
                         ::testing::Values(Kind{"text4", {12, 9, 4, false, 0}}, Kind{"text4base", {9, 10, 4, false, 100}},
                                           Kind{"text8", {10, 8, 8, false, 3}}, Kind{"affine", {16, 16, 8, true, 0}},
                                           Kind{"affinebase", {8, 8, 8, true, 200}}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(RenderMap, ACellNamingATileOutsideTheDataIsNamed) {
    // Two tiles from base 10 make 10 and 11 the valid numbers, so the cases 12 and 9 lie just
    // outside at either end.
    const MapFormat f{4, 3, 4, false, 10};
    const Bytes tiles(32 * 2, 0);
    struct Case {
        std::uint16_t entry;
        const char* words;
    } cases[] = {{12, "Cell (2, 1) of the map names tile 12"}, {9, "Cell (2, 1) of the map names tile 9"}};
    for (const Case& c : cases) {
        Bytes map(4 * 3 * 2, 0);
        for (std::size_t i = 0; i < map.size(); i += 2) map[i] = 10;
        // Cell 6 of a map 4 wide is column 2 of row 1, the (2, 1) of the message. The other cells
        // name tile 10, so no other cell can be the one reported.
        map[2 * 6] = static_cast<std::uint8_t>(c.entry);
        map[2 * 6 + 1] = 0xFC;  // bank and flips do not matter
        try {
            RenderMap(tiles, map, f);
            ADD_FAILURE() << c.entry;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(RenderMap(tiles, Bytes(23, 10), f), Error);  // one byte short
}

TEST(TilesReached, TheHighestTileAboveTheBase) {
    const MapFormat f{2, 2, 4, false, 4};
    // The tile numbers are 4, 9, 5 and 4 once flips and banks are masked off; the highest is 9, so
    // 9 - 4 + 1 = 6 tiles are reached. Below, an entry of 3 lies under the base and is an error.
    EXPECT_EQ(TilesReached(Bytes{4, 0xF4, 9, 0x0C, 5, 0, 4, 0}, f), 6u);
    EXPECT_THROW(TilesReached(Bytes{4, 0, 3, 0, 5, 0, 4, 0}, f), Error);
}

TEST(RebuildMap, ACellMixingBanksIsNamed) {
    const MapFormat f{3, 2, 4, false, 0};
    IndexedPicture picture(24, 16);
    for (std::uint32_t y = 8; y < 16; ++y)
        for (std::uint32_t x = 8; x < 16; ++x) picture.Index(x, y) = 0x35;
    // One pixel of cell (1, 1) moves from bank 3 to bank 4 with the same colour 5 within the bank,
    // so only the bank can be at fault.
    picture.Index(12, 13) = 0x45;
    try {
        RebuildMap(picture, f, true);
        FAIL();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("Cell (1, 1)"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("banks 3 and 4"), std::string::npos) << e.what();
    }
    // At 8 bpp indices are the values themselves, any mix allowed.
    EXPECT_EQ(RebuildMap(picture, MapFormat{3, 2, 8, false, 0}, true).tileCount, 2u);
}

TEST(RebuildMap, TooManyTilesForTheEntriesIsRefused) {
    // 33 x 32 cells of distinct tiles: 1056 > 1024 at 4 bpp; 257 > 256 rotating.
    for (const MapFormat f : {MapFormat{33, 32, 4, false, 0}, MapFormat{17, 16, 8, true, 0}}) {
        IndexedPicture picture(f.width * 8, f.height * 8);
        for (std::uint32_t i = 0; i < f.width * f.height; ++i) {
            const std::uint32_t x0 = i % f.width * 8, y0 = i / f.width * 8;
            // Writes the bits of the cell's number as pixels, eight in the first row and three in
            // the second, so no two cells are alike; 11 bits reach 2047, enough for 1056 cells.
            for (std::uint32_t b = 0; b < 11; ++b) picture.Index(x0 + b % 8, y0 + b / 8) = (i >> b & 1) ? 1 : 0;
        }
        // Flips are off because some cells mirror others: cell 1 sets the first pixel of its top
        // row and cell 128 the last, and sharing would lower the tile count.
        EXPECT_THROW(RebuildMap(picture, f, false), Error);
    }
}

TEST(RebuildMap, SmallerPictureIsRefused) {
    // One pixel short of the 16 that two cells across need.
    EXPECT_THROW(RebuildMap(IndexedPicture(15, 16), MapFormat{2, 2, 4, false, 0}, true), Error);
}

// Sixteen banks of colours distinct even in their top 5 bits, bank 5 repeating bank 2's.
std::vector<TColor> BankedColours() {
    std::vector<TColor> colours(256);
    // Red takes 32 levels and green 8, in steps of 8, which is one step at 5 bits. Entry 37 gets
    // red 40 and green 72. The low 3 bits of every channel stay clear.
    for (std::uint32_t i = 0; i < 256; ++i) colours[i] = RgbColor(static_cast<std::uint8_t>((i & 31) << 3), static_cast<std::uint8_t>((i >> 5 << 3) + 0x40), 0x80);
    for (std::uint32_t i = 0; i < 16; ++i) colours[5 * 16 + i] = colours[2 * 16 + i];
    return colours;
}

// Drops the indices and keeps only colours, so a rebuild has to find the banks again from the
// palette.
Picture Coloured(const IndexedPicture& indexed, const std::vector<TColor>& colours) {
    Picture picture(indexed.width, indexed.height);
    for (std::uint32_t y = 0; y < indexed.height; ++y)
        for (std::uint32_t x = 0; x < indexed.width; ++x) picture.SetPixel(x, y, colours[indexed.Index(x, y)]);
    return picture;
}

TEST(RebuildMap, ColoursFindTheLowestBankHoldingTheWholeCell) {
    const MapFormat f{8, 4, 4, false, 0};
    std::mt19937 rng(5);
    const Bytes tiles = RandomBytes(rng, 20 * 32);
    const Bytes map = OrderedMap(rng, f, 20);
    const std::vector<TColor> colours = BankedColours();
    const IndexedPicture indexed = RenderMap(tiles, map, f);
    const RebuiltMap rebuilt = RebuildMap(Coloured(indexed, colours), colours, ColorMatch::Exact, f, true);
    EXPECT_EQ(rebuilt.tiles, tiles);
    for (std::size_t i = 0; i < map.size(); i += 2) {
        const int bank = map[i + 1] >> 4;
        // Banks 2 and 5 hold the same colours, so a cell drawn with bank 5 cannot be told from one
        // of bank 2 and gets the lower number.
        EXPECT_EQ(rebuilt.map[i + 1] >> 4, bank == 5 ? 2 : bank) << i / 2;
        EXPECT_EQ(rebuilt.map[i], map[i]);
    }
    // Colours 5 bits each way off still find their entries under gba.
    Picture off = Coloured(indexed, colours);
    for (std::uint32_t y = 0; y < off.Height(); ++y)
        for (std::uint32_t x = 0; x < off.Width(); ++x) off.SetPixel(x, y, off.Pixel(x, y) | 0x070707);
    // Setting the low 3 bits, clear in every palette colour, leaves no exact match but the same
    // top 5 bits. That is also why the nearest match below counts nothing as inexact.
    EXPECT_THROW(RebuildMap(off, colours, ColorMatch::Exact, f, true), Error);
    EXPECT_EQ(RebuildMap(off, colours, ColorMatch::Gba, f, true).tiles, tiles);
    const RebuiltMap nearest = RebuildMap(off, colours, ColorMatch::Nearest, f, true);
    EXPECT_EQ(nearest.tiles, tiles);
    EXPECT_EQ(nearest.map, rebuilt.map);
    EXPECT_EQ(nearest.inexact, 0u);
}

TEST(RebuildMap, NearestTakesTheBankNearestToTheWholeCell) {
    // Cell (1, 0) mixes bank 3's colours with one of bank 9's: no bank holds
    // them all, and bank 3 is nearest to the whole cell.
    const MapFormat f{2, 1, 4, false, 0};
    const std::vector<TColor> colours = BankedColours();
    Picture picture(16, 8);
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 16; ++x) picture.SetPixel(x, y, colours[3 * 16 + (x + y) % 16]);
    // At 5 bits this colour has red 20 and green 12; entry 4 of bank 3 has 20 and 9. Bank 3 is
    // thus 3 steps of green off for one pixel, while bank 9 would be as far off for the other 63.
    picture.SetPixel(12, 5, colours[9 * 16 + 4]);
    EXPECT_THROW(RebuildMap(picture, colours, ColorMatch::Gba, f, true), Error);
    const RebuiltMap rebuilt = RebuildMap(picture, colours, ColorMatch::Nearest, f, true);
    // Bytes 1 and 3 are the high bytes of the two entries, with the bank in the top nibble.
    EXPECT_EQ(rebuilt.map[1] >> 4, 3);
    EXPECT_EQ(rebuilt.map[3] >> 4, 3);
    EXPECT_EQ(rebuilt.inexact, 1u);
    EXPECT_GT(rebuilt.worstDistance, 0u);
}

TEST(RebuildMap, ColoursNoBankHoldsAreNamedWithTheCell) {
    const MapFormat f{2, 2, 4, false, 0};
    const std::vector<TColor> colours = BankedColours();
    struct Case {
        // Put on one pixel of a cell otherwise filled from bank 7. The first case is in no bank;
        // the second is in bank 3, so each colour can be found but no bank has both.
        TColor second;
        const char* words;
    } cases[] = {{0x123456, "Cell (1, 1) of the picture has the colour 0x123456, which is not in the palette"},
                 {colours[3 * 16 + 1], "Cell (1, 1) of the picture has colours that no one palette bank holds"}};
    for (const Case& c : cases) {
        Picture picture(16, 16);
        for (std::uint32_t y = 0; y < 16; ++y)
            for (std::uint32_t x = 0; x < 16; ++x) picture.SetPixel(x, y, colours[7 * 16 + 2]);
        picture.SetPixel(13, 14, c.second);
        try {
            RebuildMap(picture, colours, ColorMatch::Exact, f, true);
            ADD_FAILURE();
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
        }
    }
    // At 8 bpp any of the 256 entries will do.
    Picture picture(16, 16);
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 16; ++x) picture.SetPixel(x, y, colours[3]);
    picture.SetPixel(0, 0, colours[200]);
    const RebuiltMap rebuilt = RebuildMap(picture, colours, ColorMatch::Exact, MapFormat{2, 2, 8, false, 0}, true);
    // At 8 bpp the first byte of the tiles is the index of pixel (0, 0). Entries 3 and 200 would
    // be in different banks at 4 bpp.
    EXPECT_EQ(rebuilt.tiles[0], 200);
}

}  // namespace
}  // namespace korvane

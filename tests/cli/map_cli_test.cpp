// korvane-cli export-map and import-map over a ROM that holds a background
// as tile data and a map, each an LZ77 stream or raw bytes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "cli/run_cli.h"
#include "codecs/codec.h"
#include "image/picture_file.h"
#include "image/png.h"
#include "lz77/encoder.h"
#include "lz77/format.h"
#include "support/temp_dir.h"
#include "tilemap/tilemap.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::RunCli;

// Builds a ROM whose tiles and map are known, runs export-map and import-map on it as a user
// would, and compares pictures, messages and the whole ROM file with what was built. MapRom lays
// out the ROM and supplies the arguments; RepointRom adds pointers and free space so that streams
// can move. Edited and RepointRom draw changed pictures that make the packed data grow. The import
// tests check that both streams change together or not at all, that one undo restores the file,
// and that this holds even when the program is killed during a write.
Bytes Stream(const Bytes& data, bool raw) {
    if (raw) return data;
    // The size in the header is that of the unpacked data, while PackLZ returns only the body, so
    // the two are joined here into a complete stream.
    const auto header = StreamHeader(static_cast<std::uint32_t>(data.size()));
    Bytes stream(header.begin(), header.end());
    const Bytes body = PackLZ(data, false);
    stream.insert(stream.end(), body.begin(), body.end());
    return stream;
}

// One layout to test. The name becomes part of the test's name, and the two flags choose raw bytes
// instead of an LZ77 stream for the tiles and for the map, independently of each other.
struct Kind {
    const char* name;
    MapFormat format;
    bool rawTiles, rawMap;
};

// Tiles in order of first use, later uses flipped and in every bank, and a
// palette of 256 colours distinct even in their top 5 bits, as a .gbapal file.
struct MapRom {
    testing::TempDir dir;
    Kind kind;
    // start keeps the ROM as first written, and the tests compare the whole file with it to see
    // that a refusal or an undo left nothing changed.
    Bytes tiles, map, tilesStream, mapStream, start;
    std::uint32_t tilesAt = 0x40, mapAt = 0;
    std::string rom, palette;

    explicit MapRom(const Kind& k, std::uint32_t tileCount = 24) : kind(k) {
        const MapFormat& f = k.format;
        // A fixed seed gives the same tiles on every run. Import merges cells that show the same
        // tile, flipped or not, so the tile count comes out right only if no two tiles are alike;
        // random bytes see to that.
        std::mt19937 rng(3);
        tiles.resize(std::size_t{tileCount} * TileBytes(f));
        for (auto& b : tiles) b = static_cast<std::uint8_t>(rng());
        std::vector<MapEntry> entries;
        std::uint32_t next = 0;
        for (std::uint32_t i = 0; i < f.width * f.height; ++i) {
            MapEntry e;
            // Every third cell brings in a new tile until all are used: with 24 tiles, cells 0, 3,
            // up to 69. A map therefore needs at least 70 cells, or import would find fewer tiles
            // than the ROM holds and the round trip would not match.
            if (next < tileCount && (i % 3 == 0 || next == 0)) {
                e.tile = next++;
            } else {
                // Picks among the tiles already placed, so numbers keep rising in order of first
                // use. Cell 0 takes the branch above, which keeps next from being zero in this
                // remainder.
                e.tile = static_cast<std::uint32_t>(rng() % next);
                // Affine map entries have no flip bits, so those maps repeat their tiles
                // unflipped.
                e.hflip = !f.affine && (i & 1) != 0;
                e.vflip = !f.affine && (i & 2) != 0;
            }
            // Added only after the choice, since the base shifts the numbers in the map but not
            // the tile data: with base 512 the 24 tiles are numbered 512 to 535.
            e.tile += f.tileBase;
            // Banks exist only for 4-bit tiles; with 8 bits a pixel holds the full palette index.
            e.bank = f.bpp == 4 ? i % 16 : 0;
            entries.push_back(e);
        }
        map = WriteEntries(entries, f);
        tilesStream = Stream(tiles, k.rawTiles);
        mapStream = Stream(map, k.rawMap);
        // The 0x23 bytes between the two leave room for a slightly longer tile stream and can put
        // the map at an odd offset: 24 raw 8-bit tiles take 0x600 bytes, so the map starts at 0x40
        // + 0x600 + 0x23 = 0x663.
        mapAt = static_cast<std::uint32_t>(tilesAt + tilesStream.size() + 0x23);
        // The bytes before, between and after the streams have three different values, so a write
        // that strays outside a stream shows up when the whole file is compared.
        start.assign(0x40, 0xEE);
        start.insert(start.end(), tilesStream.begin(), tilesStream.end());
        start.insert(start.end(), 0x23, 0xDD);
        start.insert(start.end(), mapStream.begin(), mapStream.end());
        start.insert(start.end(), 0x30, 0xCC);
        rom = (dir / "rom.gba").string();
        testing::WriteBytes(rom, start);
        Bytes pal;
        for (std::uint32_t i = 0; i < 256; ++i) {
            // Red runs through 0 to 31, green steps up every 32 entries and blue stays 3, so no
            // two entries are equal. Entry 33 has red 1, green 1, blue 3: 0x0C21, stored low byte
            // first as 21 0C.
            const std::uint32_t c = (i & 31) | (i >> 5) << 5 | 3u << 10;
            pal.push_back(static_cast<std::uint8_t>(c));
            pal.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        palette = (dir / "colours.gbapal").string();
        testing::WriteBytes(palette, pal);
    }

    // The order of the first six matters to the tests, which replace args[0], the command, and
    // args[2] and args[3], the offsets of tiles and map. mapAt is read at the time of the call, so
    // a test that moves the map must set it first.
    std::vector<std::string> Args(const char* command, const fs::path& picture) const {
        const MapFormat& f = kind.format;
        std::vector<std::string> args = {command, rom, Hex(tilesAt), Hex(mapAt), palette, picture.string(),
                                         "--size", std::to_string(f.width) + "x" + std::to_string(f.height),
                                         "--bpp", std::to_string(f.bpp), "--tile-base", std::to_string(f.tileBase)};
        if (f.affine) args.push_back("--affine");
        if (kind.rawTiles) args.insert(args.end(), {"--tiles-codec", "raw"});
        if (kind.rawMap) args.insert(args.end(), {"--map-codec", "raw"});
        return args;
    }
    // Uppercase digits without a prefix serve both as a command-line offset and, after "0x", as
    // the form offsets take in messages. Eight digits and the end of the string fit in the 16
    // characters.
    static std::string Hex(std::uint32_t v) {
        char text[16];
        std::snprintf(text, sizeof text, "%X", v);
        return text;
    }
    // Takes the packed sizes from the streams first built, so an import passes only if it packs to
    // the same lengths.
    std::string Line(std::uint32_t tileCount) const {
        return "tiles: " + std::to_string(tileCount) + ", map: " + std::to_string(kind.format.width) + "x" +
               std::to_string(kind.format.height) + ", packed tiles: " + std::to_string(tilesStream.size()) +
               " bytes, packed map: " + std::to_string(mapStream.size()) + " bytes\n";
    }
};

IndexedPicture ReadIndices(const fs::path& path) {
    const LoadedPicture loaded = ReadPicture(testing::ReadBytes(path), path);
    // A function that returns a value cannot use ASSERT, so a picture without indices is reported
    // here and std::get then ends the test with an exception.
    EXPECT_TRUE(std::holds_alternative<IndexedPicture>(loaded));
    return std::get<IndexedPicture>(loaded);
}

class MapCli : public ::testing::TestWithParam<Kind> {};

TEST_P(MapCli, ExportDrawsTheMapAndImportPutsBackTheSameBytes) {
    MapRom r(GetParam());
    const fs::path png = r.dir / "map.png";
    auto exported = RunCli(r.Args("export-map", png));
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.out, r.Line(24));
    EXPECT_EQ(exported.err, "");
    IndexedPicture picture = ReadIndices(png);
    // Compares indices, not colours, with the library's own rendering of the tiles and map, so a
    // wrong bank or flip is seen whatever the palette holds.
    EXPECT_EQ(picture.indices, RenderMap(r.tiles, r.map, r.kind.format).indices);
    ASSERT_EQ(picture.colours.size(), 256u);
    // Entry 33 has the 5-bit values 1, 1 and 3. Widening as v << 3 | v >> 2 gives 8, 8 and 24.
    EXPECT_EQ(picture.colours[33], RgbColor(1 << 3 | 1 >> 2, 1 << 3 | 1 >> 2, 3 << 3));

    // The original order of first use gives the original streams, byte for byte.
    const auto imported = RunCli(r.Args("import-map", png));
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.out, r.Line(24));
    EXPECT_EQ(testing::ReadBytes(r.rom), r.start);

    // Through a BMP of colours too, and the picture drawn again is the same.
    const fs::path bmp = r.dir / "map.bmp";
    ASSERT_EQ(RunCli(r.Args("export-map", bmp)).status, 0);
    // For a picture that stores colours, import has to find each index through the palette. This
    // works because the 256 entries of MapRom all differ; two equal ones would leave the index
    // open.
    ASSERT_EQ(RunCli(r.Args("import-map", bmp)).status, 0);
    EXPECT_EQ(testing::ReadBytes(r.rom), r.start);
    ASSERT_EQ(RunCli(r.Args("export-map", png)).status, 0);
    EXPECT_EQ(ReadIndices(png), picture);
}

// The four kinds cover each pairing of raw and packed for tiles and map, with 192, 80, 256 and 120
// cells, all above the 70 that MapRom needs to place its 24 tiles.
INSTANTIATE_TEST_SUITE_P(Kinds, MapCli,
                         ::testing::Values(Kind{"text4", {16, 12, 4, false, 0}, false, false},
                                           Kind{"text8raw", {10, 8, 8, false, 5}, true, true},
                                           Kind{"affine", {16, 16, 8, true, 0}, false, true},
                                           Kind{"text4rawtiles", {12, 10, 4, false, 512}, true, false}),
                         [](const auto& param) { return std::string(param.param.name); });

const Kind kText4{"text4", {16, 12, 4, false, 0}, false, false};

// Any codec of the codecs' table: the tiles as DS LZ77, the map run-length
// packed, drawn and put back byte for byte.
TEST(MapCliCodecs, OtherCodecsAreReadAndWrittenToo) {
    for (const auto& [tilesCodec, mapCodec] : {std::pair{Codec::Lz11, Codec::Rle}, std::pair{Codec::Huff8, Codec::Lz10}}) {
        MapRom r(kText4);
        const Bytes tiles = InfoOf(tilesCodec).encode(r.tiles, {});
        const Bytes map = InfoOf(mapCodec).encode(r.map, {});
        Bytes rom;
        // Reserves the final size at once: the map's fixed offset, the map, and the 0x30 bytes of
        // filler after it.
        rom.reserve(0x2000 + map.size() + 0x30);
        rom.assign(0x40, 0xEE);
        rom.insert(rom.end(), tiles.begin(), tiles.end());
        // Pads up to the map's fixed offset. The 24 tiles are 0x300 bytes unpacked, so the packed
        // form ends well before 0x2000 and the resize adds bytes rather than cutting the stream.
        rom.resize(0x2000, 0xDD);
        rom.insert(rom.end(), map.begin(), map.end());
        rom.resize(rom.size() + 0x30, 0xCC);
        testing::WriteBytes(r.rom, rom);
        // Must come before Args, which formats the offset from this field.
        r.mapAt = 0x2000;
        auto args = r.Args("export-map", r.dir / "m.png");
        // The kind has neither raw flag set, so Args adds no codec options of its own and each one
        // appears once.
        args.insert(args.end(), {"--tiles-codec", std::string(NameOf(tilesCodec)), "--map-codec",
                                 std::string(NameOf(mapCodec))});
        const auto exported = RunCli(args);
        ASSERT_EQ(exported.status, 0) << exported.err;
        EXPECT_EQ(exported.out, "tiles: 24, map: 16x12, packed tiles: " + std::to_string(tiles.size()) +
                                    " bytes, packed map: " + std::to_string(map.size()) + " bytes\n");
        EXPECT_EQ(ReadIndices(r.dir / "m.png").indices, RenderMap(r.tiles, r.map, r.kind.format).indices);
        args[0] = "import-map";
        const auto imported = RunCli(args);
        ASSERT_EQ(imported.status, 0) << imported.err;
        // The whole file is compared, filler included, so each encoder must give the same bytes
        // through the tool as it did when called directly.
        EXPECT_EQ(testing::ReadBytes(r.rom), rom);
    }
}

// A picture with one cell changed: a new tile, in a stream a little longer.
fs::path Edited(const MapRom& r) {
    const fs::path png = r.dir / "edited.png";
    EXPECT_EQ(RunCli(r.Args("export-map", png)).status, 0);
    IndexedPicture picture = ReadIndices(png);
    // Redraws cell (1, 1), which is cell 17 of the map. As 17 is not a multiple of 3 it repeats a
    // tile first used elsewhere, so no old tile is lost and the count goes from 24 to 25. All the
    // new indices lie between 0x70 and 0x7F, in bank 7, because a 4-bit cell may use one bank
    // only.
    for (std::uint32_t y = 8; y < 16; ++y)
        for (std::uint32_t x = 8; x < 16; ++x) picture.Index(x, y) = static_cast<std::uint8_t>(0x70 | ((x * 7 + y * 3) & 15));
    testing::WriteBytes(png, WritePng(picture, 8));
    return png;
}

TEST(MapCliImport, OneUndoPutsBothStreamsBack) {
    MapRom r(kText4);
    const fs::path png = Edited(r);
    const auto imported = RunCli(r.Args("import-map", png));
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_NE(imported.out.find("tiles: 25, map: 16x12"), std::string::npos) << imported.out;
    const Bytes after = testing::ReadBytes(r.rom);
    EXPECT_NE(after, r.start);
    const fs::path again = r.dir / "again.png";
    // The same offsets still work: the longer tile stream runs on into the filler before the map,
    // and the map stays where it was.
    ASSERT_EQ(RunCli(r.Args("export-map", again)).status, 0);
    EXPECT_EQ(ReadIndices(again).indices, ReadIndices(png).indices);

    // Import changes two places in the ROM, yet a single undo must bring back both, so the two
    // writes have to form one record.
    ASSERT_EQ(RunCli({"undo", r.rom}).status, 0);
    EXPECT_EQ(testing::ReadBytes(r.rom), r.start);
}

TEST(MapCliImport, RefusalsWriteNothing) {
    MapRom r(kText4);
    const fs::path png = Edited(r);
    auto fit = r.Args("import-map", png);
    // With --fit, a stream longer than the one it replaces is an error; without it, passing the
    // old end only gives the warning seen in the dry run below.
    fit.push_back("--fit");
    auto result = RunCli(fit);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("does not fit the LZ77 stream at offset 0x40"), std::string::npos) << result.err;
    EXPECT_EQ(testing::ReadBytes(r.rom), r.start);

    auto dry = r.Args("import-map", png);
    // A dry run goes through the same packing and gives the counts and warnings, but must leave
    // the ROM as it was.
    dry.push_back("--dry-run");
    result = RunCli(dry);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("tiles: 25"), std::string::npos);
    EXPECT_NE(result.err.find("warning: Tile data: The new stream passes the end"), std::string::npos) << result.err;
    EXPECT_EQ(testing::ReadBytes(r.rom), r.start);

    // A cell whose colours span two banks.
    IndexedPicture mixed = ReadIndices(png);
    // Pixel (20, 17) lies in cell (20 / 8, 17 / 8) = (2, 2). That is cell 34, drawn in bank 34 %
    // 16 = 2, while index 0x95 belongs to bank 9, so no single map entry can describe the cell.
    mixed.Index(20, 17) = 0x95;
    testing::WriteBytes(png, WritePng(mixed, 8));
    result = RunCli(r.Args("import-map", png));
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("Cell (2, 2) of the picture uses indices of palette banks"), std::string::npos)
        << result.err;
    EXPECT_EQ(testing::ReadBytes(r.rom), r.start);
}

TEST(MapCliExport, ErrorsNameTheCellAndTheShortPalette) {
    MapRom r(kText4);
    // The map's cell (3, 2) names a tile past the 24 of the data.
    Bytes rom = r.start;
    Bytes map = r.map;
    // A text map entry takes two bytes, low byte first, so cell (3, 2) begins at byte 2 * 35 = 70.
    // Only the low byte of the tile number changes; flips and bank sit in the high byte and
    // remain.
    map[2 * (2 * 16 + 3)] = 30;
    const Bytes stream = Stream(map, false);
    // The changed map may pack to another length, so the ROM is cut at the map and the new stream
    // appended, without the filler that followed the old one.
    rom.resize(r.mapAt);
    rom.insert(rom.end(), stream.begin(), stream.end());
    testing::WriteBytes(r.rom, rom);
    auto result = RunCli(r.Args("export-map", r.dir / "out.png"));
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("Cell (3, 2) of the map names tile 30"), std::string::npos) << result.err;

    // Sixteen colours fill bank 0; the rest are FFFFFE, with a warning.
    testing::WriteBytes(r.rom, r.start);
    Bytes pal = testing::ReadBytes(r.palette);
    // 32 bytes are 16 colours of two bytes each.
    pal.resize(32);
    testing::WriteBytes(r.palette, pal);
    result = RunCli(r.Args("export-map", r.dir / "out.png"));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("gives 16 of the 256 colours of a tile map; the other 240 are 0xFFFFFE"),
              std::string::npos)
        << result.err;
    // Index 16 is the first entry the short palette does not give.
    EXPECT_EQ(ReadIndices(r.dir / "out.png").colours[16], 0xFFFFFE);
}

// The map ROM with pointers to both streams at 0x0 and 0x4 and free space
// after them; a picture whose noisy cells make both streams outgrow theirs.
struct RepointRom {
    MapRom r{kText4};
    fs::path png;
    Bytes start;
    std::uint32_t freeAt = 0;
    // Builds the ROM first, because the picture is made by exporting from it, and then redraws
    // some cells of that picture. The ROM on disk stays equal to start.
    RepointRom() {
        start = r.start;
        for (int i = 0; i < 4; ++i) {
            // Pointers hold the address at which the console maps the ROM, 0x08000000 plus the
            // offset, low byte first: offset 0x40 is stored as 40 00 00 08. They replace the first
            // eight filler bytes.
            start[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((0x08000000u + r.tilesAt) >> (8 * i));
            start[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((0x08000000u + r.mapAt) >> (8 * i));
        }
        // Rounds the size up to a multiple of 4 and leaves 0x10 more bytes: a size of 0x403 gives
        // 0x404 + 0x10 = 0x414. The 0xCC bytes in between mark off the run of 0xFF, so it begins
        // exactly at freeAt, already aligned.
        freeAt = static_cast<std::uint32_t>(start.size() + 3) / 4 * 4 + 0x10;
        start.resize(freeAt, 0xCC);
        start.resize(freeAt + 0x1000, 0xFF);
        testing::WriteBytes(r.rom, start);
        png = r.dir / "noisy.png";
        EXPECT_EQ(RunCli(r.Args("export-map", png)).status, 0);
        IndexedPicture picture = ReadIndices(png);
        std::mt19937 rng(5);
        // Cells 1, 6, 11 and so on, 39 in all, get random pixels within bank 3. The noise hardly
        // packs, and the scattered new entries make the map less regular, so both streams grow.
        for (std::uint32_t cell = 1; cell < 16 * 12; cell += 5)
            for (std::uint32_t y = 0; y < 8; ++y)
                for (std::uint32_t x = 0; x < 8; ++x)
                    picture.Index((cell % 16) * 8 + x, (cell / 16) * 8 + y) = static_cast<std::uint8_t>(0x30 | (rng() & 15));
        testing::WriteBytes(png, WritePng(picture, 8));
    }
    std::vector<std::string> Args(std::initializer_list<std::string> more = {}) const {
        auto args = r.Args("import-map", png);
        args.push_back("--repoint");
        args.insert(args.end(), more);
        return args;
    }
};

// Reads back a pointer in the byte order RepointRom writes. The top byte is widened first, since
// shifting a value of 0x80 or more by 24 would overflow int.
std::uint32_t WordAt(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

TEST(MapCliImport, RepointMovesBothGrownStreamsInOneRecord) {
    RepointRom rr;
    const MapRom& r = rr.r;
    const auto dry = RunCli(rr.Args({"--dry-run"}));
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(testing::ReadBytes(r.rom), rr.start);

    const auto imported = RunCli(rr.Args());
    ASSERT_EQ(imported.status, 0) << imported.err;
    // The dry run must already name the final offsets and counts, so both runs have to choose the
    // same places.
    EXPECT_EQ(imported.out, dry.out);
    const Bytes after = testing::ReadBytes(r.rom);
    // The free run holds both streams, so the file does not grow.
    ASSERT_EQ(after.size(), rr.start.size());
    // Both moved into the free run, the tile data first at its start, the map after it.
    const std::uint32_t tilesTo = WordAt(after, 0) - 0x08000000u, mapTo = WordAt(after, 4) - 0x08000000u;
    // The tile data goes to the first free byte, which is already a multiple of 4.
    EXPECT_EQ(tilesTo, rr.freeAt);
    EXPECT_GE(mapTo, tilesTo + 4);
    EXPECT_NE(imported.out.find("moved: 0x40 -> 0x" + MapRom::Hex(tilesTo) + ", 1 pointer rewritten\n"),
              std::string::npos)
        << imported.out;
    EXPECT_NE(imported.out.find("moved: 0x" + MapRom::Hex(r.mapAt) + " -> 0x" + MapRom::Hex(mapTo) +
                                ", 1 pointer rewritten\n"),
              std::string::npos)
        << imported.out;
    // The old places are filled; the moved streams draw the picture.
    for (std::size_t i = r.tilesAt; i < r.tilesAt + r.tilesStream.size(); ++i) ASSERT_EQ(after[i], 0xFF) << i;
    for (std::size_t i = r.mapAt; i < r.mapAt + r.mapStream.size(); ++i) ASSERT_EQ(after[i], 0xFF) << i;
    auto exportArgs = r.Args("export-map", r.dir / "again.png");
    // Positions 2 and 3 hold the tile and map offsets. The old ones now point at filler, so the
    // export must be given the new ones.
    exportArgs[2] = MapRom::Hex(tilesTo);
    exportArgs[3] = MapRom::Hex(mapTo);
    ASSERT_EQ(RunCli(exportArgs).status, 0);
    EXPECT_EQ(ReadIndices(r.dir / "again.png").indices, ReadIndices(rr.png).indices);
    // The first packed bytes of the map come after the last of the tiles.
    const auto packedTiles = std::stoul(imported.out.substr(imported.out.find("packed tiles: ") + 14));
    // The 14 skipped above is the length of "packed tiles: ", and stoul stops at the space after
    // the number. This is stricter than the earlier bound of 4 bytes: the map may not overlap the
    // tile stream at all.
    EXPECT_GE(mapTo, tilesTo + packedTiles);

    ASSERT_EQ(RunCli({"undo", r.rom}).status, 0);
    // The undo covers the free run, both pointers and the two old places at once.
    EXPECT_EQ(testing::ReadBytes(r.rom), rr.start);
}

TEST(MapCliImport, RepointRefusalsAndExpand) {
    RepointRom rr;
    const MapRom& r = rr.r;
    // No free run holds them: refused, or appended at the end with --expand.
    Bytes full = rr.start;
    // Cuts off the whole run of 0xFF, so the file ends at freeAt and has no room left.
    full.resize(rr.freeAt);
    testing::WriteBytes(r.rom, full);
    auto result = RunCli(rr.Args());
    EXPECT_EQ(result.status, 1);
    // The 0xFF in this message is the value of the free bytes, not a length.
    EXPECT_NE(result.err.find("No free run of 0xFF bytes holds the"), std::string::npos) << result.err;
    EXPECT_EQ(testing::ReadBytes(r.rom), full);
    result = RunCli(rr.Args({"--expand"}));
    ASSERT_EQ(result.status, 0) << result.err;
    const Bytes grown = testing::ReadBytes(r.rom);
    // With the free run gone, freeAt is the end of the file and a multiple of 4, so the tile data
    // is appended right there, and the map comes after it.
    EXPECT_EQ(WordAt(grown, 0) - 0x08000000u, rr.freeAt);
    EXPECT_GT(WordAt(grown, 4) - 0x08000000u, rr.freeAt);
    EXPECT_EQ(grown.size() % 4, 0u);
    ASSERT_EQ(RunCli({"undo", r.rom}).status, 0);
    // The undo has to shorten the file again as well as restore its bytes.
    EXPECT_EQ(testing::ReadBytes(r.rom), full);

    // Nothing points at the map: it cannot move, and the tile data does not either.
    Bytes unpointed = rr.start;
    // Overwrites only the map's pointer, at bytes 4 to 7. The tile data could still move, so an
    // unchanged ROM shows that both moves are settled before anything is written.
    std::fill(unpointed.begin() + 4, unpointed.begin() + 8, 0xEE);
    testing::WriteBytes(r.rom, unpointed);
    result = RunCli(rr.Args());
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("No pointer to offset 0x" + MapRom::Hex(r.mapAt)), std::string::npos) << result.err;
    EXPECT_EQ(testing::ReadBytes(r.rom), unpointed);

    // No stream at the map's offset.
    auto args = rr.Args();
    // One byte past the start of the map's stream, where no header begins.
    args[3] = MapRom::Hex(r.mapAt + 1);
    testing::WriteBytes(r.rom, rr.start);
    result = RunCli(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("starts at offset"), std::string::npos) << result.err;
    EXPECT_EQ(testing::ReadBytes(r.rom), rr.start);
}

// Killed at each write it makes, an import-map leaves the ROM with both
// streams as before (once recovered) or both as after, in place or moved
// with their pointers (--repoint), and one undo takes "after" back.
void ExpectEveryKillLeavesBeforeOrAfter(const std::string& rom, const Bytes& start, const std::vector<std::string>& command) {
    testing::WriteBytes(rom, start);
    ASSERT_EQ(RunCli(command).status, 0);
    const Bytes after = testing::ReadBytes(rom);
    // If the command changed nothing, "before" and "after" could not be told apart and the checks
    // below would prove nothing.
    ASSERT_NE(after, start);
    const fs::path journals = fs::path(std::getenv("XDG_STATE_HOME")) / "korvane" / "journal";
    bool sawBefore = false, sawAfter = false;
    // The system calls through which data may reach the disk. One that the program does not use
    // simply lets the first run finish, and the loop goes on to the next name.
    for (const char* call : {"pwrite64", "fsync", "fdatasync", "ftruncate", "fallocate"}) {
        // Kills at the first such call, then at the second, until a run gets through: with 5
        // pwrite64 calls, k from 1 to 5 is killed and k = 6 ends normally.
        for (int k = 1; k < 64; ++k) {
            SCOPED_TRACE(std::string("a kill at ") + call + " #" + std::to_string(k));
            testing::WriteBytes(rom, start);
            // Journals left by the previous round describe a ROM that has just been rewritten, so
            // they are removed to make each round start alike.
            fs::remove_all(journals);
            const int status = testing::RunCliKilledAt(call, k, command);
            // No signal means the program made fewer than k of these calls, so it must have
            // succeeded with the full result, and this call is done.
            if (!WIFSIGNALED(status)) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                EXPECT_EQ(testing::ReadBytes(rom), after);
                break;
            }
            // Being killed even at 63 would mean that the later calls went untested, so this fails
            // instead of ending the loop quietly.
            ASSERT_LT(k, 63) << "the import never ran to its end";
            // Recovery takes back a write that was not done.
            RunCli({"recover", rom});
            const Bytes now = testing::ReadBytes(rom);
            // Compares the entire file, so one new stream beside one old one, or a pointer to a
            // place not yet written, fails.
            ASSERT_TRUE(now == start || now == after);
            sawBefore = sawBefore || now == start;
            if (now == after) {
                sawAfter = true;
                // The import counts as done here, so its undo record must have survived the kill
                // as well.
                EXPECT_EQ(RunCli({"undo", rom}).status, 0);
                EXPECT_EQ(testing::ReadBytes(rom), start);
            }
        }
    }
    // Both outcomes must have turned up in some round, or the kills did not reach both sides of
    // the point where the import takes effect.
    EXPECT_TRUE(sawBefore);
    EXPECT_TRUE(sawAfter);
}

TEST(MapCliImport, KilledAtAnyWriteLeavesBothStreamsBeforeOrAfter) {
#ifdef KORVANE_SANITIZED
    GTEST_SKIP() << "the sanitizers make writes of their own";
#endif
    // The kills rely on strace, so where it cannot be run the test is skipped rather than failed.
    if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
    {
        // In place first: the edited picture makes the tile stream longer, but neither stream
        // moves. The block ends the life of this ROM and its folder before the next one is built.
        MapRom r(kText4);
        const fs::path png = Edited(r);
        ExpectEveryKillLeavesBeforeOrAfter(r.rom, r.start, r.Args("import-map", png));
    }
    RepointRom rr;
    // The same with --repoint, where the moved streams, the filled old places and the two pointers
    // must all take effect together.
    ExpectEveryKillLeavesBeforeOrAfter(rr.r.rom, rr.start, rr.Args());
}

}  // namespace
}  // namespace korvane

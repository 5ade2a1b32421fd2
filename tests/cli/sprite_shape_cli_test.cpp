// export and import --obj WxH --frames N: the geometry of N sprites of a GBA shape.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/run_cli.h"
#include "lz77/encoder.h"
#include "lz77/format.h"
#include "support/temp_dir.h"

namespace korvane {
namespace {

using testing::Bytes;
using testing::RunCli;

// The ROM is nothing but one stream at offset 0, and start keeps the whole file, so an import that
// changes nothing must reproduce start exactly.
struct SpriteRom {
    testing::TempDir dir;
    std::string rom = (dir / "rom.gba").string(), palette = (dir / "p.gbapal").string();
    Bytes start;
    SpriteRom() {
        // At 4 bits per pixel a byte holds two pixels: 24 * 16 * 32 / 2 is 6144 bytes, as is 3 *
        // 64 * 64 / 2.
        Bytes data(24 * 16 * 32 / 2);  // 24 sprites of 16x32, or 3 of 64x64
        // The shift binds tighter than the exclusive or: for i = 8 it is 296 ^ 1 = 297, cut to
        // 0x29.
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 37 ^ i >> 3);
        const auto header = StreamHeader(static_cast<std::uint32_t>(data.size()));
        start.assign(header.begin(), header.end());
        const Bytes body = PackLZ(data, false);
        start.insert(start.end(), body.begin(), body.end());
        testing::WriteBytes(rom, start);
        Bytes pal;
        // Two bytes per colour, low byte first: colour 3 is 06 03, or 0x0306. The 16 colours all
        // differ, so no two indices look alike in a picture.
        for (int i = 0; i < 16; ++i) pal.insert(pal.end(), {static_cast<std::uint8_t>(i * 2), static_cast<std::uint8_t>(i)});
        testing::WriteBytes(palette, pal);
    }
    std::vector<std::string> Args(const char* command, const std::string& picture,
                                  const std::vector<std::string>& geometry) const {
        std::vector<std::string> args = {command, rom, "0", palette, (dir / picture).string(), "--bpp", "4"};
        args.insert(args.end(), geometry.begin(), geometry.end());
        return args;
    }
};

TEST(SpriteShapeCli, ObjAndFramesAreTheGeometryOfTheSprites) {
    SpriteRom r;
    const std::vector<std::string> shape = {"--obj", "16x32", "--frames", "24"};
    // The same geometry spelled out: a 16x32 sprite is 2 by 4 tiles of 8x8, and 24 frames are 24
    // blocks in a row.
    const std::vector<std::string> geometry = {"--tile", "8x8", "--block", "2x4", "--blocks", "24x1"};
    for (const char* picture : {"a.png", "a.bmp"}) {
        // picture + 1 skips the leading a, so "a.png" becomes "b.png" and keeps its format.
        const std::string other = std::string("b") + (picture + 1);
        ASSERT_EQ(RunCli(r.Args("export", picture, shape)).status, 0);
        ASSERT_EQ(RunCli(r.Args("export", other, geometry)).status, 0);
        EXPECT_EQ(testing::ReadBytes(r.dir / picture), testing::ReadBytes(r.dir / other));
        const auto imported = RunCli(r.Args("import", picture, shape));
        EXPECT_EQ(imported.status, 0) << imported.err;
        // The import restores the same bytes, so the next format also starts from the original
        // stream.
        EXPECT_EQ(testing::ReadBytes(r.rom), r.start);
    }
    // Frames default to one sprite, the stream's first 512 pixels.
    const auto one = RunCli(r.Args("export", "one.png", {"--obj", "16x32"}));
    EXPECT_EQ(one.status, 0) << one.err;
}

TEST(SpriteShapeCli, OnlyTheTwelveShapesAndNoOtherGeometry) {
    SpriteRom r;
    // Two sizes that are no sprite shape, --frames without --obj, zero frames, and --obj beside
    // --block. Each list has at least two words, which the message below relies on.
    for (const auto& bad : std::vector<std::vector<std::string>>{{"--obj", "24x8"},
                                                                 {"--obj", "64x8"},
                                                                 {"--frames", "2"},
                                                                 {"--obj", "8x8", "--frames", "0"},
                                                                 {"--obj", "8x8", "--block", "2x2"}}) {
        const auto result = RunCli(r.Args("export", "x.png", bad));
        EXPECT_EQ(result.status, 2) << bad[0] << " " << bad[1];
    }
    // The largest, 64x64, needs 2048 bytes for its one default frame, so the stream is long enough
    // for each shape.
    for (const char* shape : {"8x8", "16x16", "32x32", "64x64", "16x8", "32x8", "32x16", "64x32", "8x16", "8x32",
                              "16x32", "32x64"})
        EXPECT_EQ(RunCli(r.Args("export", "x.png", {"--obj", shape})).status, 0) << shape;
}

}  // namespace
}  // namespace korvane

// korvane-cli's --codec, run as a program.
#include <gtest/gtest.h>

#include "cli/run_cli.h"
#include "codecs/codec.h"
#include "support/sample_data.h"
#include "support/temp_dir.h"

namespace korvane::testing {
namespace {

TEST(CliCodec, PacksAndUnpacksEveryCodecAndReadsTheTypeByte) {
    TempDir dir;
    const Bytes data = GameTileGraphics(2051);
    Bytes rom(0x100, 0x55);
    rom.insert(rom.end(), data.begin(), data.end());
    WriteBytes(dir / "rom.gba", rom);
    const std::string size = "803";  // 2051
    for (const CodecInfo& info : Codecs()) {
        const std::string name(info.name);
        SCOPED_TRACE(name);
        auto r = RunCli({"pack", (dir / "rom.gba").string(), "100", size, (dir / "s.bin").string(), "--codec", name});
        ASSERT_EQ(r.status, 0) << r.err;
        const Bytes stream = info.encode(data, {});
        EXPECT_EQ(ReadBytes(dir / "s.bin"), stream);
        EXPECT_EQ(r.out, "packed size: " + std::to_string(stream.size()) + " bytes\n");
        if (info.codec == Codec::Raw) continue;
        // The stream in a ROM of its own, unpacked by its name and by its type byte.
        Bytes packed(0x40, 0xAA);
        packed.insert(packed.end(), stream.begin(), stream.end());
        WriteBytes(dir / "packed.gba", packed);
        for (const std::string& codec : {name, std::string("auto")}) {
            r = RunCli({"unpack", (dir / "packed.gba").string(), "40", (dir / "out.bin").string(), "--codec", codec});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, "unpacked size: 2051 bytes\n");
            EXPECT_EQ(ReadBytes(dir / "out.bin"), data);
        }
    }
    // Without the option, lz10 as ever.
    auto r = RunCli({"pack", (dir / "rom.gba").string(), "100", size, (dir / "d.bin").string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadBytes(dir / "d.bin"), EncodeLz10(data, {}));
}

TEST(CliCodec, RefusesWhatNoCodecReads) {
    TempDir dir;
    WriteBytes(dir / "rom.gba", HexBytes("77 04 00 00 01 02 03 04 30 08 00 00 83 01"));
    auto r = RunCli({"unpack", (dir / "rom.gba").string(), "0", (dir / "o.bin").string(), "--codec", "auto"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("names no codec"), std::string::npos) << r.err;
    r = RunCli({"unpack", (dir / "rom.gba").string(), "8", (dir / "o.bin").string(), "--codec", "auto"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("rle stream at offset 0x8 does not decode"), std::string::npos) << r.err;
    r = RunCli({"unpack", (dir / "rom.gba").string(), "0", (dir / "o.bin").string(), "--codec", "lzma"});
    EXPECT_EQ(r.status, 2);
    r = RunCli({"pack", (dir / "rom.gba").string(), "0", "4", (dir / "o.bin").string(), "--codec", "auto"});
    EXPECT_EQ(r.status, 1);
    r = RunCli({"unpack", (dir / "rom.gba").string(), "0", (dir / "o.bin").string(), "--codec", "raw"});
    EXPECT_EQ(r.status, 1);
}

TEST(CliCodec, ReadsAPaletteOfAnyCodecByItsTypeByte) {
    TempDir dir;
    Bytes colours;
    for (int i = 0; i < 16; ++i) colours.insert(colours.end(), {static_cast<std::uint8_t>(i), 0x7C});
    const Bytes stream = EncodeHuff8(colours, {});
    Bytes rom(0x20, 0);
    rom.insert(rom.end(), stream.begin(), stream.end());
    WriteBytes(dir / "rom.gba", rom);
    const auto packed = RunCli({"palette", "rom-packed:20", (dir / "p.gbapal").string(), "--bpp", "4", "--rom",
                                (dir / "rom.gba").string()});
    EXPECT_EQ(packed.status, 0) << packed.err;
    EXPECT_EQ(ReadBytes(dir / "p.gbapal"), colours);
}

}  // namespace
}  // namespace korvane::testing

// korvane-cli's --codec, run as a program.
#include <gtest/gtest.h>

#include <cstdio>

#include "cli/run_cli.h"
#include "codecs/codec.h"
#include "image/bmp.h"
#include "support/sample_data.h"
#include "support/temp_dir.h"

namespace korvane::testing {
namespace {

// Runs pack, unpack, palette, import, export and scan with --codec and compares their files and
// text with what the codec table encodes in this process. The usual path is to encode the expected
// stream with the table, put it among filler bytes, run the command and compare whole files. Loops
// over Codecs() take in a codec added to the table by themselves, while the scan test lists its
// five by hand. Raw is left out wherever auto would have to recognise it.
TEST(CliCodec, PacksAndUnpacksEveryCodecAndReadsTheTypeByte) {
    TempDir dir;
    const Bytes data = GameTileGraphics(2051);
    Bytes rom(0x100 + data.size(), 0x55);
    // The command line counts in hexadecimal: "100" is this offset, and "803" is 8 * 256 + 3 =
    // 2051. The 0x55 filler in front makes a read from a wrong offset show.
    std::copy(data.begin(), data.end(), rom.begin() + 0x100);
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
        // unpack refuses raw, as RefusesWhatNoCodecReads checks, so only the packing side is
        // tested for it.
        if (info.codec == Codec::Raw) continue;
        // The stream in a ROM of its own, unpacked by its name and by its type byte.
        Bytes packed(0x40 + stream.size(), 0xAA);
        std::copy(stream.begin(), stream.end(), packed.begin() + 0x40);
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
    // At 0, 0x77 is no codec's type byte. At 8, 30 08 00 00 is an RLE header for 8 bytes; 0x83 has
    // its top bit set, a run of 3 + 3 = 6 bytes of 0x01, and there the file ends two bytes short.
    WriteBytes(dir / "rom.gba", HexBytes("77 04 00 00 01 02 03 04 30 08 00 00 83 01"));
    auto r = RunCli({"unpack", (dir / "rom.gba").string(), "0", (dir / "o.bin").string(), "--codec", "auto"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("names no codec"), std::string::npos) << r.err;
    r = RunCli({"unpack", (dir / "rom.gba").string(), "8", (dir / "o.bin").string(), "--codec", "auto"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("rle stream at offset 0x8 does not decode"), std::string::npos) << r.err;
    // An unknown codec name is a usage error with status 2; the known names that cannot serve a
    // command give status 1.
    r = RunCli({"unpack", (dir / "rom.gba").string(), "0", (dir / "o.bin").string(), "--codec", "lzma"});
    EXPECT_EQ(r.status, 2);
    // Packing starts from plain data, so there is no stream whose type byte could tell auto what
    // to use.
    r = RunCli({"pack", (dir / "rom.gba").string(), "0", "4", (dir / "o.bin").string(), "--codec", "auto"});
    EXPECT_EQ(r.status, 1);
    r = RunCli({"unpack", (dir / "rom.gba").string(), "0", (dir / "o.bin").string(), "--codec", "raw"});
    EXPECT_EQ(r.status, 1);
}

TEST(CliCodec, ReadsAPaletteOfAnyCodecByItsTypeByte) {
    TempDir dir;
    Bytes colours;
    // Sixteen little-endian colours, 0x7C00 to 0x7C0F: all different, so a lost or swapped entry
    // shows. They make the 32 bytes of a 4 bpp palette.
    for (int i = 0; i < 16; ++i) colours.insert(colours.end(), {static_cast<std::uint8_t>(i), 0x7C});
    const Bytes stream = EncodeHuff8(colours, {});
    Bytes rom(0x20 + stream.size(), 0);
    std::copy(stream.begin(), stream.end(), rom.begin() + 0x20);
    WriteBytes(dir / "rom.gba", rom);
    // No --codec is given: the stream's own type byte at 0x20 has to lead to Huffman decoding.
    const auto packed = RunCli({"palette", "rom-packed:20", (dir / "p.gbapal").string(), "--bpp", "4", "--rom",
                                (dir / "rom.gba").string()});
    EXPECT_EQ(packed.status, 0) << packed.err;
    EXPECT_EQ(ReadBytes(dir / "p.gbapal"), colours);
}

TEST(CliCodec, ImportsAndExportsAPictureInEveryCodec) {
    TempDir dir;
    const std::string rom = (dir / "rom.gba").string(), palette = (dir / "p.plt").string(),
                      bmp = (dir / "in.bmp").string(), out = (dir / "out.bmp").string();
    WriteText(palette, "[Main]\n00=000000\n01=0000FF\n02=00FF00\n03=FF0000\n");
    Picture picture(4, 2);
    const TColor rows[2][4] = {{0x000000, 0x0000FF, 0x00FF00, 0xFF0000}, {0xFF0000, 0x00FF00, 0x0000FF, 0x000000}};
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 4; ++x) picture.SetPixel(x, y, rows[y][x]);
    WriteBytes(bmp, WriteBmp(picture));
    // Two pixels share a byte, the left one in the low nibble. The first row has palette indexes 0
    // 1 2 3, giving 10 32; the second has 3 2 1 0, giving 23 01.
    const Bytes pixels = HexBytes("10 32 23 01");
    // One block of one 4x2 tile covers the whole picture, 8 pixels of 4 bits, so the unpacked data
    // is exactly 4 bytes.
    const std::vector<std::string> geometry = {"--bpp", "4", "--tile", "4x2", "--block", "1x1", "--blocks", "1x1"};
    const auto run = [&](std::vector<std::string> args) {
        args.insert(args.end(), geometry.begin(), geometry.end());
        return RunCli(args);
    };
    for (const CodecInfo& info : Codecs()) {
        if (info.codec == Codec::Lz10) continue;
        const std::string name(info.name);
        SCOPED_TRACE(name);
        // A fresh ROM for each codec, so that no stream of the round before is there to be found
        // or left over.
        WriteBytes(rom, Bytes(0x40, 0xEE));
        auto r = run({"import", rom, "8", palette, bmp, "--codec", name});
        ASSERT_EQ(r.status, 0) << r.err;
        const Bytes stream = info.encode(pixels, {});
        // The whole file is compared, so bytes written outside the stream or a change of length
        // fail as well.
        Bytes expected(0x40, 0xEE);
        std::copy(stream.begin(), stream.end(), expected.begin() + 8);
        EXPECT_EQ(ReadBytes(rom), expected);
        for (const std::string& codec : {name, std::string("auto")}) {
            // The raw pixels begin with 0x10, which auto would take for the type byte of lz10.
            if (info.codec == Codec::Raw && codec == "auto") continue;
            r = run({"export", rom, "8", palette, out, "--codec", codec});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, "packed size: " + std::to_string(stream.size()) + " bytes\n");
            EXPECT_EQ(LoadBmpFile(out), picture);
        }
        // auto packs with the codec of the stream it replaces.
        if (info.codec == Codec::Raw) continue;
        // The same picture goes over its own stream, so the same codec must give the same bytes
        // and leave the file as it was. A fall back to another codec would change the type byte.
        r = run({"import", rom, "8", palette, bmp, "--codec", "auto"});
        EXPECT_EQ(r.status, 0) << r.err;
        // The old stream is found: no warning of bytes lost or of no stream there.
        EXPECT_EQ(r.err.find("stream"), std::string::npos) << r.err;
        EXPECT_EQ(ReadBytes(rom), expected);
    }
}

TEST(CliCodec, ScanFindsTheStreamsOfEveryCodecAmongDecoys) {
    TempDir dir;
    Bytes rom(0x100, 0);
    std::string expected;
    std::size_t count = 0;
    const Codec codecs[] = {Codec::Lz10, Codec::Lz11, Codec::Huff4, Codec::Huff8, Codec::Rle};
    for (std::uint64_t seed = 1; seed <= 2; ++seed) {
        for (const Codec codec : codecs) {
            // The length depends on the codec and the content on the seed, so lines mixed up
            // between streams do not match by chance.
            const Bytes data = GameTileGraphics(3000 + 500 * static_cast<std::size_t>(codec), seed);
            const Bytes stream = InfoOf(codec).encode(data, {});
            char line[128];
            // rom.size() is the stream's offset only as long as the stream has not been appended,
            // so the line must be built before the insert.
            std::snprintf(line, sizeof line, "0x%zX size 0x%zX packed 0x%zX codec %s\n", rom.size(), data.size(),
                          stream.size(), std::string(NameOf(codec)).c_str());
            expected += line;
            ++count;
            rom.insert(rom.end(), stream.begin(), stream.end());
            // Padding to a word, a type word before zeros, and the data unpacked.
            rom.resize((rom.size() + 3) / 4 * 4 + 0x40, 0);
            // The three size bytes give 0x000100, 256 bytes. For lz10 the zeros that follow even
            // decode: 32 flag bytes and 256 literals fit in the 0x200 added next. The scan still
            // must not list it, since streams of zeros are left to --all.
            const Bytes decoy = {InfoOf(codec).typeByte, 0x00, 0x01, 0x00};
            rom.insert(rom.end(), decoy.begin(), decoy.end());
            rom.resize(rom.size() + 0x200, 0);
            rom.insert(rom.end(), data.begin(), data.end());
            // Rounds up to a multiple of 4, for example 3001 to 3004, so the next stream starts on
            // a word boundary.
            rom.resize((rom.size() + 3) / 4 * 4, 0);
        }
    }
    WriteBytes(dir / "rom.gba", rom);
    auto r = RunCli({"scan", (dir / "rom.gba").string(), "--codec", "all"});
    EXPECT_EQ(r.status, 0) << r.err;
    // An exact match: ten streams in order of offset, and no line for a decoy or for the unpacked
    // data between them.
    EXPECT_EQ(r.out, expected + std::to_string(count) + " streams\n");
    // One codec alone, and the JSON key.
    r = RunCli({"scan", (dir / "rom.gba").string(), "--codec", "rle", "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"codec\": \"rle\""), std::string::npos);
    // The ROM holds lz11 streams too, so their absence shows that the option filters the scan.
    EXPECT_EQ(r.out.find("lz11"), std::string::npos);
    // Without the option, LZ77 alone and the lines as ever.
    r = RunCli({"scan", (dir / "rom.gba").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("codec"), std::string::npos);
    // One lz10 stream for each of the two seeds.
    EXPECT_NE(r.out.find("2 streams\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace korvane::testing

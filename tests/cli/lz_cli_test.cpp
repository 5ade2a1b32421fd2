// korvane-cli unpack and pack, run as a program.
#include <gtest/gtest.h>

#include "cli/run_cli.h"
#include "lz77/decoder.h"
#include "lz77/encoder.h"
#include "lz77/vram_encoder.h"
#include "lz77/optimal.h"
#include "lz77/vram_decoder.h"
#include "support/sample_data.h"
#include "support/temp_dir.h"

namespace korvane::testing {
namespace {

// Runs the command-line tool on small ROM files built in a temporary folder, then compares its
// exit status, its two text outputs and the files it writes with bytes given as hex or made by
// calling the LZ77 library directly. At places known data at an offset, and the unpack and pack
// tests read the result back. The option matrix measures references with NearestDistance and
// decodes with two decoders, to tell streams fit for 16-bit writes from those that are not. The
// failure tests keep status 1, for work that could not be done, apart from status 2, for a command
// line that was refused.
const char* const kBananaStream = "10 0C 00 00 14 62 61 6E 00 01 62 20 05";

// Fills the bytes before the offset with 0x55 and ends the file with the last byte of tail. A
// stream placed this way has nothing after it, so a decoder that read too far would run off the
// file.
Bytes At(std::size_t offset, const Bytes& tail) {
    Bytes rom(offset + tail.size(), 0x55);
    std::copy(tail.begin(), tail.end(), rom.begin() + static_cast<std::ptrdiff_t>(offset));
    return rom;
}

TEST(CliUnpack, DecodesTheStreamAtTheOffset) {
    TempDir dir;
    WriteBytes(dir / "rom.gba", At(0x1F0, HexBytes(kBananaStream)));
    // The same offset in four spellings: hexadecimal is the default without a prefix, either case
    // of digit works, and 0x and $ are both accepted as prefixes.
    for (const char* offset : {"1F0", "1f0", "0x1F0", "$1f0"}) {
        const auto r = RunCli({"unpack", (dir / "rom.gba").string(), offset, (dir / "out.bin").string()});
        EXPECT_EQ(r.status, 0) << offset << r.err;
        EXPECT_EQ(r.out, "unpacked size: 12 bytes\n");
        // After the 4-byte header, flags 0x14 (00010100) give three literals, "ban", then
        // reference 00 01: length 0 + 3, distance 1 + 1, which adds "ana". A literal "b" follows,
        // then 20 05: length 2 + 3, distance 5 + 1, which adds "anana" and reaches the 12 bytes of
        // the header.
        EXPECT_EQ(ReadBytes(dir / "out.bin"), AsBytes("bananabanana"));
    }
}

TEST(CliPack, WritesTheStreamWithAndWithoutTheInnerHeader) {
    TempDir dir;
    WriteBytes(dir / "rom.gba", At(0x100, AsBytes("bananabanana")));
    auto r = RunCli({"pack", (dir / "rom.gba").string(), "100", "C", (dir / "plain.bin").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(dir / "plain.bin"), HexBytes(kBananaStream));
    r = RunCli({"pack", (dir / "rom.gba").string(), "0x100", "0xc", (dir / "inner.bin").string(), "--header"});
    EXPECT_EQ(r.status, 0) << r.err;
    // With --header the packed data is 16 bytes, hence the outer size 0x10: four bytes 00 0C 00
    // 00, which carry the inner size 12, and then the text. They take up four of the seven
    // literals under flags 0x01, and the last reference, 30 05, copies 6 bytes from distance 6.
    EXPECT_EQ(ReadBytes(dir / "inner.bin"), HexBytes("10 10 00 00 01 00 0C 00 00 62 61 6E 00 01 80 30 05"));
    // No progress bar when standard error is no terminal.
    EXPECT_EQ(r.err, "");
}

TEST(CliPack, PrintsTheFileSizeAndTakesTheNoZeroOption) {
    TempDir dir;
    const Bytes region(16, 1);  // distance-1 references are what --no-zero forbids
    WriteBytes(dir / "rom.gba", At(0x10, region));
    for (bool noZero : {false, true}) {
        std::vector<std::string> args = {"pack", (dir / "rom.gba").string(), "10", "10", (dir / "out.bin").string()};
        if (noZero) args.push_back("--no-zero");
        const auto r = RunCli(args);
        EXPECT_EQ(r.status, 0) << r.err;
        // PackLZ returns the body alone, so the expected file starts with a header written out
        // here: type 0x10 and the size 16 as three little-endian bytes.
        Bytes expected = HexBytes("10 10 00 00");
        const Bytes body = PackLZ(region, noZero);
        expected.insert(expected.end(), body.begin(), body.end());
        EXPECT_EQ(ReadBytes(dir / "out.bin"), expected) << noZero;
        EXPECT_EQ(r.out, "packed size: " + std::to_string(expected.size()) + " bytes\n");
    }
}

// The smallest distance of the references of a body that decodes to size bytes.
std::size_t NearestDistance(const Bytes& body, std::size_t size) {
    // 4097 is one more than the largest distance 12 bits can hold (0xFFF + 1), so a body made of
    // literals alone returns 4097 and passes a lower-bound check.
    std::size_t nearest = 4097, count = 0, rd = 0;
    while (count < size) {
        const unsigned flags = body.at(rd++);
        // Flags are read from the top bit down. The size check ends the loop inside a flag byte,
        // because the bits left over after the last block are padding and have no data behind
        // them.
        for (unsigned mask = 0x80; mask != 0 && count < size; mask >>= 1) {
            if ((flags & mask) == 0) {
                ++rd;
                ++count;
                continue;
            }
            // The low 4 bits of the first byte and all of the second hold the distance less one,
            // and the high 4 bits the length less three: 20 05 is distance 6, length 5. Reading
            // through at() turns a truncated body into an exception rather than a read past the
            // end.
            nearest = std::min<std::size_t>(nearest, ((body.at(rd) & 0x0Fu) << 8 | body.at(rd + 1)) + 1);
            count += (body[rd] >> 4) + 3u;
            rd += 2;
        }
    }
    return nearest;
}

// Every combination of the packing options over graphics: the stream each
// one's encoder writes, the default one unchanged, VRAM-safe ones decoded
// right by a decoder that writes 16 bits at a time, optimal ones never
// larger than the greedy ones of the same limits.
TEST(CliPack, PacksWithEveryCombinationOfVramOptimalAndNoZero) {
    TempDir dir;
    const Bytes region = GameTileGraphics(0x6000, 3);
    WriteBytes(dir / "rom.gba", At(0x20, region));
    // Indexed as [noZero][vram], the bools serving as 0 and 1. Both entries of the no-zero row
    // come from the same call, so --vram has no limit of its own there.
    const std::size_t greedySizes[2][2] = {
        {PackLZ(region, PackOptions{}).size(), PackLZVram(region).size()},
        {PackLZ(region, kPackNoZero).size(), PackLZ(region, kPackNoZero).size()}};
    for (const bool noZero : {false, true}) {
        for (const bool vram : {false, true}) {
            for (const bool optimal : {false, true}) {
                std::vector<std::string> args = {"pack", (dir / "rom.gba").string(), "20", "6000",
                                                 (dir / "out.bin").string()};
                std::string name;
                // The first element spells out std::pair so that the type of the list can be
                // deduced, and the other two braces then convert to it. The options reach the
                // command line in this order, and the trace name lists the same ones.
                for (const auto& [on, option] : {std::pair{noZero, "--no-zero"}, {vram, "--vram"}, {optimal, "--optimal"}})
                    if (on) {
                        args.push_back(option);
                        name += std::string(" ") + option;
                    }
                SCOPED_TRACE("pack" + name);
                const auto r = RunCli(args);
                ASSERT_EQ(r.status, 0) << r.err;
                const Bytes file = ReadBytes(dir / "out.bin");
                EXPECT_EQ(r.out, "packed size: " + std::to_string(file.size()) + " bytes\n");
                // Drops the 4-byte stream header, since the library packers used for comparison
                // return only the body.
                const Bytes body(file.begin() + 4, file.end());
                // Picks the library call that must give the same bytes: --optimal takes precedence
                // and carries the other two options along, --vram alone has a function of its own,
                // and the remaining cases go through PackLZ with options.
                const Bytes expected = optimal           ? PackLZOptimal(region, {.vram = vram, .noZero = noZero})
                                       : vram && !noZero ? PackLZVram(region)
                                                         : PackLZ(region, PackOptions{.noZero = noZero, .vram = vram});
                EXPECT_EQ(body, expected);
                if (!noZero && !vram && !optimal) {
                    EXPECT_EQ(body, PackLZ(region, false));
                }
                EXPECT_EQ(UnpackLZ(file, 0), region);
                // --no-zero is held to the same rule as --vram. A reference at distance 1 reads
                // the byte just produced, which a decoder writing halfwords may still be holding
                // back until its pair is complete, so the nearest distance must be 2.
                if (vram || noZero) {
                    EXPECT_GE(NearestDistance(body, region.size()), 2u);
                    EXPECT_EQ(HalfwordUnpackLZ(body, region.size()), region);
                }
                if (optimal) {
                    EXPECT_LE(body.size(), greedySizes[noZero][vram]);
                }
            }
        }
    }
    // Graphics as these hold runs that only distance 1 reaches in the
    // default stream, and a decoder writing 16 bits at a time breaks it.
    const Bytes plain = PackLZ(region, false);
    EXPECT_EQ(NearestDistance(plain, region.size()), 1u);
    EXPECT_NE(HalfwordUnpackLZ(plain, region.size()), region);
    // Strictly smaller here, while the loop accepts equal sizes: this shows that the optimal
    // packer does gain something on this data.
    EXPECT_LT(PackLZOptimal(region).size(), plain.size());
}

TEST(CliErrors, AFailureSaysWhyAndLeavesTheOutputAlone) {
    TempDir dir;
    // The header promises 12 bytes, but after flags 0x14 only the literal 62 is present. The
    // second literal lies past the end of the 6-byte file, hence "after 0x1 of its 0xC bytes" in
    // the first case.
    WriteBytes(dir / "rom.gba", HexBytes("10 0C 00 00 14 62"));
    WriteBytes(dir / "old.bin", AsBytes("keep me"));
    // Each message is a prefix of what the tool prints, so a case may stop before text that
    // depends on the system, as the one that gives a folder as the ROM does. The region case fails
    // by one byte: 2 + 5 = 7 in a file of 6.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"unpack", (dir / "rom.gba").string(), "0", (dir / "old.bin").string()},
         "The LZ77 stream at offset 0x0 runs past the end of the file (size 0x6) after 0x1 of its 0xC bytes"},
        {{"unpack", (dir / "missing.gba").string(), "0", (dir / "old.bin").string()},
         (dir / "missing.gba").string() + ": File not found"},
        {{"pack", (dir / "missing.gba").string(), "0", "6", (dir / "old.bin").string()},
         (dir / "missing.gba").string() + ": File not found"},
        {{"pack", dir.path().string(), "0", "6", (dir / "old.bin").string()}, dir.path().string() + ": "},
        {{"unpack", (dir / "rom.gba").string(), "0g", (dir / "old.bin").string()}, "'g' is not a valid integer value"},
        {{"pack", (dir / "rom.gba").string(), "2", "5", (dir / "old.bin").string()},
         "The region of 0x5 bytes at offset 0x2 does not lie inside the file (size 0x6)"},
        {{"pack", (dir / "rom.gba").string(), "0", "6", (dir / "no-folder" / "x.bin").string()}, "Cannot create file"},
        {{"pack", (dir / "rom.gba").string(), "0x", "6", (dir / "old.bin").string()}, "'x' is not a valid integer value"},
        {{"unpack", (dir / "rom.gba").string(), "$", (dir / "old.bin").string()}, "'$' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        const auto r = RunCli(c.args);
        EXPECT_EQ(r.status, 1) << c.message;
        // rfind with position 0 can match only at the start, so this tests that the error output
        // begins with the program name and the message.
        EXPECT_EQ(r.err.rfind("korvane-cli: " + c.message, 0), 0u) << r.err;
        EXPECT_EQ(ReadBytes(dir / "old.bin"), AsBytes("keep me"));
    }
    // Only rom.gba and old.bin may remain. A temporary or half-written output left behind by one
    // of the failures would raise the count.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

// The test creates none of the files named here. Status 2 rather than 1 therefore shows that the
// operands are checked before the ROM is opened, and that an empty number is refused instead of
// being read as 0.
TEST(CliErrors, AWrongCommandLineSaysWhatIsWrong) {
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"frobnicate"}, "korvane-cli: unknown subcommand 'frobnicate'\n"},
        {{"unpack", "rom.gba", "", "out.bin"}, "OFFSET is empty: give it as a hexadecimal number"},
        {{"pack", "rom.gba", "", "4", "out.bin"}, "OFFSET is empty: give it as a hexadecimal number"},
        {{"pack", "rom.gba", "0", "", "out.bin"}, "SIZE is empty: give it as a hexadecimal number"},
        {{"export", "rom.gba", "", "p.plt", "out.bmp"}, "OFFSET is empty: give it as a hexadecimal number"},
    };
    for (const auto& c : cases) {
        const auto r = RunCli(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST(CliErrors, AWrongCommandLineShowsTheUsage) {
    // No arguments, too few operands, too many operands and an unknown subcommand. The usage text
    // belongs on standard error in these cases, so standard output stays empty for a caller that
    // pipes it.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"pack", "rom.gba", "0"}, {"unpack", "a", "b", "c", "d"}, {"frobnicate"}}) {
        const auto r = RunCli(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("Usage:"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Help that was asked for is a success: status 0, with the text on standard output.
    const auto help = RunCli({"pack", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--header"), std::string::npos);
}

}  // namespace
}  // namespace korvane::testing

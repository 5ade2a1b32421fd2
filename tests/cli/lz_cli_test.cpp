// korvane-cli unpack and pack, run as a program.
#include <gtest/gtest.h>

#include "cli/run_cli.h"
#include "lz77/encoder.h"
#include "support/temp_dir.h"

namespace korvane::testing {
namespace {

const char* const kBananaStream = "10 0C 00 00 14 62 61 6E 00 01 62 20 05";

Bytes At(std::size_t offset, const Bytes& tail) {
    Bytes rom(offset + tail.size(), 0x55);
    std::copy(tail.begin(), tail.end(), rom.begin() + static_cast<std::ptrdiff_t>(offset));
    return rom;
}

TEST(CliUnpack, DecodesTheStreamAtTheOffset) {
    TempDir dir;
    WriteBytes(dir / "rom.gba", At(0x1F0, HexBytes(kBananaStream)));
    for (const char* offset : {"1F0", "1f0", "0x1F0", "$1f0"}) {
        const auto r = RunCli({"unpack", (dir / "rom.gba").string(), offset, (dir / "out.bin").string()});
        EXPECT_EQ(r.status, 0) << offset << r.err;
        EXPECT_EQ(r.out, "unpacked size: 12 bytes\n");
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
        Bytes expected = HexBytes("10 10 00 00");
        const Bytes body = PackLZ(region, noZero);
        expected.insert(expected.end(), body.begin(), body.end());
        EXPECT_EQ(ReadBytes(dir / "out.bin"), expected) << noZero;
        EXPECT_EQ(r.out, "packed size: " + std::to_string(expected.size()) + " bytes\n");
    }
}

TEST(CliErrors, AFailureSaysWhyAndLeavesTheOutputAlone) {
    TempDir dir;
    WriteBytes(dir / "rom.gba", HexBytes("10 0C 00 00 14 62"));
    WriteBytes(dir / "old.bin", AsBytes("keep me"));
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
        EXPECT_EQ(r.err.rfind("korvane-cli: " + c.message, 0), 0u) << r.err;
        EXPECT_EQ(ReadBytes(dir / "old.bin"), AsBytes("keep me"));
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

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
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"pack", "rom.gba", "0"}, {"unpack", "a", "b", "c", "d"}, {"frobnicate"}}) {
        const auto r = RunCli(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("Usage:"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    const auto help = RunCli({"pack", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--header"), std::string::npos);
}

}  // namespace
}  // namespace korvane::testing

// korvane-cli pointers, free and move over a ROM with a stream that several
// words point at, look-alike words that are no pointers, and free space of
// every kind: the exact lines and JSON, a move that changes exactly the bytes
// it should and that one undo takes back, the dry run and the refusals.
#include <gtest/gtest.h>

#include <string>

#include "cli/run_cli.h"
#include "support/relocation_rom.h"
#include "support/temp_dir.h"

namespace korvane {
namespace {

using testing::Bytes;
using testing::RelocationRom;
using testing::RunCli;

// The layout made for a stream of A's own size, so that moving A as it is
// meets every kind of run.
RelocationRom RomForMovingA() {
    return testing::MakeRelocationRom(static_cast<std::uint32_t>(testing::MakeRelocationRom(0x100).streamA.size()));
}

class RelocateCli : public ::testing::Test {
protected:
    void SetUp() override { testing::WriteBytes(rom_, fixture_.image); }
    Bytes Rom() const { return testing::ReadBytes(rom_); }

    testing::TempDir dir_;
    std::string rom_ = (dir_ / "rom.gba").string();
    RelocationRom fixture_ = RomForMovingA();
};

TEST_F(RelocateCli, PointersAsLinesAsJsonAndByGbaAddress) {
    auto r = RunCli({"pointers", rom_, "400"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0x0\n0x8\n2 pointers\n");
    r = RunCli({"pointers", rom_, "0x08000400", "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "[\n  {\"at\": 0},\n  {\"at\": 8}\n]\n");
    EXPECT_NE(r.err.find("0x8000400 is a GBA address: read as ROM offset 0x400"), std::string::npos) << r.err;
    r = RunCli({"pointers", rom_, "1400", "--json"});
    EXPECT_EQ(r.out, "[]\n");
}

TEST_F(RelocateCli, FreeRunsAsLinesAndJson) {
    const std::string tight = "0x1702 size 0x" + [&] {
        char text[16];
        std::snprintf(text, sizeof text, "%X", fixture_.newSize + 5);
        return std::string(text);
    }();
    auto r = RunCli({"free", rom_});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, tight + "\n0x1C01 size 0x400\n2 runs\n");
    r = RunCli({"free", rom_, "--min-size", "0x10"});
    char c[64];
    std::snprintf(c, sizeof c, "0x%X size 0x14\n", fixture_.CEnd());
    EXPECT_EQ(r.out, "0xC00 size 0x20\n0x1000 size 0x10\n" + std::string(c) + tight + "\n0x1C01 size 0x400\n5 runs\n");
    r = RunCli({"free", rom_, "--json", "--min-size", "400"});
    EXPECT_EQ(r.out, "[\n  {\"offset\": 7169, \"size\": 1024}\n]\n");
    r = RunCli({"free", rom_, "--fill", "00"});
    EXPECT_EQ(r.out, "0 runs\n");
    EXPECT_EQ(RunCli({"free", rom_, "--fill", "100"}).status, 2);
}

TEST_F(RelocateCli, AMoveChangesExactlyItsBytesAndOneUndoTakesItBack) {
    const Bytes before = Rom();
    const std::string line = "moved: 0x400 -> 0x1C08, 2 pointers rewritten\n";
    auto r = RunCli({"move", rom_, "400", "--dry-run"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, line);
    EXPECT_EQ(Rom(), before);

    r = RunCli({"move", rom_, "400"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, line);
    Bytes expected = before;
    std::copy(fixture_.streamA.begin(), fixture_.streamA.end(), expected.begin() + RelocationRom::kRightPlace);
    testing::PutWordAt(expected, 0x0, 0x08000000u + RelocationRom::kRightPlace);
    testing::PutWordAt(expected, 0x8, 0x08000000u + RelocationRom::kRightPlace);
    std::fill_n(expected.begin() + RelocationRom::kA, fixture_.streamA.size(), 0xFF);
    EXPECT_EQ(Rom(), expected);
    // Where it went, the stream is the same stream.
    EXPECT_EQ(RunCli({"pointers", rom_, "1C08"}).out, "0x0\n0x8\n2 pointers\n");

    r = RunCli({"undo", rom_});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Rom(), before);
}

TEST_F(RelocateCli, ExpandAppendsWhereNoRunHoldsTheStream) {
    const Bytes before = Rom();
    auto r = RunCli({"move", rom_, "400", "--fill", "00"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("No free run of 0x00 bytes holds the"), std::string::npos) << r.err;
    EXPECT_EQ(Rom(), before);

    r = RunCli({"move", rom_, "400", "--fill", "00", "--expand"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "moved: 0x400 -> 0x2400, 2 pointers rewritten\n");
    const Bytes after = Rom();
    ASSERT_EQ(after.size(), (0x2400 + fixture_.streamA.size() + 3) / 4 * 4);
    EXPECT_TRUE(std::equal(fixture_.streamA.begin(), fixture_.streamA.end(), after.begin() + 0x2400));
    EXPECT_TRUE(std::all_of(after.begin() + 0x2400 + static_cast<std::ptrdiff_t>(fixture_.streamA.size()), after.end(),
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(after.begin() + RelocationRom::kA,
                            after.begin() + RelocationRom::kA + static_cast<std::ptrdiff_t>(fixture_.streamA.size()),
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(RunCli({"undo", rom_}).status, 0);
    EXPECT_EQ(Rom(), before);
}

TEST_F(RelocateCli, RefusalsWriteNothing) {
    const Bytes before = Rom();
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"move", rom_, "1400"}, "No pointer to offset 0x1400 was found"},
        {{"move", rom_, "404"}, "No LZ77 stream starts at offset 0x404"},
        {{"move", rom_, "400", "--to", "1C02"}, "not a multiple of 4"},
        {{"move", rom_, "400", "--to", "C00"}, "do not lie inside one free run of 0xFF bytes"},
    };
    for (const auto& c : cases) {
        const auto r = RunCli(c.args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(Rom(), before) << c.message;
    }
    const auto r = RunCli({"move", rom_, "400", "--to", "1C04"});
    EXPECT_EQ(r.out, "moved: 0x400 -> 0x1C04, 2 pointers rewritten\n") << r.err;
}

}  // namespace
}  // namespace korvane

// korvane-cli pointers, free and move over a ROM with a stream that several
// words point at, look-alike words that are no pointers, and free space of
// every kind: the exact lines and JSON, a move that changes exactly the bytes
// it should and that one undo takes back, the dry run and the refusals.
#include <gtest/gtest.h>

#include <string>

#include "cli/run_cli.h"
#include "image/bmp.h"
#include "lz77/encoder.h"
#include "lz77/format.h"
#include "lz77/vram_encoder.h"
#include "scan/test_encoders.h"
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
    // The inner call builds a throwaway ROM only to learn how long stream A is, and the outer call
    // lays out the real one for a stream of that length. This works only while A's length does not
    // depend on the size passed in.
    return testing::MakeRelocationRom(static_cast<std::uint32_t>(testing::MakeRelocationRom(0x100).streamA.size()));
}

// GoogleTest builds a fresh fixture for each test, so a move or an undo in one test cannot reach
// the next. The members are initialised in the order they stand, so dir_ has to come before rom_,
// which is made from it.
class RelocateCli : public ::testing::Test {
protected:
    void SetUp() override { testing::WriteBytes(rom_, fixture_.image); }
    Bytes Rom() const { return testing::ReadBytes(rom_); }

    testing::TempDir dir_;
    std::string rom_ = (dir_ / "rom.gba").string();
    RelocationRom fixture_ = RomForMovingA();
};

TEST_F(RelocateCli, PointersAsLinesAsJsonAndByGbaAddress) {
    // A bare 400 is read as hexadecimal. The words at 0x0 and 0x8 hold the address of stream A;
    // the look-alike words must stay out of the list and the count.
    auto r = RunCli({"pointers", rom_, "400"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0x0\n0x8\n2 pointers\n");
    // 0x08000400 is 0x08000000 + 0x400, the same stream. The notice about the address goes to
    // standard error, so standard output stays pure JSON, where offsets are decimal.
    r = RunCli({"pointers", rom_, "0x08000400", "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "[\n  {\"at\": 0},\n  {\"at\": 8}\n]\n");
    EXPECT_NE(r.err.find("0x8000400 is a GBA address: read as ROM offset 0x400"), std::string::npos) << r.err;
    // An offset that nothing points at gives an empty array, not an error message in its place.
    r = RunCli({"pointers", rom_, "1400", "--json"});
    EXPECT_EQ(r.out, "[]\n");
}

TEST_F(RelocateCli, FreeRunsAsLinesAndJson) {
    // This run's length depends on the fixture's stream size, so its line is computed. The run is
    // 5 bytes longer than newSize, and move still passes it over for the run at 0x1C01.
    const std::string tight = "0x1702 size 0x" + [&] {
        char text[16];
        std::snprintf(text, sizeof text, "%X", fixture_.newSize + 5);
        return std::string(text);
    }();
    auto r = RunCli({"free", rom_});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, tight + "\n0x1C01 size 0x400\n2 runs\n");
    // The limit is inclusive: the run of exactly 0x10 bytes is listed. The three runs added here
    // are the ones the default limit hides, so that default lies above 0x20.
    r = RunCli({"free", rom_, "--min-size", "0x10"});
    char c[64];
    std::snprintf(c, sizeof c, "0x%X size 0x14\n", fixture_.CEnd());
    EXPECT_EQ(r.out, "0xC00 size 0x20\n0x1000 size 0x10\n" + std::string(c) + tight + "\n0x1C01 size 0x400\n5 runs\n");
    // Here too 400 is hexadecimal: 0x400 is the 1024 of the JSON, and the offset 7169 is 0x1C01.
    r = RunCli({"free", rom_, "--json", "--min-size", "400"});
    EXPECT_EQ(r.out, "[\n  {\"offset\": 7169, \"size\": 1024}\n]\n");
    r = RunCli({"free", rom_, "--fill", "00"});
    EXPECT_EQ(r.out, "0 runs\n");
    // 100 is read as 0x100, which does not fit in one byte, so it is a usage error with status 2
    // and not a search that finds nothing.
    EXPECT_EQ(RunCli({"free", rom_, "--fill", "100"}).status, 2);
}

TEST_F(RelocateCli, GbaAddressesNameRomOffsetsInEveryOffset) {
    const std::string out = (dir_ / "out.bin").string(), plt = (dir_ / "out.plt").string();
    auto r = RunCli({"unpack", rom_, "0x08000400", out});
    EXPECT_EQ(r.status, 0) << r.err;
    // The whole of standard error is compared, so a second warning would fail here too.
    EXPECT_EQ(r.err, "korvane-cli: warning: Offset 0x8000400 is a GBA address: read as ROM offset 0x400\n");
    EXPECT_EQ(testing::ReadBytes(out).size(), 0x200u);
    r = RunCli({"palette", "rom:0x08000C00", plt, "--rom", rom_, "--bpp", "4"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("read as ROM offset 0xC00"), std::string::npos) << r.err;
    // Past the file's end the message names its numbers plainly.
    r = RunCli({"palette", "rom:0x087387F4", plt, "--rom", rom_, "--bpp", "4"});
    // The address less 0x08000000 is 0x7387F4, far behind the end at 0x2400. Sixteen colours of 2
    // bytes make the 32 bytes. The command line itself is well formed, hence status 1 and not 2.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("The palette of 16 colours at offset 0x7387F4 needs 32 bytes, but the file ends at 0x2400"),
              std::string::npos)
        << r.err;
}

TEST_F(RelocateCli, AMoveChangesExactlyItsBytesAndOneUndoTakesItBack) {
    const Bytes before = Rom();
    // 0x1C08 lies 7 bytes into the run at 0x1C01. It is a multiple of 4 but not the first one in
    // the run: 0x1C04 is taken only when --to asks for it, as RefusalsWriteNothing shows.
    const std::string line = "moved: 0x400 -> 0x1C08, 2 pointers rewritten\n";
    auto r = RunCli({"move", rom_, "400", "--dry-run"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, line);
    EXPECT_EQ(Rom(), before);

    r = RunCli({"move", rom_, "400"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, line);
    // The expected image is the old one with four edits: the stream at its new place, the two
    // pointers, and A's old bytes turned into fill. Comparing whole images means that a changed
    // look-alike word, or a stray byte elsewhere, fails the test.
    Bytes expected = before;
    std::copy(fixture_.streamA.begin(), fixture_.streamA.end(), expected.begin() + RelocationRom::kRightPlace);
    testing::PutWordAt(expected, 0x0, 0x08000000u + RelocationRom::kRightPlace);
    testing::PutWordAt(expected, 0x8, 0x08000000u + RelocationRom::kRightPlace);
    std::fill_n(expected.begin() + RelocationRom::kA, fixture_.streamA.size(), 0xFF);
    EXPECT_EQ(Rom(), expected);
    // Where it went, the stream is the same stream.
    EXPECT_EQ(RunCli({"pointers", rom_, "1C08"}).out, "0x0\n0x8\n2 pointers\n");

    // One undo has to bring back the stream's old place, both pointers and the free run together;
    // a move recorded as several steps would leave the image half restored.
    r = RunCli({"undo", rom_});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Rom(), before);
}

TEST_F(RelocateCli, ExpandAppendsWhereNoRunHoldsTheStream) {
    const Bytes before = Rom();
    // The ROM has no run of 0x00 that free would list, so without --expand the move has nowhere to
    // go.
    auto r = RunCli({"move", rom_, "400", "--fill", "00"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("No free run of 0x00 bytes holds the"), std::string::npos) << r.err;
    EXPECT_EQ(Rom(), before);

    r = RunCli({"move", rom_, "400", "--fill", "00", "--expand"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "moved: 0x400 -> 0x2400, 2 pointers rewritten\n");
    const Bytes after = Rom();
    // The file is padded to a multiple of 4: a stream of 0x101 bytes would end at 0x2501 and the
    // file at 0x2504. This is an ASSERT because the checks below walk past 0x2400 and would leave
    // a shorter image.
    ASSERT_EQ(after.size(), (0x2400 + fixture_.streamA.size() + 3) / 4 * 4);
    EXPECT_TRUE(std::equal(fixture_.streamA.begin(), fixture_.streamA.end(), after.begin() + 0x2400));
    // The padding, and below it A's old place, take the byte given with --fill, here 0x00 instead
    // of 0xFF.
    EXPECT_TRUE(std::all_of(after.begin() + 0x2400 + static_cast<std::ptrdiff_t>(fixture_.streamA.size()), after.end(),
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(after.begin() + RelocationRom::kA,
                            after.begin() + RelocationRom::kA + static_cast<std::ptrdiff_t>(fixture_.streamA.size()),
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(RunCli({"undo", rom_}).status, 0);
    // The comparison covers the length as well, so undo must also cut off the appended bytes.
    EXPECT_EQ(Rom(), before);
}

TEST_F(RelocateCli, RefusalsWriteNothing) {
    const Bytes before = Rom();
    // In order: a place nothing points at; an offset 4 bytes into stream A, where no header
    // stands; a target that is not aligned; and a target in the free run at 0xC00, whose 0x20
    // bytes are too few for A.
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
    // The loop left the ROM untouched, so this move still starts from the fixture's image. 0x1C04
    // is aligned and lies 3 bytes inside the run at 0x1C01, so --to accepts it.
    const auto r = RunCli({"move", rom_, "400", "--to", "1C04"});
    EXPECT_EQ(r.out, "moved: 0x400 -> 0x1C04, 2 pointers rewritten\n") << r.err;
}

// A picture of 32 x 16 pixels at 8 bits per pixel, one tile, whose pixel
// data are data; a palette whose colour i is i.
struct PictureFiles {
    // dir must stay the first member, since the initialisers of both paths below use it.
    testing::TempDir dir;
    std::string palette = (dir / "p.plt").string(), bmp = (dir / "picture.bmp").string();
    explicit PictureFiles(const Bytes& data) {
        std::string text = "[Main]\n";
        for (unsigned i = 0; i < 256; ++i) {
            char line[16];
            // Colour 10 gives "0A=00000A" and a newline, 10 characters, so 16 bytes are enough.
            std::snprintf(line, sizeof line, "%02X=%06X\n", i, i);
            text += line;
        }
        testing::WriteText(palette, text);
        Picture picture(32, 16);
        // Pixels are laid row by row, 32 to a row: byte 33 lands at x 1, y 1. With the whole
        // picture as one tile, import reads them back in this same order, so the packed data equal
        // data. More than 512 bytes would run past the last row.
        for (std::uint32_t j = 0; j < data.size(); ++j) picture.SetPixel(j % 32, j / 32, data[j]);
        testing::WriteBytes(bmp, WriteBmp(picture));
    }
    std::vector<std::string> Import(const std::string& rom, const std::string& offset,
                                    std::vector<std::string> more = {}) const {
        std::vector<std::string> args = {"import", rom, offset, palette, bmp, "--bpp", "8", "--tile", "32x16",
                                         "--block", "1x1"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
};

// Random pixels: a stream that outgrows A's and fits only the last run.
class RepointImport : public ::testing::Test {
protected:
    void SetUp() override { testing::WriteBytes(rom_, fixture_.image); }
    Bytes Rom() const { return testing::ReadBytes(rom_); }
    // Builds the bytes that import is expected to write: a header carrying the unpacked size, then
    // the packed body.
    static Bytes Stream(const Bytes& data) {
        return testing::WithHeader(static_cast<std::uint32_t>(data.size()), PackLZ(data, false));
    }

    // The order of these members matters. pixels_ feeds stream_ and picture_, and the length of
    // stream_ shapes the ROM in fixture_; moving one above what it depends on would read an object
    // not yet built.
    const Bytes pixels_ = testing::RandomBytes(0x200, 77);
    const Bytes stream_ = Stream(pixels_);
    testing::TempDir dir_;
    std::string rom_ = (dir_ / "rom.gba").string();
    RelocationRom fixture_ = testing::MakeRelocationRom(static_cast<std::uint32_t>(stream_.size()));
    PictureFiles picture_{pixels_};
};

TEST_F(RepointImport, AGrownStreamMovesToTheLowestPlaceAndOneUndoTakesItBack) {
    // Without this growth the import would stay in place and print no "moved" line, and the checks
    // below would test nothing.
    ASSERT_GT(stream_.size(), fixture_.streamA.size());
    const Bytes before = Rom();
    const std::string lines =
        "packed size: " + std::to_string(stream_.size()) + " bytes\nmoved: 0x400 -> 0x1C08, 2 pointers rewritten\n";
    auto r = RunCli(picture_.Import(rom_, "400", {"--repoint", "--dry-run"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, lines);
    EXPECT_EQ(Rom(), before);

    r = RunCli(picture_.Import(rom_, "400", {"--repoint"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, lines);
    Bytes expected = before;
    std::copy(stream_.begin(), stream_.end(), expected.begin() + RelocationRom::kRightPlace);
    testing::PutWordAt(expected, 0x0, 0x08000000u + RelocationRom::kRightPlace);
    testing::PutWordAt(expected, 0x8, 0x08000000u + RelocationRom::kRightPlace);
    // Only the length of the old stream is filled, not that of the longer new one; the bytes
    // behind A must keep their values.
    std::fill_n(expected.begin() + RelocationRom::kA, fixture_.streamA.size(), 0xFF);
    EXPECT_EQ(Rom(), expected);

    r = RunCli({"undo", rom_});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Rom(), before);
}

TEST_F(RepointImport, ExpandAndTheRefusals) {
    const Bytes before = Rom();
    const struct {
        std::vector<std::string> args;
        const char* message;
    } refusals[] = {
        {picture_.Import(rom_, "1400", {"--repoint"}), "No pointer to offset 0x1400 was found"},
        {picture_.Import(rom_, "404", {"--repoint"}), "No LZ77 stream starts at offset 0x404"},
        {picture_.Import(rom_, "400", {"--repoint", "--fill", "00"}), "No free run of 0x00 bytes holds the"},
    };
    for (const auto& c : refusals) {
        const auto r = RunCli(c.args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // A refused import prints nothing at all on standard output, not even the packed size.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(Rom(), before) << c.message;
    }
    const auto r = RunCli(picture_.Import(rom_, "400", {"--repoint", "--fill", "0x00", "--expand"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("moved: 0x400 -> 0x2400, 2 pointers rewritten\n"), std::string::npos) << r.out;
    const Bytes after = Rom();
    ASSERT_EQ(after.size(), (0x2400 + stream_.size() + 3) / 4 * 4);
    EXPECT_TRUE(std::equal(stream_.begin(), stream_.end(), after.begin() + 0x2400));
    EXPECT_EQ(RunCli({"undo", rom_}).status, 0);
    EXPECT_EQ(Rom(), before);
}

TEST_F(RepointImport, AStreamThatFitsIsThePlainImport) {
    // 512 equal bytes pack much smaller than A, so --repoint has no reason to move the stream and
    // no "moved" line appears.
    const PictureFiles small(Bytes(0x200, 3));
    const Bytes stream = Stream(Bytes(0x200, 3));
    const auto r = RunCli(small.Import(rom_, "400", {"--repoint"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "packed size: " + std::to_string(stream.size()) + " bytes\n");
    Bytes expected = fixture_.image;
    // Only the new stream's own bytes change. What is left of the longer old stream behind it
    // stays as it was, and is not turned into fill as after a move.
    std::copy(stream.begin(), stream.end(), expected.begin() + RelocationRom::kA);
    EXPECT_EQ(Rom(), expected);
}

TEST(ImportWarnings, AVramSafeStreamReplacedByOneThatIsNot) {
    testing::TempDir dir;
    const std::string rom = (dir / "rom.gba").string();
    const Bytes tiles = testing::GameTileGraphics(0x200, 12);
    // The BIOS unpacks to video memory in units of 16 bits, so a reference of distance 1 would
    // read a byte not yet written. PackLZVram makes none, which is the property the import is
    // about to lose.
    Bytes image = testing::WithHeader(0x200, PackLZVram(tiles));
    image.resize(0x800, 0xEE);
    testing::WriteBytes(rom, image);
    const PictureFiles runs(Bytes(0x200, 5));  // one colour: distance 1 all through by default
    auto r = RunCli(runs.Import(rom, "0", {"--dry-run"}));
    EXPECT_NE(r.err.find("had no reference of distance 1"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("pack it with --vram"), std::string::npos) << r.err;
    // Both runs are dry, so this one still meets the original stream. With --vram the new stream
    // has no distance 1 either, and the warning must be gone.
    r = RunCli(runs.Import(rom, "0", {"--dry-run", "--vram"}));
    EXPECT_EQ(r.err.find("distance 1"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace korvane

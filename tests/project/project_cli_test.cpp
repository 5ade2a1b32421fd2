// korvane-cli dump and build on a synthetic ROM of a few hundred streams:
// dump then build changes nothing, not even the file's time; edited pictures
// change exactly their streams (moved with their pointers under --repoint)
// and one undo takes the whole build back; --update redraws only what the
// user's rules changed; a kill at any write leaves the ROM before or after.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/run_cli.h"
#include "codecs/codec.h"
#include "image/bmp.h"
#include "image/png.h"
#include "lz77/decoder.h"
#include "project/manifest.h"
#include "project/project.h"
#include "support/project_rom.h"
#include "support/temp_dir.h"
#include "tiles/preview.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::RunCli;

// A fresh ROM and dump folder for each test. The order of the members matters: the paths are built
// from dir, which therefore has to be declared before them, and the constructor body writes the
// ROM once all of them exist. The offsets, packed sizes and pointers in made run in parallel, so
// one number k names the same stream in each, and a pointer of 0 means that nothing points to it.
struct Project {
    testing::TempDir dir;
    testing::ProjectRom made = testing::MakeProjectRom(0x100000, 300);
    std::string rom = (dir / "game.gba").string();
    fs::path folder = dir / "gfx";

    Project() { testing::WriteBytes(rom, made.bytes); }

    // Runs the command on this project's ROM and folder, with further options after the two paths.
    // The result carries status, out and err; nothing is asserted here, so tests can also expect a
    // failure.
    testing::CliResult Dump(std::vector<std::string> more = {}) const {
        std::vector<std::string> args = {"dump", rom, folder.string()};
        args.insert(args.end(), more.begin(), more.end());
        return RunCli(args);
    }
    testing::CliResult Build(std::vector<std::string> more = {}) const {
        std::vector<std::string> args = {"build", rom, folder.string()};
        args.insert(args.end(), more.begin(), more.end());
        return RunCli(args);
    }
    // Reads the file from disk each time, so a test sees what the last command wrote and not an
    // earlier copy.
    Manifest Read() const {
        std::ifstream in(folder / kManifestName);
        std::stringstream text;
        text << in.rdbuf();
        return ReadManifest(text.str(), "manifest");
    }
    void Write(const Manifest& m) const { testing::WriteText(folder / kManifestName, WriteManifest(m)); }
    // Builds the name from the offset the stream had when it was dumped. After a move the entry's
    // offset changes but its picture keeps this name, so callers pass the original offset.
    fs::path Picture(std::uint32_t offset) const { return folder / (OffsetText(offset) + ".png"); }
    IndexedPicture Load(std::uint32_t offset) const {
        // std::get throws when the PNG holds true colour, so this works only for pictures still
        // stored with a palette.
        return std::get<IndexedPicture>(ReadPng(testing::ReadBytes(Picture(offset))));
    }
    void Save(std::uint32_t offset, const IndexedPicture& p) const {
        testing::WriteBytes(Picture(offset), WritePng(p, 4));
    }
};

// Returns the full timespec because the tests compare nanoseconds too; whole seconds would miss a
// rewrite made shortly after the first write.
timespec ModifiedAt(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mtim;
}

// Every stream of the ROM drawn and recorded with its pointer.
TEST(ProjectCli, DumpThenBuildLeavesTheRomAsItWasToTheFilesTime) {
    Project p;
    const auto dumped = p.Dump();
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    const Manifest m = p.Read();
    EXPECT_EQ(dumped.out, "dumped: " + std::to_string(m.entries.size()) + " pictures\n");
    EXPECT_EQ(m.romName, "game.gba");
    EXPECT_EQ(m.romSize, p.made.bytes.size());
    // Looks up each stream that was put in, and not the other way round, so the scan may list
    // further entries. The message counts above therefore use the manifest's own size.
    for (std::size_t i = 0; i < p.made.offsets.size(); ++i) {
        const auto e = std::find_if(m.entries.begin(), m.entries.end(),
                                    [&](const ManifestEntry& x) { return x.offset == p.made.offsets[i]; });
        // Must stop the test, since the lines below dereference the iterator.
        ASSERT_NE(e, m.entries.end()) << std::hex << p.made.offsets[i];
        EXPECT_EQ(e->packed, p.made.packed[i]);
        // Words inside packed data are no pointers, however they read.
        EXPECT_EQ(e->pointers, p.made.pointer[i] ? std::vector<std::uint32_t>{p.made.pointer[i]}
                                                 : std::vector<std::uint32_t>{});
        EXPECT_TRUE(fs::exists(p.folder / e->file));
    }
    // The pause that follows lets the clock move on, so that a ROM rewritten with identical bytes
    // would still get a different time.
    const timespec before = ModifiedAt(p.rom);
    ::usleep(20000);
    const auto built = p.Build();
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(built.out, "built: 0 changed, " + std::to_string(m.entries.size()) + " unchanged\n");
    // Compared inside EXPECT_TRUE so that a failure does not print two ROMs of a megabyte each.
    EXPECT_TRUE(testing::ReadBytes(p.rom) == p.made.bytes);
    const timespec after = ModifiedAt(p.rom);
    EXPECT_EQ(before.tv_sec, after.tv_sec);
    EXPECT_EQ(before.tv_nsec, after.tv_nsec);
    // Without --update a second dump is refused, which keeps it from overwriting pictures the user
    // has edited.
    EXPECT_EQ(p.Dump().status, 1);  // the folder holds a project
}

// A picture saved again as true colour, and one whose editor reordered the
// palette, give the same bytes.
TEST(ProjectCli, PicturesResavedWithTheSameColoursBuildToTheSameBytes) {
    Project p;
    ASSERT_EQ(p.Dump().status, 0);
    // The dump used this ramp as no palette was given. Its 16 greys are all different, so each
    // pixel's colour leads back to one index.
    const TRomPalette grey = GreyRamp(4);
    const IndexedPicture first = p.Load(p.made.offsets[0]);
    korvane::Picture colours(first.width, first.height);
    for (std::uint32_t y = 0; y < first.height; ++y)
        for (std::uint32_t x = 0; x < first.width; ++x) colours.SetPixel(x, y, grey.Colors[first.Index(x, y)]);
    // The BMP goes under the .png name on purpose.
    testing::WriteBytes(p.Picture(p.made.offsets[0]), WriteBmp(colours));  // read by its content
    IndexedPicture reordered = p.Load(p.made.offsets[1]);
    std::reverse(reordered.colours.begin(), reordered.colours.end());
    // Reversing both the palette and the indices leaves every pixel's colour alone: index 3
    // becomes 12, where the old colour 3 now stands. A build that took the stored indices as they
    // are would change the ROM.
    for (auto& i : reordered.indices) i = static_cast<std::uint8_t>(15 - i);
    p.Save(p.made.offsets[1], reordered);
    const auto built = p.Build();
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(built.out.rfind("built: 0 changed", 0), 0u) << built.out;
    EXPECT_TRUE(testing::ReadBytes(p.rom) == p.made.bytes);
}

// A palette given to the dump colours the pictures, is named from the
// folder in the manifest, and a picture saved as true colour through it
// builds to the same bytes even where it repeats a colour.
TEST(ProjectCli, APaletteFileColoursThePicturesAndBuildsBack) {
    Project p;
    std::string pal = "JASC-PAL\n0100\n16\n";
    for (int i = 0; i < 16; ++i) {
        // Entry 9 gets the shade of entry 5, 80, so both lines read 80 175 40 and a pixel of that
        // colour no longer tells which index it had.
        const int shade = i == 9 ? 5 * 16 : i * 16;  // entries 5 and 9 alike
        pal += std::to_string(shade) + " " + std::to_string(255 - shade) + " 40\n";
    }
    testing::WriteText(p.dir / "game.pal", pal);
    // The width is given in tiles, so 8 makes the picture 64 pixels wide.
    const auto dumped = p.Dump({"--palette", (p.dir / "game.pal").string(), "--width", "8"});
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    const Manifest m = p.Read();
    // The path is relative to the dump folder, which lies beside the palette file, so it begins
    // one level up.
    EXPECT_EQ(m.entries.front().palette, "../game.pal");
    EXPECT_EQ(m.entries.front().width, 8u);
    const IndexedPicture first = p.Load(p.made.offsets[0]);
    EXPECT_EQ(first.width, 64u);
    ASSERT_EQ(first.colours.size(), 16u);
    // Entry 3 has the shade 3 * 16 = 48, and its green is 255 - 48 = 207.
    EXPECT_EQ(first.colours[3], RgbColor(48, 207, 40));

    korvane::Picture colours(first.width, first.height);
    for (std::uint32_t y = 0; y < first.height; ++y)
        for (std::uint32_t x = 0; x < first.width; ++x) colours.SetPixel(x, y, first.colours[first.Index(x, y)]);
    // Saving as true colour throws the indices away. For pixels in the shared colour the build has
    // to look at the index the ROM holds, or entries 5 and 9 would be mixed up and the ROM would
    // change.
    testing::WriteBytes(p.Picture(p.made.offsets[0]), WriteBmp(colours));
    const auto built = p.Build();
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(built.out.rfind("built: 0 changed", 0), 0u) << built.out;
    EXPECT_TRUE(testing::ReadBytes(p.rom) == p.made.bytes);
}

// Bytes of the file that differ, as ranges.
std::vector<std::pair<std::size_t, std::size_t>> Differences(const Bytes& a, const Bytes& b) {
    // Ranges are half open and in rising order. Comparing 1 2 3 4 with 1 9 9 4 gives the single
    // range from 1 to 3. Where one file is longer, its extra bytes count as different.
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const bool same = i < a.size() && i < b.size() && a[i] == b[i];
        if (same) continue;
        // The last range ends exactly at this byte, so the run goes on and is made longer;
        // otherwise there was an equal byte between and a new range starts.
        if (!ranges.empty() && ranges.back().second == i)
            ranges.back().second = i + 1;
        else
            ranges.emplace_back(i, i + 1);
    }
    return ranges;
}

TEST(ProjectCli, EditedPicturesChangeExactlyTheirStreamsAndOneUndoTakesThemBack) {
    Project p;
    ASSERT_EQ(p.Dump().status, 0);
    // Simpler pictures: each packs smaller and keeps to its slot.
    const std::size_t edited[] = {5, 120, 250};
    for (std::size_t k : edited) {
        IndexedPicture picture = p.Load(p.made.offsets[k]);
        // A picture row of tiles is 128 pixels wide, so 64 pixels in each of the first 8 lines
        // cover eight tiles of 8 x 8.
        for (std::uint32_t y = 0; y < 8; ++y)  // the first eight tiles
            std::fill_n(picture.indices.begin() + y * picture.width, 64, 7);
        p.Save(p.made.offsets[k], picture);
    }
    const auto built = p.Build();
    ASSERT_EQ(built.status, 0) << built.err;
    // Read after the build, because the build records the new packed sizes in the manifest.
    const Manifest m = p.Read();
    EXPECT_NE(built.out.find("built: 3 changed, " + std::to_string(m.entries.size() - 3) + " unchanged\n"),
              std::string::npos)
        << built.out;
    const Bytes after = testing::ReadBytes(p.rom);
    // A changed range has to lie wholly inside the old slot of one edited stream. This also shows
    // that no pointer and no neighbouring stream was touched.
    for (const auto& [from, to] : Differences(p.made.bytes, after)) {
        const bool inside = std::any_of(std::begin(edited), std::end(edited), [&](std::size_t k) {
            return from >= p.made.offsets[k] && to <= p.made.offsets[k] + p.made.packed[k];
        });
        EXPECT_TRUE(inside) << std::hex << from << ".." << to;
    }
    for (std::size_t k : edited) {
        const Bytes decoded = UnpackLZ(after, p.made.offsets[k]);
        // Two pixels of index 7 make the byte 0x77, and eight tiles of 32 bytes are the first 256
        // bytes of the unpacked data.
        EXPECT_TRUE(std::all_of(decoded.begin(), decoded.begin() + 32 * 8, [](std::uint8_t b) { return b == 0x77; }));
        const auto e = std::find_if(m.entries.begin(), m.entries.end(),
                                    [&](const ManifestEntry& x) { return x.offset == p.made.offsets[k]; });
        // The old packed size comes from the generator, so a difference means that the build
        // updated the entry.
        EXPECT_NE(e->packed, p.made.packed[k]);
    }
    // Pictures are compared with what the ROM holds now, not with a record of earlier edits, so
    // the same pictures count as unchanged this time.
    EXPECT_EQ(p.Build().out.rfind("built: 0 changed", 0), 0u);  // the ROM holds them now

    // A single undo has to cover all three streams, because the build makes them one step.
    const auto undone = RunCli({"undo", p.rom});
    ASSERT_EQ(undone.status, 0) << undone.err;
    EXPECT_TRUE(testing::ReadBytes(p.rom) == p.made.bytes);
    // Taken back, the pictures are built again.
    EXPECT_EQ(p.Build({"--dry-run"}).out.rfind("built: 3 changed", std::string::npos) != std::string::npos, true);
    EXPECT_TRUE(testing::ReadBytes(p.rom) == p.made.bytes);
}

// Noise in place of a picture that a pointer names: it grows.
void Roughen(const Project& p, std::uint32_t offset) {
    IndexedPicture picture = p.Load(offset);
    // Seeding from the offset gives the same noise on each run but different noise for each
    // stream. The multiplication wraps in 32 bits, which is well defined for an unsigned type.
    std::uint32_t seed = offset;
    for (auto& i : picture.indices) {
        seed = seed * 1103515245 + 12345;
        // Takes four bits from the upper half of the seed, as the low bits of such a generator
        // repeat after a few steps. The mask keeps the index within 0 to 15.
        i = static_cast<std::uint8_t>(seed >> 16 & 15);
    }
    p.Save(offset, picture);
}

TEST(ProjectCli, ARepointMovesTheGrownStreamsAndTheirPointersAndNothingElse) {
    Project p;
    ASSERT_EQ(p.Dump().status, 0);
    const std::size_t k = 11;  // has a pointer
    // The test makes sense only for a stream that has a pointer, so a change in the generated ROM
    // stops it here and not in a confusing later check.
    ASSERT_NE(p.made.pointer[k], 0u);
    Roughen(p, p.made.offsets[k]);

    // A grown stream no longer fits its slot. Both the plain build and --fit must refuse it, and
    // the dry run may only report the move, so the ROM is compared with the original after each of
    // the three.
    const auto plain = p.Build();
    EXPECT_EQ(plain.status, 1);
    EXPECT_NE(plain.err.find("would overwrite the stream at 0x"), std::string::npos) << plain.err;
    EXPECT_TRUE(testing::ReadBytes(p.rom) == p.made.bytes);
    const auto fit = p.Build({"--fit"});
    EXPECT_EQ(fit.status, 1);
    EXPECT_NE(fit.err.find("Nothing was written"), std::string::npos) << fit.err;
    EXPECT_TRUE(testing::ReadBytes(p.rom) == p.made.bytes);
    const auto dry = p.Build({"--repoint", "--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_NE(dry.out.find(", moved to 0x"), std::string::npos) << dry.out;
    EXPECT_TRUE(testing::ReadBytes(p.rom) == p.made.bytes);

    const auto built = p.Build({"--repoint"});
    ASSERT_EQ(built.status, 0) << built.err;
    const Manifest m = p.Read();
    const auto e = std::find_if(m.entries.begin(), m.entries.end(),
                                [&](const ManifestEntry& x) {
                                    // The entry is found by its picture file, since the move has
                                    // given it a new offset.
                                    return x.file == p.Picture(p.made.offsets[k]).filename();
                                });
    ASSERT_NE(e, m.entries.end());
    const std::uint32_t to = e->offset;
    // Looks at the ROM as it was before the build: the new place must have been filled with FF
    // over the whole packed length, or the move would have overwritten data.
    EXPECT_TRUE(std::all_of(p.made.bytes.begin() + to, p.made.bytes.begin() + to + e->packed,
                            [](std::uint8_t b) { return b == 0xFF; }));  // free space before
    const Bytes after = testing::ReadBytes(p.rom);
    ASSERT_EQ(after.size(), p.made.bytes.size());
    // The console maps the cartridge at 0x08000000, so a pointer holds that base plus the file
    // offset; offset 0x5000 is stored as 00 50 00 08. Comparing raw memory relies on a
    // little-endian host.
    const std::uint32_t address = 0x08000000 + to;
    EXPECT_EQ(std::memcmp(&after[p.made.pointer[k]], &address, 4), 0);
    for (const auto& [from, end] : Differences(p.made.bytes, after)) {
        // Three places may change: the four bytes of the pointer, the slot the stream left and the
        // slot it moved into.
        const bool known = (from >= p.made.pointer[k] && end <= p.made.pointer[k] + 4) ||
                           (from >= p.made.offsets[k] && end <= p.made.offsets[k] + p.made.packed[k]) ||
                           (from >= to && end <= to + e->packed);
        EXPECT_TRUE(known) << std::hex << from << ".." << end;
    }
    // The old slot is wiped to FF, the same filling that marks free space.
    EXPECT_TRUE(std::all_of(after.begin() + p.made.offsets[k], after.begin() + p.made.offsets[k] + p.made.packed[k],
                            [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(UnpackLZ(after, to).size(), e->size);
    // The manifest now names the new offset, so the next build reads the stream there and finds
    // nothing to do.
    EXPECT_EQ(p.Build().out.rfind("built: 0 changed", 0), 0u);

    // One undo has to bring back the pointer, the old slot and the free space together, or the
    // pointer would be left naming an empty place.
    ASSERT_EQ(RunCli({"undo", p.rom}).status, 0);
    EXPECT_TRUE(testing::ReadBytes(p.rom) == p.made.bytes);
}

TEST(ProjectCli, AGrownStreamWithoutAPointerIsNotMoved) {
    Project p;
    ASSERT_EQ(p.Dump().status, 0);
    // Guards the precondition: with a pointer the stream could be moved and the refusal below
    // would not come.
    ASSERT_EQ(p.made.pointer[3], 0u);
    Roughen(p, p.made.offsets[3]);
    const auto built = p.Build({"--repoint"});
    EXPECT_EQ(built.status, 1);
    // The first letter is left out so that the text matches at the start of a sentence as well as
    // inside one.
    EXPECT_NE(built.err.find("o pointer to"), std::string::npos) << built.err;
    EXPECT_TRUE(testing::ReadBytes(p.rom) == p.made.bytes);
}

TEST(ProjectCli, UpdateRedrawsOnlyThePictureWhoseRulesChangedAndKeepsTheRest) {
    Project p;
    ASSERT_EQ(p.Dump().status, 0);
    Manifest m = p.Read();
    // This reference stays valid after the erase below, because erasing from a vector only
    // disturbs the elements from the erased one onwards, and 9 comes after 4.
    ManifestEntry& redrawn = m.entries[4];
    // The new depth and width no longer agree with the rules recorded when the picture was drawn,
    // and that difference is what makes --update draw it again.
    redrawn.bpp = 8;
    redrawn.width = 8;
    // A key of the user's own does not affect drawing, so this entry must keep both its note and
    // its picture.
    m.entries[6].extra.emplace_back("note", "\"mine\"");
    m.entries.erase(m.entries.begin() + 9);  // deleted: never built
    p.Write(m);
    IndexedPicture kept = p.Load(m.entries[7].offset);
    // Flipping the lowest bit is sure to change the pixel and keeps the index within 0 to 15. The
    // edit stands for user work that --update must not overwrite.
    kept.indices[0] = static_cast<std::uint8_t>(kept.indices[0] ^ 1);
    p.Save(m.entries[7].offset, kept);
    const Bytes keptFile = testing::ReadBytes(p.Picture(m.entries[7].offset));

    const auto updated = p.Dump({"--update"});
    ASSERT_EQ(updated.status, 0) << updated.err;
    // The deleted entry comes back from the scan, drawn from the ROM.
    EXPECT_EQ(updated.out, "dumped: 2 pictures\n");
    const Manifest after = p.Read();
    EXPECT_EQ(after.entries.size(), m.entries.size() + 1);
    const auto again = std::find_if(after.entries.begin(), after.entries.end(),
                                    [&](const ManifestEntry& x) { return x.offset == redrawn.offset; });
    EXPECT_EQ(again->bpp, 8u);
    // The record has to follow the redraw, or each later --update would draw the picture once
    // more.
    EXPECT_EQ(again->drawn, DrawingRules(*again));
    const IndexedPicture picture = p.Load(redrawn.offset);
    EXPECT_EQ(picture.width, 64u);
    // A depth of 8 bits gives 1 << 8 = 256 palette entries.
    EXPECT_EQ(picture.colours.size(), 256u);
    // Position 6 still names the same entry, since the one that came back belongs after it.
    EXPECT_EQ(after.entries[6].extra, m.entries[6].extra);
    EXPECT_TRUE(testing::ReadBytes(p.Picture(m.entries[7].offset)) == keptFile);

    // Drawn at 8 bpp it builds back to the same bytes; the user's edit is built.
    const auto built = p.Build();
    ASSERT_EQ(built.status, 0) << built.err;
    // Only the flipped pixel counts as a change. The picture redrawn at 8 bits holds the same
    // bytes in another form and must not be counted.
    EXPECT_NE(built.out.find("built: 1 changed"), std::string::npos) << built.out;
    EXPECT_NE(built.out.find(OffsetText(m.entries[7].offset) + ".png: 0x"), std::string::npos) << built.out;
}

TEST(ProjectCli, RefusesBrokenProjectsWritingNothing) {
    Project p;
    ASSERT_EQ(p.Dump().status, 0);
    fs::remove(p.Picture(p.made.offsets[2]));
    // A second picture is changed so that there is something to write. The missing file must stop
    // the build before that picture reaches the ROM.
    Roughen(p, p.made.offsets[1]);
    auto built = p.Build();
    EXPECT_EQ(built.status, 1);
    EXPECT_NE(built.err.find(OffsetText(p.made.offsets[2]) + ".png"), std::string::npos) << built.err;
    EXPECT_TRUE(testing::ReadBytes(p.rom) == p.made.bytes);

    // With unreadable JSON both the build and --update have to stop; an update that started afresh
    // would lose the user's rules.
    testing::WriteText(p.folder / kManifestName, "{\"entries\": [}");
    built = p.Build();
    EXPECT_EQ(built.status, 1);
    EXPECT_NE(built.err.find("korvane-project.json\" is not valid"), std::string::npos) << built.err;
    EXPECT_NE(p.Dump({"--update"}).status, 0);
    EXPECT_EQ(RunCli({"build", p.rom, (p.dir / "none").string()}).status, 1);
}

// lz10, lz11, huff4 and rle streams side by side: each entry names its
// codec, the dump builds back to the same ROM, and an edited picture is
// packed again by its own codec.
TEST(ProjectCli, EveryCodecTheScanFindsDumpsAndBuildsBack) {
    const Codec cycle[] = {Codec::Lz10, Codec::Lz11, Codec::Huff4, Codec::Rle};
    Project p;
    // The stream number picks the codec in turn, so neighbouring streams differ: 0 is Lz10, 1
    // Lz11, 2 Huff4, 3 Rle, and 4 is Lz10 again.
    p.made = testing::MakeProjectRom(0x100000, 200, 64, 29, [&](std::span<const std::uint8_t> data, std::uint32_t i) {
        return InfoOf(cycle[i % 4]).encode(data, {});
    });
    testing::WriteBytes(p.rom, p.made.bytes);
    ASSERT_EQ(p.Dump({"--codec", "all"}).status, 0);
    const Manifest m = p.Read();
    for (std::size_t i = 0; i < p.made.offsets.size(); ++i) {
        const auto e = std::find_if(m.entries.begin(), m.entries.end(),
                                    [&](const ManifestEntry& x) { return x.offset == p.made.offsets[i]; });
        ASSERT_NE(e, m.entries.end()) << i;
        EXPECT_EQ(e->codec, NameOf(cycle[i % 4])) << i;
    }
    EXPECT_EQ(p.Build().out.rfind("built: 0 changed", 0), 0u);
    EXPECT_TRUE(testing::ReadBytes(p.rom) == p.made.bytes);

    // These numbers are below 4, so cycle[k] names the codec directly and the three cover those
    // other than Lz10.
    for (std::size_t k : {1, 2, 3}) {
        IndexedPicture picture = p.Load(p.made.offsets[k]);
        // Eight pixels are the top line of the first tile. The first of them is the low half of
        // the first unpacked byte, which is checked below.
        std::fill_n(picture.indices.begin(), 8, 0);
        p.Save(p.made.offsets[k], picture);
    }
    const auto built = p.Build();
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_NE(built.out.find("built: 3 changed"), std::string::npos) << built.out;
    const Bytes after = testing::ReadBytes(p.rom);
    for (std::size_t k : {1, 2, 3}) {
        const Bytes decoded = DecodeStream(cycle[k], after, p.made.offsets[k]);
        EXPECT_EQ(decoded[0] & 0x0F, 0) << k;
        // A stream begins with the type byte of its codec, so this shows that it was packed again
        // in the same way and at the same place.
        EXPECT_EQ(after[p.made.offsets[k]], InfoOf(cycle[k]).typeByte) << k;
    }
}

// The shell returns 0 only if strace could be started.
bool HaveStrace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

// Killed at its n-th write, a build leaves what the next writer takes back.
TEST(ProjectCli, AKillAtAnyWriteOfABuildLeavesTheRomBeforeOrAfter) {
    if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
#ifdef KORVANE_SANITIZED
    GTEST_SKIP() << "the sanitizers' own writes would be among the calls killed at";
#endif
    Project p;
    ASSERT_EQ(p.Dump().status, 0);
    // Three grown streams make the build move data and change pointers, so there are many points
    // at which a kill could leave a mixture.
    for (std::size_t k : {20, 40, 60}) Roughen(p, p.made.offsets[k]);
    // The ROM as a whole build leaves it, from a copy.
    const std::string copy = (p.dir / "copy.gba").string();
    testing::WriteBytes(copy, p.made.bytes);
    const fs::path manifest = p.folder / kManifestName;
    // The reference build shares the dump folder and rewrites the manifest with the moved offsets.
    // Its old content is kept and put back, since the runs below must start from the state before
    // a build.
    const Bytes manifestBefore = testing::ReadBytes(manifest);
    const auto wholeBuild = RunCli({"build", copy, p.folder.string(), "--repoint"});
    ASSERT_EQ(wholeBuild.status, 0) << wholeBuild.err;
    const Bytes whole = testing::ReadBytes(copy);
    testing::WriteBytes(manifest, manifestBefore);

    bool finished = false;
    // Each round lets the build get one write further. Once n is larger than the number of writes,
    // no kill happens and the build ends normally, which closes the loop; the limit of 200 only
    // guards against running on for ever.
    for (int n = 1; n < 200 && !finished; ++n) {
        const pid_t pid = ::fork();
        // The child turns into strace running the build. If the exec fails it leaves through
        // _exit, so that the copied test process does not go on with the tests or run exit
        // handlers.
        if (pid == 0) {
            const int devNull = ::open("/dev/null", O_WRONLY);
            ::dup2(devNull, STDOUT_FILENO);
            ::dup2(devNull, STDERR_FILENO);
            const std::string inject = "inject=pwrite64,write,ftruncate,fallocate,rename:signal=KILL:when=" +
                                       std::to_string(n);
            ::execlp("strace", "strace", "-f", "-qq", "-o", "/dev/null", "-e",
                     "trace=pwrite64,write,ftruncate,fallocate,rename", "-e", inject.c_str(), KORVANE_CLI_PATH,
                     "build", p.rom.c_str(), p.folder.c_str(), "--repoint", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A killed build does not end with status 0, so this is true only for a run that got
        // through all its writes.
        finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        // Recovery has to come before the ROM is read, because a killed build may leave a
        // half-written file that only recovery takes back.
        ASSERT_EQ(RunCli({"recover", p.rom}).status == 127, false);
        const Bytes now = testing::ReadBytes(p.rom);
        // The ROM must equal one of two whole states; three moved streams of which one or two are
        // in place would match neither.
        const bool before = now == p.made.bytes, after = now == whole;
        EXPECT_TRUE(before || after) << "killed at write " << n;
        // Puts back both the ROM and the manifest, so that the next round meets the same starting
        // state and makes the same writes up to its own kill.
        if (!finished) {
            testing::WriteBytes(p.rom, p.made.bytes);
            testing::WriteBytes(manifest, manifestBefore);
            RunCli({"recover", p.rom});
        }
    }
    // Without this the test could end at the limit without having seen a build get through, and
    // the later writes would be untested.
    EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace korvane

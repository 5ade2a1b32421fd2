// The unpack and pack commands over a scripted window.
#include <gtest/gtest.h>
#include <sched.h>

#include <functional>

#include "app/commands.h"
#include "lz77/decoder.h"
#include "lz77/encoder.h"
#include "lz77/format.h"
#include "support/sample_data.h"
#include "support/command_fixture.h"
#include "support/error_of.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"
#include "text/error.h"

namespace korvane {
namespace {

using testing::AsBytes;
using testing::Bytes;
using testing::ErrorOf;
using testing::HexBytes;
using testing::ScriptedUi;
using testing::TempDir;

// A fixture takes the bytes of the ROM file and brings the workspace, settings, scripted window
// and folder that a command needs. Cases build their own, so files and recorded events do not
// carry over.
struct Fixture : testing::CommandFixture {
    using CommandFixture::CommandFixture;
    // Names the target without creating it, so if it exists after a command that was given no old
    // file there, the command wrote it.
    std::filesystem::path Out() const { return dir / "out.bin"; }
};

// The 0xEE filler makes a read from the wrong offset show up as wrong bytes. Offset 0x1F with a
// 13-byte stream gives 44 bytes, the stream starting at index 31.
Bytes WithPrefix(std::size_t offset, const Bytes& tail) {
    Bytes rom(offset + tail.size(), 0xEE);
    std::copy(tail.begin(), tail.end(), rom.begin() + static_cast<std::ptrdiff_t>(offset));
    return rom;
}

TEST(UnpackCommand, SavesEveryDecodedByte) {
    // A flag byte is read from its top bit down: 0 is a literal, 1 a two-byte reference holding
    // length minus 3 in 4 bits and distance minus 1 in 12. In the first row 0x14 gives "ban", then
    // 00 01 copies 3 bytes from 2 back ("ana"), then "b", then 20 05 copies 5 from 6 back
    // ("anana"): 12 bytes. In the third row the reference would reach 21 bytes, but the output
    // stops at the declared 5.
    const struct {
        const char* stream;
        std::size_t size;
    } cases[] = {
        {"10 0C 00 00 14 62 61 6E 00 01 62 20 05", 12},   // bananabanana
        {"10 15 00 00 10 61 61 61 F0 00", 21},
        {"10 05 00 00 10 61 61 61 F0 00", 21},             // the last reference passes the size
        {"10 07 00 00 20 61 62 20 01", 7},
        {"10 00 00 00 FF", 0},
        {"FF 0C 00 00 14 62 61 6E 00 01 62 20 05", 12},   // the type byte is not checked
    };
    for (const auto& c : cases) {
        Fixture f(WithPrefix(0x1F, HexBytes(c.stream)));
        f.settings.GoOff = "1f";
        f.ui.Answer(FileDialog::SaveData, f.Out());
        EXPECT_EQ(UnpackCommand(f.workspace, f.settings, f.ui), c.size) << c.stream;
        const Bytes saved = testing::ReadBytes(f.Out());
        EXPECT_EQ(saved.size(), c.size) << c.stream;
        EXPECT_EQ(saved, UnpackLZ(HexBytes(c.stream), 0));
        // Unpacking from 0x1F leaves the image offset alone, unlike packing, which stores the
        // offset it used.
        EXPECT_EQ(f.workspace.ImageOffset, 0);
    }
    // The loop compares the command with UnpackLZ, so a decoding mistake shared by both would pass
    // there. This run checks against the plain text.
    Fixture f(HexBytes("10 0C 00 00 14 62 61 6E 00 01 62 20 05"));
    f.ui.Answer(FileDialog::SaveData, f.Out());
    UnpackCommand(f.workspace, f.settings, f.ui);
    EXPECT_EQ(testing::ReadBytes(f.Out()), AsBytes("bananabanana"));
}

TEST(UnpackCommand, ReadsTheFileAgainFirstAndWritesNothingWhenCancelled) {
    Fixture f(HexBytes("00 00 00 00"));
    // The file on disk now differs from what the fixture was built with. A size of 13 afterwards
    // shows that the command read it again rather than using the four zero bytes.
    testing::WriteBytes(f.workspace.RomFileName, HexBytes("10 0C 00 00 14 62 61 6E 00 01 62 20 05"));
    f.ui.Answer(FileDialog::SaveData, std::nullopt);
    // Cancelling gives nullopt, which keeps it apart from a stream of 0 bytes saved successfully.
    EXPECT_EQ(UnpackCommand(f.workspace, f.settings, f.ui), std::nullopt);
    EXPECT_EQ(f.workspace.RomSize, 13);
    EXPECT_FALSE(std::filesystem::exists(f.Out()));
    EXPECT_TRUE(f.ui.messages.empty());
}

TEST(UnpackCommand, ABrokenStreamOrOffsetAsksNothingAndWritesNothing) {
    // In the first row one literal is decoded before the input ends, hence 0x1 of 0xC. In the
    // second, flag 0x80 makes the very first item a reference, and 00 05 means 6 bytes back with
    // no output yet. At offset 2 a 4-byte header would end at 6 in a file of 4, while offset 4 is
    // already outside because it equals the size.
    const struct {
        const char* rom;
        const char* goOff;
        const char* message;
    } cases[] = {
        {"10 0C 00 00 14 62", "0", "The LZ77 stream at offset 0x0 runs past the end of the file (size 0x6) after 0x1 of its 0xC bytes"},
        {"10 0C 00 00 80 00 05", "0", "The LZ77 stream at offset 0x0 refers 0x6 bytes back at byte 0x0 of its output, before the output's start"},
        {"10 0C 00 00", "2", "No LZ77 stream fits at offset 0x2: its 4-byte header passes the end of the file (size 0x4)"},
        {"10 0C 00 00", "4", "Offset 0x4 lies outside the file (size 0x4)"},
        {"10 0C 00 00", "FFFFFFFF", "Offset 0xFFFFFFFF lies outside the file (size 0x4)"},
        {"10 0C 00 00", "1 0", "' ' is not a valid integer value"},
        // Zeros where a stream was expected: no empty file written blind.
        {"00 00 00 00 00", "0", "No LZ77 stream starts at offset 0x0: its type byte is 00, not 10, and its header "
                                "declares 0 bytes; nothing was written"},
    };
    for (const auto& c : cases) {
        Fixture f(HexBytes(c.rom));
        f.settings.GoOff = c.goOff;
        // An answer is ready, so a dialog opened by mistake would lead to a written file and fail
        // both checks below.
        f.ui.Answer(FileDialog::SaveData, f.Out());
        EXPECT_EQ(ErrorOf([&] { UnpackCommand(f.workspace, f.settings, f.ui); }), c.message);
        EXPECT_TRUE(f.ui.dialogsAsked.empty());
        EXPECT_FALSE(std::filesystem::exists(f.Out()));
    }
}

// A stream of size bytes of tiles at 0, its data in *data.
Bytes LargeStream(std::size_t size, Bytes* data) {
    *data = testing::TileGraphics(size, 9);
    // PackLZ returns only the packed body, so the header with the unpacked size has to be put in
    // front of it.
    const auto header = StreamHeader(static_cast<std::uint32_t>(size));
    Bytes stream(header.begin(), header.end());
    const Bytes body = PackLZ(*data, false);
    stream.insert(stream.end(), body.begin(), body.end());
    return stream;
}

std::size_t FilesIn(const std::filesystem::path& dir) {
    // Counts the entries directly in the folder, without descending. The tests use it to notice a
    // temporary file left beside the output.
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

// Runs step with this thread allowed one CPU only, or as it is.
void OnCpus(bool one, const std::function<void()>& step) {
    cpu_set_t before;
    // A failed ASSERT returns from this helper only: step is then not run, and the calling test
    // goes on after the call.
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    if (one) {
        cpu_set_t single;
        CPU_ZERO(&single);
        // Takes the first CPU the thread may already use, since CPU 0 can be outside the allowed
        // set. With CPUs 2 to 5 allowed it picks 2. Threads that step starts inherit the mask, so
        // they share that one CPU.
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &before)) {
                CPU_SET(cpu, &single);
                break;
            }
        ASSERT_EQ(::sched_setaffinity(0, sizeof single, &single), 0);
    }
    step();
    ::sched_setaffinity(0, sizeof before, &before);
}

TEST(UnpackCommand, AStreamWhoseFileIsKnownIsWrittenAsItIsDecoded) {
    // Large enough to be written while it is decoded (by a second thread, or
    // on one CPU after it), and small enough not to.
    const struct {
        std::size_t size;
        bool oneCpu;
    } cases[] = {{std::size_t{3} << 20, false}, {std::size_t{3} << 20, true}, {100000, false}};
    for (const auto& [size, oneCpu] : cases) {
        Bytes data;
        // data must be declared before the fixture, because LargeStream fills it while the
        // fixture's argument is evaluated.
        Fixture f(LargeStream(size, &data));
        testing::WriteBytes(f.Out(), AsBytes("old output"));
        f.ui.knownFiles[FileDialog::SaveData] = f.Out();
        f.ui.Answer(FileDialog::SaveData, f.Out());
        OnCpus(oneCpu, [&] { EXPECT_EQ(UnpackCommand(f.workspace, f.settings, f.ui), size); });
        EXPECT_EQ(testing::ReadBytes(f.Out()), data) << size;
        // The two entries are the ROM and the output. A third would be a temporary file that was
        // not renamed or removed.
        EXPECT_EQ(FilesIn(f.dir.path()), 2u) << size;
    }
}

TEST(UnpackCommand, ABrokenLargeStreamLeavesTheOldFileAsTheDialogWouldHave) {
    // Cut short late, and a reference before the start in front of enough
    // bytes to hold the 2 MiB that the header promises.
    Bytes data;
    const Bytes whole = LargeStream(std::size_t{2} << 20, &data);
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 3 / 4));
    // The header declares 0x200000 bytes, and the first reference points 1 byte back at output
    // byte 0. At best 17 input bytes (a flag byte and eight references of 18 bytes) give 144 bytes
    // of output, so 2 MiB needs about 247,600 bytes. With 300,000 present, the length alone does
    // not rule the stream out.
    Bytes tooFar = HexBytes("10 00 00 20 80 F0 00");
    tooFar.resize(300000, 0);
    for (const Bytes& rom : {cut, tooFar}) {
        std::string viaDialog;
        {
            // This run has no known file, so its message becomes the expected one for the run
            // below. The message names offsets and no path, so it can be compared as it is.
            Fixture f(rom);
            f.ui.Answer(FileDialog::SaveData, f.Out());
            viaDialog = ErrorOf([&] { UnpackCommand(f.workspace, f.settings, f.ui); });
        }
        Fixture f(rom);
        testing::WriteBytes(f.Out(), AsBytes("old output"));
        f.ui.knownFiles[FileDialog::SaveData] = f.Out();
        EXPECT_EQ(ErrorOf([&] { UnpackCommand(f.workspace, f.settings, f.ui); }), viaDialog);
        // Keeps the comparison above from passing on two empty messages.
        EXPECT_FALSE(viaDialog.empty());
        EXPECT_EQ(testing::ReadBytes(f.Out()), AsBytes("old output"));
        EXPECT_EQ(FilesIn(f.dir.path()), 2u);
    }
}

TEST(UnpackCommand, AKnownTargetThatCannotBeReplacedFailsAsThroughTheDialog) {
    // A folder, and the open ROM file itself.
    Bytes data;
    const Bytes rom = LargeStream(std::size_t{2} << 20, &data);
    for (const bool folder : {true, false}) {
        std::string messages[2];
        // The flag also serves as the index into messages: 0 for the run through the dialog, 1 for
        // the run with a known target.
        for (const bool known : {false, true}) {
            Fixture f(rom);
            const std::filesystem::path target = folder ? f.dir / "folder" : f.Rom();
            if (folder) std::filesystem::create_directory(target);
            if (known) f.ui.knownFiles[FileDialog::SaveData] = target;
            f.ui.Answer(FileDialog::SaveData, target);
            std::string message = ErrorOf([&] { UnpackCommand(f.workspace, f.settings, f.ui); });
            // Each fixture has its own folder, so its path is replaced by a fixed word before the
            // messages are compared. The loop repeats until no occurrence is left.
            for (std::size_t at; (at = message.find(f.dir.path().string())) != std::string::npos;)
                message.replace(at, f.dir.path().string().size(), "DIR");
            messages[known] = message;
            // Either the ROM and the folder, or the ROM alone when it is itself the target.
            EXPECT_EQ(FilesIn(f.dir.path()), folder ? 2u : 1u);
        }
        EXPECT_EQ(messages[1], messages[0]);
        EXPECT_FALSE(messages[0].empty());
    }
}

TEST(UnpackCommand, AMissingRomFileStopsAtOnce) {
    Fixture f(AsBytes("xxxx"));
    std::filesystem::remove(f.workspace.RomFileName);
    EXPECT_EQ(ErrorOf([&] { UnpackCommand(f.workspace, f.settings, f.ui); }), "File not found");
    EXPECT_TRUE(f.ui.dialogsAsked.empty());
}

TEST(PackCommand, WritesTheStreamOfTheRegion) {
    // The file column is the encoder's exact output, so a different choice of matches breaks these
    // rows even if the stream still decodes. With the header box set, 00 and the 24-bit size are
    // packed in front of the region: 4 + 12 gives 0x10. Flag 0x01 then covers seven literals (00
    // 0C 00 00 and "ban") and a reference for "ana", and flag 0x80 starts with 30 05, 6 bytes from
    // 6 back, for "banana".
    const struct {
        bool header;
        const char* editLZ;
        const char* file;
    } cases[] = {
        {false, "C", "10 0C 00 00 14 62 61 6E 00 01 62 20 05"},
        {false, "c", "10 0C 00 00 14 62 61 6E 00 01 62 20 05"},
        {true, "C", "10 10 00 00 01 00 0C 00 00 62 61 6E 00 01 80 30 05"},
        {true, "0", "10 04 00 00 00 00 00 00 00"},
        {false, "0", "10 00 00 00 00"},
        {false, "2", "10 02 00 00 00 62 61"},  // small regions pack as literals
    };
    for (const auto& c : cases) {
        for (bool zeroBox : {false, true}) {
            Fixture f(WithPrefix(0x100, AsBytes("bananabanana")));
            f.settings.GoOff = "100";
            f.settings.EditLZ = c.editLZ;
            f.settings.HeaderBox = c.header;
            f.settings.ZeroBox = zeroBox;  // has no effect on this command
            f.ui.Answer(FileDialog::SaveData, f.Out());
            const Bytes expected = HexBytes(c.file);
            EXPECT_EQ(PackCommand(f.workspace, f.settings, f.ui), expected.size());
            EXPECT_EQ(testing::ReadBytes(f.Out()), expected) << c.editLZ << " header " << c.header;
            // Packing stores the offset parsed from GoOff, as hexadecimal, in the workspace.
            EXPECT_EQ(f.workspace.ImageOffset, 0x100);
        }
    }
}

TEST(PackCommand, TheGaugeCountsTheWholeInputAndEndsFull) {
    Fixture f(WithPrefix(0x100, AsBytes("bananabanana")));
    f.settings.GoOff = "100";
    f.settings.EditLZ = "C";
    f.settings.HeaderBox = true;
    f.ui.Answer(FileDialog::SaveData, f.Out());
    PackCommand(f.workspace, f.settings, f.ui);
    // The maximum is 16, not 12, because the 4 header bytes are packed along with the region.
    EXPECT_EQ(f.ui.events.front(), "max 16");
    EXPECT_EQ(f.ui.events[1], "show");
    EXPECT_EQ(f.ui.progressValues.back(), 16);
    EXPECT_EQ(f.ui.gauge.Percent(), 100);
    // The window is hidden before the save dialog opens.
    EXPECT_EQ(f.ui.events[2], "hide");
    EXPECT_EQ(f.ui.events[3], "dialog");
}

TEST(PackCommand, TheGaugeEndsFullAlsoForATinyRegion) {
    Fixture f(AsBytes("abc"));
    f.settings.EditLZ = "2";
    // No answer is scripted for the dialog, so the gauge has to be full whether or not a file is
    // saved.
    PackCommand(f.workspace, f.settings, f.ui);
    EXPECT_EQ(f.ui.gauge.Maximum(), 2);
    EXPECT_EQ(f.ui.gauge.Percent(), 100);
}

TEST(PackCommand, CancellingWritesNothingButKeepsTheOffset) {
    Fixture f(WithPrefix(0x100, AsBytes("bananabanana")));
    f.settings.GoOff = "100";
    f.settings.EditLZ = "C";
    // A save dialog without a scripted answer counts as cancelled.
    EXPECT_EQ(PackCommand(f.workspace, f.settings, f.ui), std::nullopt);
    EXPECT_FALSE(f.ui.progressVisible);
    EXPECT_EQ(f.workspace.ImageOffset, 0x100);
    EXPECT_FALSE(std::filesystem::exists(f.Out()));
}

TEST(PackCommand, RefusesBadRegionsBeforeShowingProgress) {
    // The file is 0x100 + 12 = 0x10C bytes, so 0xD bytes at 0x100 end one past it. An empty region
    // is refused too once its offset is beyond the end. In 32 bits 0xFFFFFFFF + 4 would wrap to 3
    // and seem to fit, so that row guards the range check against overflow.
    const struct {
        const char* goOff;
        const char* editLZ;
        bool header;
        const char* message;
    } cases[] = {
        {"100", "D", false, "The region of 0xD bytes at offset 0x100 does not lie inside the file (size 0x10C)"},
        {"10D", "0", false, "The region of 0x0 bytes at offset 0x10D does not lie inside the file (size 0x10C)"},
        {"FFFFFFFF", "4", false, "The region of 0x4 bytes at offset 0xFFFFFFFF does not lie inside the file (size 0x10C)"},
        {"0", "FFFFFFFF", false, "The region of 0xFFFFFFFF bytes at offset 0x0 does not lie inside the file (size 0x10C)"},
        {"0", "x", false, "'x' is not a valid integer value"},
        {"q", "4", false, "'q' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        Fixture f(WithPrefix(0x100, AsBytes("bananabanana")));
        f.settings.GoOff = c.goOff;
        f.settings.EditLZ = c.editLZ;
        f.settings.HeaderBox = c.header;
        f.ui.Answer(FileDialog::SaveData, f.Out());
        EXPECT_EQ(ErrorOf([&] { PackCommand(f.workspace, f.settings, f.ui); }), c.message);
        EXPECT_TRUE(f.ui.events.empty());
        EXPECT_FALSE(std::filesystem::exists(f.Out()));
    }
}

TEST(PackCommand, RefusesMoreThanAStreamHolds) {
    Workspace workspace;
    // Packing takes its input from RomData, so no file is needed. The image is large enough for
    // both regions to lie inside it, which lets the stream limit be the check that refuses them.
    workspace.RomData.assign(0x1000000, 0);
    workspace.RomSize = 0x1000000;
    ScriptedUi ui;
    Settings settings;
    // The region alone would fit in a stream; the 4 header bytes bring it to 0x1000001.
    settings.EditLZ = "FFFFFD";
    settings.HeaderBox = true;
    EXPECT_EQ(ErrorOf([&] { PackCommand(workspace, settings, ui); }),
              "Cannot pack 0x1000001 bytes: an LZ77 stream holds at most 0xFFFFFF bytes");
    settings.EditLZ = "1000000";
    settings.HeaderBox = false;
    EXPECT_EQ(ErrorOf([&] { PackCommand(workspace, settings, ui); }),
              "Cannot pack 0x1000000 bytes: an LZ77 stream holds at most 0xFFFFFF bytes");
    EXPECT_TRUE(ui.events.empty());
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

TEST(PackCommand, TheLargestStreamRoundTrips) {
    // 16,777,215 bytes, the most a stream header can declare.
    testing::TempDir dir;
    Workspace workspace;
    workspace.RomSize = 0xFFFFFF;
    workspace.RomData.assign(0xFFFFFF, 0);
    // Mostly zeros, with a mark every 4099 bytes whose value is the low byte of its index: 0, 3, 6
    // and so on. A shifted or lost stretch then changes the data. The marks are farther apart than
    // the 4096 bytes a reference can reach back.
    for (std::size_t i = 0; i < workspace.RomData.size(); i += 4099) workspace.RomData[i] = static_cast<std::uint8_t>(i);
    testing::ScriptedUi ui;
    ui.Answer(FileDialog::SaveData, dir / "big.lz");
    Settings settings;
    settings.EditLZ = "FFFFFF";
    PackCommand(workspace, settings, ui);
    const testing::Bytes stream = testing::ReadBytes(dir / "big.lz");
    // Stops here if the stream is too short for the header bytes indexed next.
    ASSERT_GE(stream.size(), 4u);
    // The size follows the type byte as three bytes, lowest first, so 0xFFFFFF fills all of them.
    EXPECT_EQ(stream[1], 0xFF);
    EXPECT_EQ(stream[2], 0xFF);
    EXPECT_EQ(stream[3], 0xFF);
    EXPECT_EQ(UnpackLZ(stream, 0), workspace.RomData);
    EXPECT_EQ(ui.gauge.Percent(), 100);
}

}  // namespace
}  // namespace korvane

// Another program cuts or rewrites the ROM file while a command holds it:
// a mapped image fails the command with an error and nothing is written
// from it; a copied image (the window's) goes on showing the file as read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "app/commands.h"
#include "lz77/encoder.h"
#include "lz77/format.h"
#include "support/sample_data.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"
#include "text/error.h"
#include "image/bmp.h"

namespace korvane {
namespace {

using testing::Bytes;
using testing::ScriptedUi;
using testing::TempDir;

enum class Change { None, Cut, Rewrite };

// Changes the file the moment a reading of it is complete.
class ChangingUi : public ScriptedUi {
public:
    std::function<void()> onRead;
    void EnableMenuItem(MenuItem item) override {
        ScriptedUi::EnableMenuItem(item);
        if (item == MenuItem::MImage && onRead) std::exchange(onRead, nullptr)();
    }
};

constexpr std::uint32_t kStreamAt = 0x2000;

// Three pages of noise with a packed 8x8 picture at 4 bpp at kStreamAt.
Bytes SampleRom() {
    Bytes rom = testing::RandomBytes(0x3000);
    const Bytes pixels = testing::RandomBytes(32, 7);
    const auto header = StreamHeader(32);
    const Bytes body = PackLZ(pixels, false);
    std::copy(header.begin(), header.end(), rom.begin() + kStreamAt);
    std::copy(body.begin(), body.end(), rom.begin() + kStreamAt + 4);
    return rom;
}

TRomPalette SamplePalette() {
    TRomPalette palette;
    palette.Count = 16;
    for (TColor c = 0; c < 16; ++c) palette.Colors.push_back(c * 0x0F0F0F);
    return palette;
}

void ApplyChange(const std::filesystem::path& rom, Change change) {
    if (change == Change::Cut) {
        ASSERT_EQ(::truncate(rom.c_str(), 0x100), 0);
    } else if (change == Change::Rewrite) {
        const int fd = ::open(rom.c_str(), O_WRONLY);
        const Bytes noise = testing::RandomBytes(0x400, 99);
        ASSERT_EQ(::pwrite(fd, noise.data(), noise.size(), kStreamAt - 0x200), static_cast<ssize_t>(noise.size()));
        ::close(fd);
    }
}

struct Outcome {
    std::string error;
    Bytes output;  // the file the command wrote, or the ROM after an import
    bool written = false;
};

enum class Command { Export, Unpack, Pack, Import };

Outcome RunOnce(Command command, RomHolding hold, Change change) {
    TempDir dir;
    const auto rom = dir / "rom.gba", out = dir / "out.bin";
    testing::WriteBytes(rom, SampleRom());
    // Long ago, so that a rewrite is seen even by a coarse clock.
    const timespec old[2] = {{1000000, 0}, {1000000, 0}};
    ::utimensat(AT_FDCWD, rom.c_str(), old, 0);

    Workspace workspace;
    workspace.RomHold = hold;
    workspace.RomFileName = rom;
    workspace.RomPalette = SamplePalette();
    ChangingUi ui;
    Settings settings;
    settings.Bpp = 4;
    settings.TileW = settings.TileH = 8;
    settings.ColNum = settings.RowNum = settings.BlockCols = settings.BlockRows = 1;
    settings.GoOff = "2000";
    settings.EditLZ = "800";
    ui.Answer(FileDialog::SaveBMP, out);
    ui.Answer(FileDialog::SaveData, out);
    Picture picture(8, 8);
    testing::WriteBytes(dir / "in.bmp", WriteBmp(picture));
    ui.Answer(FileDialog::OpenBMP, dir / "in.bmp");
    ui.confirmAnswers.push_back(true);

    Outcome outcome;
    try {
        // The unpack reads the file itself; the others use the reading before.
        ui.onRead = [&] { ApplyChange(rom, change); };
        if (command != Command::Unpack) LoadRom(workspace, ui);
        switch (command) {
        case Command::Export: ExportImageCommand(workspace, settings, ui); break;
        case Command::Unpack: UnpackCommand(workspace, settings, ui); break;
        case Command::Pack: PackCommand(workspace, settings, ui); break;
        case Command::Import: ImportImageCommand(workspace, settings, ui); break;
        }
    } catch (const Error& e) {
        outcome.error = e.what();
    }
    const auto written = command == Command::Import ? rom : out;
    outcome.written = std::filesystem::exists(written);
    if (outcome.written) outcome.output = testing::ReadBytes(written);
    return outcome;
}

const char* Name(Command command) {
    switch (command) {
    case Command::Export: return "export";
    case Command::Unpack: return "unpack";
    case Command::Pack: return "pack";
    case Command::Import: return "import";
    }
    return "";
}

TEST(RomView, AMappedImageThatChangesFailsTheCommandAndWritesNothing) {
    for (Command command : {Command::Export, Command::Unpack, Command::Pack, Command::Import}) {
        SCOPED_TRACE(Name(command));
        const Outcome copied = RunOnce(command, RomHolding::Copy, Change::None);
        ASSERT_EQ(copied.error, "");
        const Outcome mapped = RunOnce(command, RomHolding::Map, Change::None);
        EXPECT_EQ(mapped.error, "");
        EXPECT_EQ(mapped.output, copied.output);
        for (Change change : {Change::Cut, Change::Rewrite}) {
            SCOPED_TRACE(change == Change::Cut ? "cut" : "rewritten");
            const Outcome changed = RunOnce(command, RomHolding::Map, change);
            EXPECT_NE(changed.error.find("was cut or rewritten by another program while it was being read; "
                                         "nothing was written"),
                      std::string::npos)
                << changed.error;
            if (command == Command::Import) {
                // The file as the other program left it, with no stream written.
                EXPECT_NE(changed.output, copied.output);
                EXPECT_EQ(changed.output.size(), change == Change::Cut ? 0x100u : 0x3000u);
            } else {
                EXPECT_FALSE(changed.written);
            }
        }
    }
}

TEST(RomView, ACopiedImageStaysAsItWasRead) {
    // The import writes into the changed file, so only the commands that read.
    for (Command command : {Command::Export, Command::Unpack, Command::Pack}) {
        SCOPED_TRACE(Name(command));
        const Outcome before = RunOnce(command, RomHolding::Copy, Change::None);
        for (Change change : {Change::Cut, Change::Rewrite}) {
            const Outcome after = RunOnce(command, RomHolding::Copy, change);
            EXPECT_EQ(after.error, "");
            EXPECT_EQ(after.output, before.output);
        }
    }
}

}  // namespace
}  // namespace korvane

// A write that fails half-way must leave every file as it was. A file size
// limit (RLIMIT_FSIZE) makes the system refuse the bytes past it, which
// stands in for a disk that fills up in the middle of a write.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "app/commands.h"
#include "app/files.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"
#include "text/error.h"
#include "tiles/bmp.h"

namespace korvane {
namespace {

using testing::AsBytes;
using testing::Bytes;

// Files may hold at most `limit` bytes while it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit lowered = previous_;
        lowered.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

std::size_t FilesIn(const std::filesystem::path& dir) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

TEST(FailureSafety, AnOutputFileIsReplacedWholeOrNotAtAll) {
    testing::TempDir dir;
    const auto path = dir / "out.bin";
    testing::WriteBytes(path, AsBytes("the old content"));
    const Bytes big(64 * 1024, 0x5A);
    {
        FileSizeLimit limit(4096);
        try {
            WriteFileWhole(path, {big});
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Cannot write file \"", 0), 0u) << e.what();
        }
    }
    EXPECT_EQ(testing::ReadBytes(path), AsBytes("the old content"));
    EXPECT_EQ(FilesIn(dir.path()), 1u);  // no temporary file left behind
}

TEST(FailureSafety, AnImportThatCannotGrowTheRomLeavesItAsItWas) {
    testing::TempDir dir;
    const Bytes rom(1000, 0xEE);
    testing::WriteBytes(dir / "rom.gba", rom);
    // A picture of noise, so that its stream is large.
    Picture picture(64, 64);
    std::uint32_t seed = 1;
    for (std::uint32_t y = 0; y < 64; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) {
            seed = seed * 1103515245 + 12345;
            picture.SetPixel(x, y, (seed >> 16) & 1 ? 0x0000FF : 0x000000);
        }
    testing::WriteBytes(dir / "noise.bmp", WriteBmp(picture));

    Workspace workspace;
    workspace.RomFileName = dir / "rom.gba";
    workspace.RomPalette.Count = 2;
    workspace.RomPalette.Colors = {0x000000, 0x0000FF};
    testing::ScriptedUi ui;
    LoadRom(workspace, ui);
    Settings settings;
    settings.Bpp = 1;
    settings.GoOff = "3E0";  // the stream would pass the 1024-byte limit
    ui.Answer(FileDialog::OpenBMP, dir / "noise.bmp");
    ui.confirmAnswers = {true};
    {
        FileSizeLimit limit(1024);
        try {
            ImportImageCommand(workspace, settings, ui);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Cannot write file \"", 0), 0u) << e.what();
        }
    }
    EXPECT_EQ(testing::ReadBytes(dir / "rom.gba"), rom);
    EXPECT_FALSE(ui.progressVisible);
}

}  // namespace
}  // namespace korvane

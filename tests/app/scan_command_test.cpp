// The scan as a command: options refused before the file is touched, and the
// file scanned as it is on disk, not as the workspace last read it.
#include "app/scan_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <utility>

#include "lz77/encoder.h"
#include "lz77/format.h"
#include "support/sample_data.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"
#include "text/error.h"

namespace korvane {
namespace {

using testing::Bytes;

TEST(ScanCommand, RefusesOptionsThatAllowNothingBeforeReadingTheFile) {
    const testing::TempDir dir;
    Workspace workspace;
    workspace.RomFileName = dir / "missing.gba";
    testing::ScriptedUi ui;
    ScanOptions options;
    options.alignment = 0;
    try {
        ScanCommand(workspace, options, ui);
        ADD_FAILURE() << "scanned";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "The alignment must be at least 1");
    }
    EXPECT_THROW(ScanCommand(workspace, {}, ui), Error);  // then the missing file
}

TEST(ScanCommand, ScansTheFileAsItIsNow) {
    const testing::TempDir dir;
    const Bytes data = testing::TileGraphics(0x400, 5);
    Bytes rom(0x1000, 0xFF);
    const auto header = StreamHeader(static_cast<std::uint32_t>(data.size()));
    const Bytes body = PackLZ(data, false);
    std::copy(header.begin(), header.end(), rom.begin() + 0x200);
    std::copy(body.begin(), body.end(), rom.begin() + 0x204);
    testing::WriteBytes(dir / "rom.gba", rom);

    Workspace workspace;
    workspace.RomFileName = dir / "rom.gba";
    workspace.RomData = Bytes(0x40, 0);  // a stale image
    workspace.RomSize = 0x40;
    testing::ScriptedUi ui;
    const ScanResult result = ScanCommand(workspace, {}, ui);
    ASSERT_EQ(result.streams.size(), 1u);
    EXPECT_EQ(result.streams[0].offset, 0x200u);
    EXPECT_EQ(result.streams[0].size, data.size());
    EXPECT_EQ(result.streams[0].packed, body.size() + 4);
    EXPECT_EQ(workspace.RomSize, 0x1000);
    EXPECT_TRUE(ui.warnings.empty());
}

// What another program does to the file while the scan reads it mapped makes
// the scan an error, never a list of what it read before or a mix.
TEST(ScanCommand, AFileCutOrRewrittenWhileScannedIsAnError) {
    const Bytes data = testing::TileGraphics(0x400, 5);
    const auto header = StreamHeader(static_cast<std::uint32_t>(data.size()));
    const Bytes body = PackLZ(data, false);
    Bytes rom(0x400000, 0xFF);
    for (std::size_t at : {std::size_t{0x200}, rom.size() - 0x1000}) {
        std::copy(header.begin(), header.end(), rom.begin() + static_cast<std::ptrdiff_t>(at));
        std::copy(body.begin(), body.end(), rom.begin() + static_cast<std::ptrdiff_t>(at) + 4);
    }
    const struct {
        const char* what;
        std::function<void(const std::filesystem::path&)> change;
    } changes[] = {
        {"cut", [](const std::filesystem::path& path) { ASSERT_EQ(::truncate(path.c_str(), 0x10000), 0); }},
        {"rewritten",
         [](const std::filesystem::path& path) {
             const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
             ASSERT_GE(fd, 0);
             const Bytes other(0x2000, 0);
             EXPECT_EQ(::pwrite(fd, other.data(), other.size(), 0x300000), static_cast<ssize_t>(other.size()));
             ::close(fd);
         }},
    };
    for (const auto& c : changes) {
        const testing::TempDir dir;
        const auto path = dir / "rom.gba";
        testing::WriteBytes(path, rom);
        // An hour old, so that the rewrite's time differs from it whatever
        // the clock's grain.
        struct timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);

        Workspace workspace;
        workspace.RomFileName = path;
        workspace.RomHold = RomHolding::Map;
        testing::ScriptedUi ui;
        ScanControl control;
        control.threads = 1;
        bool changed = false;
        control.progress = [&](std::uint64_t, std::uint64_t) {
            if (!std::exchange(changed, true)) c.change(path);
        };
        try {
            ScanCommand(workspace, {}, ui, control);
            ADD_FAILURE() << c.what << ": scanned";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "The file \"" + path.string() +
                                                 "\" was cut or rewritten by another program while it was being "
                                                 "read; nothing was written")
                << c.what;
        }
        EXPECT_TRUE(changed) << c.what;
        // Scanned again as it now is, it gives what it holds.
        ui.warnings.clear();
        EXPECT_EQ(ScanCommand(workspace, {}, ui).streams.size(), c.what == std::string("cut") ? 1u : 2u) << c.what;
    }
}

}  // namespace
}  // namespace korvane

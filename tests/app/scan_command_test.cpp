// The scan as a command: options refused before the file is touched, and the
// file scanned as it is on disk, not as the workspace last read it.
#include "app/scan_command.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace korvane

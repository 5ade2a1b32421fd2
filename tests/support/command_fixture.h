// A ROM file in a fresh folder, opened as the window opens it, with the
// settings and the scripted window that a command takes.
#pragma once

#include <filesystem>

#include "app/commands.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

namespace korvane::testing {

struct CommandFixture {
    TempDir dir;
    Workspace workspace;
    ScriptedUi ui;
    Settings settings;

    explicit CommandFixture(const Bytes& rom) {
        WriteBytes(Rom(), rom);
        workspace.RomFileName = Rom();
        LoadRom(workspace, ui);
        ui.enabled.clear();
    }
    std::filesystem::path Rom() const { return dir / "rom.gba"; }
};

}  // namespace korvane::testing

// The real windows with scripted dialogs, in a fresh folder: what every test
// of the window starts from.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "scripted_dialogs.h"
#include "support/temp_dir.h"
#include "ui/program.h"

namespace korvane::ui::testing {

struct Program {
    korvane::testing::TempDir dir;
    ScriptedDialogs* dialogs = new ScriptedDialogs;
    ProgramWindows windows{std::unique_ptr<DialogProvider>(dialogs)};
    TFMain& main = windows.FMain;

    std::filesystem::path File(const std::string& name, const korvane::testing::Bytes& bytes) {
        korvane::testing::WriteBytes(dir / name, bytes);
        return dir / name;
    }
};

}  // namespace korvane::ui::testing

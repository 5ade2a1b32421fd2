// The menu commands, each a function over the workspace, the settings as the
// window holds them when the command runs, and the user-interface operations.
// Errors are thrown as Error; whatever a command did before stays done.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "app/settings.h"
#include "app/user_interface.h"
#include "app/workspace.h"

namespace korvane {

// "Открыть файл": asks with OpenRom, reads the file, enables "Открыть палитру".
void OpenRomCommand(Workspace& workspace, UserInterface& ui);

// "Распаковка LZ данных в файл": reads the file again, decodes the stream at
// GoOff and saves every decoded byte where SaveData says. Returns the number
// of bytes saved, or nothing when the dialog was cancelled.
std::optional<std::size_t> UnpackCommand(Workspace& workspace, const Settings& settings,
                                         UserInterface& ui);

// "Запаковка LZ данных в файл": packs EditLZ bytes from GoOff (with the inner
// header when HeaderBox is ticked) and saves the stream where SaveData says.
// Returns the stream's size, header included, or nothing when cancelled.
std::optional<std::size_t> PackCommand(Workspace& workspace, const Settings& settings,
                                       UserInterface& ui);

}  // namespace korvane

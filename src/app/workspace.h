// The one open file, held whole in memory, and the palette of the run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "tiles/palette.h"

namespace korvane {

class UserInterface;

inline constexpr std::int64_t kMaxRomSize = 0x7FFFFFFF;  // RomSize is signed 32-bit

struct Workspace {
    std::filesystem::path RomFileName;
    std::vector<std::uint8_t> RomData;
    std::int32_t RomSize = 0;
    std::int32_t ImageOffset = 0;
    TRomPalette RomPalette;
    // Whether the file could be written at its last reading; the commands
    // that only read do not need it.
    bool RomWritable = false;
    std::filesystem::path PaletteFileName;  // the file RomPalette was read from
    // Whether the undo journal holds an import into the file that can be
    // undone, at its last reading.
    bool RomCanUndo = false;
};

// Takes back an import into RomFileName that a crash interrupted
// (RecoverRomFile), then reads the file whole into RomData in one read, sets
// RomSize, RomWritable and RomCanUndo, ImageOffset to 0 and enables the menu
// MImage. The file is opened for reading only, so a read-only file loads
// too; a writer's lock is waited for. Throws Error with the I/O message
// ("File not found", "File access denied" for a folder, ...) and leaves the
// steps before the failed one done.
void LoadRom(Workspace& workspace, UserInterface& ui);

}  // namespace korvane

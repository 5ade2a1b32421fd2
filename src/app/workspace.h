// The one open file, held whole in memory or mapped, and the palette of the
// run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "tiles/palette.h"

namespace korvane {

class UserInterface;

inline constexpr std::int64_t kMaxRomSize = 0x7FFFFFFF;  // RomSize is signed 32-bit

// How LoadRom holds the file's bytes.
enum class RomHolding {
    // Read whole into RomData: the image stays as it was when read, whatever
    // another program does to the file. For a workspace that lives long.
    Copy,
    // Mapped, each page read when a command first touches it, so that a
    // command costs what it reads. The file stays open under its shared lock
    // while mapped. A file cut or rewritten by another program meanwhile
    // never crashes the process; ReadRomImage turns it into an error. For a
    // workspace that runs one command.
    Map,
};

struct MappedRom;  // the open file and its mapping

struct Workspace {
    std::filesystem::path RomFileName;
    std::vector<std::uint8_t> RomData;  // the image when held as a copy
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
    RomHolding RomHold = RomHolding::Copy;
    std::shared_ptr<const MappedRom> RomMap;  // the image when mapped

    // The image as last read: the mapping, or the first RomSize bytes of RomData.
    std::span<const std::uint8_t> RomImage() const;
};

// Throws Error when the mapped image has been cut or rewritten since
// LoadRom mapped it, so that what was read of it may be wrong.
void CheckRomUnchanged(const Workspace& workspace);

// Runs read, a step that reads RomImage(), and returns what it returns;
// when the file was cut or rewritten meanwhile, throws the error that says
// so instead of returning or of what read threw. Whatever a command writes
// from the image is made within it.
template <typename Read>
auto ReadRomImage(const Workspace& workspace, Read&& read) {
    auto result = [&] {
        try {
            return read();
        } catch (...) {
            CheckRomUnchanged(workspace);
            throw;
        }
    }();
    CheckRomUnchanged(workspace);
    return result;
}

// Lets the system take back the memory of the mapped image's bytes in
// [from, to), which the command is done reading; nothing for a copy.
void ForgetRomImage(const Workspace& workspace, std::size_t from, std::size_t to);

// Closes a mapped image and gives up its lock, for a command that writes the
// file itself; RomImage() is empty and RomSize 0 until the next LoadRom.
void ReleaseRomMap(Workspace& workspace);

// Takes back an import into RomFileName that a crash interrupted
// (RecoverRomFile), then reads the file whole into RomData in one read (or,
// held as RomHolding::Map, maps it into RomMap where the file system can and
// reads it where it cannot), sets
// RomSize, RomWritable and RomCanUndo, ImageOffset to 0 and enables the menu
// MImage. The file is opened for reading only, so a read-only file loads
// too; a writer's lock is waited for. Throws Error with the I/O message
// ("File not found", "File access denied: \"path\" is a folder", ...) and leaves the
// steps before the failed one done.
void LoadRom(Workspace& workspace, UserInterface& ui);

}  // namespace korvane

// The relocation commands over the workspace: the pointers to an offset, the
// free runs, and a move of a stream with its pointers (relocate/relocate.h),
// written through the journal as one record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/user_interface.h"
#include "app/workspace.h"
#include "relocate/relocate.h"

namespace korvane {

// The GBA address rule: a value from 0x08000000 to 0x09FFFFFF names the ROM
// offset value - 0x08000000 when the file is smaller than 0x08000000 bytes,
// and the user is told so (ui.Warn). Other values are offsets as they are.
std::uint64_t RomOffsetOf(std::uint64_t value, std::uint64_t fileSize, UserInterface& ui);

// What a typed offset reads as, for the window's status bar or korvane-cli's
// warning; nothing when it is no GBA address.
std::optional<std::string> GbaAddressNote(std::uint64_t value, std::uint64_t fileSize);

// The pointers to offset in the open ROM image.
std::vector<std::uint32_t> PointersToOffset(const Workspace& workspace, std::uint32_t offset);

// The free runs of fill bytes of at least minSize bytes in the open ROM image.
std::vector<FreeRun> FreeRunsOf(const Workspace& workspace, std::uint8_t fill, std::uint32_t minSize);

struct MoveSettings {
    std::uint8_t fill = kDefaultFill;
    bool expand = false;
    std::optional<std::uint32_t> to;
};

// Plans the move of the LZ77 stream at from as it is. Throws Error, writing
// nothing, when no LZ77 stream starts there and for the refusals of PlanMove.
MovePlan PlanStreamMove(const Workspace& workspace, std::uint32_t from, const MoveSettings& settings);

// Plans putting stream in place of the oldLength bytes of the stream at from.
MovePlan PlanReplacingMove(const Workspace& workspace, std::uint32_t from, std::uint32_t oldLength,
                           std::span<const std::uint8_t> stream, const MoveSettings& settings);

// Writes the plan into the ROM file as one journaled write (WriteFileInPlace).
// The workspace's map is released first; the caller reads the file again.
void WriteMovePlan(Workspace& workspace, const MovePlan& plan);

// "Указатели на поток…": shows the pointers to the offset in GoOff.
struct Settings;
void StreamPointersCommand(const Workspace& workspace, const Settings& settings, UserInterface& ui);

// "moved: 0xOLD -> 0xNEW, N pointers rewritten".
std::string MovedLine(const MovePlan& plan);

}  // namespace korvane

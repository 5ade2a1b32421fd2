#pragma once

#include "cli/cli11.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/settings.h"
#include "app/workspace.h"
#include "cli/cli_ui.h"

namespace korvane::cli {

// What a subcommand does once the command line has been parsed.
using Action = std::function<void()>;

// The workspace of one command: the ROM is mapped, not read whole, so that
// the command costs what it touches of it.
inline Workspace CommandWorkspace() {
    Workspace workspace;
    workspace.RomHold = RomHolding::Map;
    return workspace;
}

// Keeps what a finished command holds (the ROM's mapping and its lock) until
// the process ends, which lets go of all of it at once: unmapping a mapping
// first interrupts every core that the command's threads ran on (some 70 us
// for a 1 MiB ROM packed on all cores). Held by a static, so that a leak
// checker still sees it.
inline void KeepUntilExit(Workspace&& workspace) {
    static auto* const kept = new std::vector<Workspace>();
    kept->push_back(std::move(workspace));
}

// Blocks of up to a few MiB (a 1 MiB pack's output) from the heap from now
// on, and kept there once freed: mapped on their own, each is unmapped when
// freed, which interrupts every core that the command's threads ran on, tens
// of microseconds each. The process ends soon after and gives it all back.
// For the commands that may use threads: in a short one, the finder tables
// (a few hundred KiB) would then be taken from the heap and zeroed, not
// mapped as zeros.
inline void KeepFreedBlocks() {
#if defined(__GLIBC__)
    constexpr int kBlocks = 4 << 20;
    mallopt(M_MMAP_THRESHOLD, kBlocks);
    mallopt(M_TRIM_THRESHOLD, kBlocks);
#endif
}

// Hexadecimal text as the window takes it, with an optional 0x or $ in front.
std::string StripHexPrefix(const std::string& text);

// Validators of the scan's options, shared by the commands that scan: a
// hexadecimal size within what a stream header holds (empty is no size, as an
// empty OFFSET is none), and a decimal whole number from 1 to most. Each gives
// the message, or empty when the text is good.
std::string CheckStreamSize(std::string& text);
std::string CheckWholeNumber(std::string& text, unsigned long long most);
std::uint32_t StreamSizeOf(const std::string& text);

// A required hexadecimal positional (OFFSET, SIZE). An empty one is refused
// on the command line: the window reads an empty field as 0, but an empty
// argument is a script's mistake far more often than a wish for 0.
void AddOffset(CLI::App* command, std::string& value, const std::string& help, const char* name = "OFFSET");

// Runs a step that reads the ROM file; an error that arises before the file
// has been read whole names the file, so that a script's log tells which.
void RunOnRom(CliUi& ui, const std::string& rom, const std::function<void()>& step);

// The ROM mapped as the window opens it.
Workspace OpenRom(CliUi& ui, const std::string& rom);

// A palette file that cannot be opened is an error here: the window's
// fallback of all FFFFFE colours is a typing mistake in a script.
void RequirePalette(const std::string& palette);

// --vram and --optimal, the packing modes of the pack and the import.
void AddPackModes(CLI::App* command, Settings& settings);

// --codec NAME (lz10 unless given): the stream format a command reads or writes.
void AddCodecOption(CLI::App* command, CodecChoice& codec);

// Which subcommands a run sets up: the one it names, or all when only is empty.
struct Wanted {
    std::string_view only;
    bool operator()(std::string_view name) const { return only.empty() || name == only; }
};

// A pack with its four positionals and no option, the commonest run, read
// without the parser, whose setting up was a sixth of a short run: true,
// with its work in action, when argv is one; the parser reads any other.
bool TakePlainPack(int argc, char** argv, Action& action);

// Each registers its wanted subcommands; a parsed subcommand stores its work in action.
void RegisterLzCommands(CLI::App& app, Action& action, Wanted wanted);
void RegisterImageCommands(CLI::App& app, Action& action, Wanted wanted);
void RegisterScanCommand(CLI::App& app, Action& action, Wanted wanted);
void RegisterUndoCommand(CLI::App& app, Action& action, Wanted wanted);
void RegisterRecoverCommand(CLI::App& app, Action& action, Wanted wanted);
void RegisterColourCommands(CLI::App& app, Action& action, Wanted wanted);
void RegisterProjectCommands(CLI::App& app, Action& action, Wanted wanted);

// The import's --rounding, --transparent, --prefer-index, --quantize,
// --palette-out and --keep-first; the export's --transparent.
void AddColourImportOptions(CLI::App* command, Settings& settings);
void AddTransparentOption(CLI::App* command, Settings& settings, const std::string& help);
// --rounding shift|round: how an 8-bit channel becomes 5 bits.
void AddRoundingOption(CLI::App* command, Settings& settings);
void RegisterMapCommands(CLI::App& app, Action& action, Wanted wanted);
void RegisterRelocateCommands(CLI::App& app, Action& action, Wanted wanted);

}  // namespace korvane::cli

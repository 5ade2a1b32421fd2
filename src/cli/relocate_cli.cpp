// korvane-cli pointers, free and move: the relocation commands.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "app/commands.h"
#include "app/files.h"
#include "app/relocate_commands.h"
#include "cli/cli_common.h"
#include "cli/cli_ui.h"
#include "text/error.h"
#include "text/hex_text.h"

namespace korvane::cli {

namespace {

// Reads hexadecimal with or without a prefix, so "100" and "0x100" both give 256. Text that cannot
// be read ends in an Error, which the check of --min-size catches and the actions let through to
// main.
std::uint32_t HexArgument(const std::string& text) { return static_cast<std::uint32_t>(HexToInt(StripHexPrefix(text))); }

// An offset argument, GBA addresses read as the offsets they name.
std::uint32_t OffsetArgument(const std::string& text, const Workspace& workspace, CliUi& ui) {
    // Needs the size of the loaded ROM, so it may be called only after OpenRom. 0x08001234 then
    // stands for offset 0x1234.
    return static_cast<std::uint32_t>(RomOffsetOf(HexArgument(text), static_cast<std::uint64_t>(workspace.RomSize), ui));
}

// Shared by the --fill of free and move. It limits the text to one or two hex digits, and the
// casts to a byte in both actions depend on that.
const CLI::Validator kFillByte(
    [](std::string& text) {
        // Stripped before counting, so "0xFF" is two digits and passes, while a prefix with
        // nothing behind it is refused as empty.
        const std::string digits = StripHexPrefix(text);
        if (digits.empty() || digits.size() > 2 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return "'" + text + "' is not a byte in hexadecimal (00 to FF)";
        return std::string();
    },
    "HH");

// capture_default_str shows the value fill holds at this moment, so the caller must have set its
// default before the call. The option also keeps a reference to fill, which has to live until the
// parse is over.
void AddFill(CLI::App* command, std::string& fill) {
    command->add_option("--fill", fill, "the byte free space is made of, hexadecimal")
        ->check(kFillByte)
        ->capture_default_str();
}

}  // namespace

// Sets up each of the three commands that wanted names. Their offsets are converted in the actions
// and not during the parse, because reading a GBA address takes the size of the opened ROM.
void RegisterRelocateCommands(CLI::App& app, Action& action, Wanted wanted) {
    if (wanted("pointers")) {
        struct Args {
            std::string rom, offset;
            bool json = false;
        };
        auto args = std::make_shared<Args>();
        auto* command = app.add_subcommand(
            "pointers", "List the pointers to OFFSET: the 4-aligned little-endian words 0x08000000 + OFFSET outside "
                        "the LZ77 streams the scan finds");
        command->add_option("ROM", args->rom, "the file to search")->required();
        AddOffset(command, args->offset, "the offset pointed at, hexadecimal (a GBA address 08xxxxxx too)");
        command->add_flag("--json", args->json, "print a JSON array of {\"at\": N} instead of lines");
        command->callback([args, &action] {
            action = [args] {
                CliUi ui;
                const Workspace workspace = OpenRom(ui, args->rom);
                const std::uint32_t offset = OffsetArgument(args->offset, workspace, ui);
                const std::vector<std::uint32_t> pointers = PointersToOffset(workspace, offset);
                if (args->json) {
                    std::printf("[");
                    // The separator goes before each entry and changes after the first, so no
                    // comma follows the last one. Offsets 256 and 512 give a line with 256 and a
                    // comma, then a line with 512 and none.
                    const char* separator = "\n";
                    for (const std::uint32_t at : pointers) {
                        // Decimal, because JSON has no hexadecimal numbers. The plain lines below
                        // use HexNumber instead.
                        std::printf("%s  {\"at\": %u}", separator, at);
                        separator = ",\n";
                    }
                    // With no entry nothing has broken the line after the bracket, so an empty
                    // result is printed as [] on one line.
                    std::printf(pointers.empty() ? "]\n" : "\n]\n");
                } else {
                    for (const std::uint32_t at : pointers) std::printf("%s\n", HexNumber(at).c_str());
                    std::printf("%zu pointers\n", pointers.size());
                }
            };
        });
    }
    if (wanted("free")) {
        // The default minSize is hexadecimal, 256 bytes, so free runs of 16 to 255 bytes are
        // listed only when a smaller --min-size is given.
        struct Args {
            std::string rom, fill = "FF", minSize = "100";
            bool json = false;
        };
        auto args = std::make_shared<Args>();
        auto* command = app.add_subcommand(
            "free", "List the free runs of ROM: 16 bytes or more of the fill byte that no pointer points into and no "
                    "LZ77 stream the scan finds overlaps");
        command->add_option("ROM", args->rom, "the file to search")->required();
        AddFill(command, args->fill);
        command->add_option("--min-size", args->minSize, "the smallest run listed, hexadecimal")
            ->check(CLI::Validator(
                [](std::string& text) {
                    // A CLI11 check reports a bad text by returning a message, so the Error is
                    // caught and its words handed back. The number itself is dropped here and read
                    // again in the action, which therefore cannot fail on it.
                    try {
                        HexArgument(text);
                    } catch (const Error& e) {
                        return std::string(e.what());
                    }
                    return std::string();
                },
                "SIZE"))
            ->capture_default_str();
        command->add_flag("--json", args->json, "print a JSON array of {\"offset\": N, \"size\": N} instead of lines");
        command->callback([args, &action] {
            action = [args] {
                CliUi ui;
                const Workspace workspace = OpenRom(ui, args->rom);
                // The fill byte was held to two digits by kFillByte, so the cast keeps its whole
                // value.
                const auto runs = FreeRunsOf(workspace, static_cast<std::uint8_t>(HexArgument(args->fill)),
                                             HexArgument(args->minSize));
                if (args->json) {
                    std::printf("[");
                    const char* separator = "\n";
                    for (const FreeRun& run : runs) {
                        std::printf("%s  {\"offset\": %u, \"size\": %u}", separator, run.offset, run.size);
                        separator = ",\n";
                    }
                    std::printf(runs.empty() ? "]\n" : "\n]\n");
                } else {
                    for (const FreeRun& run : runs)
                        std::printf("%s size %s\n", HexNumber(run.offset).c_str(), HexNumber(run.size).c_str());
                    std::printf("%zu runs\n", runs.size());
                }
            };
        });
    }
    if (wanted("move")) {
        // An empty to means that --to was not given, and the choice of the new place is then left
        // to PlanStreamMove.
        struct Args {
            std::string rom, offset, to, fill = "FF";
            bool expand = false, dryRun = false;
        };
        auto args = std::make_shared<Args>();
        auto* command = app.add_subcommand(
            "move", "Move the LZ77 stream at OFFSET, byte for byte, to free space (or --to), rewrite every pointer to "
                    "it and fill its old place with the fill byte: one undo puts it all back");
        command->add_option("ROM", args->rom, "the file to change")->required();
        AddOffset(command, args->offset, "where the stream starts, hexadecimal");
        command->add_option("--to", args->to, "the new place, a multiple of 4 inside one free run, hexadecimal");
        AddFill(command, args->fill);
        command->add_flag("--expand", args->expand,
                          "when no free run holds the stream, append it at the end of the file (at most 32 MiB)");
        command->add_flag("--dry-run", args->dryRun, "print what would be moved, but write nothing");
        command->callback([args, &action] {
            action = [args] {
                CliUi ui;
                Workspace workspace = OpenRom(ui, args->rom);
                // Tested before the planning, so a file that cannot be written is reported before
                // any work is done. A dry run writes nothing and has to work on a read-only file,
                // so it skips the test.
                if (!args->dryRun) RequireWritableFile(workspace.RomFileName);
                MoveSettings settings;
                settings.fill = static_cast<std::uint8_t>(HexArgument(args->fill));
                settings.expand = args->expand;
                // Set only when given: converting the empty text would be no way to say "no place
                // chosen".
                if (!args->to.empty()) settings.to = OffsetArgument(args->to, workspace, ui);
                // The plan is complete before anything is written. A dry run stops after it and
                // prints the same line a real move would, as MovedLine needs nothing but the plan.
                const MovePlan plan = PlanStreamMove(workspace, OffsetArgument(args->offset, workspace, ui), settings);
                // Comes before the printing, so a write that throws leaves no line claiming that
                // the stream was moved.
                if (!args->dryRun) WriteMovePlan(workspace, plan);
                std::printf("%s\n", MovedLine(plan).c_str());
            };
        });
    }
}

}  // namespace korvane::cli

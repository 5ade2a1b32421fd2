/*
 * Sets up the export, import and palette subcommands, which work in two stages. Parsing fills a
 * shared Args record, and the subcommand's callback then stores a lambda in action, which main
 * calls once parsing has succeeded. That lambda gives CliUi a path for each dialog, opens the ROM
 * where one is needed, then the palette, and passes the same workspace to the command that writes
 * the result. The ROM has to come before the palette, since a rom: or rom-lz: palette is read out
 * of it. An error leaves as an exception, before a size is printed.
 */
#include <cstdio>
#include <memory>
#include <string>

#include "app/commands.h"
#include "app/job.h"
#include "cli/cli_common.h"
#include "cli/cli_ui.h"
#include "palettes/palette_formats.h"
#include "text/error.h"

namespace korvane::cli {

namespace {

// "CxR" as two decimal numbers; the job refuses values below 1.
bool ParsePair(const std::string& text, std::int32_t& first, std::int32_t& second) {
    // Splits at the first x, so "8x16" gives 8 and 16, while "8x8x8" fails because "8x8" is left
    // over as the second number. When only the second number is bad, first has already been
    // overwritten; a caller that must keep its old values has to check the text beforehand.
    const auto x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    auto number = [](const std::string& part, std::int32_t& out) {
        // Eleven characters are enough for the longest 32-bit value, -2147483648, and a text that
        // short cannot overflow long long either.
        if (part.empty() || part.size() > 11) return false;
        std::size_t used = 0;
        long long value;
        try {
            value = std::stoll(part, &used, 10);
        } catch (...) {
            return false;
        }
        // stoll stops quietly at the first character it cannot use, so comparing the count it used
        // with the length is what refuses "8a". The range test has to come before the cast, which
        // would otherwise change the value.
        if (used != part.size() || value < INT32_MIN || value > INT32_MAX) return false;
        out = static_cast<std::int32_t>(value);
        return true;
    };
    return number(text.substr(0, x), first) && number(text.substr(x + 1), second);
}

// Parses into two throwaway variables, so that a refused text leaves the settings untouched. An
// empty string is how a CLI11 validator says that the text is accepted.
const CLI::Validator kPair(
    [](std::string& text) {
        std::int32_t a, b;
        return ParsePair(text, a, b) ? std::string() : "'" + text + "' is not of the form NxM";
    },
    "NxM");

// The window's geometry fields straight into the settings, as
// --bpp N --tile WxH --block CxR --blocks CxR; the help names the captions
// that the messages use.
void AddGeometry(CLI::App* command, Settings& s) {
    const auto quoted = [](const char* caption) { return std::string("\"") + caption + "\""; };
    // CLI11 runs the check before the option's function, which is why the result of ParsePair can
    // be ignored there. The function keeps references to the two fields, so the settings must
    // outlive the parse. The default text is made from the values the fields hold at registration
    // and only informs the help: fields holding 8 and 8 show as 8x8, and they simply keep those
    // values when the option is not given.
    const auto pair = [&](const char* name, std::int32_t& first, std::int32_t& second, const std::string& help) {
        command
            ->add_option_function<std::string>(
                name, [&first, &second](const std::string& text) { ParsePair(text, first, second); }, help)
            ->check(kPair)
            ->default_str(std::to_string(first) + "x" + std::to_string(second));
    };
    // Bound straight to the field, unlike the pairs, so a value that is not a number is refused by
    // CLI11's own conversion.
    command->add_option("--bpp", s.Bpp, "bits per pixel (" + quoted(caption::kBpp) + "); the palette is read at it too")
        ->capture_default_str();
    pair("--tile", s.TileW, s.TileH,
         "tile width x height in pixels (" + quoted(caption::kTileW) + " x " + quoted(caption::kTileH) + ")");
    pair("--block", s.ColNum, s.RowNum,
         "tiles per block, columns x rows (" + quoted(caption::kColNum) + " x " + quoted(caption::kRowNum) + ")");
    pair("--blocks", s.BlockCols, s.BlockRows,
         "blocks per picture, columns x rows (" + quoted(caption::kBlockCols) + " x " + quoted(caption::kBlockRows) +
             ")");
}

constexpr const char* kPaletteHelp =
    "palette: a .plt, JASC-PAL .pal, GIMP .gpl, Adobe .act or .gbapal file, or rom:OFFSET / rom-lz:OFFSET "
    "(2^bpp GBA colours at the hexadecimal OFFSET of the ROM, plain or LZ77-packed)";

void PrintPackedSize(std::uint32_t size) { std::printf("packed size: %u bytes\n", size); }

}  // namespace

void RegisterImageCommands(CLI::App& app, Action& action, Wanted wanted) {
    if (wanted("export")) {
        struct Args {
            std::string rom, offset, palette, output;
            Settings settings;
        };
        // Shared because the options write into this record during the parse and the action reads
        // it afterwards, when this function has long returned. The callback's copy of the pointer
        // keeps the record alive for as long as the subcommand exists.
        auto args = std::make_shared<Args>();
        auto* exportCommand =
            app.add_subcommand("export", "Draw the packed tiled pixel data at OFFSET of ROM into the picture OUTPUT: "
                                         "an indexed PNG when its name ends in .png, else a BMP");
        exportCommand->add_option("ROM", args->rom, "the file that holds the packed pixel data")->required();
        AddOffset(exportCommand, args->offset, "offset of the LZ77 stream header, hexadecimal");
        exportCommand->add_option("PALETTE", args->palette, kPaletteHelp)->required();
        exportCommand->add_option("OUTPUT", args->output, "picture file to write, .png or BMP")->required();
        AddGeometry(exportCommand, args->settings);
        // Runs during the parse and only stores the work, so a mistake on the command line is
        // reported before any file is touched. The inner lambda takes its own copy of the pointer,
        // while action is held by reference and must outlive the parse.
        exportCommand->callback([args, &action] {
            action = [args] {
                CliUi ui;
                ui.SetPath(FileDialog::OpenRom, args->rom);
                ui.SetPath(FileDialog::OpenPLT, args->palette);
                ui.SetPath(FileDialog::SaveBMP, args->output);
                Settings& settings = args->settings;
                settings.GoOff = StripHexPrefix(args->offset);
                Workspace workspace = CommandWorkspace();
                // Only the opening goes through RunOnRom, so errors in reading the ROM get its
                // name in front, and those of the later steps keep their own text.
                RunOnRom(ui, args->rom, [&] { OpenRomCommand(workspace, ui); });
                // A rom: or rom-lz: source is not a path, so trying to open it as a file would
                // refuse a valid argument.
                if (!IsRomPaletteSource(args->palette)) RequirePalette(args->palette);
                OpenPaletteCommand(workspace, settings, ui);
                PrintPackedSize(ExportImageCommand(workspace, settings, ui).packedSize);
            };
        });
    }
    if (wanted("import")) {
        struct Args {
            std::string rom, offset, palette, input;
            Settings settings;
            bool dryRun = false;
        };
        auto args = std::make_shared<Args>();
        auto* importCommand = app.add_subcommand(
            "import", "Pack the BMP or PNG picture INPUT as tiled pixel data and write it into ROM at OFFSET, in place");
        importCommand->add_option("ROM", args->rom, "the file to write into")->required();
        AddOffset(importCommand, args->offset, "where the LZ77 stream goes, hexadecimal");
        importCommand->add_option("PALETTE", args->palette, kPaletteHelp)->required();
        importCommand->add_option("INPUT", args->input, "BMP or PNG picture to read; an indexed PNG keeps its indices")
            ->required();
        AddGeometry(importCommand, args->settings);
        importCommand->add_flag("--header", args->settings.HeaderBox,
                                "pack an inner header (00 and the size) before the pixel data");
        importCommand->add_flag("--no-zero", args->settings.ZeroBox,
                                "pack without references of distance 1 (the no-zero option)");
        AddPackModes(importCommand, args->settings);
        importCommand->add_flag("--fit", args->settings.ImportFit,
                                "refuse, writing nothing, when no LZ77 stream starts at OFFSET or the new stream "
                                "would overwrite bytes after its end");
        importCommand->add_flag("--dry-run", args->dryRun, "pack and print the size, but write nothing");
        // The membership check is what allows the result of ColorMatchNamed to be dereferenced
        // without a test: only "exact" and "gba" get that far. A new mode therefore has to be
        // added to the check and to ColorMatchNamed together. The default text is for the help
        // alone; without the option, Match keeps the value that Settings gives it.
        importCommand
            ->add_option_function<std::string>(
                "--match", [args](const std::string& mode) { args->settings.Match = *ColorMatchNamed(mode); },
                "how a colour finds its palette entry: exact (all bits) or gba (the top 5 bits of each channel)")
            ->check(CLI::IsMember({"exact", "gba"}))
            ->default_str("exact");
        importCommand->callback([args, &action] {
            action = [args] {
                CliUi ui;
                ui.SetPath(FileDialog::OpenRom, args->rom);
                ui.SetPath(FileDialog::OpenPLT, args->palette);
                ui.SetPath(FileDialog::OpenBMP, args->input);
                // A dry run takes the same path as a real import and differs only here: Confirm
                // answers no instead of yes. The packed size is printed from the result in either
                // case.
                ui.SetConfirmAnswer(!args->dryRun);
                Settings& settings = args->settings;
                settings.GoOff = StripHexPrefix(args->offset);
                Workspace workspace = CommandWorkspace();
                RunOnRom(ui, args->rom, [&] { OpenRomCommand(workspace, ui); });
                if (!IsRomPaletteSource(args->palette)) RequirePalette(args->palette);
                OpenPaletteCommand(workspace, settings, ui);
                const auto result = ImportImageCommand(workspace, settings, ui);
                PrintPackedSize(result->packedSize);
            };
        });
    }
    if (wanted("palette")) {
        struct Args {
            std::string input, output, rom;
            Settings settings;
        };
        auto args = std::make_shared<Args>();
        auto* paletteCommand = app.add_subcommand(
            "palette", "Read the palette INPUT and write its 2^bpp colours to OUTPUT, in the format of OUTPUT's "
                       "extension: .plt, .pal (JASC-PAL), .gpl, .act or .gbapal");
        paletteCommand->add_option("INPUT", args->input, kPaletteHelp + std::string(" (with --rom)"))->required();
        paletteCommand->add_option("OUTPUT", args->output, "palette file to write")->required();
        // The number of colours doubles with each bit: 4 gives 16 colours and 8 gives 256.
        paletteCommand->add_option("--bpp", args->settings.Bpp, "bits per pixel: 2^bpp colours are read and written")
            ->capture_default_str();
        paletteCommand->add_option("--rom", args->rom, "the ROM file that rom:OFFSET and rom-lz:OFFSET read");
        paletteCommand->callback([args, &action] {
            action = [args] {
                CliUi ui;
                ui.SetPath(FileDialog::OpenPLT, args->input);
                ui.SetPath(FileDialog::SavePLT, args->output);
                Workspace workspace = CommandWorkspace();
                // Here the ROM is optional and is opened only when the palette lies inside it;
                // with a palette file as INPUT, a given --rom is ignored. The missing option is
                // noticed only in the action, so it ends the run as a failed command with exit
                // code 1, not as a usage error with 2.
                if (IsRomPaletteSource(args->input)) {
                    if (args->rom.empty()) 
                        throw korvane::Error(args->input + " reads the palette from a ROM: give it with --rom ROM");
                    ui.SetPath(FileDialog::OpenRom, args->rom);
                    RunOnRom(ui, args->rom, [&] { OpenRomCommand(workspace, ui); });
                } else {
                    RequirePalette(args->input);
                }
                OpenPaletteCommand(workspace, args->settings, ui);
                SavePaletteCommand(workspace, ui);
            };
        });
    }
}

}  // namespace korvane::cli

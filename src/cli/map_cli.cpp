// export-map and import-map: a background as tile data, map and 256 colours.
#include <cstdio>
#include <memory>
#include <string>

#include "app/commands.h"
#include "app/map_commands.h"
#include "app/relocate_commands.h"
#include "cli/cli_common.h"
#include "cli/cli_ui.h"
#include "palettes/palette_formats.h"
#include "text/error.h"
#include "text/hex_text.h"

namespace korvane::cli {

namespace {

// "WxH" in decimal cells; the range is the map format's to check.
bool ParseSize(const std::string& text, std::uint32_t& width, std::uint32_t& height) {
    // The first x or X splits the text, so "32x20" gives 32 and 20, while "32x20x4" leaves "20x4"
    // as the height, which the digit test below refuses.
    const auto x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    // Nine digits at most, and digits only: 999999999 still fits 32 bits, so neither std::stoul
    // nor the cast can overflow. An empty part, as in "x20", fails too, and out is written only on
    // success.
    const auto number = [](const std::string& part, std::uint32_t& out) {
        if (part.empty() || part.size() > 9 || part.find_first_not_of("0123456789") != std::string::npos) return false;
        out = static_cast<std::uint32_t>(std::stoul(part));
        return true;
    };
    // A text with a good width and a bad height returns false with width already set, so a caller
    // must not use either number after a false.
    return number(text.substr(0, x), width) && number(text.substr(x + 1), height);
}

// What the options of both map commands are bound to. The offsets stay as typed until Prepare puts
// them into settings.
struct MapArgs {
    std::string rom, tiles, map, file;
    MapSettings settings;
    int bpp = 0;  // 0: 4, or 8 for a rotating map
    bool dryRun = false;
};

constexpr const char* kMapPaletteHelp =
    "palette: a .plt, JASC-PAL .pal, GIMP .gpl, Adobe .act or .gbapal file, or rom:OFFSET / rom-lz:OFFSET, read "
    "as 256 colours (a 16-colour one fills bank 0)";

// Adds what export-map and import-map share. CLI11 fills positionals in the order they are added,
// so the calls below fix the command line as ROM, TILES, MAP, PALETTE and the file. The options
// keep references into a, which therefore has to outlive the parse.
void AddMapOptions(CLI::App* command, MapArgs& a, const char* fileName, const std::string& fileHelp) {
    command->add_option("ROM", a.rom, "the file that holds the tile data and the map")->required();
    AddOffset(command, a.tiles, "offset of the tile data, hexadecimal", "TILES");
    AddOffset(command, a.map, "offset of the map, hexadecimal", "MAP");
    command->add_option("PALETTE", a.settings.palette, kMapPaletteHelp)->required();
    command->add_option(fileName, a.file, fileHelp)->required();
    command
        ->add_option_function<std::string>(
            "--size", [&a](const std::string& text) { ParseSize(text, a.settings.format.width, a.settings.format.height); },
            "the map's width x height in 8x8 cells, decimal")
        ->required()
        ->check(CLI::Validator(
            [](std::string& text) {
                // Only the form matters to the check, so both numbers are dropped. An empty string
                // tells CLI11 that the text is accepted, anything else is the error message.
                std::uint32_t w, h;
                return ParseSize(text, w, h) ? std::string() : "'" + text + "' is not of the form WxH";
            },
            "WxH"));
    // No --bpp leaves 0, which the check would refuse if it were typed. That is how Prepare tells
    // a default from a choice.
    command->add_option("--bpp", a.bpp, "bits per pixel of the tiles: 4 (16-colour banks) or 8; default 4, or 8 "
                                        "with --affine")
        ->check(CLI::IsMember({4, 8}));
    command->add_flag("--affine", a.settings.format.affine,
                      "a rotating background's map: one byte per entry, 8-bit tiles, no flips");
    // With N = 256, for example, entry 300 of the map names tile 44 of the tile data.
    command->add_option("--tile-base", a.settings.format.tileBase,
                        "decimal: the map's tile number t names tile t - N of the tile data")
        ->capture_default_str();
    // Both codec options accept exactly the names in Codecs(). Each of them must also be known to
    // MapCodecNamed, whose result is dereferenced without a test.
    std::vector<std::string> names;
    for (const CodecInfo& info : Codecs()) names.emplace_back(info.name);
    // The setter handed to CLI11 runs after this function has returned, so it captures only
    // target, a field of a.settings, and none of the locals. The default_str call changes the help
    // text alone: the codec really used by default is the one MapSettings starts with, and the two
    // have to agree.
    const auto codec = [&](const char* name, MapCodec& target, const char* what) {
        command
            ->add_option_function<std::string>(
                name, [&target](const std::string& text) { target = *MapCodecNamed(text); },
                std::string("how the ") + what + " is stored: lz10 (an LZ77 stream, the default), another codec, "
                "or raw (plain bytes)")
            ->check(CLI::IsMember(names))
            ->default_str("lz10");
    };
    codec("--tiles-codec", a.settings.tilesCodec, "tile data");
    codec("--map-codec", a.settings.mapCodec, "map");
}

// Turns the typed arguments into finished settings and loads the ROM into workspace. Both actions
// call it before their map command. The format is checked before the ROM is opened, so a bad size
// or depth is reported without touching the file.
void Prepare(MapArgs& a, CliUi& ui, Workspace& workspace) {
    MapFormat& f = a.settings.format;
    // An explicit --bpp wins even with --affine, so "--affine --bpp 4" reaches CheckMapFormat as 4
    // bits. Without --bpp a rotating map gets 8 and any other 4.
    f.bpp = a.bpp != 0 ? static_cast<std::uint32_t>(a.bpp) : f.affine ? 8 : 4;
    a.settings.tilesOffset = StripHexPrefix(a.tiles);
    a.settings.mapOffset = StripHexPrefix(a.map);
    CheckMapFormat(f);
    // The path must be in ui before OpenRomCommand runs, since that call is handed no file name of
    // its own.
    ui.SetPath(FileDialog::OpenRom, a.rom);
    RunOnRom(ui, a.rom, [&] { OpenRomCommand(workspace, ui); });
    // A rom: or rom-lz: palette names a place in the ROM, not a file, so only the other kind is
    // checked as one.
    if (!IsRomPaletteSource(a.settings.palette)) RequirePalette(a.settings.palette);
}

}  // namespace

// The callbacks below run inside the parse and only store the work in action, which main calls
// once the whole command line has been accepted. The callback and the action each hold the shared
// args, which keeps the fields the options refer to alive for both.
void RegisterMapCommands(CLI::App& app, Action& action, Wanted wanted) {
    if (wanted("export-map")) {
        auto args = std::make_shared<MapArgs>();
        auto* command = app.add_subcommand(
            "export-map", "Draw the tile map at MAP with the tiles at TILES of ROM into the picture OUTPUT, an 8-bit "
                          "indexed PNG when its name ends in .png, else an 8-bit BMP, with the 256 colours of PALETTE");
        AddMapOptions(command, *args, "OUTPUT", "picture file to write, .png or BMP");
        command->callback([args, &action] {
            action = [args] {
                CliUi ui;
                Workspace workspace = CommandWorkspace();
                Prepare(*args, ui, workspace);
                const MapResult result = ExportMapCommand(workspace, args->settings, ui, args->file);
                std::printf("%s\n", MapResultLine(result, args->settings.format).c_str());
            };
        });
    }
    if (wanted("import-map")) {
        auto args = std::make_shared<MapArgs>();
        auto* command = app.add_subcommand(
            "import-map", "Rebuild tile data and map from the picture PICTURE and write both into ROM at TILES and "
                          "MAP, in place (or moved to free space with --repoint), as one import that one undo "
                          "takes back");
        AddMapOptions(command, *args, "PICTURE", "BMP or PNG picture to read; an indexed PNG keeps its indices");
        // The flag turns a setting off, so it needs a function: bound to flips directly, it would
        // set it to true.
        command->add_flag("--no-flip", [args](std::int64_t) { args->settings.flips = false; },
                          "reuse a tile only where a cell equals it unflipped");
        auto* fit = command->add_flag("--fit", args->settings.fit,
                                      "refuse, writing nothing, when a new stream would overwrite bytes after the one "
                                      "it replaces or when no stream starts at its offset");
        // Growing past the old place is what --fit refuses and --repoint solves by moving, so
        // CLI11 rejects a command line with both.
        command
            ->add_flag("--repoint", args->settings.repoint,
                       "when a new packed stream outgrows the old one, move it to free space and rewrite every "
                       "pointer to its offset (see korvane-cli move)")
            ->excludes(fit);
        command
            ->add_option_function<std::string>(
                "--fill",
                [args](const std::string& text) {
                    // The check below lets through one or two hex digits, so the cast loses
                    // nothing: "0x7F" becomes "7F" and then 127.
                    args->settings.fill = static_cast<std::uint8_t>(HexToInt(StripHexPrefix(text)));
                },
                "with --repoint: the byte free space is made of, and the old places are filled with, hexadecimal")
            ->check(CLI::Validator(
                [](std::string& text) {
                    // The prefix goes first so that only digits are counted: "$FF" passes, "0x100"
                    // has three digits and fails, and a bare prefix leaves nothing and fails.
                    const std::string digits = StripHexPrefix(text);
                    if (digits.empty() || digits.size() > 2 ||
                        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                        return "'" + text + "' is not a byte in hexadecimal (00 to FF)";
                    return std::string();
                },
                "HH"))
            ->default_str("FF");
        command->add_flag("--expand", args->settings.expand,
                          "with --repoint: when no free run holds a stream, append it at the end of the file");
        command->add_flag("--dry-run", args->dryRun, "rebuild, pack and print the sizes, but write nothing");
        // The dereference relies on the check: a mode added to its list must be one that
        // ColorMatchNamed knows.
        command
            ->add_option_function<std::string>(
                "--match", [args](const std::string& mode) { args->settings.match = *ColorMatchNamed(mode); },
                "how a colour of a picture of colours finds its palette entry: exact (all bits), gba (each channel "
                "at 5 bits) or nearest (the bank and entries nearest at 5 bits)")
            ->check(CLI::IsMember({"exact", "gba", "nearest"}))
            ->default_str("exact");
        command->add_flag("--vram", args->settings.pack.options.vram,
                          "pack without references of distance 1, safe for the BIOS's decoder into video memory");
        command->add_flag("--optimal", args->settings.pack.optimal,
                          "pack into the smallest streams the format allows, slower than the default greedy packing");
        command->callback([args, &action] {
            action = [args] {
                CliUi ui;
                // The settings do not carry the dry run. It reaches ImportMapCommand only as the
                // answer no to its confirmation, so this has to be set before the import starts.
                ui.SetConfirmAnswer(!args->dryRun);
                Workspace workspace = CommandWorkspace();
                Prepare(*args, ui, workspace);
                const MapResult result = ImportMapCommand(workspace, args->settings, ui, args->file);
                std::printf("%s\n", MapResultLine(result, args->settings.format).c_str());
                // One more line for each stream that was moved, and none when moves is empty.
                for (const MovePlan& move : result.moves) std::printf("%s\n", MovedLine(move).c_str());
            };
        });
    }
}

}  // namespace korvane::cli

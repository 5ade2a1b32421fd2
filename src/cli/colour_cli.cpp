// The colour options of the import and the export, and the quantize command.
#include <cstdio>
#include <memory>
#include <string>

#include "app/colour_import.h"
#include "app/commands.h"
#include "cli/cli_common.h"
#include "colour/quantize.h"
#include "text/error.h"

namespace korvane::cli {

// The parsed value goes straight into s through a reference, so s has to outlive the parse.
// Anything outside 0 to 255 is refused by the parser before a command runs.
void AddTransparentOption(CLI::App* command, Settings& s, const std::string& help) {
    command->add_option("--transparent", s.TransparentIndex, help)->check(CLI::Range(0, 255));
}

void AddRoundingOption(CLI::App* command, Settings& s) {
    // The check runs before the function, so RoundingNamed is asked only for shift or round and
    // its result can be dereferenced. The rules differ on low values: a channel of 5 becomes 0 by
    // shift (5 >> 3) but 1 by round (282 / 255).
    command
        ->add_option_function<std::string>(
            "--rounding", [&s](const std::string& rule) { s.ChannelRounding = *RoundingNamed(rule); },
            "how an 8-bit channel becomes 5 bits: shift (c >> 3) or round ((c x 31 + 127) / 255)")
        ->check(CLI::IsMember({"shift", "round"}))
        ->default_str("shift");
}

void AddColourImportOptions(CLI::App* command, Settings& s) {
    AddRoundingOption(command, s);
    AddTransparentOption(command, s, "the index that pixels of alpha 0 take (default 0)");
    // This option and --palette-out are added before --quantize because its needs and excludes
    // take their pointers. A run with --quantize but no --palette-out, or with both --quantize and
    // --prefer-index, is thus refused while parsing.
    auto* prefer = command->add_option("--prefer-index", s.PreferIndexFile,
                        "a palette PNG exported earlier from the same picture: its indices are kept wherever the "
                        "colour still matches that entry");
    auto* out = command->add_option("--palette-out", s.PaletteOut,
                                    "where --quantize writes the palette: a palette file (.plt, .pal, .gpl, .act, "
                                    ".gbapal) or rom:OFFSET in the ROM, written with the picture");
    command->add_flag("--quantize", s.Quantize,
                      "make the 2^bpp colours that suit the picture best and write them where --palette-out says; "
                      "PALETTE is not read")
        ->needs(out)
        ->excludes(prefer);
    command->add_flag("--keep-first", s.KeepFirst,
                      "with --quantize: keep the transparent index free of picture colours even when no pixel is "
                      "transparent");
}

void RegisterColourCommands(CLI::App& app, Action& action, Wanted wanted) {
    if (!wanted("quantize")) return;
    struct Args {
        std::string picture, output, rom;
        Settings settings;
        std::uint32_t banks = 1;
    };
    // The options hold references into args and the stored work reads it after this function has
    // returned, so it is shared and not a local.
    auto args = std::make_shared<Args>();
    auto* command = app.add_subcommand(
        "quantize", "Make the palette that suits the picture PICTURE best, in GBA colours, and write it to PALETTE_OUT");
    command->add_option("PICTURE", args->picture, "BMP or PNG picture")->required();
    command->add_option("PALETTE_OUT", args->output,
                        "palette file to write (.plt, .pal, .gpl, .act, .gbapal), or rom:OFFSET with --rom")
        ->required();
    // The option's pointer is kept so that the callback can tell a --bpp that was typed from the
    // default.
    auto* bpp = command->add_option("--bpp", args->settings.Bpp, "bits per pixel: 2^bpp colours (4 with --banks)")
                    ->capture_default_str();
    command->add_option("--banks", args->banks,
                        "at 4 bpp: this many palettes of 16 and the best of them for every 8 x 8 cell")
        ->check(CLI::Range(1u, kMaxBanks))
        ->capture_default_str();
    command->add_flag("--keep-first", args->settings.KeepFirst,
                      "keep the transparent index (0) of every bank free of picture colours even when no pixel is "
                      "transparent");
    AddTransparentOption(command, args->settings, "the index kept for pixels of alpha 0 (default 0)");
    AddRoundingOption(command, args->settings);
    command->add_option("--rom", args->rom, "the ROM file that PALETTE_OUT rom:OFFSET writes into");
    command->callback([args, bpp, &action] {
        // With --banks 4 and no --bpp the depth becomes 4; with --banks 4 --bpp 8 the 8 is passed
        // on as typed. This has to wait for the callback, when both options have been read.
        if (args->banks > 1 && bpp->count() == 0) args->settings.Bpp = 4;
        action = [args] {
            CliUi ui;
            Workspace workspace = CommandWorkspace();
            // A ROM is opened only when --rom names one, and before QuantizeCommand, which gets it
            // through the workspace for a rom:OFFSET output.
            if (!args->rom.empty()) {
                ui.SetPath(FileDialog::OpenRom, args->rom);
                RunOnRom(ui, args->rom, [&] { OpenRomCommand(workspace, ui); });
            }
            const QuantizeResult r =
                QuantizeCommand(workspace, args->settings, args->picture, args->output, args->banks);
            // The last figure is the error per opaque pixel: 50 over 200 pixels prints 0.2500. A
            // picture without opaque pixels prints 0.0000 instead of dividing by zero.
            std::printf("palette: %u colours; error: %llu over %llu opaque pixels (%.4f each)\n", r.colours,
                        static_cast<unsigned long long>(r.error), static_cast<unsigned long long>(r.opaquePixels),
                        r.opaquePixels ? static_cast<double>(r.error) / static_cast<double>(r.opaquePixels) : 0.0);
        };
    });
}

}  // namespace korvane::cli

// korvane-cli dump and build: a ROM's streams into a folder of pictures with
// a manifest, and the ROM built back from it.
#include <cstdio>
#include <memory>
#include <string>

#include "app/commands.h"
#include "app/project_commands.h"
#include "cli/cli_common.h"
#include "lz77/format.h"
#include "palettes/palette_formats.h"
#include "text/error.h"
#include "text/hex_text.h"

namespace korvane::cli {

namespace {

// The options are read as text, turned into a DumpRequest by the callback during the parse, and
// used by the action afterwards. A bad value is thus a usage error, while trouble with the ROM or
// the folder shows up only when the action runs.
void RegisterDump(CLI::App& app, Action& action) {
    // The numbers are kept as text so that the checks see what was typed. The sizes are
    // hexadecimal and the rest decimal: minSize "20" means 32 bytes and maxSize "40000" means
    // 262144.
    struct Args {
        std::string rom, dir, palette;
        std::string align = "4", minSize = "20", maxSize = "40000", bpp = "4", width = "16";
        std::string codec = "lz10";
        bool update = false;
    };
    auto args = std::make_shared<Args>();
    auto* dump = app.add_subcommand(
        "dump", "Draw every stream the scan finds in ROM as an indexed PNG DIR/OFFSET.png and record them in "
                "the manifest DIR/korvane-project.json");
    dump->add_option("ROM", args->rom, "the file to dump")->required();
    dump->add_option("DIR", args->dir, "the project folder, made when missing")->required();
    std::vector<std::string> codecs = ScannedCodecNames();
    std::string codecHelp = "the codec whose streams are dumped:";
    // Only the first name follows the colon and gets a plain space. Names a, b would give "dumped:
    // a, b", and the line after the loop adds ", or all".
    for (const std::string& name : codecs) codecHelp += (codecHelp.back() == ':' ? " " : ", ") + name;
    codecHelp += ", or all";
    // Added after the loop, so the help does not list it as a codec but the check still accepts
    // it.
    codecs.push_back("all");
    dump->add_option("--codec", args->codec, codecHelp)->check(CLI::IsMember(codecs))->capture_default_str();
    // The upper bound keeps the number within 32 bits, so the conversion in the callback cannot
    // cut it short.
    dump->add_option("--align", args->align, "try the offsets that are multiples of N (decimal)")
        ->check(CLI::Validator([](std::string& t) { return CheckWholeNumber(t, 0x7FFFFFFF); }, "N"))
        ->capture_default_str();
    const CLI::Validator size(CheckStreamSize, "SIZE");
    dump->add_option("--min-size", args->minSize, "smallest decoded size a stream may declare, hexadecimal")
        ->check(size)
        ->capture_default_str();
    dump->add_option("--max-size", args->maxSize, "largest decoded size a stream may declare, hexadecimal")
        ->check(size)
        ->capture_default_str();
    dump->add_option("--bpp", args->bpp, "bits per pixel of the pictures, 1 to 8")
        ->check(CLI::Validator([](std::string& t) { return CheckWholeNumber(t, 8); }, "N"))
        ->capture_default_str();
    dump->add_option("--width", args->width, "tiles of 8x8 pixels a row")
        ->check(CLI::Validator([](std::string& t) { return CheckWholeNumber(t, 4096); }, "TILES"))
        ->capture_default_str();
    dump->add_option("--palette", args->palette,
                     "the pictures' palette: a .plt, JASC-PAL .pal, GIMP .gpl, Adobe .act or .gbapal file, or "
                     "rom:OFFSET / rom-lz:OFFSET; the grey ramp when not given");
    dump->add_flag("--update", args->update,
                   "add to the folder's manifest: new streams are added, pictures whose drawing rules changed "
                   "are drawn again, the rest of the manifest is kept");
    // Runs when the parse has checked each option by itself, so std::stoul meets only numbers in
    // range here.
    dump->callback([args, &action] {
        DumpRequest request;
        request.folder = args->dir;
        request.update = args->update;
        DumpOptions& o = request.options;
        o.scan.alignment = static_cast<std::uint32_t>(std::stoul(args->align));
        o.scan.minSize = StreamSizeOf(args->minSize);
        o.scan.maxSize = StreamSizeOf(args->maxSize);
        o.codec = args->codec;
        o.bpp = static_cast<std::uint32_t>(std::stoul(args->bpp));
        o.width = static_cast<std::uint32_t>(std::stoul(args->width));
        // Left unset without --palette, which is what stands for the grey ramp.
        if (!args->palette.empty()) o.palette = args->palette;
        // Only here are the alignment and both sizes known together. The Error is rethrown as
        // CLI11's own type so that main prints it with the usage of dump and exits with 2. main
        // parses outside its try block, so a plain Error would end the program uncaught.
        try {
            CheckScanOptions(o.scan);
        } catch (const Error& e) {
            throw CLI::ValidationError(e.what());
        }
        // The request is copied into the action because the local one is gone by the time main
        // calls it.
        action = [args, request] {
            CliUi ui;
            // Checked before the ROM is opened, so a wrong palette file is reported first. A
            // palette inside the ROM cannot be checked before the ROM is there.
            if (!args->palette.empty() && !IsRomPaletteSource(args->palette)) RequirePalette(args->palette);
            Workspace workspace = OpenRom(ui, args->rom);
            const DumpOutcome outcome = DumpProjectCommand(workspace, ui, request);
            std::printf("dumped: %zu pictures\n", outcome.pictures);
        };
    });
}

// The flags write straight into the shared BuildRequest, and the folder joins them when the action
// runs. The action holds all three pointers, since it runs after this function has returned.
void RegisterBuild(CLI::App& app, Action& action) {
    auto request = std::make_shared<BuildRequest>();
    auto rom = std::make_shared<std::string>();
    auto dir = std::make_shared<std::string>();
    auto* build = app.add_subcommand(
        "build", "Pack every picture of the project DIR whose bytes ROM does not hold and write them into ROM, "
                 "as one undoable write");
    build->add_option("ROM", *rom, "the file to write into")->required();
    build->add_option("DIR", *dir, "the project folder that dump made")->required();
    build->add_flag("--repoint", request->repoint,
                    "move a stream that grew to free space as move does, its pointers with it, and record its "
                    "new offset in the manifest");
    build->add_flag("--fit", request->fit,
                    "refuse the whole build, writing nothing, when a stream would overwrite bytes after the "
                    "stream it replaces, or replaces none");
    build->add_flag("--dry-run", request->dryRun, "print what would change, but write nothing");
    build->callback([request, rom, dir, &action] {
        action = [request, rom, dir] {
            CliUi ui;
            // Yes even for a dry run, unlike import-map: here the dry run travels in
            // request->dryRun, not in the answer to a confirmation.
            ui.SetConfirmAnswer(true);
            request->folder = *dir;
            Workspace workspace = OpenRom(ui, *rom);
            const BuildOutcome outcome = BuildProjectCommand(workspace, ui, *request);
            // Printed only once the whole build has returned, so a build that throws lists no
            // picture as changed.
            for (const BuiltPicture& p : outcome.changed) std::printf("%s\n", BuiltPictureLine(p).c_str());
            std::printf("built: %zu changed, %zu unchanged\n", outcome.changed.size(), outcome.unchanged);
        };
    });
}

}  // namespace

// Each test stands alone, since a wanted that accepts everything, as for the help, has to set up
// both.
void RegisterProjectCommands(CLI::App& app, Action& action, Wanted wanted) {
    if (wanted("dump")) RegisterDump(app, action);
    if (wanted("build")) RegisterBuild(app, action);
}

}  // namespace korvane::cli

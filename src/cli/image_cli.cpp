/*
 * Sets up the export, import and palette subcommands and turns their arguments into the settings
 * and dialog answers that the window's commands take. Parsing only fills a shared argument struct
 * and stores a closure in action; files are opened when that closure runs. A run first gives the
 * CliUi its paths, then opens the ROM, then the palette, since a palette may itself lie in the
 * ROM, and only then draws, packs or saves. Export and import share their positionals, geometry
 * options and opening steps, while palette opens a ROM only if its input names one.
 */
#include <cstdio>
#include <memory>
#include <string>

#include "app/commands.h"
#include "app/relocate_commands.h"
#include "app/job.h"
#include "cli/cli_common.h"
#include "cli/cli_ui.h"
#include "palettes/palette_formats.h"
#include "text/error.h"
#include "tilemap/sprite_shapes.h"
#include "text/hex_text.h"

namespace korvane::cli {

namespace {

// "CxR" as two decimal numbers; the job refuses values below 1.
bool ParsePair(const std::string& text, std::int32_t& first, std::int32_t& second) {
    // The text is split at the first x: 8x16 gives 8 and 16. In 8x8x8 the second part is 8x8, of
    // which the number reader uses one character out of three, so the pair is refused.
    const auto x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    auto number = [](const std::string& part, std::int32_t& out) {
        // Eleven characters are enough for the longest 32-bit value, -2147483648, and too few to
        // overflow a long long. Longer text is refused even if it is only padded with zeros.
        if (part.empty() || part.size() > 11) return false;
        std::size_t used = 0;
        long long value;
        try {
            value = std::stoll(part, &used, 10);
        } catch (...) {
            return false;
        }
        // Trailing characters make used fall short of the length, so 8px is not read as 8. The
        // range test keeps the cast below from changing the value.
        if (used != part.size() || value < INT32_MIN || value > INT32_MAX) return false;
        out = static_cast<std::int32_t>(value);
        return true;
    };
    // The first number is stored before the second is looked at: 8xq sets first to 8 and still
    // returns false, so outputs count only when the result is true.
    return number(text.substr(0, x), first) && number(text.substr(x + 1), second);
}

// Parses into two throwaway numbers, so a refused text never reaches the settings. Options that
// carry this check can then call ParsePair again and ignore its result.
const CLI::Validator kPair(
    [](std::string& text) {
        std::int32_t a, b;
        return ParsePair(text, a, b) ? std::string() : "'" + text + "' is not of the form NxM";
    },
    "NxM");

// --obj WxH [--frames N]: N sprites of a GBA shape, which is the geometry
// tile 8x8, block W/8 x H/8, blocks N x 1.
void AddSpriteShape(CLI::App* command, Settings& s) {
    // The list in the help is built from the same table of shapes that the command offers, so the
    // two can't drift apart.
    std::string shapes;
    for (const SpriteShape& shape : SpriteShapes()) shapes += (shapes.empty() ? "" : ", ") + shape.Name();
    auto* obj = command->add_option_function<std::string>(
        "--obj",
        [&s](const std::string& text) {
            // The validator below has already accepted the text, so the lookup finds a shape. For
            // 32x64 the block becomes 4 columns by 8 rows of 8x8 tiles.
            const SpriteShape shape = *SpriteShapeNamed(text);
            s.TileW = s.TileH = 8;
            s.ColNum = static_cast<std::int32_t>(shape.width / 8);
            s.RowNum = static_cast<std::int32_t>(shape.height / 8);
            s.BlockRows = 1;
        },
        "sprites of this GBA shape (" + shapes + "), their tiles in one-dimensional order: the geometry tile 8x8, "
        "block W/8 x H/8");
    obj->check(CLI::Validator(
        [](std::string& text) {
            return SpriteShapeNamed(text) ? std::string() : "'" + text + "' is none of the twelve GBA sprite shapes";
        },
        "WxH"));
    // get_option throws when the name isn't registered yet, so --tile, --block and --blocks must
    // be added before this function is called. The exclusion keeps two options from setting the
    // same geometry fields, where the outcome would hang on their order.
    for (const char* name : {"--tile", "--block", "--blocks"}) obj->excludes(command->get_option(name));
    command
        ->add_option_function<std::int32_t>(
            "--frames",
            [&s](std::int32_t frames) {
                // With --obj 16x16 --frames 3 the picture is three blocks of 2 x 2 tiles in one
                // row. Without --frames, BlockCols keeps the value it had.
                s.BlockCols = frames;
                s.BlockRows = 1;
            },
            "with --obj: that many sprites one after another, drawn side by side (blocks N x 1)")
        ->needs(obj)
        ->check(CLI::PositiveNumber);
}

// The window's geometry fields straight into the settings, as
// --bpp N --tile WxH --block CxR --blocks CxR; the help names the captions
// that the messages use.
void AddGeometry(CLI::App* command, Settings& s) {
    const auto quoted = [](const char* caption) { return std::string("\"") + caption + "\""; };
    // Adds one NxM option whose halves land in two settings fields. The fields are captured by
    // reference, so the settings must outlive the parse; the default in the help is taken from
    // what they hold at registration.
    const auto pair = [&](const char* name, std::int32_t& first, std::int32_t& second, const std::string& help) {
        command
            ->add_option_function<std::string>(
                name, [&first, &second](const std::string& text) { ParsePair(text, first, second); }, help)
            ->check(kPair)
            ->default_str(std::to_string(first) + "x" + std::to_string(second));
    };
    command->add_option("--bpp", s.Bpp, "bits per pixel (" + quoted(caption::kBpp) + "); the palette is read at it too")
        ->capture_default_str();
    pair("--tile", s.TileW, s.TileH,
         "tile width x height in pixels (" + quoted(caption::kTileW) + " x " + quoted(caption::kTileH) + ")");
    pair("--block", s.ColNum, s.RowNum,
         "tiles per block, columns x rows (" + quoted(caption::kColNum) + " x " + quoted(caption::kRowNum) + ")");
    pair("--blocks", s.BlockCols, s.BlockRows,
         "blocks per picture, columns x rows (" + quoted(caption::kBlockCols) + " x " + quoted(caption::kBlockRows) +
             ")");
    // Last, because it looks up the three pair options by name to exclude them.
    AddSpriteShape(command, s);
}

// Shared by the three subcommands, so that they describe the palette sources in the same words.
constexpr const char* kPaletteHelp =
    "palette: a .plt, JASC-PAL .pal, GIMP .gpl, Adobe .act or .gbapal file, or rom:OFFSET / rom-lz:OFFSET / "
    "rom-packed:OFFSET (2^bpp GBA colours at the hexadecimal OFFSET of the ROM, plain, LZ77-packed, or packed in the "
    "codec its type byte names)";

void PrintPackedSize(std::uint32_t size) { std::printf("packed size: %u bytes\n", size); }

// Stores the run of a parsed subcommand in action; args outlive the parse.
template <class Args>
void OnRun(CLI::App* command, Action& action, std::shared_ptr<Args> args, void (*run)(Args&)) {
    // Two closures: the outer one runs at the end of the parse and only stores the inner one,
    // which does the work later. Each holds its own share of args, while action is held by
    // reference and must outlive the parse. As run is a plain function pointer, callers pass
    // lambdas without captures and name Args explicitly, since it can't be deduced from a lambda.
    command->callback([args, &action, run] { action = [args, run] { run(*args); }; });
}

// What export and import share: the ROM, the stream's offset, the palette,
// the picture file and the geometry.
struct PictureArgs {
    std::string rom, offset, palette, picture;
    Settings settings;
    bool dryRun = false;  // the import's alone
};

// Holds bare pointers and copies no text; the callers fill it with string literals.
struct PictureHelp {
    const char *command, *rom, *offset, *pictureName, *picture;
};

// The order of the add_option calls is the order of the arguments on the command line: ROM,
// OFFSET, PALETTE, then the picture. The returned command lets the caller add its own options.
CLI::App* AddPictureCommand(CLI::App& app, const char* name, PictureArgs& args, const PictureHelp& help) {
    auto* command = app.add_subcommand(name, help.command);
    command->add_option("ROM", args.rom, help.rom)->required();
    AddOffset(command, args.offset, help.offset);
    command->add_option("PALETTE", args.palette, kPaletteHelp)->required();
    command->add_option(help.pictureName, args.picture, help.picture)->required();
    AddGeometry(command, args.settings);
    // Row 3 means entries 48 to 63. The upper limit is checked here, but whether a row suits the
    // chosen --bpp is not.
    command
        ->add_option("--bank", args.settings.PaletteRow,
                     "palette row (\"" + std::string(caption::kPaletteRow) +
                         "\") at 4 bits per pixel and fewer: the picture uses entries N*16 to N*16+15")
        ->check(CLI::Range(0, kMaxPaletteRow))
        ->capture_default_str();
    return command;
}

// A palette file must open; rom:OFFSET reads the ROM the workspace holds.
void OpenPalette(Workspace& workspace, Settings& settings, CliUi& ui, const std::string& palette) {
    // The file is checked beforehand because the reading would otherwise fall back to a uniform
    // palette without failing.
    if (!IsRomPaletteSource(palette)) RequirePalette(palette);
    // A row past the first lies beyond the 2^bpp colours read at 4 bpp.
    Settings read = settings;
    // Row 3 needs entries 48 to 63, yet 4 bpp reads only 16 colours; 8 bpp reads 256 and covers
    // them. The change is made in a copy, so the picture itself is still handled at the caller's
    // depth.
    if (settings.PaletteRow > 0 && settings.Bpp <= 4) read.Bpp = 8;
    OpenPaletteCommand(workspace, read, ui);
}

// The ROM and the palette opened as the window opens them, its dialogs
// answered by the arguments.
Workspace OpenRomAndPalette(CliUi& ui, PictureArgs& args) {
    // Both paths are set before anything is opened, as the commands get their file names by asking
    // ui.
    ui.SetPath(FileDialog::OpenRom, args.rom);
    ui.SetPath(FileDialog::OpenPLT, args.palette);
    args.settings.GoOff = StripHexPrefix(args.offset);
    Workspace workspace = CommandWorkspace();
    // The ROM comes before the palette, since a rom:OFFSET palette is read from this workspace.
    // With --quantize the PALETTE argument must still be given but is not opened, so it need not
    // exist.
    RunOnRom(ui, args.rom, [&] { OpenRomCommand(workspace, ui); });
    // A palette made for the picture replaces the one named.
    if (!args.settings.Quantize) OpenPalette(workspace, args.settings, ui, args.palette);
    return workspace;
}

void RegisterExport(CLI::App& app, Action& action) {
    auto args = std::make_shared<PictureArgs>();
    auto* command = AddPictureCommand(
        app, "export", *args,
        {.command = "Draw the packed tiled pixel data at OFFSET of ROM into the picture OUTPUT: "
                    "an indexed PNG when its name ends in .png, else a BMP",
         .rom = "the file that holds the packed pixel data",
         .offset = "offset of the LZ77 stream header, hexadecimal",
         .pictureName = "OUTPUT",
         .picture = "picture file to write, .png or BMP"});
    AddTransparentOption(command, args->settings, "mark this index transparent in the PNG (tRNS)");
    AddCodecOption(command, args->settings.Codec);
    // The run gets the same args that the options filled, so a.settings already carries geometry,
    // bank and codec.
    OnRun<PictureArgs>(command, action, args, [](PictureArgs& a) {
        CliUi ui;
        ui.SetPath(FileDialog::SaveBMP, a.picture);
        Workspace workspace = OpenRomAndPalette(ui, a);
        // The size printed is the one the command reports for the packed stream, not the size of
        // the picture file.
        PrintPackedSize(ExportImageCommand(workspace, a.settings, ui).packedSize);
    });
}

void RegisterImport(CLI::App& app, Action& action) {
    auto args = std::make_shared<PictureArgs>();
    // Refers into the shared args, which the command's callback keeps alive, so the option
    // functions below may capture it by reference.
    Settings& s = args->settings;
    auto* command = AddPictureCommand(
        app, "import", *args,
        {.command = "Pack the BMP or PNG picture INPUT as tiled pixel data and write it into ROM at OFFSET, in place",
         .rom = "the file to write into",
         .offset = "where the LZ77 stream goes, hexadecimal",
         .pictureName = "INPUT",
         .picture = "BMP or PNG picture to read; an indexed PNG keeps its indices"});
    command->add_flag("--header", s.HeaderBox, "pack an inner header (00 and the size) before the pixel data");
    // The import keeps this choice in ZeroBox, while the pack command's option of the same name
    // sets PackNoZero.
    command->add_flag("--no-zero", s.ZeroBox, "pack without references of distance 1 (the no-zero option)");
    AddPackModes(command, s);
    AddCodecOption(command, s.Codec);
    // Kept as a pointer because --repoint below excludes it: one refuses a stream that outgrows
    // its place, the other moves it.
    auto* fit = command->add_flag("--fit", s.ImportFit,
                                  "refuse, writing nothing, when no LZ77 stream starts at OFFSET or the new stream "
                                  "would overwrite bytes after its end");
    command
        ->add_flag("--repoint", s.ImportRepoint,
                   "when the new stream outgrows the old one, move it to free space and rewrite every pointer to "
                   "OFFSET (see korvane-cli move)")
        ->excludes(fit);
    // The check lets only one or two hexadecimal digits through, so the value fits a byte and the
    // cast loses nothing: 0xFF, $FF and FF all give 255. The default_str is text for the help and
    // sets no value.
    command
        ->add_option_function<std::string>(
            "--fill", [&s](const std::string& text) { s.RepointFill = static_cast<std::uint8_t>(HexToInt(StripHexPrefix(text))); },
            "with --repoint: the byte free space is made of, and the old place is filled with, hexadecimal")
        ->check(CLI::Validator(
            [](std::string& text) {
                // A prefix without digits is left whole by StripHexPrefix, so 0x fails here on its
                // x and isn't taken for zero.
                const std::string digits = StripHexPrefix(text);
                if (digits.empty() || digits.size() > 2 ||
                    digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                    return "'" + text + "' is not a byte in hexadecimal (00 to FF)";
                return std::string();
            },
            "HH"))
        ->default_str("FF");
    command->add_flag("--expand", s.RepointExpand,
                      "with --repoint: when no free run holds the stream, append it at the end of the file");
    command->add_flag("--dry-run", args->dryRun, "pack and print the size, but write nothing");
    // As with --rounding, the membership check comes first, so ColorMatchNamed is asked only for a
    // name from the list.
    command
        ->add_option_function<std::string>(
            "--match", [&s](const std::string& mode) { s.Match = *ColorMatchNamed(mode); },
            "how a colour finds its palette entry: exact (all bits), gba (each channel at 5 bits) or nearest "
            "(the least distance at 5 bits)")
        ->check(CLI::IsMember({"exact", "gba", "nearest"}))
        ->default_str("exact");
    AddColourImportOptions(command, s);
    OnRun<PictureArgs>(command, action, args, [](PictureArgs& a) {
        CliUi ui;
        ui.SetPath(FileDialog::OpenBMP, a.picture);
        // dryRun acts through this answer alone: a dry run says no when the import asks its
        // question, and the size is printed all the same.
        ui.SetConfirmAnswer(!a.dryRun);
        Workspace workspace = OpenRomAndPalette(ui, a);
        const auto result = ImportImageCommand(workspace, a.settings, ui);
        PrintPackedSize(result->packedSize);
        // The second line appears only if the result carries a move.
        if (result->move) std::printf("%s\n", MovedLine(*result->move).c_str());
    });
}

void RegisterPalette(CLI::App& app, Action& action) {
    struct Args {
        std::string input, output, rom;
        Settings settings;
    };
    auto args = std::make_shared<Args>();
    auto* command = app.add_subcommand(
        "palette", "Read the palette INPUT and write its 2^bpp colours to OUTPUT, in the format of OUTPUT's "
                   "extension: .plt, .pal (JASC-PAL), .gpl, .act or .gbapal");
    // The added note is needed because this command has no ROM positional, unlike export and
    // import.
    command->add_option("INPUT", args->input, kPaletteHelp + std::string(" (with --rom)"))->required();
    command->add_option("OUTPUT", args->output, "palette file to write")->required();
    command->add_option("--bpp", args->settings.Bpp, "bits per pixel: 2^bpp colours are read and written")
        ->capture_default_str();
    command->add_option("--rom", args->rom, "the ROM file that rom:OFFSET and rom-lz:OFFSET read");
    AddRoundingOption(command, args->settings);
    OnRun<Args>(command, action, args, [](Args& a) {
        CliUi ui;
        ui.SetPath(FileDialog::OpenPLT, a.input);
        ui.SetPath(FileDialog::SavePLT, a.output);
        Workspace workspace = CommandWorkspace();
        // --rom matters only when INPUT names a place in a ROM; with a palette file it is ignored
        // and no ROM is opened. A missing --rom is reported before any file is touched.
        if (IsRomPaletteSource(a.input)) {
            if (a.rom.empty()) throw korvane::Error(a.input + " reads the palette from a ROM: give it with --rom ROM");
            ui.SetPath(FileDialog::OpenRom, a.rom);
            RunOnRom(ui, a.rom, [&] { OpenRomCommand(workspace, ui); });
        }
        OpenPalette(workspace, a.settings, ui, a.input);
        // Saves what OpenPalette has just put into the workspace, so the two calls can't change
        // places. The output path comes from the SavePLT answer set above.
        SavePaletteCommand(workspace, ui, a.settings.ChannelRounding);
    });
}

}  // namespace

// An empty wanted.only registers all three; otherwise at most the named one is set up, which
// spares a short run the cost of the others.
void RegisterImageCommands(CLI::App& app, Action& action, Wanted wanted) {
    if (wanted("export")) RegisterExport(app, action);
    if (wanted("import")) RegisterImport(app, action);
    if (wanted("palette")) RegisterPalette(app, action);
}

}  // namespace korvane::cli

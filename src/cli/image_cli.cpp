#include <cstdio>
#include <memory>
#include <string>

#include "app/commands.h"
#include "cli/cli_common.h"
#include "cli/cli_ui.h"

namespace korvane::cli {

namespace {

// The window's geometry fields, given as --bpp N --tile WxH --block CxR --blocks CxR.
struct Geometry {
    int bpp = 8;
    std::string tile = "8x8", block = "8x8", blocks = "1x1";
};

// "CxR" as two decimal numbers; the command itself refuses values below 1.
bool ParsePair(const std::string& text, std::int32_t& first, std::int32_t& second) {
    const auto x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    auto number = [](const std::string& part, std::int32_t& out) {
        if (part.empty() || part.size() > 11) return false;
        std::size_t used = 0;
        long long value;
        try {
            value = std::stoll(part, &used, 10);
        } catch (...) {
            return false;
        }
        if (used != part.size() || value < INT32_MIN || value > INT32_MAX) return false;
        out = static_cast<std::int32_t>(value);
        return true;
    };
    return number(text.substr(0, x), first) && number(text.substr(x + 1), second);
}

const CLI::Validator kPair(
    [](std::string& text) {
        std::int32_t a, b;
        return ParsePair(text, a, b) ? std::string() : "'" + text + "' is not of the form NxM";
    },
    "NxM");

void AddGeometry(CLI::App* command, Geometry& g) {
    command->add_option("--bpp", g.bpp, "bits per pixel; the palette is read at it too")->capture_default_str();
    command->add_option("--tile", g.tile, "tile width x height in pixels")->check(kPair)->capture_default_str();
    command->add_option("--block", g.block, "tiles per block, columns x rows")->check(kPair)->capture_default_str();
    command->add_option("--blocks", g.blocks, "blocks per picture, columns x rows")->check(kPair)->capture_default_str();
}

Settings SettingsOf(const Geometry& g, const std::string& offset) {
    Settings s;
    s.Bpp = g.bpp;
    ParsePair(g.tile, s.TileW, s.TileH);
    ParsePair(g.block, s.ColNum, s.RowNum);
    ParsePair(g.blocks, s.BlockCols, s.BlockRows);
    s.GoOff = StripHexPrefix(offset);
    return s;
}

void PrintPackedSize(std::uint32_t size) { std::printf("packed size: %u bytes\n", size); }

}  // namespace

void RegisterImageCommands(CLI::App& app, Action& action) {
    {
        struct Args {
            std::string rom, offset, palette, output;
            Geometry geometry;
        };
        auto args = std::make_shared<Args>();
        auto* exportCommand =
            app.add_subcommand("export", "Draw the packed tiled pixel data at OFFSET of ROM into the BMP picture OUTPUT");
        exportCommand->add_option("ROM", args->rom, "the file that holds the packed pixel data")->required();
        exportCommand->add_option("OFFSET", args->offset, "offset of the LZ77 stream header, hexadecimal")->required();
        exportCommand->add_option("PALETTE", args->palette, "palette file (.plt)")->required();
        exportCommand->add_option("OUTPUT", args->output, "BMP file to write")->required();
        AddGeometry(exportCommand, args->geometry);
        exportCommand->callback([args, &action] {
            action = [args] {
                CliUi ui;
                ui.SetPath(FileDialog::OpenRom, args->rom);
                ui.SetPath(FileDialog::OpenPLT, args->palette);
                ui.SetPath(FileDialog::SaveBMP, args->output);
                const Settings settings = SettingsOf(args->geometry, args->offset);
                Workspace workspace;
                OpenRomCommand(workspace, ui);
                OpenPaletteCommand(workspace, settings, ui);
                PrintPackedSize(ExportImageCommand(workspace, settings, ui).packedSize);
            };
        });
    }
    {
        struct Args {
            std::string rom, offset, palette, input;
            Geometry geometry;
            bool header = false, noZero = false, dryRun = false;
        };
        auto args = std::make_shared<Args>();
        auto* importCommand = app.add_subcommand(
            "import", "Pack the BMP picture INPUT as tiled pixel data and write it into ROM at OFFSET, in place");
        importCommand->add_option("ROM", args->rom, "the file to write into")->required();
        importCommand->add_option("OFFSET", args->offset, "where the LZ77 stream goes, hexadecimal")->required();
        importCommand->add_option("PALETTE", args->palette, "palette file (.plt)")->required();
        importCommand->add_option("INPUT", args->input, "BMP picture to read")->required();
        AddGeometry(importCommand, args->geometry);
        importCommand->add_flag("--header", args->header, "pack an inner header (00 and the size) before the pixel data");
        importCommand->add_flag("--no-zero", args->noZero, "pack without references of distance 1 (the no-zero option)");
        importCommand->add_flag("--dry-run", args->dryRun, "pack and print the size, but write nothing");
        importCommand->callback([args, &action] {
            action = [args] {
                CliUi ui;
                ui.SetPath(FileDialog::OpenRom, args->rom);
                ui.SetPath(FileDialog::OpenPLT, args->palette);
                ui.SetPath(FileDialog::OpenBMP, args->input);
                ui.SetConfirmAnswer(!args->dryRun);
                Settings settings = SettingsOf(args->geometry, args->offset);
                settings.HeaderBox = args->header;
                settings.ZeroBox = args->noZero;
                Workspace workspace;
                OpenRomCommand(workspace, ui);
                OpenPaletteCommand(workspace, settings, ui);
                const auto result = ImportImageCommand(workspace, settings, ui);
                PrintPackedSize(result->packedSize);
            };
        });
    }
}

}  // namespace korvane::cli

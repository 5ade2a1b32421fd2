#include <memory>

#include "app/commands.h"
#include "cli/cli_common.h"
#include "cli/cli_ui.h"

namespace korvane::cli {

std::string StripHexPrefix(const std::string& text) {
    // A prefix without digits stays, so that it is refused rather than read as 0.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return text.substr(2);
    if (text.size() > 1 && text[0] == '$') return text.substr(1);
    return text;
}

void RegisterLzCommands(CLI::App& app, Action& action) {
    {
        struct Args {
            std::string rom, offset, output;
        };
        auto args = std::make_shared<Args>();
        auto* unpack = app.add_subcommand("unpack", "Decode the LZ77 stream at OFFSET of ROM into OUTPUT");
        unpack->add_option("ROM", args->rom, "the file that holds the stream")->required();
        unpack->add_option("OFFSET", args->offset, "offset of the stream header, hexadecimal")->required();
        unpack->add_option("OUTPUT", args->output, "file to write the decoded bytes to")->required();
        unpack->callback([args, &action] {
            action = [args] {
                CliUi ui;
                ui.SetPath(FileDialog::SaveData, args->output);
                Workspace workspace;
                workspace.RomFileName = args->rom;
                Settings settings;
                settings.GoOff = StripHexPrefix(args->offset);
                UnpackCommand(workspace, settings, ui);
            };
        });
    }
    {
        struct Args {
            std::string rom, offset, size, output;
            bool header = false;
        };
        auto args = std::make_shared<Args>();
        auto* pack = app.add_subcommand("pack", "Pack SIZE bytes at OFFSET of ROM into an LZ77 stream file OUTPUT");
        pack->add_option("ROM", args->rom, "the file that holds the region")->required();
        pack->add_option("OFFSET", args->offset, "start of the region, hexadecimal")->required();
        pack->add_option("SIZE", args->size, "size of the region in bytes, hexadecimal")->required();
        pack->add_option("OUTPUT", args->output, "file to write the stream to")->required();
        pack->add_flag("--header", args->header, "pack an inner header (00 and the size) before the region");
        pack->callback([args, &action] {
            action = [args] {
                CliUi ui;
                ui.SetPath(FileDialog::OpenRom, args->rom);
                ui.SetPath(FileDialog::SaveData, args->output);
                Workspace workspace;
                OpenRomCommand(workspace, ui);
                Settings settings;
                settings.GoOff = StripHexPrefix(args->offset);
                settings.EditLZ = StripHexPrefix(args->size);
                settings.HeaderBox = args->header;
                PackCommand(workspace, settings, ui);
            };
        });
    }
}

}  // namespace korvane::cli

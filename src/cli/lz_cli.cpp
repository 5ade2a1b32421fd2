/*
 * Registers and runs unpack and pack, and holds helpers that other subcommands share: reading
 * hexadecimal arguments, opening a ROM or checking a palette, and adding the packing and codec
 * options. A pack reaches RunPack by two ways, through the parser or through TakePlainPack, and
 * both fill the same PackArgs. Either way the work is only stored in action and runs after the
 * command line has been dealt with. A finished command hands its workspace to KeepUntilExit as its
 * last step.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "app/commands.h"
#include "app/files.h"
#include "cli/cli_common.h"
#include "io/input_file.h"
#include "lz77/format.h"
#include "text/error.h"
#include "text/hex_text.h"

namespace korvane::cli {

// 0x1F0 and $1F0 both give 1F0. The digits themselves are not checked here; that is left to
// whoever converts the result.
std::string StripHexPrefix(const std::string& text) {
    // A prefix without digits stays, so that it is refused rather than read as 0.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return text.substr(2);
    if (text.size() > 1 && text[0] == '$') return text.substr(1);
    return text;
}

// Follows the parser's convention for validators: an empty result accepts the text, anything else
// is the message shown. The text is left unchanged, prefix included, so StreamSizeOf strips it
// again.
std::string CheckStreamSize(std::string& text) {
    if (text.empty()) return "the size is empty: give it as a hexadecimal number";
    try {
        // The number comes back signed, so a negative value is refused before the cast to
        // unsigned. An Error from the conversion becomes the validator's message instead of
        // leaving the parser as an exception.
        const std::int32_t value = HexToInt(StripHexPrefix(text));
        if (value < 0 || static_cast<std::uint32_t>(value) > kMaxDecodedSize)
            return "'" + text + "' is larger than FFFFFF, the largest size a stream header holds";
    } catch (const Error& e) {
        return e.what();
    }
    return {};
}

std::string CheckWholeNumber(std::string& text, unsigned long long most) {
    // Ten digits at most keep the value far inside 64 bits, so stoull can't overflow. Signs and
    // spaces fail the digit test, and eleven characters are refused even with leading zeros.
    const bool digits = !text.empty() && text.size() <= 10 && text.find_first_not_of("0123456789") == std::string::npos;
    // The conversions run only if the digit test passed, as stoull would throw on empty text.
    if (!digits || std::stoull(text) < 1 || std::stoull(text) > most)
        return "'" + text + "' is not a whole number from 1 to " + std::to_string(most);
    return {};
}

// Expects text that CheckStreamSize has accepted: FFFFFF gives 16777215, while a negative result
// would turn into a huge size in the cast.
std::uint32_t StreamSizeOf(const std::string& text) {
    return static_cast<std::uint32_t>(HexToInt(StripHexPrefix(text)));
}

void AddOffset(CLI::App* command, std::string& value, const std::string& help, const char* name) {
    // Only emptiness is checked at parse time; wrong digits come to light when the command
    // converts the text. The validator keeps the name pointer and not a copy, so name must be a
    // literal or live as long as the command.
    command->add_option(name, value, help)
        ->required()
        ->check(CLI::Validator(
            [name](std::string& text) {
                return text.empty() ? std::string(name) + " is empty: give it as a hexadecimal number" : std::string();
            },
            ""));
}

void RunOnRom(CliUi& ui, const std::string& rom, const std::function<void()>& step) {
    try {
        step();
    } catch (const Error& e) {
        // Once the ROM has been read whole, the error may concern something else, such as the
        // output, so it passes on unchanged. Before that, the ROM's name is put in front.
        if (ui.RomRead()) throw;
        throw Error(rom + ": " + e.what());
    }
}

Workspace OpenRom(CliUi& ui, const std::string& rom) {
    ui.SetPath(FileDialog::OpenRom, rom);
    Workspace workspace = CommandWorkspace();
    RunOnRom(ui, rom, [&] { OpenRomCommand(workspace, ui); });
    return workspace;
}

void RequirePalette(const std::string& palette) {
    // Looked at, not opened: the reading opens it once, and a FIFO would
    // keep an opening waiting for its writer.
    struct stat st {};
    // stat follows links, so a link to a regular file passes. The kind is tested before the read
    // permission, so a directory is reported as not being a file.
    if (::stat(palette.c_str(), &st) != 0) throw Error(palette + ": " + IoErrorMessage(errno, palette));
    const FileKind kind = FileKindOf(st.st_mode);
    if (kind != FileKind::Regular) throw Error(CannotOpenFileMessage(palette, NotAFileReason(kind)));
    if (::access(palette.c_str(), R_OK) != 0) throw Error(palette + ": " + IoErrorMessage(errno, palette));
}

void AddPackModes(CLI::App* command, Settings& settings) {
    command->add_flag("--vram", settings.VramSafe,
                      "pack without references of distance 1, safe for the BIOS's decoder into video memory");
    command->add_flag("--optimal", settings.Optimal,
                      "pack into the smallest stream the format allows (with --vram or --no-zero: under their "
                      "limits), slower than the default greedy packing");
}

void AddCodecOption(CLI::App* command, CodecChoice& codec) {
    // The accepted names come from the codec table plus auto, so a codec added there is accepted
    // at once; the list in the help is written by hand. The validator keeps its own copy of names,
    // which may therefore be a local.
    std::vector<std::string> names;
    for (const CodecInfo& info : Codecs()) names.emplace_back(info.name);
    names.emplace_back("auto");
    command
        ->add_option_function<std::string>(
            "--codec", [&codec](const std::string& name) { codec = ParseCodecChoice(name); },
            "the stream's format: lz10 (the default), lz11, huff4, huff8, rle, diff8, diff16, raw, or auto (the type "
            "byte at OFFSET names it)")
        ->check(CLI::IsMember(names));
}

namespace {

// Filled either by the parser or by TakePlainPack, so a plain pack runs with the defaults of
// Settings.
struct PackArgs {
    std::string rom, offset, size, output;
    Settings settings;
};

void RunPack(PackArgs& args) {
    CliUi ui;
    ui.SetPath(FileDialog::OpenRom, args.rom);
    ui.SetPath(FileDialog::SaveData, args.output);
    Workspace workspace = CommandWorkspace();
    RunOnRom(ui, args.rom, [&] { OpenRomCommand(workspace, ui); });
    // Where the greedy pack may use threads (from 64 KiB on); the optimal
    // one's memory is bounded, and blocks kept would add to its peak.
    if (workspace.RomSize >= (64 << 10) && !args.settings.Optimal) KeepFreedBlocks();
    Settings& settings = args.settings;
    // The offset and the size stay text, as in the window's fields; only their prefixes are taken
    // off.
    settings.GoOff = StripHexPrefix(args.offset);
    settings.EditLZ = StripHexPrefix(args.size);
    const auto size = PackCommand(workspace, settings, ui);
    // Its one line goes out when main flushes, with no look at what standard
    // output is (two system calls) that the C library's own buffer takes.
    static char line[256];
    // setvbuf must come before the first output to the stream. The buffer is static because stdout
    // still uses it after this function has returned, and the one line, at most 40 characters,
    // fits with room to spare.
    std::setvbuf(stdout, line, _IOFBF, sizeof line);
    std::printf("packed size: %zu bytes\n", *size);
    KeepUntilExit(std::move(workspace));
}

}  // namespace

bool TakePlainPack(int argc, char** argv, Action& action) {
    // Exactly what the parser makes of them: four positionals, none of
    // which it could take for an option, and no empty OFFSET or SIZE.
    if (argc != 6 || std::string_view(argv[1]) != "pack") return false;
    // An argument that starts with a dash could be an option, so it goes to the parser, even if it
    // is a file name. An empty ROM or OUTPUT passes this loop, as its first character is the
    // terminator.
    for (int i = 2; i < argc; ++i)
        if (argv[i][0] == '-') return false;
    if (argv[3][0] == '\0' || argv[4][0] == '\0') return false;
    // The strings are copied from argv unchecked beyond this; bad digits are met in RunPack, just
    // as after a parse.
    auto args = std::make_shared<PackArgs>();
    args->rom = argv[2];
    args->offset = argv[3];
    args->size = argv[4];
    args->output = argv[5];
    action = [args] { RunPack(*args); };
    return true;
}

void RegisterLzCommands(CLI::App& app, Action& action, Wanted wanted) {
    if (wanted("unpack")) {
        struct Args {
            std::string rom, offset, output;
            CodecChoice codec;
        };
        auto args = std::make_shared<Args>();
        auto* unpack = app.add_subcommand("unpack", "Decode the LZ77 stream at OFFSET of ROM into OUTPUT");
        unpack->add_option("ROM", args->rom, "the file that holds the stream")->required();
        AddOffset(unpack, args->offset, "offset of the stream header, hexadecimal");
        unpack->add_option("OUTPUT", args->output, "file to write the decoded bytes to")->required();
        AddCodecOption(unpack, args->codec);
        // Unlike RunPack, this opens no ROM through a dialog: the file's name goes into the
        // workspace and UnpackCommand does the reading.
        unpack->callback([args, &action] {
            action = [args] {
                CliUi ui;
                ui.SetPath(FileDialog::SaveData, args->output);
                Workspace workspace = CommandWorkspace();
                workspace.RomFileName = args->rom;
                Settings settings;
                settings.GoOff = StripHexPrefix(args->offset);
                settings.Codec = args->codec;
                std::optional<std::size_t> size;
                // A failure leaves RunOnRom as an exception, so size is dereferenced below only
                // after UnpackCommand has returned.
                RunOnRom(ui, args->rom, [&] { size = UnpackCommand(workspace, settings, ui); });
                std::printf("unpacked size: %zu bytes\n", *size);
                KeepUntilExit(std::move(workspace));
            };
        });
    }
    if (wanted("pack")) {
        auto args = std::make_shared<PackArgs>();
        auto* pack = app.add_subcommand("pack", "Pack SIZE bytes at OFFSET of ROM into an LZ77 stream file OUTPUT");
        pack->add_option("ROM", args->rom, "the file that holds the region")->required();
        AddOffset(pack, args->offset, "start of the region, hexadecimal");
        // The size shares the offset's check for empty text; passing SIZE puts the right name into
        // the message.
        AddOffset(pack, args->size, "size of the region in bytes, hexadecimal", "SIZE");
        pack->add_option("OUTPUT", args->output, "file to write the stream to")->required();
        pack->add_flag("--header", args->settings.HeaderBox, "pack an inner header (00 and the size) before the region");
        pack->add_flag("--no-zero", args->settings.PackNoZero,
                       "pack without references of distance 1 (the no-zero option)");
        AddPackModes(pack, args->settings);
        AddCodecOption(pack, args->settings.Codec);
        pack->callback([args, &action] { action = [args] { RunPack(*args); }; });
    }
}

}  // namespace korvane::cli

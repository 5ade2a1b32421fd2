// korvane-cli: the menu commands of Korvane for scripts.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "cli/cli_common.h"
#include "text/error.h"

namespace {

void RegisterCommands(CLI::App& app, korvane::cli::Action& action, korvane::cli::Wanted wanted) {
    korvane::cli::RegisterLzCommands(app, action, wanted);
    korvane::cli::RegisterImageCommands(app, action, wanted);
    korvane::cli::RegisterScanCommand(app, action, wanted);
    korvane::cli::RegisterUndoCommand(app, action, wanted);
    korvane::cli::RegisterRecoverCommand(app, action, wanted);
    korvane::cli::RegisterColourCommands(app, action, wanted);
    korvane::cli::RegisterMapCommands(app, action, wanted);
    korvane::cli::RegisterRelocateCommands(app, action, wanted);
    korvane::cli::RegisterProjectCommands(app, action, wanted);
}

// Prints the help or the version (CLI::App::exit), which go by the standard
// streams that cli11.h leaves unbuilt until here.
int Exit(const CLI::App& app, const CLI::Error& e) {
    const std::ios_base::Init streams;
    return app.exit(e);
}

void PrintError(const std::string& text) { std::fputs(text.c_str(), stderr); }

// Reads the command line into action and the subcommand's name: -1 then,
// else the code to exit with (help, version, a usage error).
int ParseCommandLine(int argc, char** argv, korvane::cli::Action& action, std::string& command) {
    // Never destroyed: taking the parser apart again at exit was a twentieth
    // of a short run, for memory the exit frees anyway. A static, so that a
    // leak checker still sees it held.
    static CLI::App* const parser =
        new CLI::App{"korvane-cli: LZ77 streams and tiled graphics of GBA ROM images and other binary files.\n"
                     "Offsets and sizes are hexadecimal, with or without a leading 0x or $.",
                     "korvane-cli"};
    CLI::App& app = *parser;
    app.set_version_flag("--version", "korvane-cli " KORVANE_VERSION);
    app.require_subcommand(1);
    // A run sets up only the subcommand it names, or none for a lone
    // --version: setting up the options of them all was a tenth of a short
    // run. Anything else (help, a typo) sees them all.
    const std::string_view first = argc > 1 ? argv[1] : "";
    if (argc != 2 || first != "--version") {
        RegisterCommands(app, action, {first});
        if (std::as_const(app).get_subcommands(nullptr).empty()) RegisterCommands(app, action, {});
    }

    // Named here: the parser itself only says that a subcommand is required.
    if (argc > 1 && argv[1][0] != '-') {
        const std::string name = argv[1];
        const auto known = app.get_subcommands([&name](const CLI::App* sub) { return sub->check_name(name); });
        if (known.empty()) {
            PrintError("korvane-cli: unknown subcommand '" + name + "'\n\n" + app.help());
            return 2;
        }
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return Exit(app, e);
    } catch (const CLI::CallForAllHelp& e) {
        return Exit(app, e);
    } catch (const CLI::CallForVersion& e) {
        return Exit(app, e);
    } catch (const CLI::ParseError& e) {
        // The message, then the usage of the subcommand it concerns.
        const CLI::App* about = &app;
        for (const CLI::App* sub : app.get_subcommands()) about = sub;
        PrintError("korvane-cli: " + std::string(e.what()) + "\n\n" +
                   (about == &app ? app.help() : about->help("korvane-cli")));
        return 2;
    }
    const auto commands = app.get_subcommands();
    if (!commands.empty()) command = commands.front()->get_name();
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    korvane::cli::Action action;
    std::string command;
    if (korvane::cli::TakePlainPack(argc, argv, action))
        command = "pack";
    else if (const int code = ParseCommandLine(argc, argv, action, command); code >= 0)
        return code;

    try {
        if (action) action();
    } catch (const std::bad_alloc&) {
        // Said by what ran out, not by the library's name for it.
        std::fprintf(stderr, "korvane-cli: Out of memory: the %s command needs more memory than there is\n",
                     command.c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvane-cli: %s\n", e.what());
        return 1;
    }
    // What a script reads from us must have arrived.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "korvane-cli: Cannot write to standard output\n");
        return 1;
    }
    return 0;
}

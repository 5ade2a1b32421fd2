// korvane-cli: the menu commands of Korvane for scripts.
#include <cstdio>
#include <exception>
#include <iostream>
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

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"korvane-cli: LZ77 streams and tiled graphics of GBA ROM images and other binary files.\n"
                 "Offsets and sizes are hexadecimal, with or without a leading 0x or $.",
                 "korvane-cli"};
    app.set_version_flag("--version", "korvane-cli " KORVANE_VERSION);
    app.require_subcommand(1);
    korvane::cli::Action action;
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
            std::cerr << "korvane-cli: unknown subcommand '" << name << "'\n\n" << app.help();
            return 2;
        }
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // The message, then the usage of the subcommand it concerns.
        const CLI::App* about = &app;
        for (const CLI::App* sub : app.get_subcommands()) about = sub;
        std::cerr << "korvane-cli: " << e.what() << "\n\n" << (about == &app ? app.help() : about->help("korvane-cli"));
        return 2;
    }

    try {
        if (action) action();
    } catch (const std::bad_alloc&) {
        // Said by what ran out, not by the library's name for it.
        const auto commands = app.get_subcommands();
        std::fprintf(stderr, "korvane-cli: Out of memory: the %s command needs more memory than there is\n",
                     commands.empty() ? "" : commands.front()->get_name().c_str());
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

/*
 * Adds the undo and recover subcommands, which take back an import into a ROM file. Parsing only
 * stores a closure in action; the ROM is touched when that closure is called. The closure builds a
 * workspace around the ROM name, runs the command and turns the JournalAction it returns into one
 * printed line.
 */
#include <cstdio>
#include <memory>
#include <string>

#include "app/commands.h"
#include "cli/cli_common.h"
#include "cli/cli_ui.h"

namespace korvane::cli {

void RegisterUndoCommand(CLI::App& app, Action& action, Wanted wanted) {
    // A name that wanted refuses is never added to app, so its parser does not know the
    // subcommand.
    if (!wanted("undo")) return;
    // The option writes into this string after the function has returned. Both lambdas hold a copy
    // of the pointer, which keeps the string alive until the stored action has run.
    auto rom = std::make_shared<std::string>();
    auto* undo = app.add_subcommand(
        "undo", "Put ROM back as it was before its newest import not yet undone; run again to go further back");
    undo->add_option("ROM", *rom, "the file an import wrote into")->required();
    // action is captured by reference, so it must outlive the parsing that fires this callback.
    undo->callback([rom, &action] {
        action = [rom] {
            CliUi ui;
            Workspace workspace = CommandWorkspace();
            workspace.RomFileName = *rom;
            const JournalAction done = UndoImportCommand(workspace, ui);
            const bool interrupted = done.kind == JournalAction::Kind::RolledBack;
            std::printf("%s of %llu bytes at 0x%llX; file size: %llu bytes\n",
                        interrupted ? "rolled back: the interrupted import" : "undone: the import",
                        static_cast<unsigned long long>(done.length), static_cast<unsigned long long>(done.position),
                        static_cast<unsigned long long>(done.size));
        };
    });
}

void RegisterRecoverCommand(CLI::App& app, Action& action, Wanted wanted) {
    if (!wanted("recover")) return;
    auto rom = std::make_shared<std::string>();
    auto* recover = app.add_subcommand(
        "recover", "Take back an import into ROM, or finish an undo, that a crash or a kill cut short");
    recover->add_option("ROM", *rom, "the file an import or undo was writing")->required();
    recover->callback([rom, &action] {
        action = [rom] {
            CliUi ui;
            Workspace workspace = CommandWorkspace();
            workspace.RomFileName = *rom;
            const JournalAction done = RecoverCommand(workspace, ui);
            // None leaves before the line below, as there is no range to report.
            if (done.kind == JournalAction::Kind::None) {
                std::printf("nothing to recover\n");
                return;
            }
            // Any kind other than UndoFinished that gets here reads as a rolled back import.
            std::printf("%s of %llu bytes at 0x%llX; file size: %llu bytes\n",
                        done.kind == JournalAction::Kind::UndoFinished
                            ? "finished: the interrupted undo of the import"
                            : "rolled back: the interrupted import",
                        static_cast<unsigned long long>(done.length), static_cast<unsigned long long>(done.position),
                        static_cast<unsigned long long>(done.size));
        };
    });
}

}  // namespace korvane::cli

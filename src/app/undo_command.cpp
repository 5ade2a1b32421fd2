#include "app/commands.h"
#include "app/files.h"

namespace korvane {

JournalAction UndoImportCommand(Workspace& workspace, UserInterface& ui) {
    // Not through LoadRom first: its recovery would take back an interrupted
    // import, and this undo would then take back the one before it as well.
    ReleaseRomMap(workspace);
    const JournalAction action = UndoRomImport(workspace.RomFileName);
    LoadRom(workspace, ui);
    return action;
}

}  // namespace korvane

#include "app/commands.h"
#include "app/files.h"
#include "text/error.h"

namespace korvane {

JournalAction UndoImportCommand(Workspace& workspace, UserInterface& ui) {
    // Not through LoadRom first: its recovery would take back an interrupted
    // import, and this undo would then take back the one before it as well.
    ReleaseRomMap(workspace);
    const JournalAction action = UndoRomImport(workspace.RomFileName);
    LoadRom(workspace, ui);
    return action;
}

JournalAction RecoverCommand(Workspace& workspace, UserInterface& ui) {
    ReleaseRomMap(workspace);
    // A path that cannot be opened is named by the reading that follows.
    const JournalAction action = RecoverRomFile(workspace.RomFileName);
    if (action.kind == JournalAction::Kind::Kept) throw Error(KeptRecordMessage(action, workspace.RomFileName));
    LoadRom(workspace, ui);
    return action;
}

}  // namespace korvane

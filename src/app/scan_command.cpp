#include "app/scan_command.h"

namespace korvane {

ScanResult ScanCommand(Workspace& workspace, const ScanOptions& options, UserInterface& ui,
                       const ScanControl& control) {
    CheckScanOptions(options);
    LoadRom(workspace, ui);
    return ReadRomImage(workspace, [&] { return ScanStreams(workspace.RomImage(), options, control); });
}

}  // namespace korvane

#include "app/scan_command.h"

namespace korvane {

ScanResult ScanCommand(Workspace& workspace, const ScanOptions& options, UserInterface& ui,
                       const ScanControl& control) {
    CheckScanOptions(options);
    LoadRom(workspace, ui);
    // What the scan has gone past is let go, so that a large file costs no
    // more memory than the part being read.
    ScanControl forgetting = control;
    forgetting.doneWith = [&workspace](std::uint64_t from, std::uint64_t to) {
        ForgetRomImage(workspace, static_cast<std::size_t>(from), static_cast<std::size_t>(to));
    };
    return ReadRomImage(workspace, [&] { return ScanStreams(workspace.RomImage(), options, forgetting); });
}

}  // namespace korvane

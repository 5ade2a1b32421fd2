// The stream search as a command, for the window's search and korvane-cli
// scan alike.
#pragma once

#include "app/user_interface.h"
#include "app/workspace.h"
#include "scan/stream_scan.h"

namespace korvane {

// "Поиск LZ77-потоков": refuses options that allow nothing (Error, before
// the file is touched), reads the ROM file again as every command does
// (LoadRom: an interrupted import taken back first, the file read once),
// then scans its image with control's threads, progress and stop, letting
// go of the pages it has gone past. A file cut or rewritten meanwhile is an
// Error (ReadRomImage), never a partial list.
ScanResult ScanCommand(Workspace& workspace, const ScanOptions& options, UserInterface& ui,
                       const ScanControl& control = {});

}  // namespace korvane

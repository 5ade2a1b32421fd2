// The project commands over the open ROM: every stream into a folder of
// pictures and a manifest (project/project.h), and the ROM built back from
// the folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/user_interface.h"
#include "app/workspace.h"
#include "project/project.h"

namespace korvane {

struct DumpRequest {
    std::filesystem::path folder;
    DumpOptions options;      // options.palette as given; the manifest names it from the folder
    bool update = false;      // add to the folder's manifest instead of refusing it
};

struct DumpOutcome {
    std::size_t pictures = 0;  // picture files written
    std::size_t entries = 0;   // entries the manifest now holds
    std::size_t found = 0;     // streams the scan found
};

// "Выгрузить все изображения…": the folder is made when missing; one that
// holds a manifest is refused unless update. The pictures are written
// before the manifest, so that a manifest never names a picture not yet
// there. Throws Error.
DumpOutcome DumpProjectCommand(const Workspace& workspace, UserInterface& ui, const DumpRequest& request);

struct BuildRequest {
    std::filesystem::path folder;
    bool repoint = false;  // move the streams that grew, rewriting their pointers
    bool fit = false;      // refuse the whole build when a stream would not keep to its slot
    bool dryRun = false;   // tell what would change, write nothing
    unsigned threads = 0;
    Relocator relocate = MoveIntoFreeSpace;
};

struct BuiltPicture {
    std::string file;
    std::uint32_t offset = 0;                // where it was
    std::uint32_t packed = 0;                // the new stream's bytes
    std::optional<std::uint32_t> oldPacked;  // the old stream's, when one was there
    std::optional<std::uint32_t> movedTo;    // --repoint
};

struct BuildOutcome {
    std::vector<BuiltPicture> changed;
    std::size_t unchanged = 0;
    bool written = false;
};

// "Собрать из папки…": reads every picture of the folder's manifest, packs
// the ones whose bytes the ROM does not hold, asks once (the list in the
// question) and writes them all as one journal record, then the manifest
// with their new fingerprints, sizes and places, and reads the ROM again.
// Nothing changed, a dry run or the answer No: nothing is written at all.
BuildOutcome BuildProjectCommand(Workspace& workspace, UserInterface& ui, const BuildRequest& request);

// The line korvane-cli prints and the window lists for a changed picture.
std::string BuiltPictureLine(const BuiltPicture& picture);

}  // namespace korvane

// Stand-ins until the picture commands are built.
#include "app/commands.h"
#include "text/error.h"

namespace korvane {

void OpenPaletteCommand(Workspace&, const Settings&, UserInterface&) { throw Error("Not built yet"); }
ExportResult ExportImageCommand(const Workspace&, const Settings&, UserInterface&) { throw Error("Not built yet"); }
ImportResult InsertImage(Workspace&, const Settings&, UserInterface&, const std::filesystem::path&) {
    throw Error("Not built yet");
}
std::optional<ImportResult> ImportImageCommand(Workspace&, const Settings&, UserInterface&) {
    throw Error("Not built yet");
}

}  // namespace korvane

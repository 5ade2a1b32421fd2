#include <vector>

#include "app/commands.h"
#include "app/files.h"
#include "lz77/decoder.h"
#include "lz77/encoder.h"
#include "lz77/format.h"
#include "text/error.h"
#include "text/hex_text.h"

namespace korvane {

void OpenRomCommand(Workspace& workspace, UserInterface& ui) {
    auto path = ui.AskFileName(FileDialog::OpenRom);
    if (!path) return;
    workspace.RomFileName = *path;
    LoadRom(workspace, ui);
    ui.EnableMenuItem(MenuItem::MOpenPLT);
}

std::optional<std::size_t> UnpackCommand(Workspace& workspace, const Settings& settings,
                                         UserInterface& ui) {
    // Always the file as it is on disk now, an import's writing included.
    LoadRom(workspace, ui);
    const std::int32_t offset = HexToInt(settings.GoOff);
    const std::vector<std::uint8_t> output = UnpackLZ(workspace.RomData, offset);
    auto path = ui.AskFileName(FileDialog::SaveData);
    if (!path) return std::nullopt;
    WriteFileWhole(*path, {output}, workspace.RomFileName);
    return output.size();
}

std::optional<std::size_t> PackCommand(Workspace& workspace, const Settings& settings,
                                       UserInterface& ui) {
    workspace.ImageOffset = HexToInt(settings.GoOff);
    const std::int32_t size = HexToInt(settings.EditLZ);
    const std::int64_t offset = workspace.ImageOffset;

    if (offset < 0 || size < 0 || offset + size > workspace.RomSize)
        throw Error("The region of " + IntToHexStr(static_cast<std::uint32_t>(size)) + " bytes at offset " +
                    IntToHexStr(static_cast<std::uint32_t>(offset)) + " does not lie inside the file (size " +
                    IntToHexStr(static_cast<std::uint32_t>(workspace.RomSize)) + ")");
    const std::int64_t n = settings.HeaderBox ? std::int64_t{size} + 4 : size;
    if (n > kMaxDecodedSize)
        throw Error("Cannot pack " + IntToHexStr(static_cast<std::uint32_t>(n)) +
                    " bytes: an LZ77 stream holds at most FFFFFF bytes");

    std::vector<std::uint8_t> input;
    input.reserve(static_cast<std::size_t>(n));
    if (settings.HeaderBox) {
        const auto inner = InnerHeader(static_cast<std::uint32_t>(size));
        input.assign(inner.begin(), inner.end());
    }
    const auto region = workspace.RomData.begin() + offset;
    input.insert(input.end(), region, region + size);

    // The progress values count bytes of the whole input, so the gauge ends
    // at its maximum exactly when packing does.
    ui.SetProgressMax(static_cast<std::int32_t>(n));
    ProgressWindowScope progressWindow(ui);
    const std::vector<std::uint8_t> body =
        PackLZ(input, false, [&ui](std::uint32_t done) { ui.SetProgress(static_cast<std::int32_t>(done)); });
    progressWindow.Hide();

    auto path = ui.AskFileName(FileDialog::SaveData);
    if (!path) return std::nullopt;
    const auto header = StreamHeader(static_cast<std::uint32_t>(n));
    WriteFileWhole(*path, {header, body}, workspace.RomFileName);
    return header.size() + body.size();
}

}  // namespace korvane

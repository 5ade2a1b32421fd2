#include <vector>

#include "app/commands.h"
#include "app/files.h"
#include "app/job.h"
#include "lz77/decoder.h"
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
    const Job job = CheckJob(JobKind::Unpack, settings, workspace);
    const std::vector<std::uint8_t> output =
        ReadRomImage(workspace, [&] { return UnpackLZ(workspace.RomImage(), job.offset); });
    // An empty output from a header that is no LZ77 header (zeros, most
    // often) is a mistyped offset, not a stream: an empty file would hide it.
    // A true 0x10 header of size 0 still gives its empty file.
    if (output.empty() && workspace.RomImage()[static_cast<std::size_t>(job.offset)] != kStreamType)
        throw Error("No LZ77 stream starts at offset " + HexNumber(job.offset) + ": its type byte is " +
                    ByteToHexStr(workspace.RomImage()[static_cast<std::size_t>(job.offset)]) +
                    ", not 10, and its header declares 0 bytes; nothing was written");
    auto path = ui.AskFileName(FileDialog::SaveData);
    if (!path) return std::nullopt;
    WriteFileWhole(*path, {output}, workspace.RomFileName);
    return output.size();
}

std::optional<std::size_t> PackCommand(Workspace& workspace, const Settings& settings,
                                       UserInterface& ui) {
    // The offset is kept even when the size then proves wrong.
    workspace.ImageOffset = JobOffset(settings);
    const Job job = CheckJob(JobKind::Pack, settings, workspace);

    const auto region = workspace.RomImage().subspan(static_cast<std::size_t>(job.offset), job.regionSize);
    // The progress values count bytes of the whole input, so the gauge ends
    // at its maximum exactly when packing does.
    ui.SetProgressMax(static_cast<std::int32_t>(job.inputSize));
    ProgressWindowScope progressWindow(ui);
    const std::vector<std::uint8_t> body = ReadRomImage(workspace, [&] {
        const auto progress = [&ui](std::uint32_t done) { ui.SetProgress(static_cast<std::int32_t>(done)); };
        // Without the inner header the region is packed where it lies.
        if (!job.header) return PackForJob(job, region, progress);
        std::vector<std::uint8_t> input;
        input.reserve(job.inputSize);
        const auto inner = InnerHeader(job.dataSize);
        input.assign(inner.begin(), inner.end());
        input.insert(input.end(), region.begin(), region.end());
        return PackForJob(job, input, progress);
    });
    progressWindow.Hide();

    auto path = ui.AskFileName(FileDialog::SaveData);
    if (!path) return std::nullopt;
    const auto header = StreamHeader(job.inputSize);
    WriteFileWhole(*path, {header, body}, workspace.RomFileName);
    return header.size() + body.size();
}

}  // namespace korvane

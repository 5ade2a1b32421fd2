#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/files.h"
#include "lz77/encoder.h"
#include "lz77/format.h"
#include "text/error.h"
#include "text/hex_text.h"
#include "tiles/bmp.h"
#include "tiles/layout.h"
#include "tiles/tile_export.h"
#include "tiles/tile_import.h"

namespace korvane {

namespace {

std::string Hex(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
    return text;
}

void CheckBppForBytes(std::int32_t bpp) {
    if (bpp < 1 || bpp > kMaxPaletteBpp)
        throw Error("BPP is " + std::to_string(bpp) + ": bits per pixel must lie from 1 to 8");
}

// The geometry fields as typed; a size below 1 has no layout.
TPictureGeometry GeometryOf(const Settings& s) {
    const struct {
        const char* field;
        const char* meaning;
        std::int32_t value;
    } sizes[] = {
        {"ColNum", "tiles in a row of a block", s.ColNum},  {"RowNum", "rows of tiles in a block", s.RowNum},
        {"TileW", "tile width", s.TileW},                   {"TileH", "tile height", s.TileH},
        {"BlockCols", "blocks in a row", s.BlockCols},       {"BlockRows", "rows of blocks", s.BlockRows},
        {"BPP", "bits per pixel", s.Bpp},
    };
    for (const auto& size : sizes)
        if (size.value < 1)
            throw Error(std::string(size.field) + " (" + size.meaning + ") is " + std::to_string(size.value) +
                        ": every value of the picture's geometry must be at least 1");
    TPictureGeometry g;
    g.ColNum = static_cast<std::uint32_t>(s.ColNum);
    g.RowNum = static_cast<std::uint32_t>(s.RowNum);
    g.TileW = static_cast<std::uint32_t>(s.TileW);
    g.TileH = static_cast<std::uint32_t>(s.TileH);
    g.BlockCols = static_cast<std::uint32_t>(s.BlockCols);
    g.BlockRows = static_cast<std::uint32_t>(s.BlockRows);
    g.Bpp = static_cast<std::uint32_t>(s.Bpp);
    return g;
}

std::span<const std::uint8_t> RomImage(const Workspace& workspace) {
    return std::span<const std::uint8_t>(workspace.RomData)
        .first(std::min<std::size_t>(workspace.RomData.size(), static_cast<std::size_t>(std::max(workspace.RomSize, 0))));
}

}  // namespace

void OpenPaletteCommand(Workspace& workspace, const Settings& settings, UserInterface& ui) {
    CheckBppForBytes(settings.Bpp);
    auto path = ui.AskFileName(FileDialog::OpenPLT);
    if (!path) return;
    TRomPalette palette;
    palette.Count = static_cast<std::uint16_t>(IntPower(2, settings.Bpp));
    // Into a palette of its own, so that a bad value keeps the old one whole.
    LoadPalette(palette, *path);
    workspace.RomPalette = std::move(palette);
    ui.EnableMenuItem(MenuItem::MExportImage);
    ui.EnableMenuItem(MenuItem::MImportImage);
}

ExportResult ExportImageCommand(const Workspace& workspace, const Settings& settings, UserInterface& ui) {
    const TPictureGeometry geometry = GeometryOf(settings);
    const std::int32_t offset = HexToInt(settings.GoOff);
    const DrawnPicture drawn = DrawPackedPicture(RomImage(workspace), offset, geometry, workspace.RomPalette);

    ExportResult result;
    result.packedSize = drawn.packedCount + 4;
    if (auto path = ui.AskFileName(FileDialog::SaveBMP)) {
        WriteFileWhole(*path, {WriteBmp(drawn.picture)}, workspace.RomFileName);
        result.saved = true;
    }
    ui.ShowMessage("Размер запакованных данных: " + std::to_string(result.packedSize));
    return result;
}

ImportResult InsertImage(Workspace& workspace, const Settings& settings, UserInterface& ui,
                         const std::filesystem::path& path) {
    workspace.ImageOffset = HexToInt(settings.GoOff);
    const TPictureGeometry geometry = GeometryOf(settings);
    CheckBppForBytes(settings.Bpp);

    // Every refusal comes before the picture is read and anything written.
    const std::uint64_t pixels = PixelCountWithin(geometry, 0xFFFFFFFF);
    const std::uint64_t dataSize = pixels / PixelsPerByte(geometry.Bpp);
    const std::uint64_t n = dataSize + (settings.HeaderBox ? 4 : 0);
    if (pixels == 0 || n > kMaxDecodedSize)
        throw Error((pixels == 0 ? std::string("Cannot pack a picture of more than FFFFFFFF pixels")
                                 : "Cannot pack " + Hex(n) + " bytes of pixel data") +
                    ": an LZ77 stream holds at most FFFFFF bytes");
    // The file is written at the offset read as unsigned.
    const std::uint64_t position = static_cast<std::uint32_t>(workspace.ImageOffset);
    auto checkEnd = [&](std::uint64_t end) {
        if (end > kMaxRomSize)
            throw Error("Cannot write the picture at offset " + Hex(position) + ": the file would reach " + Hex(end) +
                        " bytes, and at most 7FFFFFFF bytes can be opened");
    };
    checkEnd(position + 4);
    // A read-only ROM opens for the commands that only read; this one stops
    // before the work of packing.
    RequireWritableFile(workspace.RomFileName);

    ui.SetProgressMax(static_cast<std::int32_t>(n));
    ProgressWindowScope progressWindow(ui);
    const Picture picture = LoadBmpFile(path);
    const std::vector<std::uint8_t> data = PackPixelIndices(picture, geometry, workspace.RomPalette);

    std::vector<std::uint8_t> input;
    input.reserve(static_cast<std::size_t>(n));
    if (settings.HeaderBox) {
        const auto inner = InnerHeader(static_cast<std::uint32_t>(dataSize));
        input.assign(inner.begin(), inner.end());
    }
    input.insert(input.end(), data.begin(), data.end());
    const std::vector<std::uint8_t> body = PackLZ(
        input, settings.ZeroBox, [&ui](std::uint32_t done) { ui.SetProgress(static_cast<std::int32_t>(done)); });

    ImportResult result;
    result.packedSize = static_cast<std::uint32_t>(body.size() + 4);
    checkEnd(position + result.packedSize);
    const bool yes = ui.Confirm("Размер сжатого изображения: " + IntToHexStr(result.packedSize) +
                                ", хотите записать его в файл?");
    progressWindow.Hide();
    if (!yes) return result;

    WriteStreamIntoRom(workspace.RomFileName, position, StreamHeader(static_cast<std::uint32_t>(n)), body);
    result.written = true;
    return result;
}

void WriteStreamIntoRom(const std::filesystem::path& rom, std::uint64_t position,
                        std::span<const std::uint8_t> header, std::span<const std::uint8_t> body) {
    std::vector<std::uint8_t> stream;
    stream.reserve(header.size() + body.size());
    stream.assign(header.begin(), header.end());
    stream.insert(stream.end(), body.begin(), body.end());
    WriteFileInPlace(rom, position, stream);
}

std::optional<ImportResult> ImportImageCommand(Workspace& workspace, const Settings& settings, UserInterface& ui) {
    auto path = ui.AskFileName(FileDialog::OpenBMP);
    if (!path) return std::nullopt;
    ImportResult result;
    try {
        result = InsertImage(workspace, settings, ui, *path);
    } catch (const std::bad_alloc&) {
        throw Error("Out of memory: the picture \"" + path->string() + "\" cannot be imported");
    }
    const std::uint32_t written = static_cast<std::uint32_t>(workspace.ImageOffset);
    try {
        LoadRom(workspace, ui);
    } catch (const Error& e) {
        if (!result.written) throw;
        throw Error("The stream was written into \"" + workspace.RomFileName.string() + "\" at offset 0x" +
                    Hex(written) + ", but reading the file again failed: " + e.what());
    }
    return result;
}

}  // namespace korvane

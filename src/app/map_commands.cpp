#include "app/map_commands.h"

#include <new>
#include <variant>
#include <vector>

#include "app/files.h"
#include "app/job.h"
#include "app/stream_slot.h"
#include "image/indexed_bmp.h"
#include "image/picture_file.h"
#include "image/png.h"
#include "palettes/palette_formats.h"
#include "text/error.h"
#include "text/hex_text.h"

namespace korvane {

namespace {

constexpr std::uint16_t kMapColours = 256;

std::uint64_t Offset(const std::string& text, const char* what) {
    const std::int32_t value = HexToInt(text);
    if (value < 0) throw Error("The offset of " + std::string(what) + " " + text + " is negative");
    return static_cast<std::uint32_t>(value);
}

struct MapStreams {
    ReadStream tiles, map;
};

MapStreams ReadMapStreams(std::span<const std::uint8_t> image, const MapSettings& s) {
    const MapFormat& f = s.format;
    MapStreams read;
    const std::uint64_t mapOffset = Offset(s.mapOffset, "the map");
    read.map = s.mapCodec == MapCodec::Raw ? ReadRawStream(image, mapOffset, MapBytes(f), "the map")
                                           : ReadPackedStream(image, mapOffset, s.mapCodec, "the map");
    if (read.map.bytes.size() < MapBytes(f))
        throw Error("The map at offset " + HexNumber(mapOffset) + " holds " + std::to_string(read.map.bytes.size()) +
                    " bytes, fewer than the " + std::to_string(MapBytes(f)) + " of a map of " +
                    std::to_string(f.width) + "x" + std::to_string(f.height) + " entries");
    const std::uint64_t tilesOffset = Offset(s.tilesOffset, "the tile data");
    if (s.tilesCodec == MapCodec::Raw)
        read.tiles = ReadRawStream(image, tilesOffset, std::uint64_t{TilesReached(read.map.bytes, f)} * TileBytes(f),
                                   "the tile data");
    else
        read.tiles = ReadPackedStream(image, tilesOffset, s.tilesCodec, "the tile data");
    return read;
}

std::string Quoted(const std::filesystem::path& path) {
    std::string quoted = path.filename().string();
    quoted.insert(quoted.begin(), '"');
    quoted.push_back('"');
    return quoted;
}

// What the import is told about one of its two streams before it writes.
// A raw map is as long as its size says, old and new; raw tile data is as
// long as the old map reaches, when there is one to read.
void CheckSlot(const Workspace& workspace, const MapSettings& s, UserInterface& ui, bool tiles,
               std::uint64_t position, std::uint64_t size, std::string& question) {
    const MapCodec codec = tiles ? s.tilesCodec : s.mapCodec;
    std::string warning, refusal, line;
    if (codec == MapCodec::Raw) {
        if (!tiles) return;
        std::uint64_t oldSize = 0;
        try {
            oldSize = ReadRomImage(workspace, [&] { return ReadMapStreams(workspace.RomImage(), s); }).tiles.stored;
        } catch (const Error&) {
            return;
        }
        if (size <= oldSize) return;
        warning = "The new raw tile data passes the end of the old one at offset " + HexNumber(position) + " (" +
                  std::to_string(oldSize) + " bytes, as far as the old map reaches) by " +
                  std::to_string(size - oldSize) + " bytes, which will be overwritten";
        refusal = "The new raw tile data of " + std::to_string(size) + " bytes does not fit the old one of " +
                  std::to_string(oldSize) + " at offset " + HexNumber(position) + "; nothing was written";
        line = "Новые тайлы выходят за конец старых, будут перезаписаны байты после них: " +
               std::to_string(size - oldSize) + ".";
    } else {
        const StreamSlot slot =
            ReadRomImage(workspace, [&] { return ExamineSlot(workspace.RomImage(), position, size, codec); });
        if (!slot.NeedsWarning()) return;
        const std::string prefix = tiles ? "Tile data: " : "Map: ";
        warning = prefix;
        warning.append(SlotWarning(slot));
        refusal = prefix;
        refusal.append(SlotRefusal(slot));
        line = SlotQuestionLine(slot);
    }
    if (s.fit) throw Error(refusal);
    ui.Warn(warning);
    question += '\n';
    question += line;
}

}  // namespace

std::string MapResultLine(const MapResult& r, const MapFormat& f) {
    return "tiles: " + std::to_string(r.tiles) + ", map: " + std::to_string(f.width) + "x" + std::to_string(f.height) +
           ", packed tiles: " + std::to_string(r.packedTiles) + " bytes, packed map: " + std::to_string(r.packedMap) +
           " bytes";
}

std::vector<TColor> ReadMapPalette(const Workspace& workspace, const MapSettings& s, UserInterface& ui) {
    if (s.palette.empty()) {
        std::vector<TColor> greys(kMapColours);
        for (std::uint32_t i = 0; i < kMapColours; ++i) {
            const auto grey = static_cast<std::uint8_t>(i);
            greys[i] = RgbColor(grey, grey, grey);
        }
        return greys;
    }
    const PaletteRead read =
        ReadRomImage(workspace, [&] { return LoadPaletteSource(s.palette, kMapColours, workspace.RomImage()); });
    const std::uint32_t found = read.format == PaletteFormat::Ini ? read.ini.keysFound : read.found;
    if (found < kMapColours) {
        const std::string source =
            IsRomPaletteSource(s.palette) ? "The palette " + s.palette : "The palette file " + Quoted(s.palette);
        ui.Warn(source + " gives " + std::to_string(found) + " of the 256 colours of a tile map; the other " +
                std::to_string(kMapColours - found) + " are " + HexNumber(kMissingPaletteColor));
    }
    return read.palette.Colors;
}

IndexedPicture DrawMapPicture(const Workspace& workspace, const MapSettings& s, UserInterface& ui, MapResult* result,
                              std::vector<std::uint8_t>* mapBytes) {
    CheckMapFormat(s.format);
    std::vector<TColor> colours = ReadMapPalette(workspace, s, ui);
    IndexedPicture picture = ReadRomImage(workspace, [&] {
        const MapStreams read = ReadMapStreams(workspace.RomImage(), s);
        if (result != nullptr) {
            result->tiles = TilesReached(read.map.bytes, s.format);
            result->packedTiles = read.tiles.stored;
            result->packedMap = read.map.stored;
        }
        IndexedPicture drawn = RenderMap(read.tiles.bytes, read.map.bytes, s.format);
        if (mapBytes != nullptr) *mapBytes = read.map.bytes;
        return drawn;
    });
    picture.colours = std::move(colours);
    return picture;
}

MapResult ExportMapCommand(const Workspace& workspace, const MapSettings& s, UserInterface& ui,
                           const std::filesystem::path& output) {
    MapResult result;
    const IndexedPicture picture = DrawMapPicture(workspace, s, ui, &result);
    if (PictureFormatOfName(output) == PictureFormat::Png)
        WriteFileWhole(output, {WritePng(picture, 8)}, workspace.RomFileName);
    else
        WriteFileWhole(output, {WriteIndexedBmp(picture)}, workspace.RomFileName);
    return result;
}

MapResult ImportMapCommand(Workspace& workspace, const MapSettings& s, UserInterface& ui,
                           const std::filesystem::path& path) {
    CheckMapFormat(s.format);
    const std::uint64_t tilesPosition = Offset(s.tilesOffset, "the tile data");
    const std::uint64_t mapPosition = Offset(s.mapOffset, "the map");
    RequireWritableFile(workspace.RomFileName);
    const std::vector<TColor> colours = ReadMapPalette(workspace, s, ui);

    RebuiltMap rebuilt;
    try {
        const LoadedPicture loaded = LoadPictureFile(path);
        const auto [width, height] = std::visit(
            [](const auto& p) {
                if constexpr (std::is_same_v<std::decay_t<decltype(p)>, Picture>)
                    return std::pair{p.Width(), p.Height()};
                else
                    return std::pair{p.width, p.height};
            },
            loaded);
        const std::uint64_t mapWidth = std::uint64_t{s.format.width} * kCellSize;
        const std::uint64_t mapHeight = std::uint64_t{s.format.height} * kCellSize;
        if (width > mapWidth || height > mapHeight)
            ui.Warn("The picture is " + std::to_string(width) + " x " + std::to_string(height) + " pixels, the map " +
                    std::to_string(mapWidth) + " x " + std::to_string(mapHeight) +
                    ": the part of the picture outside it was not read");
        if (const auto* indexed = std::get_if<IndexedPicture>(&loaded))
            rebuilt = RebuildMap(*indexed, s.format, s.flips);
        else
            rebuilt = RebuildMap(std::get<Picture>(loaded), colours, s.match, s.format, s.flips);
        if (rebuilt.inexact > 0)
            ui.Warn(std::to_string(rebuilt.inexact) + (rebuilt.inexact == 1 ? " pixel has" : " pixels have") +
                    " a colour that no entry of its cell's bank shows and took the nearest one; the largest distance "
                    "is " + std::to_string(rebuilt.worstDistance) + " (squared, in steps of the 5-bit channels)");
    } catch (const std::bad_alloc&) {
        throw Error("Out of memory: the picture \"" + path.string() + "\" cannot be imported");
    }

    ui.SetProgressMax(static_cast<std::int32_t>(rebuilt.tiles.size()));
    ProgressWindowScope progressWindow(ui);
    const std::vector<std::uint8_t> tiles = PackStream(
        rebuilt.tiles, s.tilesCodec, s.pack, [&ui](std::uint32_t done) { ui.SetProgress(static_cast<std::int32_t>(done)); });
    const std::vector<std::uint8_t> map = PackStream(rebuilt.map, s.mapCodec, s.pack);

    MapResult result;
    result.tiles = rebuilt.tileCount;
    result.packedTiles = tiles.size();
    result.packedMap = map.size();
    const std::uint64_t tilesEnd = tilesPosition + tiles.size(), mapEnd = mapPosition + map.size();
    if (tilesPosition < mapEnd && mapPosition < tilesEnd)
        throw Error("The new tile data (" + HexNumber(tilesPosition) + " to " + HexNumber(tilesEnd) +
                    ") and the new map (" + HexNumber(mapPosition) + " to " + HexNumber(mapEnd) +
                    ") would overlap; nothing was written");
    CheckRomWriteEnd(tilesPosition, tilesEnd);
    CheckRomWriteEnd(mapPosition, mapEnd);

    // One number in the question, so that the window can say it in its language.
    std::string question = "Размер сжатых тайлов и карты: " + IntToHexStr(static_cast<std::uint32_t>(tiles.size())) +
                           "+" + IntToHexStr(static_cast<std::uint32_t>(map.size())) + ", хотите записать их в файл?";
    CheckSlot(workspace, s, ui, true, tilesPosition, tiles.size(), question);
    CheckSlot(workspace, s, ui, false, mapPosition, map.size(), question);
    const bool yes = ui.Confirm(question);
    progressWindow.Hide();
    if (!yes) return result;

    ReleaseRomMap(workspace);
    const JournalRange ranges[] = {{tilesPosition, tiles}, {mapPosition, map}};
    WriteFileInPlace(workspace.RomFileName, ranges);
    result.written = true;
    try {
        LoadRom(workspace, ui);
    } catch (const Error& e) {
        throw Error("The tile data and the map were written into \"" + workspace.RomFileName.string() +
                    "\", but reading the file again failed: " + e.what());
    }
    return result;
}

}  // namespace korvane

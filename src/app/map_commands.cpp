/*
 * Draws a tile map stored in the ROM as an indexed picture, and turns a picture back into tile
 * data and a map that replace the old ones. Reading goes map first, because the length of raw tile
 * data follows from the tiles the map reaches. The import rebuilds and packs both streams, then
 * settles for each whether it stays at its offset or moves, and gathers warnings into one
 * question. Only after the user agrees is the ROM written, with both streams in a single call, and
 * then loaded again. Errors thrown before that point therefore leave the ROM's contents as they
 * were.
 */
#include "app/map_commands.h"

#include <algorithm>
#include <new>
#include <optional>
#include <variant>
#include <vector>

#include "app/files.h"
#include "app/job.h"
#include "app/relocate_commands.h"
#include "app/stream_slot.h"
#include "image/indexed_bmp.h"
#include "image/picture_file.h"
#include "image/png.h"
#include "palettes/palette_formats.h"
#include "text/error.h"
#include "text/hex_text.h"

namespace korvane {

namespace {

// The number of colours asked of a palette source, and the length of the grey ramp used when no
// source is given.
constexpr std::uint16_t kMapColours = 256;

// Refusing negative values first keeps a result within 0x7FFFFFFF, so adding a stream's size to it
// in 64 bits cannot wrap. what names the stream in the message.
std::uint64_t Offset(const std::string& text, const char* what) {
    const std::int32_t value = HexToInt(text);
    if (value < 0) throw Error("The offset of " + std::string(what) + " " + text + " is negative");
    return static_cast<std::uint32_t>(value);
}

struct MapStreams {
    ReadStream tiles, map;
};

// Throws Error when either stream cannot be read or the map is too short. CheckSlot relies on that
// to learn that there is no old map to measure by.
MapStreams ReadMapStreams(std::span<const std::uint8_t> image, const MapSettings& s) {
    const MapFormat& f = s.format;
    MapStreams read;
    const std::uint64_t mapOffset = Offset(s.mapOffset, "the map");
    read.map = s.mapCodec == MapCodec::Raw ? ReadRawStream(image, mapOffset, MapBytes(f), "the map")
                                           : ReadPackedStream(image, mapOffset, s.mapCodec, "the map");
    // A packed stream has whatever length it unpacks to, so it is compared with the format here. A
    // longer map is accepted.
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

// Keeps the file name alone, so messages do not show the folders of the path.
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
    // warning goes to the user at once, refusal is the Error thrown instead when s.fit is set, and
    // line is added to the question asked before writing.
    std::string warning, refusal, line;
    if (codec == MapCodec::Raw) {
        // The new raw map has the size that the format gives, the same as the old one, so it
        // cannot run past its end.
        if (!tiles) return;
        std::uint64_t oldSize = 0;
        try {
            // Reads the old map and tiles with the current settings just to learn how many bytes
            // the old tile data takes. If that fails there is no old length to compare with, and
            // the check ends without a warning.
            oldSize = ReadRomImage(workspace, [&] { return ReadMapStreams(workspace.RomImage(), s); }).tiles.stored;
        } catch (const Error&) {
            return;
        }
        // With 3200 old bytes and 3264 new ones, the last 64 would fall on whatever follows the
        // old tiles, and that is the number the texts give.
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
    // With s.fit set, an overrun stops the import here, before the question is asked and before
    // any write.
    if (s.fit) throw Error(refusal);
    ui.Warn(warning);
    question += '\n';
    question += line;
}

// With repoint: the length of the packed stream at position that the new one
// of size bytes outgrows, so that it must move; nothing when it fits. Raw
// data has no stream to find again and keeps the slot rules.
std::optional<std::uint32_t> OutgrownSlot(const Workspace& workspace, const MapSettings& s, bool tiles,
                                          std::uint64_t position, std::uint64_t size) {
    const MapCodec codec = tiles ? s.tilesCodec : s.mapCodec;
    if (!s.repoint || codec == MapCodec::Raw) return std::nullopt;
    const StreamSlot slot =
        ReadRomImage(workspace, [&] { return ExamineSlot(workspace.RomImage(), position, size, codec); });
    // Pointers can be followed only from a stream that exists, so a wrong offset is refused here.
    // This test also has to come before oldPacked is read below.
    if (!slot.Found())
        throw Error(std::string(tiles ? "Tile data: " : "Map: ") + "No " + slot.format + " stream starts at offset " +
                    HexNumber(position) + ", so there is no stream whose pointers could follow it; nothing was written");
    // An equal length still fits: an old stream of 0x400 bytes takes a new one of 0x400 in place,
    // and one of 0x401 has to move.
    if (size <= *slot.oldPacked) return std::nullopt;
    return *slot.oldPacked;
}

// One stream on its way into the ROM. bytes is borrowed from the caller, whose vector must outlive
// this. When outgrown is set, position is the old place that the stream leaves, not the place
// where it will be written.
struct Placed {
    std::uint64_t position = 0;
    const std::vector<std::uint8_t>* bytes = nullptr;
    std::optional<std::uint32_t> outgrown;  // the old length, when it moves
};

// Both streams in place or moved, each move planned over the image with the
// writes before it done, so that neither is put over the other, over the
// other's old place or over the pointers the other rewrote; and the one
// journal record that does all of it, as the bytes of the image after it
// over the places any of the writes touch.
std::vector<JournalRange> PlanBothWrites(const Workspace& workspace, const MapSettings& s, const Placed (&streams)[2],
                                         std::vector<MovePlan>& moves, std::vector<std::uint8_t>& after) {
    // A private copy of the image, on which the writes are tried out. The caller owns it because
    // the returned ranges are views into it: it must stay alive and unchanged until they have been
    // written.
    after = ReadRomImage(workspace, [&] {
        const auto image = workspace.RomImage();
        return std::vector<std::uint8_t>(image.begin(), image.end());
    });
    struct Span {
        std::uint64_t begin, end;
    };
    // written collects the bytes that changed, for the journal. reserved collects the places that
    // a move must keep away from, which also include old streams that are not written over here.
    std::vector<Span> written;
    std::vector<FreeRun> reserved;
    // Applies one write to the copy and records it in both lists. A write past the end first
    // lengthens the copy with the fill byte.
    const auto put = [&](std::uint64_t at, std::span<const std::uint8_t> bytes) {
        if (after.size() < at + bytes.size()) after.resize(at + bytes.size(), s.fill);
        std::copy(bytes.begin(), bytes.end(), after.begin() + static_cast<std::ptrdiff_t>(at));
        written.push_back({at, at + bytes.size()});
        reserved.push_back({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(bytes.size())});
    };
    // Streams that stay are applied before any move is planned, so a plan already sees their new
    // bytes and cannot choose their place. A stream that moves only has its old place reserved for
    // now.
    for (const Placed& p : streams) {
        if (!p.outgrown) put(p.position, *p.bytes);
        else reserved.push_back({static_cast<std::uint32_t>(p.position), *p.outgrown});
    }
    // Tells the streams apart by address, so p must be a reference into the array and not a copy,
    // and the tile data must be its first element.
    const auto name = [&](const Placed& p) { return &p == &streams[0] ? "tile data" : "map"; };
    for (const Placed& p : streams) {
        if (!p.outgrown) continue;
        // Tests half-open ranges, with the other stream's old length if it moves too and its new
        // size if it stays. An old stream at 0x100 of 0x40 bytes may touch one at 0x140, but one
        // at 0x13F overlaps it and is refused.
        for (const Placed& other : streams)
            if (&other != &p && p.position < other.position + (other.outgrown ? *other.outgrown : other.bytes->size()) &&
                other.position < p.position + *p.outgrown)
                throw Error(std::string("The old ") + name(p) + " at offset " + HexNumber(p.position) +
                            ", which is to move, overlaps the " + name(other) + " at offset " +
                            HexNumber(other.position) + "; nothing was written");
    }
    for (const Placed& p : streams) {
        if (!p.outgrown) continue;
        // Built again for each move, so that the second plan searches the copy as the first move
        // left it, with its stream and its rewritten pointers.
        const RomSpace space(after);
        MoveRequest request;
        request.from = static_cast<std::uint32_t>(p.position);
        request.oldLength = *p.outgrown;
        request.stream = *p.bytes;
        request.fill = s.fill;
        request.expand = s.expand;
        // Its own old place is the request's; the rest stays out of reach.
        request.reserved = reserved;
        // Offset and length must both match, so that only the entry made for this stream's old
        // place is dropped and the other stream's stays.
        std::erase_if(request.reserved, [&](const FreeRun& r) { return r.offset == p.position && r.size == *p.outgrown; });
        MovePlan plan = PlanMove(space, request);
        // Applied at once, before the next round. Left until after the loop, the second move could
        // take the space just given to the first or read pointers that are about to change.
        for (const MoveWrite& w : plan.writes) put(w.position, w.bytes);
        moves.push_back(std::move(plan));
    }
    // Sorting by start lets one pass merge the spans, since a span can then join only the last
    // merged one.
    std::sort(written.begin(), written.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    std::vector<Span> merged;
    for (const Span& w : written) {
        // Spans that merely touch are joined too: 0x100 to 0x140 and 0x140 to 0x160 become 0x100
        // to 0x160. The max matters when a span lies inside the one before it, where taking its
        // end would cut the merged span short.
        if (!merged.empty() && w.begin <= merged.back().end) merged.back().end = std::max(merged.back().end, w.end);
        else merged.push_back(w);
    }
    std::vector<JournalRange> ranges;
    // The bytes come from the finished copy and not from the single writes, so where two writes
    // met, the journal gets the final result. The ranges are ascending and do not overlap.
    for (const Span& m : merged)
        ranges.push_back({m.begin, std::span<const std::uint8_t>(after).subspan(static_cast<std::size_t>(m.begin),
                                                                                 static_cast<std::size_t>(m.end - m.begin))});
    return ranges;
}

}  // namespace

std::string MapResultLine(const MapResult& r, const MapFormat& f) {
    return "tiles: " + std::to_string(r.tiles) + ", map: " + std::to_string(f.width) + "x" + std::to_string(f.height) +
           ", packed tiles: " + std::to_string(r.packedTiles) + " bytes, packed map: " + std::to_string(r.packedMap) +
           " bytes";
}

std::vector<TColor> ReadMapPalette(const Workspace& workspace, const MapSettings& s, UserInterface& ui) {
    if (s.palette.empty()) {
        // With no palette named, each index is drawn as its own shade: index 200 becomes the grey
        // 200, 200, 200, so indexes can be read back from the picture.
        std::vector<TColor> greys(kMapColours);
        for (std::uint32_t i = 0; i < kMapColours; ++i) {
            const auto grey = static_cast<std::uint8_t>(i);
            greys[i] = RgbColor(grey, grey, grey);
        }
        return greys;
    }
    const PaletteRead read =
        ReadRomImage(workspace, [&] { return LoadPaletteSource(s.palette, kMapColours, workspace.RomImage()); });
    // The two kinds of source count their colours in different fields. A source that gives 16
    // colours leads to a warning that the other 240 have the substitute colour; the picture is
    // still drawn.
    const std::uint32_t found = read.format == PaletteFormat::Ini ? read.ini.keysFound : read.found;
    if (found < kMapColours) {
        const std::string source =
            IsRomPaletteSource(s.palette) ? "The palette " + s.palette : "The palette file " + Quoted(s.palette);
        ui.Warn(source + " gives " + std::to_string(found) + " of the 256 colours of a tile map; the other " +
                std::to_string(kMapColours - found) + " are " + HexNumber(kMissingPaletteColor));
    }
    return read.palette.Colors;
}

// result and mapBytes are optional and may be null. The picture is drawn as indexes first and gets
// its colours at the end.
IndexedPicture DrawMapPicture(const Workspace& workspace, const MapSettings& s, UserInterface& ui, MapResult* result,
                              std::vector<std::uint8_t>* mapBytes) {
    // Comes first because the sizes worked out below, such as the map's length in bytes, depend on
    // the format.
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
        // A copy, because the streams that were read live only inside this lambda.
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
    // The output's name chooses the format: PNG if the name says so, and BMP for any other.
    if (PictureFormatOfName(output) == PictureFormat::Png)
        WriteFileWhole(output, {WritePng(picture, 8)}, workspace.RomFileName);
    else
        WriteFileWhole(output, {WriteIndexedBmp(picture)}, workspace.RomFileName);
    return result;
}

MapResult ImportMapCommand(Workspace& workspace, const MapSettings& s, UserInterface& ui,
                           const std::filesystem::path& path) {
    CheckMapFormat(s.format);
    // Both offsets, and then write access to the ROM, are checked before the picture is loaded and
    // packed, so that a mistyped offset fails without that work.
    const std::uint64_t tilesPosition = Offset(s.tilesOffset, "the tile data");
    const std::uint64_t mapPosition = Offset(s.mapOffset, "the map");
    RequireWritableFile(workspace.RomFileName);
    const std::vector<TColor> colours = ReadMapPalette(workspace, s, ui);

    RebuiltMap rebuilt;
    try {
        const LoadedPicture loaded = LoadPictureFile(path);
        // The two picture types give their size differently, one by methods and one by fields. The
        // if constexpr compiles for each type only the branch that suits it.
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
        // A picture that is too large is not an error: the import goes on with the part that the
        // map covers. With cells of 8 pixels, a map 32 entries wide covers 256 pixels.
        if (width > mapWidth || height > mapHeight)
            ui.Warn("The picture is " + std::to_string(width) + " x " + std::to_string(height) + " pixels, the map " +
                    std::to_string(mapWidth) + " x " + std::to_string(mapHeight) +
                    ": the part of the picture outside it was not read");
        // An indexed picture is rebuilt without the palette's colours being passed, from its own
        // indexes. Any other picture has to have its pixels matched to the colours first, in the
        // way s.match says, and only that branch can report inexact pixels.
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

    // The gauge counts unpacked bytes of tile data. Packing the map reports no progress.
    ui.SetProgressMax(static_cast<std::int32_t>(rebuilt.tiles.size()));
    ProgressWindowScope progressWindow(ui);
    const std::vector<std::uint8_t> tiles = PackStream(
        rebuilt.tiles, s.tilesCodec, s.pack, [&ui](std::uint32_t done) { ui.SetProgress(static_cast<std::int32_t>(done)); });
    const std::vector<std::uint8_t> map = PackStream(rebuilt.map, s.mapCodec, s.pack);

    MapResult result;
    result.tiles = rebuilt.tileCount;
    result.packedTiles = tiles.size();
    result.packedMap = map.size();
    // Made only now, because whether a stream has outgrown its place depends on its packed size.
    // Tile data goes first: PlanBothWrites names the streams by this order. tiles and map must
    // outlive the array, which points to them.
    const Placed streams[2] = {
        {tilesPosition, &tiles, OutgrownSlot(workspace, s, true, tilesPosition, tiles.size())},
        {mapPosition, &map, OutgrownSlot(workspace, s, false, mapPosition, map.size())}};
    const std::uint64_t tilesEnd = tilesPosition + tiles.size(), mapEnd = mapPosition + map.size();
    // A stream that moves is not written at its offset.
    if (!streams[0].outgrown && !streams[1].outgrown && tilesPosition < mapEnd && mapPosition < tilesEnd)
        throw Error("The new tile data (" + HexNumber(tilesPosition) + " to " + HexNumber(tilesEnd) +
                    ") and the new map (" + HexNumber(mapPosition) + " to " + HexNumber(mapEnd) +
                    ") would overlap; nothing was written");
    if (!streams[0].outgrown) CheckRomWriteEnd(tilesPosition, tilesEnd);
    if (!streams[1].outgrown) CheckRomWriteEnd(mapPosition, mapEnd);

    // One number in the question, so that the window can say it in its language.
    std::string question = "Размер сжатых тайлов и карты: " + IntToHexStr(static_cast<std::uint32_t>(tiles.size())) +
                           "+" + IntToHexStr(static_cast<std::uint32_t>(map.size())) + ", хотите записать их в файл?";
    // A stream that moves skips the slot check, since it will not overwrite what follows its old
    // place. For the others this may throw, or add a line to the question.
    if (!streams[0].outgrown) CheckSlot(workspace, s, ui, true, tilesPosition, tiles.size(), question);
    if (!streams[1].outgrown) CheckSlot(workspace, s, ui, false, mapPosition, map.size(), question);
    std::vector<std::uint8_t> after;
    std::vector<JournalRange> ranges;
    // Planned before the question is asked, so a move that cannot be made stops the import without
    // troubling the user.
    if (streams[0].outgrown || streams[1].outgrown)
        ranges = PlanBothWrites(workspace, s, streams, result.moves, after);
    const bool yes = ui.Confirm(question);
    progressWindow.Hide();
    // After a no, written stays false, while the sizes and any planned moves are still in the
    // result for the caller to show.
    if (!yes) return result;

    // The mapped view of the file is let go before the file is written, so the workspace's image
    // must not be used until LoadRom below. The ranges are unaffected, because they point into
    // after or into the packed vectors.
    ReleaseRomMap(workspace);
    // No ranges means that neither stream moves. The two are then written at their own offsets,
    // which the test above has shown not to overlap, still in one call so that they share one
    // journal record.
    if (ranges.empty()) {
        const JournalRange inPlace[] = {{tilesPosition, tiles}, {mapPosition, map}};
        WriteFileInPlace(workspace.RomFileName, inPlace);
    } else {
        WriteFileInPlace(workspace.RomFileName, ranges);
    }
    result.written = true;
    try {
        // The ROM has already changed by now, so a failure to read it again gets its own message.
        // The plain read error would let the user think that nothing had been written.
        LoadRom(workspace, ui);
    } catch (const Error& e) {
        throw Error("The tile data and the map were written into \"" + workspace.RomFileName.string() +
                    "\", but reading the file again failed: " + e.what());
    }
    return result;
}

}  // namespace korvane

/*
 * Converts between pictures and tile maps in both directions. RenderMap draws each map entry's
 * tile into an indexed picture, adding the entry's bank and flips. The indexed RebuildMap does the
 * reverse: it cuts the picture into cells, stores each distinct cell as a tile once and writes the
 * entries. The RebuildMap for colour pictures first turns colours into palette indices, either
 * exactly or through RebuildNearest, choosing one bank per cell, and then hands over to the
 * indexed one. Tile numbers in a map include tileBase, while positions in the tile data start at
 * 0.
 */
#include "tilemap/tilemap.h"

#include <algorithm>
#include <array>
#include <climits>
#include <string>
#include <unordered_map>

#include "colour/nearest.h"
#include "text/error.h"
#include "text/hex_text.h"

namespace korvane {

namespace {

// Column first, then row, both from 0: entry 70 of a map 32 cells wide is "(6, 2)".
std::string Cell(std::uint64_t i, const MapFormat& format) {
    return "(" + std::to_string(i % format.width) + ", " + std::to_string(i / format.width) + ")";
}

std::uint32_t MaxTile(const MapFormat& format) { return format.affine ? kMaxAffineTile : kMaxTextTile; }

// A cell's 64 pixel values, row by row.
using CellPixels = std::array<std::uint8_t, kCellSize * kCellSize>;

// Gives the cell as it looks when its tile is drawn with these flips. Each flip undoes itself, so
// the same flags lead from either form to the other.
CellPixels Flipped(const CellPixels& p, bool h, bool v) {
    CellPixels out{};
    for (std::uint32_t y = 0; y < kCellSize; ++y)
        for (std::uint32_t x = 0; x < kCellSize; ++x)
            out[y * kCellSize + x] = p[(v ? kCellSize - 1 - y : y) * kCellSize + (h ? kCellSize - 1 - x : x)];
    return out;
}

// The hash only picks a bucket; the map then compares all 64 values, so two cells with equal
// hashes are still kept apart.
struct CellHash {
    std::size_t operator()(const CellPixels& p) const {
        std::uint64_t h = 0xCBF29CE484222325ull;
        for (std::uint8_t b : p) h = (h ^ b) * 0x100000001B3ull;
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

void AppendTile(std::vector<std::uint8_t>& tiles, const CellPixels& p, std::uint32_t bpp) {
    if (bpp == 8) {
        tiles.insert(tiles.end(), p.begin(), p.end());
        return;
    }
    // The left pixel of each pair goes into the low four bits: values 3 and 10 become the byte
    // 0xA3. Values must be below 16, or they would spill into their neighbour; RebuildMap masks
    // them beforehand.
    for (std::size_t i = 0; i < p.size(); i += 2) tiles.push_back(static_cast<std::uint8_t>(p[i] | p[i + 1] << 4));
}

// A larger picture passes, and the part right of or below the map is ignored. The cells are read
// without further bounds checks, so this must come first.
void CheckPictureSize(std::uint32_t width, std::uint32_t height, const MapFormat& format) {
    const std::uint64_t w = std::uint64_t{format.width} * kCellSize, h = std::uint64_t{format.height} * kCellSize;
    if (width < w || height < h)
        throw Error("The picture is " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels, smaller than the map's " + std::to_string(w) + " x " + std::to_string(h));
}

}  // namespace

// The functions that draw or rebuild call this before their arithmetic: it rules out a width of 0,
// by which cell numbers are divided, and a depth for which the tile layout is not defined.
void CheckMapFormat(const MapFormat& format) {
    if (format.width < 1 || format.width > kMaxMapSide || format.height < 1 || format.height > kMaxMapSide)
        throw Error("The map size " + std::to_string(format.width) + "x" + std::to_string(format.height) +
                    " lies outside 1 to " + std::to_string(kMaxMapSide) + " cells each way");
    if (format.bpp != 4 && format.bpp != 8)
        throw Error("A tile map has 4 or 8 bits per pixel, not " + std::to_string(format.bpp));
    // An affine entry is a single byte holding just a tile number, with no room for the palette
    // bank that 4-bit tiles need.
    if (format.affine && format.bpp != 8) throw Error("A rotating map's tiles have 8 bits per pixel");
    if (format.tileBase > MaxTile(format))
        throw Error("The tile base " + std::to_string(format.tileBase) + " passes the highest tile number " +
                    std::to_string(MaxTile(format)) + " a map entry holds");
}

std::uint32_t EntryBytes(const MapFormat& format) { return format.affine ? 1 : 2; }
std::uint64_t MapBytes(const MapFormat& format) {
    return std::uint64_t{format.width} * format.height * EntryBytes(format);
}
// 32 bytes at 4 bits per pixel, 64 at 8.
std::uint32_t TileBytes(const MapFormat& format) { return kCellSize * kCellSize * format.bpp / 8; }

// Does not check i against the map's size; the callers compare the size with MapBytes first.
MapEntry ReadEntry(std::span<const std::uint8_t> map, std::uint64_t i, const MapFormat& format) {
    if (format.affine) return MapEntry{map[i], false, false, 0};
    // Low byte first. The bytes 05 34 make 0x3405: tile 5, horizontal flip set, vertical flip
    // clear, bank 3.
    const std::uint32_t v = map[2 * i] | std::uint32_t{map[2 * i + 1]} << 8;
    return MapEntry{v & 0x3FF, (v >> 10 & 1) != 0, (v >> 11 & 1) != 0, v >> 12};
}

// The inverse of ReadEntry: tile 5 with a horizontal flip in bank 3 is written as 05 34. Affine
// entries lose their flips and bank, and a tile number too large for its field is cut off, so
// callers check the range beforehand.
std::vector<std::uint8_t> WriteEntries(std::span<const MapEntry> entries, const MapFormat& format) {
    std::vector<std::uint8_t> out;
    out.reserve(entries.size() * EntryBytes(format));
    for (const MapEntry& e : entries) {
        if (format.affine) {
            out.push_back(static_cast<std::uint8_t>(e.tile));
            continue;
        }
        const std::uint32_t v = (e.tile & 0x3FF) | (e.hflip ? 1u << 10 : 0) | (e.vflip ? 1u << 11 : 0) | (e.bank & 15) << 12;
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return out;
}

// Gives how many tiles, counted from tileBase, the tile data must hold for this map: with base 100
// and 107 as the highest number named, 8. Tiles that are skipped in between count too.
std::uint32_t TilesReached(std::span<const std::uint8_t> map, const MapFormat& format) {
    const std::uint64_t cells = std::uint64_t{format.width} * format.height;
    if (map.size() < MapBytes(format))
        throw Error("The map holds " + std::to_string(map.size()) + " bytes, fewer than the " +
                    std::to_string(MapBytes(format)) + " of " + std::to_string(cells) + " entries");
    std::uint32_t reached = 0;
    for (std::uint64_t i = 0; i < cells; ++i) {
        const MapEntry e = ReadEntry(map, i, format);
        if (e.tile < format.tileBase)
            throw Error("Cell " + Cell(i, format) + " of the map names tile " + std::to_string(e.tile) +
                        ", below the tile base " + std::to_string(format.tileBase));
        reached = std::max(reached, e.tile - format.tileBase + 1);
    }
    return reached;
}

IndexedPicture RenderMap(std::span<const std::uint8_t> tiles, std::span<const std::uint8_t> map,
                         const MapFormat& format) {
    CheckMapFormat(format);
    const std::uint64_t cells = std::uint64_t{format.width} * format.height;
    if (map.size() < MapBytes(format))
        throw Error("The map holds " + std::to_string(map.size()) + " bytes, fewer than the " +
                    std::to_string(MapBytes(format)) + " of " + std::to_string(cells) + " entries");
    const std::uint32_t tileBytes = TileBytes(format);
    // Rounded down, so an incomplete tile at the end of the data cannot be drawn.
    const std::uint64_t tileCount = tiles.size() / tileBytes;
    IndexedPicture picture(format.width * kCellSize, format.height * kCellSize);
    for (std::uint64_t i = 0; i < cells; ++i) {
        const MapEntry e = ReadEntry(map, i, format);
        // The comparison with the base must come first: below it, the unsigned subtraction would
        // wrap to a huge number.
        if (e.tile < format.tileBase || e.tile - format.tileBase >= tileCount)
            throw Error("Cell " + Cell(i, format) + " of the map names tile " + std::to_string(e.tile) +
                        ", which is not in the tile data (" + std::to_string(tileCount) + " tiles from tile number " +
                        std::to_string(format.tileBase) + ")");
        const std::uint8_t* tile = tiles.data() + std::size_t{e.tile - format.tileBase} * tileBytes;
        const std::uint32_t x0 = static_cast<std::uint32_t>(i % format.width) * kCellSize;
        const std::uint32_t y0 = static_cast<std::uint32_t>(i / format.width) * kCellSize;
        // Bank 3 with pixel value 5 gives index 53. At 8 bits per pixel the value alone is the
        // index and the entry's bank is ignored.
        const std::uint32_t bank = format.bpp == 4 ? e.bank * 16 : 0;
        for (std::uint32_t y = 0; y < kCellSize; ++y) {
            // Flips are applied on the reading side: the target is filled in order while the
            // source row and column run backwards.
            const std::uint32_t sy = e.vflip ? kCellSize - 1 - y : y;
            for (std::uint32_t x = 0; x < kCellSize; ++x) {
                const std::uint32_t sx = e.hflip ? kCellSize - 1 - x : x;
                std::uint32_t value;
                if (format.bpp == 8) {
                    value = tile[sy * kCellSize + sx];
                } else {
                    // A row takes 4 bytes with two pixels each, the left one in the low half:
                    // column 5 is the high half of byte 2.
                    const std::uint8_t byte = tile[sy * 4 + sx / 2];
                    value = (sx & 1) != 0 ? byte >> 4 : byte & 15;
                }
                picture.Index(x0 + x, y0 + y) = static_cast<std::uint8_t>(bank + value);
            }
        }
    }
    return picture;
}

RebuiltMap RebuildMap(const IndexedPicture& picture, const MapFormat& format, bool flips) {
    CheckMapFormat(format);
    CheckPictureSize(picture.width, picture.height, format);
    // Affine entries have no flip bits, so a tile found only through a flip could not be written.
    flips = flips && !format.affine;
    const std::uint64_t cells = std::uint64_t{format.width} * format.height;
    struct Use {
        std::uint32_t tile;
        bool h, v;
    };
    // Each stored tile under the orientations in which it can be drawn, with the flags that give
    // them. The numbers leave out tileBase, as they count tiles in rebuilt.tiles.
    std::unordered_map<CellPixels, Use, CellHash> known;
    std::vector<MapEntry> entries;
    entries.reserve(cells);
    RebuiltMap rebuilt;
    const std::uint32_t valueMask = format.bpp == 4 ? 15 : 255;
    for (std::uint64_t i = 0; i < cells; ++i) {
        const std::uint32_t x0 = static_cast<std::uint32_t>(i % format.width) * kCellSize;
        const std::uint32_t y0 = static_cast<std::uint32_t>(i / format.width) * kCellSize;
        CellPixels pixels{};
        // The cell's first pixel sets the bank that the other 63 must share: index 53 means bank
        // 3.
        const std::uint32_t bank = format.bpp == 4 ? picture.Index(x0, y0) / 16u : 0;
        for (std::uint32_t y = 0; y < kCellSize; ++y)
            for (std::uint32_t x = 0; x < kCellSize; ++x) {
                const std::uint8_t index = picture.Index(x0 + x, y0 + y);
                if (format.bpp == 4 && index / 16u != bank)
                    throw Error("Cell " + Cell(i, format) + " of the picture uses indices of palette banks " +
                                std::to_string(bank) + " and " + std::to_string(index / 16u) +
                                ": a cell at 4 bits per pixel takes its colours from one bank");
                // The bank is taken off before the comparison, so cells that differ in nothing but
                // their bank share one tile: indices 5 and 53 both become 5.
                pixels[y * kCellSize + x] = static_cast<std::uint8_t>(index & valueMask);
            }
        MapEntry entry;
        entry.bank = bank;
        if (const auto found = known.find(pixels); found != known.end()) {
            entry.tile = found->second.tile;
            entry.hflip = found->second.h;
            entry.vflip = found->second.v;
        } else {
            const std::uint32_t tile = rebuilt.tileCount++;
            // Tested only when a new tile is needed, so a picture of any number of cells passes as
            // long as its distinct tiles fit above tileBase.
            if (std::uint64_t{tile} + format.tileBase > MaxTile(format))
                throw Error("Cell " + Cell(i, format) + " of the picture needs tile number " +
                            std::to_string(std::uint64_t{tile} + format.tileBase) + ", past the highest " +
                            std::to_string(MaxTile(format)) + " a map entry holds");
            AppendTile(rebuilt.tiles, pixels, format.bpp);
            // The unflipped form goes in first and emplace never replaces a key, so a symmetrical
            // cell, such as one of a single colour, gets an entry without flips.
            known.emplace(pixels, Use{tile, false, false});
            if (flips) {
                // A flip of this tile that the cell's own pixels or an
                // earlier orientation already give keeps that one.
                known.emplace(Flipped(pixels, true, false), Use{tile, true, false});
                known.emplace(Flipped(pixels, false, true), Use{tile, false, true});
                known.emplace(Flipped(pixels, true, true), Use{tile, true, true});
            }
            entry.tile = tile;
        }
        entry.tile += format.tileBase;
        entries.push_back(entry);
    }
    rebuilt.map = WriteEntries(entries, format);
    return rebuilt;
}

namespace {

// Nearest: exact at 5 bits where one bank can, else the nearest bank.
RebuiltMap RebuildNearest(const Picture& picture, std::span<const TColor> colours, const MapFormat& format,
                          bool flips) {
    const std::uint32_t groups = format.bpp == 4 ? 16 : 1, groupSize = format.bpp == 4 ? 16 : 256;
    std::vector<TColor> entries(colours.begin(), colours.begin() + std::min<std::size_t>(colours.size(), 256));
    // Filled up to 256 so that all 16 banks can be cut out below even from a short palette;
    // colours past the 256th were dropped above.
    entries.resize(256, 0xFFFFFE);
    std::vector<NearestMatcher> banks;
    for (std::uint32_t b = 0; b < groups; ++b)
        banks.emplace_back(std::span<const TColor>(entries).subspan(b * groupSize, groupSize), Rounding::Shift);
    IndexedPicture indexed(format.width * kCellSize, format.height * kCellSize);
    std::uint64_t inexact = 0;
    std::uint32_t worst = 0;
    const std::uint64_t cells = std::uint64_t{format.width} * format.height;
    for (std::uint64_t i = 0; i < cells; ++i) {
        const std::uint32_t x0 = static_cast<std::uint32_t>(i % format.width) * kCellSize;
        const std::uint32_t y0 = static_cast<std::uint32_t>(i / format.width) * kCellSize;
        std::uint32_t chosen = 0;
        std::uint64_t best = UINT64_MAX;
        // An exact bank, with sum 0, ends the search. On a tie the lowest bank stays: sums of 90,
        // 40 and 40 choose bank 1.
        for (std::uint32_t b = 0; b < groups && best != 0; ++b) {
            std::uint64_t sum = 0;
            for (std::uint32_t p = 0; p < kCellSize * kCellSize; ++p)
                sum += banks[b].Find(picture.Pixel(x0 + p % kCellSize, y0 + p / kCellSize)).distance;
            if (sum < best) {
                best = sum;
                chosen = b;
            }
        }
        for (std::uint32_t p = 0; p < kCellSize * kCellSize; ++p) {
            const std::uint32_t x = x0 + p % kCellSize, y = y0 + p / kCellSize;
            const NearestMatcher::Found found = banks[chosen].Find(picture.Pixel(x, y));
            // The matcher counts within its bank, so entry 7 of bank 2 becomes index 39.
            indexed.Index(x, y) = static_cast<std::uint8_t>(chosen * groupSize + found.index);
            if (found.distance != 0) {
                // Counts pixels, not distinct colours: a missing colour used in ten pixels adds
                // ten.
                ++inexact;
                worst = std::max(worst, found.distance);
            }
        }
    }
    // Every cell was given indices of its one chosen bank, so the bank check in there holds; what
    // can still fail is the number of tiles.
    RebuiltMap rebuilt = RebuildMap(indexed, format, flips);
    rebuilt.inexact = inexact;
    rebuilt.worstDistance = worst;
    return rebuilt;
}

}  // namespace

RebuiltMap RebuildMap(const Picture& picture, std::span<const TColor> colours, ColorMatch match,
                      const MapFormat& format, bool flips) {
    CheckMapFormat(format);
    CheckPictureSize(picture.Width(), picture.Height(), format);
    // RebuildNearest reads cells without checking the picture's size, so the two checks above must
    // come before it.
    if (match == ColorMatch::Nearest) return RebuildNearest(picture, colours, format, flips);
    // The first entry of each key, per bank at 4 bpp (or over all 256 at 8).
    const std::uint32_t groups = format.bpp == 4 ? 16 : 1, groupSize = format.bpp == 4 ? 16 : 256;
    std::vector<std::unordered_map<TColor, std::uint8_t>> entryOf(groups);
    for (std::uint32_t i = 0; i < colours.size() && i < 256; ++i)
        entryOf[i / groupSize].emplace(MatchKey(colours[i], match), static_cast<std::uint8_t>(i));

    IndexedPicture indexed(format.width * kCellSize, format.height * kCellSize);
    const std::uint64_t cells = std::uint64_t{format.width} * format.height;
    for (std::uint64_t i = 0; i < cells; ++i) {
        const std::uint32_t x0 = static_cast<std::uint32_t>(i % format.width) * kCellSize;
        const std::uint32_t y0 = static_cast<std::uint32_t>(i / format.width) * kCellSize;
        // The value groups stands for no bank found yet; the loop stops at the lowest bank that
        // holds all the cell's colours.
        std::uint32_t chosen = groups;
        for (std::uint32_t bank = 0; bank < groups && chosen == groups; ++bank) {
            bool all = true;
            for (std::uint32_t p = 0; p < kCellSize * kCellSize && all; ++p)
                all = entryOf[bank].contains(MatchKey(picture.Pixel(x0 + p % kCellSize, y0 + p / kCellSize), match));
            if (all) chosen = bank;
        }
        if (chosen == groups) {
            // Named: a colour no bank holds, else the first that the lowest
            // bank holding the cell's first colour lacks.
            const auto held = [&](std::uint32_t bank, TColor c) { return entryOf[bank].contains(MatchKey(c, match)); };
            const auto pixel = [&](std::uint32_t p) { return picture.Pixel(x0 + p % kCellSize, y0 + p / kCellSize); };
            for (std::uint32_t p = 0; p < kCellSize * kCellSize; ++p) {
                bool anywhere = false;
                for (std::uint32_t bank = 0; bank < groups && !anywhere; ++bank) anywhere = held(bank, pixel(p));
                if (!anywhere)
                    throw Error("Cell " + Cell(i, format) + " of the picture has the colour " +
                                HexNumber(static_cast<std::uint32_t>(pixel(p))) + ", which is not in the palette");
            }
            // Reached only at 4 bits per pixel: with a single group, a failed cell has a colour
            // that is held nowhere and was reported above. This search ends because some bank
            // holds the first pixel's colour.
            std::uint32_t first = 0;
            while (!held(first, pixel(0))) ++first;
            // Ends before pixel 64, since a bank holding all of the cell's colours would have been
            // chosen.
            std::uint32_t p = 1;
            while (held(first, pixel(p))) ++p;
            throw Error("Cell " + Cell(i, format) + " of the picture has colours that no one palette bank holds "
                        "together: bank " + std::to_string(first) + " holds " +
                        HexNumber(static_cast<std::uint32_t>(pixel(0))) + " but not " +
                        HexNumber(static_cast<std::uint32_t>(pixel(p))));
        }
        for (std::uint32_t p = 0; p < kCellSize * kCellSize; ++p) {
            const std::uint32_t x = x0 + p % kCellSize, y = y0 + p / kCellSize;
            // The chosen bank holds every key of this cell, so at() finds each one.
            indexed.Index(x, y) = entryOf[chosen].at(MatchKey(picture.Pixel(x, y), match));
        }
    }
    return RebuildMap(indexed, format, flips);
}

}  // namespace korvane

// The tile map commands: draw a map from the ROM into a picture, and put a
// picture back as a tile set and a map (tilemap/tilemap.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/map_streams.h"
#include "app/user_interface.h"
#include "app/workspace.h"
#include "relocate/relocate.h"
#include "tilemap/tilemap.h"
#include "tiles/color_match.h"

namespace korvane {

struct MapSettings {
    std::string tilesOffset = "0";  // hexadecimal text
    std::string mapOffset = "0";
    std::string palette;            // a palette file or rom:/rom-lz: source, read as 256 colours; empty: greys
    MapFormat format;
    MapCodec tilesCodec = MapCodec::Lz10;
    MapCodec mapCodec = MapCodec::Lz10;
    // Import only.
    bool flips = true;
    bool fit = false;  // refuse to pass the end of a stream replaced, or to replace none
    // A packed stream that outgrows the one it replaces moves to free space,
    // its pointers rewritten (relocate/relocate.h); fill and expand as for a move.
    bool repoint = false;
    std::uint8_t fill = kDefaultFill;
    bool expand = false;
    ColorMatch match = ColorMatch::Exact;
    PackMode pack;
};

struct MapResult {
    std::uint32_t tiles = 0;        // tiles the map uses (import: the tile set's)
    std::uint64_t packedTiles = 0;  // bytes the tile data takes in the file
    std::uint64_t packedMap = 0;
    bool written = false;           // import: the answer was Yes
    std::vector<MovePlan> moves;    // import with repoint: tile data's, then the map's
};

// The summary line of both commands.
std::string MapResultLine(const MapResult& result, const MapFormat& format);

// The 256 colours of settings.palette; fewer are filled with FFFFFE and
// warned about. No palette source gives 256 greys, index i grey i.
std::vector<TColor> ReadMapPalette(const Workspace& workspace, const MapSettings& settings, UserInterface& ui);

// Draws the map into the indices of a picture, its colours the 256 of the
// palette; the map's decoded bytes go to mapBytes when given.
IndexedPicture DrawMapPicture(const Workspace& workspace, const MapSettings& settings, UserInterface& ui,
                              MapResult* result = nullptr, std::vector<std::uint8_t>* mapBytes = nullptr);

// Draws the map and writes it to output: an 8-bit indexed PNG for a name
// ending in .png, else an 8-bit BMP.
MapResult ExportMapCommand(const Workspace& workspace, const MapSettings& settings, UserInterface& ui,
                           const std::filesystem::path& output);

// Rebuilds tiles and map from the picture, packs both, asks, and on Yes
// writes both into the ROM file as one journal record; then reads the file
// again.
MapResult ImportMapCommand(Workspace& workspace, const MapSettings& settings, UserInterface& ui,
                           const std::filesystem::path& picture);

}  // namespace korvane

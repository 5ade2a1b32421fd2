// The manifest of a project folder, DIR/korvane-project.json: what the dump
// took from the ROM and how each picture is drawn, written by the dump and
// edited by the user.
//
//   {
//     "format": 1,
//     "rom": {"name": "game.gba", "size": 16777216, "sha256": "<64 hex digits>"},
//     "entries": [
//       {"offset": "00123400", "codec": "lz10", "size": 2048, "packed": 913,
//        "bpp": 4, "width": 16, "palette": "grey", "file": "00123400.png",
//        "sha256": "<64 hex digits>", "pointers": ["000001F0"],
//        "drawn": "lz10 4bpp 8x8 16x8 1x1 grey"}
//     ]
//   }
//
// offset and pointers are 8 hexadecimal digits (a leading 0x is taken too, and
// so is a plain decimal number); pointers are the 4-aligned ROM words that
// hold the stream's GBA address, outside the streams the dump found. size is
// the decoded size, packed the stream's bytes with its header, sha256 that of
// the decoded bytes. The drawing rules, which the user may change and
// `dump --update` then redraws by: codec, bpp (1 to 8), width (tiles a row), palette ("grey" for the grey
// ramp, else a palette source: a file, relative to the folder, or
// rom:OFFSET / rom-lz:OFFSET), and optionally a whole geometry as the export
// takes it, "tile" (WxH pixels), "block" (CxR tiles) and "blocks" (CxR),
// which then wins over width. How the build packs: "vram" and "optimal"
// (booleans, false when absent). "drawn" records the rules the picture file
// was last drawn by; keys the dump does not know are kept as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

inline constexpr const char* kManifestName = "korvane-project.json";
inline constexpr const char* kGreyPalette = "grey";

struct GeometryPair {
    std::uint32_t first = 0, second = 0;
    friend bool operator==(const GeometryPair&, const GeometryPair&) = default;
};

struct ManifestEntry {
    std::uint32_t offset = 0;
    std::string codec = "lz10";
    std::uint32_t size = 0;
    std::uint32_t packed = 0;
    std::uint32_t bpp = 4;
    std::uint32_t width = 16;
    std::optional<GeometryPair> tile, block, blocks;
    std::string palette = kGreyPalette;
    std::string file;
    std::string sha256;
    std::vector<std::uint32_t> pointers;
    bool vram = false;
    bool optimal = false;
    std::string drawn;
    // Keys the dump does not know, as JSON text, in their order.
    std::vector<std::pair<std::string, std::string>> extra;

    friend bool operator==(const ManifestEntry&, const ManifestEntry&) = default;
};

struct Manifest {
    std::string romName;
    std::uint64_t romSize = 0;
    std::string romSha256;
    std::vector<ManifestEntry> entries;  // in offset order when the dump writes them

    friend bool operator==(const Manifest&, const Manifest&) = default;
};

// The manifest's text, ending in a newline.
std::string WriteManifest(const Manifest& manifest);

// Throws Error naming `name` and what is wrong: not JSON, a key of the wrong
// type, a value out of range, two entries at one offset.
Manifest ReadManifest(std::string_view text, const std::string& name);

// "00123400".
std::string OffsetText(std::uint32_t offset);

}  // namespace korvane

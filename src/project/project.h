// Projects: every stream of a ROM drawn into a folder of pictures, and the
// ROM built back from that folder.
//
// The dump scans the ROM (the scan's rules), decodes every stream found with
// its codec and draws the decoded bytes as an indexed PNG, DIR/OFFSET.png:
// 8x8 tiles, `width` tiles a row, as many rows as the bytes need, the cells
// past the data at index 0, the colours of the entry's palette (the grey
// ramp unless one is given). It records each picture in the manifest
// (manifest.h) with the fingerprint of its bytes and the words that point at
// it.
//
// The build reads every entry's picture back into bytes through the same
// rules (the indices of an indexed PNG whose colours are the entry's, else
// each colour looked up in the entry's palette) and compares them with the
// bytes the ROM's stream at the entry's offset decodes to now: only an entry
// whose bytes differ is packed and written, so a dump built back unchanged
// writes nothing, and a build taken back by undo is built again. Every write
// of one build goes into the ROM as one journal record.
//
// The seams for what comes beside LZ77: a codec is looked up by its manifest
// name (ProjectCodecNamed), the words that point at a stream come from a
// PointerFinder, and a stream that grew is moved by a Relocator.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/codec.h"
#include "image/picture_file.h"
#include "project/manifest.h"
#include "scan/stream_scan.h"
#include "tiles/indexed_picture.h"
#include "tiles/layout.h"
#include "tiles/palette.h"

namespace korvane {

struct CodecPacking {
    bool vram = false;
    bool optimal = false;
};

struct DecodedStream {
    std::vector<std::uint8_t> bytes;  // exactly the declared size
    std::uint32_t packed = 0;         // header and body bytes read
};

struct ProjectCodec {
    std::string_view name;
    // The stream at offset, or nothing when it does not decode cleanly to
    // its declared size.
    std::optional<DecodedStream> (*decode)(std::span<const std::uint8_t> image, std::uint32_t offset);
    // The whole stream, header included, that walk decodes to data.
    std::vector<std::uint8_t> (*pack)(std::span<const std::uint8_t> data, const CodecPacking& packing);
    Codec codec;
};

// Nothing for a name no codec has.
const ProjectCodec* ProjectCodecNamed(std::string_view name);
// The names a manifest's "codec" takes.
std::vector<std::string> ProjectCodecNames();
// The names the dump's --codec takes, "all" aside: the codecs the scan finds.
std::vector<std::string> ScannedCodecNames();

// The geometry an entry's picture is drawn by. Throws Error naming the
// entry when its rules give none (an unknown codec, no pixels).
TPictureGeometry EntryGeometry(const ManifestEntry& entry);

// The rules an entry's picture is drawn by, as the manifest's "drawn" keeps them.
std::string DrawingRules(const ManifestEntry& entry);

// The bytes drawn as the geometry's pixels; places past the bytes are 0.
IndexedPicture DrawIndices(std::span<const std::uint8_t> bytes, const TPictureGeometry& geometry);

// The bytes a picture gives under the entry's rules: the first `base.size()`
// bytes, the picture's where it covers them and base's beyond. Throws Error
// for a picture of another size than the geometry's, or an index or colour
// the entry's palette cannot give; warn gets what the user may not expect.
std::vector<std::uint8_t> PictureBytes(const LoadedPicture& picture, const TPictureGeometry& geometry,
                                       const TRomPalette& palette, std::span<const std::uint8_t> base,
                                       const std::function<void(const std::string&)>& warn);

// For each offset, the pointers to it as the relocate subsystem finds them
// (RomSpace::PointersTo), in file order. The dump then leaves out the words
// inside the streams it found too.
using PointerFinder = std::function<std::vector<std::vector<std::uint32_t>>(
    std::span<const std::uint8_t> image, std::span<const std::uint32_t> offsets)>;
std::vector<std::vector<std::uint32_t>> FindStreamPointers(std::span<const std::uint8_t> image,
                                                          std::span<const std::uint32_t> offsets);

// The palettes of a project's entries, each read once.
class PaletteBook {
public:
    PaletteBook(std::filesystem::path folder, std::span<const std::uint8_t> image)
        : folder_(std::move(folder)), image_(image) {}
    // "grey", or a palette source (a file relative to the folder). Throws Error.
    const TRomPalette& Get(const std::string& name, std::uint32_t bpp);

private:
    std::filesystem::path folder_;
    std::span<const std::uint8_t> image_;
    std::mutex lock_;
    std::map<std::pair<std::string, std::uint32_t>, std::unique_ptr<TRomPalette>> palettes_;
};

// What the manifest calls a palette source given on the command line from
// the current folder: a file named relative to the project folder.
std::string PaletteNameFor(const std::string& source, const std::filesystem::path& folder);

struct DumpOptions {
    ScanOptions scan;
    std::string codec = "lz10";  // a codec name or "all"
    std::uint32_t bpp = 4;
    std::uint32_t width = 16;
    std::string palette = kGreyPalette;  // as the manifest names it
    unsigned threads = 0;
    PointerFinder pointers = FindStreamPointers;
};

struct DumpFile {
    std::string name;  // inside the folder
    std::vector<std::uint8_t> bytes;
};

struct DumpPlan {
    Manifest manifest;
    std::vector<DumpFile> pictures;  // the pictures to write: all, or for --update the new and redrawn
    std::size_t found = 0;           // streams the scan found
};

// The dump of image into folder: a new manifest, or with existing the
// update of it (new streams added, entries whose rules changed or whose
// picture is missing redrawn, everything else the user's as it is).
// progress gets (done, total) of the streams drawn.
DumpPlan PlanDump(std::span<const std::uint8_t> image, const std::string& romName,
                  const std::filesystem::path& folder, const DumpOptions& options, const Manifest* existing,
                  const std::function<void(std::size_t, std::size_t)>& progress = {});

// A stream that grew, to be moved.
struct GrownStream {
    std::size_t entry = 0;          // index into the manifest's entries
    std::uint32_t from = 0;         // its offset now
    std::uint32_t oldPacked = 0;    // the bytes its old stream takes
    std::span<const std::uint8_t> stream;
    std::span<const std::uint32_t> pointers;
};

struct RomPatch {
    std::uint32_t position = 0;
    std::vector<std::uint8_t> bytes;
};

struct Relocation {
    std::vector<std::uint32_t> to;  // the new offset of each move
    std::vector<RomPatch> patches;  // the streams at their new places, the pointers, the old slots
};

// Places the moves and rewrites their pointers; throws Error, writing
// nothing, when one cannot be placed.
using Relocator =
    std::function<Relocation(std::span<const std::uint8_t> image, std::span<const GrownStream> moves)>;

// The relocate subsystem's move (relocate/relocate.h), for several streams
// at once: each placed by its rule in the free runs of 0xFF, past the places
// the moves before it took, with the pointers it finds.
Relocation MoveIntoFreeSpace(std::span<const std::uint8_t> image, std::span<const GrownStream> moves);

struct BuildOptions {
    unsigned threads = 0;
};

struct ChangedEntry {
    std::size_t entry = 0;             // index into the manifest's entries
    std::vector<std::uint8_t> stream;  // packed, header included
    std::string sha256;                // of the new decoded bytes
    std::optional<std::uint32_t> oldPacked;  // the stream there now, when one decodes
};

struct BuildCheck {
    std::vector<ChangedEntry> changed;  // in entry order
    std::size_t unchanged = 0;
    std::vector<std::string> warnings;
};

// Reads every entry's picture and packs those whose bytes the ROM does not
// hold. Throws Error for the first entry that cannot be built (its picture
// missing or unreadable, its rules impossible), so that a build with a fault
// writes nothing.
BuildCheck CheckBuild(std::span<const std::uint8_t> image, const Manifest& manifest,
                      const std::filesystem::path& folder, const BuildOptions& options,
                      const std::function<void(std::size_t, std::size_t)>& progress = {});

}  // namespace korvane

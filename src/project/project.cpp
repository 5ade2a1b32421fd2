/*
 * Plans both directions between a ROM and a folder of pictures in memory: it returns pictures,
 * streams and patches and writes no file. PlanDump scans for streams, merges them into the
 * manifest and decodes and draws the pictures that need it. CheckBuild goes back: it loads each
 * picture, lets PictureBytes turn it into decoded bytes and packs those that differ from the
 * ROM's. MoveIntoFreeSpace finds room for streams that have grown. Both directions take their
 * geometry from EntryGeometry, so a picture is read by the rules it was drawn by.
 */
#include "project/project.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>

#include "image/picture_limits.h"
#include "image/png.h"
#include "codecs/codec_scan.h"
#include "lz77/stream_walker.h"
#include "lz77/encoder.h"
#include "lz77/format.h"
#include "lz77/optimal.h"
#include "palettes/palette_formats.h"
#include "project/parallel.h"
#include "relocate/relocate.h"
#include "project/sha256.h"
#include "text/error.h"
#include "tiles/preview.h"
#include "tiles/tile_indices.h"

namespace korvane {

namespace fs = std::filesystem;

namespace {

// Room past the declared size for a walk whose last block passes it.
constexpr std::size_t kWalkSlack = 32;

// Gives nothing unless four header bytes lie in the image, the first is the codec's type byte and
// the walk ends as Complete. The buffer takes the declared size plus kWalkSlack, so a last block
// may run past the end; the result is then cut to the declared size. packed is what the walk
// consumed, header included, and becomes the old length when the stream is replaced.
template <Codec C>
std::optional<DecodedStream> DecodeWith(std::span<const std::uint8_t> image, std::uint32_t offset) {
    const CodecInfo& info = InfoOf(C);
    if (std::uint64_t{offset} + 4 > image.size() || image[offset] != info.typeByte) return std::nullopt;
    const std::uint32_t declared = *HeaderSize(image, offset);
    DecodedStream decoded;
    decoded.bytes.resize(std::size_t{declared} + kWalkSlack);
    const StreamWalk walk = info.walk(image, offset, decoded.bytes);
    if (walk.stop != WalkStop::Complete) return std::nullopt;
    decoded.bytes.resize(declared);
    decoded.packed = static_cast<std::uint32_t>(walk.consumed);
    return decoded;
}

// lz10 packs with the import's options (vram among them); the others with
// their own encoders.
template <Codec C>
std::vector<std::uint8_t> PackWith(std::span<const std::uint8_t> data, const CodecPacking& packing) {
    // vram reaches only lz10. What encode gives is returned as it is, while PackLZ and
    // PackLZOptimal give the body alone and the header is put in front below.
    if constexpr (C != Codec::Lz10) return InfoOf(C).encode(data, {.optimal = packing.optimal, .progress = {}});
    // One thread each: the project packs many streams side by side.
    std::vector<std::uint8_t> body;
    if (packing.optimal) {
        body = PackLZOptimal(data, {.vram = packing.vram, .noZero = false, .threads = 1});
    } else {
        PackTuning tuning;
        tuning.threads = 1;
        body = PackLZ(data, PackOptions{.noZero = false, .vram = packing.vram}, {}, tuning);
    }
    const auto header = StreamHeader(static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> stream(header.size() + body.size());
    std::copy(header.begin(), header.end(), stream.begin());
    std::copy(body.begin(), body.end(), stream.begin() + static_cast<std::ptrdiff_t>(header.size()));
    return stream;
}

// One row of the table: decoder, encoder and enum value come from the same argument, so they
// cannot belong to different codecs.
#define KORVANE_PROJECT_CODEC(name, codec) {name, DecodeWith<Codec::codec>, PackWith<Codec::codec>, Codec::codec}
// Every codec with a header (raw has none to tell its size), in the codecs' order.
constexpr ProjectCodec kCodecs[] = {
    KORVANE_PROJECT_CODEC("lz10", Lz10),   KORVANE_PROJECT_CODEC("lz11", Lz11),
    KORVANE_PROJECT_CODEC("huff4", Huff4), KORVANE_PROJECT_CODEC("huff8", Huff8),
    KORVANE_PROJECT_CODEC("rle", Rle),     KORVANE_PROJECT_CODEC("diff8", Diff8),
    KORVANE_PROJECT_CODEC("diff16", Diff16),
};
#undef KORVANE_PROJECT_CODEC

std::string EntryName(const ManifestEntry& entry) { return "The entry at " + OffsetText(entry.offset); }

std::string PairText(std::uint32_t a, std::uint32_t b) { return std::to_string(a) + "x" + std::to_string(b); }

// A new entry, drawn by the dump's options.
ManifestEntry NewEntry(const FoundStream& stream, std::string_view codec, const DumpOptions& options) {
    ManifestEntry entry;
    entry.offset = stream.offset;
    entry.codec = std::string(codec);
    entry.size = stream.size;
    entry.packed = stream.packed;
    entry.bpp = options.bpp;
    entry.width = options.width;
    entry.palette = options.palette;
    entry.file = OffsetText(stream.offset) + ".png";
    return entry;
}

}  // namespace

// The pointer leads into the constant table, so it stays valid for the whole run. An unknown name
// gives null, which PlanDump and CheckBuild turn into an Error through EntryGeometry.
const ProjectCodec* ProjectCodecNamed(std::string_view name) {
    for (const ProjectCodec& codec : kCodecs)
        if (codec.name == name) return &codec;
    return nullptr;
}

std::vector<std::string> ProjectCodecNames() {
    std::vector<std::string> names;
    for (const ProjectCodec& codec : kCodecs) names.emplace_back(codec.name);
    return names;
}

std::vector<std::string> ScannedCodecNames() {
    std::vector<std::string> names;
    for (const ProjectCodec& codec : kCodecs)
        if (codec.codec == Codec::Lz10 || ScannableCodec(codec.codec)) names.emplace_back(codec.name);
    return names;
}

// Turns an entry's rules into a full geometry or throws; its codec check is what lets CheckBuild
// use the codec without a null test. A given block sets columns and rows itself, and width and
// size then play no part; else the rows follow from the size. The tile's sides divide below and
// must not be 0, which ReadManifest ensures.
TPictureGeometry EntryGeometry(const ManifestEntry& entry) {
    if (!ProjectCodecNamed(entry.codec)) {
        std::string known;
        for (const std::string& name : ProjectCodecNames()) known += (known.empty() ? "" : ", ") + name;
        throw Error(EntryName(entry) + " has the codec \"" + entry.codec + "\", which is none of " + known);
    }
    if (!HasByteLayout(entry.bpp)) throw Error(EntryName(entry) + " has bpp " + std::to_string(entry.bpp) +
                                               ", not from 1 to 8");
    TPictureGeometry g;
    g.Bpp = entry.bpp;
    const GeometryPair tile = entry.tile.value_or(GeometryPair{8, 8});
    const GeometryPair blocks = entry.blocks.value_or(GeometryPair{1, 1});
    g.TileW = tile.first;
    g.TileH = tile.second;
    g.BlockCols = blocks.first;
    g.BlockRows = blocks.second;
    if (entry.block) {
        g.ColNum = entry.block->first;
        g.RowNum = entry.block->second;
    } else {
        if (entry.width == 0) throw Error(EntryName(entry) + " has width 0");
        // Both divisions round up. 2080 bytes at 4 bits are 4160 pixels, or 65 tiles of 8x8; with
        // width 16 and one block that makes (65 + 15) / 16 = 5 rows, the last holding one tile. A
        // size of 0 still counts as one tile.
        const std::uint64_t pixels = std::uint64_t{entry.size} * PixelsPerByte(entry.bpp);
        const std::uint64_t tilePixels = std::uint64_t{tile.first} * tile.second;
        const std::uint64_t tiles = std::max<std::uint64_t>(1, (pixels + tilePixels - 1) / tilePixels);
        const std::uint64_t perRow = std::uint64_t{entry.width} * blocks.first * blocks.second;
        g.ColNum = entry.width;
        // The cap keeps the cast from wrapping a huge row count to a small one that would pass the
        // pixel limit below.
        g.RowNum = static_cast<std::uint32_t>(std::min<std::uint64_t>((tiles + perRow - 1) / perRow, 0xFFFFFFFF));
    }
    if (PixelCountWithin(g, kMaxPicturePixels) == 0)
        throw Error(EntryName(entry) + " draws a picture of no pixels or of more than " +
                    std::to_string(kMaxPicturePixels) + " pixels");
    return g;
}

// PlanDump compares this text with drawn to see whether a picture is out of date. It holds the
// geometry as worked out, so writing out a block with the same columns and rows that width gave
// leaves the text unchanged.
std::string DrawingRules(const ManifestEntry& entry) {
    std::string rules = entry.codec;
    rules.append(" ").append(std::to_string(entry.bpp)).append("bpp");
    try {
        const TPictureGeometry g = EntryGeometry(entry);
        rules.append(" ").append(PairText(g.TileW, g.TileH));
        rules.append(" ").append(PairText(g.ColNum, g.RowNum));
        rules.append(" ").append(PairText(g.BlockCols, g.BlockRows));
    } catch (const Error&) {
        // A refused geometry must not stop the comparison. The dump records drawn only after
        // EntryGeometry has succeeded, so the "?" differs from it and the entry is picked for
        // drawing, where any error is then thrown.
        rules.append(" ?");
    }
    rules.append(" ").append(entry.palette);
    return rules;
}

// Pixels fill a byte from its low bits: at 4 bits, pixel 5 is in byte 2, shifted right by 4. The
// loop stops at the smaller of picture and data, so short data leaves the remaining pixels as
// IndexedPicture makes them, and bytes past the picture are not drawn.
IndexedPicture DrawIndices(std::span<const std::uint8_t> bytes, const TPictureGeometry& g) {
    IndexedPicture picture(PictureWidth(g), PictureHeight(g));
    const std::uint32_t ppb = PixelsPerByte(g.Bpp);
    const std::uint32_t mask = (1u << g.Bpp) - 1;
    const std::uint64_t pixels = std::min<std::uint64_t>(PixelCount(g), std::uint64_t{bytes.size()} * ppb);
    for (std::uint32_t j = 0; j < pixels; ++j) {
        const PixelPlace place = PixelPosition(g, j);
        picture.Index(place.x, place.y) =
            static_cast<std::uint8_t>(bytes[j / ppb] >> ((j % ppb) * g.Bpp) & mask);
    }
    return picture;
}

// The result is as long as base, the decoded bytes to compare with, which also supply what the
// picture cannot tell: the choice between equal colours, the spare bits and the bytes past its
// end.
std::vector<std::uint8_t> PictureBytes(const LoadedPicture& loaded, const TPictureGeometry& g,
                                       const TRomPalette& palette, std::span<const std::uint8_t> base,
                                       const std::function<void(const std::string&)>& warn) {
    const std::uint32_t width = PictureWidth(g), height = PictureHeight(g);
    const IndexedPicture* indexed = std::get_if<IndexedPicture>(&loaded);
    const std::uint32_t w = indexed ? indexed->width : std::get<Picture>(loaded).Width();
    const std::uint32_t h = indexed ? indexed->height : std::get<Picture>(loaded).Height();
    if (w != width || h != height)
        throw Error("the picture is " + std::to_string(w) + " x " + std::to_string(h) +
                    " pixels, but its entry draws " + std::to_string(width) + " x " + std::to_string(height));
    const std::uint32_t nameable = std::min<std::uint32_t>(1u << g.Bpp, palette.Count);
    // An indexed picture keeps its indices when its colours are the entry's;
    // an editor that reordered them is read by colour.
    bool sameColours = indexed != nullptr && indexed->colours.size() <= nameable;
    // The size test above also bounds this loop: with no more colours than nameable, Colors[i]
    // exists. Only the low three bytes count, since a palette from an INI file may carry a high
    // byte. A shorter colour table that agrees as far as it goes is enough.
    for (std::size_t i = 0; sameColours && i < indexed->colours.size(); ++i)
        sameColours = (indexed->colours[i] & 0xFFFFFF) == (palette.Colors[i] & 0xFFFFFF);
    std::vector<std::uint8_t> bytes;
    if (sameColours) {
        bytes = PackIndexedPixels(*indexed, g);
    } else {
        // Each colour looked up in the palette; where the palette holds it
        // more than once, the index the ROM's pixel has now wins, so that a
        // picture saved again with the same colours gives the same bytes.
        const IndexedPicture now = DrawIndices(base, g);
        const PaletteLookup lookup(palette, nameable);
        IndexedPicture chosen(w, h);
        std::uint64_t unmatched = 0;
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                TColor colour;
                if (indexed) {
                    const std::uint8_t i = indexed->Index(x, y);
                    // An index beyond the picture's own colour table gets kNoPixel instead of
                    // reading past its end.
                    colour = i < indexed->colours.size() ? indexed->colours[i] & 0xFFFFFF : kNoPixel;
                } else {
                    colour = std::get<Picture>(loaded).Pixel(x, y);
                }
                // If the palette has the same colour at 3 and 7 and the ROM's pixel is 7, it stays
                // 7 without a lookup.
                const std::uint8_t kept = now.Index(x, y);
                if (kept < nameable && palette.Colors[kept] == colour) {
                    chosen.Index(x, y) = kept;
                    continue;
                }
                const PaletteLookup::Found found = lookup.Find(colour);
                if (found.match == PaletteLookup::Match::None) ++unmatched;
                chosen.Index(x, y) = static_cast<std::uint8_t>(found.index);
            }
        bytes = PackIndexedPixels(chosen, g);
        if (unmatched > 0 && warn)
            warn(std::to_string(unmatched) + (unmatched == 1 ? " pixel has" : " pixels have") +
                 " a colour that is not in the palette and took index 0");
    }
    // At 3, 5, 6 and 7 bits per pixel the top bits of a byte hold no pixel:
    // they keep what the ROM holds.
    const std::uint32_t pixelBits = PixelsPerByte(g.Bpp) * g.Bpp;
    if (pixelBits < 8) {
        // The cast drops the bits above the byte: with 6 pixel bits, 0xFF << 6 becomes 0xC0, so
        // bits 6 and 7 come from base and the rest from the picture.
        const auto spare = static_cast<std::uint8_t>(0xFF << pixelBits);
        for (std::size_t i = 0; i < std::min(bytes.size(), base.size()); ++i)
            bytes[i] = static_cast<std::uint8_t>((bytes[i] & ~spare) | (base[i] & spare));
    }
    // A picture may also cover more than the stream. 65 tiles at width 16 are drawn as 16 x 5 = 80
    // tiles, 2560 bytes at 4 bits, and the resize cuts them to the stream's 2080; pixels in the 15
    // spare tiles are not kept.
    if (bytes.size() < base.size()) {
        const std::size_t covered = bytes.size();
        bytes.insert(bytes.end(), base.begin() + static_cast<std::ptrdiff_t>(covered), base.end());
    }
    bytes.resize(base.size());
    return bytes;
}

std::vector<std::vector<std::uint32_t>> FindStreamPointers(std::span<const std::uint8_t> image,
                                                          std::span<const std::uint32_t> offsets) {
    const RomSpace space(image);
    std::vector<std::vector<std::uint32_t>> found;
    found.reserve(offsets.size());
    for (std::uint32_t offset : offsets) found.push_back(space.PointersTo(offset));
    return found;
}

// Called from several threads, so the lock covers the load too and a palette is loaded once. A
// slot is filled only after a good read, so a failing name throws again on the next call. The
// palette sits behind a pointer, so the reference handed out stays good while other slots are
// added.
const TRomPalette& PaletteBook::Get(const std::string& name, std::uint32_t bpp) {
    const std::lock_guard lock(lock_);
    auto& slot = palettes_[{name, bpp}];
    if (!slot) {
        if (name == kGreyPalette) {
            slot = std::make_unique<TRomPalette>(GreyRamp(bpp));
        } else {
            std::string source = name;
            if (!IsRomPaletteSource(name) && fs::path(name).is_relative()) source = (folder_ / name).string();
            const auto count = static_cast<std::uint16_t>(1u << bpp);
            PaletteRead read = LoadPaletteSource(source, count, image_);
            // An INI file that cannot be read still gives a palette and no error, so fileRead must
            // be asked; for the other formats, finding no colour counts as unreadable.
            if (read.format == PaletteFormat::Ini ? !read.ini.fileRead : read.found == 0)
                throw Error("The palette \"" + name + "\" cannot be read");
            slot = std::make_unique<TRomPalette>(std::move(read.palette));
        }
    }
    return *slot;
}

// A path is stored relative to the folder with forward slashes, the form PaletteBook::Get joins to
// its folder again: a.pal beside the folder proj becomes "../a.pal". Where no relative path
// exists, as between two Windows drives, the absolute one is kept.
std::string PaletteNameFor(const std::string& source, const fs::path& folder) {
    if (source.empty()) return kGreyPalette;
    if (source == kGreyPalette || IsRomPaletteSource(source)) return source;
    std::error_code error;
    const fs::path relative = fs::relative(fs::absolute(source), fs::absolute(folder), error);
    return error || relative.empty() ? fs::absolute(source).string() : relative.generic_string();
}

// In an existing manifest the ROM's name, size and hash are replaced, its entries are kept, and
// streams at offsets it lacks are added. An entry the scan no longer finds stays; if it must be
// drawn and does not decode, the whole plan fails.
DumpPlan PlanDump(std::span<const std::uint8_t> image, const std::string& romName, const fs::path& folder,
                  const DumpOptions& options, const Manifest* existing,
                  const std::function<void(std::size_t, std::size_t)>& progress) {
    ScanOptions scan = options.scan;
    scan.codecs = 0;
    for (const std::string& name : ScannedCodecNames())
        if (options.codec == "all" || options.codec == name) scan.codecs |= CodecBit(ProjectCodecNamed(name)->codec);
    if (scan.codecs == 0) throw Error("The scan finds no streams of a codec named \"" + options.codec + "\"");

    DumpPlan plan;
    Manifest& manifest = plan.manifest;
    if (existing) manifest = *existing;
    manifest.romName = romName;
    manifest.romSize = image.size();
    manifest.romSha256 = Sha256Hex(image);

    ScanControl control;
    control.threads = options.threads;
    const ScanResult scanned = ScanStreams(image, scan, control);
    plan.found = scanned.streams.size();

    std::unordered_map<std::uint32_t, std::size_t> known;
    for (std::size_t i = 0; i < manifest.entries.size(); ++i) known.emplace(manifest.entries[i].offset, i);
    std::vector<std::size_t> added;
    for (const FoundStream& stream : scanned.streams) {
        if (known.count(stream.offset)) continue;
        // Indices are kept because push_back may move the entries. They hold only until the sort
        // below, so the pointers must be filled in before it.
        added.push_back(manifest.entries.size());
        manifest.entries.push_back(NewEntry(stream, NameOf(stream.codec), options));
    }
    if (!added.empty()) {
        std::vector<std::uint32_t> offsets;
        for (std::size_t i : added) offsets.push_back(manifest.entries[i].offset);
        auto pointers = options.pointers(image, offsets);
        // A word inside packed data only looks like an address, and
        // rewriting it would break that stream.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> packedData;
        for (const FoundStream& s : scanned.streams) packedData.emplace_back(s.offset, s.offset + s.packed);
        const auto inside = [&](std::uint32_t at) {
            // Finds the last stream that starts at or before this word, so the scan's list must be
            // in offset order. With streams at 0x100 to 0x180 and 0x200 to 0x240, the word at
            // 0x17C is inside and is dropped, while 0x180 is not, the end being exclusive.
            auto after = std::upper_bound(packedData.begin(), packedData.end(), std::make_pair(at, UINT32_MAX));
            return after != packedData.begin() && at < std::prev(after)->second;
        };
        for (std::size_t k = 0; k < added.size(); ++k) {
            std::erase_if(pointers[k], inside);
            manifest.entries[added[k]].pointers = std::move(pointers[k]);
        }
    }
    std::sort(manifest.entries.begin(), manifest.entries.end(),
              [](const ManifestEntry& a, const ManifestEntry& b) { return a.offset < b.offset; });

    // What to draw: every entry of a new dump; of an update the new ones,
    // those whose rules changed and those whose picture is gone.
    std::vector<std::size_t> draw;
    for (std::size_t i = 0; i < manifest.entries.size(); ++i) {
        const ManifestEntry& e = manifest.entries[i];
        if (!existing || e.drawn.empty() || e.drawn != DrawingRules(e) || !fs::exists(folder / e.file))
            draw.push_back(i);
    }
    // Sized before the threads start, so that each fills its own slot without a lock. The indices
    // in draw are distinct, so no two threads touch the same entry.
    plan.pictures.resize(draw.size());
    PaletteBook palettes(folder, image);
    ParallelFor(
        draw.size(), options.threads,
        [&](std::size_t k) {
            ManifestEntry& e = manifest.entries[draw[k]];
            const ProjectCodec* codec = ProjectCodecNamed(e.codec);
            if (!codec) EntryGeometry(e);  // says which codecs there are
            const auto decoded = codec->decode(image, e.offset);
            if (!decoded)
                throw Error("No " + e.codec + " stream that decodes cleanly starts at " + OffsetText(e.offset) +
                            ", where an entry of the manifest says one does; nothing was written");
            // The size is set before EntryGeometry, which derives the rows from it, and drawn only
            // afterwards, so that it records the geometry really used.
            e.size = static_cast<std::uint32_t>(decoded->bytes.size());
            e.packed = decoded->packed;
            e.sha256 = Sha256Hex(decoded->bytes);
            const TPictureGeometry g = EntryGeometry(e);
            IndexedPicture picture = DrawIndices(decoded->bytes, g);
            const TRomPalette& palette = palettes.Get(e.palette, e.bpp);
            picture.colours.assign(palette.Colors.begin(),
                                   palette.Colors.begin() + std::min<std::size_t>(palette.Colors.size(), 1u << e.bpp));
            e.drawn = DrawingRules(e);
            plan.pictures[k] = {e.file, WritePng(picture, PngDepthFor(e.bpp))};
        },
        [&](std::size_t done) {
            if (progress) progress(done, draw.size());
        });
    return plan;
}

Relocation MoveIntoFreeSpace(std::span<const std::uint8_t> image, std::span<const GrownStream> moves) {
    Relocation plan;
    if (moves.empty()) return plan;
    const RomSpace space(image);
    const std::vector<FreeRun> runs = space.FreeRuns(kDefaultFill);
    // The placement rule's, run by run, past the places taken by the moves before.
    std::vector<std::uint64_t> next(runs.size());
    // An aligned run is used from its start. Otherwise its first aligned word is skipped too:
    // 0x101 gives (0x101 + 7) & ~3 = 0x108.
    for (std::size_t r = 0; r < runs.size(); ++r)
        next[r] = runs[r].offset % 4 == 0 ? runs[r].offset
                                          : ((std::uint64_t{runs[r].offset} + 4 + 3) & ~std::uint64_t{3});
    // Each stream goes into the first run with room for it. The moves are all planned against the
    // same unchanged image, so next is what keeps two of them apart.
    for (const GrownStream& move : moves) {
        std::optional<std::uint32_t> to;
        for (std::size_t r = 0; r < runs.size() && !to; ++r) {
            const std::uint64_t end = std::uint64_t{runs[r].offset} + runs[r].size;
            if (next[r] + move.stream.size() <= end && next[r] + move.stream.size() <= kMaxRomFileSize) {
                to = static_cast<std::uint32_t>(next[r]);
                // A stream of 913 bytes placed at 0x1000 ends at 0x1391, and the next one may
                // start at 0x1394.
                next[r] = (next[r] + move.stream.size() + 3) & ~std::uint64_t{3};
            }
        }
        if (!to)
            throw Error("The stream at " + OffsetText(move.from) + " has grown to " +
                        std::to_string(move.stream.size()) +
                        " bytes and no free space of the ROM holds it");
        MoveRequest request;
        request.from = move.from;
        request.oldLength = move.oldPacked;
        request.stream = move.stream;
        request.to = to;
        const MovePlan moved = PlanMove(space, request);
        plan.to.push_back(moved.to);
        for (const MoveWrite& write : moved.writes)
            plan.patches.push_back({static_cast<std::uint32_t>(write.position), write.bytes});
    }
    return plan;
}

// An entry counts as changed when its picture gives other decoded bytes than the ROM holds. Packed
// bytes are not compared, so an untouched picture is not packed again just because another encoder
// made the stream. The manifest's sha256 is not consulted.
BuildCheck CheckBuild(std::span<const std::uint8_t> image, const Manifest& manifest, const fs::path& folder,
                      const BuildOptions& options, const std::function<void(std::size_t, std::size_t)>& progress) {
    const std::size_t count = manifest.entries.size();
    std::vector<std::optional<ChangedEntry>> results(count);
    std::vector<std::vector<std::string>> warnings(count);
    PaletteBook palettes(folder, image);
    ParallelFor(
        count, options.threads,
        [&](std::size_t i) {
            const ManifestEntry& e = manifest.entries[i];
            const TPictureGeometry g = EntryGeometry(e);
            const ProjectCodec& codec = *ProjectCodecNamed(e.codec);
            const fs::path file = folder / e.file;
            std::optional<DecodedStream> now;
            if (e.offset < image.size()) now = codec.decode(image, e.offset);
            // If no stream of the entry's size decodes there, base is zeros of that size:
            // PictureBytes still gets its full length, and the early return below is not taken, so
            // the entry counts as changed.
            const bool holds = now && now->bytes.size() == e.size;
            const std::vector<std::uint8_t> base = holds ? now->bytes : std::vector<std::uint8_t>(e.size, 0);
            std::vector<std::uint8_t> bytes;
            try {
                const LoadedPicture picture = LoadPictureFile(file);
                bytes = PictureBytes(picture, g, palettes.Get(e.palette, e.bpp), base,
                                     [&](const std::string& text) { warnings[i].push_back(e.file + ": " + text); });
            } catch (const Error& error) {
                std::string what = error.what();
                // Errors starting with "Cannot" pass as they are. Others get the picture's file
                // name in front, as PictureBytes' size mismatch, for one, does not name it.
                if (what.rfind("Cannot", 0) == 0) throw;
                throw Error(e.file + ": " + what);
            }
            if (holds && bytes == now->bytes) return;
            ChangedEntry changed;
            changed.entry = i;
            changed.sha256 = Sha256Hex(bytes);
            changed.stream = codec.pack(bytes, {.vram = e.vram, .optimal = e.optimal});
            // Set whenever a stream decodes there, even one of another size than the manifest
            // gives.
            if (now) changed.oldPacked = now->packed;
            results[i] = std::move(changed);
        },
        [&](std::size_t done) {
            if (progress) progress(done, count);
        });
    // Gathered after the threads have stopped and in manifest order, so the outcome does not
    // depend on timing. An empty result means the early return was taken.
    BuildCheck check;
    for (std::size_t i = 0; i < count; ++i) {
        for (std::string& w : warnings[i]) check.warnings.push_back(std::move(w));
        if (results[i])
            check.changed.push_back(std::move(*results[i]));
        else
            ++check.unchanged;
    }
    return check;
}

}  // namespace korvane

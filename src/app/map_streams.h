// How the two streams of a tile map are stored: any codec of
// codecs/codec.h. lz10 (the default) is packed with the import's own LZ77
// modes; raw is the bytes themselves, whose length comes from the map's size,
// and for tile data from the highest tile the map reaches.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/codec.h"
#include "lz77/format.h"
#include "lz77/pack_options.h"

namespace korvane {

using MapCodec = Codec;

// A codec's name (not "auto": a map command writes what it reads); nothing
// for another name.
std::optional<MapCodec> MapCodecNamed(std::string_view name);
std::string MapCodecName(MapCodec codec);

struct ReadStream {
    std::vector<std::uint8_t> bytes;  // decoded; for raw the bytes at the offset
    std::uint64_t stored = 0;         // bytes the stream takes in the file
};

// A packed stream at offset of image, decoded whole. Throws Error naming
// `what` and the offset when it does not decode. Not for raw.
ReadStream ReadPackedStream(std::span<const std::uint8_t> image, std::uint64_t offset, MapCodec codec,
                            const std::string& what);

// length raw bytes at offset. Throws Error naming `what` when they pass the end.
ReadStream ReadRawStream(std::span<const std::uint8_t> image, std::uint64_t offset, std::uint64_t length,
                         const std::string& what);

struct PackMode {
    PackOptions options;
    bool optimal = false;
};

// The bytes to store for data: the whole stream with its header, or data itself.
std::vector<std::uint8_t> PackStream(std::span<const std::uint8_t> data, MapCodec codec, const PackMode& mode,
                                     const ProgressFn& progress = {});

// The bytes that the stream stored at offset takes in the file, when one of
// codec starts there; nothing otherwise. Not for raw.
std::optional<std::uint64_t> StoredStreamSize(std::span<const std::uint8_t> image, std::uint64_t offset,
                                              MapCodec codec);

}  // namespace korvane

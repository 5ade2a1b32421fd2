// The packed formats of GBA and DS graphics, each with the 4-byte header
// 'type byte, decoded size as 24-bit little-endian' (raw has none), and for
// each the one walker that decodes it and the encoder that makes it. Each
// format is described atop its own source file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "lz77/format.h"
#include "lz77/stream_walker.h"

namespace korvane {

enum class Codec : std::uint8_t { Lz10, Lz11, Huff4, Huff8, Rle, Diff8, Diff16, Raw };

struct EncodeOptions {
    bool optimal = false;  // lz10 and lz11: the smallest stream instead of the greedy one
    ProgressFn progress;   // input bytes done, rising to the input's size (where an encoder reports)
};

// The whole stream, header included (raw: the bytes themselves). Inputs over
// kMaxDecodedSize bytes are refused with an Error.
using StreamEncoder = std::vector<std::uint8_t> (*)(std::span<const std::uint8_t> input, const EncodeOptions& options);

struct CodecInfo {
    Codec codec;
    std::string_view name;   // as korvane-cli spells it
    std::uint8_t typeByte;   // the header's first byte; raw: none (0)
    StreamWalker walk;
    // The walk for readers that want out.size() bytes (a picture's pixels):
    // Complete once out is full, even before the declared size.
    StreamWalker fill;
    StreamEncoder encode;
};

// Every codec, in the order of the enum (lz10 first).
std::span<const CodecInfo> Codecs();
const CodecInfo& InfoOf(Codec codec);
inline std::string_view NameOf(Codec codec) { return InfoOf(codec).name; }

// The codec a name chooses; "auto" and unknown names give nothing.
std::optional<Codec> CodecByName(std::string_view name);
// The codec whose header starts with this type byte (never raw).
std::optional<Codec> CodecByType(std::uint8_t typeByte);

// A codec option as the commands take it: a codec, or "read the type byte".
struct CodecChoice {
    bool fromTypeByte = false;
    Codec codec = Codec::Lz10;
    friend bool operator==(const CodecChoice&, const CodecChoice&) = default;
};
inline constexpr CodecChoice kDefaultCodec{};

// Parses lz10, lz11, huff4, huff8, rle, diff8, diff16, raw or auto; throws
// Error naming the choices otherwise.
CodecChoice ParseCodecChoice(std::string_view name);
// "lz10|lz11|huff4|huff8|rle|diff8|diff16|raw|auto"
std::string_view CodecChoiceNames();

// The codec of the stream at offset: choice.codec, or the one its type byte
// names. Throws Error naming the offset when the byte is past the end or
// names no codec.
Codec ResolveCodec(CodecChoice choice, std::span<const std::uint8_t> input, std::size_t offset);

// Decodes the stream of codec at input[offset] into exactly its decoded size
// (raw: rawLength bytes). Throws Error naming the format, the offset and the
// reason when the walk does not complete.
std::vector<std::uint8_t> DecodeStream(Codec codec, std::span<const std::uint8_t> input, std::size_t offset,
                                       std::size_t rawLength = 0);

// Walkers and encoders of each format, for the table and the tests.
StreamWalk WalkLz11(std::span<const std::uint8_t> input, std::size_t offset, std::span<std::uint8_t> out);
StreamWalk WalkHuff4(std::span<const std::uint8_t> input, std::size_t offset, std::span<std::uint8_t> out);
StreamWalk WalkHuff8(std::span<const std::uint8_t> input, std::size_t offset, std::span<std::uint8_t> out);
StreamWalk WalkRle(std::span<const std::uint8_t> input, std::size_t offset, std::span<std::uint8_t> out);
StreamWalk WalkDiff8(std::span<const std::uint8_t> input, std::size_t offset, std::span<std::uint8_t> out);
StreamWalk WalkDiff16(std::span<const std::uint8_t> input, std::size_t offset, std::span<std::uint8_t> out);
// raw: out is filled from input[offset] on; declared is out's size.
StreamWalk WalkRaw(std::span<const std::uint8_t> input, std::size_t offset, std::span<std::uint8_t> out);

std::vector<std::uint8_t> EncodeLz10(std::span<const std::uint8_t> input, const EncodeOptions& options);
std::vector<std::uint8_t> EncodeLz11(std::span<const std::uint8_t> input, const EncodeOptions& options);
std::vector<std::uint8_t> EncodeHuff4(std::span<const std::uint8_t> input, const EncodeOptions& options);
std::vector<std::uint8_t> EncodeHuff8(std::span<const std::uint8_t> input, const EncodeOptions& options);
std::vector<std::uint8_t> EncodeRle(std::span<const std::uint8_t> input, const EncodeOptions& options);
std::vector<std::uint8_t> EncodeDiff8(std::span<const std::uint8_t> input, const EncodeOptions& options);
std::vector<std::uint8_t> EncodeDiff16(std::span<const std::uint8_t> input, const EncodeOptions& options);
std::vector<std::uint8_t> EncodeRaw(std::span<const std::uint8_t> input, const EncodeOptions& options);
// huff8 with the tree the encoder falls back on when the optimal one cannot
// be laid out, for the tests (no data met so far needs it).
std::vector<std::uint8_t> EncodeHuff8Chain(std::span<const std::uint8_t> input);

// Shared by the formats: the header's decoded size, when 4 bytes lie at offset.
std::optional<std::uint32_t> HeaderSize(std::span<const std::uint8_t> input, std::size_t offset);
// Throws Error unless input fits the 24-bit size field.
void CheckEncodable(std::span<const std::uint8_t> input, std::string_view codecName);

}  // namespace korvane

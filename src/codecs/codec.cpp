/*
 * Ties each codec to its name, type byte, walkers and encoder in one table, which the lookups by
 * enum value, name and type byte read. To decode, a name becomes a CodecChoice, ResolveCodec
 * settles it, reading the type byte for auto, and DecodeStream sizes a buffer and runs the table's
 * walker over it. The lookups report a miss as an empty optional, while parsing, resolving and
 * decoding throw Error.
 */
#include "codecs/codec.h"

#include <array>
#include <string>

#include "io/byte_reader.h"
#include "text/error.h"
#include "text/hex_text.h"

namespace korvane {

namespace {

// Makes a fill function from a walker by counting a full output as success. Other stops pass
// through unchanged, so bad data met before out is full still shows. The walker is a template
// argument, which leaves a plain function that fits the table.
template <StreamWalker kWalk>
StreamWalk Fill(std::span<const std::uint8_t> input, std::size_t offset, std::span<std::uint8_t> out) {
    StreamWalk walk = kWalk(input, offset, out);
    if (walk.stop == WalkStop::OutputFull) {
        walk.stop = WalkStop::Complete;
        walk.why = {};
    }
    return walk;
}

// The rows must stay in the order of the enum, because InfoOf uses the enum value as the index:
// Codec::Rle is 4 and picks the fifth row.
constexpr std::array<CodecInfo, 8> kCodecs{{
    {Codec::Lz10, "lz10", 0x10, WalkLz10, FillLz10, EncodeLz10},
    {Codec::Lz11, "lz11", 0x11, WalkLz11, Fill<WalkLz11>, EncodeLz11},
    {Codec::Huff4, "huff4", 0x24, WalkHuff4, Fill<WalkHuff4>, EncodeHuff4},
    {Codec::Huff8, "huff8", 0x28, WalkHuff8, Fill<WalkHuff8>, EncodeHuff8},
    {Codec::Rle, "rle", 0x30, WalkRle, Fill<WalkRle>, EncodeRle},
    {Codec::Diff8, "diff8", 0x81, WalkDiff8, Fill<WalkDiff8>, EncodeDiff8},
    {Codec::Diff16, "diff16", 0x82, WalkDiff16, Fill<WalkDiff16>, EncodeDiff16},
    {Codec::Raw, "raw", 0x00, WalkRaw, WalkRaw, EncodeRaw},
}};

std::string_view StopText(WalkStop stop) {
    switch (stop) {
        case WalkStop::Complete: return "complete";
        case WalkStop::OutputFull: return "the output is full";
        case WalkStop::InputEnded: return "the stream runs past the end of the file";
        case WalkStop::BadData: return "bad data";
    }
    return "bad data";
}

}  // namespace

std::span<const CodecInfo> Codecs() { return kCodecs; }

const CodecInfo& InfoOf(Codec codec) { return kCodecs[static_cast<std::size_t>(codec)]; }

std::optional<Codec> CodecByName(std::string_view name) {
    for (const CodecInfo& info : kCodecs)
        if (info.name == name) return info.codec;
    return std::nullopt;
}

// Raw is skipped because its 0x00 only fills the column; otherwise a zero byte would be taken for
// a raw stream.
std::optional<Codec> CodecByType(std::uint8_t typeByte) {
    for (const CodecInfo& info : kCodecs)
        if (info.codec != Codec::Raw && info.typeByte == typeByte) return info.codec;
    return std::nullopt;
}

// Written out apart from the table, so a new codec has to be added here too.
std::string_view CodecChoiceNames() { return "lz10|lz11|huff4|huff8|rle|diff8|diff16|raw|auto"; }

CodecChoice ParseCodecChoice(std::string_view name) {
    if (name == "auto") return {.fromTypeByte = true};
    if (const auto codec = CodecByName(name)) return {.codec = *codec};
    throw Error("Unknown codec '" + std::string(name) + "': expected one of " + std::string(CodecChoiceNames()));
}

Codec ResolveCodec(CodecChoice choice, std::span<const std::uint8_t> input, std::size_t offset) {
    // A named codec is returned without reading the input, so offset is not checked on this path.
    if (!choice.fromTypeByte) return choice.codec;
    const auto type = ByteReader(input).U8(offset);
    if (!type) throw Error("The offset " + HexNumber(offset) + " lies past the end of the file (size " + HexNumber(input.size()) + ")");
    if (const auto codec = CodecByType(*type)) return *codec;
    throw Error("The type byte " + HexNumber(*type) + " at offset " + HexNumber(offset) +
                " names no codec (0x10, 0x11, 0x24, 0x28, 0x30, 0x81 or 0x82)");
}

std::optional<std::uint32_t> HeaderSize(std::span<const std::uint8_t> input, std::size_t offset) {
    const auto word = ByteReader(input).U32(offset);
    if (!word) return std::nullopt;
    // The type byte is the low byte of the little-endian word, and the shift drops it: bytes 10 00
    // 02 00 read as 0x00020010 and give 0x200.
    return *word >> 8;
}

void CheckEncodable(std::span<const std::uint8_t> input, std::string_view codecName) {
    if (input.size() > kMaxDecodedSize)
        throw Error("The data of " + HexNumber(input.size()) + " bytes is too large for a " + std::string(codecName) +
                    " stream (at most " + HexNumber(kMaxDecodedSize) + ")");
}

std::vector<std::uint8_t> DecodeStream(Codec codec, std::span<const std::uint8_t> input, std::size_t offset,
                                       std::size_t rawLength) {
    const CodecInfo& info = InfoOf(codec);
    // rawLength counts for raw alone; the other codecs replace it with the size in their header.
    std::size_t size = rawLength;
    if (codec != Codec::Raw) {
        const auto declared = HeaderSize(input, offset);
        if (!declared)
            throw Error("The " + std::string(info.name) + " stream at offset " + HexNumber(offset) +
                        " has no room for its header before the end of the file (size " + HexNumber(input.size()) + ")");
        size = *declared;
    }
    std::vector<std::uint8_t> out(size);
    // This is walk and not fill, so a stream that stops with OutputFull is an error here.
    const StreamWalk walk = info.walk(input, offset, out);
    if (walk.stop != WalkStop::Complete) {
        // The walker's own reason is preferred, with the general text for its stop as the
        // fallback.
        const std::string why = walk.why.empty() ? std::string(StopText(walk.stop)) : std::string(walk.why);
        throw Error("The " + std::string(info.name) + " stream at offset " + HexNumber(offset) + " does not decode: " + why +
                    " (after " + HexNumber(walk.produced) + " of its " + HexNumber(size) + " bytes)");
    }
    out.resize(walk.produced);
    return out;
}

}  // namespace korvane

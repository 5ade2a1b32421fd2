/*
 * Reads the stored streams of a tile map out of a ROM image and packs new data for storing. The
 * lz10 codec goes straight to the LZ77 walker and packers, the other packed codecs go through the
 * functions InfoOf gives, and raw data is copied. Each read returns the decoded bytes together
 * with the count of bytes taken in the file, since the two differ for packed data.
 */
#include "app/map_streams.h"

#include "app/stream_slot.h"
#include "lz77/stream_walker.h"
#include "lz77/encoder.h"
#include "lz77/optimal.h"
#include "text/error.h"
#include "text/hex_text.h"

namespace korvane {

std::optional<MapCodec> MapCodecNamed(std::string_view name) { return CodecByName(name); }

std::string MapCodecName(MapCodec codec) { return std::string(NameOf(codec)); }

ReadStream ReadPackedStream(std::span<const std::uint8_t> image, std::uint64_t offset, MapCodec codec,
                            const std::string& what) {
    if (codec != MapCodec::Lz10) {
        ReadStream read;
        try {
            read.bytes = DecodeStream(codec, image, static_cast<std::size_t>(offset));
        } catch (const Error& e) {
            throw Error("The " + what + ": " + e.what());
        }
        // Walked again for the bytes it takes.
        std::vector<std::uint8_t> out(read.bytes.size());
        // The walk fills a buffer that must already have the decoded size, and only DecodeStream's
        // result tells that size, so the decoding comes first.
        read.stored = InfoOf(codec).walk(image, static_cast<std::size_t>(offset), out).consumed;
        return read;
    }
    const std::string at = " of " + what + " at offset " + HexNumber(offset);
    // The offset is compared first so that the subtraction cannot wrap. In an image of 0x100
    // bytes, offset 0xFC leaves exactly the 4 header bytes and passes, while 0xFD throws.
    if (offset > image.size() || image.size() - offset < 4)
        throw Error("The LZ77 stream header" + at + " passes the end of the file (size " + HexNumber(image.size()) +
                    ")");
    if (image[offset] != kStreamType)
        throw Error("No LZ77 stream" + at + ": its type byte is " + HexNumber(image[offset]) + ", not 0x10");
    // The size is 24 bits, low byte first: the header 10 00 08 00 declares 0x800, or 2048 bytes.
    const std::uint32_t declared = image[offset + 1] | image[offset + 2] << 8 | std::uint32_t{image[offset + 3]} << 16;
    ReadStream read;
    read.bytes.resize(declared);
    const StreamWalk walk = WalkLz10(image, static_cast<std::size_t>(offset), read.bytes);
    if (walk.stop != WalkStop::Complete)
        throw Error("The LZ77 stream" + at + " does not decode: " +
                    (walk.stop == WalkStop::InputEnded ? std::string("it runs past the end of the file")
                                                       : std::string(walk.why)) +
                    " after " + std::to_string(walk.produced) + " of its " + std::to_string(declared) + " bytes");
    read.stored = walk.consumed;
    return read;
}

ReadStream ReadRawStream(std::span<const std::uint8_t> image, std::uint64_t offset, std::uint64_t length,
                         const std::string& what) {
    // An offset equal to the image size passes when length is 0 and gives an empty stream.
    if (offset > image.size() || image.size() - offset < length)
        throw Error("The " + std::to_string(length) + " raw bytes of " + what + " at offset " + HexNumber(offset) +
                    " pass the end of the file (size " + HexNumber(image.size()) + ")");
    ReadStream read;
    read.bytes.assign(image.begin() + static_cast<std::ptrdiff_t>(offset),
                      image.begin() + static_cast<std::ptrdiff_t>(offset + length));
    read.stored = length;
    return read;
}

std::vector<std::uint8_t> PackStream(std::span<const std::uint8_t> data, MapCodec codec, const PackMode& mode,
                                     const ProgressFn& progress) {
    if (codec == MapCodec::Raw) return {data.begin(), data.end()};
    if (codec != MapCodec::Lz10) return InfoOf(codec).encode(data, EncodeOptions{mode.optimal, progress});
    // Refused before the packing work starts, and before the size is narrowed to 32 bits for the
    // header.
    if (data.size() > kMaxDecodedSize)
        throw Error("The data of " + std::to_string(data.size()) + " bytes is more than an LZ77 stream holds (" +
                    std::to_string(kMaxDecodedSize) + ")");
    // The optimal packer is handed just vram and noZero, the plain one the whole of mode.options.
    // Either result lacks the header, which is put in front below.
    const std::vector<std::uint8_t> body =
        mode.optimal ? PackLZOptimal(data, {.vram = mode.options.vram, .noZero = mode.options.noZero}, progress)
                     : PackLZ(data, mode.options, progress);
    const auto header = StreamHeader(static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> stream(header.begin(), header.end());
    stream.insert(stream.end(), body.begin(), body.end());
    return stream;
}

std::optional<std::uint64_t> StoredStreamSize(std::span<const std::uint8_t> image, std::uint64_t offset,
                                              MapCodec codec) {
    if (offset >= image.size()) return std::nullopt;
    // The new size is passed as 0 because only the old stream's length is wanted here.
    const StreamSlot slot = ExamineSlot(image, offset, 0, codec);
    if (!slot.oldPacked) return std::nullopt;
    return *slot.oldPacked;
}

}  // namespace korvane

// Telling a real stream of a codec from bytes that merely decode as one.
// The scan tries the codecs' type bytes at its offsets; each candidate that
// decodes cleanly within the size limits is then held against its codec's
// plausibility rule (described in codec_scan.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "codecs/codec.h"

namespace korvane {

struct CodecStream {
    Codec codec = Codec::Lz11;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;    // the decoded size its header declares
    std::uint32_t packed = 0;  // the bytes the walk read, header included
    bool plausible = false;
};

// The codecs the scan can look for besides lz10 (lz11, huff4, huff8, rle).
bool ScannableCodec(Codec codec);

// The stream of codec at offset when its type byte is the codec's, it
// decodes cleanly, and its declared size lies in [minSize, maxSize]; with the
// verdict of the codec's rule. scratch is reused between calls. Without all,
// a candidate that fails a rule checked before decoding gives nothing.
std::optional<CodecStream> ExamineCodecStream(Codec codec, std::span<const std::uint8_t> image, std::size_t offset,
                                              std::uint32_t minSize, std::uint32_t maxSize,
                                              std::vector<std::uint8_t>& scratch, bool all = true);
// The same, decoding into out, which holds maxSize bytes at least: the scan
// gives memory that takes room only where a stream is decoded, rather than
// what a header claims.
std::optional<CodecStream> ExamineCodecStream(Codec codec, std::span<const std::uint8_t> image, std::size_t offset,
                                              std::uint32_t minSize, std::uint32_t maxSize,
                                              std::span<std::uint8_t> out, bool all = true);

}  // namespace korvane

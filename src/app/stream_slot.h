// The place an import writes its stream into: the stream that already
// starts at the offset, if one does, and how far the new one passes it.
// "A stream starts there" means it decodes cleanly as the scan judges it
// (scan/stream_scan.h), with no bounds on its declared size and whatever
// an encoder would have written.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "codecs/codec.h"

namespace korvane {

struct StreamSlot {
    std::uint64_t position = 0;
    std::uint64_t fileSize = 0;
    std::optional<std::uint32_t> oldPacked;  // the old stream's bytes, header included
    std::uint64_t newPacked = 0;
    // Bytes of the file after the old stream's end that the new one covers:
    // those it destroys. Past the file's end nothing is lost.
    std::uint64_t overwritten = 0;
    std::uint64_t past = 0;  // how far the new stream passes the old one's end
    std::string format = "LZ77";  // the codec of the streams, as the messages name it

    bool Found() const { return oldPacked.has_value(); }
    // What the user is told: no stream to replace, or bytes after it lost.
    bool NeedsWarning() const { return !Found() || overwritten > 0; }
};

// image is the file as last read; the new stream of newPacked bytes is to
// be written at position.
// With a codec other than lz10, the old stream is the one that codec's walk
// reads to its end; raw data's slot is the new data's own length.
StreamSlot ExamineSlot(std::span<const std::uint8_t> image, std::uint64_t position, std::uint64_t newPacked,
                       Codec codec = Codec::Lz10);

// The warning, for korvane-cli's standard error and the window's status bar.
std::string SlotWarning(const StreamSlot& slot);
// The same as a second line of the window's question, in its language.
std::string SlotQuestionLine(const StreamSlot& slot);
// Why an import that must keep within the old stream refuses.
std::string SlotRefusal(const StreamSlot& slot);

// Whether the smallest stream (--optimal, with the same --vram and --no-zero
// choice) of optimalPacked bytes would fit the old one's slot, and by how much.
std::string OptimalFitHint(const StreamSlot& slot, std::uint64_t optimalPacked, bool vram, bool noZero);

// The references of a stream (header and body) and how many of them have
// distance 1, counted up to its declared size; a stream cut short counts what
// it holds.
struct ReferenceCount {
    std::uint32_t references = 0;
    std::uint32_t distanceOne = 0;
};
ReferenceCount CountReferences(std::span<const std::uint8_t> stream);

// A stream with at least 16 references and none of distance 1 may be one that
// the game unpacks straight into video memory.
bool LooksVramSafe(const ReferenceCount& count);

// The warning when a VRAM-safe stream is replaced by one that is not.
std::string VramSafetyWarning(const StreamSlot& slot);

}  // namespace korvane

// Temporary: the LZ77 walker until the lz77 subsystem's own lands.
#include <algorithm>

#include "codecs/codec.h"

namespace korvane {

// Decodes an LZ77 stream straight into out, which also serves as the history that references copy
// from, so count is both the write position and the reach of a valid distance. Decoding ends at
// the smaller of the declared size and out's size, even midway through a flag byte; FillLz10 runs
// the same walk but accepts a full output as success.
StreamWalk WalkLz10(std::span<const std::uint8_t> input, std::size_t offset, std::span<std::uint8_t> out) {
    StreamWalk walk;
    const auto declared = HeaderSize(input, offset);
    if (!declared) {
        walk.stop = WalkStop::InputEnded;
        walk.why = "the header runs past the end of the file";
        return walk;
    }
    walk.declared = *declared;
    const std::size_t end = input.size();
    const std::size_t size = std::min<std::size_t>(walk.declared, out.size());
    std::size_t rd = offset + 4, count = 0;
    while (count < size) {
        if (rd >= end) { walk.stop = WalkStop::InputEnded; break; }
        const unsigned flags = input[rd++];
        for (unsigned mask = 0x80; mask != 0 && count < size; mask >>= 1) {
            if (!(flags & mask)) {
                if (rd >= end) { walk.stop = WalkStop::InputEnded; break; }
                out[count++] = input[rd++];
                continue;
            }
            // A lone last byte cannot form a reference; moving rd to the end still counts it as
            // consumed.
            if (end - rd < 2) { walk.stop = WalkStop::InputEnded; rd = end; break; }
            const std::size_t length = (input[rd] >> 4) + 3u;
            // Bytes 0x12 0x34 give length 1 + 3 = 4 and distance 0x234 + 1 = 565.
            const std::size_t distance = ((input[rd] & 0xFu) << 8 | input[rd + 1]) + 1u;
            rd += 2;
            if (distance > count) { walk.stop = WalkStop::BadData; walk.why = "a reference reaches before the output's start"; break; }
            // Copied forward bytewise because source and target may overlap: distance 1 repeats
            // the last byte length times.
            for (std::size_t i = 0; i < length && count < size; ++i, ++count) out[count] = out[count - distance];
        }
        // The breaks above leave only the flag loop.
        if (walk.stop != WalkStop::Complete) break;
    }
    if (walk.stop == WalkStop::Complete && count < walk.declared) {
        walk.stop = WalkStop::OutputFull;
        walk.why = "the output is full before the decoded size";
    }
    if (walk.stop == WalkStop::InputEnded) walk.why = "the stream runs past the end of the file";
    walk.produced = count;
    walk.consumed = rd - offset;
    return walk;
}

StreamWalk FillLz10(std::span<const std::uint8_t> input, std::size_t offset, std::span<std::uint8_t> out) {
    StreamWalk walk = WalkLz10(input, offset, out);
    // Other stops pass through unchanged, and declared may still exceed produced.
    if (walk.stop == WalkStop::OutputFull) walk.stop = WalkStop::Complete, walk.why = {};
    return walk;
}

}  // namespace korvane

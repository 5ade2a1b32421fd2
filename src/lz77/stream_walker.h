// The one way a packed stream is walked. A walker decodes the stream whose
// header starts at input[offset] into out, never reading outside input and
// never writing outside out, and says how far it got and why it stopped.
// Every codec (LZ77 here, the others beside it) is a walker of this shape,
// so the unpacker, the scan's candidate check, the export's drawing and the
// index decoding all decode the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace korvane {

enum class WalkStop {
    Complete,     // the output reached the header's decoded size
    OutputFull,   // out is full before the decoded size was reached
    InputEnded,   // the stream's bytes end before the decoded size was reached
    BadData,      // the stream says something its format forbids (why tells what)
};

struct StreamWalk {
    std::uint32_t declared = 0;  // the decoded size the header gives
    std::size_t produced = 0;    // bytes written to out
    std::size_t consumed = 0;    // bytes of input read from offset on, header included
    WalkStop stop = WalkStop::Complete;
    std::string_view why;        // empty when Complete; static text otherwise
};

// The shape every codec's walker has.
using StreamWalker = StreamWalk (*)(std::span<const std::uint8_t> input, std::size_t offset,
                                    std::span<std::uint8_t> out);

// LZ77 type 0x10; the type byte is not checked.
StreamWalk WalkLz10(std::span<const std::uint8_t> input, std::size_t offset, std::span<std::uint8_t> out);

// The same walk with out.size() as its goal in place of the header's size,
// which is still read into declared: Complete once out is full. For the
// readers that know how many bytes they want (the pixels of a picture).
StreamWalk FillLz10(std::span<const std::uint8_t> input, std::size_t offset, std::span<std::uint8_t> out);

}  // namespace korvane

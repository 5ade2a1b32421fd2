/*
 * Wraps one shared LZ10 walk in two entry points that differ only in the flag choosing its goal.
 */
#include "lz77/stream_walker.h"

#include "lz77/lz10_walk.h"

namespace korvane {

StreamWalk WalkLz10(std::span<const std::uint8_t> input, std::size_t offset, std::span<std::uint8_t> out) {
    Lz10Unwatched nobody;
    return WalkLz10Watched(input, offset, out, true, nobody);
}

StreamWalk FillLz10(std::span<const std::uint8_t> input, std::size_t offset, std::span<std::uint8_t> out) {
    Lz10Unwatched nobody;
    // With false, filling out is Complete even if the header declares more.
    return WalkLz10Watched(input, offset, out, false, nobody);
}

}  // namespace korvane

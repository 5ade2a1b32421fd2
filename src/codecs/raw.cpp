// Raw data: no stream at all. The bytes at the offset are the data as they
// lie, so uncompressed graphics go through the same commands as packed ones;
// the length comes from the caller (the output's size), never from the bytes.
#include <algorithm>
#include <cstring>

#include "codecs/codec.h"

namespace korvane {

StreamWalk WalkRaw(std::span<const std::uint8_t> input, std::size_t offset, std::span<std::uint8_t> out) {
    StreamWalk walk;
    walk.declared = static_cast<std::uint32_t>(std::min<std::size_t>(out.size(), 0xFFFFFFFFu));
    const std::size_t have = offset <= input.size() ? input.size() - offset : 0;
    const std::size_t take = std::min(have, out.size());
    if (take != 0) std::memcpy(out.data(), input.data() + offset, take);
    walk.produced = walk.consumed = take;
    if (take < out.size()) {
        walk.stop = WalkStop::InputEnded;
        walk.why = "the data runs past the end of the file";
    }
    return walk;
}

std::vector<std::uint8_t> EncodeRaw(std::span<const std::uint8_t> input, const EncodeOptions&) {
    return {input.begin(), input.end()};
}

}  // namespace korvane

// The difference filters of the BIOS (types 0x81 and 0x82).
//
//   header, 4 bytes:  0x81 (8-bit units) or 0x82 (16-bit little-endian
//                     units), decoded size as 24-bit little-endian
//   body:             the first unit as it is, then each unit's difference
//                     from the one before, wrapping at 8 or 16 bits
//   The body holds as many bytes as the output; a 16-bit stream of odd size
//   still stores its last unit whole (the BIOS writes whole units), and only
//   the size's bytes of it are data.
#include <algorithm>
#include <cstring>

#include "codecs/codec.h"

namespace korvane {

namespace {

template <int kUnit>
StreamWalk WalkDiff(std::span<const std::uint8_t> input, std::size_t offset, std::span<std::uint8_t> out) {
    StreamWalk walk;
    const auto declared = HeaderSize(input, offset);
    if (!declared) {
        walk.stop = WalkStop::InputEnded;
        walk.why = "the header runs past the end of the file";
        return walk;
    }
    walk.declared = *declared;
    const std::size_t size = walk.declared;
    const std::size_t body = (size + kUnit - 1) / kUnit * kUnit;
    const std::size_t have = input.size() - offset - 4;
    const std::size_t units = std::min(body, have) / kUnit;
    const std::size_t room = std::min(size, out.size());
    const std::uint8_t* src = input.data() + offset + 4;
    std::size_t count = 0;
    if constexpr (kUnit == 1) {
        std::uint8_t value = 0;
        const std::size_t n = std::min(units, room);
        for (std::size_t i = 0; i < n; ++i) out[i] = value = static_cast<std::uint8_t>(value + src[i]);
        count = n;
    } else {
        std::uint16_t value = 0;
        for (std::size_t u = 0; u < units && count < room; ++u) {
            value = static_cast<std::uint16_t>(value + (src[2 * u] | src[2 * u + 1] << 8));
            out[count++] = static_cast<std::uint8_t>(value);
            if (count < room) out[count++] = static_cast<std::uint8_t>(value >> 8);
        }
    }
    walk.produced = count;
    walk.consumed = 4 + std::min(units * kUnit, (count + kUnit - 1) / kUnit * kUnit);
    if (count == size) return walk;
    if (count == out.size()) {
        walk.stop = WalkStop::OutputFull;
        walk.why = "the output is full before the decoded size";
    } else {
        walk.stop = WalkStop::InputEnded;
        walk.why = "the stream runs past the end of the file";
    }
    return walk;
}

template <int kUnit>
std::vector<std::uint8_t> EncodeDiff(std::span<const std::uint8_t> input, std::uint8_t type) {
    CheckEncodable(input, kUnit == 1 ? "diff8" : "diff16");
    const std::size_t n = input.size();
    std::vector<std::uint8_t> stream(4 + (n + kUnit - 1) / kUnit * kUnit);
    const auto header = SizePrefix(type, static_cast<std::uint32_t>(n));
    std::copy(header.begin(), header.end(), stream.begin());
    std::uint8_t* dst = stream.data() + 4;
    if constexpr (kUnit == 1) {
        std::uint8_t last = 0;
        for (std::size_t i = 0; i < n; ++i) {
            dst[i] = static_cast<std::uint8_t>(input[i] - last);
            last = input[i];
        }
    } else {
        std::uint16_t last = 0;
        for (std::size_t i = 0; i < n; i += 2) {
            const std::uint16_t value = static_cast<std::uint16_t>(input[i] | (i + 1 < n ? input[i + 1] << 8 : 0));
            const std::uint16_t delta = static_cast<std::uint16_t>(value - last);
            dst[i] = static_cast<std::uint8_t>(delta);
            dst[i + 1] = static_cast<std::uint8_t>(delta >> 8);
            last = value;
        }
    }
    return stream;
}

}  // namespace

StreamWalk WalkDiff8(std::span<const std::uint8_t> input, std::size_t offset, std::span<std::uint8_t> out) {
    return WalkDiff<1>(input, offset, out);
}
StreamWalk WalkDiff16(std::span<const std::uint8_t> input, std::size_t offset, std::span<std::uint8_t> out) {
    return WalkDiff<2>(input, offset, out);
}

std::vector<std::uint8_t> EncodeDiff8(std::span<const std::uint8_t> input, const EncodeOptions&) {
    return EncodeDiff<1>(input, 0x81);
}
std::vector<std::uint8_t> EncodeDiff16(std::span<const std::uint8_t> input, const EncodeOptions&) {
    return EncodeDiff<2>(input, 0x82);
}

}  // namespace korvane

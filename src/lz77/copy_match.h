// The fast inner copy of a reference block, shared by the decoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace korvane {

// A group is a flag byte and at most eight 2-byte references of 18 bytes.
inline constexpr std::size_t kGroupBytes = 17;
inline constexpr std::size_t kGroupOutput = 144;
// CopyMatch writes whole 8-byte words, up to 6 bytes past a reference.
inline constexpr std::size_t kCopySlack = 8;

// Copies length bytes from distance bytes back, as the byte-by-byte copy of
// the format does, however the two overlap; may write up to kCopySlack - 1
// bytes past them.
inline void CopyMatch(std::uint8_t* dst, std::size_t distance, std::size_t length) {
    const std::uint8_t* from = dst - distance;
    if (distance >= 8) {
        // Each word reads only bytes written before it.
        for (std::size_t i = 0; i < length; i += 8) std::memcpy(dst + i, from + i, 8);
    } else if (distance == 1) {
        std::memset(dst, *from, length);
    } else {
        for (std::size_t i = 0; i < length; ++i) dst[i] = from[i];
    }
}

}  // namespace korvane

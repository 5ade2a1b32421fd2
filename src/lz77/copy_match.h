// The fast inner copy of a reference block, shared by the decoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace korvane {

// A group is a flag byte and at most eight 2-byte references of 18 bytes.
inline constexpr std::size_t kGroupBytes = 17;
inline constexpr std::size_t kGroupOutput = 144;
// CopyMatch writes three whole 8-byte words, up to 21 bytes past a reference.
inline constexpr std::size_t kCopySlack = 24;

// Copies length bytes (3 to 18) from distance bytes back, as the byte-by-byte
// copy of the format does, however the two overlap; may write up to
// kCopySlack - 1 bytes past them. Always three words, whatever the length:
// a branch on it would be a coin toss. A distance below 8 is first brought to
// a multiple of it of 8 or more (the first 8 bytes byte by byte), from where
// each word again reads only bytes written before it.
inline void CopyMatch(std::uint8_t* dst, std::size_t distance, std::size_t length) {
    const std::uint8_t* from = dst - distance;
    if (distance >= 8) {
        std::memcpy(dst, from, 8);
        std::memcpy(dst + 8, from + 8, 8);
        std::memcpy(dst + 16, from + 16, 8);
        return;
    }
    if (distance == 1) {
        std::memset(dst, *from, 24);
        return;
    }
    // The smallest multiple of the distance from 8 up: 8, 9, 8, 10, 12, 14.
    static constexpr std::uint8_t kStride[8] = {0, 0, 8, 9, 8, 10, 12, 14};
    for (std::size_t i = 0; i < 8; ++i) dst[i] = from[i];
    const std::size_t stride = kStride[distance];
    std::memcpy(dst + 8, dst + 8 - stride, 8);
    std::memcpy(dst + 16, dst + 16 - stride, 8);
    (void)length;
}

}  // namespace korvane

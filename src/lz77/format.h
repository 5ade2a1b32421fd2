// The LZ77 stream of the GBA BIOS decompression routines (type 0x10).
//
//   stream header, 4 bytes:  0x10, decoded size as 24-bit little-endian
//   stream body:             groups of one flag byte and up to eight blocks;
//                            bit 7 of the flag byte is the first block's kind
//     literal block (bit 0): one byte, copied to the output
//     reference block (bit 1): B0 B1, length = (B0 >> 4) + 3 (3..18),
//                            distance = ((B0 & 0xF) << 8 | B1) + 1 (1..4096),
//                            copied byte by byte, so it may overlap itself
//   The body has no end marker: decoding stops after the first block that
//   brings the output to the decoded size (a reference is never cut, so the
//   output may pass the size by up to 17 bytes).
//
// Inner header, 4 bytes, an optional prefix of the packed data itself:
//   0x00, size of the data that follows as 24-bit little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace korvane {

inline constexpr std::uint32_t kMaxDecodedSize = 0xFFFFFF;  // what 24 bits hold
inline constexpr std::uint8_t kStreamType = 0x10;

// base raised to exponent, by repeated multiplication wrapping at 32 bits.
std::int32_t IntPower(std::uint16_t base, int exponent);

// True when bit (7 - n) of flags is set: n = 0 is the group's first block.
bool FlagBit(std::uint8_t flags, int n);

// The 4-byte prefix 'type, size & 0xFF, size >> 8 & 0xFF, size >> 16 & 0xFF'.
std::array<std::uint8_t, 4> SizePrefix(std::uint8_t type, std::uint32_t size);

inline std::array<std::uint8_t, 4> StreamHeader(std::uint32_t decodedSize) {
    return SizePrefix(kStreamType, decodedSize);
}
inline std::array<std::uint8_t, 4> InnerHeader(std::uint32_t dataSize) {
    return SizePrefix(0x00, dataSize);
}

// Throws Error, naming the offset in hexadecimal, unless a 4-byte stream
// header fits at offset in an image of imageSize bytes.
void CheckStreamStart(std::size_t imageSize, std::int64_t offset);

// Called with the number of input bytes encoded so far.
using ProgressFn = std::function<void(std::uint32_t)>;

// Thins progress reports to what a gauge can show: a count of done bytes out
// of total is passed on only when it reaches the next whole percent of total
// (or, below 100 bytes, the next byte that makes one). The count of total
// bytes always reaches it, since the last percentage is 100.
class ProgressThrottle {
public:
    ProgressThrottle(const ProgressFn& progress, std::uint32_t total)
        : progress_(progress), total_(total), next_(progress && total != 0 ? NextAfter(0) : ~std::uint64_t{0}) {}

    void operator()(std::uint32_t done) {
        if (done >= next_) {
            progress_(done);
            next_ = NextAfter(done);
        }
    }
    // The smallest count above done whose percentage is higher than done's.
    std::uint64_t NextAfter(std::uint32_t done) const {
        const std::uint64_t percent = std::uint64_t{done} * 100 / total_;
        return ((percent + 1) * total_ + 99) / 100;
    }

private:
    const ProgressFn& progress_;
    std::uint64_t total_;
    std::uint64_t next_;
};

}  // namespace korvane

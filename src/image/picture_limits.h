// How much of a picture file's picture is held, the same for every format.
#pragma once

#include <cstdint>

namespace korvane {

// The largest part of a picture that is held: 2^27 pixels, more than the
// 16,777,215 bytes of one LZ77 stream hold at 1 bit per pixel.
inline constexpr std::uint64_t kMaxPicturePixels = std::uint64_t{1} << 27;

}  // namespace korvane

#pragma once

#include <cstddef>

namespace korvane {

// What an encoder may emit. The default allows every block the format has
// (distances from 1, lengths from 3). noZero writes no displacement field of
// 0 and no 3-byte match; vram only drops distance 1, so that a decoder that
// writes 16 bits at a time never reads a byte it has not yet stored. noZero
// with vram is noZero.
struct PackOptions {
    bool noZero = false;
    bool vram = false;

    constexpr std::size_t MinDistance() const { return noZero || vram ? 2 : 1; }
    constexpr std::size_t MinLength() const { return noZero ? 4 : 3; }
    friend bool operator==(const PackOptions&, const PackOptions&) = default;
};

inline constexpr PackOptions kPackDefault{};
inline constexpr PackOptions kPackNoZero{.noZero = true};
inline constexpr PackOptions kPackVram{.vram = true};

}  // namespace korvane

// The oracle for the VRAM-safe encoder: at every position every distance
// from 2 to min(position, 4096) is tried, the longest match of 3 to 18 bytes
// taken, the nearest among equally long ones; written after the format's
// rules and sharing no code with src/lz77.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korvane::testing {

inline std::vector<std::uint8_t> ExhaustiveVramPackLZ(std::span<const std::uint8_t> input) {
    std::vector<std::uint8_t> out;
    if (input.size() < 4) {
        // One group of literals.
        out.assign(input.size() + 1, 0x00);
        for (std::size_t i = 0; i < input.size(); ++i) out[i + 1] = input[i];
        return out;
    }
    std::size_t flagPos = 0, counter = 8, pos = 0;
    while (pos < input.size()) {
        if (counter == 8) {
            flagPos = out.size();
            out.push_back(0x00);
            counter = 0;
        }
        std::size_t bestLength = 0, bestDistance = 0;
        for (std::size_t d = 2; d <= pos && d <= 4096; ++d) {
            std::size_t len = 0;
            while (len < 18 && pos + len < input.size() && input[pos + len] == input[pos - d + len]) ++len;
            if (len >= 3 && len > bestLength) {
                bestLength = len;
                bestDistance = d;
            }
        }
        if (bestLength > 0) {
            out.push_back(static_cast<std::uint8_t>((bestLength - 3) << 4 | (bestDistance - 1) >> 8));
            out.push_back(static_cast<std::uint8_t>((bestDistance - 1) & 0xFF));
            out[flagPos] = static_cast<std::uint8_t>(out[flagPos] | 0x80u >> counter);
            pos += bestLength;
        } else {
            out.push_back(input[pos]);
            pos += 1;
        }
        ++counter;
    }
    return out;
}

}  // namespace korvane::testing

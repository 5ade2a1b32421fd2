// Placeholder greedy encoder with the plain exhaustive search; replaced by the
// fast match finder.
#include "lz77/encoder.h"

namespace korvane {

std::vector<std::uint8_t> PackLZ(std::span<const std::uint8_t> input, bool noZero,
                                 const ProgressFn& progress) {
    const std::size_t n = input.size();
    std::vector<std::uint8_t> out{0x00};
    if (n < 4) {
        out.insert(out.end(), input.begin(), input.end());
        return out;
    }
    out.insert(out.end(), input.begin(), input.begin() + 3);
    std::size_t flagPos = 0, counter = 3, pos = 3;
    const std::size_t minDist = noZero ? 2 : 1, minLen = noZero ? 4 : 3;
    while (pos < n) {
        if (counter == 8) {
            out.push_back(0);
            flagPos = out.size() - 1;
            counter = 0;
        }
        std::size_t bestLen = 0, bestDist = 0;
        for (std::size_t d = minDist; d + 1 <= pos && d <= 3839; ++d) {
            if (input[pos - d] != input[pos]) continue;
            std::size_t len = 1;
            while (len < 18 && pos + len < n && input[pos + len] == input[pos - d + len]) ++len;
            if (len > bestLen && len >= minLen) {
                bestLen = len;
                bestDist = d;
                if (len == 18) break;
            }
        }
        if (bestLen > 0) {
            const std::size_t f = bestDist - 1;
            out.push_back(static_cast<std::uint8_t>((bestLen - 3) << 4 | f >> 8));
            out.push_back(static_cast<std::uint8_t>(f & 0xFF));
            out[flagPos] |= static_cast<std::uint8_t>(0x80 >> counter);
            pos += bestLen;
        } else {
            out.push_back(input[pos]);
            ++pos;
        }
        if (progress) progress(static_cast<std::uint32_t>(pos));
        ++counter;
    }
    return out;
}

}  // namespace korvane

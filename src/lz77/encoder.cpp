// The block writer of the greedy encoder; the choice of every block is the
// match finder's (match_finder.h).
#include "lz77/encoder.h"

#include "lz77/match_finder.h"

namespace korvane {

std::vector<std::uint8_t> PackLZ(std::span<const std::uint8_t> input, bool noZero,
                                 const ProgressFn& progress) {
    const std::size_t n = input.size();
    if (n < 4) {
        // Too short for the starting group: all literals, still a body that
        // decodes back to the input.
        std::vector<std::uint8_t> out{0x00};
        out.insert(out.end(), input.begin(), input.end());
        // One report for the lot, so that a gauge set to n still ends full.
        if (n > 0 && progress) progress(static_cast<std::uint32_t>(n));
        return out;
    }

    // At most one byte per input byte plus one flag byte per eight blocks.
    std::vector<std::uint8_t> out(n + n / 8 + 2);
    std::uint8_t* const body = out.data();
    body[0] = 0x00;
    body[1] = input[0];
    body[2] = input[1];
    body[3] = input[2];
    std::size_t size = 4, flagPos = 0, counter = 3, pos = 3;

    MatchFinder finder(input, noZero);
    const bool report = static_cast<bool>(progress);
    while (pos < n) {
        if (counter == 8) {
            flagPos = size;
            body[size++] = 0x00;
            counter = 0;
        }
        const LzMatch match = finder.Find(pos);
        if (match.length != 0) {
            const std::uint32_t f = match.distance - 1;
            body[size++] = static_cast<std::uint8_t>((match.length - 3) << 4 | f >> 8);
            body[size++] = static_cast<std::uint8_t>(f & 0xFF);
            body[flagPos] |= static_cast<std::uint8_t>(0x80u >> counter);
            pos += match.length;
        } else {
            body[size++] = input[pos];
            ++pos;
        }
        if (report) progress(static_cast<std::uint32_t>(pos));
        ++counter;
    }
    out.resize(size);
    return out;
}

}  // namespace korvane

// The oracle for the fast encoder: the plain greedy encoder that tries every
// distance at every position, written step by step after the format's rules
// and sharing no code with src/lz77. ExhaustiveMatchFinder answers like
// MatchFinder; ExhaustivePackLZ produces a body like PackLZ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "lz77/format.h"
#include "lz77/match_finder.h"
#include "lz77/pack_options.h"

namespace korvane::testing {

class ExhaustiveMatchFinder {
public:
    // noZero: no distance 1, no 3-byte match; vram: no distance 1.
    ExhaustiveMatchFinder(std::span<const std::uint8_t> input, PackOptions options)
        : input_(input), noZero_(options.noZero), vram_(options.vram) {}
    ExhaustiveMatchFinder(std::span<const std::uint8_t> input, bool noZero)
        : ExhaustiveMatchFinder(input, PackOptions{.noZero = noZero}) {}

    LzMatch Find(std::size_t pos) const {
        const std::size_t n = input_.size();
        const std::uint8_t* in = input_.data();  // keeps unoptimised builds bearable
        const std::size_t minLen = noZero_ ? 4 : 3;
        LzMatch best;
        for (std::size_t d = noZero_ || vram_ ? 2 : 1; d + 1 <= pos && d <= 3839; ++d) {
            if (in[pos - d] != in[pos]) continue;
            std::size_t len = 1;
            while (len < 18 && pos + len < n && in[pos + len] == in[pos - d + len]) ++len;
            if (len > best.length && len >= minLen) {
                best = {static_cast<std::uint32_t>(len), static_cast<std::uint32_t>(d)};
                if (len == 18) break;
            }
        }
        return best;
    }

private:
    std::span<const std::uint8_t> input_;
    bool noZero_, vram_;
};

// progress is called after every block.
inline std::vector<std::uint8_t> ExhaustivePackLZ(std::span<const std::uint8_t> input, PackOptions options,
                                                  const ProgressFn& progress = {}) {
    // The starting group: a flag byte and the first three bytes as literals
    // (all of a shorter input).
    std::vector<std::uint8_t> out;
    out.push_back(0x00);
    for (std::size_t i = 0; i < input.size() && i < 3; ++i) out.push_back(input[i]);
    if (input.size() <= 3) {
        // A short input is reported once, whole.
        if (!input.empty() && progress) progress(static_cast<std::uint32_t>(input.size()));
        return out;
    }
    std::size_t flagPos = 0, counter = 3, pos = 3;
    const ExhaustiveMatchFinder finder(input, options);
    while (pos < input.size()) {
        if (counter == 8) {
            out.push_back(0x00);
            flagPos = out.size() - 1;
            counter = 0;
        }
        const LzMatch best = finder.Find(pos);
        if (best.length > 0) {
            const std::uint32_t f = best.distance - 1;
            out.push_back(static_cast<std::uint8_t>((best.length - 3) * 16 + (f >> 8)));
            out.push_back(static_cast<std::uint8_t>(f & 0xFF));
            out[flagPos] = static_cast<std::uint8_t>(out[flagPos] + IntPower(2, 7 - static_cast<int>(counter)));
            pos += best.length;
        } else {
            out.push_back(input[pos]);
            pos += 1;
        }
        if (progress) progress(static_cast<std::uint32_t>(pos));
        ++counter;
    }
    return out;
}

inline std::vector<std::uint8_t> ExhaustivePackLZ(std::span<const std::uint8_t> input, bool noZero,
                                                  const ProgressFn& progress = {}) {
    return ExhaustivePackLZ(input, PackOptions{.noZero = noZero}, progress);
}

}  // namespace korvane::testing

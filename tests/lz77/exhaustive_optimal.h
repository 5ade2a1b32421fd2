// Oracles for the optimal encoder, sharing no code with src/lz77: the size of
// the smallest body found by trying every parse (short inputs only), and the
// same size from every distance tried at every position followed by a plain
// shortest-path over (position, blocks in the group).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <vector>

namespace korvane::testing {

struct ReferenceLimits {
    std::size_t minDistance = 1;  // 2 without distance 1
    std::size_t minLength = 3;    // 4 without 3-byte references
};

// Whether a reference of length bytes at distance reproduces input from pos.
inline bool ReferenceFits(std::span<const std::uint8_t> input, std::size_t pos, std::size_t distance,
                          std::size_t length) {
    if (distance > pos || distance > 4096 || length > 18 || pos + length > input.size()) return false;
    for (std::size_t i = 0; i < length; ++i)
        if (input[pos + i] != input[pos - distance + i]) return false;
    return true;
}

// Every sequence of blocks that decodes to input, the body size of each
// counted as literals + 2 x references + one flag byte per eight blocks.
// Lengths reachable at no distance are cut off, distances that reach the same
// length cost the same, so each length is followed once.
inline std::size_t ExhaustiveOptimalSize(std::span<const std::uint8_t> input, ReferenceLimits limits) {
    const std::size_t n = input.size();
    std::size_t best = std::numeric_limits<std::size_t>::max();
    std::function<void(std::size_t, std::size_t, std::size_t)> walk = [&](std::size_t pos, std::size_t blocks,
                                                                         std::size_t bytes) {
        if (pos == n) {
            best = std::min(best, bytes + (blocks + 7) / 8);
            return;
        }
        walk(pos + 1, blocks + 1, bytes + 1);
        for (std::size_t length = limits.minLength; length <= 18 && pos + length <= n; ++length)
            for (std::size_t d = limits.minDistance; d <= pos; ++d)
                if (ReferenceFits(input, pos, d, length)) {
                    walk(pos + length, blocks + 1, bytes + 2);
                    break;
                }
    };
    walk(0, 0, 0);
    return n == 0 ? 1 : best;  // an empty input still needs its flag byte
}

// The longest reference at pos over every distance, or 0.
inline std::size_t ExhaustiveReach(std::span<const std::uint8_t> input, std::size_t pos, ReferenceLimits limits) {
    std::size_t longest = 0;
    for (std::size_t d = limits.minDistance; d <= pos && d <= 4096; ++d) {
        std::size_t len = 0;
        while (len < 18 && pos + len < input.size() && input[pos + len] == input[pos - d + len]) ++len;
        longest = std::max(longest, len);
    }
    return longest >= limits.minLength ? longest : 0;
}

// The optimum by a forward shortest path over states (position, blocks mod 8).
inline std::size_t ShortestPathOptimalSize(std::span<const std::uint8_t> input, ReferenceLimits limits) {
    const std::size_t n = input.size();
    if (n == 0) return 1;
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    std::vector<std::array<std::size_t, 8>> cost(n + 1);
    for (auto& row : cost) row.fill(kNone);
    cost[0][0] = 0;
    for (std::size_t pos = 0; pos < n; ++pos) {
        const std::size_t reach = ExhaustiveReach(input, pos, limits);
        for (std::size_t k = 0; k < 8; ++k) {
            if (cost[pos][k] == kNone) continue;
            const std::size_t flag = k == 0 ? 1 : 0, next = (k + 1) % 8;
            auto relax = [&](std::size_t to, std::size_t bytes) {
                cost[to][next] = std::min(cost[to][next], cost[pos][k] + flag + bytes);
            };
            relax(pos + 1, 1);
            for (std::size_t length = limits.minLength; length <= reach; ++length) relax(pos + length, 2);
        }
    }
    return *std::min_element(cost[n].begin(), cost[n].end());
}

}  // namespace korvane::testing

// LZ77 encoders other than PackLZ, as other tools write streams: greedy,
// lazy and optimal parses over a match finder with a chosen nearest distance
// (2 for VRAM-safe streams), shortest match and window; a literal-only
// writer; and the block writer they share. Written from the format's rules,
// sharing no code with src/lz77 but the match record.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "lz77/format.h"
#include "lz77/match_finder.h"

namespace korvane::testing {

struct LzRules {
    std::uint32_t minDistance = 1;
    std::uint32_t minLength = 3;
    std::uint32_t maxDistance = 4096;
};

// The longest match at every position within the rules, the nearest among
// equally long ones; length 0 where none reaches rules.minLength.
inline std::vector<LzMatch> LongestMatches(std::span<const std::uint8_t> in, const LzRules& rules) {
    const std::size_t n = in.size();
    std::vector<LzMatch> result(n);
    constexpr std::size_t kHeads = 1 << 16;
    std::vector<std::int64_t> head(kHeads, -1), prev(n, -1);
    const auto hash = [&](std::size_t p) { return (in[p] * 0x9E37u ^ in[p + 1] * 0x85EBu ^ in[p + 2] * 0xC2B3u) & (kHeads - 1); };
    const auto length = [&](std::size_t p, std::size_t d, std::size_t cap) {
        std::size_t len = 0;
        while (len < cap && in[p + len] == in[p - d + len]) ++len;
        return len;
    };
    for (std::size_t p = 0; p + 3 <= n; ++p) {
        const std::size_t cap = std::min<std::size_t>(18, n - p);
        LzMatch best;
        if (rules.minDistance <= p) {
            const std::size_t len = length(p, rules.minDistance, cap);
            if (len >= rules.minLength) best = {static_cast<std::uint32_t>(len), rules.minDistance};
        }
        for (std::int64_t q = head[hash(p)]; q >= 0 && best.length < cap; q = prev[static_cast<std::size_t>(q)]) {
            const std::size_t d = p - static_cast<std::size_t>(q);
            if (d > rules.maxDistance) break;
            if (d <= rules.minDistance) continue;
            const std::size_t len = length(p, d, cap);
            if (len >= rules.minLength && len > best.length)
                best = {static_cast<std::uint32_t>(len), static_cast<std::uint32_t>(d)};
        }
        result[p] = best;
        prev[p] = head[hash(p)];
        head[hash(p)] = static_cast<std::int64_t>(p);
    }
    return result;
}

// A block: length 0 is a literal, else a reference.
using Blocks = std::vector<LzMatch>;

inline Blocks GreedyParse(std::span<const std::uint8_t> in, const LzRules& rules) {
    const auto longest = LongestMatches(in, rules);
    Blocks blocks;
    for (std::size_t p = 0; p < in.size();) {
        blocks.push_back(longest[p]);
        p += std::max<std::uint32_t>(longest[p].length, 1);
    }
    return blocks;
}

// One-step lazy: a match is put off by a literal when the next position has
// a strictly longer one.
inline Blocks LazyParse(std::span<const std::uint8_t> in, const LzRules& rules) {
    const auto longest = LongestMatches(in, rules);
    Blocks blocks;
    for (std::size_t p = 0; p < in.size();) {
        const LzMatch m = longest[p];
        if (m.length == 0 || (p + 1 < in.size() && longest[p + 1].length > m.length)) {
            blocks.push_back({});
            ++p;
        } else {
            blocks.push_back(m);
            p += m.length;
        }
    }
    return blocks;
}

// The parse of fewest bits (9 a literal, 17 a reference), any match length
// from the shortest up to the longest; a literal wins a tie.
inline Blocks OptimalParse(std::span<const std::uint8_t> in, const LzRules& rules) {
    const auto longest = LongestMatches(in, rules);
    const std::size_t n = in.size();
    std::vector<std::uint64_t> cost(n + 1, 0);
    std::vector<std::uint32_t> take(n + 1, 0);
    for (std::size_t p = n; p-- > 0;) {
        cost[p] = cost[p + 1] + 9;
        take[p] = 0;
        for (std::uint32_t len = rules.minLength; len <= longest[p].length; ++len)
            if (cost[p + len] + 17 < cost[p]) {
                cost[p] = cost[p + len] + 17;
                take[p] = len;
            }
    }
    Blocks blocks;
    for (std::size_t p = 0; p < n;) {
        if (take[p] == 0) {
            blocks.push_back({});
            ++p;
        } else {
            blocks.push_back({take[p], longest[p].distance});
            p += take[p];
        }
    }
    return blocks;
}

inline Blocks LiteralParse(std::span<const std::uint8_t> in) { return Blocks(in.size()); }

// The body for the blocks over in: flag bytes and blocks, no header.
inline std::vector<std::uint8_t> WriteBody(std::span<const std::uint8_t> in, const Blocks& blocks) {
    std::vector<std::uint8_t> out;
    std::size_t flagAt = 0, p = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (i % 8 == 0) {
            flagAt = out.size();
            out.push_back(0);
        }
        const LzMatch& b = blocks[i];
        if (b.length == 0) {
            out.push_back(in[p++]);
            continue;
        }
        out[flagAt] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
        const std::uint32_t field = b.distance - 1;
        out.push_back(static_cast<std::uint8_t>((b.length - 3) << 4 | field >> 8));
        out.push_back(static_cast<std::uint8_t>(field & 0xFF));
        p += b.length;
    }
    return out;
}

inline std::vector<std::uint8_t> WithHeader(std::uint32_t size, const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> stream;
    const auto header = StreamHeader(size);
    stream.insert(stream.end(), header.begin(), header.end());
    stream.insert(stream.end(), body.begin(), body.end());
    return stream;
}

}  // namespace korvane::testing

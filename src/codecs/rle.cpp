// Run-length streams of the BIOS (type 0x30).
//
//   header, 4 bytes:  0x30, decoded size as 24-bit little-endian
//   body:             blocks, each led by a flag byte F
//     F bit 7 = 0:    (F & 0x7F) + 1 bytes follow (1..128), copied as they are
//     F bit 7 = 1:    one byte follows, written (F & 0x7F) + 3 times (3..130)
//   The body has no end marker: decoding stops after the block that brings
//   the output to the decoded size. A block that passes the size is cut there
//   (the BIOS writes past it; nothing past the size is part of the data).
//
// The encoder gives the smallest body the format allows, by a shortest path
// over positions: a copy block costs its length plus one, a run block two,
// whatever its length. The cheapest way to reach each position is the
// cheapest among the last 128 positions (a copy) plus the rest of the run
// that ends there (a run of 3 to 130 bytes), both kept by sliding minima, so
// the search is linear in the input.
#include <algorithm>
#include <cstring>
#include <deque>

#include "codecs/codec.h"

namespace korvane {

StreamWalk WalkRle(std::span<const std::uint8_t> input, std::size_t offset, std::span<std::uint8_t> out) {
    StreamWalk walk;
    const auto declared = HeaderSize(input, offset);
    if (!declared) {
        walk.stop = WalkStop::InputEnded;
        walk.why = "the header runs past the end of the file";
        return walk;
    }
    walk.declared = *declared;
    const std::size_t end = input.size();
    std::size_t rd = offset + 4;
    std::size_t count = 0;
    const std::size_t size = walk.declared;
    while (count < size) {
        if (count == out.size()) {
            walk.stop = WalkStop::OutputFull;
            walk.why = "the output is full before the decoded size";
            break;
        }
        if (rd >= end) {
            walk.stop = WalkStop::InputEnded;
            walk.why = "the stream runs past the end of the file";
            break;
        }
        const std::uint8_t flag = input[rd++];
        const std::size_t room = std::min(size, out.size()) - count;
        if (flag & 0x80) {
            if (rd >= end) {
                walk.stop = WalkStop::InputEnded;
                walk.why = "the stream runs past the end of the file";
                break;
            }
            const std::size_t length = std::min<std::size_t>((flag & 0x7Fu) + 3, room);
            std::memset(out.data() + count, input[rd++], length);
            count += length;
        } else {
            // The whole block is read, as the BIOS reads it, even past the size.
            const std::size_t length = (flag & 0x7Fu) + 1u;
            if (end - rd < length) {
                rd = end;
                walk.stop = WalkStop::InputEnded;
                walk.why = "the stream runs past the end of the file";
                break;
            }
            const std::size_t take = std::min(length, room);
            std::memcpy(out.data() + count, input.data() + rd, take);
            count += take;
            rd += length;
        }
    }
    walk.produced = count;
    walk.consumed = std::min(rd, end) - offset;
    return walk;
}

std::vector<std::uint8_t> EncodeRle(std::span<const std::uint8_t> input, const EncodeOptions& options) {
    CheckEncodable(input, "rle");
    const std::size_t n = input.size();
    // cost[i]: the fewest body bytes that encode input[0, i); step[i]: the
    // last block, 0..127 a copy of step + 1 bytes, 128 + k a run of k + 3.
    std::vector<std::uint32_t> cost(n + 1);
    std::vector<std::uint8_t> step(n + 1);
    // Copies: positions j in [i - 128, i - 1] by rising cost[j] - j.
    std::deque<std::size_t> copies;
    // Runs: positions j in [max(runStart, i - 130), i - 3] by rising cost[j].
    std::deque<std::size_t> runs;
    std::size_t runStart = 0;
    for (std::size_t i = 1; i <= n; ++i) {
        const std::size_t j = i - 1;
        const auto key = [&](std::size_t p) { return static_cast<std::int64_t>(cost[p]) - static_cast<std::int64_t>(p); };
        while (!copies.empty() && key(copies.back()) >= key(j)) copies.pop_back();
        copies.push_back(j);
        while (copies.front() + 128 < i) copies.pop_front();
        if (j > 0 && input[j] != input[j - 1]) {
            runStart = j;
            runs.clear();
        }
        if (i >= runStart + 3) {
            const std::size_t p = i - 3;
            while (!runs.empty() && cost[runs.back()] >= cost[p]) runs.pop_back();
            runs.push_back(p);
            while (runs.front() + 130 < i) runs.pop_front();
        }
        const std::size_t c = copies.front();
        cost[i] = cost[c] + static_cast<std::uint32_t>(i - c) + 1;
        step[i] = static_cast<std::uint8_t>(i - c - 1);
        if (!runs.empty() && cost[runs.front()] + 2 < cost[i]) {
            cost[i] = cost[runs.front()] + 2;
            step[i] = static_cast<std::uint8_t>(128 + (i - runs.front()) - 3);
        }
        if (options.progress && (i & 0xFFFFF) == 0) options.progress(static_cast<std::uint32_t>(i / 2));
    }
    std::vector<std::size_t> cuts;
    for (std::size_t i = n; i > 0;) {
        cuts.push_back(i);
        i -= step[i] >= 128 ? step[i] - 128u + 3u : step[i] + 1u;
    }
    std::vector<std::uint8_t> stream(4 + cost[n]);
    const auto header = SizePrefix(0x30, static_cast<std::uint32_t>(n));
    std::copy(header.begin(), header.end(), stream.begin());
    std::size_t wr = 4;
    std::size_t at = 0;
    for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
        const std::size_t length = *it - at;
        if (step[*it] >= 128) {
            stream[wr++] = static_cast<std::uint8_t>(0x80 | (length - 3));
            stream[wr++] = input[at];
        } else {
            stream[wr++] = static_cast<std::uint8_t>(length - 1);
            std::memcpy(stream.data() + wr, input.data() + at, length);
            wr += length;
        }
        at = *it;
    }
    if (options.progress) options.progress(static_cast<std::uint32_t>(n));
    return stream;
}

}  // namespace korvane

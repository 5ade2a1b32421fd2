// LZ77 type 0x11, the DS's variant with longer references.
//
//   header, 4 bytes:  0x11, decoded size as 24-bit little-endian
//   body:             groups of one flag byte and up to eight blocks, bit 7
//                     of the flag byte the first block's kind, as in type 0x10
//     literal (bit 0): one byte, copied
//     reference (bit 1), by the top nibble N of its first byte B0:
//       N >= 2:  B0 B1,        length N + 1 (3..16)
//       N == 0:  B0 B1 B2,     length (B0 & 0xF) << 4 | B1 >> 4, plus 17 (17..272)
//       N == 1:  B0 B1 B2 B3,  length (B0 & 0xF) << 12 | B1 << 4 | B2 >> 4,
//                              plus 273 (273..65808)
//       the last two bytes' low 12 bits are the distance minus 1 (1..4096);
//       bytes are copied one by one, so a reference may overlap itself
//   No end marker: decoding stops after the block that brings the output to
//   the decoded size; a reference that passes it is cut there.
//
// A distance beyond the bytes decoded so far is refused: the decoder would
// read before its output.
//
// Greedy encoding takes at every position the longest match over the whole
// window (distances 1..4096) and every length the format has, the nearest
// of equally long ones, else a literal. Hash chains of 3-byte prefixes hold
// every candidate; a walk checks a candidate's byte at the best length so far
// first, and ends when the cap (65808 or the rest of the input) is reached.
//
// The optimal encoding is a shortest path in bytes, flag bytes counted: the
// state is the position and the blocks already in the current group (0..7).
// All distances cost the same, so at each position only the longest match
// matters: any shorter length is its prefix. Each reference form covers a
// range of lengths at one cost, and the ranges' ends move monotonically with
// the position (the longest match at p + 1 is at least the one at p minus 1),
// so the best of each range is a sliding minimum: the search is linear in the
// input after the match lengths. It keeps 4 bytes of choice per state and
// position (32 bytes per input byte).
#include <algorithm>
#include <array>
#include <cstring>
#include <deque>

#include "codecs/codec.h"
#include "lz77/copy_match.h"

namespace korvane {

namespace {

constexpr std::size_t kWindow = 4096;
constexpr std::size_t kMaxLength = 65808;

// The copy of a reference of any length, by whole 8-byte words where the
// distance allows (each word reads only bytes written before it); may write
// up to 7 bytes past the reference.
constexpr std::size_t kWordSlack = 8;
inline void CopyWords(std::uint8_t* to, std::size_t distance, std::size_t length) {
    const std::uint8_t* from = to - distance;
    if (distance >= 8) {
        for (std::size_t i = 0; i < length; i += 8) std::memcpy(to + i, from + i, 8);
    } else if (distance == 1) {
        std::memset(to, *from, length);
    } else {
        for (std::size_t i = 0; i < length; ++i) to[i] = from[i];
    }
}

StreamWalk Ended(StreamWalk walk) {
    walk.stop = WalkStop::InputEnded;
    walk.why = "the stream runs past the end of the file";
    return walk;
}

// The longest match at every position, with the nearest distance of it
// (length 0: none of 3 or more).
struct Matches {
    std::vector<std::uint32_t> length;
    std::vector<std::uint16_t> distance;
};

class ChainFinder {
public:
    explicit ChainFinder(std::span<const std::uint8_t> input)
        : in_(input), head_(1u << kHashBits, kNone), prev_(input.size(), kNone) {}

    void Insert(std::size_t p) {
        if (p + 3 > in_.size()) return;
        const std::uint32_t h = Hash(p);
        prev_[p] = head_[h];
        head_[h] = static_cast<std::uint32_t>(p);
    }

    // The longest match at p (not yet inserted), nearest first; hint is a
    // distance known to give at least hintLength.
    std::pair<std::size_t, std::size_t> Longest(std::size_t p, std::size_t hint = 0, std::size_t hintLength = 0) const {
        const std::size_t cap = std::min(kMaxLength, in_.size() - p);
        std::size_t best = 0, bestDistance = 0;
        if (cap < 3 || p == 0) return {0, 0};
        const std::uint8_t* here = in_.data() + p;
        // The nearest distance alone settles runs of one byte.
        if (here[-1] == here[0]) {
            const std::size_t len = Extend(here, 1, 0, cap);
            if (len >= 3) best = len, bestDistance = 1;
            if (best == cap) return {best, bestDistance};
        }
        if (hint > 1 && hint <= p && hintLength > best) {
            const std::size_t len = Extend(here, hint, hintLength, cap);
            if (len > best) best = len, bestDistance = hint;
            if (best == cap) return {best, bestDistance};
        }
        const std::size_t lowest = p > kWindow ? p - kWindow : 0;
        for (std::uint32_t c = head_[Hash(p)]; c != kNone && c >= lowest; c = prev_[c]) {
            const std::size_t distance = p - c;
            const std::uint8_t* there = here - distance;
            if (best >= 3 && there[best] != here[best]) continue;
            if (there[0] != here[0] || there[1] != here[1] || there[2] != here[2]) continue;
            const std::size_t len = Extend(here, distance, 3, cap);
            if (len > best || (len == best && distance < bestDistance)) {
                best = len;
                bestDistance = distance;
                if (best == cap) break;
            }
        }
        if (best < 3) return {0, 0};
        return {best, bestDistance};
    }

private:
    static constexpr int kHashBits = 16;
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;

    std::uint32_t Hash(std::size_t p) const {
        const std::uint32_t v = in_[p] | in_[p + 1] << 8 | in_[p + 2] << 16;
        return (v * 2654435761u) >> (32 - kHashBits);
    }
    static std::size_t Extend(const std::uint8_t* here, std::size_t distance, std::size_t from, std::size_t cap) {
        std::size_t len = from;
        const std::uint8_t* there = here - distance;
        while (len < cap && there[len] == here[len]) ++len;
        return len;
    }

    std::span<const std::uint8_t> in_;
    std::vector<std::uint32_t> head_;
    std::vector<std::uint32_t> prev_;
};

class Writer {
public:
    explicit Writer(std::uint32_t size) {
        const auto header = SizePrefix(0x11, size);
        out_.assign(header.begin(), header.end());
    }
    void Literal(std::uint8_t byte) {
        Flag(false);
        out_.push_back(byte);
    }
    void Reference(std::size_t length, std::size_t distance) {
        Flag(true);
        const std::size_t d = distance - 1;
        if (length <= 16) {
            out_.push_back(static_cast<std::uint8_t>((length - 1) << 4 | d >> 8));
        } else if (length <= 272) {
            const std::size_t l = length - 17;
            out_.push_back(static_cast<std::uint8_t>(l >> 4));
            out_.push_back(static_cast<std::uint8_t>((l & 0xF) << 4 | d >> 8));
        } else {
            const std::size_t l = length - 273;
            out_.push_back(static_cast<std::uint8_t>(0x10 | l >> 12));
            out_.push_back(static_cast<std::uint8_t>(l >> 4));
            out_.push_back(static_cast<std::uint8_t>((l & 0xF) << 4 | d >> 8));
        }
        out_.push_back(static_cast<std::uint8_t>(d));
    }
    std::vector<std::uint8_t> Take() {
        if (out_.size() == 4) out_.push_back(0);  // an empty body is one flag byte, as type 0x10's
        return std::move(out_);
    }

private:
    void Flag(bool reference) {
        if (bit_ == 0) {
            flagAt_ = out_.size();
            out_.push_back(0);
            bit_ = 0x80;
        }
        if (reference) out_[flagAt_] = static_cast<std::uint8_t>(out_[flagAt_] | bit_);
        bit_ >>= 1;
    }

    std::vector<std::uint8_t> out_;
    std::size_t flagAt_ = 0;
    unsigned bit_ = 0;
};

inline std::size_t ReferenceBytes(std::size_t length) { return length <= 16 ? 2 : length <= 272 ? 3 : 4; }

void Report(const EncodeOptions& options, std::size_t done, std::size_t& next, std::size_t total) {
    if (options.progress && done >= next) {
        options.progress(static_cast<std::uint32_t>(done));
        next = done + std::max<std::size_t>(total / 100, 1);
    }
}

std::vector<std::uint8_t> Greedy(std::span<const std::uint8_t> input, const EncodeOptions& options) {
    const std::size_t n = input.size();
    ChainFinder finder(input);
    Writer writer(static_cast<std::uint32_t>(n));
    std::size_t next = 0;
    for (std::size_t p = 0; p < n;) {
        const auto [length, distance] = finder.Longest(p);
        if (length == 0) {
            writer.Literal(input[p]);
            finder.Insert(p++);
        } else {
            writer.Reference(length, distance);
            for (std::size_t e = p + length; p < e; ++p) finder.Insert(p);
        }
        Report(options, p, next, n);
    }
    if (options.progress) options.progress(static_cast<std::uint32_t>(n));
    return writer.Take();
}

std::vector<std::uint8_t> Optimal(std::span<const std::uint8_t> input, const EncodeOptions& options) {
    const std::size_t n = input.size();
    Matches m{std::vector<std::uint32_t>(n), std::vector<std::uint16_t>(n)};
    std::size_t next = 0;
    {
        ChainFinder finder(input);
        std::size_t hint = 0, hintLength = 0;
        for (std::size_t p = 0; p < n; ++p) {
            const auto [length, distance] = finder.Longest(p, hint, hintLength);
            m.length[p] = static_cast<std::uint32_t>(length);
            m.distance[p] = static_cast<std::uint16_t>(distance);
            hint = distance;
            hintLength = length > 0 ? length - 1 : 0;
            finder.Insert(p);
            Report(options, p / 2, next, n);
        }
    }
    // f[k][j % ring]: fewest bytes for input[j, n) with k blocks of the
    // current group used; choice[j * 8 + k]: the length of the block taken
    // there when the state after it is k (1: a literal).
    constexpr std::size_t kRing = kMaxLength + 1;
    std::vector<std::array<std::uint32_t, 8>> f(std::min(kRing, n + 1));
    const std::size_t ring = f.size();
    std::vector<std::uint32_t> choice((n + 1) * 8);
    f[n % ring].fill(0);
    constexpr std::array<std::size_t, 3> lo{3, 17, 273}, hi{16, 272, kMaxLength};
    std::array<std::array<std::deque<std::size_t>, 3>, 8> windows;
    for (std::size_t i = n; i-- > 0;) {
        std::array<std::uint32_t, 8> g{};
        for (std::size_t k = 0; k < 8; ++k) {
            // g[k]: fewest bytes from i on when the block at i leaves k blocks in the group.
            std::uint32_t best = 1 + f[(i + 1) % ring][k];
            std::uint32_t length = 1;
            for (std::size_t t = 0; t < 3; ++t) {
                auto& w = windows[k][t];
                const std::size_t j = i + lo[t];
                if (j <= n) {
                    while (!w.empty() && f[w.back() % ring][k] >= f[j % ring][k]) w.pop_back();
                    w.push_back(j);
                }
                const std::size_t right = i + std::min<std::size_t>(hi[t], m.length[i]);
                while (!w.empty() && w.front() > right) w.pop_front();
                if (w.empty() || m.length[i] < lo[t]) continue;
                const std::uint32_t cost = static_cast<std::uint32_t>(ReferenceBytes(lo[t])) + f[w.front() % ring][k];
                if (cost < best) best = cost, length = static_cast<std::uint32_t>(w.front() - i);
            }
            g[k] = best;
            choice[i * 8 + k] = length;
        }
        // From k used blocks the next one leaves (k + 1) & 7; k == 0 opens a group.
        std::array<std::uint32_t, 8>& fi = f[i % ring];
        for (std::size_t k = 0; k < 8; ++k) fi[k] = g[(k + 1) & 7] + (k == 0 ? 1 : 0);
        Report(options, n / 2 + (n - i) / 2, next, n);
    }
    Writer writer(static_cast<std::uint32_t>(n));
    std::size_t k = 0;
    for (std::size_t p = 0; p < n;) {
        const std::size_t after = (k + 1) & 7;
        const std::size_t length = choice[p * 8 + after];
        if (length == 1) {
            writer.Literal(input[p]);
        } else {
            writer.Reference(length, m.distance[p]);
        }
        p += length;
        k = after;
    }
    if (options.progress) options.progress(static_cast<std::uint32_t>(n));
    return writer.Take();
}

}  // namespace

StreamWalk WalkLz11(std::span<const std::uint8_t> input, std::size_t offset, std::span<std::uint8_t> out) {
    StreamWalk walk;
    const auto declared = HeaderSize(input, offset);
    if (!declared) {
        walk.why = "the header runs past the end of the file";
        walk.stop = WalkStop::InputEnded;
        return walk;
    }
    walk.declared = *declared;
    const std::uint8_t* src = input.data();
    const std::size_t end = input.size();
    const std::size_t size = std::min<std::size_t>(walk.declared, out.size());
    std::uint8_t* dst = out.data();
    std::size_t rd = offset + 4, count = 0;
    while (count < size) {
        if (rd >= end) {
            walk = Ended(walk);
            break;
        }
        const unsigned flags = src[rd++];
        if (flags == 0 && end - rd >= 8 && size - count >= 8) {
            // Eight literals at once.
            std::memcpy(dst + count, src + rd, 8);
            rd += 8;
            count += 8;
            continue;
        }
        for (unsigned mask = 0x80; mask != 0 && count < size; mask >>= 1) {
            if (!(flags & mask)) {
                if (rd >= end) {
                    walk = Ended(walk);
                    break;
                }
                dst[count++] = src[rd++];
                continue;
            }
            if (rd >= end) {
                walk = Ended(walk);
                break;
            }
            const unsigned b0 = src[rd];
            const std::size_t form = (b0 >> 4) == 0 ? 3 : (b0 >> 4) == 1 ? 4 : 2;
            if (end - rd < form) {
                rd = end;
                walk = Ended(walk);
                break;
            }
            const std::uint8_t* b = src + rd;
            std::size_t length;
            if (form == 2) {
                length = (b0 >> 4) + 1;
            } else if (form == 3) {
                length = ((b0 & 0xFu) << 4 | b[1] >> 4) + 17;
            } else {
                length = ((b0 & 0xFu) << 12 | unsigned{b[1]} << 4 | b[2] >> 4) + 273;
            }
            const std::size_t distance = ((b[form - 2] & 0xFu) << 8 | b[form - 1]) + 1;
            rd += form;
            if (distance > count) {
                walk.stop = WalkStop::BadData;
                walk.why = "a reference reaches before the output's start";
                break;
            }
            std::uint8_t* to = dst + count;
            if (length <= 18 && kCopySlack <= size - count) {
                // The short ones, most of them, as the LZ77 decoder copies.
                CopyMatch(to, distance, length);
                count += length;
                continue;
            }
            if (length + kWordSlack <= size - count) {
                CopyWords(to, distance, length);
                count += length;
                continue;
            }
            length = std::min(length, size - count);
            const std::uint8_t* from = to - distance;
            if (distance >= length) {
                std::memcpy(to, from, length);
            } else if (distance == 1) {
                std::memset(to, *from, length);
            } else {
                for (std::size_t i = 0; i < length; ++i) to[i] = from[i];
            }
            count += length;
        }
        if (walk.stop != WalkStop::Complete) break;
    }
    if (walk.stop == WalkStop::Complete && count < walk.declared) {
        walk.stop = WalkStop::OutputFull;
        walk.why = "the output is full before the decoded size";
    }
    walk.produced = count;
    walk.consumed = std::min(rd, end) - offset;
    return walk;
}

std::vector<std::uint8_t> EncodeLz11(std::span<const std::uint8_t> input, const EncodeOptions& options) {
    CheckEncodable(input, "lz11");
    return options.optimal ? Optimal(input, options) : Greedy(input, options);
}

}  // namespace korvane

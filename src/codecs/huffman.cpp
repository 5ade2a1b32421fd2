// Huffman streams of the BIOS (types 0x24 and 0x28: 4- and 8-bit symbols).
//
//   header, 4 bytes:  0x24 or 0x28 (low nibble: the symbol's bits), decoded
//                     size as 24-bit little-endian
//   tree table:       one byte T, then the nodes; the table is (T + 1) * 2
//                     bytes long, T included, so the bit stream after it
//                     starts on a 32-bit word of the stream
//     the root node is the byte after T; a node byte holds in bits 0-5 an
//     offset o, and its two children lie at (A & ~1) + 2 * o + 2 and one after
//     (A the node's address, counted from the stream's start, which the BIOS
//     holds word-aligned); bit 7 says the first child is a leaf, bit 6 the
//     second; a leaf is the symbol's byte
//   bit stream:       32-bit little-endian words, each read from bit 31 down;
//                     from the root a 0 goes to the first child, a 1 to the
//                     second, a leaf gives its symbol and the walk starts over
//   4-bit symbols fill each byte low nibble first. The BIOS writes whole
//   32-bit words, so a stream's bits may go on up to the next multiple of 4
//   bytes; only the decoded size's bytes are data, and a stream whose bits
//   end after them is whole.
//
// Refused, since the BIOS would read something else than a table: a table
// that passes the end of the file, a node that a walk reaches whose child
// lies outside the table, a bit stream that ends before the size is reached,
// a table whose length is not a multiple of 4 (the bit stream would not
// start on a word). Of a 4-bit leaf only the low nibble counts.
//
// The encoder takes the optimal (Huffman) code lengths. A node's children
// can be at most 64 pairs after the node's own pair, so a wide tree of many
// symbols may not fit every layout: the pairs are laid out in depth-first
// order, the smaller subtree first, except that a pair whose deadline would
// otherwise be missed goes first. When the optimal tree cannot be laid out
// so, the encoder takes the best tree of a shape that always can: symbols by
// falling count in groups of at most 64, each group an optimal subtree, the
// groups hung along a chain (found by a dynamic program over the group
// boundaries), since a node with a subtree of at most 63 inner nodes on one
// side can always lay that side first.
#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <queue>

#include "codecs/codec.h"
#include "io/byte_reader.h"
#include "text/error.h"

namespace korvane {

namespace {

constexpr std::uint16_t kLeaf = 0x8000;
constexpr std::uint16_t kOutside = 0xFFFF;
constexpr std::size_t kRoot = 5;  // the root node's address in the stream

// Reads the bit stream a bit at a time from the top of a 64-bit buffer.
class BitStream {
public:
    BitStream(const std::uint8_t* at, std::size_t words) : at_(at), words_(words) {}
    // Whether at least n bits (n <= 32) are buffered, after a refill.
    bool Have(int n) {
        if (held_ < n && words_ != 0) {
            const std::uint64_t word = at_[0] | std::uint32_t{at_[1]} << 8 | std::uint32_t{at_[2]} << 16 |
                                       std::uint32_t{at_[3]} << 24;
            buffer_ |= word << (32 - held_);
            held_ += 32;
            at_ += 4;
            --words_;
            ++read_;
        }
        return held_ >= n;
    }
    unsigned Peek(int n) const { return static_cast<unsigned>(buffer_ >> (64 - n)); }
    void Drop(int n) {
        buffer_ <<= n;
        held_ -= n;
    }
    std::size_t wordsRead() const { return read_; }
    // The bits dropped so far, and a jump to a later such count.
    std::size_t Position() const { return 32 * read_ - static_cast<std::size_t>(held_); }
    void Seek(std::size_t position) {
        const std::uint8_t* base = at_ - 4 * read_;
        const std::size_t total = words_ + read_;
        read_ = position / 32;
        at_ = base + 4 * read_;
        words_ = total - read_;
        buffer_ = 0;
        held_ = 0;
        if (position % 32 != 0) {
            Have(1);
            Drop(static_cast<int>(position % 32));
        }
    }

private:
    const std::uint8_t* at_;
    std::size_t words_;
    std::uint64_t buffer_ = 0;
    int held_ = 0;
    std::size_t read_ = 0;
};

template <int kBits>
StreamWalk WalkHuff(std::span<const std::uint8_t> input, std::size_t offset, std::span<std::uint8_t> out) {
    StreamWalk walk;
    const auto declared = HeaderSize(input, offset);
    const ByteReader reader(input);
    const auto treeByte = reader.U8(std::uint64_t{offset} + 4);
    if (!declared || !treeByte) {
        walk.stop = WalkStop::InputEnded;
        walk.why = "the header runs past the end of the file";
        return walk;
    }
    walk.declared = *declared;
    const std::size_t tableEnd = 4 + (std::size_t{*treeByte} + 1) * 2;
    if (tableEnd % 4 != 0) {
        walk.stop = WalkStop::BadData;
        walk.why = "the tree table's length is not a multiple of 4";
        return walk;
    }
    if (!reader.Holds(offset, tableEnd)) {
        walk.stop = WalkStop::InputEnded;
        walk.why = "the tree table runs past the end of the file";
        return walk;
    }
    const std::uint8_t* s = input.data() + offset;
    // next[2 * a + bit]: where a node at a leads, kLeaf marking a leaf.
    std::array<std::uint16_t, 2 * 516> next;
    for (std::size_t a = kRoot; a < tableEnd; ++a) {
        const std::size_t child = (a & ~std::size_t{1}) + 2 * (s[a] & 0x3Fu) + 2;
        next[2 * a] = child < tableEnd ? static_cast<std::uint16_t>(child | (s[a] & 0x80 ? kLeaf : 0)) : kOutside;
        next[2 * a + 1] = child + 1 < tableEnd ? static_cast<std::uint16_t>((child + 1) | (s[a] & 0x40 ? kLeaf : 0)) : kOutside;
    }
    const std::size_t size = std::min<std::size_t>(walk.declared, out.size());
    // The BIOS goes on to the end of the output's last word; those symbols
    // are read (where their bits lie in the file) but are not data.
    constexpr std::size_t kPerByte = 8 / kBits;
    constexpr unsigned kMask = (1u << kBits) - 1;
    const std::size_t symbols = size * kPerByte;
    const std::size_t wordSymbols =
        size < walk.declared ? symbols : (std::size_t{walk.declared} + 3) / 4 * 4 * kPerByte;
    BitStream bits(s + tableEnd, (input.size() - offset - tableEnd) / 4);
    std::size_t decoded = 0;
    std::uint8_t* dst = out.data();
    unsigned low = 0;  // the pending low nibble, for 4-bit symbols
    const auto emit = [&](unsigned symbol) {
        if (decoded < symbols) {
            if constexpr (kBits == 8) {
                dst[decoded] = static_cast<std::uint8_t>(symbol);
            } else if ((decoded & 1) == 0) {
                low = symbol & kMask;
            } else {
                dst[decoded >> 1] = static_cast<std::uint8_t>(low | (symbol & kMask) << 4);
            }
        }
        ++decoded;
    };

    // One code a bit at a time: false when the walk must stop here.
    unsigned node = kRoot;
    const auto one = [&]() {
        for (;;) {
            if (!bits.Have(1)) {
                if (decoded < symbols) {
                    walk.stop = WalkStop::InputEnded;
                    walk.why = "the bit stream ends before the decoded size";
                }
                return false;
            }
            const std::uint16_t to = next[2 * node + bits.Peek(1)];
            bits.Drop(1);
            if (to == kOutside) {
                if (decoded < symbols) {
                    walk.stop = WalkStop::BadData;
                    walk.why = "a tree node points outside the tree table";
                }
                return false;
            }
            if (!(to & kLeaf)) {
                node = to;
                continue;
            }
            node = kRoot;
            emit(s[to & 0x7FFF]);
            return true;
        }
    };
    // The bulk by a table over the next `peek` bits: the whole codes in them
    // (at most kMost), their symbols, and the bits they take. It costs 2^peek
    // entries, so short streams take a narrower one.
    if (symbols >= 256) {
        const int peek = symbols >= 65536 ? 13 : symbols >= 16384 ? 12 : symbols >= 8192 ? 10 : 8;
        const std::size_t entries = std::size_t{1} << peek;
        // The first code of every value: its symbol and (above) its length, 0 for none.
        std::array<std::uint16_t, 1u << 13> first;
        std::fill_n(first.begin(), entries, std::uint16_t{0});
        const auto fill = [&](auto& self, unsigned at, unsigned prefix, int depth) -> void {
            for (unsigned bit = 0; bit < 2; ++bit) {
                const std::uint16_t to = next[2 * at + bit];
                if (to == kOutside) continue;
                const unsigned code = prefix << 1 | bit;
                if (to & kLeaf) {
                    const int free = peek - depth - 1;
                    std::fill_n(first.begin() + (code << free), std::size_t{1} << free,
                                static_cast<std::uint16_t>((depth + 1) << 8 | (s[to & 0x7FFF] & kMask)));
                } else if (depth + 1 < peek) {
                    self(self, to, code, depth + 1);
                }
            }
        };
        fill(fill, kRoot, 0, 0);
        // An entry: bits 0-5 the bits taken (0: no whole code), then the
        // output's advance (huff8: in bytes, 2 bits; huff4: in bits, 5 bits),
        // then the symbols, the first lowest.
        constexpr int kAdvanceBits = kBits == 8 ? 2 : 5;
        constexpr int kSymbolsAt = 6 + kAdvanceBits;
        constexpr int kMost = (32 - kSymbolsAt) / kBits;
        std::array<std::uint32_t, 1u << 13> table;
        const unsigned window = static_cast<unsigned>(entries - 1);
        for (unsigned v = 0; v < entries; ++v) {
            std::uint32_t symbolBits = 0;
            int taken = 0, count = 0;
            while (count < kMost) {
                const std::uint16_t f = first[(v << taken) & window];
                const int length = f >> 8;
                if (length == 0 || taken + length > peek) break;
                symbolBits |= std::uint32_t{f & 0xFFu} << (kBits * count);
                taken += length;
                ++count;
            }
            const std::uint32_t advance = kBits == 8 ? static_cast<std::uint32_t>(count) : 4u * static_cast<std::uint32_t>(count);
            table[v] = count == 0 ? 0 : static_cast<std::uint32_t>(taken) | advance << 6 | symbolBits << kSymbolsAt;
        }
        const std::uint8_t* const base = s + tableEnd;
        const std::uint8_t* const end = base + 4 * ((input.size() - offset - tableEnd) / 4);
        // Two words from at, the first on top.
        const auto load = [](const std::uint8_t* at) {
            std::uint64_t v;
            std::memcpy(&v, at, 8);
            return v << 32 | v >> 32;
        };
        // The window's width a constant of the loop, one loop per width.
        const auto bulk = [&](auto width) {
        constexpr int kDrop = 64 - decltype(width)::value;
        for (;;) {
            const std::size_t position = bits.Position();
            const std::uint8_t* at = base + 4 * (position / 32);
            if (end - at < 16) break;
            // buffer holds `held` bits from its top; below them lie zeros or
            // the bits that follow.
            std::uint64_t buffer = load(at) << (position % 32);
            int held = 64 - static_cast<int>(position % 32);
            at += 8;
            bool longCode = false;
            // Between the lookups of a pair, off the path from one lookup
            // to the next: after it at least 33 bits, after the pair 21.
            const auto refill = [&] {
                const int words = (64 - held) >> 5;
                buffer |= load(at) >> held;
                at += 4 * words;
                held += 32 * words;
            };
            if constexpr (kBits == 8) {
                std::uint8_t* to = dst + decoded;
                std::uint8_t* const last = dst + symbols - 8;
                const auto step = [&] {
                    const std::uint32_t e = table[buffer >> kDrop];
                    if (e == 0) return false;
                    buffer <<= e & 63;
                    held -= static_cast<int>(e & 63);
                    const std::uint32_t decodedBytes = e >> kSymbolsAt;
                    std::memcpy(to, &decodedBytes, 4);
                    to += (e >> 6) & 3;
                    return true;
                };
                while (to <= last && end - at >= 8) {
                    if (!step()) {
                        longCode = true;
                        break;
                    }
                    refill();
                    if (!step()) {
                        longCode = true;
                        break;
                    }
                }
                decoded = static_cast<std::size_t>(to - dst);
            } else {
                std::uint8_t* to = dst + decoded / 2;
                std::uint8_t* const last = dst + symbols / 2 - 16;
                // Nibbles not yet whole bytes (at most one, at its bottom).
                std::uint64_t pending = decoded & 1 ? low : 0;
                unsigned pendingBits = decoded & 1 ? 4 : 0;
                const auto step = [&] {
                    const std::uint32_t e = table[buffer >> kDrop];
                    if (e == 0) return false;
                    buffer <<= e & 63;
                    held -= static_cast<int>(e & 63);
                    pending |= std::uint64_t{e >> kSymbolsAt} << pendingBits;
                    pendingBits += (e >> 6) & 31;
                    std::memcpy(to, &pending, 8);
                    to += pendingBits >> 3;
                    pending >>= pendingBits & ~7u;
                    pendingBits &= 7;
                    return true;
                };
                while (to <= last && end - at >= 8) {
                    if (!step()) {
                        longCode = true;
                        break;
                    }
                    refill();
                    if (!step()) {
                        longCode = true;
                        break;
                    }
                }
                decoded = 2 * static_cast<std::size_t>(to - dst) + pendingBits / 4;
                low = static_cast<unsigned>(pending & kMask);
            }
            bits.Seek(8 * static_cast<std::size_t>(at - base) - static_cast<std::size_t>(held));
            if (!longCode || !one()) break;
        }
        };
        if (peek == 13) bulk(std::integral_constant<int, 13>{});
        else if (peek == 12) bulk(std::integral_constant<int, 12>{});
        else if (peek == 10) bulk(std::integral_constant<int, 10>{});
        else bulk(std::integral_constant<int, 8>{});
    }
    // The rest a bit at a time.
    while (walk.stop == WalkStop::Complete && decoded < wordSymbols && one()) {
    }
    const std::size_t count = std::min(decoded, symbols) / kPerByte;
    if (walk.stop == WalkStop::Complete && count < walk.declared) {
        walk.stop = WalkStop::OutputFull;
        walk.why = "the output is full before the decoded size";
    }
    walk.produced = count;
    walk.consumed = tableEnd + 4 * bits.wordsRead();
    return walk;
}

// A code tree: leaves hold a symbol, inner nodes two children.
struct Tree {
    struct Node {
        std::array<int, 2> child{-1, -1};
        int symbol = -1;  // -1: an inner node
        int inner = 0;    // inner nodes in the subtree, itself included
    };
    std::vector<Node> nodes;
    int root = -1;

    int Leaf(int symbol) {
        nodes.push_back({.symbol = symbol});
        return static_cast<int>(nodes.size() - 1);
    }
    int Join(int a, int b) {
        nodes.push_back({.child = {a, b}, .inner = 1 + nodes[a].inner + nodes[b].inner});
        return static_cast<int>(nodes.size() - 1);
    }
};

// Huffman's merge of the symbols of nonzero count (at least two).
Tree HuffmanTree(const std::vector<std::uint64_t>& counts, const std::vector<int>& symbols) {
    Tree tree;
    using Entry = std::pair<std::uint64_t, int>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap;
    for (int symbol : symbols) heap.push({counts[symbol], tree.Leaf(symbol)});
    while (heap.size() > 1) {
        const Entry a = heap.top();
        heap.pop();
        const Entry b = heap.top();
        heap.pop();
        heap.push({a.first + b.first, tree.Join(a.second, b.second)});
    }
    tree.root = heap.top().second;
    return tree;
}

// The pair of its children for every inner node (root's at 1), or nothing
// when some node's children would lie more than 64 pairs after it.
std::optional<std::vector<int>> LayOut(const Tree& tree) {
    std::vector<int> pairOf(tree.nodes.size(), -1);
    struct Pending {
        int node;
        int deadline;
    };
    std::vector<Pending> pending;  // in depth-first order: the back is next
    const auto expand = [&](int node, int at) {
        pairOf[node] = at;
        std::array<int, 2> kids = tree.nodes[node].child;
        if (tree.nodes[kids[0]].inner < tree.nodes[kids[1]].inner) std::swap(kids[0], kids[1]);
        for (int kid : kids)
            if (tree.nodes[kid].symbol < 0) pending.push_back({kid, at + 64});
    };
    expand(tree.root, 1);
    std::vector<int> deadlines;
    for (int at = 2; !pending.empty(); ++at) {
        // Take the back unless the others could then no longer all be laid
        // out in time, earliest deadline first.
        std::size_t pick = pending.size() - 1;
        deadlines.clear();
        for (std::size_t i = 0; i + 1 < pending.size(); ++i) deadlines.push_back(pending[i].deadline);
        std::sort(deadlines.begin(), deadlines.end());
        bool late = pending[pick].deadline < at;
        for (std::size_t k = 0; k < deadlines.size() && !late; ++k)
            if (deadlines[k] < at + 1 + static_cast<int>(k)) late = true;
        if (late) {
            pick = 0;
            for (std::size_t i = 1; i < pending.size(); ++i)
                if (pending[i].deadline < pending[pick].deadline) pick = i;
            if (pending[pick].deadline < at) return std::nullopt;
        }
        const Pending chosen = pending[pick];
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(pick));
        expand(chosen.node, at);
    }
    return pairOf;
}

// Optimal code cost of counts[from, to) in falling order (two-queue merge).
std::uint64_t RangeCost(const std::vector<std::uint64_t>& sorted, std::size_t from, std::size_t to) {
    if (to - from < 2) return 0;
    std::vector<std::uint64_t> leaves(sorted.begin() + static_cast<std::ptrdiff_t>(from), sorted.begin() + static_cast<std::ptrdiff_t>(to));
    std::reverse(leaves.begin(), leaves.end());
    std::vector<std::uint64_t> merged;
    std::size_t li = 0, mi = 0;
    std::uint64_t cost = 0;
    const auto take = [&] {
        if (mi >= merged.size() || (li < leaves.size() && leaves[li] <= merged[mi])) return leaves[li++];
        return merged[mi++];
    };
    for (std::size_t k = 1; k < leaves.size(); ++k) {
        const std::uint64_t w = take() + take();
        cost += w;
        merged.push_back(w);
    }
    return cost;
}

// The best tree of the chain shape (see the top of the file).
Tree ChainTree(const std::vector<std::uint64_t>& counts, std::vector<int> symbols) {
    std::stable_sort(symbols.begin(), symbols.end(), [&](int a, int b) { return counts[a] > counts[b]; });
    const std::size_t n = symbols.size();
    std::vector<std::uint64_t> sorted(n), prefix(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) sorted[i] = counts[symbols[i]], prefix[i + 1] = prefix[i] + sorted[i];
    const auto weight = [&](std::size_t a, std::size_t b) { return prefix[b] - prefix[a]; };
    constexpr std::uint64_t kInf = ~std::uint64_t{0};
    // best[s][d]: the cheapest subtree of symbols[s, n) rooted at depth d;
    // cut[s][d]: where its first group ends (n: one group).
    std::vector<std::vector<std::uint64_t>> best(n + 1, std::vector<std::uint64_t>(n + 1, kInf));
    std::vector<std::vector<std::size_t>> cut(n + 1, std::vector<std::size_t>(n + 1, n));
    // cost[s][e - s]: the optimal code of one group.
    std::vector<std::array<std::uint64_t, 65>> cost(n + 1);
    for (std::size_t s = 0; s < n; ++s)
        for (std::size_t e = s + 1; e <= std::min(n, s + 64); ++e) cost[s][e - s] = RangeCost(sorted, s, e);
    // A chain node over symbols[s, n) has at most s groups above it.
    for (std::size_t s = n; s-- > 0;) {
        for (std::size_t d = 0; d <= s; ++d) {
            std::uint64_t b = kInf;
            std::size_t c = n;
            if (n - s <= 64 && n - s >= 2) b = weight(s, n) * d + cost[s][n - s];
            for (std::size_t e = s + 1; e <= std::min(n - 1, s + 64); ++e) {
                if (best[e][d + 1] == kInf) continue;
                const std::uint64_t v = weight(s, e) * (d + 1) + cost[s][e - s] + best[e][d + 1];
                if (v < b) b = v, c = e;
            }
            if (n - s == 1) b = weight(s, n) * d, c = n;
            best[s][d] = b;
            cut[s][d] = c;
        }
    }
    Tree tree;
    const auto group = [&](std::size_t from, std::size_t to) {
        std::vector<int> members(symbols.begin() + static_cast<std::ptrdiff_t>(from), symbols.begin() + static_cast<std::ptrdiff_t>(to));
        if (members.size() == 1) return tree.Leaf(members[0]);
        const Tree sub = HuffmanTree(counts, members);
        const int base = static_cast<int>(tree.nodes.size());
        for (Tree::Node node : sub.nodes) {
            if (node.symbol < 0) node.child = {node.child[0] + base, node.child[1] + base};
            tree.nodes.push_back(node);
        }
        return sub.root + base;
    };
    // Built from the end of the chain back to the root.
    std::vector<std::pair<std::size_t, std::size_t>> groups;
    for (std::size_t s = 0, d = 0; s < n; ++d) {
        const std::size_t e = cut[s][d];
        groups.push_back({s, e});
        s = e;
    }
    int tail = group(groups.back().first, groups.back().second);
    for (std::size_t g = groups.size() - 1; g-- > 0;) tail = tree.Join(group(groups[g].first, groups[g].second), tail);
    tree.root = tail;
    return tree;
}

void Codes(const Tree& tree, int node, std::vector<bool>& path, std::vector<std::vector<bool>>& codes) {
    const Tree::Node& n = tree.nodes[node];
    if (n.symbol >= 0) {
        codes[n.symbol] = path;
        return;
    }
    for (int bit = 0; bit < 2; ++bit) {
        path.push_back(bit != 0);
        Codes(tree, n.child[bit], path, codes);
        path.pop_back();
    }
}

template <int kBits>
std::vector<std::uint8_t> EncodeHuff(std::span<const std::uint8_t> input, const EncodeOptions& options,
                                     bool chainOnly = false) {
    CheckEncodable(input, kBits == 4 ? "huff4" : "huff8");
    const std::size_t n = input.size();
    std::vector<std::uint64_t> counts(1u << kBits, 0);
    for (const std::uint8_t byte : input) {
        if constexpr (kBits == 8) {
            ++counts[byte];
        } else {
            ++counts[byte & 0xF];
            ++counts[byte >> 4];
        }
    }
    std::vector<int> symbols;
    for (int v = 0; v < (1 << kBits); ++v)
        if (counts[v] != 0) symbols.push_back(v);
    Tree tree;
    std::vector<int> pairOf;
    if (symbols.size() < 2) {
        // One symbol (or none): both children of the root are it.
        const int symbol = symbols.empty() ? 0 : symbols[0];
        tree.root = tree.Join(tree.Leaf(symbol), tree.Leaf(symbol));
        pairOf = *LayOut(tree);
    } else {
        tree = HuffmanTree(counts, symbols);
        auto laid = chainOnly ? std::nullopt : LayOut(tree);
        if (laid) {
            pairOf = std::move(*laid);
        } else {
            tree = ChainTree(counts, symbols);
            auto chain = LayOut(tree);
            if (!chain) throw Error("The Huffman tree of the data cannot be laid out");
            pairOf = std::move(*chain);
        }
    }
    // The table: pair p at stream bytes 4 + 2p and 5 + 2p; pair 0 is T and the root.
    int pairs = 1;
    for (std::size_t v = 0; v < tree.nodes.size(); ++v)
        if (tree.nodes[v].symbol < 0) pairs = std::max(pairs, pairOf[v] + 1);
    if (pairs % 2 != 0) ++pairs;
    std::vector<std::uint8_t> stream(4 + 2 * static_cast<std::size_t>(pairs), 0);
    const auto header = SizePrefix(static_cast<std::uint8_t>(0x20 | kBits), static_cast<std::uint32_t>(n));
    std::copy(header.begin(), header.end(), stream.begin());
    stream[4] = static_cast<std::uint8_t>(pairs - 1);
    const auto place = [&](int node, std::size_t at, int ownPair) {
        const Tree::Node& nd = tree.nodes[node];
        if (nd.symbol >= 0) {
            stream[at] = static_cast<std::uint8_t>(nd.symbol);
            return;
        }
        const int o = pairOf[node] - ownPair - 1;
        stream[at] = static_cast<std::uint8_t>(o | (tree.nodes[nd.child[0]].symbol >= 0 ? 0x80 : 0) |
                                               (tree.nodes[nd.child[1]].symbol >= 0 ? 0x40 : 0));
    };
    place(tree.root, kRoot, 0);
    for (std::size_t v = 0; v < tree.nodes.size(); ++v) {
        if (tree.nodes[v].symbol >= 0) continue;
        const int p = pairOf[v];
        for (int side = 0; side < 2; ++side) place(tree.nodes[v].child[side], 4 + 2 * static_cast<std::size_t>(p) + side, p);
    }
    std::vector<std::vector<bool>> codes(1u << kBits);
    std::vector<bool> path;
    Codes(tree, tree.root, path, codes);
    // Padding symbols up to a whole word of output take the shortest code.
    int filler = symbols.empty() ? 0 : symbols[0];
    for (int symbol : symbols)
        if (codes[symbol].size() < codes[filler].size()) filler = symbol;
    std::uint32_t word = 0;
    int used = 0;
    const auto put = [&](int symbol) {
        for (const bool bit : codes[symbol]) {
            word = word << 1 | (bit ? 1u : 0u);
            if (++used == 32) {
                for (int i = 0; i < 4; ++i) stream.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
                word = 0;
                used = 0;
            }
        }
    };
    std::size_t next = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if constexpr (kBits == 8) {
            put(input[i]);
        } else {
            put(input[i] & 0xF);
            put(input[i] >> 4);
        }
        if (options.progress && i >= next) {
            options.progress(static_cast<std::uint32_t>(i));
            next = i + std::max<std::size_t>(n / 100, 1);
        }
    }
    for (std::size_t i = n; i % 4 != 0; ++i)
        for (int k = 0; k < 8 / kBits; ++k) put(filler);
    if (used != 0) {
        word <<= 32 - used;
        for (int i = 0; i < 4; ++i) stream.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
    }
    if (options.progress) options.progress(static_cast<std::uint32_t>(n));
    return stream;
}

}  // namespace

StreamWalk WalkHuff4(std::span<const std::uint8_t> input, std::size_t offset, std::span<std::uint8_t> out) {
    return WalkHuff<4>(input, offset, out);
}
StreamWalk WalkHuff8(std::span<const std::uint8_t> input, std::size_t offset, std::span<std::uint8_t> out) {
    return WalkHuff<8>(input, offset, out);
}
std::vector<std::uint8_t> EncodeHuff4(std::span<const std::uint8_t> input, const EncodeOptions& options) {
    return EncodeHuff<4>(input, options);
}
std::vector<std::uint8_t> EncodeHuff8(std::span<const std::uint8_t> input, const EncodeOptions& options) {
    return EncodeHuff<8>(input, options);
}
std::vector<std::uint8_t> EncodeHuff8Chain(std::span<const std::uint8_t> input) { return EncodeHuff<8>(input, {}, true); }

}  // namespace korvane

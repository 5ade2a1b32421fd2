/*
 * Checks the encoders and stream walkers against slower, plainer versions written here and against
 * a separate reference decoder. Inputs() supplies the shared samples, from empty to highly
 * repetitive; ExpectRoundTrip encodes one and decodes it twice, through Walk and through the
 * reference. SmallestRle, HuffmanBits and SmallestLz11 work out how small an encoding can get,
 * GreedyLz11 predicts exact bytes, and HuffBitByBit predicts what a Huffman walk reports. The
 * remaining tests cover refused streams, short output buffers, the largest size and the choice of
 * codec.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <queue>
#include <string>

#include "codecs/codec.h"
#include "codecs/reference_decoder.h"
#include "support/sample_data.h"
#include "text/error.h"

namespace korvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace sample = korvane::testing;

struct NamedInput {
    std::string name;
    Bytes bytes;
};

Bytes AllValues(std::size_t size) {
    Bytes out(size);
    // 167 is odd, so each full block of 256 bytes holds every value once, and i / 256 shifts the
    // values by one from block to block: positions 0 and 256 give 0 and 1.
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * 167 + i / 256);
    return out;
}

Bytes Runs(std::size_t size, std::uint64_t seed) {
    sample::SampleRandom rng(seed);
    Bytes out;
    while (out.size() < size) {
        // Kind 0 is a short run of 1 to 4 bytes, kind 1 a run of up to 200, kind 2 up to 200
        // separate random bytes. Runs use only the values 0 to 2, so neighbours can join into
        // longer ones.
        const int kind = rng.Below(3);
        const std::size_t length = 1 + static_cast<std::size_t>(rng.Below(kind == 0 ? 4 : 200));
        const auto byte = static_cast<std::uint8_t>(rng.Below(kind == 2 ? 256 : 3));
        for (std::size_t i = 0; i < length; ++i) out.push_back(kind == 2 ? static_cast<std::uint8_t>(rng.Next()) : byte);
    }
    out.resize(size);
    return out;
}

const std::vector<NamedInput>& Inputs() {
    static const std::vector<NamedInput> inputs{
        {"empty", {}},
        {"one_byte", {0x42}},
        {"three", {1, 2, 3}},
        {"odd_five", {9, 9, 9, 9, 9}},
        {"one_symbol", Bytes(1001, 0xA7)},
        {"all_values", AllValues(4096)},
        {"all_values_odd", AllValues(4099)},
        {"rle_edges", [] {
             // Lengths on both sides of the format's limits: runs start at 3 and end at 130,
             // copies end at 128, and 260 takes two full runs. Each run repeats its own length as
             // the byte, 260 becoming 4, so neighbours differ.
             Bytes b;
             for (int len : {2, 3, 128, 129, 130, 131, 260, 1})
                 b.insert(b.end(), static_cast<std::size_t>(len), static_cast<std::uint8_t>(len));
             return b;
         }()},
        {"tiles", sample::GameTileGraphics(8192 + 3)},
        {"tiles8", sample::GameTileGraphics(6000, 2, 8)},
        {"text", sample::EnglishText(5001)},
        {"random", sample::RandomBytes(3001)},
        {"runs", Runs(20000, 7)},
        {"two_symbols", sample::SmallAlphabet(777, 2)},
        {"long_match", [] {
             // 300 random bytes repeated for 70000 more, so the match at distance 300 outlasts the
             // longest Lz11 length, 65808, and has to be split.
             Bytes b = sample::RandomBytes(300);
             for (int i = 0; i < 70000; ++i) b.push_back(b[b.size() - 300]);
             return b;
         }()},
    };
    return inputs;
}

// walk goes in and out: the caller sets declared, which sizes the output, and the call then
// replaces the whole struct with the walker's findings.
Bytes Walk(Codec codec, const Bytes& stream, StreamWalk& walk) {
    Bytes out(walk.declared);
    walk = InfoOf(codec).walk(stream, 0, out);
    out.resize(walk.produced);
    return out;
}

void ExpectRoundTrip(Codec codec, const Bytes& input, bool optimal) {
    const Bytes stream = InfoOf(codec).encode(input, EncodeOptions{.optimal = optimal, .progress = {}});
    ASSERT_GE(stream.size(), 4u);
    EXPECT_EQ(stream[0], InfoOf(codec).typeByte);
    StreamWalk walk;
    walk.declared = static_cast<std::uint32_t>(input.size());
    const Bytes decoded = Walk(codec, stream, walk);
    EXPECT_EQ(walk.stop, WalkStop::Complete) << walk.why;
    EXPECT_EQ(walk.declared, input.size());
    // An empty LZ77 body is its lone flag byte, which no decoder reads.
    if (!input.empty() || (codec != Codec::Lz10 && codec != Codec::Lz11)) {
        EXPECT_EQ(walk.consumed, stream.size());
    }
    EXPECT_TRUE(decoded == input);
    // A second decoder, because an encoder and a walker that share a mistake would still agree
    // with each other.
    const auto reference = sample::ReferenceDecode(stream);
    ASSERT_TRUE(reference.has_value());
    EXPECT_TRUE(*reference == input);
}

TEST(Codecs, EveryEncoderDecodesBackThroughTheWalkerAndTheReference) {
    for (const CodecInfo& info : Codecs()) {
        if (info.codec == Codec::Raw) continue;
        for (const NamedInput& input : Inputs()) {
            for (const bool optimal : {false, true}) {
                if (optimal && info.codec != Codec::Lz10 && info.codec != Codec::Lz11) continue;
                SCOPED_TRACE(std::string(info.name) + (optimal ? " optimal " : " ") + input.name);
                ExpectRoundTrip(info.codec, input.bytes, optimal);
            }
        }
    }
}

TEST(Codecs, RawIsTheBytesAsTheyLie) {
    const Bytes rom = sample::RandomBytes(100);
    EXPECT_EQ(EncodeRaw(rom, {}), rom);
    Bytes out(10);
    // From 95 only 5 of the 100 bytes remain for 10 bytes of room; from 90 the input ends exactly
    // where the output does, which counts as complete.
    StreamWalk walk = WalkRaw(rom, 95, out);
    EXPECT_EQ(walk.stop, WalkStop::InputEnded);
    EXPECT_EQ(walk.produced, 5u);
    walk = WalkRaw(rom, 90, out);
    EXPECT_EQ(walk.stop, WalkStop::Complete);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), rom.begin() + 90));
    EXPECT_EQ(DecodeStream(Codec::Raw, rom, 3, 7), Bytes(rom.begin() + 3, rom.begin() + 10));
}

TEST(Codecs, InputsOfTheLargestSizeDecodeBack) {
    const Bytes tiles = sample::GameTileGraphics(1 << 20);
    Bytes input(kMaxDecodedSize);
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = tiles[(i * 7 / 5) % tiles.size()];
    for (const Codec codec : {Codec::Lz11, Codec::Huff4, Codec::Huff8, Codec::Rle, Codec::Diff8, Codec::Diff16}) {
        SCOPED_TRACE(std::string(NameOf(codec)));
        const Bytes stream = InfoOf(codec).encode(input, {});
        Bytes out(kMaxDecodedSize);
        const StreamWalk walk = InfoOf(codec).walk(stream, 0, out);
        EXPECT_EQ(walk.stop, WalkStop::Complete);
        EXPECT_TRUE(out == input);
    }
    EXPECT_THROW(EncodeRle(Bytes(kMaxDecodedSize + 1), {}), Error);
}

// The smallest run-length body by the plain O(n * 130) search.
std::size_t SmallestRle(const Bytes& in) {
    const std::size_t n = in.size();
    // best[i] is the fewest body bytes that encode the first i input bytes. Blocks only lead
    // forward, so it is final when i is reached. For a, b, b, b, c one copy costs 1 + 5 = 6, and
    // copy, run, copy cost 2 + 2 + 2 = 6.
    std::vector<std::size_t> best(n + 1, SIZE_MAX);
    best[0] = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (best[i] == SIZE_MAX) continue;
        for (std::size_t k = 1; k <= 128 && i + k <= n; ++k) best[i + k] = std::min(best[i + k], best[i] + 1 + k);
        // k counts the equal bytes after the first, so the run is k + 1 long, at most 130, and
        // costs 2 bytes whatever its length.
        for (std::size_t k = 1; k < 130 && i + k < n && in[i + k] == in[i]; ++k)
            if (k + 1 >= 3) best[i + k + 1] = std::min(best[i + k + 1], best[i] + 2);
    }
    return best[n];
}

TEST(Codecs, RunLengthIsTheSmallestTheFormatAllows) {
    for (const NamedInput& input : Inputs()) {
        SCOPED_TRACE(input.name);
        EXPECT_EQ(EncodeRle(input.bytes, {}).size(), 4 + SmallestRle(input.bytes));
    }
    for (std::uint64_t seed = 1; seed < 40; ++seed) {
        const Bytes in = Runs(600, seed);
        EXPECT_EQ(EncodeRle(in, {}).size(), 4 + SmallestRle(in)) << seed;
    }
}

// The bits of an optimal prefix code of the symbol counts.
std::uint64_t HuffmanBits(const std::vector<std::uint64_t>& counts) {
    std::priority_queue<std::uint64_t, std::vector<std::uint64_t>, std::greater<>> heap;
    for (auto c : counts)
        if (c) heap.push(c);
    // A lone symbol is never merged, yet its code still takes one bit for each occurrence.
    if (heap.size() == 1) return heap.top();
    std::uint64_t bits = 0;
    while (heap.size() > 1) {
        const auto a = heap.top();
        heap.pop();
        const auto b = heap.top();
        heap.pop();
        // Each merge puts every symbol below it one bit deeper, so the merged weights add up to
        // the total: counts 1, 1, 2 give 2 + 4 = 6 bits, the same as 1 * 2 + 1 * 2 + 2 * 1.
        bits += a + b;
        heap.push(a + b);
    }
    return bits;
}

TEST(Codecs, HuffmanCodesAreOptimalWhereTheTreeLaysOut) {
    for (const NamedInput& input : Inputs()) {
        // Output is decoded in whole 4-byte words (see HuffBitByBit), so for other sizes padding
        // symbols could cost bits that these counts leave out.
        if (input.bytes.empty() || input.bytes.size() % 4 != 0) continue;
        for (const int bits : {4, 8}) {
            SCOPED_TRACE(input.name + " " + std::to_string(bits));
            std::vector<std::uint64_t> counts(1u << bits);
            for (auto b : input.bytes) {
                if (bits == 8) ++counts[b];
                else ++counts[b & 15], ++counts[b >> 4];
            }
            const auto symbols = static_cast<std::size_t>(std::count_if(counts.begin(), counts.end(), [](auto c) { return c != 0; }));
            // A tree of n symbols has n - 1 pairs of children, plus the size byte and the root: 2n
            // bytes, rounded up to whole words. So 3 symbols take 8 bytes, and a single one still
            // takes 4.
            const std::size_t pairs = std::max<std::size_t>(2, (symbols + 1) / 2 * 2);
            const Bytes stream = (bits == 4 ? EncodeHuff4 : EncodeHuff8)(input.bytes, {});
            EXPECT_EQ(stream.size(), 4 + 2 * pairs + (HuffmanBits(counts) + 31) / 32 * 4);
        }
    }
}

TEST(Codecs, HuffmanTreesOfEveryWidthLayOutAndDecode) {
    // Counts from flat to very skewed over all 256 values: wide trees whose
    // breadth-first layout would put children more than 64 pairs away.
    for (const double skew : {1.0, 1.01, 1.03, 1.1, 1.5, 2.0}) {
        Bytes in;
        double weight = 4000;
        // The + 1 below keeps all 256 values present however small the weight gets, and v * 37,
        // with 37 odd, hands out each value once.
        for (int v = 0; v < 256; ++v, weight /= skew)
            in.insert(in.end(), static_cast<std::size_t>(weight) + 1, static_cast<std::uint8_t>(v * 37));
        SCOPED_TRACE(skew);
        ExpectRoundTrip(Codec::Huff8, in, false);
        std::vector<std::uint64_t> counts(256);
        for (auto b : in) ++counts[b];
        const Bytes stream = EncodeHuff8(in, {});
        // 4 header bytes and 512 of tree, 2 for each of the 256 symbols, come off first; the bound
        // then allows two words over the optimum.
        const std::size_t bodyBits = (stream.size() - 4 - 512) * 8;
        EXPECT_LE(bodyBits, (HuffmanBits(counts) + 31) / 32 * 32 + 64);
        // The fallback tree lays out too, and costs little more (uniform
        // counts: 8.25 bits a symbol for 8).
        const Bytes chain = EncodeHuff8Chain(in);
        ASSERT_TRUE(sample::ReferenceDecode(chain).has_value());
        EXPECT_TRUE(*sample::ReferenceDecode(chain) == in);
        EXPECT_LE((chain.size() - 4 - 512) * 8, HuffmanBits(counts) * 105 / 100 + 64);
    }
}

// Greedy longest-nearest by brute force.
Bytes GreedyLz11(const Bytes& in) {
    Bytes out = {0x11, static_cast<std::uint8_t>(in.size()), static_cast<std::uint8_t>(in.size() >> 8),
                 static_cast<std::uint8_t>(in.size() >> 16)};
    std::size_t flagAt = 0;
    int used = 8;
    for (std::size_t p = 0; p < in.size();) {
        std::size_t best = 0, distance = 0;
        for (std::size_t d = 1; d <= std::min<std::size_t>(p, 4096); ++d) {
            std::size_t len = 0;
            while (p + len < in.size() && len < 65808 && in[p + len - d] == in[p + len]) ++len;
            // Nearer distances come first and only a strictly longer match replaces them, so ties
            // go to the nearest. A match may run past p into bytes it produces itself, as a
            // repeated byte does at distance 1.
            if (len > best) best = len, distance = d;
        }
        if (used == 8) flagAt = out.size(), out.push_back(0), used = 0;
        if (best < 3) {
            out.push_back(in[p++]);
        } else {
            out[flagAt] = static_cast<std::uint8_t>(out[flagAt] | 0x80 >> used);
            const std::size_t d = distance - 1;
            // The top four bits of the first byte tell the forms apart: 2 to 15 hold length - 1, 0
            // means length - 17 follows in 8 bits, 1 means length - 273 in 16. Length 20 is
            // written 00 3x and length 300 is 10 01 Bx, where x is the high part of the distance.
            if (best <= 16) {
                out.push_back(static_cast<std::uint8_t>((best - 1) << 4 | d >> 8));
            } else if (best <= 272) {
                out.push_back(static_cast<std::uint8_t>((best - 17) >> 4));
                out.push_back(static_cast<std::uint8_t>((best - 17) << 4 | d >> 8));
            } else {
                out.push_back(static_cast<std::uint8_t>(0x10 | (best - 273) >> 12));
                out.push_back(static_cast<std::uint8_t>((best - 273) >> 4));
                out.push_back(static_cast<std::uint8_t>((best - 273) << 4 | d >> 8));
            }
            out.push_back(static_cast<std::uint8_t>(d));
            p += best;
        }
        ++used;
    }
    // Empty input: no block opened a group, so the lone flag byte is added here.
    if (out.size() == 4) out.push_back(0);
    return out;
}

// The fewest body bytes of any lz11 parse, flag bytes counted, by brute force.
std::size_t SmallestLz11(const Bytes& in) {
    const std::size_t n = in.size();
    // Only the longest match matters: its distance serves every shorter length too, and the cost
    // does not depend on distance.
    std::vector<std::size_t> longest(n, 0);
    for (std::size_t p = 0; p < n; ++p)
        for (std::size_t d = 1; d <= std::min<std::size_t>(p, 4096); ++d) {
            std::size_t len = 0;
            while (p + len < n && len < 65808 && in[p + len - d] == in[p + len]) ++len;
            longest[p] = std::max(longest[p], len);
        }
    // best[p][k]: fewest bytes from p with k blocks of the group used.
    std::vector<std::array<std::size_t, 8>> best(n + 1);
    best[n].fill(0);
    for (std::size_t p = n; p-- > 0;)
        for (std::size_t k = 0; k < 8; ++k) {
            // The block that opens a group pays for the flag byte, so eight literals cost 9 bytes.
            const std::size_t flag = k == 0 ? 1 : 0, after = (k + 1) % 8;
            std::size_t b = flag + 1 + best[p + 1][after];
            for (std::size_t len = 3; len <= longest[p]; ++len)
                b = std::min(b, flag + (len <= 16 ? 2 : len <= 272 ? 3 : 4) + best[p + len][after]);
            best[p][k] = b;
        }
    return n == 0 ? 1 : best[0][0];
}

// The Huffman walk a bit at a time, as the format reads: what the walkers'
// tables must agree with to the bit, counts and stop included.
StreamWalk HuffBitByBit(const Bytes& s, int bits, std::span<std::uint8_t> out) {
    StreamWalk walk;
    walk.declared = s[1] | s[2] << 8 | s[3] << 16;
    // The size byte counts pairs of bytes less one, itself included: 1 means 4 bytes of table,
    // ending at 8. A table that is not whole words is BadData even if it also runs past the input.
    const std::size_t tableEnd = 4 + (std::size_t{s[4]} + 1) * 2;
    if (tableEnd % 4 != 0 || tableEnd > s.size()) {
        walk.stop = tableEnd % 4 != 0 ? WalkStop::BadData : WalkStop::InputEnded;
        return walk;
    }
    const std::size_t perByte = 8 / static_cast<std::size_t>(bits);
    const std::size_t size = std::min<std::size_t>(walk.declared, out.size());
    const std::size_t symbols = size * perByte;
    // When all declared bytes fit, the walk also reads the symbols that pad the last word, and
    // running out of input among those is no error. A shorter output stops it at its own last
    // symbol.
    const std::size_t wordSymbols = size < walk.declared ? symbols : (std::size_t{walk.declared} + 3) / 4 * 4 * perByte;
    const std::size_t words = (s.size() - tableEnd) / 4;
    std::size_t pos = 0, decoded = 0, node = 5;
    while (decoded < wordSymbols) {
        if (pos == 32 * words) {
            if (decoded < symbols) walk.stop = WalkStop::InputEnded;
            break;
        }
        const std::size_t w = tableEnd + 4 * (pos / 32);
        const std::uint32_t word = s[w] | s[w + 1] << 8 | s[w + 2] << 16 | std::uint32_t{s[w + 3]} << 24;
        const unsigned bit = (word >> (31 - pos % 32)) & 1;
        ++pos;
        // Children sit side by side from an even offset: the root at 5 with offset bits 0 has them
        // at 6 and 7, and the bit read picks one.
        const std::size_t child = (node & ~std::size_t{1}) + 2 * (s[node] & 0x3Fu) + 2 + bit;
        if (child >= tableEnd) {
            if (decoded < symbols) walk.stop = WalkStop::BadData;
            break;
        }
        // 0x80 marks the child for bit 0 as a symbol, 0x40 the one for bit 1; otherwise the walk
        // goes down a level.
        if (!(s[node] & (bit ? 0x40 : 0x80))) {
            node = child;
            continue;
        }
        node = 5;
        if (decoded < symbols) {
            if (bits == 8) {
                out[decoded] = s[child];
            } else {
                std::uint8_t& byte = out[decoded / 2];
                // The first 4-bit symbol fills the low half of a byte, the second the high half.
                byte = decoded % 2 ? static_cast<std::uint8_t>((byte & 0xF) | (s[child] & 0xF) << 4) : (s[child] & 0xF);
            }
        }
        ++decoded;
    }
    // A half-filled byte is not counted: 5 symbols of 4 bits give 2 bytes.
    walk.produced = std::min(decoded, symbols) / perByte;
    if (walk.stop == WalkStop::Complete && walk.produced < walk.declared) walk.stop = WalkStop::OutputFull;
    // Input is taken in whole words, so 33 bits read count as 8 bytes after the table.
    walk.consumed = tableEnd + 4 * ((pos + 31) / 32);
    return walk;
}

TEST(Codecs, HuffmanWalkersAgreeWithTheBitByBitWalk) {
    // Random trees over random bits (many stop early), and encoders' streams
    // cut short or with bits flipped, at sizes that take each table width.
    sample::SampleRandom rng(26);
    for (int round = 0; round < 600; ++round) {
        const int bits = rng.Chance(50) ? 4 : 8;
        const std::size_t sizes[] = {1, 100, 700, 3000, 9000, 40000};
        const std::size_t size = sizes[rng.Below(6)] + static_cast<std::size_t>(rng.Below(9));
        Bytes stream;
        if (rng.Chance(50)) {
            Bytes data = sample::SmallAlphabet(size, 2 + rng.Below(3), static_cast<std::uint64_t>(round));
            if (rng.Chance(50)) data = sample::GameTileGraphics(size, static_cast<std::uint64_t>(round), bits);
            data.resize(size);
            stream = (bits == 4 ? EncodeHuff4 : EncodeHuff8)(data, {});
            const int flips = rng.Below(3);
            // Flips leave the 4 header bytes alone, so type and declared size stand, but they may
            // hit the tree size byte.
            for (int f = 0; f < flips; ++f) stream[4 + static_cast<std::size_t>(rng.Below(static_cast<int>(stream.size() - 4)))] ^= static_cast<std::uint8_t>(1 << rng.Below(8));
            // Cuts at most 63 bytes and leaves at least 7, because HuffBitByBit reads s[4] without
            // a check of its own.
            if (rng.Chance(30)) stream.resize(stream.size() - static_cast<std::size_t>(rng.Below(static_cast<int>(std::min<std::size_t>(stream.size() - 6, 64)))));
        } else {
            // The inverse of the reading in HuffBitByBit: 4 to 256 bytes of table, the size byte
            // included, hence the loop from 1.
            const std::size_t tableBytes = 4 * (1 + static_cast<std::size_t>(rng.Below(64)));
            stream = {static_cast<std::uint8_t>(0x20 | bits), static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                      static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(tableBytes / 2 - 1)};
            // Mostly small offsets, so that most walks go far.
            for (std::size_t i = 1; i < tableBytes; ++i)
                stream.push_back(static_cast<std::uint8_t>((rng.Next() & 0xC0) | static_cast<unsigned>(rng.Below(rng.Chance(80) ? 4 : 64))));
            const std::size_t body = 4 * static_cast<std::size_t>(rng.Below(static_cast<int>(size) * bits / 4 + 8));
            for (std::size_t i = 0; i < body; ++i) stream.push_back(static_cast<std::uint8_t>(rng.Next()));
        }
        const std::size_t room = rng.Chance(20) ? size / 2 : size;
        Bytes expected(room + 1), got(room + 1);
        const StreamWalk want = HuffBitByBit(stream, bits, {expected.data(), room});
        const StreamWalk walk = (bits == 4 ? WalkHuff4 : WalkHuff8)(stream, 0, {got.data(), room});
        SCOPED_TRACE("round " + std::to_string(round));
        EXPECT_EQ(walk.stop, want.stop);
        EXPECT_EQ(walk.why.empty(), want.stop == WalkStop::Complete);
        EXPECT_EQ(walk.declared, want.declared);
        EXPECT_EQ(walk.produced, want.produced);
        EXPECT_EQ(walk.consumed, want.consumed);
        // Bytes beyond produced are not compared; a walk that stops early may leave a half-filled
        // one there.
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(walk.produced), expected.begin()));
    }
}

TEST(Codecs, Lz11GreedyIsLongestNearestAndOptimalIsSmallest) {
    std::vector<Bytes> cases{sample::GameTileGraphics(3000), sample::EnglishText(2000), Runs(3000, 3),
                             sample::SmallAlphabet(2500, 3), Bytes(700, 5)};
    Bytes longRepeat = sample::RandomBytes(40);
    for (int i = 0; i < 3000; ++i) longRepeat.push_back(longRepeat[longRepeat.size() - 40]);
    cases.push_back(longRepeat);
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(c);
        const Bytes greedy = EncodeLz11(cases[c], {});
        EXPECT_TRUE(greedy == GreedyLz11(cases[c]));
        const Bytes optimal = EncodeLz11(cases[c], EncodeOptions{.optimal = true, .progress = {}});
        EXPECT_EQ(optimal.size(), 4 + SmallestLz11(cases[c]));
        EXPECT_LE(optimal.size(), greedy.size());
    }
}

struct Refusal {
    std::string name;
    Codec codec;
    Bytes stream;
    WalkStop stop;
};

TEST(Codecs, WalkersRefuseWhatTheBiosWouldReadWrongly) {
    // Some cases traced: rle 0x83 is a run of 6 with no byte after it, and 0x04 a copy of 5 with 2
    // present. In lz11 before start, flags 0x40 give a literal, then a match at distance 2 with
    // one byte out. The root 0x01 in huff node outside points to offset 8, where the table ends.
    // In huff bits end early, 32 one-bit symbols face 40 declared bytes.
    const std::vector<Refusal> cases{
        {"short header", Codec::Rle, {0x30, 5, 0}, WalkStop::InputEnded},
        {"rle body ends", Codec::Rle, {0x30, 5, 0, 0, 0x83}, WalkStop::InputEnded},
        {"rle copy ends", Codec::Rle, {0x30, 5, 0, 0, 0x04, 1, 2}, WalkStop::InputEnded},
        {"lz11 before start", Codec::Lz11, {0x11, 4, 0, 0, 0x40, 0x20, 0x20, 0x01}, WalkStop::BadData},
        {"lz11 4-byte form cut", Codec::Lz11, {0x11, 0, 1, 0, 0x40, 7, 0x10, 0}, WalkStop::InputEnded},
        {"huff table past end", Codec::Huff8, {0x28, 4, 0, 0, 0x07, 0xC0, 1, 2}, WalkStop::InputEnded},
        {"huff table not whole words", Codec::Huff8, {0x28, 4, 0, 0, 0x02, 0xC0, 1, 2, 0, 0, 0, 0, 0, 0}, WalkStop::BadData},
        {"huff node outside", Codec::Huff8, {0x28, 4, 0, 0, 0x01, 0x01, 1, 2, 0, 0, 0, 0}, WalkStop::BadData},
        {"huff bits end early", Codec::Huff8, {0x28, 40, 0, 0, 0x01, 0xC0, 1, 2, 0, 0, 0, 0}, WalkStop::InputEnded},
        {"diff16 half unit", Codec::Diff16, {0x82, 3, 0, 0, 1, 0, 1}, WalkStop::InputEnded},
        {"diff8 short", Codec::Diff8, {0x81, 3, 0, 0, 1, 0}, WalkStop::InputEnded},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // Far larger than any size declared by these streams, at most 256, so a full output cannot
        // be what stops a walk.
        Bytes out(1 << 16);
        const StreamWalk walk = InfoOf(c.codec).walk(c.stream, 0, out);
        EXPECT_EQ(walk.stop, c.stop);
        EXPECT_FALSE(walk.why.empty());
        EXPECT_LE(walk.consumed, c.stream.size());
        EXPECT_FALSE(sample::ReferenceDecode(c.stream).has_value());
        EXPECT_THROW(DecodeStream(c.codec, c.stream, 0), Error);
    }
}

TEST(Codecs, WalkersStopAtTheEndOfTheOutput) {
    const Bytes input = sample::GameTileGraphics(4000);
    for (const CodecInfo& info : Codecs()) {
        if (info.codec == Codec::Raw) continue;
        SCOPED_TRACE(std::string(info.name));
        const Bytes stream = info.encode(input, {});
        // Three bytes in front make the stream start off a word boundary, and byte 1000 of the
        // output is a guard that shows a write past the room given.
        Bytes padded(3, 0xEE);
        padded.insert(padded.end(), stream.begin(), stream.end());
        Bytes out(1001, 0xCC);
        const StreamWalk walk = info.walk(padded, 3, std::span(out).first(1000));
        EXPECT_EQ(walk.stop, WalkStop::OutputFull);
        EXPECT_EQ(walk.produced, 1000u);
        EXPECT_FALSE(walk.why.empty());
        EXPECT_EQ(out[1000], 0xCC);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + 1000, input.begin()));
    }
}

TEST(Codecs, NamesAndTypeBytesChooseTheCodec) {
    for (const CodecInfo& info : Codecs()) {
        EXPECT_EQ(ParseCodecChoice(info.name).codec, info.codec);
        if (info.codec != Codec::Raw) {
            EXPECT_EQ(CodecByType(info.typeByte), info.codec);
        }
    }
    EXPECT_EQ(ParseCodecChoice("auto"), (CodecChoice{.fromTypeByte = true}));
    EXPECT_THROW(ParseCodecChoice("lzss"), Error);
    // 0x28 is the Huff8 type byte, 0x99 has to match no codec, and offset 3 lies past the end. A
    // codec named outright wins over the byte found.
    const Bytes rom{0x00, 0x28, 0x99};
    EXPECT_EQ(ResolveCodec({.fromTypeByte = true}, rom, 1), Codec::Huff8);
    EXPECT_EQ(ResolveCodec({.codec = Codec::Rle}, rom, 1), Codec::Rle);
    EXPECT_THROW(ResolveCodec({.fromTypeByte = true}, rom, 2), Error);
    EXPECT_THROW(ResolveCodec({.fromTypeByte = true}, rom, 3), Error);
}

}  // namespace
}  // namespace korvane

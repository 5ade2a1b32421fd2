// The plausibility rules of the scan, one per codec. Each keeps what the
// field's encoders write (and Korvane's own) and drops what data never meant
// as a stream decodes to: zero padding behind a type byte, uncompressed
// graphics or text, tables of words.
//
// lz11: as for type 0x10, a literal is skippable when the four output bytes
//   it starts also stand 2 to 1024 bytes before it (never counting the first
//   three bytes); a greedy encoder never writes one, a lazy or optimal one
//   writes a reference within a few literals after it. A skippable literal
//   followed by more than 16 literals before the next reference (or the end)
//   marks the stream as not an encoder's. So does a literal right after a
//   reference whose match goes on over it and the 3 bytes after: every parse
//   would have made the reference longer. So does a reference that passes
//   the decoded size: an encoder's matches end with its input. And the stream is at most a fifth
//   (plus 8 bytes) larger than the greedy encoding of what it decodes to:
//   bytes that decode by chance do so with references no encoder would pick,
//   which the greedy parse beats by far.
// rle: every encoder makes each block as long as it can: no copy block is
//   followed by another copy block that would fit into it (together at most
//   128 bytes), no run by a run of the same byte that would fit (together at
//   most 130), no copy block holds 5 or more equal bytes in a row (a run
//   block there is at least 2 bytes shorter), and no block passes the
//   decoded size. Any one of these marks it.
// huff4, huff8: the table holds the tree and nothing else: every pair of the
//   table (but a last padding pair) is the children of exactly one node
//   reached from the root, no two leaves hold the same symbol (except the
//   two of a tree of one symbol), and a 4-bit tree's leaves are below 16.
#include "codecs/codec_scan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "io/byte_reader.h"

namespace korvane {

namespace {

constexpr std::size_t kMaxLiteralsAfterSkippable = 16;

// Read straight from the stream, before any decoding: most candidates fail
// within a few blocks. Blocks past the end of the image end the reading;
// the walk tells those apart.
bool RlePlausible(std::span<const std::uint8_t> image, std::size_t offset, std::uint32_t size) {
    const std::uint8_t* s = image.data() + offset;
    const std::size_t end = image.size() - offset;
    bool lastCopy = false, lastRun = false;
    std::size_t lastLength = 0, count = 0;
    std::uint8_t lastByte = 0;
    for (std::size_t at = 4; count < size && at < end;) {
        const std::uint8_t flag = s[at++];
        const std::size_t blockLength = (flag & 0x7Fu) + (flag & 0x80 ? 3u : 1u);
        // An encoder's last block ends with its input.
        if (blockLength > size - count) return false;
        count += blockLength;
        if (flag & 0x80) {
            if (at >= end) return true;
            const std::size_t length = blockLength;
            const std::uint8_t byte = s[at++];
            if (lastRun && byte == lastByte && lastLength + length <= 130) return false;
            lastRun = true, lastCopy = false, lastLength = length, lastByte = byte;
        } else {
            const std::size_t length = blockLength;
            if (lastCopy && lastLength + length <= 128) return false;
            if (end - at < length) return true;
            std::size_t same = 1;
            for (std::size_t i = 1; i < length; ++i) {
                same = s[at + i] == s[at + i - 1] ? same + 1 : 1;
                if (same >= 5) return false;
            }
            at += length;
            lastCopy = true, lastRun = false, lastLength = length;
        }
    }
    return true;
}

bool HuffPlausible(std::span<const std::uint8_t> image, std::size_t offset, int bits) {
    const std::uint8_t* s = image.data() + offset;
    const std::size_t tableEnd = 4 + (std::size_t{s[4]} + 1) * 2;
    const std::size_t pairs = (tableEnd - 4) / 2;
    std::array<std::uint8_t, 256> pairUses{};
    std::array<std::uint8_t, 256> symbolUses{};
    std::size_t leaves = 0;
    // Depth-first over the nodes reached from the root (at 5).
    std::array<std::size_t, 600> stack;
    std::size_t top = 0;
    stack[top++] = 5;
    while (top != 0) {
        const std::size_t a = stack[--top];
        const std::size_t child = (a & ~std::size_t{1}) + 2 * (s[a] & 0x3Fu) + 2;
        if (child + 1 >= tableEnd) return false;
        if (++pairUses[(child - 4) / 2] > 1) return false;
        for (int side = 0; side < 2; ++side) {
            const bool leaf = (s[a] & (side == 0 ? 0x80 : 0x40)) != 0;
            if (!leaf) {
                if (top == stack.size()) return false;
                stack[top++] = child + side;
                continue;
            }
            const std::uint8_t symbol = s[child + side];
            if (bits == 4 && symbol > 15) return false;
            ++symbolUses[symbol];
            ++leaves;
        }
    }
    std::size_t unused = 0;
    for (std::size_t p = 1; p < pairs; ++p) unused += pairUses[p] == 0;
    if (unused > 1 || (unused == 1 && pairUses[pairs - 1] != 0)) return false;
    for (const std::uint8_t uses : symbolUses)
        if (uses > 1 && leaves != 2) return false;
    return true;
}

// The literal runs of an lz11 stream, in output positions.
bool Lz11Plausible(std::span<const std::uint8_t> image, std::size_t offset, std::size_t packed,
                   std::span<const std::uint8_t> out) {
    const std::uint8_t* s = image.data() + offset;
    const std::size_t size = out.size();
    // newest[h]: the newest output position + 1 whose 4 bytes hash to h.
    std::vector<std::uint32_t> newest(1u << 14, 0);
    const auto hash = [&](std::size_t p) {
        std::uint32_t v;
        std::memcpy(&v, out.data() + p, 4);
        return (v * 2654435761u) >> 18;
    };
    std::size_t inserted = 1;  // the first byte is never a source
    const auto skippable = [&](std::size_t p) {
        if (p < 3 || p + 4 > size) return false;
        for (; inserted + 2 <= p; ++inserted) newest[hash(inserted)] = static_cast<std::uint32_t>(inserted + 1);
        const std::uint32_t q = newest[hash(p)];
        return q != 0 && p - (q - 1) <= 1024 && std::memcmp(out.data() + (q - 1), out.data() + p, 4) == 0;
    };
    std::size_t count = 0, runStart = 0, runLength = 0;
    std::size_t lastDistance = 0;  // of the block before, when it was a reference
    const auto endRun = [&]() {
        if (runLength > kMaxLiteralsAfterSkippable)
            for (std::size_t p = runStart; p + kMaxLiteralsAfterSkippable < runStart + runLength; ++p)
                if (skippable(p)) return false;
        runLength = 0;
        return true;
    };
    for (std::size_t at = 4; at < packed && count < size;) {
        const unsigned flags = s[at++];
        for (unsigned mask = 0x80; mask != 0 && count < size && at < packed; mask >>= 1) {
            if (!(flags & mask)) {
                // The reference before would have gone on over this literal.
                if (lastDistance != 0 && count + 4 <= size &&
                    std::memcmp(out.data() + count, out.data() + count - lastDistance, 4) == 0)
                    return false;
                lastDistance = 0;
                if (runLength++ == 0) runStart = count;
                ++count;
                ++at;
                continue;
            }
            if (!endRun()) return false;
            const unsigned b0 = s[at];
            std::size_t length;
            if ((b0 >> 4) == 0) {
                length = ((b0 & 0xFu) << 4 | s[at + 1] >> 4) + 17, at += 3;
            } else if ((b0 >> 4) == 1) {
                length = ((b0 & 0xFu) << 12 | unsigned{s[at + 1]} << 4 | s[at + 2] >> 4) + 273, at += 4;
            } else {
                length = (b0 >> 4) + 1, at += 2;
            }
            lastDistance = ((s[at - 2] & 0xFu) << 8 | s[at - 1]) + 1;
            // An encoder's match ends with the data.
            if (length > size - count) return false;
            count += length;
        }
    }
    return endRun();
}

}  // namespace

bool ScannableCodec(Codec codec) {
    return codec == Codec::Lz11 || codec == Codec::Huff4 || codec == Codec::Huff8 || codec == Codec::Rle;
}

namespace {

// outFor(n) gives the n bytes the stream decodes into.
template <typename OutFor>
std::optional<CodecStream> Examine(Codec codec, std::span<const std::uint8_t> image, std::size_t offset,
                                   std::uint32_t minSize, std::uint32_t maxSize, bool all, OutFor&& outFor) {
    const CodecInfo& info = InfoOf(codec);
    const auto declared = HeaderSize(image, offset);
    if (!declared || image[offset] != info.typeByte || *declared < minSize || *declared > maxSize) return std::nullopt;
    // The rules that read the stream alone come before the decoding.
    std::optional<bool> early;
    if (codec == Codec::Rle) early = RlePlausible(image, offset, *declared);
    if ((codec == Codec::Huff4 || codec == Codec::Huff8) && image.size() - offset > 4 &&
        (4 + (std::size_t{image[offset + 4]} + 1) * 2) % 4 == 0 && 4 + (std::size_t{image[offset + 4]} + 1) * 2 <= image.size() - offset)
        early = HuffPlausible(image, offset, codec == Codec::Huff4 ? 4 : 8);
    if (early && !*early && !all) return std::nullopt;
    const std::span<std::uint8_t> out = outFor(std::size_t{*declared});
    const StreamWalk walk = info.walk(image, offset, out);
    if (walk.stop != WalkStop::Complete) return std::nullopt;
    CodecStream found{.codec = codec,
                      .offset = static_cast<std::uint32_t>(offset),
                      .size = *declared,
                      .packed = static_cast<std::uint32_t>(walk.consumed),
                      .plausible = false};
    switch (codec) {
        case Codec::Lz11:
            found.plausible = Lz11Plausible(image, offset, walk.consumed, out) &&
                              walk.consumed <= EncodeLz11(out, {}).size() * 6 / 5 + 8;
            break;
        case Codec::Rle:
        case Codec::Huff4:
        case Codec::Huff8: found.plausible = early.value_or(false); break;
        default: break;
    }
    return found;
}

}  // namespace

std::optional<CodecStream> ExamineCodecStream(Codec codec, std::span<const std::uint8_t> image, std::size_t offset,
                                              std::uint32_t minSize, std::uint32_t maxSize,
                                              std::vector<std::uint8_t>& scratch, bool all) {
    return Examine(codec, image, offset, minSize, maxSize, all, [&scratch](std::size_t n) {
        if (scratch.size() < n) scratch.resize(n);
        return std::span<std::uint8_t>(scratch.data(), n);
    });
}

std::optional<CodecStream> ExamineCodecStream(Codec codec, std::span<const std::uint8_t> image, std::size_t offset,
                                              std::uint32_t minSize, std::uint32_t maxSize,
                                              std::span<std::uint8_t> out, bool all) {
    if (out.size() < maxSize) throw std::invalid_argument("ExamineCodecStream: out is smaller than maxSize");
    return Examine(codec, image, offset, minSize, maxSize, all, [out](std::size_t n) { return out.first(n); });
}

}  // namespace korvane

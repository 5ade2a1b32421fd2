// A second decoder of every format, written from the formats' public
// description alone and kept as plain as possible: byte by byte, bit by bit,
// every read checked. The tests hold the codecs' walkers and encoders
// against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace korvane::testing {

// Decodes one compressed stream in a single pass. Decode reads the type byte and the 24-bit size
// from the header, then hands over to the private method for that format. Those methods draw their
// input through Byte, which moves the shared cursor at_, and append to an output vector until it
// holds size_ bytes. Input that ends too early gives nullopt instead of a partial result. The
// cursor is not rewound between calls, so an object serves for one Decode, and the stream must
// outlive it because only a reference is kept.
class ReferenceDecoder {
public:
    explicit ReferenceDecoder(const std::vector<std::uint8_t>& s) : s_(s) {}

    // The decoded bytes, or nothing when the stream is not one the BIOS reads.
    std::optional<std::vector<std::uint8_t>> Decode() {
        if (s_.size() < 4) return std::nullopt;
        // The size is little-endian: bytes 00 01 00 give 256. A size of zero is legal and skips
        // the decoding loops, giving an empty vector.
        size_ = s_[1] | s_[2] << 8 | s_[3] << 16;
        switch (s_[0]) {
            case 0x10: return Lz(false);
            case 0x11: return Lz(true);
            case 0x24: return Huff(4);
            case 0x28: return Huff(8);
            case 0x30: return Rle();
            case 0x81: return Diff(1);
            case 0x82: return Diff(2);
            default: return std::nullopt;
        }
    }

private:
    // At the end of the stream b and the cursor stay untouched, so callers must test the result
    // before using b.
    bool Byte(std::uint8_t& b) {
        if (at_ >= s_.size()) return false;
        b = s_[at_++];
        return true;
    }

    std::optional<std::vector<std::uint8_t>> Lz(bool extended) {
        std::vector<std::uint8_t> out;
        while (out.size() < size_) {
            std::uint8_t flags;
            if (!Byte(flags)) return std::nullopt;
            // Flags are taken from the top bit down. The size test also stops inside a group, so
            // leftover flag bits of the last byte are ignored.
            for (int i = 7; i >= 0 && out.size() < size_; --i) {
                std::uint8_t b0, b1;
                if (((flags >> i) & 1) == 0) {
                    if (!Byte(b0)) return std::nullopt;
                    out.push_back(b0);
                    continue;
                }
                if (!Byte(b0) || !Byte(b1)) return std::nullopt;
                // Plain form, two bytes: 23 04 copies 2 + 3 = 5 bytes from 0x304 + 1 = 773 back.
                std::size_t length = (b0 >> 4) + 3;
                std::size_t distance = ((b0 & 15) << 8 | b1) + 1;
                if (extended) {
                    // In the extended form the top nibble selects the layout. 0 takes three bytes
                    // for lengths 17 to 272, 1 takes four bytes for 273 to 65808, and 2 to 15 keep
                    // two bytes for lengths 3 to 16. For example 01 23 45 copies 0x12 + 0x11 = 35
                    // bytes from 0x345 + 1 = 838 back.
                    const int indicator = b0 >> 4;
                    if (indicator == 0) {
                        std::uint8_t b2;
                        if (!Byte(b2)) return std::nullopt;
                        length = ((b0 & 15) << 4 | b1 >> 4) + 0x11;
                        distance = ((b1 & 15) << 8 | b2) + 1;
                    } else if (indicator == 1) {
                        std::uint8_t b2, b3;
                        if (!Byte(b2) || !Byte(b3)) return std::nullopt;
                        length = ((b0 & 15) << 12 | b1 << 4 | b2 >> 4) + 0x111;
                        distance = ((b2 & 15) << 8 | b3) + 1;
                    } else {
                        length = indicator + 1;
                    }
                }
                // A copy may not reach before the first output byte, so a stream cannot open with
                // one.
                if (distance > out.size()) return std::nullopt;
                // One byte at a time, because source and target may overlap: distance 1 repeats
                // the last byte length times.
                for (std::size_t k = 0; k < length; ++k) out.push_back(out[out.size() - distance]);
            }
        }
        // The last copy may run past the declared size, and the surplus is cut off.
        out.resize(size_);
        return out;
    }

    std::optional<std::vector<std::uint8_t>> Huff(int bits) {
        if (s_.size() < 5) return std::nullopt;
        // A tree byte of 1 gives treeEnd 8. The bit data must start on a multiple of 4, which
        // refuses even tree bytes and so guarantees that the root at index 5 exists.
        const std::size_t treeEnd = 4 + (s_[4] + 1u) * 2;
        if (treeEnd % 4 != 0 || treeEnd > s_.size()) return std::nullopt;
        at_ = treeEnd;
        std::vector<std::uint8_t> out;
        std::size_t node = 5;
        std::uint32_t pendingNibble = 0;
        bool haveNibble = false;
        while (out.size() < size_) {
            std::uint8_t b[4];
            for (auto& x : b)
                if (!Byte(x)) return std::nullopt;
            // Words are little-endian and their bits are used from 31 down. The last byte is
            // widened first so that the shift by 24 does not overflow a signed int.
            const std::uint32_t word = b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t{b[3]} << 24;
            for (int i = 31; i >= 0 && out.size() < size_; --i) {
                const int bit = (word >> i) & 1;
                const std::uint8_t n = s_[node];
                // Children sit in pairs at even positions: from the root at 5 with offset 0 they
                // are at 6 and 7. The parent's bits 7 and 6 tell whether child 0 or child 1 is a
                // symbol.
                const std::size_t child = (node & ~std::size_t{1}) + (n & 63) * 2 + 2 + bit;
                if (child >= treeEnd) return std::nullopt;
                const bool leaf = bit == 0 ? (n & 0x80) != 0 : (n & 0x40) != 0;
                if (!leaf) {
                    node = child;
                    continue;
                }
                node = 5;
                const std::uint8_t symbol = s_[child];
                if (bits == 8) {
                    out.push_back(symbol);
                } else if (!haveNibble) {
                    // Two 4-bit symbols make one byte, low half first: 3 then A gives A3. The
                    // pending half carries over into the next word.
                    pendingNibble = symbol & 15;
                    haveNibble = true;
                } else {
                    out.push_back(static_cast<std::uint8_t>(pendingNibble | (symbol & 15) << 4));
                    haveNibble = false;
                }
            }
        }
        return out;
    }

    std::optional<std::vector<std::uint8_t>> Rle() {
        std::vector<std::uint8_t> out;
        while (out.size() < size_) {
            std::uint8_t flag, b;
            if (!Byte(flag)) return std::nullopt;
            // With the top bit set one byte is repeated 3 to 130 times: 82 means 5 copies.
            // Otherwise 1 to 128 literal bytes follow: 02 means 3.
            if (flag & 0x80) {
                if (!Byte(b)) return std::nullopt;
                out.insert(out.end(), (flag & 0x7F) + 3u, b);
            } else {
                for (int k = 0; k <= (flag & 0x7F); ++k) {
                    if (!Byte(b)) return std::nullopt;
                    out.push_back(b);
                }
            }
        }
        out.resize(size_);
        return out;
    }

    std::optional<std::vector<std::uint8_t>> Diff(int unit) {
        std::vector<std::uint8_t> out;
        std::uint32_t value = 0;
        while (out.size() < size_) {
            std::uint8_t lo, hi = 0;
            if (!Byte(lo)) return std::nullopt;
            if (unit == 2 && !Byte(hi)) return std::nullopt;
            // Each unit is a difference added to the running value, which wraps at the unit's
            // width: F0 followed by 20 gives 10 for single bytes.
            value = (value + (lo | hi << 8)) & (unit == 1 ? 0xFF : 0xFFFF);
            out.push_back(static_cast<std::uint8_t>(value));
            if (unit == 2) out.push_back(static_cast<std::uint8_t>(value >> 8));
        }
        // With two-byte units an odd size leaves one byte too many.
        out.resize(size_);
        return out;
    }

    const std::vector<std::uint8_t>& s_;
    std::size_t at_ = 4;
    std::size_t size_ = 0;
};

inline std::optional<std::vector<std::uint8_t>> ReferenceDecode(const std::vector<std::uint8_t>& stream) {
    return ReferenceDecoder(stream).Decode();
}

}  // namespace korvane::testing

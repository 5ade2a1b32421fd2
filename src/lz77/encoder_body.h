// The parts that the greedy parses share, the default encoder's and
// --vram's, on one thread and spread over the cores: the body writer, the
// blocks of a walk, and the parse of one thread.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "lz77/format.h"
#include "lz77/match_finder.h"

namespace korvane::encoder_detail {

// The extra bytes of a group of eight blocks, by its flag byte (a set bit
// marks a 2-byte reference): a table, as std::popcount is a library call
// where the target has no popcount instruction.
inline constexpr std::array<std::uint8_t, 256> kReferenceBytes = [] {
    std::array<std::uint8_t, 256> bytes{};
    for (std::size_t flags = 0; flags < 256; ++flags) bytes[flags] = static_cast<std::uint8_t>(std::popcount(flags));
    return bytes;
}();

// The blocks of one walk: their bytes as the body holds them, without flag
// bytes, and one kind bit per block. The memory is a slot of ParallelPack's.
struct BlockRun {
    std::uint8_t* bytes = nullptr;
    std::uint64_t* kinds = nullptr;  // block i is a reference when bit 63 - i % 64 of word i / 64 is set
    std::size_t blocks = 0;
    std::size_t end = 0;                // the position after the last block
    std::uint32_t* reports = nullptr;  // the block ends that ProgressThrottle would pass on
    std::size_t reportCount = 0;

    bool IsReference(std::size_t block) const { return (kinds[block / 64] << (block % 64)) >> 63 != 0; }
    // The flag byte of blocks block to block + 7.
    std::uint8_t Flags(std::size_t block) const {
        const std::size_t word = block / 64, bit = block % 64;
        std::uint64_t x = kinds[word] << bit;
        if (bit > 56) x |= kinds[word + 1] >> (64 - bit);
        return static_cast<std::uint8_t>(x >> 56);
    }
};

class BodyWriter {
public:
    // The body opens with the first literals bytes of input (at most 7) as
    // literals: the default encoder's first three.
    explicit BodyWriter(std::span<const std::uint8_t> input, std::size_t literals = 3)
        : capacity_(input.size() + input.size() / 8 + 2), size_(1 + literals), counter_(literals) {
        // Room for the longest body is reserved at once, so the bytes never
        // move, but taken into use (and into memory) only as the body grows.
        out_.reserve(capacity_);
        out_.resize(std::min<std::size_t>(capacity_, kStep));
        body_ = out_.data();
        body_[0] = 0x00;
        std::memcpy(body_ + 1, input.data(), literals);
    }

    // Where the blocks go, held in locals of the loop that writes them, with
    // room for a number of blocks taken at once (Open, then Close): the
    // body's bytes may alias anything, so the writer's own fields would be
    // reloaded after every byte stored.
    struct Cursor {
        std::uint8_t* body;
        std::size_t size, flagPos, counter;

        void Reference(std::uint32_t length, std::uint32_t distance) {
            const std::uint32_t f = distance - 1;
            Reference(static_cast<std::uint8_t>((length - 3) << 4 | f >> 8), static_cast<std::uint8_t>(f & 0xFF));
        }
        void Reference(std::uint8_t b0, std::uint8_t b1) {
            NextBlock();
            body[size] = b0;
            body[size + 1] = b1;
            size += 2;
            body[flagPos] |= static_cast<std::uint8_t>(0x80u >> counter);
            ++counter;
        }
        void Literal(std::uint8_t value) {
            NextBlock();
            body[size++] = value;
            ++counter;
        }
        void NextBlock() {
            if (counter == 8) {
                flagPos = size;
                body[size++] = 0x00;
                counter = 0;
            }
        }
    };
    Cursor Open(std::size_t blocks) {
        // Two bytes a block at most, plus a flag byte per eight.
        Reserve(2 * blocks + blocks / 8 + 2);
        return {body_, size_, flagPos_, counter_};
    }
    void Close(const Cursor& cursor) {
        size_ = cursor.size;
        flagPos_ = cursor.flagPos;
        counter_ = cursor.counter;
    }

    // The blocks of run from block on, whose bytes start at run.bytes[byte].
    void Copy(const BlockRun& run, std::size_t block, std::size_t byte) {
        Cursor out = Open(run.blocks - block);
        const std::uint8_t* src = run.bytes + byte;
        const auto one = [&] {
            if (run.IsReference(block)) {
                out.Reference(src[0], src[1]);
                src += 2;
            } else {
                out.Literal(*src++);
            }
            ++block;
        };
        while (block < run.blocks && out.counter != 8) one();
        // Whole groups: the flag byte from eight kind bits, then the group's
        // bytes in one copy.
        for (; block + 8 <= run.blocks; block += 8) {
            const std::uint8_t flags = run.Flags(block);
            const std::size_t length = 8 + kReferenceBytes[flags];
            out.flagPos = out.size;
            out.body[out.size++] = flags;
            std::memcpy(out.body + out.size, src, length);
            out.size += length;
            src += length;
        }
        while (block < run.blocks) one();
        Close(out);
    }

    std::vector<std::uint8_t> Finish() && {
        out_.resize(size_);
        return std::move(out_);
    }

private:
    static constexpr std::size_t kStep = 64 << 10;

    void Reserve(std::size_t bytes) {
        if (size_ + bytes > out_.size()) out_.resize(std::min(capacity_, std::max(size_ + bytes, out_.size() + kStep)));
    }

    // At most one byte per input byte plus one flag byte per eight blocks.
    std::size_t capacity_;
    std::vector<std::uint8_t> out_;
    std::uint8_t* body_;
    std::size_t size_, flagPos_ = 0, counter_;
};

// The blocks of one thread's parse as its finder gives them, into the body
// at once (MatchFinder::FindMany): writing them as a pass of its own after
// the searches would keep it from overlapping them. Room for the blocks is
// taken beforehand.
struct BodySink {
    BodyWriter::Cursor out;
    const std::uint8_t* input;
    ProgressThrottle* gauge;
    std::size_t other = 0;  // the bytes in blocks other than references of the greatest length

    void Block(LzMatch match, std::size_t pos) {
        std::size_t length = 1;
        if (match.length != 0) {
            out.Reference(match.length, match.distance);
            length = match.length;
        } else {
            out.Literal(input[pos]);
        }
        other += length == kMaxLzLength ? 0 : length;
        (*gauge)(static_cast<std::uint32_t>(pos + length));
    }
};

// The blocks of a parallel walk (parallel_parse.h) into its BlockRun's
// memory, as a finder's FindMany gives them, with the reports due: the bytes
// of the blocks, their kind bits a word of 64 at a time, and the block ends
// that pass the gauge's next threshold.
struct RunSink {
    std::uint8_t* bytes;
    std::uint64_t* kindWords;
    std::uint32_t* reports;
    const std::uint8_t* input;
    const ProgressThrottle* gauge;
    std::uint64_t next;  // the gauge's next threshold
    std::size_t size = 0, blocks = 0, reportCount = 0;
    std::uint64_t kinds = 0;  // the kind bits of the current word, from the top

    void Block(LzMatch match, std::size_t pos) {
        kinds <<= 1;
        if (match.length != 0) {
            const std::uint32_t f = match.distance - 1;
            bytes[size] = static_cast<std::uint8_t>((match.length - 3) << 4 | f >> 8);
            bytes[size + 1] = static_cast<std::uint8_t>(f & 0xFF);
            size += 2;
            kinds |= 1;
            pos += match.length;
        } else {
            bytes[size++] = input[pos];
            ++pos;
        }
        if (++blocks % 64 == 0) kindWords[blocks / 64 - 1] = kinds;
        if (pos >= next) {
            reports[reportCount++] = static_cast<std::uint32_t>(pos);
            next = gauge->NextAfter(static_cast<std::uint32_t>(pos));
        }
    }
};

// Parses from pos until a block reaches end or passes it, with a finder
// whose FindMany(pos, end, count, sink) gives the blocks to a BodySink.
// Returns the bytes that went in blocks other than references of the
// greatest length.
template <typename Finder>
std::size_t ParseMany(Finder& finder, std::span<const std::uint8_t> input, BodyWriter& writer, ProgressThrottle& gauge,
                      std::size_t& pos, std::size_t end) {
    constexpr std::size_t kBlocks = 4096;  // between checks for room
    BodySink sink{.out = {}, .input = input.data(), .gauge = &gauge};
    while (pos < end) {
        sink.out = writer.Open(kBlocks);
        finder.FindMany(pos, end, kBlocks, sink);
        writer.Close(sink.out);
    }
    return sink.other;
}

// ParseMany with the default encoder's finder.
std::size_t ParseAlone(MatchFinder& finder, std::span<const std::uint8_t> input, BodyWriter& writer,
                       ProgressThrottle& gauge, std::size_t& pos, std::size_t end);

}  // namespace korvane::encoder_detail

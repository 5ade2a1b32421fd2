// UnpackLZ: the worked streams decode as the format says, and every stream
// that breaks the limits stops with an Error naming the offset in
// hexadecimal, without reading a byte outside the source. UnpackLZPieces
// gives the same bytes in pieces of any size, with the same errors.
#include "lz77/decoder.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lz77/copy_match.h"
#include "lz77/encoder.h"
#include "lz77/format.h"
#include "support/sample_data.h"
#include "support/temp_dir.h"
#include "text/error.h"

namespace korvane {
namespace {

using testing::Bytes;
using testing::HexBytes;

// Pieces in buffers of pieceRoom bytes taken in turns, each filled with
// 0xA5 before it is given, so that the decoder can count on nothing in it.
class TestPieces final : public DecodedPieces {
public:
    explicit TestPieces(std::size_t pieceRoom) : room_(pieceRoom), buffers_(3 * pieceRoom) {}
    std::span<std::uint8_t> Room() override {
        const std::span<std::uint8_t> buffer(buffers_.data() + next_++ % 3 * room_, room_);
        std::fill(buffer.begin(), buffer.end(), 0xA5);
        last_ = buffer;
        return buffer;
    }
    void Final(std::span<const std::uint8_t> piece) override {
        // In the buffer given last, past its window.
        EXPECT_GE(piece.data(), last_.data() + 4096);
        EXPECT_LE(piece.data() + piece.size() + kExtra - 4096, last_.data() + last_.size());
        out.insert(out.end(), piece.begin(), piece.end());
        ++count;
    }
    Bytes out;
    std::size_t count = 0;

private:
    std::size_t room_;
    Bytes buffers_;
    std::span<std::uint8_t> last_;
    std::size_t next_ = 0;
};

// UnpackLZPieces's output in pieces of pieceBytes, checking that the pieces
// add up to the size it returns.
Bytes UnpackInPieces(std::span<const std::uint8_t> source, std::int64_t offset,
                     std::size_t pieceBytes = DecodedPieces::kLeast, std::size_t* pieceCount = nullptr) {
    TestPieces pieces(pieceBytes + DecodedPieces::kExtra);
    const std::size_t size = UnpackLZPieces(source, offset, pieces);
    EXPECT_EQ(pieces.out.size(), size);
    if (pieceCount != nullptr) *pieceCount = pieces.count;
    return pieces.out;
}

TEST(UnpackLZ, DecodesTheWorkedStreams) {
    struct Case {
        const char* name;
        std::string stream;
        Bytes expected;
    };
    const Bytes a21(21, 0x61);
    Bytes a127b(127, 0x61);
    a127b.push_back(0x62);
    const Case cases[] = {
        {"bananabanana", "10 0C 00 00 14 62 61 6E 00 01 62 20 05", testing::AsBytes("bananabanana")},
        {"distance 1 repeats one byte", "10 15 00 00 10 61 61 61 F0 00", a21},
        {"a reference passing the size is copied whole", "10 05 00 00 10 61 61 61 F0 00", a21},
        {"overlapping copy", "10 07 00 00 20 61 62 20 01", HexBytes("61 62 61 62 61 62 61")},
        {"size 0 reads only the flag byte", "10 00 00 00 FF", {}},
        {"type byte 00", "00 07 00 00 20 61 62 20 01", HexBytes("61 62 61 62 61 62 61")},
        {"type byte 11", "11 07 00 00 20 61 62 20 01", HexBytes("61 62 61 62 61 62 61")},
        {"type byte FF", "FF 07 00 00 20 61 62 20 01", HexBytes("61 62 61 62 61 62 61")},
        {"second group after eight literals", "10 0B 00 00 00 61 62 72 61 63 61 64 61 80 00 06",
         testing::AsBytes("abracadabra")},
        // Seven references end the first group; the ninth block is a literal
        // because the second flag byte says so.
        {"ninth block from the second flag byte",
         "10 80 00 00 7F 61 F0 00 F0 00 F0 00 F0 00 F0 00 F0 00 F0 00 00 62", a127b},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UnpackLZ(HexBytes(c.stream), 0), c.expected);
        EXPECT_EQ(UnpackInPieces(HexBytes(c.stream), 0), c.expected);
    }
}

TEST(UnpackLZPieces, GivesTheBytesOfUnpackLZInPiecesOfAnySize) {
    // Tiles (references of every distance), text, and a run of literals only.
    const Bytes inputs[] = {testing::TileGraphics(3 << 20, 5), testing::EnglishText(1 << 20, 2),
                            testing::RandomBytes(600 << 10, 3)};
    for (const Bytes& data : inputs) {
        const auto header = StreamHeader(static_cast<std::uint32_t>(data.size()));
        Bytes stream(header.begin(), header.end());
        const Bytes body = PackLZ(data, false);
        stream.insert(stream.end(), body.begin(), body.end());
        for (const std::size_t piece : {DecodedPieces::kLeast, DecodedPieces::kLeast + 1, std::size_t{100000},
                                        std::size_t{128} << 10}) {
            std::size_t count = 0;
            EXPECT_EQ(UnpackInPieces(stream, 0, piece, &count), data) << piece;
            // Each piece fills its buffer but for the last group or block.
            EXPECT_LE(count, data.size() / (piece - kGroupOutput) + 1) << piece;
        }
    }
}

// The 0xEE filler on both sides must not reach the output: decoding starts at the given offset and
// ends by the header's size, not at the end of the source.
TEST(UnpackLZ, ReadsTheStreamAtTheOffset) {
    Bytes rom(0x1A, 0xEE);
    const Bytes stream = HexBytes("10 0C 00 00 14 62 61 6E 00 01 62 20 05");
    rom.insert(rom.end(), stream.begin(), stream.end());
    rom.insert(rom.end(), 5, 0xEE);
    EXPECT_EQ(UnpackLZ(rom, 0x1A), testing::AsBytes("bananabanana"));
}

// Source memory that ends right before a page the process may not touch:
// reading one byte past the end crashes the test instead of passing unseen.
class GuardedBuffer {
public:
    explicit GuardedBuffer(const Bytes& bytes) {
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        // Rounds up to whole pages and adds one more, so that even an empty source has a readable
        // page before the guard. With 4096-byte pages, 38 bytes take 8192, and the data starts at
        // 8192 - 38 = 8154.
        dataPages_ = (bytes.size() + page - 1) / page * page + page;
        mapped_ = static_cast<std::uint8_t*>(
            ::mmap(nullptr, dataPages_ + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        // mmap reports failure by MAP_FAILED, not null. Throwing here also keeps the destructor
        // from running on that address.
        if (mapped_ == MAP_FAILED) throw std::runtime_error("mmap failed");
        ::mprotect(mapped_ + dataPages_, page, PROT_NONE);
        data_ = mapped_ + dataPages_ - bytes.size();
        // An empty vector may hand out a null pointer, which memcpy must not get even for zero
        // bytes.
        if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
        size_ = bytes.size();
        guard_ = page;
    }
    ~GuardedBuffer() { ::munmap(mapped_, dataPages_ + guard_); }
    // The view owns nothing and is valid only while the buffer lives.
    std::span<const std::uint8_t> span() const { return {data_, size_}; }

private:
    std::uint8_t* mapped_;
    std::uint8_t* data_;
    std::size_t size_, dataPages_, guard_;
};

std::string DecodeError(std::span<const std::uint8_t> source, std::int64_t offset) {
    std::string lz, pieces;
    try {
        UnpackLZ(source, offset);
        lz = "(no error)";
    } catch (const Error& e) {
        lz = e.what();
    }
    try {
        UnpackInPieces(source, offset);
        pieces = "(no error)";
    } catch (const Error& e) {
        pieces = e.what();
    }
    EXPECT_EQ(pieces, lz) << "UnpackLZPieces";
    return lz;
}

TEST(UnpackLZ, StreamsBreakingTheLimitsNameTheOffsetInHex) {
    // Each stream sits at offset 0x1A in front of the guard page; "0x1A" in
    // a message can only be the offset written in hexadecimal.
    struct Case {
        const char* name;
        std::string stream;
        std::int64_t offset;
        const char* expected;
    };
    // In the last case flag byte 0x20 gives two literals and then a reference; 20 02 means
    // distance 2 + 1 = 3 with only 2 bytes written, hence "0x3 bytes back at byte 0x2".
    const Case cases[] = {
        {"offset at the end", "10 0C 00 00", 0x1E, "Offset 0x1E lies outside the file (size 0x1E)"},
        {"offset far outside", "10 0C 00 00", 0x7FFFFFFF, "Offset 0x7FFFFFFF lies outside"},
        {"negative offset", "10 0C 00 00", -1, "lies outside"},
        {"header past the end", "10 0C 00", 0x1A, "at offset 0x1A: its 4-byte header passes the end"},
        {"body past the end", "10 0C 00 00 14 62 61 6E 00 01 62 20", 0x1A,
         "The LZ77 stream at offset 0x1A runs past the end of the file (size 0x26)"},
        {"no body at all", "10 01 00 00", 0x1A, "The LZ77 stream at offset 0x1A runs past the end"},
        {"reference before the start", "10 05 00 00 80 F0 00", 0x1A,
         "The LZ77 stream at offset 0x1A refers 0x1 bytes back at byte 0x0 of its output"},
        {"reference one byte too far back", "10 09 00 00 20 61 62 20 02", 0x1A,
         "The LZ77 stream at offset 0x1A refers 0x3 bytes back at byte 0x2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes rom(0x1A, 0xEE);
        const Bytes stream = HexBytes(c.stream);
        rom.insert(rom.end(), stream.begin(), stream.end());
        const GuardedBuffer source(rom);
        EXPECT_NE(DecodeError(source.span(), c.offset).find(c.expected), std::string::npos)
            << DecodeError(source.span(), c.offset);
    }
}

TEST(UnpackLZ, EveryTruncationOfAStreamFailsWithoutReadingPastTheEnd) {
    const Bytes data = testing::TileGraphics(3000, 7);
    const auto header = StreamHeader(static_cast<std::uint32_t>(data.size()));
    Bytes stream(header.begin(), header.end());
    const Bytes body = PackLZ(data, false);
    stream.insert(stream.end(), body.begin(), body.end());
    ASSERT_EQ(UnpackLZ(GuardedBuffer(stream).span(), 0), data);
    for (std::size_t cut = 0; cut < stream.size(); ++cut) {
        const GuardedBuffer source(Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut)));
        EXPECT_THROW(UnpackLZ(source.span(), 0), Error) << "cut at " << cut;
    }
    // A long walk takes its groups the other way, reading ahead of a literal:
    // still nothing past the end, wherever the stream stops.
    const Bytes large = testing::TileGraphics(200000, 8);
    const auto largeHeader = StreamHeader(static_cast<std::uint32_t>(large.size()));
    Bytes longStream(largeHeader.begin(), largeHeader.end());
    const Bytes largeBody = PackLZ(large, false);
    longStream.insert(longStream.end(), largeBody.begin(), largeBody.end());
    ASSERT_EQ(UnpackLZ(GuardedBuffer(longStream).span(), 0), large);
    // In pieces too, with the same message (where the output stopped).
    for (std::size_t back = 1; back <= 80; ++back) {
        const GuardedBuffer source(Bytes(longStream.begin(), longStream.end() - static_cast<std::ptrdiff_t>(back)));
        EXPECT_NE(DecodeError(source.span(), 0), "(no error)") << back << " bytes short";
    }
}

}  // namespace
}  // namespace korvane

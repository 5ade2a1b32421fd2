// WalkLz10 and FillLz10: how far a walk gets and why it stops, and that it
// never writes past the output it is given.
#include "lz77/stream_walker.h"

#include <gtest/gtest.h>

#include <string>

#include "lz77/decoder.h"
#include "lz77/encoder.h"
#include "lz77/format.h"
#include "support/sample_data.h"
#include "support/temp_dir.h"

namespace korvane {
namespace {

using testing::Bytes;
using testing::HexBytes;

// Prefills each output buffer, so that any byte past the room that no longer holds this value
// reveals a stray write.
constexpr std::uint8_t kUntouched = 0xEE;

// Each row is a header of 0x10 and a 24-bit size, low byte first, then groups of a flag byte and
// up to eight blocks, the top flag bit first. In "10 04 00 00 40 61 F0 00", flag 0x40 makes 61 a
// literal and F0 00 a reference of length 15 + 3 = 18 at distance 1, so 1 + 18 = 19 bytes come out
// although 4 are declared.
TEST(StreamWalker, StopsWhereAndWhyTheTableSays) {
    const struct {
        const char* what;
        const char* stream;
        std::size_t offset;
        std::size_t room;  // the bytes of out the walk may write
        bool fill;         // FillLz10: out.size() is the goal
        // The header's size field, expected as 0 when the header cannot be read whole.
        std::uint32_t declared;
        // The count consumed starts at offset, not at the stream's first byte. A reference cut
        // short by a full output counts both its bytes, as does one that reaches before the start,
        // but the lone first byte of a reference whose second is absent is not counted.
        std::size_t produced, consumed;
        WalkStop stop;
        const char* output;  // the first produced bytes
    } cases[] = {
        {"complete", "10 05 00 00 00 61 62 63 64 65", 0, 8, false, 5, 5, 10, WalkStop::Complete, "61 62 63 64 65"},
        {"complete, the last reference passing the size", "10 04 00 00 40 61 F0 00", 0, 32, false, 4, 19, 8,
         WalkStop::Complete, "61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61"},
        {"at the offset", "FF FF 10 02 00 00 00 41 42", 2, 8, false, 2, 2, 7, WalkStop::Complete, "41 42"},
        {"output full at a literal", "10 05 00 00 00 61 62 63 64 65", 0, 3, false, 5, 3, 8, WalkStop::OutputFull,
         "61 62 63"},
        {"output full inside a reference", "10 14 00 00 40 61 F0 00", 0, 6, false, 20, 6, 8, WalkStop::OutputFull,
         "61 61 61 61 61 61"},
        {"output empty", "10 05 00 00 00 61", 0, 0, false, 5, 0, 4, WalkStop::OutputFull, ""},
        {"input ended at a literal", "10 05 00 00 00 61 62", 0, 8, false, 5, 2, 7, WalkStop::InputEnded, "61 62"},
        {"input ended inside a reference", "10 08 00 00 40 61 F0", 0, 32, false, 8, 1, 6, WalkStop::InputEnded, "61"},
        {"input ended before a flag byte", "10 01 00 00", 0, 8, false, 1, 0, 4, WalkStop::InputEnded, ""},
        {"reference before the start", "10 04 00 00 40 61 00 01", 0, 32, false, 4, 1, 8, WalkStop::BadData, "61"},
        {"reference at the very start", "10 04 00 00 80 00 00", 0, 32, false, 4, 0, 7, WalkStop::BadData, ""},
        {"header outside", "10 05 00", 0, 8, false, 0, 0, 0, WalkStop::InputEnded, ""},
        {"offset past the end", "10 05 00 00", 9, 8, false, 0, 0, 0, WalkStop::InputEnded, ""},
        {"fill: the header's size not read", "10 01 00 00 00 61 62 63", 0, 3, true, 1, 3, 8, WalkStop::Complete,
         "61 62 63"},
        {"fill: the last reference cut at the end of out", "10 01 00 00 40 61 F0 00", 0, 5, true, 1, 5, 8,
         WalkStop::Complete, "61 61 61 61 61"},
        {"fill: input ended", "10 FF 00 00 00 61", 0, 3, true, 0xFF, 1, 6, WalkStop::InputEnded, "61"},
    };
    for (const auto& c : cases) {
        const Bytes input = HexBytes(c.stream);
        // The 32 spare bytes exceed the longest reference, 18, so one written uncut from the last
        // byte of the room would still land inside the buffer, where the loop below finds it.
        Bytes out(c.room + 32, kUntouched);
        const std::span<std::uint8_t> room = std::span(out).first(c.room);
        const StreamWalk walk = c.fill ? FillLz10(input, c.offset, room) : WalkLz10(input, c.offset, room);
        EXPECT_EQ(walk.declared, c.declared) << c.what;
        EXPECT_EQ(walk.produced, c.produced) << c.what;
        EXPECT_EQ(walk.consumed, c.consumed) << c.what;
        EXPECT_EQ(walk.stop, c.stop) << c.what;
        // An explanation must come with every stop except Complete, and with that one there must
        // be none.
        EXPECT_EQ(walk.why.empty(), c.stop == WalkStop::Complete) << c.what;
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(walk.produced)), HexBytes(c.output))
            << c.what;
        for (std::size_t i = c.room; i < out.size(); ++i) ASSERT_EQ(out[i], kUntouched) << c.what << " wrote at " << i;
    }
}

// The fast path of whole groups meets the end of out at every place: what
// fits is the unpacked data's start, and nothing past out is written.
TEST(StreamWalker, CutsALongStreamAtAnyRoomWithoutWritingPastIt) {
    const Bytes data = testing::TileGraphics(0x1000, 7);
    const auto header = StreamHeader(static_cast<std::uint32_t>(data.size()));
    Bytes stream(header.begin(), header.end());
    const Bytes body = PackLZ(data, false);
    stream.insert(stream.end(), body.begin(), body.end());
    // Checks the stream with the other decoder first, so that a mismatch below points at the walk
    // and not at the packed data.
    ASSERT_EQ(UnpackLZ(stream, 0), data);
    // Eight blocks of at most 18 bytes make a group of at most 144, so rooms 0 to 200, taken one
    // by one, cut the first group at every byte. Steps of 37 then sample larger rooms.
    for (std::size_t room = 0; room <= data.size() + 20; room += room < 200 ? 1 : 37) {
        Bytes out(room + 32, kUntouched);
        const StreamWalk walk = WalkLz10(stream, 0, std::span(out).first(room));
        const bool whole = room >= data.size() + 17 || walk.stop == WalkStop::Complete;
        if (walk.stop == WalkStop::Complete) {
            EXPECT_EQ(walk.consumed, stream.size()) << room;
            EXPECT_GE(walk.produced, data.size()) << room;
        } else {
            EXPECT_FALSE(whole) << room;
            // The stream is whole and valid, so running out of input or meeting bad data would be
            // a failure here.
            EXPECT_EQ(walk.stop, WalkStop::OutputFull) << room;
            // A reference that does not fit is cut, not dropped, so the room is filled to its last
            // byte.
            EXPECT_EQ(walk.produced, room) << room;
        }
        // A last reference may carry produced past the data's size, and data has nothing to
        // compare there.
        const std::size_t kept = std::min(walk.produced, data.size());
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(kept), data.begin())) << room;
        for (std::size_t i = room; i < out.size(); ++i) ASSERT_EQ(out[i], kUntouched) << room << " wrote at " << i;
    }
}

}  // namespace
}  // namespace korvane

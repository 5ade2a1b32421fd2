// The pointer, free-space and placement rules over a ROM with a stream that
// several words point at, look-alike words that are no pointers, and free
// space of every kind.
#include "relocate/relocate.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/relocation_rom.h"
#include "text/error.h"

namespace korvane {
namespace {

using testing::RelocationRom;

// Runs the call and gives back the text of the korvane Error it throws; an exception of another
// type passes through to the test runner. When nothing is thrown the result is a text without the
// expected words, so a find() on it yields npos and the EXPECT_NE of the caller fails.
std::string MessageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

// Used both as the length of the grown stream and as the fixture's parameter, so that the run at
// kTight (2 + 0x300 + 3 = 773 bytes) is long enough by count alone and still has to be passed
// over.
constexpr std::uint32_t kNewSize = 0x300;

// Sets neither a target nor the expand flag, so tests that want them set them afterwards. The
// request only views the stream, so the bytes behind the span must outlive it.
MoveRequest Request(std::uint32_t from, std::size_t oldLength, std::span<const std::uint8_t> stream) {
    MoveRequest request;
    request.from = from;
    request.oldLength = static_cast<std::uint32_t>(oldLength);
    request.stream = stream;
    return request;
}

class RelocateTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so a test may resize or change this
    // image without touching the others.
    RelocationRom rom_ = testing::MakeRelocationRom(kNewSize);
    // 0x5A differs from the fill byte 0xFF, so a moved stream can be told from free space when
    // whole images are compared.
    std::vector<std::uint8_t> grown_ = std::vector<std::uint8_t>(kNewSize, 0x5A);
};

TEST_F(RelocateTest, OnlyAlignedWordsOutsideStreamsArePointers) {
    const RomSpace space(rom_.image);
    // Without this look-alike inside stream B, the check that A has just two pointers would pass
    // even if words inside streams were counted.
    ASSERT_EQ(rom_.image[RelocationRom::kB + 8], RelocationRom::kA & 0xFF) << "fixture: B holds A's address";
    ASSERT_TRUE(space.InStream(RelocationRom::kB + 8, 4));
    EXPECT_EQ(space.PointersTo(RelocationRom::kA), (std::vector<std::uint32_t>{0x0, 0x8}));
    EXPECT_EQ(space.PointersTo(RelocationRom::kB), (std::vector<std::uint32_t>{0x4}));
    EXPECT_TRUE(space.PointersTo(RelocationRom::kC).empty());
}

TEST_F(RelocateTest, FreeRunsLeaveOutStreamBytesAndWhatPointersPointAt) {
    const RomSpace space(rom_.image);
    // Pairs of start and length, in ascending order of start, which is the order FreeRuns must
    // return them in.
    const std::vector<FreeRun> expected = {
        {RelocationRom::kSmall, 0x20},
        {RelocationRom::kPointed, 0x10},  // cut at 0x1010, where 0x00C points
        {rom_.CEnd(), 0x14},              // not C's own last 8 bytes of 0xFF
        {RelocationRom::kTight, 2 + kNewSize + 3},
        {RelocationRom::kRight, 0x400},
    };
    EXPECT_EQ(space.FreeRuns(0xFF), expected);
    // The second argument is the smallest length wanted: 0x20, 0x10 and 0x14 drop out, 0x305 and
    // 0x400 stay.
    EXPECT_EQ(space.FreeRuns(0xFF, 0x100), (std::vector<FreeRun>{expected[3], expected[4]}));
    EXPECT_TRUE(space.FreeRuns(0x00).empty());

    // A pointer whose low bytes equal the fill byte (to 0x??FFFF) breaks the run
    // around it: a stream placed there would cut the pointer.
    std::vector<std::uint8_t> image(0x80, 0xFF);
    // The image has to reach 0x20000 bytes so that 0x0801FFFF names a byte inside it, the last
    // one. The filler 0x20 is neither the fill byte nor, four times over, a ROM address.
    image.resize(0x20000, 0x20);
    testing::PutWordAt(image, 0x40, 0x0801FFFF);
    const RomSpace pointed(image);
    // Stored as FF FF 01 08, the pointer begins with two fill bytes, yet the first run ends at
    // 0x40 and not 0x42. The second one starts after the whole word: 0x80 - 0x44 = 0x3C.
    EXPECT_EQ(pointed.FreeRuns(0xFF), (std::vector<FreeRun>{{0, 0x40}, {0x44, 0x3C}}));
}

TEST_F(RelocateTest, TheStreamGoesToTheLowestPlaceWithFourFillBytesBeforeIt) {
    const RomSpace space(rom_.image);
    // In the run at kTight the first aligned place with four fill bytes before it is + 6, which
    // leaves 773 - 6 = 767 bytes, one short of the 768 needed. So the stream goes on to the next
    // run.
    EXPECT_EQ(space.Place(kNewSize, 0xFF), RelocationRom::kRightPlace);
    EXPECT_EQ(space.Place(0x10, 0xFF), RelocationRom::kSmall);  // at a run's start no bytes are needed before it
    // 0x21 is one byte more than the run at kSmall holds, and the two runs after it are shorter
    // still.
    EXPECT_EQ(space.Place(0x21, 0xFF), RelocationRom::kTight + 6);  // not + 2: only 2 fill bytes before it
}

TEST_F(RelocateTest, AMoveRewritesExactlyThePointersAndFillsTheOldPlace) {
    const RomSpace space(rom_.image);
    const MovePlan plan = PlanMove(space, Request(RelocationRom::kA, rom_.streamA.size(), grown_));
    EXPECT_EQ(plan.to, RelocationRom::kRightPlace);
    EXPECT_FALSE(plan.appended);
    EXPECT_EQ(plan.pointers, (std::vector<std::uint32_t>{0x0, 0x8}));

    // The expected image is built by hand from the old one, so comparing all of it also shows that
    // no byte outside the new place, the two pointers and the old place has changed.
    std::vector<std::uint8_t> expected = rom_.image;
    std::copy(grown_.begin(), grown_.end(), expected.begin() + RelocationRom::kRightPlace);
    testing::PutWordAt(expected, 0x0, 0x08000000u + RelocationRom::kRightPlace);
    testing::PutWordAt(expected, 0x8, 0x08000000u + RelocationRom::kRightPlace);
    std::fill_n(expected.begin() + RelocationRom::kA, rom_.streamA.size(), 0xFF);
    EXPECT_EQ(ApplyMove(rom_.image, plan), expected);
    // The stream itself has to be the first write of the plan, ahead of the pointers that will
    // name it.
    EXPECT_EQ(plan.writes.front().position, RelocationRom::kRightPlace);
}

TEST_F(RelocateTest, ExpandAppendsAlignedAndPaddedWithinThirtyTwoMebibytes) {
    rom_.image.resize(rom_.image.size() - 3);  // an end that is no multiple of 4
    const RomSpace space(rom_.image);
    // One byte longer than the 0x500 used at first, so the same buffer later gives the request
    // that goes just past the size limit.
    const std::vector<std::uint8_t> huge(0x501, 0x5A);
    MoveRequest request = Request(RelocationRom::kA, rom_.streamA.size(), std::span(huge).first(0x500));
    EXPECT_NE(MessageOf([&] { PlanMove(space, request); }).find("No free run of 0xFF bytes holds the 1280 bytes"),
              std::string::npos);
    request.expand = true;
    const MovePlan plan = PlanMove(space, request);
    EXPECT_TRUE(plan.appended);
    // The shortened file ends at kSize - 3, so the appended stream starts at the next multiple of
    // 4 and the three bytes between are padded with 0xFF.
    EXPECT_EQ(plan.to, RelocationRom::kSize);
    EXPECT_EQ(plan.newFileSize, RelocationRom::kSize + 0x500);
    const std::vector<std::uint8_t> after = ApplyMove(rom_.image, plan);
    ASSERT_EQ(after.size(), RelocationRom::kSize + 0x500);
    EXPECT_EQ(std::vector<std::uint8_t>(after.end() - 0x503, after.end() - 0x500), std::vector<std::uint8_t>(3, 0xFF));

    // Exactly 0x500 bytes below the limit, so the first request fills the file to the last allowed
    // byte and 0x501 bytes are refused. The filler 0x33 is not the fill byte and so offers no free
    // run.
    std::vector<std::uint8_t> big(kMaxRomFileSize - 0x500, 0x33);
    std::copy(rom_.image.begin(), rom_.image.end(), big.begin());
    const RomSpace bigSpace(big);
    EXPECT_EQ(PlanMove(bigSpace, request).newFileSize, kMaxRomFileSize);
    request.stream = huge;
    EXPECT_NE(MessageOf([&] { PlanMove(bigSpace, request); }).find("more than 32 MiB"), std::string::npos);
}

TEST_F(RelocateTest, RefusalsSayWhy) {
    const RomSpace space(rom_.image);
    // Nothing points at C, so a move would leave no word to rewrite; the request is otherwise a
    // valid one, with the real length of the old stream.
    const auto c = StreamLengthAt(rom_.image, RelocationRom::kC);
    ASSERT_TRUE(c);
    EXPECT_NE(MessageOf([&] { PlanMove(space, Request(RelocationRom::kC, *c, grown_)); })
                  .find("No pointer to offset 0x1400 was found"),
              std::string::npos);
    MoveRequest request = Request(RelocationRom::kA, rom_.streamA.size(), grown_);
    request.to = RelocationRom::kRightPlace + 2;
    EXPECT_NE(MessageOf([&] { PlanMove(space, request); }).find("not a multiple of 4"), std::string::npos);
    // A multiple of 4, so the alignment check lets it pass, but its run is only 0x10 bytes long
    // and the stream needs 0x300.
    request.to = RelocationRom::kPointed;
    EXPECT_NE(MessageOf([&] { PlanMove(space, request); }).find("do not lie inside one free run"), std::string::npos);
    // Only three fill bytes lie before this place, so the search in Place would pass over it.
    request.to = RelocationRom::kRight + 3;  // no bytes needed before a place the user names
    EXPECT_EQ(PlanMove(space, request).to, RelocationRom::kRight + 3);
}

}  // namespace
}  // namespace korvane

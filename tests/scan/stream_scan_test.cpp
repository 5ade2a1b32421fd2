// The scan: which offsets hold clean streams, with which sizes; that every
// encoder's stream passes the plausibility rule and the decoys do not; the
// pointer flags; and that threads, progress and stopping change nothing of
// the answer.
#include "scan/stream_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <tuple>
#include <vector>

#include "lz77/decoder.h"
#include "scan/synthetic_rom.h"
#include "support/sample_data.h"
#include "support/temp_dir.h"
#include "text/error.h"

namespace korvane::testing {
namespace {

using Key = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, bool>;

// Brings found and planted streams to one comparable form. The offset comes first, so keys sort by
// offset; the plausible flag is not part of the key and is checked separately.
Key KeyOf(const FoundStream& s) { return {s.offset, s.size, s.packed, s.overrun, s.referenced}; }
Key KeyOf(const PlantedStream& s) { return {s.offset, s.size, s.packed, s.overrun, s.referenced}; }

template <typename List>
std::vector<Key> Keys(const List& list) {
    std::vector<Key> keys;
    for (const auto& s : list) keys.push_back(KeyOf(s));
    return keys;
}

// The answer a scan with this alignment should give. It keeps the order of rom.streams, and the
// tests compare it element by element with the scan's list, so both must be in the same order.
std::vector<Key> PlantedAt(const SyntheticRom& rom, std::uint32_t alignment) {
    std::vector<Key> keys;
    for (const auto& s : rom.streams)
        if (s.offset % alignment == 0) keys.push_back(KeyOf(s));
    return keys;
}

// The alignment keeps its default; a test that needs another one sets it on the result.
ScanOptions Limits(std::uint32_t minSize, std::uint32_t maxSize, bool all = false) {
    ScanOptions options;
    options.minSize = minSize;
    options.maxSize = maxSize;
    options.all = all;
    return options;
}

// Samples from highly repetitive to random, so that the encoders produce streams rich in
// references as well as streams made almost wholly of literals. The short tiles, 0x24 bytes, lie
// just above the smallest size of 0x20 that the encoder test allows.
std::vector<std::pair<std::string, Bytes>> Data() {
    std::vector<std::pair<std::string, Bytes>> data = {
        {"tiles", TileGraphics(0x3000, 3)},     {"text", EnglishText(0x2000, 4)},
        {"random", RandomBytes(0x800, 5)},      {"zeros", Zeros(0x1000)},
        {"two symbols", SmallAlphabet(0x1000, 2, 6)}, {"four symbols", SmallAlphabet(0x1000, 4, 7)},
        {"short tiles", TileGraphics(0x24, 8)},
    };
    SampleRandom rng(9);
    // The sizes run from 0x600 to 0x1100 bytes. All twelve samples draw from one generator, so
    // adding or reordering calls changes the data of those that follow.
    for (int i = 0; i < 12; ++i) data.emplace_back("mixed " + std::to_string(i), StreamData(rng, 0x600 + 0x100 * static_cast<std::size_t>(i)));
    return data;
}

TEST(ScanPlausibility, EveryEncoderKeepsItsStreams) {
    for (const auto& [name, data] : Data())
        for (StreamKind kind : kStreamKinds) {
            const MadeStream made = MakeStream(kind, data);
            const std::string what = std::string(KindName(kind)) + " over " + name;
            // The test's own encoders must write what they claim.
            const Bytes decoded = UnpackLZ(made.bytes, 0);
            // A last reference may run past the size in the header, and the decoder hands back
            // those extra bytes too. Checking the length first also keeps the comparison below
            // inside the decoded bytes.
            ASSERT_EQ(decoded.size(), made.size + made.overrun) << what;
            ASSERT_TRUE(std::equal(data.begin(), data.end(), decoded.begin())) << what;

            // Without the all option an implausible stream gives no result at all, so a missing
            // value here means that the rule has thrown out a real encoder's work.
            const auto found = ExamineOffset(made.bytes, 0, Limits(0x20, 0x40000));
            ASSERT_TRUE(found.has_value()) << what;
            EXPECT_EQ(found->size, made.size) << what;
            // The examination must stop exactly at the stream's last byte, neither short of it nor
            // beyond.
            EXPECT_EQ(found->packed, made.bytes.size()) << what;
            EXPECT_EQ(found->overrun, made.overrun) << what;
            EXPECT_TRUE(found->plausible) << what;
        }
}

TEST(ScanPlausibility, DecoysAreLeftOutUnlessAllAreAsked) {
    SampleRandom rng(11);
    for (int which = 0; which < 12; ++which) {
        const MadeStream decoy = MakeDecoy(rng, which);
        // The second call differs only in the all option and does succeed, so this refusal comes
        // from the plausibility rule and not from the size limits or a damaged body.
        EXPECT_FALSE(ExamineOffset(decoy.bytes, 0, Limits(0x20, 0x40000)).has_value()) << which;
        const auto kept = ExamineOffset(decoy.bytes, 0, Limits(0x20, 0x40000, true));
        ASSERT_TRUE(kept.has_value()) << which;
        EXPECT_EQ(kept->size, decoy.size);
        EXPECT_FALSE(kept->plausible);
    }
}

TEST(ScanPlausibility, AtMostSixteenLiteralsFollowASkippableOne) {
    // Literal zeros, then a reference or the end: the fourth zero is the
    // first skippable literal (the first three are left aside), with the
    // four zeros from two back at hand.
    const struct {
        std::size_t zeros;
        bool reference;
        bool plausible;
    } cases[] = {{20, true, true}, {21, true, false}, {20, false, true}, {21, false, false}, {60, false, false}};
    for (const auto& c : cases) {
        Bytes data(c.zeros, 0);
        Blocks blocks = LiteralParse(data);
        if (c.reference) {
            // The data must grow by the three bytes the reference stands for, because the header's
            // size is taken from it.
            data.insert(data.end(), 3, 0);
            blocks.push_back({3, 1});
        }
        const Bytes stream = WithHeader(static_cast<std::uint32_t>(data.size()), WriteBody(data, blocks));
        // The size in the header has 24 bits, so 0xFFFFFF lets every size through. With the all
        // option a result comes back either way and the verdict can be read from its flag.
        const auto found = ExamineOffset(stream, 0, Limits(0, 0xFFFFFF, true));
        ASSERT_TRUE(found.has_value()) << c.zeros;
        EXPECT_EQ(found->plausible, c.plausible) << c.zeros << (c.reference ? " and a reference" : "");
    }
    // A reference starts the count again.
    Bytes data(16, 0);
    // Sixteen literals, a reference, sixteen literals. Twelve follow the skippable fourth zero
    // before the reference and at most fifteen follow one after it, so each part passes, while a
    // count carried across would reach 28 and fail.
    Blocks blocks = LiteralParse(data);
    data.insert(data.end(), {0x00, 0x00, 0x00});
    blocks.push_back({3, 1});
    data.insert(data.end(), 16, 0x00);
    // The added blocks are default ones, each standing for a literal, one for each of the 16 zeros
    // just appended.
    blocks.resize(blocks.size() + 16);
    const Bytes split = WithHeader(static_cast<std::uint32_t>(data.size()), WriteBody(data, blocks));
    EXPECT_TRUE(ExamineOffset(split, 0, Limits(0, 0xFFFFFF))->plausible);

    // Four bytes 1024 back are at hand, 1025 back they are not.
    Bytes far = RandomBytes(1025 + 40, 12);
    std::copy(far.begin(), far.begin() + 40, far.begin() + 1025);
    const Bytes farStream = WithHeader(static_cast<std::uint32_t>(far.size()), WriteBody(far, LiteralParse(far)));
    EXPECT_TRUE(ExamineOffset(farStream, 0, Limits(0, 0xFFFFFF))->plausible);
    // Taking the copy from one byte further on shortens the distance from 1025 to 1024. The first
    // copied byte then becomes skippable with 39 literals after it, far over 16. The stream for
    // 1025 has already been written, so changing the buffer here does not affect it.
    std::copy(far.begin() + 1, far.begin() + 41, far.begin() + 1025);
    const Bytes nearStream = WithHeader(static_cast<std::uint32_t>(far.size()), WriteBody(far, LiteralParse(far)));
    EXPECT_FALSE(ExamineOffset(nearStream, 0, Limits(0, 0xFFFFFF)).has_value());

    Bytes ab;
    // CD AB CD AB and so on: each byte repeats the one two back, so the rule must catch patterns
    // and not only runs of one value. Far more than 16 literals follow the first repeat.
    for (int i = 0; i < 40; ++i) ab.push_back(static_cast<std::uint8_t>(i % 2 ? 0xAB : 0xCD));
    const Bytes abStream = WithHeader(40, WriteBody(ab, LiteralParse(ab)));
    EXPECT_FALSE(ExamineOffset(abStream, 0, Limits(0, 0xFFFFFF)).has_value());
}

TEST(ScanCleanRule, WhatCountsAsAStreamAndItsSizes) {
    // The first stream traced: 10 is the type and 0C 00 00 the size, 12. The flags 14 are
    // 00010100, read from the top bit: three literals "ban"; 00 01 copies 3 bytes from 2 back,
    // giving "banana"; the literal "b"; 20 05 copies 5 bytes from 6 back, giving "bananabanana".
    // That takes 4 + 1 + 3 + 2 + 1 + 2 = 13 bytes, and the EE bytes behind are not counted.
    const struct {
        const char* bytes;
        std::size_t offset;
        ScanOptions options;
        bool found;
        // Size is what the header says, packed the bytes the stream takes up including its header,
        // and overrun what the last reference writes beyond the size. For size 5, three literals
        // and an 18-byte reference make 21 bytes, so the overrun is 16. A size of 0 needs no body:
        // packed is 4.
        std::uint32_t size, packed, overrun;
    } cases[] = {
        {"10 0C 00 00 14 62 61 6E 00 01 62 20 05 EE EE", 0, Limits(0, 0x100), true, 0xC, 13, 0},
        {"AA AA 10 0C 00 00 14 62 61 6E 00 01 62 20 05", 2, Limits(0xC, 0xC), true, 0xC, 13, 0},
        {"10 0C 00 00 14 62 61 6E 00 01 62 20 05", 0, Limits(0xD, 0x100), false, 0, 0, 0},
        {"10 0C 00 00 14 62 61 6E 00 01 62 20 05", 0, Limits(0, 0xB), false, 0, 0, 0},
        {"11 0C 00 00 14 62 61 6E 00 01 62 20 05", 0, Limits(0, 0x100), false, 0, 0, 0},
        // The last reference passes the size: 21 bytes for 5.
        {"10 05 00 00 10 61 61 61 F0 00 77", 0, Limits(0, 0x100), true, 5, 10, 16},
        // The body ends before the size is reached.
        {"10 0C 00 00 14 62 61 6E 00 01 62 20", 0, Limits(0, 0x100), false, 0, 0, 0},
        {"10 0C 00 00", 0, Limits(0, 0x100), false, 0, 0, 0},
        {"10 0C 00", 0, Limits(0, 0x100), false, 0, 0, 0},
        // A reference 3 bytes back after 2 bytes.
        {"10 07 00 00 20 61 62 00 02", 0, Limits(0, 0x100), false, 0, 0, 0},
        {"10 07 00 00 20 61 62 20 01", 0, Limits(0, 0x100), true, 7, 9, 0},
        {"10 00 00 00", 0, Limits(0, 0x100), true, 0, 4, 0},
    };
    for (const auto& c : cases) {
        // The size limits include both ends: the 12-byte stream is found with 0xC to 0xC, and
        // refused with a minimum of 0xD or a maximum of 0xB.
        const auto found = ExamineOffset(HexBytes(c.bytes), c.offset, c.options);
        ASSERT_EQ(found.has_value(), c.found) << c.bytes;
        // For refused streams the table's numbers are only placeholders.
        if (!found) continue;
        // The offset counts from the start of the buffer, which the case with two bytes in front
        // of the stream shows.
        EXPECT_EQ(found->offset, c.offset) << c.bytes;
        EXPECT_EQ(found->size, c.size) << c.bytes;
        EXPECT_EQ(found->packed, c.packed) << c.bytes;
        EXPECT_EQ(found->overrun, c.overrun) << c.bytes;
    }
}

class ScanRom : public ::testing::Test {
protected:
    // Built on first use and then shared by the tests of this fixture, since making a 1 MiB image
    // for each would be wasteful. It is const, so no test can disturb another.
    static const SyntheticRom& Rom() {
        static const SyntheticRom rom = MakeSyntheticRom(0x100000, 21);
        return rom;
    }
};

TEST_F(ScanRom, FindsEveryPlantedStreamAndNothingElse) {
    const SyntheticRom& rom = Rom();
    // Guards against a generator that plants too little, which would let the comparisons below
    // pass while proving hardly anything.
    ASSERT_GT(rom.streams.size(), 40u);
    ASSERT_GT(rom.decoys.size(), 5u);
    // The last stream ends on the image's last byte, so a scan that stops looking too early would
    // miss it.
    EXPECT_EQ(rom.streams.back().offset + rom.streams.back().packed, rom.image.size());
    // Streams at offsets that are no multiple of 4 need a smaller alignment.
    ASSERT_GT(PlantedAt(rom, 1).size(), PlantedAt(rom, 2).size());
    ASSERT_GT(PlantedAt(rom, 2).size(), PlantedAt(rom, 4).size());
    for (std::uint32_t alignment : {4u, 1u, 2u, 8u}) {
        ScanOptions options;
        options.alignment = alignment;
        const ScanResult result = ScanStreams(rom.image, options);
        EXPECT_FALSE(result.stopped);
        // Equality of the whole lists also shows that nothing extra was reported, the decoys
        // included.
        EXPECT_EQ(Keys(result.streams), PlantedAt(rom, alignment)) << "alignment " << alignment;
        for (const FoundStream& s : result.streams) EXPECT_TRUE(s.plausible);
    }
}

TEST_F(ScanRom, AllKeepsTheDecoysToo) {
    const SyntheticRom& rom = Rom();
    ScanOptions options;
    options.all = true;
    const ScanResult result = ScanStreams(rom.image, options);
    const std::vector<Key> found = Keys(result.streams);
    // Looks only for inclusion, since with the all option chance matches may turn up besides the
    // planted streams and decoys. The binary search needs the scan's list in ascending order,
    // which the offset leading each key provides.
    for (const Key& planted : PlantedAt(rom, 4)) EXPECT_TRUE(std::binary_search(found.begin(), found.end(), planted));
    for (const PlantedStream& decoy : rom.decoys) {
        const auto at = std::find_if(result.streams.begin(), result.streams.end(),
                                     [&](const FoundStream& s) { return s.offset == decoy.offset; });
        ASSERT_NE(at, result.streams.end()) << std::hex << decoy.offset;
        // A decoy must come back with its exact sizes and pointer flag; only the verdict on
        // plausibility sets it apart.
        EXPECT_EQ(KeyOf(*at), KeyOf(decoy));
        EXPECT_FALSE(at->plausible);
    }
}

TEST_F(ScanRom, ThreadsProgressAndStoppingLeaveTheAnswerAlone) {
    const SyntheticRom& rom = Rom();
    // The run with a single thread and no callbacks is the yardstick for the others.
    const ScanResult reference = ScanStreams(rom.image, {}, {.progress = {}, .stop = nullptr, .threads = 1, .doneWith = {}});
    std::vector<std::uint64_t> reports;
    ScanControl control;
    control.threads = 7;
    // The callback appends to a plain vector without a lock, so the test relies on calls that do
    // not overlap, even with seven threads.
    control.progress = [&](std::uint64_t done, std::uint64_t total) {
        EXPECT_EQ(total, rom.image.size());
        reports.push_back(done);
    };
    // The ranges let go of follow each other from 0 to the end.
    std::uint64_t forgotten = 0;
    // Each range must begin where the last one ended and must not be empty, so nothing is let go
    // of twice or skipped, whatever order the threads finish in.
    control.doneWith = [&](std::uint64_t from, std::uint64_t to) {
        EXPECT_EQ(from, forgotten);
        EXPECT_LT(from, to);
        forgotten = to;
    };
    EXPECT_EQ(ScanStreams(rom.image, {}, control).streams, reference.streams);
    EXPECT_EQ(forgotten, rom.image.size());
    ASSERT_FALSE(reports.empty());
    // Equal neighbours are allowed; progress just must not go backwards, and the last report must
    // cover the whole image.
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_EQ(reports.back(), rom.image.size());

    // Stopped before it starts, and half-way from the progress callback: what
    // is returned is a part of the whole answer.
    std::atomic<bool> stop{true};
    const ScanResult none = ScanStreams(rom.image, {}, {.progress = {}, .stop = &stop, .threads = 0, .doneWith = {}});
    EXPECT_TRUE(none.stopped);
    EXPECT_TRUE(none.streams.empty());
    // The flag is still set from the run before and would end the next one at once.
    stop = false;
    control.progress = [&](std::uint64_t done, std::uint64_t total) {
        // Asks for the stop from inside the scan, once at least half of the image is done, so that
        // part of the work is certain to be left.
        if (done * 2 >= total) stop = true;
    };
    control.stop = &stop;
    control.threads = 1;  // so that no other thread has taken the rest already
    const ScanResult part = ScanStreams(rom.image, {}, control);
    EXPECT_TRUE(part.stopped);
    EXPECT_LT(part.streams.size(), reference.streams.size());
    // A stopped scan may leave streams out but must not invent or alter them: each one has to
    // appear in the full answer with the same size.
    for (const FoundStream& s : part.streams) {
        const auto at = std::find_if(reference.streams.begin(), reference.streams.end(),
                                     [&](const FoundStream& r) { return r.offset == s.offset; });
        ASSERT_NE(at, reference.streams.end());
        EXPECT_EQ(at->size, s.size);
    }
}

TEST(ScanPointers, OnlyWordsAtMultiplesOfFourCount) {
    // Streams at 0x20 and 0x41; pointers to them at 0x08, and at 0x0D (no
    // multiple of 4) and 0x10 (0x09000041 is no address of that byte).
    Bytes image(0x80, 0xFF);
    const Bytes stream = HexBytes("10 0C 00 00 14 62 61 6E 00 01 62 20 05");
    std::copy(stream.begin(), stream.end(), image.begin() + 0x20);
    std::copy(stream.begin(), stream.end(), image.begin() + 0x41);
    const Bytes words = HexBytes("20 00 00 08");
    std::copy(words.begin(), words.end(), image.begin() + 0x08);
    const Bytes odd = HexBytes("41 00 00 08");
    std::copy(odd.begin(), odd.end(), image.begin() + 0x0D);
    const Bytes other = HexBytes("41 00 00 09");
    std::copy(other.begin(), other.end(), image.begin() + 0x10);
    ScanOptions options = Limits(0, 0x100);
    // The second stream starts at the odd offset 0x41, which the scan would pass over with any
    // larger alignment that is a multiple of 2.
    options.alignment = 1;
    const ScanResult result = ScanStreams(image, options);
    ASSERT_EQ(result.streams.size(), 2u);
    EXPECT_TRUE(result.streams[0].referenced);
    EXPECT_FALSE(result.streams[1].referenced);
    // Writes 0x08000041, low byte first, into the aligned word at 0x0C. The streams stay as they
    // were, so the changed flag of the second one comes from this word alone.
    image[0x0C] = 0x41, image[0x0D] = 0x00, image[0x0E] = 0x00, image[0x0F] = 0x08;
    EXPECT_TRUE(ScanStreams(image, options).streams[1].referenced);
}

TEST(ScanOptionsCheck, OptionsThatAllowNothingAreRefused) {
    // The sizes in the second message are hexadecimal without a prefix: 0x41 appears as 41.
    const struct {
        ScanOptions options;
        const char* message;
    } cases[] = {
        {{.alignment = 0}, "The alignment must be at least 1"},
        {{.minSize = 0x41, .maxSize = 0x40}, "The smallest size 41 is larger than the largest size 40"},
    };
    for (const auto& c : cases) {
        try {
            ScanStreams(Bytes(16, 0), c.options);
            // Reached only if the scan accepts the options; without it a missing exception would
            // go unnoticed.
            ADD_FAILURE() << c.message;
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // An empty image is no error: the result is simply an empty list.
    EXPECT_TRUE(ScanStreams({}, {}).streams.empty());
}

}  // namespace
}  // namespace korvane::testing

namespace korvane {
namespace {

// Only aligned words count, each once per stream it names; a stream the
// scan saw no pointer to is not looked for.
TEST(TallyPointers, FirstAlignedWordAndCount) {
    std::vector<std::uint8_t> image(0x40, 0);
    // Stores a word low byte first at any position, aligned or not, which is what lets the test
    // plant an unaligned look-alike.
    const auto put = [&](std::size_t at, std::uint32_t word) {
        for (int i = 0; i < 4; ++i) image[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(word >> (8 * i));
    };
    put(0x08, 0x08000020);
    put(0x11, 0x08000020);  // unaligned: no pointer
    put(0x18, 0x08000020);
    put(0x30, 0x08000010);
    // The streams are filled in by hand and the image holds no packed data at their offsets: the
    // tally works from the offset and the referenced flag alone.
    std::vector<FoundStream> streams(3);
    streams[0].offset = 0x10;
    streams[0].referenced = true;
    streams[1].offset = 0x20;
    streams[1].referenced = true;
    streams[2].offset = 0x30;  // not referenced
    const auto tallies = TallyPointers(image, streams);
    ASSERT_EQ(tallies.size(), 3u);
    // Tallies stand in the order of the streams and not of the pointers: the first stream's only
    // pointer, at 0x30, lies behind both pointers to the second.
    EXPECT_EQ(tallies[0].first, 0x30u);
    EXPECT_EQ(tallies[0].count, 1u);
    EXPECT_EQ(tallies[1].first, 0x08u);
    // 0x08 and 0x18 count, the word at 0x11 does not; the lowest of the counted positions is the
    // one kept as first.
    EXPECT_EQ(tallies[1].count, 2u);
    EXPECT_EQ(tallies[2].count, 0u);
}

}  // namespace
}  // namespace korvane

#include "lz77/match_finder.h"

#include "lz77/encoder_body.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <stdexcept>
#include <type_traits>

#if defined(__linux__)
#include <sys/random.h>
#endif

namespace korvane {

namespace {

static_assert(kMaxLzDistance < 4096, "the chain rings must outlast the window");
static_assert(kMaxLzLength == 18, "one level per prefix length from 3 to 18");

// Words hold bytes in memory order from the lowest byte up, whatever the
// machine, so that masks keep the first bytes and countr_zero finds the first
// difference.
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

inline std::uint64_t Load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (!kLittleEndian) v = __builtin_bswap64(v);
    return v;
}

inline std::uint16_t Load16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

inline std::uint32_t Load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (!kLittleEndian) v = __builtin_bswap32(v);
    return v;
}

template <std::size_t... levels>
constexpr std::uint32_t LevelMask() {
    return ((std::uint32_t{1} << levels) | ...);
}

constexpr std::uint64_t LowBytes(std::size_t count) {
    return count >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * count)) - 1;
}

// How many of the nearest distances (from 1, or 2 with noZero) are measured
// before any chain walk.
constexpr std::size_t kDirectDistances = 1;

// Candidates of the shortest prefix's chain walked before the longer
// prefixes are brought in. Walking two dozen costs about as much as
// inserting the longer prefixes of a few positions, and it settles most
// searches on data of short matches (many different 3-byte strings each
// repeated a few times) without them.
constexpr std::size_t kShortChainBudget = 24;

// Run ends of one byte and the byte after it walked before a search of a
// run goes on through the levels.
constexpr std::size_t kRunChainBudget = 16;

// Searches that open a run go by the run ends once, within a period, the
// level walks of such searches meet more than four candidates per byte; as
// with the gaps, the span doubles each time.
constexpr std::size_t kRunWalksPerByte = 4;

// The wide walks: where the 3-byte chains are longer than two dozen but
// walked to their end cost less than the longer prefixes (text: a few dozen
// candidates per search, against insertions at four levels per byte and
// walks at several), the searches walk them whole. The long mode measures
// its work per search and, every so often, walks the 3-byte chain of a search
// whole as a sample of the other mode: when the samples cost less, the wide
// walks take over until one passes its budget or they cost more per byte.
// The counts weigh a step of a walk, of the long walks and an insertion by
// their instructions; they change only the time, never an answer.
constexpr std::size_t kWideWalkCost = 12, kLongWalkCost = 20, kInsertionCost = 19;
constexpr std::size_t kMostWideBudget = 1024;
constexpr std::size_t kSamplesPerVerdict = 8;
constexpr std::size_t kFirstSampleEvery = 32, kLastSampleEvery = 1024;  // long searches between samples

// A gap is filled when, within a period of positions, the walks below it
// meet twice as many candidates as inserting the period's positions into the
// gap's levels would cost (counted as one candidate per level and position):
// once filled, a gap stays for a while whether it pays or not, first for
// kFirstGapSpan positions.
constexpr std::size_t kGapPeriod = 4096;
constexpr std::size_t kFirstGapSpan = 16384;
constexpr std::size_t kLongestGapSpan = std::size_t{1} << 24;

// The next span of a mode that is needed again: the first, or twice the last.
constexpr std::size_t NextSpan(std::size_t span) {
    return span == 0 ? kFirstGapSpan : std::min(2 * span, kLongestGapSpan);
}

}  // namespace

MatchFinder::~MatchFinder() { std::free(ownTables_); }

namespace {

void CheckTables(const MatchFinderTables& tables) {
    for (const int bits : {tables.shortBits, tables.longBits})
        if (bits < 1 || bits > 28) throw std::invalid_argument("MatchFinder: head tables of 2^1 to 2^28 slots");
    if (tables.fastBits < 0 || tables.fastBits > 28)
        throw std::invalid_argument("MatchFinder: fast head tables of 2^1 to 2^28 slots, or none");
}

}  // namespace

// From the kernel at once where it can: std::random_device first asks the
// processor whether it has a random number instruction, a question that a
// virtual machine traps, which cost a short pack a tenth of a millisecond.
std::uint64_t MatchFinder::DrawKey() {
#if defined(__linux__)
    std::uint64_t key = 0;
    if (getrandom(&key, sizeof key, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof key)) return key;
#endif
    return std::uint64_t{std::random_device{}()} << 32 ^ std::random_device{}();
}

std::size_t MatchFinder::HeadSlots(const MatchFinderTables& tables, std::size_t level) {
    return std::size_t{1} << (level == 0 ? tables.shortBits : tables.longBits);
}

std::size_t MatchFinder::HeadOffset(const MatchFinderTables& tables, std::size_t level) {
    return level == 0 ? 0 : HeadSlots(tables, 0) + (level - 1) * HeadSlots(tables, 1);
}

std::size_t MatchFinder::RunTablesOffset(const MatchFinderTables& tables) {
    return HeadOffset(tables, kLevels) * sizeof(Head) + kLevels * kRing * sizeof(std::uint16_t);
}

std::size_t MatchFinder::FastTablesOffset(const MatchFinderTables& tables) {
    // The run ends, then the chain of run ends and the extra level.
    return RunTablesOffset(tables) + 256 * kRunLengths * sizeof(std::uint32_t) +
           2 * (HeadSlots(tables, 1) * sizeof(Head) + kRing * sizeof(std::uint16_t));
}

std::size_t MatchFinder::TableBytes(const MatchFinderTables& tables) {
    CheckTables(tables);
    const std::size_t fast =
        HasFastPath(tables) ? kFastLevels * ((std::size_t{1} << tables.fastBits) * sizeof(Head) + kRing * sizeof(std::uint16_t)) : 0;
    return FastTablesOffset(tables) + fast;
}

MatchFinder::MatchFinder(std::span<const std::uint8_t> input, PackOptions options, const MatchFinderTables& tables)
    : MatchFinder(input, options, tables, nullptr) {}

MatchFinder::MatchFinder(std::span<const std::uint8_t> input, PackOptions options, const MatchFinderTables& tables,
                         void* zeroed)
    : data_(input.data()),
      size_(input.size()),
      minDistance_(options.MinDistance()),
      minLength_(options.MinLength()),
      wholeEnd_(input.size() >= kMaxLzLength ? input.size() - kMaxLzLength + 1 : 0) {
    std::uint64_t key = tables.key != 0 ? tables.key : DrawKey();
    for (std::uint64_t& m : multiplier_) {
        // splitmix64 steps: three unrelated odd multipliers from one key.
        std::uint64_t z = (key += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        m = (z ^ (z >> 31)) | 1;
    }
    const std::size_t bytes = TableBytes(tables);
    if (zeroed == nullptr) {
        ownTables_ = std::calloc(bytes, 1);
        if (ownTables_ == nullptr) throw std::bad_alloc();
        zeroed = ownTables_;
    }
    head_ = static_cast<Head*>(zeroed);
    ring_ = head_ + HeadOffset(tables, kLevels);
    // The level tables' size, an even number of 16-bit words, keeps the run
    // ends' 32-bit words aligned.
    runEnd_ = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(zeroed) + RunTablesOffset(tables));
    runHead_ = reinterpret_cast<Head*>(runEnd_ + 256 * kRunLengths);
    runRing_ = runHead_ + HeadSlots(tables, 1);
    oneHead_ = runRing_ + kRing;
    oneRing_ = oneHead_ + HeadSlots(tables, 1);
    if (tables.runsAtOnce) runsUntil_ = SIZE_MAX;
    if (HasFastPath(tables)) {
        auto* fast = reinterpret_cast<Head*>(static_cast<std::uint8_t*>(zeroed) + FastTablesOffset(tables));
        for (Head*& head : fastHead_) {
            head = fast;
            fast += std::size_t{1} << tables.fastBits;
        }
        fastRing_ = fast;
        fastShift_ = 64 - tables.fastBits;
        fastEnd_ = size_ >= kMaxLzLength + 2 ? size_ - kMaxLzLength - 1 : 0;
        fast_ = true;
    }
    for (std::size_t level = 0; level < kLevels; ++level) {
        shift_[level] = 64 - (level == 0 ? tables.shortBits : tables.longBits);
        headOffset_[level] = HeadOffset(tables, level);
        levelHead_[level] = head_ + headOffset_[level];
        WalkOwnTables(level);
    }
}

void MatchFinder::TouchTables(void* zeroed, const MatchFinderTables& tables) {
    CheckTables(tables);
    auto* head = static_cast<Head*>(zeroed);
    auto* ring = head + HeadOffset(tables, kLevels);
    for (std::uint32_t m = kGroupLevels[kShort] | kGroupLevels[kCoarse] | kGroupLevels[kGap4]; m != 0; m &= m - 1) {
        const auto level = static_cast<std::size_t>(std::countr_zero(m));
        std::memset(head + HeadOffset(tables, level), 0, HeadSlots(tables, level) * sizeof(Head));
        std::memset(ring + level * kRing, 0, kRing * sizeof(std::uint16_t));
    }
    if (HasFastPath(tables))
        std::memset(static_cast<std::uint8_t*>(zeroed) + FastTablesOffset(tables), 0,
                    TableBytes(tables) - FastTablesOffset(tables));
}

void MatchFinder::ClearTables() {
    for (std::uint32_t m = written_; m != 0; m &= m - 1) {
        const auto level = static_cast<std::size_t>(std::countr_zero(m));
        const std::size_t size = std::size_t{1} << (64 - shift_[level]);
        std::memset(levelHead_[level], 0, size * sizeof(Head));
        std::memset(ring_ + level * kRing, 0, kRing * sizeof(std::uint16_t));
    }
    written_ = 0;
    if (runsUsed_) {
        std::memset(runEnd_, 0, 256 * kRunLengths * sizeof(std::uint32_t));
        ClearChain(runHead_, runRing_);
        runsUsed_ = false;
    }
    if (oneUsed_) {
        ClearChain(oneHead_, oneRing_);
        oneUsed_ = false;
    }
    if (fastUsed_) {
        std::memset(fastHead_[0], 0,
                    reinterpret_cast<std::uint8_t*>(fastRing_ + kFastLevels * kRing) -
                        reinterpret_cast<std::uint8_t*>(fastHead_[0]));
        fastUsed_ = false;
    }
}

void MatchFinder::ClearChain(Head* head, std::uint16_t* ring) const {
    std::memset(head, 0, (std::size_t{1} << (64 - shift_[1])) * sizeof(Head));
    std::memset(ring, 0, kRing * sizeof(std::uint16_t));
}

void MatchFinder::WalkOwnTables(std::size_t level) {
    walkHead_[level] = levelHead_[level];
    walkRing_[level] = ring_ + level * kRing;
}

MatchFinder::Prefix MatchFinder::LoadPrefix(std::size_t pos) const {
    const std::size_t left = size_ - pos;
    if (left >= kMaxLzLength) return {Load64(data_ + pos), Load64(data_ + pos + 8), Load16(data_ + pos + 16)};
    // Near the end: the bytes past it read as zero and are masked off anyway.
    std::uint8_t tail[24] = {};
    std::memcpy(tail, data_ + pos, left);
    return {Load64(tail), Load64(tail + 8), Load64(tail + 16)};
}

inline std::size_t MatchFinder::Hash(const Prefix& prefix, std::size_t level) const {
    return headOffset_[level] + static_cast<std::size_t>(Mix(prefix, level) >> shift_[level]);
}

inline std::uint64_t MatchFinder::Mix(const Prefix& prefix, std::size_t level) const {
    const std::size_t k = level + 3;
    const std::uint64_t a = prefix.word[0] & LowBytes(k);
    const std::uint64_t b = k > 8 ? prefix.word[1] & LowBytes(k - 8) : 0;
    const std::uint64_t c = k > 16 ? prefix.word[2] & LowBytes(k - 16) : 0;
    // Multiply-add-shift with random odd multipliers: for any two different
    // prefixes, a collision is as unlikely as for random ones.
    return a * multiplier_[0] + b * multiplier_[1] + c * multiplier_[2];
}

// Called at every search and candidate: inlined, with the loop for the last
// 17 positions apart.
inline std::size_t MatchFinder::MatchLength(std::size_t from, std::size_t pos, std::size_t cap) const {
    const std::uint8_t* a = data_ + from;
    const std::uint8_t* b = data_ + pos;
    if (pos < wholeEnd_) [[likely]] {
        // cap is 18 here: two words and a half-word cover it.
        std::uint64_t x = Load64(a) ^ Load64(b);
        if (x != 0) return static_cast<std::size_t>(std::countr_zero(x)) >> 3;
        x = Load64(a + 8) ^ Load64(b + 8);
        if (x != 0) return 8 + (static_cast<std::size_t>(std::countr_zero(x)) >> 3);
        const unsigned y = Load16(a + 16) ^ Load16(b + 16);
        if (y != 0) return 16 + (static_cast<std::size_t>(std::countr_zero(y)) >> 3);
        return kMaxLzLength;
    }
    return MatchLengthNearEnd(a, b, cap);
}

std::size_t MatchFinder::MatchLengthNearEnd(const std::uint8_t* a, const std::uint8_t* b, std::size_t cap) {
    std::size_t len = 0;
    while (len < cap && a[len] == b[len]) ++len;
    return len;
}

template <std::size_t... levels>
void MatchFinder::InsertUpTo(std::size_t end, std::size_t& inserted) {
    // Positions already out of reach would never be found again.
    std::size_t pos = std::max(inserted, end > kMaxLzDistance ? end - kMaxLzDistance : std::size_t{1});
    written_ |= LevelMask<levels...>();
    // Where 20 bytes lie in the input, no prefix passes its end and a run
    // can be seen. A position where 20 bytes of one value start is left out:
    // the two after it have the same 18 bytes, so one of them is as long a
    // match, nearer, at any distance a search may take. The searches inside
    // the run, where neither may be taken yet, end at the nearest distance
    // that Find tries first, as it reaches the cap there. A run thus costs
    // insertions only at its last 19 positions.
    // The tables' addresses, shifts and key are held in locals here: the
    // stores into the tables could alias the finder's fields, which the
    // compiler would then reload at every insertion.
    const std::size_t runEnd = size_ >= kMaxLzLength + 2 ? size_ - kMaxLzLength - 1 : 0;
    if (const std::size_t bulkEnd = std::min(end, runEnd); pos < bulkEnd) {
        const std::uint8_t* const data = data_;
        std::uint16_t* const ring = ring_;
        const std::array<Head*, sizeof...(levels)> heads{levelHead_[levels]...};
        const int shortShift = shift_[0], longShift = shift_[1];
        const std::uint64_t m0 = multiplier_[0], m1 = multiplier_[1], m2 = multiplier_[2];
        for (; pos < bulkEnd; ++pos) {
            const std::uint64_t w0 = Load64(data + pos), w1 = Load64(data + pos + 8), w2 = Load16(data + pos + 16);
            if (std::rotr(w0, 8) == w0 && w1 == w0 && w2 == (w0 & 0xFFFF) && Load16(data + pos + 18) == w2) continue;
            const auto slot = static_cast<std::size_t>(pos & (kRing - 1));
            std::size_t i = 0;
            const auto insert = [&](std::size_t level) {
                const std::size_t k = level + 3;
                const std::uint64_t mixed = (w0 & LowBytes(k)) * m0 + (k > 8 ? (w1 & LowBytes(k - 8)) * m1 : 0) +
                                            (k > 16 ? (w2 & LowBytes(k - 16)) * m2 : 0);
                Link(heads[i++][mixed >> (level == 0 ? shortShift : longShift)], ring[level * kRing + slot], pos);
            };
            (insert(levels), ...);
        }
    }
    for (; pos < end; ++pos) {
        const Prefix prefix = LoadPrefix(pos);
        const std::size_t left = size_ - pos;
        const auto slot = static_cast<std::size_t>(pos & (kRing - 1));
        const auto insert = [&](std::size_t level) {
            // A prefix that passes the input's end is no candidate.
            if (level + 3 > left) return;
            Link(head_[Hash(prefix, level)], ring_[level * kRing + slot], pos);
        };
        (insert(levels), ...);
    }
    inserted = std::max(inserted, end);
}

void MatchFinder::InsertGroup(Group group, std::size_t end) {
    std::size_t& inserted = inserted_[group];
    // Most calls find the group inserted already, by the fused pass.
    if (inserted >= end) return;
    if (group == kShort && inserted + 1 == end && inserted < wholeEnd_) {
        // One position, as on incompressible data at every search: without
        // the loop's set-up, which costs more than the insertion.
        const std::size_t pos = inserted;
        Link(levelHead_[0][(Load64(data_ + pos) & LowBytes(3)) * multiplier_[0] >> shift_[0]], ring_[pos & (kRing - 1)],
             pos);
        written_ |= 1;
        inserted = end;
        return;
    }
    static_assert(LevelMask<2, 8>() == kGroupLevels[kCoarse] && LevelMask<1>() == kGroupLevels[kGap4] &&
                      LevelMask<3, 4, 5, 6, 7>() == kGroupLevels[kGap10] &&
                      LevelMask<9, 10, 11, 12, 13, 14, 15>() == kGroupLevels[kGap18],
                  "the lists below and in Find spell out the groups");
    switch (group) {
        case kShort: InsertUpTo<0>(end, inserted); break;
        case kCoarse: InsertUpTo<2, 8>(end, inserted); break;
        case kGap4: InsertUpTo<1>(end, inserted); break;
        case kGap10: InsertUpTo<3, 4, 5, 6, 7>(end, inserted); break;
        case kGap18: InsertUpTo<9, 10, 11, 12, 13, 14, 15>(end, inserted); break;
        case kGroups: break;
    }
}

void MatchFinder::CountGapWalk(std::size_t level, std::size_t steps, std::size_t pos, std::size_t best) {
    static_assert(LevelMask<0, 2, 8>() == (kGroupLevels[kShort] | kGroupLevels[kCoarse]),
                  "the gap above each level kept as a rule");
    const Group group = level == 0 ? kGap4 : level == 2 ? kGap10 : level == 8 ? kGap18 : kGroups;
    if (group == kGroups || (levels_ & kGroupLevels[group]) != 0) return;
    if (pos - periodStart_ >= kGapPeriod) {
        gapSteps_.fill(0);
        oneSteps_.fill(0);
        periodStart_ = pos;
    }
    gapSteps_[group] += steps;
    // The level of best + 1 bytes would have ended this walk at once. The
    // gap of 4 bytes is one level already.
    if (const std::size_t one = best - 2; (oneSteps_[best] += steps) > 2 * kGapPeriod && group != kGap4 &&
                                          best >= 3 && one < kLevels && (kGroupLevels[group] >> one & 1) != 0) {
        if (one != oneLevel_) {
            WalkOwnTables(oneLevel_);
            // Chains of another length: start afresh.
            if (oneUsed_) ClearChain(oneHead_, oneRing_);
            oneLevel_ = one;
            oneInserted_ = 0;
        }
        walkHead_[one] = oneHead_;
        walkRing_[one] = oneRing_;
        oneSpan_ = NextSpan(oneSpan_);
        oneUntil_ = pos + oneSpan_;
        oneSteps_.fill(0);
    }
    // Worked out here at compile time: without a popcount instruction in the
    // target, std::popcount is a library call.
    constexpr std::array<std::size_t, kGroups> kGroupSizes = [] {
        std::array<std::size_t, kGroups> sizes{};
        for (std::size_t g = 0; g < kGroups; ++g) sizes[g] = static_cast<std::size_t>(std::popcount(kGroupLevels[g]));
        return sizes;
    }();
    if (gapSteps_[group] <= 2 * kGroupSizes[group] * kGapPeriod) return;
    gapSpan_[group] = NextSpan(gapSpan_[group]);
    gapUntil_[group] = pos + gapSpan_[group];
    gapSteps_[group] = 0;
    levels_ |= kGroupLevels[group];
    if ((kGroupLevels[group] >> oneLevel_ & 1) != 0) {
        // The gap's own tables take over.
        oneUntil_ = 0;
        WalkOwnTables(oneLevel_);
    }
}

void MatchFinder::EnterLong(std::size_t pos) {
    longPrefixes_ = true;
    sampleFrom_ = pos;
    sampleSteps_ = longSteps_;
    sinceSample_ = 0;
}

void MatchFinder::MeasureLong(std::size_t pos) {
    // The long mode's work since it began or since the last sample. The
    // insertions are counted by the positions passed, which also covers
    // the ones a search makes up for when it comes back to the long mode.
    const std::size_t bytes = std::max<std::size_t>(pos - sampleFrom_, 1);
    const std::size_t work = kInsertionCost * (std::popcount(levels_) - 1) * bytes +
                             kLongWalkCost * (longSteps_ - sampleSteps_);
    longPerFind_ = work / std::max<std::size_t>(sinceSample_, 1);
    longPerKiB_ = 1024 * work / bytes;
    // A wide walk may cost up to four long searches before it gives up.
    wideBudget_ = std::clamp<std::size_t>(4 * longPerFind_ / kWideWalkCost, kShortChainBudget, kMostWideBudget);
    sampleFrom_ = pos;
    sampleSteps_ = longSteps_;
    sinceSample_ = 0;
}

void MatchFinder::JudgeWideWalk(std::size_t pos, std::size_t steps, bool ended, bool sample) {
    if (!sample) {
        wideWork_ += kWideWalkCost * steps;
        const std::size_t bytes = pos - wideFrom_;
        if (!ended || (bytes >= 4096 && 1024 * wideWork_ > bytes * longPerKiB_)) wide_ = false;
        return;
    }
    sampleWork_ += kWideWalkCost * steps;
    sampleFailed_ |= !ended;
    if (++samples_ < kSamplesPerVerdict) return;
    // Three quarters of the long mode's work per search, as switching modes
    // costs something too.
    if (!sampleFailed_ && 4 * sampleWork_ < 3 * samples_ * longPerFind_) {
        sampleEvery_ = kFirstSampleEvery;
        wide_ = true;
        longPrefixes_ = false;
        wideWork_ = 0;
        wideFrom_ = pos;
    } else {
        sampleEvery_ = std::min(2 * sampleEvery_, kLastSampleEvery);
    }
    sampleWork_ = samples_ = 0;
    sampleFailed_ = false;
}

inline std::size_t MatchFinder::RunHash(std::size_t last, std::size_t after) const {
    return static_cast<std::size_t>((last << 8 | after) * multiplier_[0] >> shift_[1]);
}

void MatchFinder::RegisterRun(std::size_t end, std::size_t length) {
    const std::size_t last = data_[end - 1];
    std::uint32_t* const ends = runEnd_ + last * kRunLengths - 3;
    for (std::size_t j = 3, top = std::min(length, kMaxLzLength); j <= top; ++j)
        ends[j] = static_cast<std::uint32_t>(end);
    Link(runHead_[RunHash(last, data_[end])], runRing_[end & (kRing - 1)], end);
}

void MatchFinder::ScanRuns(std::size_t pos) {
    runsUsed_ = true;
    // Only the run ends that a search at pos can reach.
    std::size_t e = std::max<std::size_t>(runsScanned_, 3);
    if (const std::size_t reach = kMaxLzDistance + kMaxLzLength + 1; pos > reach) e = std::max(e, pos - reach);
    const std::uint8_t* const data = data_;
    const auto found = [&](std::size_t end) {
        const std::uint8_t c = data[end - 1];
        std::size_t length = 3;
        while (length < kMaxLzLength && length < end && data[end - 1 - length] == c) ++length;
        RegisterRun(end, length);
    };
    // The high bit of each byte that is zero, and of each that is not.
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full, kHigh = 0x8080808080808080ull;
    const auto nonzero = [](std::uint64_t v) { return (((v & kLow7) + kLow7) | v) & kHigh; };
    for (; e + 8 <= pos; e += 8) {
        // Ends of runs of at least 3: a change after three equal bytes.
        const std::uint64_t b3 = Load64(data + e - 3), b2 = Load64(data + e - 2), b1 = Load64(data + e - 1),
                            b0 = Load64(data + e);
        for (std::uint64_t ends = nonzero(b0 ^ b1) & ~nonzero((b1 ^ b2) | (b2 ^ b3)) & kHigh; ends != 0;
             ends &= ends - 1)
            found(e + (static_cast<std::size_t>(std::countr_zero(ends)) >> 3));
    }
    for (; e < pos; ++e)
        if (data[e] != data[e - 1] && data[e - 1] == data[e - 2] && data[e - 2] == data[e - 3]) found(e);
    runsScanned_ = std::max(runsScanned_, e);
}

// A search whose next bytes open a run of one byte, c^r then x: every
// candidate of length j <= r starts j before the end of a run of c at least j
// long, and the nearest is j before the newest such end; every longer one
// starts r before the end of such a run followed by x. Unsettled when the
// chain of those ends is too long to walk here, with the best so far the
// nearest of its length.
MatchFinder::RunSearch MatchFinder::SearchRun(std::size_t pos, std::size_t cap, std::size_t lowest,
                                               const Prefix& prefix, std::size_t best, std::size_t bestFrom) {
    const auto settle = [](std::size_t length, std::size_t from) { return RunSearch{true, length, from}; };
    const std::uint64_t c = prefix.word[0] & 0xFF, cs = c * 0x0101010101010101ull;
    std::size_t r;
    if (std::uint64_t d = prefix.word[0] ^ cs; d != 0)
        r = static_cast<std::size_t>(std::countr_zero(d)) >> 3;
    else if (d = prefix.word[1] ^ cs; d != 0)
        r = 8 + (static_cast<std::size_t>(std::countr_zero(d)) >> 3);
    else if (d = (prefix.word[2] ^ cs) & 0xFFFF; d != 0)
        r = 16 + (static_cast<std::size_t>(std::countr_zero(d)) >> 3);
    else
        r = kMaxLzLength;
    r = std::min(r, cap);
    ScanRuns(pos);
    // The nearest distance has matched r already where the run goes back
    // that far.
    if (best < r) {
        const std::uint32_t* const ends = runEnd_ + c * kRunLengths - 3;
        std::size_t j = r;
        while (j >= 3 && (ends[j] == 0 || ends[j] < lowest + j)) --j;
        // Every candidate of 3 or more starts with c c c.
        if (j < 3) return settle(0, 0);
        if (j < r) return settle(j, ends[j] - j);
        bestFrom = ends[r] - r;
        best = MatchLength(bestFrom, pos, cap);
    }
    if (best == cap) return settle(best, bestFrom);
    const std::uint8_t* const data = data_;
    std::size_t steps = 0;
    for (std::size_t e = Start(runHead_[RunHash(c, data[pos + r])], pos); e >= lowest + r; e = Next(runRing_, e)) {
        if (++steps > kRunChainBudget) return {false, best, bestFrom};
        const std::size_t from = e - r;
        if (data[from + best] != data[pos + best]) continue;
        const std::size_t len = MatchLength(from, pos, cap);
        if (len > best) {
            best = len;
            bestFrom = from;
            if (len == cap) break;
        }
    }
    return settle(best, bestFrom);
}

// The state of one search: where it is, and the best candidate so far, the
// nearest of its length. Kept in registers once the parts of Find are inlined
// into it, as long as its address goes to no other function: the prefix,
// which SearchRun takes, is kept apart.
struct MatchFinder::Search {
    std::size_t pos, cap, lowest = 0;
    std::size_t skipped = 0;  // the position at distance 1 with noZero or vram, which no walk may take
    std::size_t best = 0, bestFrom = 0;

    LzMatch Answer() const {
        return LzMatch{static_cast<std::uint32_t>(best), static_cast<std::uint32_t>(pos - bestFrom)};
    }
};

namespace {

// The next three bytes are one.
bool OpensRun(const std::uint64_t (&word)[3]) { return ((word[0] ^ (word[0] >> 8)) & 0xFFFF) == 0; }

}  // namespace

// The nearest distances first: they win every tie, and a run that reaches the
// cap needs no chain at all (the insertions count on it). True when that
// settles the search.
[[gnu::always_inline]] inline bool MatchFinder::TryNearest(Search& s) const {
    const std::size_t directEnd = std::min(minDistance_ + kDirectDistances, s.pos);
    for (std::size_t d = minDistance_; d < directEnd; ++d) {
        const std::size_t len = MatchLength(s.pos - d, s.pos, s.cap);
        if (len > s.best) {
            s.best = len;
            s.bestFrom = s.pos - d;
            if (len == s.cap) return true;
        }
    }
    return false;
}

// Walks a chain from its head, nearest first, until a candidate reaches stop
// or, where budgeted, budget candidates were walked; false when the budget
// ran out first. Only a candidate that also matches at index best can be
// longer, which one byte tells.
template <bool budgeted>
[[gnu::always_inline]] inline bool MatchFinder::Walk(Search& s, Head head, const std::uint16_t* ring, std::size_t stop,
                                                     std::size_t budget, std::size_t& steps) const {
    const std::uint8_t* const data = data_;
    std::size_t from = Start(head, s.pos);
    // Only the head can be that near: the chains go down.
    if (from == s.skipped) from = Next(ring, from);
    std::uint8_t next = data[s.pos + s.best];
    for (; from >= s.lowest; from = Next(ring, from)) {
        if constexpr (budgeted)
            if (steps == budget) return false;
        ++steps;
        if (data[from + s.best] != next) continue;
        const std::size_t len = MatchLength(from, s.pos, s.cap);
        if (len > s.best) {
            s.best = len;
            s.bestFrom = from;
            if (len >= stop) return true;
            next = data[s.pos + s.best];
        }
    }
    return true;
}

// The fast path's levels, in the order of their tables: the 8-byte one
// settles the searches of long matches, the 4-byte one most others, and the
// 3-byte chain gives the nearest candidate (see match_finder.h). With levels
// of 5 or 6 bytes in between, or 11 or 12 in place of 8, tiles took longer:
// the insertions cost more than the walks saved.
constexpr std::array<std::size_t, 3> kFastPrefixes{8, 4, 3};
// FastFind leaves the lengths 3 and, after the 4-byte walk, 4 to the nearest
// candidate: the two short levels have to be those.
static_assert(kFastPrefixes[1] == 4 && kFastPrefixes[2] == 3 && kFastPrefixes[0] <= 8, "one masked word per prefix");

// Walks of the fast path that meet more than this many candidates per
// position over fewer than kGapPeriod positions hand the searches to the
// levels (see above).
constexpr std::size_t kFastStepsPerByte = 4;
// One search that meets more hands them over at once: runs of one byte, where
// a search that opens a short run meets every earlier run. Those of tiles and
// text stay far below it.
constexpr std::size_t kFastStepsPerSearch = 1024;

// Walk for the fast path, where all 18 bytes lie before the end: each
// candidate measured in full without a branch on its bytes, since the
// branches of a byte test and of MatchLength, mispredicted, cost the walks
// of tiles more than the loads.
[[gnu::always_inline]] inline void MatchFinder::FastWalk(const std::uint8_t* data, std::size_t pos,
                                                        std::size_t lowest, std::size_t skipped, Head head,
                                                        const std::uint16_t* ring, std::size_t stop,
                                                        std::size_t& best, std::size_t& bestFrom,
                                                        std::size_t& steps) {
    std::size_t from = Start(head, pos);
    if (from == skipped) from = Next(ring, from);
    const std::uint64_t a0 = Load64(data + pos), a1 = Load64(data + pos + 8);
    const std::uint32_t a2 = Load16(data + pos + 16) | 0x10000u;  // the bit past the cap ends a full match
    std::size_t b = best, bFrom = bestFrom;
    for (; from >= lowest; from = Next(ring, from)) {
        ++steps;
        const std::uint64_t x = Load64(data + from) ^ a0, y = Load64(data + from + 8) ^ a1;
        const std::uint32_t z = Load16(data + from + 16) ^ a2;
        const std::size_t len = x != 0   ? static_cast<std::size_t>(std::countr_zero(x)) >> 3
                                : y != 0 ? 8 + (static_cast<std::size_t>(std::countr_zero(y)) >> 3)
                                         : 16 + (static_cast<std::size_t>(std::countr_zero(z)) >> 3);
        const bool longer = len > b;
        b = longer ? len : b;
        bFrom = longer ? from : bFrom;
        if (b >= stop) break;
    }
    best = b;
    bestFrom = bFrom;
}

// The fast path's searches (see match_finder.h) from pos on, one after
// another in one loop, each block into the sink as it is found, while
// pos < stop, count (the blocks left) is not 0 and the fast path stays on.
// The finder's state is held in locals: in fields, the compiler would load
// it afresh at every search.
template <std::size_t minDistance, std::size_t minLength, class Sink>
[[gnu::always_inline]] inline void MatchFinder::FastMany(std::size_t& pos, std::size_t stop, std::size_t& count,
                                                        Sink& sink) {
    const std::uint8_t* const data = data_;
    Head* const h8 = fastHead_[0];
    Head* const h4 = fastHead_[1];
    Head* const h3 = fastHead_[2];
    std::uint16_t* const ring = fastRing_;
    const int shift = fastShift_;
    const std::uint64_t mul = multiplier_[0];
    // As few values as may be carried from one search to the next (the
    // options are constants here): where the compiler keeps one of them in
    // memory, as it did a count of blocks and a flag, a search that the
    // nearest distance settles (runs) waits for the store and the load of
    // each.
    std::size_t p = pos, inserted = fastInserted_, walked = fastSteps_, left = count;
    Sink out = sink;  // in locals too, as the sink's stores may alias its fields
    while (p < stop && left != 0) {
        --left;
        // The nearest distance first: it wins every tie, and a run that
        // reaches the cap needs no chain at all (the insertions count on it).
        std::size_t best = 0, bestFrom = 0;
        if (minDistance < p) {
            const std::uint8_t* const a = data + p - minDistance;
            const std::uint8_t* const b = data + p;
            std::uint64_t x = Load64(a) ^ Load64(b);
            std::size_t len;
            if (x != 0) {
                len = static_cast<std::size_t>(std::countr_zero(x)) >> 3;
            } else if (x = Load64(a + 8) ^ Load64(b + 8); x != 0) {
                len = 8 + (static_cast<std::size_t>(std::countr_zero(x)) >> 3);
            } else if (const unsigned y = Load16(a + 16) ^ Load16(b + 16); y != 0) {
                len = 16 + (static_cast<std::size_t>(std::countr_zero(y)) >> 3);
            } else {
                // A constant, not a count of bytes: on a run, the next
                // search's position then follows from predicted branches,
                // without waiting for these loads.
                len = kMaxLzLength;
            }
            bestFrom = p - minDistance;
            best = len;
        }
        if (best < kMaxLzLength) {
            const std::size_t lowest = p > kMaxLzDistance ? p - kMaxLzDistance : 1;
            const std::size_t skipped = minDistance == 2 ? p - 1 : p;
            // The search's three heads are asked for first, so that their
            // cache lines (the tables are too large for the first-level
            // cache) come in while the insertions run: each search waits for
            // them at the end of a chain of loads from the previous answer on.
            const std::uint64_t w0 = Load64(data + p);
            Head* const slot8 = &h8[(w0 & LowBytes(kFastPrefixes[0])) * mul >> shift];
            Head* const slot4 = &h4[(w0 & LowBytes(kFastPrefixes[1])) * mul >> shift];
            Head* const slot3 = &h3[(w0 & LowBytes(3)) * mul >> shift];
            __builtin_prefetch(slot8);
            __builtin_prefetch(slot4);
            __builtin_prefetch(slot3);
            // Every position before p goes into the three chains at once, as
            // in InsertUpTo (runs of 20 bytes left out likewise), so that one
            // load of the position's word serves all three.
            fastUsed_ = true;
            for (std::size_t q = std::max(inserted, lowest); q < p; ++q) {
                const std::uint64_t v = Load64(data + q);
                if (Load64(data + q + 1) == v && Load64(data + q + 8) == v && Load32(data + q + 16) == (v & 0xFFFFFFFF))
                    continue;
                const auto slot = static_cast<std::size_t>(q & (kRing - 1));
                Link(h8[(v & LowBytes(kFastPrefixes[0])) * mul >> shift], ring[slot], q);
                Link(h4[(v & LowBytes(kFastPrefixes[1])) * mul >> shift], ring[kRing + slot], q);
                Link(h3[(v & LowBytes(3)) * mul >> shift], ring[2 * kRing + slot], q);
            }
            inserted = std::max(inserted, p);
            // All three heads at once, before the first walk: loaded one after
            // the other's walk, each would wait for its cache line in turn.
            const Head head8 = *slot8, head4 = *slot4, head3 = *slot3;
            std::size_t steps = 0;
            // The nearest candidate of 3 bytes or more first. None: no match.
            // Its length m, nearest of its length as nothing nearer reaches 3,
            // is carried through the longer levels, so that the 3-byte chain
            // is never walked further.
            if (best < 3) FastWalk(data, p, lowest, skipped, head3, ring + 2 * kRing, 3, best, bestFrom, steps);
            if (best >= 3 && best < kMaxLzLength) {
                const std::size_t m = best, carriedFrom = bestFrom;
                FastWalk(data, p, lowest, skipped, head8, ring, kMaxLzLength, best, bestFrom, steps);
                if (best < kFastPrefixes[0]) {
                    best = m;
                    bestFrom = carriedFrom;
                    // Anything it keeps is longer than m, so at least 4: no
                    // collision.
                    if (m + 1 < kFastPrefixes[0])
                        FastWalk(data, p, lowest, skipped, head4, ring + kRing, kFastPrefixes[0] - 1, best, bestFrom,
                                 steps);
                }
            }
            // Counted per period only once the count passes the budget of
            // one, so that most searches pay an addition and a test.
            walked += steps;
            if (walked > kFastStepsPerByte * kGapPeriod || steps > kFastStepsPerSearch) [[unlikely]] {
                fastSteps_ = walked;
                fastInserted_ = inserted;
                FastCount(p, steps);
                walked = fastSteps_;
                if (!fast_) stop = 0;  // the levels take over after this search
            }
        }
        // A literal moves on by a constant, on a branch of its own: the next
        // search's position then follows from a predicted branch, without
        // waiting for the walks.
        if (best >= minLength) {
            out.Block(LzMatch{static_cast<std::uint32_t>(best), static_cast<std::uint32_t>(p - bestFrom)}, p);
            p += best;
        } else {
            out.Block(LzMatch{}, p);
            ++p;
        }
    }
    sink = out;
    pos = p;
    count = left;
    fastInserted_ = inserted;
    fastSteps_ = walked;
}

// Past the budget of one period: a new period, or the levels take over.
void MatchFinder::FastCount(std::size_t pos, std::size_t steps) {
    if (steps <= kFastStepsPerSearch && pos - fastPeriodStart_ >= kGapPeriod) {
        fastSteps_ = 0;
        fastPeriodStart_ = pos;
        return;
    }
    fast_ = false;
    fastSpan_ = NextSpan(fastSpan_);
    fastOffUntil_ = pos + fastSpan_;
    levelsLast_ = pos;
}

// In the long mode the groups usually stand at one mark: one pass then
// inserts them all, loading each position's prefix once.
[[gnu::always_inline]] inline void MatchFinder::InsertTogether(std::size_t pos) {
    if (!longPrefixes_ || inserted_[kShort] != inserted_[kCoarse]) return;
    if (levels_ == (kGroupLevels[kShort] | kGroupLevels[kCoarse])) {
        InsertUpTo<0, 2, 8>(pos, inserted_[kShort]);
        inserted_[kCoarse] = inserted_[kShort];
    } else if (levels_ == (kGroupLevels[kShort] | kGroupLevels[kCoarse] | kGroupLevels[kGap4]) &&
               inserted_[kGap4] == inserted_[kShort] && pos < gapUntil_[kGap4]) {
        InsertUpTo<0, 1, 2, 8>(pos, inserted_[kShort]);
        inserted_[kCoarse] = inserted_[kGap4] = inserted_[kShort];
    }
}

// The shortest prefix's chain holds every acceptable candidate: walked whole
// it gives the answer alone. That settles incompressible data at once,
// without the longer prefixes. Past a few candidates they take over, and stay
// in use (inserted along in one pass, no probe first) until a search finds
// nothing, or nothing that a longer prefix holds. True when the walk settles
// the search; otherwise a best below 3 is no candidate at all, and one of 3
// or more is the nearest of its length (nothing nearer was skipped).
[[gnu::always_inline]] inline bool MatchFinder::WalkShortChain(Search& s, const Prefix& prefix) {
    const auto walkShort = [&](std::size_t budget, std::size_t& steps) {
        return Walk<true>(s, head_[Hash(prefix, 0)], ring_, s.cap, budget, steps);
    };
    if (!longPrefixes_ && !wide_) {
        std::size_t steps = 0;
        if (walkShort(kShortChainBudget, steps)) return true;
        if (s.best < 3) s.best = 0;
        EnterLong(s.pos);
    }
    if (wide_ || (longPrefixes_ && ++sinceSample_ >= sampleEvery_)) {
        const bool sample = longPrefixes_;
        if (sample) MeasureLong(s.pos);
        std::size_t steps = 0;
        const bool ended = walkShort(wideBudget_, steps);
        JudgeWideWalk(s.pos, steps, ended, sample);
        if (ended) return true;
        if (s.best < 3) s.best = 0;
        if (!longPrefixes_) EnterLong(s.pos);
    }
    return false;
}

// The levels above the shortest that are in use, up to pos; gaps whose time
// is over leave.
[[gnu::always_inline]] inline void MatchFinder::InsertLevelsInUse(std::size_t pos) {
    InsertGroup(kCoarse, pos);
    if ((levels_ & ~(kGroupLevels[kShort] | kGroupLevels[kCoarse])) == 0) return;
    for (const Group gap : {kGap4, kGap10, kGap18}) {
        if ((levels_ & kGroupLevels[gap]) == 0) continue;
        if (pos >= gapUntil_[gap])
            levels_ &= ~kGroupLevels[gap];
        else
            InsertGroup(gap, pos);
    }
}

// The levels from the longest usable one down. The best so far is the
// nearest of its length: it may pass from level to level, as it wins every
// tie. A chain's best may not, since a collision of a longer prefix can hide a
// nearer candidate of the same length. A level that ends below its prefix
// length proves that no candidate reaches it, which caps the walks of the
// levels below.
[[gnu::always_inline]] inline void MatchFinder::WalkLevels(Search& s, const Prefix& prefix) {
    std::uint32_t oneBit = 0;
    if (s.pos < oneUntil_) {
        InsertOne(s.pos);
        oneBit = std::uint32_t{1} << oneLevel_;
    }
    const std::size_t carriedBest = s.best, carriedFrom = s.bestFrom;
    std::size_t limit = s.cap;
    for (std::uint32_t m = (levels_ | oneBit) & ((std::uint32_t{1} << (s.cap - 2)) - 1); m != 0;) {
        const auto level = static_cast<std::size_t>(31 - std::countl_zero(m));
        m &= ~(std::uint32_t{1} << level);
        const std::size_t k = level + 3;
        if (k > limit) continue;
        s.best = carriedBest;
        s.bestFrom = carriedFrom;
        if (s.best >= limit) break;
        std::size_t steps = 0;
        Walk<false>(s, walkHead_[level][Mix(prefix, level) >> shift_[level]], walkRing_[level], limit, 0, steps);
        longSteps_ += 2 + steps;
        if (steps > 2) {
            CountGapWalk(level, steps, s.pos, s.best);
            if (steps > 8 && OpensRun(prefix.word)) CountRunWalk(steps, s.pos);
        }
        // Every candidate at least k long was in this chain; a carried best of
        // k - 1 is also final, as it wins the ties.
        if (s.best >= k || (s.best + 1 == k && s.bestFrom == carriedFrom)) break;
        limit = k - 1;
    }
}

template <class Sink>
[[gnu::always_inline]] inline void MatchFinder::FastManyOf(std::size_t& pos, std::size_t stop, std::size_t& count,
                                                          Sink& sink) {
    if (minDistance_ == 1)
        FastMany<1, 3>(pos, stop, count, sink);
    else if (minLength_ == 4)
        FastMany<2, 4>(pos, stop, count, sink);
    else
        FastMany<2, 3>(pos, stop, count, sink);
}

namespace {

struct OneMatch {
    LzMatch match;
    void Block(LzMatch m, std::size_t) { match = m; }
};

}  // namespace

LzMatch MatchFinder::FindFast(std::size_t pos) {
    OneMatch one;
    std::size_t count = 1;
    FastManyOf(pos, pos + 1, count, one);
    return one.match;
}

template <class Sink>
void MatchFinder::FindMany(std::size_t& pos, std::size_t end, std::size_t count, Sink& sink) {
    while (count != 0 && pos < end) {
        if (fast_ && pos < fastEnd_) {
            FastManyOf(pos, std::min(end, fastEnd_), count, sink);
            continue;
        }
        // The levels' searches, the sink in locals meanwhile.
        Sink out = sink;
        std::size_t p = pos, left = count;
        do {
            const LzMatch match = FindLevels(p);
            out.Block(match, p);
            --left;
            if (match.length != 0)
                p += match.length;
            else
                ++p;
        } while (left != 0 && p < end && !(fast_ && p < fastEnd_));
        sink = out;
        pos = p;
        count = left;
    }
}

template void MatchFinder::FindMany(std::size_t&, std::size_t, std::size_t, encoder_detail::BodySink&);
template void MatchFinder::FindMany(std::size_t&, std::size_t, std::size_t, encoder_detail::RunSink&);

LzMatch MatchFinder::FindLevels(std::size_t pos) {
    if (fastHead_[0] != nullptr && pos < fastEnd_) {
        // The levels' time is counted in positions walked: a leap past the
        // window, as between the chunks of a parallel walk, does not count.
        if (const std::size_t gap = pos - levelsLast_; gap > kMaxLzDistance + kMaxLzLength) fastOffUntil_ += gap;
        levelsLast_ = pos;
        if (pos >= fastOffUntil_) {
            fast_ = true;
            fastSteps_ = 0;
            fastPeriodStart_ = pos;
            return FindFast(pos);
        }
    }
    Search s{pos, std::min(kMaxLzLength, size_ - pos)};
    if (s.cap < minLength_) return {};
    if (TryNearest(s)) return s.Answer();
    s.lowest = pos > kMaxLzDistance ? pos - kMaxLzDistance : 1;
    s.skipped = minDistance_ == 2 ? pos - 1 : pos;
    const auto settled = [&s, this] { return s.best >= minLength_ ? s.Answer() : LzMatch{}; };
    const Prefix prefix = LoadPrefix(pos);

    if (pos < runsUntil_ && OpensRun(prefix.word)) {
        const RunSearch run = SearchRun(pos, s.cap, s.lowest, prefix, s.best, s.bestFrom);
        s.best = run.best;
        s.bestFrom = run.from;
        if (run.settled) return settled();
    }
    InsertTogether(pos);
    InsertGroup(kShort, pos);
    if (WalkShortChain(s, prefix)) return settled();
    InsertLevelsInUse(pos);
    WalkLevels(s, prefix);
    if (s.best < minLength_) {
        longPrefixes_ = false;
        return {};
    }
    // Below the 5-byte level the long mode has walked three chains, the
    // 3-byte one whole, for what the 3-byte walk alone finds; where such
    // answers are common (tiles, short strings repeated), searches do better
    // to try that walk first again.
    constexpr auto kShortestCoarse = static_cast<std::size_t>(std::countr_zero(kGroupLevels[kCoarse])) + 3;
    if (s.best < kShortestCoarse) longPrefixes_ = false;
    return s.Answer();
}

void MatchFinder::InsertOne(std::size_t end) {
    std::size_t pos = std::max(oneInserted_, end > kMaxLzDistance ? end - kMaxLzDistance : std::size_t{1});
    oneInserted_ = std::max(oneInserted_, end);
    oneUsed_ = true;
    const std::size_t k = oneLevel_ + 3;
    // In locals, as in InsertUpTo: the stores could alias the fields.
    const std::uint8_t* const data = data_;
    Head* const heads = oneHead_;
    std::uint16_t* const ring = oneRing_;
    const int shift = shift_[1];
    const std::uint64_t m0 = multiplier_[0], m1 = multiplier_[1], m2 = multiplier_[2];
    const std::uint64_t mask0 = LowBytes(k), mask1 = k > 8 ? LowBytes(k - 8) : 0, mask2 = k > 16 ? LowBytes(k - 16) : 0;
    for (const std::size_t bulkEnd = std::min(end, wholeEnd_); pos < bulkEnd; ++pos) {
        const std::uint64_t mixed = (Load64(data + pos) & mask0) * m0 + (Load64(data + pos + 8) & mask1) * m1 +
                                    (Load16(data + pos + 16) & mask2) * m2;
        Link(heads[mixed >> shift], ring[pos & (kRing - 1)], pos);
    }
    // A prefix that passes the input's end is no candidate.
    for (; pos < end && pos + k <= size_; ++pos)
        Link(heads[Mix(LoadPrefix(pos), oneLevel_) >> shift], ring[pos & (kRing - 1)], pos);
}

void MatchFinder::CountRunWalk(std::size_t steps, std::size_t pos) {
    if (pos < runsUntil_) return;  // searched as runs already, where it could
    if (pos - runPeriodStart_ >= kGapPeriod) {
        runSteps_ = 0;
        runPeriodStart_ = pos;
    }
    runSteps_ += steps;
    if (runSteps_ <= kRunWalksPerByte * kGapPeriod) return;
    runSpan_ = NextSpan(runSpan_);
    runsUntil_ = pos + runSpan_;
    runSteps_ = 0;
}

}  // namespace korvane

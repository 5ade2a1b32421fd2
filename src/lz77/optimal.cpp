// The optimal LZ77 encoder: the smallest stream body under the format's
// limits (lz77/format.h).
//
// Why a shortest path over positions is exact here: every reference costs
// two bytes whatever its distance and length, and a match of length L at
// distance d is also one of every shorter length at the same distance. So at
// position p all that matters is reach(p), the longest match over the allowed
// distances (capped at 18 and at the input's end): a reference may take any
// length from the shortest allowed up to reach(p). The only cost that is not
// local is the flag byte, one per group of eight blocks, which a block pays
// when it opens a group; so the state is (position, blocks so far mod 8) and
// the cost of the rest from that state is
//   g(p, k) = [k = 0] + min(1 + g(p + 1, k + 1 mod 8),
//                           2 + min over L of g(p + L, k + 1 mod 8)),
// with g(N, k) = 0, solved from the end backwards. The eight values of a
// position are the lanes of one 16-bit vector, so that the least over the
// references is a few vector minimums (over runs of a power of two), and the
// walk forward picks the blocks along them.
//
// reach(p) comes from exact hash chains, one per prefix length 3 to 18:
// reach(p) >= L exactly when the chain of p's L-byte prefix holds a position
// inside the window, and the newest such position is the first one found
// (a hash collision only costs a comparison). reach(p + 1) >= reach(p) - 1
// at the same distance, so the search at p + 1 starts from there and climbs
// the chains one length at a time: on tile data fewer than one chain lookup
// per position. The chains of a group of lengths are filled together, which
// reads a position's words once. Positions join the chains only once they
// are far enough behind to be a source (distance 2 and up without distance
// 1), so the newest entry of a chain is always usable. The search starts
// afresh, with no last match, at every 64 KiB: these stretches' bounds are
// fixed, so the body is the same on every machine. On several threads it
// runs in parts, each started from a guess that is then settled (see
// OptimalPack), with the costs following them from the end; the walk reads
// the costs as 16-bit keys, mod 256, worked out again segment by segment
// from states the pass kept.
#include "lz77/optimal.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <exception>
#include <mutex>
#include <memory>
#include <optional>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <span>
#include <functional>
#include <system_error>
#include <thread>

#include "io/page_buffer.h"
#include "threads/thread_count.h"
#include "threads/worker_threads.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvane {

namespace {

constexpr std::size_t kWindow = 4096;  // every displacement field value
constexpr std::size_t kMaxLength = 18;
constexpr std::size_t kShortest = 3;
// The prefix lengths that have chains of their own. A search for a length
// without one would walk the chain of the next shorter one: fewer chains
// insert less but walk more, which measured slower on tile data.
constexpr std::array<std::size_t, 16> kLevelLength{3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
constexpr std::size_t kLevels = kLevelLength.size();
static_assert(kLevelLength.front() == kShortest);
constexpr std::array<std::size_t, kMaxLength + 1> kLevelFor = [] {
    std::array<std::size_t, kMaxLength + 1> level{};
    for (std::size_t length = kShortest, l = 0; length <= kMaxLength; ++length) {
        if (l + 1 < kLevels && kLevelLength[l + 1] <= length) ++l;
        level[length] = l;
    }
    return level;
}();
constexpr int kHashBits = 13;
constexpr std::size_t kPad = 24;  // zero bytes after the input, so words can always be read

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

inline std::uint64_t Load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (!kLittleEndian) v = __builtin_bswap64(v);
    return v;
}

constexpr std::uint64_t LowBytes(std::size_t count) {
    return count >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * count)) - 1;
}

// Length of the common prefix of a and b, up to 18 bytes (bytes past the
// input's end are the zero padding; callers cap the result).
inline std::size_t CommonLength(const std::uint8_t* a, const std::uint8_t* b) {
    std::uint64_t x = Load64(a) ^ Load64(b);
    if (x != 0) return static_cast<std::size_t>(std::countr_zero(x)) >> 3;
    x = Load64(a + 8) ^ Load64(b + 8);
    if (x != 0) return 8 + (static_cast<std::size_t>(std::countr_zero(x)) >> 3);
    x = (Load64(a + 16) ^ Load64(b + 16)) & 0xFFFF;
    if (x != 0) return 16 + (static_cast<std::size_t>(std::countr_zero(x)) >> 3);
    return kMaxLength;
}

struct PrefixMasks {
    std::uint64_t word[3];
};

// The masks that keep the first length bytes of three little-endian words.
constexpr PrefixMasks MasksFor(std::size_t length) {
    return {LowBytes(length), length > 8 ? LowBytes(length - 8) : 0, length > 16 ? LowBytes(length - 16) : 0};
}

// words: how many of the three words the prefix touches (1 to 3).
template <int words = 3>
inline std::size_t HashPrefix(const std::uint8_t* p, const PrefixMasks& m) {
    std::uint64_t mixed = (Load64(p) & m.word[0]) * 0x9E3779B97F4A7C15ull;
    if constexpr (words > 1) mixed ^= (Load64(p + 8) & m.word[1]) * 0xC2B2AE3D27D4EB4Full;
    if constexpr (words > 2) mixed ^= (Load64(p + 16) & m.word[2]) * 0x165667B19E3779F9ull;
    return static_cast<std::size_t>(mixed >> (64 - kHashBits));
}

// Exact chains of positions by their prefix of each length 3 to 18.
//
// A level is brought up to date only when a search asks it something, in one
// pass over the positions since (those still in the window), together with
// the levels of its group (CatchUp); a group that no search needs costs
// nothing.
//
// Entries keep only the low 16 bits of a position, which halves the tables.
// An entry older than that decodes to a wrong position; that is harmless:
// every candidate is measured before it counts, and the true entries of the
// window all come before any such entry in their chain, since a chain runs
// from the newest position back. A walk only ever moves back, so it ends even
// on such entries.
// The tables are not cleared between uses: an entry left from another
// stretch is as harmless as an old one, since every position of the window
// that shares a prefix is in its chain ahead of it.
// Apart in the cache from those of other threads.
class alignas(64) PrefixChains {
public:
    static constexpr std::size_t kTableWords = (kLevels << kHashBits) + kLevels * kWindow;

    // tables: kTableWords of any content, the chains' alone.
    PrefixChains(const std::uint8_t* data, std::size_t n, std::size_t minDistance, std::uint16_t* tables)
        : data_(data), n_(n), minDistance_(minDistance), head_(tables), prev_(tables + (kLevels << kHashBits)) {
        inserted_.fill(0);
    }

    // Back to fresh, for a stretch below those served.
    void Clear() { inserted_.fill(0); }
    std::uint16_t* Tables() const { return head_; }

    // The newest source of at least length bytes for pos, at a distance from
    // the smallest to 4096; its common length (capped) goes to len.
    // Requires minDistance <= pos, kShortest <= length <= cap <= n - pos.
    bool Find(std::size_t pos, std::size_t length, std::size_t cap, std::size_t& len, std::size_t& from) {
        const std::size_t level = kLevelFor[length];
        const std::size_t last = pos - minDistance_;  // the newest source
        const std::size_t lowest = pos > kWindow ? pos - kWindow : 0;
        CatchUp(level, last + 1, lowest);
        const std::uint16_t* head = head_ + (level << kHashBits);
        const std::uint16_t* prev = prev_ + level * kWindow;
        std::size_t entry = head[HashPrefix(data_ + pos, kMasks[level])];
        std::size_t bound = last + 1;  // candidates lie below it
        for (;;) {
            const std::size_t j = pos - ((pos - entry) & 0xFFFF);
            if (j >= bound || j < lowest) return false;
            const std::size_t l = std::min(cap, CommonLength(data_ + j, data_ + pos));
            if (l >= length) {
                len = l;
                from = j;
                return true;
            }
            bound = j;
            entry = prev[j & (kWindow - 1)];
        }
    }

private:
    static constexpr std::array<PrefixMasks, kLevels> kMasks = [] {
        std::array<PrefixMasks, kLevels> masks{};
        for (std::size_t level = 0; level < kLevels; ++level) masks[level] = MasksFor(kLevelLength[level]);
        return masks;
    }();

    // Levels are brought up to date in groups that read the same words, so
    // that a position's words are loaded, and their shared products taken,
    // once for the group: the lengths 3 and 4 (which alone most searches of
    // data with few matches ask for), 5 to 8, 9 to 16, and 17 and 18.
    struct Group {
        std::size_t first, count;
    };
    static constexpr std::array<Group, 4> kGroups{{{0, 2}, {2, 4}, {6, 8}, {14, 2}}};
    static constexpr std::array<std::size_t, kLevels> kGroupOf{0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3};

    // Inserts the positions below end into the chains of level's group,
    // skipping those below lowest, which no search can reach any more.
    void CatchUp(std::size_t level, std::size_t end, std::size_t lowest) {
        const std::size_t group = kGroupOf[level];
        // A prefix that would pass the input's end is never asked for; those
        // of a group's longer lengths that do are read in the padding.
        end = std::min(end, n_ + 1 - kLevelLength[kGroups[group].first]);
        std::size_t j = std::max(inserted_[group], lowest);
        if (j >= end) return;
        inserted_[group] = end;
        switch (group) {
            case 0: Insert<1, 0, 2>(j, end); break;
            case 1: Insert<1, 2, 4>(j, end); break;
            case 2: Insert<2, 6, 8>(j, end); break;
            default: Insert<3, 14, 2>(j, end); break;
        }
    }

    // The same hash as HashPrefix, with the products of whole words shared.
    template <int words, std::size_t first, std::size_t count>
    void Insert(std::size_t j, std::size_t end) {
        static_assert(kGroups[kGroupOf[first]].first == first && kGroups[kGroupOf[first]].count == count);
        for (; j < end; ++j) {
            const std::uint8_t* p = data_ + j;
            const std::uint64_t w0 = Load64(p);
            std::uint64_t shared = 0, last = w0;
            if constexpr (words == 2) {
                shared = w0 * 0x9E3779B97F4A7C15ull;
                last = Load64(p + 8);
            } else if constexpr (words == 3) {
                shared = w0 * 0x9E3779B97F4A7C15ull ^ Load64(p + 8) * 0xC2B2AE3D27D4EB4Full;
                last = Load64(p + 16);
            }
            constexpr std::uint64_t kFactor = words == 1   ? 0x9E3779B97F4A7C15ull
                                              : words == 2 ? 0xC2B2AE3D27D4EB4Full
                                                           : 0x165667B19E3779F9ull;
            for (std::size_t level = first; level < first + count; ++level) {
                const std::uint64_t mixed = shared ^ (last & kMasks[level].word[words - 1]) * kFactor;
                std::uint16_t& slot = head_[(level << kHashBits) + static_cast<std::size_t>(mixed >> (64 - kHashBits))];
                prev_[level * kWindow + (j & (kWindow - 1))] = slot;
                slot = static_cast<std::uint16_t>(j);
            }
        }
    }

    const std::uint8_t* data_;
    std::size_t n_;
    std::size_t minDistance_;
    std::array<std::size_t, kGroups.size()> inserted_;  // positions below are in the group's chains or gone
    std::uint16_t* head_;  // kLevels tables of 1 << kHashBits
    std::uint16_t* prev_;  // kLevels rings of kWindow
};

// Writes a zero in every page of memory, which is zero already.
void TouchPages(std::span<std::uint8_t> memory) {
    for (std::size_t at = 0; at < memory.size(); at += 4096) memory[at] = 0;
}

// reach and a distance giving it, for every position, in 2 bytes and a bit:
// a position with a reach of 3 or more holds (reach - 3) << 12 | (distance
// - 1), and its bit says so.
class MatchTable {
public:
    // Straight from the system, zeroed, in large pages where it gives them:
    // the threads that search fault in their own parts, and no one zeroes it
    // first.
    explicit MatchTable(std::size_t n)
        : words_((n + 63) / 64),
          memory_(n * sizeof(std::uint16_t) + words_ * sizeof(std::uint64_t)),
          has_(reinterpret_cast<std::uint64_t*>(memory_.bytes().data())),
          match_(reinterpret_cast<std::uint16_t*>(memory_.bytes().data() + words_ * sizeof(std::uint64_t))) {}

    void TouchPages() { korvane::TouchPages(memory_.bytes()); }

    // Stores from several threads are safe where they write positions of
    // different 64-position words. A store over an entry that holds the same
    // reach (a settled distance, see OptimalPack) may meet loads of it: the
    // entry is one atomic, and the bits are not written again.
    void Store(std::size_t pos, std::size_t reach, std::size_t distance) {
        if (reach < kShortest) return;
        std::atomic_ref(match_[pos])
            .store(static_cast<std::uint16_t>((reach - kShortest) << 12 | (distance - 1)), std::memory_order_relaxed);
        const std::uint64_t bit = std::uint64_t{1} << (pos % 64);
        if ((has_[pos / 64] & bit) == 0) has_[pos / 64] |= bit;
    }
    std::size_t Reach(std::size_t pos) const {
        return (has_[pos / 64] >> (pos % 64) & 1) != 0 ? (Entry(pos) >> 12) + kShortest : 0;
    }
    // Requires Reach(pos) != 0.
    std::size_t Distance(std::size_t pos) const { return (Entry(pos) & 0xFFF) + 1u; }
    // Whether pos holds a reach of 3 or more, and distance with it.
    bool Holds(std::size_t pos, std::size_t reach, std::size_t distance) const {
        return reach >= kShortest && Reach(pos) == reach && Distance(pos) == distance;
    }
    // Asks for the entries of pos to be fetched: a pass that follows the
    // search reads them from the caches of the threads that wrote them.
    void Prefetch(std::size_t pos) const {
        __builtin_prefetch(match_ + pos);
        __builtin_prefetch(has_ + pos / 64);
    }

private:
    std::uint16_t Entry(std::size_t pos) const {
        return std::atomic_ref(match_[pos]).load(std::memory_order_relaxed);
    }

    std::size_t words_;
    PageBuffer memory_;
    std::uint64_t* has_;
    std::uint16_t* match_;
};

// The last position's match, which a search starts from.
struct Carry {
    std::size_t length = 0, distance = 0;
};

// Finds reach (0 to 18) and a distance giving it for the positions from
// begin to end of data, a buffer of n bytes followed by kPad readable ones,
// and stores them at table position offset + p, starting from carry and
// leaving there the last position's. chains must be fresh or have served only
// positions before begin. With settle, it stops at the first position whose
// answer, of 3 bytes or more, the table holds already, and says so: from
// there on the search goes as before.
//
// Only the distance depends on carry, never the reach: a climb, once it finds
// a source, ends at the newest one of the longest match, whatever it started
// from.
bool FindReach(PrefixChains& chains, const std::uint8_t* data, std::size_t n, std::size_t begin, std::size_t end,
               std::size_t minDistance, Carry& carry, MatchTable& table, std::size_t offset, bool settle) {
    std::size_t cur = carry.length, curDistance = carry.distance;
    for (std::size_t pos = begin; pos < end; ++pos) {
        if (pos + offset < minDistance) {
            cur = curDistance = 0;
            continue;
        }
        const std::size_t cap = std::min(kMaxLength, n - pos);
        // What the last position's match leaves, and the nearest source,
        // which settles runs of one byte (or two) at once.
        std::size_t len = 0, dist = 0;
        if (cur > 1) {
            len = std::min(cap, CommonLength(data + pos - curDistance, data + pos));
            dist = curDistance;
        }
        if (len < cap) {
            const std::size_t l = std::min(cap, CommonLength(data + pos - minDistance, data + pos));
            if (l > len) len = l, dist = minDistance;
        }
        // Climb: is there a source of at least len + 1 bytes?
        for (std::size_t want = std::max(len + 1, kShortest); want <= cap; want = std::max(len + 1, kShortest)) {
            std::size_t l = 0, from = 0;
            if (!chains.Find(pos, want, cap, l, from)) break;
            len = l;
            dist = pos - from;
        }
        if (settle && table.Holds(pos + offset, len, dist)) return true;
        table.Store(pos + offset, len, dist);
        cur = len;
        curDistance = dist;
    }
    carry = {cur, curDistance};
    return false;
}

// FindReach over positions begin to end of the input, which is not padded:
// the last positions, whose reads would pass its end, are searched in a
// padded copy of them and the window before them.
bool FindReachOfRange(PrefixChains& chains, std::span<const std::uint8_t> input, std::size_t begin,
                      std::size_t end, std::size_t minDistance, Carry& carry, MatchTable& table, bool settle) {
    const std::size_t n = input.size();
    const std::size_t safeEnd = n > kPad ? n - kPad : 0;
    if (begin < safeEnd &&
        FindReach(chains, input.data(), n, begin, std::min(end, safeEnd), minDistance, carry, table, 0, settle))
        return true;
    if (end <= safeEnd) return false;
    const std::size_t from = std::max(begin, safeEnd);
    const std::size_t copied = from > kWindow ? from - kWindow : 0;
    // At most the window and kPad bytes, then the padding: on the stack, as a
    // worker thread that calls the allocator gets an arena of its own.
    std::array<std::uint8_t, kWindow + 2 * kPad> tail{};
    std::copy(input.begin() + static_cast<std::ptrdiff_t>(copied), input.end(), tail.begin());
    // Its answers are those of chains over the whole input: they hold every
    // position of the window, and a search asks only for the newest source.
    // They take the tables of chains, which serve no more.
    PrefixChains tailChains(tail.data(), n - copied, minDistance, chains.Tables());
    chains.Clear();
    return FindReach(tailChains, tail.data(), n - copied, from - copied, end - copied, minDistance, carry, table,
                     copied, settle);
}

// The costs of a position for k = 0 to 7 in the lanes of a vector (two
// 64-bit words of a general register set where there is nothing wider), so
// that the least of two rows, lane by lane, is one instruction. Within a
// segment's pass they lie within 16 bits of where it started.
using CostRow = std::int16_t __attribute__((vector_size(16)));

inline CostRow Least(CostRow x, CostRow y) { return x < y ? x : y; }

// Lane k takes lane k + 1, lane 7 lane 0.
inline CostRow RotateDown(CostRow x) {
#if defined(__SSE2__)
    const __m128i v = reinterpret_cast<__m128i>(x);
    return reinterpret_cast<CostRow>(_mm_or_si128(_mm_srli_si128(v, 2), _mm_slli_si128(v, 14)));
#else
    return __builtin_shufflevector(x, x, 1, 2, 3, 4, 5, 6, 7, 0);
#endif
}

// A row as the key base << 8 | mask, base the least cost biased by 2^15,
// mask the lanes a byte above it: one parse serves all eight k with at most
// one flag byte more or less, so the lanes lie within one of each other.
inline std::uint32_t KeyOf(CostRow row) {
    int least;
    unsigned above;
#if defined(__SSE2__)
    const __m128i v = reinterpret_cast<__m128i>(row);
    __m128i m = _mm_min_epi16(v, _mm_shuffle_epi32(v, 0x4E));
    m = _mm_min_epi16(m, _mm_shuffle_epi32(m, 0xB1));
    m = _mm_min_epi16(m, _mm_shufflelo_epi16(m, 0xB1));
    least = static_cast<std::int16_t>(_mm_cvtsi128_si32(m));
    const __m128i greater = _mm_cmpgt_epi16(v, _mm_set1_epi16(static_cast<std::int16_t>(least)));
    above = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(greater, greater))) & 0xFF;
#else
    least = row[0];
    for (int k = 1; k < 8; ++k) least = std::min(least, int{row[k]});
    above = 0;
    for (int k = 0; k < 8; ++k) above |= (row[k] > least ? 1u : 0u) << k;
#endif
    return static_cast<std::uint32_t>(least + (1 << 15)) << 8 | above;
}

// A row's key in 16 bits: its least cost, raised by lowered, mod 256 and the
// mask. The walk compares costs of rows at most 18 positions apart, which
// differ by less than 128, so their residues tell them apart.
inline std::uint16_t ShortKey(CostRow row, std::int64_t lowered) {
    return static_cast<std::uint16_t>(KeyOf(row) + (static_cast<std::uint32_t>(lowered) << 8));
}

// The costs from the end backwards: g(p, k) in lane k of row p. The least of
// up to 16 rows is that of two overlapping runs of a power of two, kept for
// the last 32 positions. The state is small, so the pass can be taken up
// again from any position where it was kept: the rows themselves are kept
// (Ring), and the runs worked out again from them.
class CostRows {
public:
    static constexpr std::size_t kRing = 32, kRuns = 5;  // runs of 1, 2, 4, 8 and 16 rows
    static_assert(kRing > kMaxLength + 1 && (std::size_t{1} << (kRuns - 1)) == kMaxLength - kShortest + 1);
    using Ring = std::array<CostRow, kRing>;

    CostRows(std::size_t n, std::size_t minLength) : minLength_(minLength) {
        for (auto& run : least_) run.fill(kPast);  // past the end: never asked for
        least_[0][n % kRing] = CostRow{};
        newest_ = CostRow{};
    }

    // From the rows of the positions pos to pos + 31 as Rows gave them.
    CostRows(const Ring& rows, std::size_t pos, std::size_t minLength) : minLength_(minLength) {
        least_[0] = rows;
        newest_ = rows[pos % kRing];
        // Runs that would reach past pos + 31 come out wrong, but no step
        // before pos asks for them.
        for (std::size_t r = 1; r < kRuns; ++r)
            for (std::size_t at = pos; at < pos + kRing; ++at)
                least_[r][at % kRing] =
                    Least(least_[r - 1][at % kRing], least_[r - 1][(at + (std::size_t{1} << (r - 1))) % kRing]);
    }

    // The row of pos, whose reach is longest, once every position after it
    // has had its step.
    CostRow Step(std::size_t pos, std::size_t longest) {
        // The cheapest rest after one more block, by the blocks it leaves:
        // a literal, then any reference.
        CostRow best = newest_ + 1;
        if (longest >= minLength_) {
            const std::size_t first = pos + minLength_, count = longest - minLength_ + 1;
            const auto run = static_cast<std::size_t>(std::bit_width(count | 1)) - 1;  // count >= 1
            const CostRow ref = Least(least_[run][first % kRing],
                                      least_[run][(first + count - (std::size_t{1} << run)) % kRing]);
            best = Least(best, ref + 2);
        }
        // Leaving k + 1 blocks is the row's k, and a block at k = 0 opens a
        // group: rotate, then one more at k = 0.
        const CostRow row = RotateDown(best) + CostRow{1};
        const std::size_t at = pos % kRing;
        least_[0][at] = row;
        least_[1][at] = Least(row, newest_);
        newest_ = row;
        for (std::size_t r = 2; r < kRuns; ++r)
            least_[r][at] = Least(least_[r - 1][at], least_[r - 1][(pos + (std::size_t{1} << (r - 1))) % kRing]);
        return row;
    }

    // The row of a position from the last kRing ones stepped.
    CostRow Row(std::size_t pos) const { return least_[0][pos % kRing]; }
    const Ring& Rows() const { return least_[0]; }

    // Takes less from every cost, to keep them in 16 bits.
    void Lower(std::int16_t less) {
        newest_ -= less;
        for (auto& run : least_)
            for (CostRow& row : run) row -= less;
    }

private:
    static constexpr CostRow kPast = {INT16_MAX, INT16_MAX, INT16_MAX, INT16_MAX,
                                      INT16_MAX, INT16_MAX, INT16_MAX, INT16_MAX};
    std::size_t minLength_;
    CostRow newest_;  // the row last stepped, held apart from the ring to be at hand
    std::array<Ring, kRuns> least_;
};

// The work of PackLZOptimal, spread over threads in two rounds that each
// thread takes part in (the calling thread too):
//  1. the search, and the costs from the end. A stretch's search needs
//     nothing from the one before it (the chains reach back on their own, and
//     the climb may start from nothing), so stretches are searched side by
//     side, taken from the end down, and the calling thread passes over each
//     as soon as it is searched, keeping only the state at the end of every
//     segment: the costs of a position take 4 bytes even as a key, more than
//     all else, and the state is small. (A pass over each part from a state
//     of its own would not do: which of the eight counts of blocks mod 8
//     costs a flag byte more depends on the whole rest, and a pass from a
//     guess does not forget it.) With enough threads the pass, which alone
//     runs in turn, sets the pace; then the search runs in units of a segment
//     instead, so that the pass starts sooner and the threads share the work
//     evenly. A unit that does not start a stretch is searched from no last
//     match, a guess: the reach comes out the same whatever the last match
//     (see FindReach), and the pass needs nothing else, while the distances
//     are settled once the unit before is searched: the search runs again
//     from the true last match until an answer agrees with the one held,
//     after which every answer would (a few positions on any data tried). On
//     one thread the stretches go from the start up instead, so that the
//     chains go on serving, and the pass follows them all, keeping the keys
//     of the first kEarly positions.
//  2. the walk forward, on the calling thread, along costs that the other
//     threads work out again, the same, from those states, a few segments
//     ahead (or that the pass kept).
class OptimalPack {
public:
    OptimalPack(std::span<const std::uint8_t> input, const OptimalPackOptions& options, const ProgressFn& progress)
        : input_(input),
          n_(input.size()),
          minDistance_(options.vram || options.noZero ? 2 : 1),
          minLength_(options.noZero ? 4 : 3),
          progress_(progress),
          table_(n_),
          stretches_((n_ + kStretch - 1) / kStretch),
          segments_((n_ + kSegment - 1) / kSegment),
          kept_(segments_),
          threads_(static_cast<unsigned>(std::clamp<std::size_t>(options.threads != 0 ? options.threads
                                                                                        : ThreadCount(),
                                                                    1, std::max<std::size_t>(stretches_, 1)))),
          buffers_(std::size_t{threads_} + 1),
          keys_(new std::uint16_t[buffers_ * (kSegment + CostRows::kRing)]),
          earlySegments_(threads_ == 1 ? std::min(segments_, kEarly / kSegment) : 0),
          earlyEnd_(earlySegments_ != 0 ? std::min(n_ + 1, earlySegments_ * kSegment + CostRows::kRing) : 0),
          early_(new std::uint16_t[earlyEnd_]),
          ready_(buffers_),
          unit_(threads_ - 1 >= kWorkersAhead ? kSegment : kStretch),
          units_((n_ + unit_ - 1) / unit_),
          searched_(units_),
          guessedEnd_(units_),
          chainMemory_(threads_ * PrefixChains::kTableWords * sizeof(std::uint16_t)),
          sync_(threads_) {
        // Faulted in here, a page (2 MiB where the system gives them) at a
        // time, rather than by the threads at once, which measured far
        // slower: they wait on each other, and longest on a busy machine.
        if (threads_ > 1) {
            TouchPages(chainMemory_.bytes());
            table_.TouchPages();
        }
        chains_.reserve(threads_);
        for (unsigned i = 0; i < threads_; ++i)
            chains_.emplace_back(input.data(), n_, minDistance_, ChainTables(i));
        // The walk has the keys of the early segments already.
        nextSegment_ = earlySegments_;
        for (auto& ready : ready_) ready = kNone;
        for (auto& searched : searched_) searched = false;
    }

    std::vector<std::uint8_t> Run() {
        {
            // Joined however this ends.
            std::optional<WorkerThreads> workers;
            unsigned started = 1;
            try {
                if (threads_ > 1) {
                    workers.emplace(threads_ - 1, [this](unsigned i) {
                        // Each worker on a core of its own: left alone, new
                        // threads may share their creator's core for much of
                        // a run.
                        placement_.Place(i);
                        Work(i + 1);
                    });
                    for (; started < threads_; ++started) workers->Start();
                }
            } catch (const std::system_error&) {
            } catch (const std::bad_alloc&) {
            }
            // Fewer threads: the work waits for those that started.
            for (unsigned i = started; i < threads_; ++i) sync_.arrive_and_drop();
            Work(0);
        }
        if (failure_) std::rethrow_exception(failure_);
        return std::move(out_);
    }

private:
    static constexpr std::size_t kStretch = 64 * 1024;
    static constexpr std::size_t kSegment = 16 * 1024;
    static constexpr std::size_t kNone = ~std::size_t{0};
    static constexpr unsigned kWorkersAhead = 5;
    static constexpr std::size_t kEarly = std::size_t{1} << 20;
    static constexpr std::size_t kAhead = 1024;  // positions the pass asks for its table entries ahead

    std::uint16_t* ChainTables(unsigned thread) {
        return reinterpret_cast<std::uint16_t*>(chainMemory_.bytes().data()) + thread * PrefixChains::kTableWords;
    }

    // Waits until done(value) holds: a while awake, as a segment takes about
    // a tenth of a millisecond, then asleep. Awake, it yields: on a busy
    // machine the thread awaited may be one that waits for a core (a wait
    // with pauses, or asleep at once, measured slower).
    template <typename Done>
    static void AwaitChange(const std::atomic<std::size_t>& value, Done&& done) {
        std::size_t seen = value.load();
        for (int spins = 0; !done(seen); seen = value.load()) {
            if (++spins < 4096) {
                std::this_thread::yield();
            } else {
                value.wait(seen);
            }
        }
    }

    void Report(std::size_t done) {
        const auto value = static_cast<std::uint32_t>(std::min(done, n_));
        if (progress_ && value > reported_) {
            reported_ = value;
            progress_(value);
        }
    }

    // Runs f on the calling thread unless a thread failed; a failure stops
    // every thread's work at its next look but keeps them in step.
    template <typename F>
    void Guarded(F&& f) {
        if (stop_.load(std::memory_order_relaxed)) return;
        try {
            f();
        } catch (...) {
            std::lock_guard lock(failureLock_);
            if (!failure_) failure_ = std::current_exception();
            stop_ = true;
            // Values no wait is for, so that no thread sleeps on.
            walked_ = kNone;
            walked_.notify_all();
            unitsDone_ = kNone;
            unitsDone_.notify_all();
            for (auto& ready : ready_) {
                ready = kNone - 1;
                ready.notify_all();
            }
        }
    }

    void Work(unsigned index) {
        const bool calling = index == 0;
        Guarded([&] {
            if (calling) {
                SearchAndPass();
            } else {
                while (!stop_ && SearchOneUnit(index)) {
                }
            }
            while (!stop_ && SettleOneStretch(index)) {
            }
        });
        sync_.arrive_and_wait();
        // The chains' memory goes back before the body's is taken, by a
        // worker where there is one: an unmapping waits for every core the
        // process ran on.
        if (index == (threads_ > 1 ? 1u : 0u)) chainMemory_ = PageBuffer();
        if (calling) {
            Guarded([&] { Walk(); });
        } else {
            Guarded([&] { WorkOutSegments(); });
        }
    }

    // Searches the next unit no thread has taken, if any: from the highest
    // down, so that the costs can follow, or on one thread from the lowest up,
    // so that the chains go on serving (fresh ones must catch up with the
    // window first). A unit starts from no last match: truly at a stretch's
    // start, else as a guess that SettleOneStretch settles.
    bool SearchOneUnit(unsigned index) {
        const std::size_t taken = nextUnit_.fetch_add(1);
        if (taken >= units_) return false;
        const bool down = threads_ > 1;
        const std::size_t u = down ? units_ - 1 - taken : taken;
        if (down) chains_[index].Clear();
        Carry carry;
        FindReachOfRange(chains_[index], input_, u * unit_, std::min(n_, (u + 1) * unit_), minDistance_, carry,
                         table_, false);
        guessedEnd_[u] = carry;
        searched_[u].store(true, std::memory_order_release);
        unitsDone_.fetch_add(1);
        unitsDone_.notify_all();
        return true;
    }

    // Takes the next stretch of several units no thread has taken, if any,
    // once they are searched, and searches each unit after the first again
    // from the true last match before it until an answer is the one held:
    // the search goes on from there as it went, so the last match after the
    // unit is the guessed one. Only distances change, and only the walk reads
    // them.
    bool SettleOneStretch(unsigned index) {
        const std::size_t perStretch = kStretch / unit_;
        if (perStretch == 1) return false;
        const std::size_t taken = nextSettled_.fetch_add(1);
        if (taken >= stretches_) return false;
        const std::size_t first = (stretches_ - 1 - taken) * perStretch, last = std::min(units_, first + perStretch);
        const auto searched = [&] {
            for (std::size_t u = first; u < last; ++u)
                if (!searched_[u].load(std::memory_order_acquire)) return false;
            return true;
        };
        AwaitChange(unitsDone_, [&](std::size_t) { return stop_ || searched(); });
        Carry carry = guessedEnd_[first];
        for (std::size_t u = first + 1; u < last && !stop_; ++u) {
            chains_[index].Clear();
            const bool settled = FindReachOfRange(chains_[index], input_, u * unit_, std::min(n_, (u + 1) * unit_),
                                             minDistance_, carry, table_, true);
            if (settled) carry = guessedEnd_[u];
        }
        return true;
    }

    // The calling thread's part of the first round: the costs from the end,
    // over each stretch as soon as it is searched. Progress counts the search and the
    // costs alike.
    void SearchAndPass() {
        CostRows rows(n_, minLength_);
        if (segments_ != 0) kept_[segments_ - 1] = rows.Rows();
        if (n_ < earlyEnd_) early_[n_] = ShortKey(rows.Row(n_), 0);
        std::int64_t lowered = 0;
        for (std::size_t q = n_; q > 0 && !stop_;) {
            const std::size_t unit = (q - 1) / unit_;
            if (!searched_[unit].load(std::memory_order_acquire)) {
                // The unit is searched here if no thread has taken it, and so
                // is another while few threads search: the pass over a unit
                // takes about a fifth of its search, so that enough of them
                // keep ahead of it alone.
                const bool untaken = nextUnit_.load() < units_ - unit;
                if (!((untaken || threads_ - 1 < kWorkersAhead) && SearchOneUnit(0)))
                    AwaitChange(unitsDone_, [&](std::size_t) {
                        return stop_ || searched_[unit].load(std::memory_order_acquire);
                    });
                continue;
            }
            for (const std::size_t low = unit * unit_; q > low;) {
                --q;
                if (q % 32 == 0 && q >= kAhead) table_.Prefetch(q - kAhead);
                const CostRow row = rows.Step(q, table_.Reach(q));
                if (q < earlyEnd_) early_[q] = ShortKey(row, lowered);
                if (q == 0) firstCost_ = static_cast<std::size_t>(lowered + row[0]);
                if (q % kSegment == 0 && q != 0) {
                    // A segment's costs rise by less than 2 bytes a position.
                    rows.Lower(row[0]);
                    lowered += row[0];
                    kept_[q / kSegment - 1] = rows.Rows();
                }
            }
            Report((std::min(unitsDone_.load() * unit_, n_) + n_ - q) / 2);
        }
    }

    std::uint16_t* SegmentKeys(std::size_t s) const {
        return keys_.get() + (s % buffers_) * (kSegment + CostRows::kRing);
    }

    // A segment's costs as short keys (ShortKey).
    void WorkOutSegment(std::size_t s) {
        std::uint16_t* keys = SegmentKeys(s);
        const std::size_t begin = s * kSegment, end = std::min(n_, begin + kSegment);
        CostRows pass(kept_[s], end, minLength_);
        for (std::size_t q = end; q < std::min(n_ + 1, end + CostRows::kRing); ++q)
            keys[q - begin] = ShortKey(pass.Row(q), 0);
        for (std::size_t q = end; q-- > begin;) keys[q - begin] = ShortKey(pass.Step(q, table_.Reach(q)), 0);
    }

    void WorkOutSegments() {
        for (std::size_t s; !stop_ && (s = nextSegment_.fetch_add(1)) < segments_;) {
            // The buffer is free once the walk has left the segment that had it.
            AwaitChange(walked_, [&](std::size_t walked) { return stop_ || walked + buffers_ > s; });
            if (stop_) return;
            WorkOutSegment(s);
            ready_[s % buffers_] = s;
            ready_[s % buffers_].notify_all();
        }
    }

    void Walk() {
        out_.reserve(n_ == 0 ? 1 : firstCost_);
        if (n_ == 0) out_.push_back(0x00);  // the decoder reads one flag byte even so
        std::size_t pos = 0, k = 0, flagPos = 0;
        for (std::size_t s = 0; pos < n_; ++s) {
            // A segment that no other thread has taken yet is worked out here.
            if (s < earlySegments_) {
            } else if (std::size_t untaken = s; nextSegment_.compare_exchange_strong(untaken, s + 1)) {
                WorkOutSegment(s);
            } else {
                AwaitChange(ready_[s % buffers_], [&](std::size_t ready) { return stop_ || ready == s; });
                if (stop_) return;
            }
            const std::size_t begin = s * kSegment, end = std::min(n_, begin + kSegment);
            const std::uint16_t* keys = s < earlySegments_ ? early_.get() + begin : SegmentKeys(s);
            // Costs mod 256: those the walk compares differ by far less.
            const auto cost = [&](std::size_t at, std::size_t kk) {
                const unsigned key = keys[at - begin];
                return static_cast<std::uint8_t>((key >> 8) + (key >> kk & 1));
            };
            // Along costs that are met exactly, the longest reference first. A
            // block may end up to 17 bytes past the segment.
            while (pos < end) {
                const std::uint8_t here = cost(pos, k);
                const unsigned opens = k == 0 ? 1 : 0;
                const std::size_t nk = (k + 1) & 7;
                if (opens) {
                    flagPos = out_.size();
                    out_.push_back(0x00);
                }
                std::size_t length = table_.Reach(pos);
                while (length >= minLength_ && static_cast<std::uint8_t>(opens + 2 + cost(pos + length, nk)) != here)
                    --length;
                if (length >= minLength_) {
                    const std::size_t f = table_.Distance(pos) - 1u;
                    out_.push_back(static_cast<std::uint8_t>((length - 3) << 4 | f >> 8));
                    out_.push_back(static_cast<std::uint8_t>(f & 0xFF));
                    out_[flagPos] |= static_cast<std::uint8_t>(0x80u >> k);
                    pos += length;
                } else {
                    out_.push_back(input_[pos]);
                    ++pos;
                }
                k = nk;
            }
            walked_ = s + 1;
            walked_.notify_all();
        }
        if (n_ != 0) Report(n_);
    }

    std::span<const std::uint8_t> input_;
    std::size_t n_, minDistance_, minLength_;
    const ProgressFn& progress_;
    std::uint32_t reported_ = 0;
    MatchTable table_;
    std::size_t stretches_, segments_;
    std::vector<CostRows::Ring> kept_;  // the pass's rows at the end of each segment
    std::size_t firstCost_ = 0;   // g(0, 0): the size of the body
    unsigned threads_;
    std::size_t buffers_;
    std::unique_ptr<std::uint16_t[]> keys_;  // the buffers of worked-out segments
    // On one thread the pass keeps the keys of the first segments as it goes,
    // up to kEarly positions, so that the walk need not work them out again.
    std::size_t earlySegments_, earlyEnd_;
    std::unique_ptr<std::uint16_t[]> early_;
    std::vector<std::atomic<std::size_t>> ready_;  // the segment each buffer holds
    // The search's units: stretches, or where enough threads search, so that
    // the pass starts sooner and the threads share the work more evenly, a
    // segment each, from a guess that their settling costs again.
    std::size_t unit_, units_;
    std::vector<std::atomic<bool>> searched_;  // by unit
    std::vector<Carry> guessedEnd_;            // by unit: its last match, from a guess where one was made
    // The chains of each thread, in one block: one mapping made, one given back.
    PageBuffer chainMemory_;
    std::vector<PrefixChains> chains_;
    CorePlacement placement_;
    std::barrier<> sync_;
    std::atomic<std::size_t> nextUnit_{0}, unitsDone_{0}, nextSettled_{0}, nextSegment_{0};
    std::atomic<std::size_t> walked_{0};  // the segments the walk has left
    std::atomic<bool> stop_{false};
    std::mutex failureLock_;
    std::exception_ptr failure_;
    std::vector<std::uint8_t> out_;
};

}  // namespace

std::vector<std::uint8_t> PackLZOptimal(std::span<const std::uint8_t> input, const OptimalPackOptions& options,
                                        const ProgressFn& progress) {
    OptimalPack pack(input, options, progress);
    return pack.Run();
}

}  // namespace korvane

// The VRAM-safe greedy encoder.
//
// At every position p the longest match within distances 2 to min(p, 4096)
// and lengths 3 to min(18, N - p) is taken, the nearest among equally long
// ones; otherwise a literal. Any earlier byte may be a source, the very first
// one too, so nothing forces the first three bytes to be literals, and the
// window is all that the 12-bit displacement field holds. Those are the only
// limits the format and the no-distance-1 rule set; the default encoder's
// shorter window and literal start are its own rules and stay its own.
//
// Search: first a fast path of three fixed chains, over the prefixes of 3,
// 4 and 8 bytes, hashed from one word with one multiplication each, in head
// tables of 2^14 slots and rings of 4096 links, every position inserted into
// all three in one pass (those that open 8 equal bytes left out, as below).
// After distance 2, the 3-byte chain is walked up to its nearest candidate of
// 3 bytes or more, which settles a literal (none); that candidate is the
// nearest of its length m, so it is carried as the answer while the 8-byte
// chain is walked for anything longer and, where that finds nothing of 8,
// the 4-byte chain for anything longer up to 7 (a best below 8 from the
// 8-byte chain may be a collision hiding a nearer equal, so it is dropped
// for the carried one). Each candidate is measured over all 18 bytes without
// branching on them. Searches that open a run go by the runs as below. Where
// the fast walks meet more than four candidates per byte over a stretch of
// 4096 (one string repeated before random bytes, small alphabets), or more
// than three quarters of a stretch's searches find nothing (incompressible
// data, which the lone 3-byte walks below settle for less), the levels below
// take over for a while, first 64 KiB, twice as long each time they are
// needed again; both catch up on the window as after a leap. The fast path's
// searches run one after another in one loop (FindMany), its state in
// locals, each block written as it is found so that the writing overlaps
// the next search's waits, the three heads asked for before the insertions.
//
// The levels: hash chains over the prefixes of 3, 5 and 10 bytes, newest
// first, each with 2^14 heads and a ring of 4096 links: positions are
// inserted only below the one searched, so the slot of one 4096 back is
// still its own. Every candidate whose match is at least k long sits in the
// chain of k. A search walks the longest level first, nearest candidate
// first, keeping a candidate only when it is strictly longer: when the best
// it finds reaches k, no shorter level can beat it and it is the answer;
// otherwise no candidate reaches k, which caps the walk of the next level
// down (a walk that reaches its cap stops at once, the nearest of that
// length met first). A hash collision shorter than its level is passed over
// there: the level it belongs to meets it in its turn, after any nearer
// equal. A candidate is measured only when it agrees with p at the byte that
// would make it longer than the best so far. Distance 2 is tried first, and
// when it reaches the length cap (runs, repeats of two bytes) nothing is
// inserted; a search whose 3-byte chain holds nothing within reach ends
// there. The 3-byte chain holds every candidate, so a search first walks it
// alone, up to 24 candidates: where it ends there (incompressible data, many
// different short strings) that is the answer, and the longer levels are
// not kept up at all. Past that the levels take over, inserted from where
// they were left (a window back at most), until 32 searches in a row find
// nothing. While both are in use, all levels are inserted in one pass that
// loads each position's 18 bytes once; the hashes are multiply-shift with odd multipliers drawn per
// process, so no fixed input floods a bucket (they change only the time).
// Levels of 18 and 8 bytes instead, or only one above 3, cost more on tiles
// or on small alphabets. Where the walks keep meeting many candidates of one
// length and none longer (one string repeated before random bytes), one
// more level, of the length that would have cut them short, comes in for a
// while (see CountGapWalk).
//
// Runs of one byte: a match of 3 or more from p, which opens k >= 3 equal
// bytes c, can only come from a run of c: one of j <= k bytes starts j
// before the end of a run of c at least j long, the nearest one j before the
// newest such end, and one longer than k starts k before the end of a run
// of at least k followed by the byte that ends p's run (in p's own run only
// distance 2 counts, tried already). So the ends of the runs of 3 or more
// are found, eight bytes a time (sixteen where the machine compares vectors)
// and only once a search needs them, and kept per byte and length (the
// newest end) and in a chain by the run's byte and the byte after it,
// newest first, with each run's length up to 18.
// A position that opens 8 equal bytes or more is in no level's chain, and
// searches that open as many always go by the run ends: only they can need
// such a position (for a shorter run k the position of the same run that
// opens exactly k is nearer and as long). Searches that open 3 to 7 equal
// bytes have their sources in the chains too and walk those, until such
// walks meet more than two candidates per byte within 4096 bytes (long runs,
// many of them); then for a while such searches go by the run ends, each
// giving up to the chains after 16 ends without settling, and the chains
// take over again after 64 such searches. Each time the run ends are needed
// again they keep the searches twice as long.
//
// Spread over the cores: the block at a position depends on nothing but the
// position, so the default encoder's parallel parse (parallel_parse.h) takes
// these finders as it takes its own, with the same threads, chunks and
// joins (its walks, too, by FindMany), and the body and the progress reports
// are those of one walk from the start. Its finders take their tables from its one block of memory,
// touched before they walk and left all zero for the next pack, with heads
// of 2^13 slots on the fast path, half of one thread's: every walker faults
// its tables in at once, and the steps that smaller heads add cost the walks
// less than the faults they save (at 2^12 more, from a few MiB on). A pack
// on one thread takes the thread's own tables, kept from one pack to the
// next and never cleared (see Chains).
#include "lz77/vram_encoder.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <mutex>

#include "lz77/encoder_body.h"
#include "lz77/match_finder.h"
#include "lz77/parallel_parse.h"
#include "threads/thread_count.h"

namespace korvane {

namespace {

constexpr std::size_t kMinDistance = 2;
constexpr std::size_t kMaxDistance = 4096;
constexpr std::size_t kMinLength = 3;
constexpr std::size_t kMaxLength = 18;
constexpr std::size_t kRing = 4096;  // >= kMaxDistance, see above
constexpr int kHashBits = 14;  // four heads per position of the window: collisions stay rare
constexpr std::size_t kRunSearch = 8;  // equal bytes from which a search goes by runs
constexpr std::size_t kShortBudget = 24;
constexpr std::size_t kLiteralsToShort = 32;  // literals in a row that bring the 3-byte walks back  // 3-byte candidates walked before the levels take over
constexpr std::size_t kRunBudget = 16;  // run ends walked before the chains take over
constexpr std::size_t kRunPeriod = 4096, kRunWalksPerByte = 2, kMostRunFails = 64;
constexpr std::size_t kGapWalksPerByte = 4;
constexpr std::size_t kFirstRunSpan = 16384, kLongestRunSpan = std::size_t{1} << 24;
// The fast path (see the top of the file): its head tables, the smaller
// ones of the parallel parse's finders, and the walks per byte over a
// stretch, or in one search, past which the levels take over.
constexpr int kFastBits = 14, kWalkerFastBits = 13;
constexpr std::size_t kFastStepsPerByte = 4, kFastStepsPerSearch = 1024;
constexpr std::size_t kFirstFastSpan = 65536;
// Literals per stretch past which the levels' lone 3-byte walks take over.
constexpr std::size_t kFastLiterals = 3 * kRunPeriod / 4;

// Words hold bytes in memory order from the lowest byte up, whatever the
// machine, so that a mask keeps the first bytes.
inline std::uint64_t Load8(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}
inline std::uint64_t Load2(const std::uint8_t* p) { return std::uint64_t{p[0]} | std::uint64_t{p[1]} << 8; }
// The first kRunSearch bytes of w are one.
inline bool OpensRun(std::uint64_t w) {
    constexpr std::uint64_t kMask = (std::uint64_t{1} << (8 * (kRunSearch - 1))) - 1;
    return ((w ^ (w >> 8)) & kMask) == 0;
}

// Odd multipliers, drawn per process on its first --vram pack (drawing them
// at start-up cost every run of the program a system call): one for the
// 3-byte prefixes, one per word of the longer ones, one for the run ends'
// pairs of bytes. Written once, before any worker reads them.
struct Keys {
    std::uint64_t m3, word0, word1, word2, runs;
};
Keys kKeys{};

void DrawKeys() {
    static std::once_flag drawn;
    std::call_once(drawn, [] {
        std::uint64_t key = MatchFinder::DrawKey();
        const auto next = [&key] {
            // splitmix64 steps: unrelated odd numbers from one key.
            std::uint64_t z = (key += 0x9E3779B97F4A7C15ull);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            return (z ^ (z >> 31)) | 1;
        };
        kKeys.m3 = next();
        kKeys.word0 = next();
        kKeys.word1 = next();
        kKeys.word2 = next();
        kKeys.runs = next();
    });
}

// The prefix lengths of the levels above the 3-byte one, longest first.
constexpr std::size_t kUpper[] = {10, 5};
constexpr std::size_t kUpperCount = std::size(kUpper);
constexpr std::size_t kLevelCount = kUpperCount + 1;

constexpr std::uint64_t LowBytes(std::size_t count) {
    return count >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * count)) - 1;
}

constexpr int kShift = 64 - kHashBits;
// The next 18 bytes (fewer near the end, then zero).
struct Prefix {
    std::uint64_t w0, w1, w2;
};
inline std::uint32_t HashOf(const Prefix& x, std::size_t k) {
    std::uint64_t h = (x.w0 & LowBytes(k)) * (k == 3 ? kKeys.m3 : kKeys.word0);
    if (k > 8) h += (x.w1 & LowBytes(k - 8)) * kKeys.word1;
    if (k > 16) h += (x.w2 & LowBytes(k - 16)) * kKeys.word2;
    return static_cast<std::uint32_t>(h >> kShift);
}

// Four table words, for stores without a branch per word.
using Lanes = std::uint32_t __attribute__((vector_size(16)));
static_assert(kMaxLength - kMinLength + 1 == 16);

// How far a and b agree, up to limit.
[[gnu::always_inline]] inline std::size_t MatchLength(const std::uint8_t* a, const std::uint8_t* b,
                                                      std::size_t limit) {
    if (limit == kMaxLength) {
        std::uint64_t x = Load8(a) ^ Load8(b);
        if (x != 0) return static_cast<std::size_t>(std::countr_zero(x)) >> 3;
        x = Load8(a + 8) ^ Load8(b + 8);
        if (x != 0) return 8 + (static_cast<std::size_t>(std::countr_zero(x)) >> 3);
        if (a[16] != b[16]) return 16;
        return a[17] != b[17] ? 17 : 18;
    }
    std::size_t len = 0;
    while (len < limit && a[len] == b[len]) ++len;
    return len;
}

// The tables of one finder, in 32-bit words: for each level its heads and
// ring of links; then for each byte and length the newest run end, the heads
// of the run ends' chains by pairs of bytes, their ring of links, and their
// runs' lengths, a byte each.
constexpr std::size_t kHeads = std::size_t{1} << kHashBits;
constexpr std::size_t kLevelWords = kHeads + kRing;
constexpr int kRunBits = 12;
constexpr std::size_t kRunLengths = kMaxLength - kMinLength + 1;  // 3 to 18
constexpr std::size_t kExtra = kLevelCount;  // the table of the extra level
constexpr std::size_t kRunEndsAt = (kLevelCount + 1) * kLevelWords;
constexpr std::size_t kRunHeadsAt = kRunEndsAt + 256 * kRunLengths;
constexpr std::size_t kRunLinksAt = kRunHeadsAt + (std::size_t{1} << kRunBits);
constexpr std::size_t kFastAt = kRunLinksAt + kRing + kRing / 4;  // the fast path's heads of 8, 4, 3, then rings
constexpr std::size_t TableWords(int fastBits) { return kFastAt + 3 * ((std::size_t{1} << fastBits) + kRing); }
constexpr std::size_t kChainWords = TableWords(kFastBits);
constexpr std::size_t kChainBytes = kChainWords * sizeof(std::uint32_t);

// A block of tables for one finder after another. Each finder stores its
// positions above those of the ones before (position + 1 + base), so that
// the heads they left read as out of reach and the block needs no clearing
// but once the numbers run out. Links are read only for positions this
// finder inserted.
struct Chains {
    std::uint32_t* words = nullptr;
    std::uint64_t next = 0;  // base of the next finder
    bool fresh = true;       // not known to be zero

    std::uint32_t Take(std::size_t n) {
        if (fresh || next + n + 2 > UINT32_MAX) {
            std::memset(words, 0, kChainBytes);
            next = 0;
            fresh = false;
        }
        const auto base = static_cast<std::uint32_t>(next);
        next += n + 2;
        return base;
    }
};

// The calling thread's, reused: a fresh one per call costs more in page
// faults than a small input takes to pack.
// Zero from calloc, so that the tables a pack never writes (the extra level,
// the runs' on data without runs) cost no memory.
struct FreeBlock {
    void operator()(void* p) const { std::free(p); }
};
Chains& ThreadChains() {
    thread_local const std::unique_ptr<void, FreeBlock> block([] {
        void* words = std::calloc(kChainWords, sizeof(std::uint32_t));
        if (words == nullptr) throw std::bad_alloc();
        return words;
    }());
    thread_local Chains chains{static_cast<std::uint32_t*>(block.get()), 0, false};
    return chains;
}

// The search at any position. Positions asked must not decrease; they may
// jump any distance: the positions farther back than the window are never
// inserted. The fast path's heads have 2^fastBits slots.
template <int fastBits>
class Finder {
public:
    static constexpr std::size_t kTableBytes = TableWords(fastBits) * sizeof(std::uint32_t);

    // Over tables whose stored values are all below base + 1 (zero, or left
    // by finders before).
    Finder(std::span<const std::uint8_t> input, std::uint32_t* tables, std::uint32_t base)
        : in_(input.data()),
          n_(input.size()),
          chains_(tables),
          base_(base),
          fastEnd_(input.size() >= kMaxLength + 2 ? input.size() - kMaxLength - 1 : 0) {}
    Finder(std::span<const std::uint8_t> input, Chains& chains)
        : Finder(input, chains.words, chains.Take(input.size())) {}

    // Writes zero to the tables that searches on most data write (the fast
    // path's and the runs'), so that a thread takes their page faults in one
    // go before it searches.
    static void TouchTables(void* zeroed) {
        auto* const words = static_cast<std::uint32_t*>(zeroed);
        std::memset(words + kRunEndsAt, 0, (TableWords(fastBits) - kRunEndsAt) * sizeof(std::uint32_t));
    }

    // Leaves the tables all zero again for a finder of base 0: clears the
    // ones this finder may have written, not the whole, most of which no
    // search touches.
    void ClearTables() {
        if (inserted_ != 0) std::memset(Heads(kUpperCount), 0, kLevelWords * sizeof(std::uint32_t));
        if (insertedLong_ != 0) std::memset(Heads(0), 0, kUpperCount * kLevelWords * sizeof(std::uint32_t));
        if (extraLevel_ != 0) std::memset(Heads(kExtra), 0, kLevelWords * sizeof(std::uint32_t));
        if (scanned_ != 0) std::memset(chains_ + kRunEndsAt, 0, (kFastAt - kRunEndsAt) * sizeof(std::uint32_t));
        if (fastInserted_ != 0)
            std::memset(chains_ + kFastAt, 0, (TableWords(fastBits) - kFastAt) * sizeof(std::uint32_t));
    }

    [[gnu::always_inline]] LzMatch Find(std::size_t p) {
        const std::uint8_t* const in = in_;
        if (TakesFast(p)) {
            // Runs and repeats of two bytes settle here, without the call.
            if (((Load8(in + p) ^ Load8(in + p - 2)) | (Load8(in + p + 8) ^ Load8(in + p + 6)) |
                 (Load2(in + p + 16) ^ Load2(in + p + 14))) == 0)
                return Make(kMaxLength, kMinDistance);
            return FindFast(p);
        }
        const std::size_t limit = std::min(kMaxLength, n_ - p);
        if (limit < kMinLength || p < kMinDistance) return {};
        std::size_t best = MatchLength(in + p, in + p - kMinDistance, limit), bestDistance = kMinDistance;
        if (best == limit) return Make(best, bestDistance);  // nothing is longer, and nothing nearer
        if (best < kMinLength) best = 0;
        const std::size_t reach = p - std::min(p, kMaxDistance);
        // The stored value of the farthest position within reach.
        const std::uint32_t floor = static_cast<std::uint32_t>(reach + 1) + base_;
        const Prefix x = LoadPrefix(p);
        const bool opensThree = ((x.w0 ^ (x.w0 >> 8)) & 0xFFFF) == 0;
        if (opensThree) {
            // By the runs: at once where the chains lack the sources, and
            // while the chains' walks have proved long here.
            if (limit >= kRunSearch && OpensRun(x.w0)) {
                SearchRuns<false>(p, limit, floor, best, bestDistance);
                return Make(best, bestDistance);
            }
            if (p < runsUntil_) {
                if (SearchRuns<true>(p, limit, floor, best, bestDistance)) return Make(best, bestDistance);
                // Runs that keep passing the budget leave the searches to the chains again.
                if (++runFails_ >= kMostRunFails) runsUntil_ = p;
            }
        }
        std::size_t steps = 0;
        if (long_ && inserted_ == insertedLong_) {
            InsertLevels<0, kLevelCount>(p, inserted_);
            insertedLong_ = inserted_;
        } else {
            InsertLevels<kUpperCount, kLevelCount>(p, inserted_);
        }
        if (!long_) {
            // The 3-byte chain holds every candidate: walked to its end it
            // gives the answer alone.
            if (Walk<true>(kUpperCount, HashOf(x, 3), 3, p, limit, limit, floor, best, bestDistance, steps))
                return Make(best, bestDistance);
            long_ = true;
        }
        InsertLevels<0, kUpperCount>(p, insertedLong_);
        std::size_t wanted = 0;
        WalkLevels(x, p, limit, floor, best, bestDistance, steps, wanted);
        // Where the levels keep finding nothing (incompressible stretches),
        // the 3-byte walk alone settles the searches at less cost.
        if (best >= kMinLength) {
            literals_ = 0;
        } else if (++literals_ >= kLiteralsToShort) {
            long_ = false;
            literals_ = 0;
        }
        if (steps > 8) [[unlikely]] {
            if (opensThree && p >= runsUntil_) CountRunWalk(p, steps);
            if (steps > 16) CountGapWalk(p, steps, wanted);
        }
        return Make(best, bestDistance);
    }

    // The blocks from pos on, as Find gives them, into the sink (Block(match,
    // pos)) one by one, until pos reaches end or count blocks are given: the
    // fast path's searches run in one loop (FastMany), so that writing each
    // block overlaps the next search's waits.
    template <class Sink>
    void FindMany(std::size_t& pos, std::size_t end, std::size_t count, Sink& sink) {
        while (count != 0 && pos < end) {
            if (TakesFast(pos)) {
                FastMany(pos, std::min(end, fastEnd_), count, sink);
                continue;
            }
            // The levels' searches, the sink in locals meanwhile.
            Sink out = sink;
            std::size_t p = pos, left = count;
            do {
                const LzMatch match = Find(p);
                out.Block(match, p);
                --left;
                if (match.length != 0)
                    p += match.length;
                else
                    ++p;
            } while (left != 0 && p < end && !TakesFast(p));
            sink = out;
            pos = p;
            count = left;
        }
    }

private:
    bool TakesFast(std::size_t p) const { return p < fastEnd_ && (fast_ || p >= fastOffUntil_) && p >= kMinDistance; }

    // Find's fast path (distance 2, FindFast) at each position from pos on,
    // one search after another, while pos < stop, count (the blocks left) is
    // not 0 and the fast path stays on; each block into the sink as it is
    // found. The state that one search hands the next is held in locals: in
    // fields, the compiler would load it afresh after every store into the
    // tables or the body.
    template <class Sink>
    [[gnu::always_inline]] void FastMany(std::size_t& pos, std::size_t stop, std::size_t& count, Sink& sink) {
        const std::uint8_t* const in = in_;
        const std::uint32_t base = base_;
        std::uint32_t* const h8 = FastHeads(0);
        std::uint32_t* const h4 = FastHeads(1);
        std::uint32_t* const h3 = FastHeads(2);
        std::uint32_t* const links = FastLinks(0);
        const std::uint64_t mul = kKeys.word0;
        bool on = fast_;
        std::size_t p = pos, inserted = fastInserted_, walked = fastSteps_, literals = fastLiterals_, left = count;
        Sink out = sink;  // in locals too, as the sink's stores may alias its fields
        while (p < stop && left != 0) {
            --left;
            std::size_t best, bestDistance = kMinDistance;
            {
                const std::uint64_t x = Load8(in + p) ^ Load8(in + p - 2);
                if (x != 0) {
                    best = static_cast<std::size_t>(std::countr_zero(x)) >> 3;
                } else if (const std::uint64_t y = Load8(in + p + 8) ^ Load8(in + p + 6); y != 0) {
                    best = 8 + (static_cast<std::size_t>(std::countr_zero(y)) >> 3);
                } else if (const std::uint64_t z = Load2(in + p + 16) ^ Load2(in + p + 14); z != 0) {
                    best = 16 + (static_cast<std::size_t>(std::countr_zero(z)) >> 3);
                } else {
                    // A constant, not a count of bytes: on a run, the next
                    // search's position then follows from predicted branches.
                    best = kMaxLength;
                }
            }
            if (best < kMaxLength) {
                if (!on) [[unlikely]] {
                    on = true;
                    walked = 0;
                    literals = 0;
                    fastPeriodStart_ = p;
                }
                if (best < kMinLength) best = 0;
                const std::size_t reach = p - std::min(p, kMaxDistance);
                const std::uint32_t floor = static_cast<std::uint32_t>(reach + 1) + base;
                const std::uint64_t w0 = Load8(in + p);
                const bool opens = ((w0 ^ (w0 >> 8)) & 0xFFFF) == 0;
                bool settled = false;
                if (opens) [[unlikely]] {
                    // By the runs as in FindFast.
                    if (OpensRun(w0)) {
                        SearchRuns<false>(p, kMaxLength, floor, best, bestDistance);
                        settled = true;
                    } else if (p < runsUntil_) {
                        if (SearchRuns<true>(p, kMaxLength, floor, best, bestDistance))
                            settled = true;
                        else if (++runFails_ >= kMostRunFails)
                            runsUntil_ = p;
                    }
                }
                if (!settled) {
                    // The three heads are asked for first, so that their cache
                    // lines come in while the insertions run.
                    std::uint32_t* const slot8 = &h8[FastHash(w0, 8)];
                    std::uint32_t* const slot4 = &h4[FastHash(w0, 4)];
                    std::uint32_t* const slot3 = &h3[FastHash(w0, 3)];
                    __builtin_prefetch(slot8);
                    __builtin_prefetch(slot4);
                    __builtin_prefetch(slot3);
                    // FastInsert, over the locals.
                    std::size_t q = inserted;
                    if (p - q > kMaxDistance) q = p - kMaxDistance;
                    inserted = std::max(inserted, p);
                    for (; q < p; ++q) {
                        const std::uint64_t v = Load8(in + q);
                        if (OpensRun(v)) continue;
                        const std::uint32_t value = static_cast<std::uint32_t>(q + 1) + base;
                        const std::size_t slot = value % kRing;
                        std::uint32_t& a = h8[(v * mul) >> (64 - fastBits)];
                        std::uint32_t& b = h4[((v & LowBytes(4)) * mul) >> (64 - fastBits)];
                        std::uint32_t& c = h3[((v & LowBytes(3)) * mul) >> (64 - fastBits)];
                        links[slot] = a;
                        a = value;
                        links[kRing + slot] = b;
                        b = value;
                        links[2 * kRing + slot] = c;
                        c = value;
                    }
                    const std::uint32_t head8 = *slot8, head4 = *slot4, head3 = *slot3;
                    std::size_t steps = 0;
                    bool literal = false;
                    if (best < kMinLength) {
                        FastWalk(in, base, head3, links + 2 * kRing, p, floor, kMinLength, best, bestDistance, steps);
                        if (best < kMinLength) {
                            best = 0;
                            ++literals;
                            literal = true;
                        }
                    }
                    if (!literal && best < kMaxLength) {
                        // The nearest of its length, carried through the longer chains.
                        const std::size_t m = best, carried = bestDistance;
                        FastWalk(in, base, head8, links, p, floor, kMaxLength, best, bestDistance, steps);
                        if (best < 8) {
                            // A collision of the 8-byte chain may hide a nearer equal.
                            best = m;
                            bestDistance = carried;
                            if (m + 1 < 8)
                                FastWalk(in, base, head4, links + kRing, p, floor, 7, best, bestDistance, steps);
                        }
                    }
                    // FastCount's test; past it, FastCount itself.
                    walked += steps;
                    if (walked > kFastStepsPerByte * kRunPeriod || literals > kFastLiterals ||
                        steps > kFastStepsPerSearch) [[unlikely]] {
                        fastSteps_ = walked;
                        fastLiterals_ = literals;
                        fast_ = on;
                        FastCount(p, steps);
                        walked = fastSteps_;
                        literals = fastLiterals_;
                        on = fast_;
                        if (!on) stop = 0;  // the levels take over after this search
                    }
                    if (steps > 8 && opens && p >= runsUntil_) [[unlikely]]
                        CountRunWalk(p, steps);
                }
            }
            // A literal moves on by a constant, on a branch of its own.
            if (best >= kMinLength) {
                out.Block(LzMatch{static_cast<std::uint32_t>(best), static_cast<std::uint32_t>(bestDistance)}, p);
                p += best;
            } else {
                out.Block(LzMatch{}, p);
                ++p;
            }
        }
        sink = out;
        pos = p;
        count = left;
        fast_ = on;
        fastInserted_ = inserted;
        fastSteps_ = walked;
        fastLiterals_ = literals;
    }

    // The search by the fast path, where all 20 bytes from p lie in the
    // input: in a function of its own, which keeps its state in registers
    // and leaves those of the levels' search as they were.
    [[gnu::noinline]] LzMatch FindFast(std::size_t p) {
        if (!fast_) {
            fast_ = true;
            fastSteps_ = 0;
            fastLiterals_ = 0;
            fastPeriodStart_ = p;
        }
        const std::uint8_t* const in = in_;
        std::size_t best = MatchLength(in + p, in + p - kMinDistance, kMaxLength), bestDistance = kMinDistance;
        if (best < kMinLength) best = 0;
        const std::size_t reach = p - std::min(p, kMaxDistance);
        const std::uint32_t floor = static_cast<std::uint32_t>(reach + 1) + base_;
        const std::uint64_t w0 = Load8(in + p);
        const bool opens = ((w0 ^ (w0 >> 8)) & 0xFFFF) == 0;
        if (opens) {
            // By the runs as in the levels' search.
            if (OpensRun(w0)) {
                SearchRuns<false>(p, kMaxLength, floor, best, bestDistance);
                return Make(best, bestDistance);
            }
            if (p < runsUntil_) {
                if (SearchRuns<true>(p, kMaxLength, floor, best, bestDistance)) return Make(best, bestDistance);
                if (++runFails_ >= kMostRunFails) runsUntil_ = p;
            }
        }
        const std::size_t steps = FastFind(p, floor, best, bestDistance);
        if (steps > 8 && opens && p >= runsUntil_) [[unlikely]]
            CountRunWalk(p, steps);
        return Make(best, bestDistance);
    }

    static constexpr std::size_t kFastHeads = std::size_t{1} << fastBits;
    std::uint32_t* FastHeads(std::size_t i) const { return chains_ + kFastAt + i * kFastHeads; }
    std::uint32_t* FastLinks(std::size_t i) const { return chains_ + kFastAt + 3 * kFastHeads + i * kRing; }
    static std::uint32_t FastHash(std::uint64_t w0, std::size_t k) {
        return static_cast<std::uint32_t>(((w0 & LowBytes(k)) * kKeys.word0) >> (64 - fastBits));
    }

    // Every position before end into the chains of 8, 4 and 3 bytes in one
    // pass, those that open a run of kRunSearch left out as in the levels.
    // Links are slotted by the stored value, which keeps a window's slots
    // apart as the position does.
    [[gnu::always_inline]] void FastInsert(std::size_t end) {
        std::size_t q = fastInserted_;
        if (end - q > kMaxDistance) q = end - kMaxDistance;
        fastInserted_ = std::max(fastInserted_, end);
        // In locals: the stores could alias the fields.
        const std::uint8_t* const in = in_;
        const std::uint32_t base = base_;
        std::uint32_t* const h8 = FastHeads(0);
        std::uint32_t* const h4 = FastHeads(1);
        std::uint32_t* const h3 = FastHeads(2);
        std::uint32_t* const links = FastLinks(0);
        for (; q < end; ++q) {
            const std::uint64_t w0 = Load8(in + q);
            if (OpensRun(w0)) continue;
            const std::uint32_t value = static_cast<std::uint32_t>(q + 1) + base;
            const std::size_t slot = value % kRing;
            std::uint32_t& a = h8[FastHash(w0, 8)];
            std::uint32_t& b = h4[FastHash(w0, 4)];
            std::uint32_t& c = h3[FastHash(w0, 3)];
            links[slot] = a;
            a = value;
            links[kRing + slot] = b;
            b = value;
            links[2 * kRing + slot] = c;
            c = value;
        }
    }

    // Walks a fast chain from link, nearest first, keeping a candidate only
    // when it is longer, until the best reaches stop. Each candidate is
    // measured over all 18 bytes without a branch on them: mispredicted, the
    // branches of a byte test cost tiles more than the loads.
    // In and base are passed in: read from the fields, they would be
    // reloaded after every store into the tables.
    [[gnu::always_inline]] static void FastWalk(const std::uint8_t* in, std::uint32_t base, std::uint32_t link,
                                                const std::uint32_t* links, std::size_t p, std::uint32_t floor,
                                                std::size_t stop, std::size_t& best, std::size_t& bestDistance,
                                                std::size_t& steps) {
        // Distance 1 never: only the head can be that near.
        if (link == static_cast<std::uint32_t>(p) + base) link = links[link % kRing];
        const std::uint64_t a0 = Load8(in + p), a1 = Load8(in + p + 8);
        const std::uint32_t a2 = static_cast<std::uint32_t>(Load2(in + p + 16)) | 0x10000u;  // ends a full match
        std::size_t b = best, bd = bestDistance;
        while (link >= floor) {
            const std::size_t cand = link - 1 - base;
            link = links[link % kRing];
            ++steps;
            const std::uint64_t x = Load8(in + cand) ^ a0, y = Load8(in + cand + 8) ^ a1;
            const std::uint32_t z = static_cast<std::uint32_t>(Load2(in + cand + 16)) ^ a2;
            const std::size_t len = x != 0   ? static_cast<std::size_t>(std::countr_zero(x)) >> 3
                                    : y != 0 ? 8 + (static_cast<std::size_t>(std::countr_zero(y)) >> 3)
                                             : 16 + (static_cast<std::size_t>(std::countr_zero(z)) >> 3);
            const bool longer = len > b;
            b = longer ? len : b;
            bd = longer ? p - cand : bd;
            if (b >= stop) break;
        }
        best = b;
        bestDistance = bd;
    }

    // The fast path's search, after distance 2 (see the top of the file).
    [[gnu::always_inline]] std::size_t FastFind(std::size_t p, std::uint32_t floor, std::size_t& best,
                                                std::size_t& bestDistance) {
        FastInsert(p);
        const std::uint64_t w0 = Load8(in_ + p);
        // All three heads at once, so that their cache misses overlap.
        const std::uint32_t head8 = FastHeads(0)[FastHash(w0, 8)], head4 = FastHeads(1)[FastHash(w0, 4)],
                            head3 = FastHeads(2)[FastHash(w0, 3)];
        std::size_t steps = 0;
        if (best < kMinLength) {
            FastWalk(in_, base_, head3, FastLinks(2), p, floor, kMinLength, best, bestDistance, steps);
            if (best < kMinLength) {
                best = 0;
                ++fastLiterals_;
                FastCount(p, steps);
                return steps;
            }
        }
        // The nearest of its length, carried through the longer chains.
        const std::size_t m = best, carried = bestDistance;
        if (m < kMaxLength) {
            FastWalk(in_, base_, head8, FastLinks(0), p, floor, kMaxLength, best, bestDistance, steps);
            if (best < 8) {
                // A collision of the 8-byte chain may hide a nearer equal.
                best = m;
                bestDistance = carried;
                if (m + 1 < 8) FastWalk(in_, base_, head4, FastLinks(1), p, floor, 7, best, bestDistance, steps);
            }
        }
        FastCount(p, steps);
        return steps;
    }

    // Most searches pay an addition and a test.
    void FastCount(std::size_t p, std::size_t steps) {
        fastSteps_ += steps;
        if (fastSteps_ <= kFastStepsPerByte * kRunPeriod && fastLiterals_ <= kFastLiterals &&
            steps <= kFastStepsPerSearch) [[likely]]
            return;
        if (steps <= kFastStepsPerSearch && p - fastPeriodStart_ >= kRunPeriod) {
            fastSteps_ = 0;
            fastLiterals_ = 0;
            fastPeriodStart_ = p;
            return;
        }
        fast_ = false;
        fastSpan_ = fastSpan_ == 0 ? kFirstFastSpan : std::min(2 * fastSpan_, kLongestRunSpan);
        fastOffUntil_ = p + fastSpan_;
    }

    static LzMatch Make(std::size_t best, std::size_t distance) {
        if (best < kMinLength) return {};
        return {static_cast<std::uint32_t>(best), static_cast<std::uint32_t>(distance)};
    }

    std::uint32_t* Heads(std::size_t k) const { return chains_ + k * kLevelWords; }
    std::uint32_t* Links(std::size_t k) const { return chains_ + k * kLevelWords + kHeads; }

    // The levels from the longest down (see the top of the file).
    // wanted: the prefix length whose chain would have cut the last walk
    // short (see CountGapWalk).
    [[gnu::always_inline]] void WalkLevels(const Prefix& x, std::size_t p, std::size_t limit, std::uint32_t floor,
                                           std::size_t& best, std::size_t& bestDistance, std::size_t& steps,
                                           std::size_t& wanted) {
        // Where no position within reach shares even the 3-byte hash, there is no match at all.
        const std::uint32_t h3 = HashOf(x, 3);
        if (Heads(kUpperCount)[h3] < floor) return;
        std::size_t cap = limit;  // no candidate is longer
        std::size_t extra = 0;    // the extra level, while it is in use and not yet walked
        if (p < extraUntil_) {
            InsertExtra(p);
            extra = extraLevel_;
        }
        const auto walk = [&](std::size_t table, std::size_t level) {
            if (level > limit) return false;
            const std::size_t before = steps;
            if (Walk(table, HashOf(x, level), level, p, limit, cap, floor, best, bestDistance, steps)) {
                if (steps - before > 16) wanted = best >= cap ? best : best + 1;
                return true;
            }
            if (steps - before > 16) wanted = best + 1;
            cap = level - 1;
            return false;
        };
        for (std::size_t i = 0; i < kUpperCount; ++i) {
            if (extra > kUpper[i]) {
                if (walk(kExtra, extra)) return;
                extra = 0;
            }
            if (walk(i, kUpper[i])) return;
        }
        if (extra != 0 && walk(kExtra, extra)) return;
        walk(kUpperCount, 3);
    }

    // Where walks keep meeting many candidates of one length and none longer
    // (one string repeated before random bytes), a level of one more byte,
    // or of the length they stop at, ends them at once. Within a stretch of
    // 4096 bytes the walks of more than 16 candidates vote, by their steps,
    // for the prefix length that would have cut them short; once they pass
    // four steps per byte, the winner becomes an extra level, inserted from
    // a window back, for a while that doubles each time one is needed again.
    [[gnu::noinline]] void CountGapWalk(std::size_t p, std::size_t steps, std::size_t wanted) {
        if (p - gapStart_ >= kRunPeriod) {
            std::fill(std::begin(votes_), std::end(votes_), 0);
            gapSteps_ = 0;
            gapStart_ = p;
        }
        if (wanted < kMinLength || wanted > kMaxLength || wanted == 3 ||
            std::find(std::begin(kUpper), std::end(kUpper), wanted) != std::end(kUpper))
            return;
        votes_[wanted] += steps;
        gapSteps_ += steps;
        if (gapSteps_ <= kGapWalksPerByte * kRunPeriod) return;
        const std::size_t level = static_cast<std::size_t>(std::max_element(std::begin(votes_), std::end(votes_)) -
                                                           std::begin(votes_));
        extraSpan_ = extraSpan_ == 0 ? kFirstRunSpan : std::min(2 * extraSpan_, kLongestRunSpan);
        if (p >= extraUntil_ || level != extraLevel_) {
            // A fresh table: links of another prefix length would mislead the walks.
            std::memset(Heads(kExtra), 0, kLevelWords * sizeof(std::uint32_t));
            extraLevel_ = level;
            extraInserted_ = 0;
        }
        extraUntil_ = p + extraSpan_;
        std::fill(std::begin(votes_), std::end(votes_), 0);
        gapSteps_ = 0;
    }

    void InsertExtra(std::size_t end) {
        std::size_t q = extraInserted_;
        if (end - q > kMaxDistance) q = end - kMaxDistance;
        const std::size_t n = n_, level = extraLevel_;
        const std::uint32_t base = base_;
        std::uint32_t* const heads = Heads(kExtra);
        for (; q < end && q + level <= n; ++q) {
            const Prefix x = LoadPrefix(q);
            if (q + kRunSearch <= n && OpensRun(x.w0)) continue;
            const std::uint32_t h = HashOf(x, level);
            heads[kHeads + q % kRing] = heads[h];
            heads[h] = static_cast<std::uint32_t>(q + 1) + base;
        }
        extraInserted_ = std::max(extraInserted_, end);
    }

    // Searches that open three equal bytes go by the runs for a while once
    // the chains' walks of such searches meet more than four candidates per
    // byte within a stretch; each time that is needed again, for twice as long.
    [[gnu::noinline]] void CountRunWalk(std::size_t p, std::size_t steps) {
        if (p - periodStart_ >= kRunPeriod) {
            periodSteps_ = 0;
            periodStart_ = p;
        }
        periodSteps_ += steps;
        if (periodSteps_ <= kRunWalksPerByte * kRunPeriod) return;
        runSpan_ = runSpan_ == 0 ? kFirstRunSpan : std::min(2 * runSpan_, kLongestRunSpan);
        runsUntil_ = p + runSpan_;
        periodSteps_ = 0;
        runFails_ = 0;
    }

    // Walks level k's chain for p, nearest first, keeping a candidate that is
    // longer than best and at least level long; stops at one of cap. True
    // when that settles the search: the best reaches the level or the cap,
    // or, budgeted (the 3-byte chain alone), the chain ended within
    // kShortBudget candidates.
    template <bool budgeted = false>
    [[gnu::always_inline]] bool Walk(std::size_t k, std::uint32_t hash, std::size_t level, std::size_t p,
                                     std::size_t limit, std::size_t cap, std::uint32_t floor, std::size_t& best,
                                     std::size_t& bestDistance, std::size_t& steps) const {
        if (best >= cap) return true;
        const std::uint8_t* const in = in_;
        const std::uint32_t* const links = Links(k);
        std::uint8_t next = in[p + best];
        for (std::uint32_t link = Heads(k)[hash]; link >= floor;) {
            if (budgeted && steps == kShortBudget) return false;
            const std::size_t cand = link - 1 - base_;
            link = links[cand % kRing];
            ++steps;
            if (in[cand + best] != next) continue;
            if (p - cand <= kMinDistance) continue;  // distance 1 never, 2 measured already
            const std::size_t len = MatchLength(in + cand, in + p, limit);
            // A collision shorter than the level is left to the levels below,
            // which meet it nearest first among its equals.
            if (len > best && len >= level) {
                best = len;
                bestDistance = p - cand;
                if (best >= cap) return true;
                next = in[p + best];
            }
        }
        return budgeted || best >= level;
    }

    [[gnu::always_inline]] Prefix LoadPrefix(std::size_t p) const {
        if (p + kMaxLength <= n_) return {Load8(in_ + p), Load8(in_ + p + 8), Load2(in_ + p + 16)};
        // Near the end: the bytes past it read as zero and are masked off anyway.
        std::uint8_t tail[24] = {};
        std::memcpy(tail, in_ + p, n_ - p);
        return {Load8(tail), Load8(tail + 8), Load8(tail + 16)};
    }

    // Inserts the positions from inserted up to end into the tables of the
    // levels first to last - 1 (0 the longest, kUpperCount the 3-byte one).
    template <std::size_t first, std::size_t last>
    [[gnu::always_inline]] void InsertLevels(std::size_t end, std::size_t& inserted) {
        std::size_t q = inserted;
        if (end - q > kMaxDistance) q = end - kMaxDistance;
        if (q >= end) return;
        const std::uint8_t* const in = in_;
        const std::size_t n = n_;
        // Locals, so that the stores into the tables need not reload them.
        const std::uint32_t base = base_;
        std::uint32_t* const chains = chains_;
        const std::size_t bulkEnd = std::min(end, n >= kMaxLength ? n - kMaxLength + 1 : 0);
        for (; q < bulkEnd; ++q) {
            const Prefix x{Load8(in + q), first < kUpperCount ? Load8(in + q + 8) : 0,
                           first < kUpperCount ? Load2(in + q + 16) : 0};
            if (OpensRun(x.w0)) continue;
            const std::uint32_t value = static_cast<std::uint32_t>(q + 1) + base;
            const std::size_t slot = q % kRing;
            for (std::size_t i = first; i < last; ++i) {
                std::uint32_t* const heads = chains + i * kLevelWords;
                const std::uint32_t h = HashOf(x, i < kUpperCount ? kUpper[i] : 3);
                heads[kHeads + slot] = heads[h];
                heads[h] = value;
            }
        }
        for (; q < end; ++q) {
            const Prefix x = LoadPrefix(q);
            if (q + kRunSearch <= n && OpensRun(x.w0)) continue;
            const std::uint32_t value = static_cast<std::uint32_t>(q + 1) + base;
            const std::size_t slot = q % kRing;
            for (std::size_t i = first; i < last; ++i) {
                const std::size_t level = i < kUpperCount ? kUpper[i] : 3;
                if (q + level > n) continue;  // a prefix past the end is no candidate
                std::uint32_t* const heads = chains + i * kLevelWords;
                const std::uint32_t h = HashOf(x, level);
                heads[kHeads + slot] = heads[h];
                heads[h] = value;
            }
        }
        inserted = end;
    }

    // For each byte and length from 3 to 18, the newest end of a run of it
    // at least that long; the chain of run ends by the run's byte and the
    // byte after it, with each run's length (up to 18).
    std::uint32_t* RunEnds(std::uint8_t c) const { return chains_ + kRunEndsAt + c * kRunLengths - kMinLength; }
    std::uint32_t* RunHeads() const { return chains_ + kRunHeadsAt; }
    std::uint32_t* RunLinks() const { return chains_ + kRunLinksAt; }
    std::uint8_t* RunLengths() const { return reinterpret_cast<std::uint8_t*>(chains_ + kRunLinksAt + kRing); }
    static std::uint32_t RunHash(std::uint8_t c, std::uint8_t after) {
        return static_cast<std::uint32_t>(((std::uint64_t{c} << 8 | after) * kKeys.runs) >> (64 - kRunBits));
    }

    // Registers the ends of the runs of 3 or more that lie before end and
    // within reach of a search at end.
    void ScanRunsUpTo(std::size_t end) {
        std::size_t e = std::max<std::size_t>(scanned_, 3);
        if (end > kMaxDistance + 1) e = std::max(e, end - kMaxDistance - 1);
        const std::uint8_t* const in = in_;
        const auto found = [&](std::size_t at) {
            const std::uint8_t c = in[at - 1];
            std::size_t length = 3;
            if (at >= kMaxLength) {
                // A word at a time, back from the end: a loop by bytes
                // mispredicts its exit at nearly every run.
                const std::uint64_t fill = 0x0101010101010101ull * c;
                // Without branches on the words, which mispredict on runs of
                // mixed lengths.
                const std::uint64_t x = Load8(in + at - 8) ^ fill, y = Load8(in + at - 16) ^ fill;
                const std::size_t a = (static_cast<std::size_t>(std::countl_zero(x | 1)) >> 3) + (x == 0),
                                  b = (static_cast<std::size_t>(std::countl_zero(y | 1)) >> 3) + (y == 0);
                const std::size_t t = static_cast<std::size_t>(in[at - 17] == c) +
                                      static_cast<std::size_t>(in[at - 17] == c && in[at - 18] == c);
                const std::size_t beyond = b + (b == 8 ? t : 0);
                length = a + (a == 8 ? beyond : 0);
            } else {
                while (length < kMaxLength && length < at && in[at - 1 - length] == c) ++length;
            }
            const std::uint32_t value = static_cast<std::uint32_t>(at + 1) + base_;
            std::uint32_t* const ends = RunEnds(c);
            // All lengths at once, the longer ones kept: a loop up to the
            // run's length would mispredict its exit.
            const Lanes v = Lanes{} + value, upTo = Lanes{} + static_cast<std::uint32_t>(length);
            for (std::size_t i = 0; i < kRunLengths / 4; ++i) {
                const Lanes j = Lanes{3, 4, 5, 6} + static_cast<std::uint32_t>(4 * i);
                Lanes kept;
                std::memcpy(&kept, ends + kMinLength + 4 * i, sizeof kept);
                kept = j <= upTo ? v : kept;
                std::memcpy(ends + kMinLength + 4 * i, &kept, sizeof kept);
            }
            const std::size_t slot = at % kRing;
            std::uint32_t& head = RunHeads()[RunHash(c, in[at])];
            RunLinks()[slot] = head;
            RunLengths()[slot] = static_cast<std::uint8_t>(length);
            head = value;
        };
        // The high bit of each byte of v that is not zero.
        constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full, kHigh = 0x8080808080808080ull;
        const auto nonzero = [](std::uint64_t v) { return (((v & kLow7) + kLow7) | v) & kHigh; };
        // The high bits of the bytes from e on where a change follows three
        // equal bytes.
        const auto changes = [&](std::size_t at) {
            const std::uint64_t b3 = Load8(in + at - 3), b2 = Load8(in + at - 2), b1 = Load8(in + at - 1),
                                b0 = Load8(in + at);
            return nonzero(b0 ^ b1) & ~nonzero((b1 ^ b2) | (b2 ^ b3)) & kHigh;
        };
        // 64 bytes a time, their ends gathered in one mask, bit i for byte
        // e + i: a loop over the ends of each 8 would mispredict its exit
        // about every other word.
        for (; e + 64 <= end; e += 64) {
            std::uint64_t ends = 0;
#if defined(__SSE2__)
            // Sixteen bytes a compare where the machine has them.
            for (std::size_t i = 0; i < 4; ++i) {
                const std::uint8_t* const at = in + e + 16 * i;
                const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)),
                              b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 1)),
                              b2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 2)),
                              b3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 3));
                const __m128i three = _mm_and_si128(_mm_cmpeq_epi8(b1, b2), _mm_cmpeq_epi8(b2, b3));
                const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_andnot_si128(_mm_cmpeq_epi8(b0, b1), three)));
                ends |= std::uint64_t{mask} << (16 * i);
            }
#else
            for (std::size_t i = 0; i < 8; ++i)
                ends |= (((changes(e + 8 * i) >> 7) * 0x0102040810204080ull) >> 56) << (8 * i);
#endif
            for (; ends != 0; ends &= ends - 1) found(e + static_cast<std::size_t>(std::countr_zero(ends)));
        }
        for (; e + 8 <= end; e += 8)
            for (std::uint64_t ends = changes(e); ends != 0; ends &= ends - 1)
                found(e + (static_cast<std::size_t>(std::countr_zero(ends)) >> 3));
        for (; e < end; ++e)
            if (in[e] != in[e - 1] && in[e - 1] == in[e - 2] && in[e - 2] == in[e - 3]) found(e);
        scanned_ = std::max(scanned_, e);
    }

    // Improves best for p, which opens k >= 8 bytes c, from the earlier runs
    // of c. p's own run gives sources only at distance 2, tried already, and
    // a best of k there. A candidate of j <= k bytes starts j before the end
    // of a run of c at least j long, the nearest one before the newest such
    // end; one longer than k starts k before the end of such a run followed
    // by the byte that ends p's run.
    template <bool budgeted>
    [[gnu::noinline]] bool SearchRuns(std::size_t p, std::size_t limit, std::uint32_t floor, std::size_t& best,
                                      std::size_t& bestDistance) {
        ScanRunsUpTo(p);
        const std::uint8_t* const in = in_;
        const std::uint8_t c = in[p];
        std::size_t k = budgeted ? kMinLength : kRunSearch;  // p's own run, within the limit
        while (k < limit && in[p + k] == c) ++k;
        if (best < k) {
            const std::uint32_t* const ends = RunEnds(c);
            std::size_t j = k;
            // The end must lie j past reach for a source of j bytes.
            while (j >= kMinLength && ends[j] < floor + j) --j;
            if (j < kMinLength) return true;
            const std::size_t q = ends[j] - 1 - base_ - j;
            if (j < k) {
                // No candidate reaches k; this one is the nearest of the longest.
                if (j > best) {
                    best = j;
                    bestDistance = p - q;
                }
                return true;
            }
            best = MatchLength(in + q, in + p, limit);
            bestDistance = p - q;
        }
        if (best == limit) return true;
        const std::uint32_t* const links = RunLinks();
        const std::uint8_t* const lengths = RunLengths();
        std::uint8_t next = in[p + best];
        std::size_t steps = 0;
        for (std::uint32_t link = RunHeads()[RunHash(c, in[p + k])]; link >= floor + k;) {
            if (budgeted && ++steps > kRunBudget) return false;
            const std::size_t e = link - 1 - base_;
            const std::size_t slot = e % kRing;
            link = links[slot];
            if (lengths[slot] < k) continue;
            const std::size_t q = e - k;
            if (in[q + best] != next) continue;
            const std::size_t len = MatchLength(in + q, in + p, limit);
            if (len > best) {
                best = len;
                bestDistance = p - q;
                if (best == limit) return true;
                next = in[p + best];
            }
        }
        return true;
    }

    const std::uint8_t* in_;
    std::size_t n_;
    std::uint32_t* chains_;
    std::uint32_t base_;
    // Positions below these are in the 3-byte chains and in the longer ones,
    // or need not be.
    std::size_t inserted_ = 0, insertedLong_ = 0;
    bool long_ = false;  // searches walk the levels, not the 3-byte chain alone
    std::size_t literals_ = 0;  // searches of the levels in a row that found nothing
    std::size_t scanned_ = 0;   // the run ends below it are registered
    // Searches that open three equal bytes go by the runs below runsUntil_.
    std::size_t runsUntil_ = 0, runSpan_ = 0, periodStart_ = 0, periodSteps_ = 0, runFails_ = 0;
    // The extra level, in use below extraUntil_, and the votes for the next.
    std::size_t extraLevel_ = 0, extraUntil_ = 0, extraSpan_ = 0, extraInserted_ = 0;
    std::size_t gapStart_ = 0, gapSteps_ = 0;
    std::size_t votes_[kMaxLength + 1] = {};
    // The fast path: searches below fastEnd_ take it while fast_.
    std::size_t fastEnd_;
    bool fast_ = true;
    std::size_t fastInserted_ = 0, fastSteps_ = 0, fastLiterals_ = 0, fastPeriodStart_ = 0, fastSpan_ = 0, fastOffUntil_ = 0;
};

// The finders as the parallel parse takes them.
struct VramFinders {
    using Finder = korvane::Finder<kWalkerFastBits>;
    static constexpr std::size_t kFirst = 0;  // no literal start

    std::span<const std::uint8_t> input;

    static std::size_t TableBytes() { return Finder::kTableBytes; }
    static void TouchTables(void* zeroed) { Finder::TouchTables(zeroed); }
    void Emplace(std::optional<Finder>& finder, void* zeroed) const {
        finder.emplace(input, static_cast<std::uint32_t*>(zeroed), 0);
    }
    static std::size_t Parse(Finder& finder, std::span<const std::uint8_t> input, encoder_detail::BodyWriter& writer,
                             ProgressThrottle& gauge, std::size_t& pos, std::size_t end) {
        return encoder_detail::ParseMany(finder, input, writer, gauge, pos, end);
    }
};

}  // namespace

std::vector<std::uint8_t> PackLZVram(std::span<const std::uint8_t> input, const ProgressFn& progress,
                                     const VramTuning& tuning) {
    const std::size_t n = input.size();
    if (n < 4) {
        // As PackLZ: one group of literals, reported once.
        std::vector<std::uint8_t> out{0x00};
        out.insert(out.end(), input.begin(), input.end());
        if (n > 0 && progress) progress(static_cast<std::uint32_t>(n));
        return out;
    }
    DrawKeys();
    ProgressThrottle gauge(progress, static_cast<std::uint32_t>(n));

    // Threads and chunks as for the default encoder (encoder.cpp).
    constexpr std::size_t kShareFrom = 64 << 10;
    constexpr std::size_t kMinChunk = 12 << 10;
    // The count is looked up only for inputs that may use it, so that a short
    // pack costs no file reads.
    const bool mayShare = tuning.chunkSize != 0 || n >= kShareFrom;
    const unsigned threads = tuning.threads != 0 ? tuning.threads : mayShare ? ThreadCount() : 1;
    std::size_t chunkSize = tuning.chunkSize;
    if (chunkSize == 0 && threads > 1 && n >= kShareFrom) {
        const std::size_t rounds = std::clamp<std::size_t>(n / (std::size_t{threads} * kMinChunk), 1, 16);
        chunkSize = (n + threads * rounds - 1) / (threads * rounds);
        chunkSize = std::max(kMinChunk, (chunkSize + 63) / 64 * 64);
    } else if (chunkSize == 0) {
        chunkSize = n;
    }
    chunkSize = std::max<std::size_t>(chunkSize, 64);
    if (threads > 1 && chunkSize < n) {
        const encoder_detail::SpreadTuning spread{tuning.spreadAlways,
                                                  std::chrono::microseconds(tuning.workerDelayMicroseconds)};
        return encoder_detail::ParallelPack<VramFinders>(input, VramFinders{input}, gauge, spread, threads, chunkSize)
            .Run();
    }

    encoder_detail::BodyWriter writer(input, VramFinders::kFirst);
    Finder<kFastBits> finder(input, ThreadChains());
    std::size_t p = 0;
    encoder_detail::ParseMany(finder, input, writer, gauge, p, n);
    return std::move(writer).Finish();
}

}  // namespace korvane

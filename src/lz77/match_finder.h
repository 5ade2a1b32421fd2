// Exact longest-match search for the greedy LZ77 encoder.
//
// The answer at position p is fixed: the longest match within distances
// dmin (1, or 2 with noZero) to min(p - 1, 3839) and lengths up to
// min(18, N - p), the nearest among equally long ones, and none when the
// longest is shorter than 3 (4 with noZero). Any faster search has to give
// exactly that answer, so the finder below trades memory and insertion work
// for short, exact chain walks rather than giving up any match.
//
// Algorithm: a fast path of three fixed levels, and behind it, for input
// that keeps its walks long, multi-level hash chains that adapt.
//
// The fast path keeps the prefixes of 3, 4 and 8 bytes (one masked word
// each, one multiplication per level) in head tables of 2^15 slots, large
// enough that a walk meets few collisions (with 2^11, its walks on tiles met
// 45 % more candidates), and inserts every position into all three in one
// pass, runs of 20 bytes left out as below. It uses the chains as the levels
// below do, but in a fixed order: first the 3-byte chain up to its nearest
// candidate of 3 bytes or more, which settles a literal (none) or a match of
// 18; that candidate is the nearest of its length m, so it is carried as the
// answer while the 8-byte chain is walked for anything longer, and, where
// that finds nothing of 8, the 4-byte chain for anything longer up to 7. A
// match of 3 thus needs no more of the 3-byte chain. The rules for a best
// found in a chain of longer prefixes than its length (a collision, which may
// hide a nearer candidate of that length) are those of the levels: such a
// best is dropped for the carried one. On tiles, text and most other data
// the fast path walks one or two candidates per byte. Where its walks cost
// more than four per byte over a stretch of input (runs of one byte, one
// string repeated before random bytes), the levels below take over for a
// while, the time doubling each time they are needed again; either way the
// answer is the same. The levels catch up on the window as after a leap, and
// so does the fast path when it takes over again: its tables then hold
// positions from before, out of reach or standing for other hashes, which
// the rules below for cut links cover.
//
// The levels: for each prefix length k from 3 to 18
// a head table maps hash(next k bytes) to the low 16 bits of the newest
// position with that hash, and a 4096-slot ring links each position to the
// previous one with the same hash, by their distance cut to 16 bits (0 ends
// a chain). The window is 3839 < 4096 positions, so the ring slot of a
// position inside the window is never overwritten while it can be reached.
// A link that leaves the window, cut or not, comes after every candidate of
// its chain within reach: where a cut one leads back into the window it
// leads only to positions of other hashes, which are measured like any
// candidate and so cost a step each but never change an answer. A head that
// no insertion wrote for 65536 positions does the same.
//
// Every candidate whose match is at least k long sits in level k's chain. A
// search walks the longest usable level first, nearest candidate first, and
// keeps a candidate only when it is strictly longer; when the best it finds
// is at least k, that is the answer (all candidates of that length were in
// the chain, and the nearest of them was met first). Otherwise no candidate
// reaches k, which caps the walk of the next level down. Long chains of the
// short prefixes, which make plain hash chains slow on small alphabets, are
// thus walked only when no long match exists; hash collisions only cost
// time, since every length is measured.
//
// Only the levels 3, 5 and 11 are kept as a rule. Between two of them a
// walk may still meet many candidates of equal length, none reaching the
// next level (runs of one byte of every length, or one 8-byte string
// repeated before random bytes). A level of all 18 bytes as well cost more
// to keep, even on tiles with many repeats of 18, than the steps it saved
// the 11-byte walks. A walk that meets more than a few brings in
// every level of its gap for a while, so that the walk of each level stops
// at its first true candidate; the time in that mode doubles each time it is
// needed again, so that input which keeps needing it keeps it. Where the
// walks below a gap keep ending one byte short of a single length, as for a
// 5-byte string before random bytes, one extra level of that length, in
// tables of its own, saves the same steps for a fifth of the insertions.
//
// Two shortcuts come first. The smallest distance is tried directly: when it
// reaches the length cap it is the answer, so long runs of one byte cost no
// chain work and no insertions at all. Then the 3-byte chain, which holds
// every acceptable candidate, is walked for a couple of dozen candidates:
// when it ends there, as it does on incompressible data and on data of many
// different short strings, its best is the answer and the longer prefixes,
// which are inserted only when a search needs them, are not maintained at
// all. Where the 3-byte chains are longer than that but still cheaper to
// walk whole than the longer prefixes are to keep (text), the finder finds
// out by sampling and then walks them whole ("wide walks"); see the source.
//
// Runs of one byte defeat every prefix length: a search that opens a run of
// r bytes c, then x, meets all the positions in earlier runs of c in each
// chain up to r bytes, and which lengths the gaps would need changes with r
// from search to search. Where such walks keep costing more than four steps
// per byte, these searches go by the ends of the earlier runs instead (the
// positions where a run of at least 3 gives way to another byte): for each
// byte and length the newest end of a run at least that long gives the
// nearest candidate of every length up to r, and a chain of the ends by
// their run's byte and the byte after it holds every longer candidate, r
// before each end. Where that chain is longer than a handful, as in small
// alphabets, the search goes on through the levels with what it has found.
//
// The hashes are keyed: each finder draws its multipliers afresh, so no
// fixed input can pile its prefixes into one bucket; on any input, collisions
// stay as rare as for random data. The key changes only the time a search
// takes, never its answer.
//
// Trade-offs: three chain insertions per input byte on the fast path (one
// to three in the levels as a rule, up to sixteen where the gaps are
// filled), and 216 KiB of fast tables plus 16 to 240 KiB of the levels'
// (less for a short input, and for the parallel walks; see encoder.cpp and
// encoder_parallel.cpp), in exchange for a walk of a few candidates per search on any kind of data. A
// binary tree would insert once per byte, but every insertion walks and
// re-links a path, which costs more on repetitive data, and no bound holds
// its paths short on every input.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "lz77/pack_options.h"

namespace korvane {

inline constexpr std::size_t kMaxLzDistance = 3839;  // displacement fields stop at 0xEFE
inline constexpr std::size_t kMaxLzLength = 18;

struct LzMatch {
    std::uint32_t length = 0;  // 0: no match accepted, emit a literal
    std::uint32_t distance = 0;
    friend bool operator==(const LzMatch&, const LzMatch&) = default;
};

// The sizes of the head tables and the hash key. Any sizes give the same
// answers; small ones only make collisions common, which is how the tests
// reach the collision paths on short inputs.
struct MatchFinderTables {
    // log2 of the head table of the 3-byte prefixes and of each longer one,
    // 1 to 28. No more than 3839 positions are within reach at once, so
    // tables near that size keep collisions rare enough; larger ones cost
    // memory, which a new process pays for in page faults. The shortest
    // prefix gets the largest table: its chain is probed at every search,
    // and an empty chain there ends the search.
    int shortBits = 12;
    int longBits = 11;
    std::uint64_t key = 0;  // 0: drawn afresh for each finder
    // Searches that open a run take the run ends from the first search on,
    // not only once the chains have proved slow for them: for the tests.
    // Implies no fast path.
    bool runsAtOnce = false;
    // log2 of each head table of the fast path, 1 to 28; 0: no fast path,
    // the levels from the first search on (for the tests).
    int fastBits = 15;
};

class MatchFinder {
public:
    MatchFinder(std::span<const std::uint8_t> input, PackOptions options, const MatchFinderTables& tables = {});
    // A finder whose tables lie in memory the caller owns and keeps: at least
    // TableBytes(tables) bytes, all zero, aligned for 32-bit words. Threads
    // that search at once take their tables from one block allocated before
    // they start, so that none changes the address space while others run.
    MatchFinder(std::span<const std::uint8_t> input, PackOptions options, const MatchFinderTables& tables,
                void* zeroed);
    ~MatchFinder();
    MatchFinder(const MatchFinder&) = delete;
    MatchFinder& operator=(const MatchFinder&) = delete;
    static std::size_t TableBytes(const MatchFinderTables& tables);
    // Writes zero to the tables of the levels that most searches use, so that
    // a thread takes their page faults in one go before it searches. Taken
    // one by one during its first walk, the same faults cost that walk about
    // twice its time when all cores start at once.
    static void TouchTables(void* zeroed, const MatchFinderTables& tables);
    // Leaves the tables all zero again for another finder: clears the levels
    // this one wrote to. Clearing the whole would page in the levels no
    // search needed, which most of the tables are.
    void ClearTables();
    // A fresh key for tables.key: finders that share one hash alike.
    static std::uint64_t DrawKey();
    MatchFinder(std::span<const std::uint8_t> input, bool noZero)
        : MatchFinder(input, PackOptions{.noZero = noZero}) {}

    // The match for input position pos (pos >= 1). Calls must come with
    // positions that never decrease; they may skip any number of positions.
    // Positions are kept in 32 bits, far more than the 24-bit sizes of a
    // stream.
    LzMatch Find(std::size_t pos) { return fast_ && pos < fastEnd_ ? FindFast(pos) : FindLevels(pos); }
    // The greedy parse from pos: up to count blocks, until one reaches end
    // or passes it, each given as sink.Block(match, its position); pos moves
    // past them. One call for many searches keeps the finder's state in
    // registers from one search to the next, and the sink's work overlaps
    // the searches'. Instantiated for encoder_detail::BodySink and RunSink.
    template <class Sink>
    void FindMany(std::size_t& pos, std::size_t end, std::size_t count, Sink& sink);

private:
    static constexpr std::size_t kLevels = 16;  // level i holds prefixes of i + 3 bytes
    static constexpr std::size_t kRing = 4096;
    // The low 16 bits of a position: half the cache lines of whole ones,
    // which the insertions miss less often.
    using Head = std::uint16_t;
    // The levels inserted together: the 3-byte prefixes, the other levels
    // kept as a rule, and the three gaps between those.
    enum Group : std::size_t { kShort, kCoarse, kGap4, kGap10, kGap18, kGroups };
    static constexpr std::array<std::uint32_t, kGroups> kGroupLevels{
        1u << 0, 1u << 2 | 1u << 8, 1u << 1, 0x1Fu << 3, 0x7Fu << 9};

    struct Prefix {
        std::uint64_t word[3];  // the next 18 bytes (fewer near the end, then zero)
    };
    Prefix LoadPrefix(std::size_t pos) const;
    std::size_t Hash(const Prefix& prefix, std::size_t level) const;
    std::uint64_t Mix(const Prefix& prefix, std::size_t level) const;
    template <std::size_t... levels>
    void InsertUpTo(std::size_t end, std::size_t& inserted);
    void InsertGroup(Group group, std::size_t end);
    std::size_t MatchLength(std::size_t from, std::size_t pos, std::size_t cap) const;
    static std::size_t MatchLengthNearEnd(const std::uint8_t* a, const std::uint8_t* b, std::size_t cap);
    // Counts the candidates of a walk of level that a filled gap above it
    // would have saved, and fills the gap once they cost more than its
    // insertions would.
    void CountGapWalk(std::size_t level, std::size_t steps, std::size_t pos, std::size_t best);
    // Inserts the positions before end into the extra level.
    void InsertOne(std::size_t end);
    // The fast path (see the source), and the levels, each in a function of
    // its own, so that the fast one keeps its state in registers.
    LzMatch FindFast(std::size_t pos);
    LzMatch FindLevels(std::size_t pos);
    struct Search;
    template <std::size_t minDistance, std::size_t minLength, class Sink>
    void FastMany(std::size_t& pos, std::size_t stop, std::size_t& count, Sink& sink);
    // FastMany for the finder's options.
    template <class Sink>
    void FastManyOf(std::size_t& pos, std::size_t stop, std::size_t& count, Sink& sink);
    static void FastWalk(const std::uint8_t* data, std::size_t pos, std::size_t lowest, std::size_t skipped, Head head,
                         const std::uint16_t* ring, std::size_t stop, std::size_t& best, std::size_t& bestFrom,
                         std::size_t& steps);
    void FastCount(std::size_t pos, std::size_t steps);
    // Searches whose next bytes open a run of one byte: see the source.
    void ScanRuns(std::size_t pos);
    void RegisterRun(std::size_t end, std::size_t length);
    std::size_t RunHash(std::size_t last, std::size_t after) const;
    void CountRunWalk(std::size_t steps, std::size_t pos);
    struct RunSearch {
        bool settled;
        std::size_t best, from;  // the best so far, the nearest of its length
    };
    // The parts of Find (see the source).
    bool TryNearest(Search& s) const;
    template <bool budgeted>
    bool Walk(Search& s, Head head, const std::uint16_t* ring, std::size_t stop, std::size_t budget,
              std::size_t& steps) const;
    void InsertTogether(std::size_t pos);
    bool WalkShortChain(Search& s, const Prefix& prefix);
    void InsertLevelsInUse(std::size_t pos);
    void WalkLevels(Search& s, const Prefix& prefix);
    // Kept out of Find, whose registers it would crowd.
    [[gnu::noinline]] RunSearch SearchRun(std::size_t pos, std::size_t cap, std::size_t lowest, const Prefix& prefix,
                                          std::size_t best, std::size_t bestFrom);
    // Zeroes a head table of 1 << longBits and its ring.
    void ClearChain(Head* head, std::uint16_t* ring) const;
    // Points the walks of level at the level's own tables.
    void WalkOwnTables(std::size_t level);

    // Where each level's head table starts in the tables, and its size; at
    // kLevels, the end of the head tables, where the rings start.
    static std::size_t HeadOffset(const MatchFinderTables& tables, std::size_t level);
    static std::size_t HeadSlots(const MatchFinderTables& tables, std::size_t level);
    // Where the tables of the run ends start, in bytes, after the levels'.
    static std::size_t RunTablesOffset(const MatchFinderTables& tables);
    // Where the fast path's tables start, in bytes, after the extra level's.
    static std::size_t FastTablesOffset(const MatchFinderTables& tables);
    static bool HasFastPath(const MatchFinderTables& tables) { return tables.fastBits != 0 && !tables.runsAtOnce; }
    // Puts pos at the head of a chain, linked to the one before it. Links
    // past the window are not ended here: a test at every insertion costs
    // more than the steps that the cut ones rarely add to a walk.
    static void Link(Head& head, std::uint16_t& link, std::size_t pos) {
        link = static_cast<std::uint16_t>(pos - head);
        head = static_cast<Head>(pos);
    }
    // The position a head names for a search at pos: one of the 65536 before
    // it. One that no insertion wrote for that long names some position of
    // another hash, which costs a step or two but never an answer.
    static std::size_t Start(Head head, std::size_t pos) {
        return pos - 1 - static_cast<Head>(pos - 1 - head);
    }
    // The position before from in a level's chain, or 0 past its end.
    static std::size_t Next(const std::uint16_t* ring, std::size_t from) {
        const std::size_t distance = ring[from & (kRing - 1)];
        return distance != 0 ? from - distance : 0;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t minDistance_;
    std::size_t minLength_;
    std::size_t wholeEnd_;  // the positions before it have all 18 bytes in the input
    std::array<std::uint64_t, 3> multiplier_;  // the key, one odd number per word of the prefix
    std::array<int, kLevels> shift_;            // 64 - log2 of each level's head table
    std::array<std::size_t, kLevels> headOffset_;
    // Positions below these marks are in the chains of each group, or out
    // of reach.
    std::array<std::size_t, kGroups> inserted_{1, 1, 1, 1, 1};
    // Gap groups stay in use up to these positions; each time a gap is
    // needed again, it stays for twice as long.
    std::array<std::size_t, kGroups> gapUntil_{};
    std::array<std::size_t, kGroups> gapSpan_{};
    // Candidates walked below each unfilled gap since periodStart_.
    std::array<std::size_t, kGroups> gapSteps_{};
    std::size_t periodStart_ = 0;
    std::uint32_t levels_ = kGroupLevels[kShort] | kGroupLevels[kCoarse];  // the levels in use
    std::uint32_t written_ = 0;  // the levels inserted into
    bool longPrefixes_ = false;  // searches go straight to the longer prefixes
    // The choice between the long mode and wide walks (see the source).
    void EnterLong(std::size_t pos);
    void MeasureLong(std::size_t pos);
    void JudgeWideWalk(std::size_t pos, std::size_t steps, bool ended, bool sample);
    bool wide_ = false;  // searches walk the 3-byte chain up to wideBudget_
    std::size_t wideBudget_ = 24;
    std::size_t wideWork_ = 0, wideFrom_ = 0;  // since the wide walks took over
    std::size_t longSteps_ = 0;                // candidates and probes of the long mode's walks
    std::size_t sampleFrom_ = 0, sampleSteps_ = 0, sinceSample_ = 0, sampleEvery_ = 32;
    std::size_t longPerFind_ = 0, longPerKiB_ = 0;
    std::size_t sampleWork_ = 0, samples_ = 0;
    bool sampleFailed_ = false;
    // Zeroed by calloc, so that they cost memory only where they are written;
    // null when the caller's memory holds the tables.
    void* ownTables_ = nullptr;
    Head* head_;  // level 0's table of 1 << shortBits, then the others' of 1 << longBits
    std::array<Head*, kLevels> levelHead_;
    // The tables that the walks of each level read: the level's own, or the
    // extra level's where it stands in for that prefix length.
    std::array<Head*, kLevels> walkHead_;
    std::array<const std::uint16_t*, kLevels> walkRing_;
    std::uint16_t* ring_;  // kLevels rings of kRing distances, after the head tables
    // After the rings: for each byte value and each length from 3 to 18, the
    // newest end of a run of it at least that long (0: none yet); then the
    // chain of run ends by the run's byte and the byte after it.
    static constexpr std::size_t kRunLengths = kMaxLzLength - 2;
    std::uint32_t* runEnd_;
    Head* runHead_;
    std::uint16_t* runRing_;
    std::size_t runsScanned_ = 0;  // the run ends before it are registered
    bool runsUsed_ = false;        // the run tables were written
    // One more level, of the prefix length that the walks below an unfilled
    // gap most often end one short of, in tables of its own: cheaper than the
    // whole gap where searches keep ending at one length (a 5-byte string
    // before random bytes). Its level stands for the prefix length only.
    Head* oneHead_;
    std::uint16_t* oneRing_;
    std::size_t oneLevel_ = 0;  // 0: none chosen yet
    std::size_t oneUntil_ = 0, oneSpan_ = 0, oneInserted_ = 0;
    std::array<std::size_t, kMaxLzLength + 1> oneSteps_{};  // by the best of the walks
    bool oneUsed_ = false;
    // Searches that open a run go by the run ends up to runsUntil_; the
    // level walks of such searches are counted to decide when.
    std::size_t runsUntil_ = 0, runSpan_ = 0, runSteps_ = 0, runPeriodStart_ = 0;
    // The fast path: heads of the 3-, 4- and 8-byte prefixes, then their
    // rings; null without it.
    static constexpr std::size_t kFastLevels = 3;
    std::array<Head*, kFastLevels> fastHead_{};
    std::uint16_t* fastRing_ = nullptr;
    int fastShift_ = 0;
    bool fast_ = false;      // searches take the fast path
    bool fastUsed_ = false;  // its tables were written
    std::size_t fastEnd_ = 0;  // searches from it on take the levels: 20 bytes lie before the end below it
    std::size_t fastInserted_ = 1, fastSteps_ = 0, fastPeriodStart_ = 0, fastSpan_ = 0, fastOffUntil_ = 0;
    std::size_t levelsLast_ = 0;  // the last search of the levels while the fast path waits
};

}  // namespace korvane

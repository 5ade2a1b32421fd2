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
// Search: hash chains over the prefixes of 3, 8 and 18 bytes, newest
// first, each in a ring of 8192 links so that every position within reach
// keeps its own. Every candidate whose match is at least k long sits in the
// chain of k. A search walks the longest level first, nearest candidate
// first, keeping a candidate only when it is strictly longer: when the best
// it finds reaches k, no shorter level can beat it and it is the answer;
// otherwise no candidate reaches k, which caps the walk of the next level
// down (a walk that reaches its cap stops at once, the nearest of that length
// met first). A hash collision shorter than its level is passed over there:
// the level it belongs to meets it in its turn, after any nearer equal.
// A candidate is measured only when it agrees with p at the byte that would
// make it longer than the best so far. Distance 2 is tried first. Positions
// inside long runs of one byte are searched by the runs they lie in instead
// (see Runs), which keeps such runs from flooding the chains.
//
// Spread over the cores: the block at a position depends on nothing but the
// position, so the parse may be walked from any position and two walks that
// reach one position go on together. Each chunk is walked from its first
// position by a worker, with chains of its own that start
// a window before it; the calling thread joins the walks in order, parsing
// blocks itself from where the parse so far ends until it lands on a
// position the next chunk's walk stopped at, then taking that walk's blocks.
// It never waits for a walk: it parses on alone until the walk is there, so
// that a late walk, or one that never meets the parse (a run taken 18 bytes
// at a time at another phase), costs it nothing.
// The body and the progress reports are those of one walk from the start.
#include "lz77/vram_encoder.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <atomic>
#include <memory>
#include <random>

#include "threads/thread_count.h"
#include "threads/worker_threads.h"

namespace korvane {

namespace {

constexpr std::size_t kMinDistance = 2;
constexpr std::size_t kMaxDistance = 4096;
constexpr std::size_t kMinLength = 3;
constexpr std::size_t kMaxLength = 18;
constexpr std::size_t kRing = 8192;  // > kMaxDistance: a position within reach keeps its slot
constexpr int kHashBits = 13;  // a few heads per position of the window: the tables stay in cache
constexpr std::size_t kRunSearch = 8;  // equal bytes from which a search goes by runs
constexpr std::size_t kLevels[] = {18, 8, 3};  // longest first; 8 does best on tiles and small alphabets
constexpr std::size_t kLevelCount = std::size(kLevels);

inline std::uint64_t Load8(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
// Byte by byte: a short copy into a wider number stalls on its read back.
inline std::uint64_t Load2(const std::uint8_t* p) { return std::uint64_t{p[0]} | std::uint64_t{p[1]} << 8; }
inline std::uint64_t Load3(const std::uint8_t* p) {
    return std::uint64_t{p[0]} | std::uint64_t{p[1]} << 8 | std::uint64_t{p[2]} << 16;
}

// Keyed per process, so that no input is made to flood one bucket; the key
// changes only the time a search takes, never its answer.
const std::uint64_t kKey = [] {
    std::random_device device;
    return (std::uint64_t{device()} << 32 | device()) | 1;
}();

inline std::uint32_t Mix(std::uint64_t v) {
    return static_cast<std::uint32_t>(((v ^ kKey) * 0xD6E8FEB86659FD93ull) >> (64 - kHashBits));
}

inline std::uint32_t HashOf(const std::uint8_t* p, std::size_t level) {
    switch (level) {
        case 3: return Mix(Load3(p));
        case 8: return Mix(Load8(p) * 0xC2B2AE3D27D4EB4Full);
        default: return Mix(Load8(p) ^ Load8(p + 8) * 0xC2B2AE3D27D4EB4Full ^ Load2(p + 16) * 0x165667B19E3779F9ull);
    }
}

inline std::size_t MatchLength(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
    std::size_t len = 0;
    while (len + 8 <= limit) {
        std::uint64_t x, y;
        std::memcpy(&x, a + len, 8);
        std::memcpy(&y, b + len, 8);
        if (x != y) return len + static_cast<std::size_t>(__builtin_ctzll(x ^ y) / 8);
        len += 8;
    }
    while (len < limit && a[len] == b[len]) ++len;
    return len;
}

// Every level's heads and ring of links, in one block per thread, reused: a
// fresh one per call costs more in page faults than a small input takes to
// pack.
constexpr std::size_t kHeads = std::size_t{1} << kHashBits;
constexpr std::size_t kLevelWords = kHeads + kRing;

constexpr std::size_t kChainWords = kLevelCount * kLevelWords;

// A block of chains for one finder after another. Each finder stores its
// positions above those of the ones before (position + 1 + base), so that
// the heads they left read as out of reach and the block needs no clearing
// but once the numbers run out. Links are read only for positions this
// finder inserted.
struct Chains {
    std::uint32_t* words;
    std::uint64_t next = 0;  // base of the next finder
    bool fresh = true;

    std::uint32_t Take(std::size_t n) {
        if (fresh || next + n + 1 > UINT32_MAX) {
            std::fill(words, words + kChainWords, 0);
            next = 0;
            fresh = false;
        }
        const auto base = static_cast<std::uint32_t>(next);
        next += n + 1;
        return base;
    }
};

Chains& ThreadChains() {
    thread_local std::vector<std::uint32_t> block(kChainWords);
    thread_local Chains chains{block.data()};
    return chains;
}

// The runs of 3 or more equal bytes, per byte value, in file order. A match
// of 3 bytes or more from a position that opens k >= 3 equal bytes c can only
// come from a position inside a run of c, and in a run [a, e) the one that
// counts is e - min(k, e - a): those before it give k and are farther, those
// after it give less. A position that opens kRunSearch equal bytes or more is
// in no chain: only a search that opens at least as many can need it (for a
// shorter run k the position of the same run that opens exactly k is nearer
// and as long), and those searches go by the runs, one position per run,
// instead of walking chains full of the positions inside runs.
class Runs {
public:
    explicit Runs(std::span<const std::uint8_t> in) {
        for (std::size_t a = 0; a < in.size();) {
            std::size_t e = a + 1;
            while (e < in.size() && in[e] == in[a]) ++e;
            if (e - a >= kMinLength) byByte_[in[a]].push_back({static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(e)});
            a = e;
        }
    }

    // Improves best (nearest first among equals) for p, which opens three
    // equal bytes, with no source before reach.
    void Search(std::span<const std::uint8_t> input, std::size_t p, std::size_t limit, std::size_t reach,
                std::size_t& best, std::size_t& bestDistance) const {
        const std::uint8_t* in = input.data();
        const std::vector<Run>& list = byByte_[in[p]];
        // The run that holds p, then the ones before it, nearest first.
        auto it = std::upper_bound(list.begin(), list.end(), p, [](std::size_t at, const Run& r) { return at < r.start; });
        std::size_t k = 0;  // p's own run, within the limit
        while (k < limit && in[p + k] == in[p]) ++k;
        if (it == list.begin()) return;
        --it;  // p's own run: its sources are the distance-2 one, tried already
        while (it != list.begin() && best < limit) {
            --it;
            if (it->end <= reach) break;
            const std::size_t length = it->end - it->start;
            std::size_t q = it->end - std::min(k, length);
            q = std::max<std::size_t>(q, reach);
            const std::size_t len = MatchLength(in + q, in + p, limit);
            if (len > best && len >= kMinLength) {
                best = len;
                bestDistance = p - q;
            }
        }
    }

private:
    struct Run {
        std::uint32_t start, end;
    };
    std::vector<Run> byByte_[256];
};

// A block: 0 for a literal, else (length - 3) << 12 | (distance - 1), which
// is never 0 since distance 1 is never taken.
using Block = std::uint16_t;
inline std::size_t BlockLength(Block b) { return b == 0 ? 1 : (b >> 12) + kMinLength; }

// The body, written into room for the most it can take: a flag byte per
// eight blocks, and no block longer than the bytes it covers.
class Body {
public:
    explicit Body(std::size_t inputSize) : out_(inputSize + inputSize / 8 + 2), at_(out_.data()) {}
    void Put(const std::uint8_t* in, std::size_t p, Block b) {
        if (blocks_ == 8) {
            flag_ = at_++;
            *flag_ = 0;
            blocks_ = 0;
        }
        if (b == 0) {
            *at_++ = in[p];
        } else {
            *flag_ |= static_cast<std::uint8_t>(0x80u >> blocks_);
            at_[0] = static_cast<std::uint8_t>(b >> 8);
            at_[1] = static_cast<std::uint8_t>(b & 0xFF);
            at_ += 2;
        }
        ++blocks_;
    }
    std::vector<std::uint8_t> Take() {
        out_.resize(static_cast<std::size_t>(at_ - out_.data()));
        return std::move(out_);
    }

private:
    std::vector<std::uint8_t> out_;
    std::uint8_t* at_;
    std::uint8_t* flag_ = nullptr;
    unsigned blocks_ = 8;
};

// The search at any position, over chains the caller keeps zeroed for it.
// Positions asked must not decrease; they may jump any distance: the
// positions farther back than the window are never inserted.
class Finder {
public:
    Finder(std::span<const std::uint8_t> input, const Runs& runs, Chains& chains)
        : input_(input),
          in_(input.data()),
          n_(input.size()),
          runs_(runs),
          chains_(chains.words),
          base_(chains.Take(input.size())) {}

    [[gnu::always_inline]] Block Find(std::size_t p) {
        const std::uint8_t* const in = in_;
        const std::size_t limit = std::min(kMaxLength, n_ - p);
        std::size_t best = 0, bestDistance = 0;
        if (limit >= kMinLength && p >= kMinDistance) {
            if (const std::size_t run = MatchLength(in + p, in + p - kMinDistance, limit); run >= kMinLength) {
                best = run;
                bestDistance = kMinDistance;
            }
            const std::size_t reach = p - std::min(p, kMaxDistance);
            if (best == limit) {
                // Nothing is longer, and nothing nearer.
            } else if (MatchLength(in + p, in + p + 1, std::min(kRunSearch, limit) - 1) + 1 >= kRunSearch) {
                runs_.Search(input_, p, limit, reach, best, bestDistance);
            } else {
                // Inserted only here: searches settled above need no chains.
                if (p - inserted_ > kMaxDistance) {
                    inserted_ = p - kMaxDistance;
                    runEnd_ = inserted_;
                }
                InsertUpTo(p);
                // Where no position within reach shares even the 3-byte hash, there is no match at all.
                // The stored value of the farthest position within reach.
                const std::uint32_t floor = static_cast<std::uint32_t>(reach + 1) + base_;
                const std::uint32_t newest3 = Heads(kLevelCount - 1)[HashOf(in + p, 3)];
                std::size_t cap = newest3 < floor ? best : limit;  // no candidate is longer
                for (std::size_t k = 0; k < kLevelCount && best < cap; ++k) {
                    const std::size_t level = kLevels[k];
                    if (level > limit) continue;
                    const std::uint32_t* const levelLinks = Links(k);
                    for (std::uint32_t link = Heads(k)[HashOf(in + p, level)]; link >= floor;) {
                        const std::size_t cand = link - 1 - base_;
                        link = levelLinks[cand % kRing];
                        if (p - cand <= kMinDistance) continue;  // distance 1 never, 2 measured already
                        if (in[cand + best] != in[p + best]) continue;
                        const std::size_t len = MatchLength(in + cand, in + p, limit);
                        // A collision shorter than the level is left to the levels below,
                        // which meet it nearest first among its equals.
                        if (len > best && len >= level) {
                            best = len;
                            bestDistance = p - cand;
                            if (best >= cap) break;
                        }
                    }
                    if (best >= level) break;
                    cap = level - 1;
                }
            }
        }
        if (best < kMinLength) return 0;
        return static_cast<Block>((best - kMinLength) << 12 | (bestDistance - 1));
    }

private:
    std::uint32_t* Heads(std::size_t k) const { return chains_ + k * kLevelWords; }
    std::uint32_t* Links(std::size_t k) const { return chains_ + k * kLevelWords + kHeads; }

    [[gnu::always_inline]] void InsertUpTo(std::size_t end) {
        const std::uint8_t* const in = in_;
        const std::size_t n = n_;
        // Locals, so that the stores into the tables need not reload them.
        std::size_t q = inserted_, runStop = runEnd_;
        std::uint32_t* const h18 = Heads(0);
        std::uint32_t* const l18 = Links(0);
        std::uint32_t* const h8 = Heads(1);
        std::uint32_t* const l8 = Links(1);
        std::uint32_t* const h3 = Heads(2);
        std::uint32_t* const l3 = Links(2);
        for (; q < end; ++q) {
            if (q >= runStop) {
                runStop = q + 1;
                while (runStop < n && in[runStop] == in[q]) ++runStop;
            }
            if (runStop - q >= kRunSearch) continue;
            const std::uint32_t value = static_cast<std::uint32_t>(q + 1) + base_;
            const std::size_t slot = q % kRing;
            if (q + 18 <= n) {
                const std::uint32_t h = HashOf(in + q, 18);
                l18[slot] = h18[h];
                h18[h] = value;
            }
            if (q + 8 <= n) {
                const std::uint32_t h = HashOf(in + q, 8);
                l8[slot] = h8[h];
                h8[h] = value;
            }
            const std::uint32_t h = HashOf(in + q, 3);
            l3[slot] = h3[h];
            h3[h] = value;
        }
        inserted_ = q;
        runEnd_ = runStop;
    }

    std::span<const std::uint8_t> input_;
    const std::uint8_t* in_;
    std::size_t n_;
    const Runs& runs_;
    std::uint32_t* chains_;
    std::uint32_t base_;
    std::size_t inserted_ = 0;  // positions below it are in the chains, or need not be
    std::size_t runEnd_ = 0;    // where the run of equal bytes around inserted_ ends
};

// Chunks of tens of KiB, as for the default encoder: walks meet within a few
// blocks of a chunk's start, and several chunks per thread even out speeds.
constexpr std::size_t kMinChunk = 32 << 10;

class ParallelParse {
public:
    ParallelParse(std::span<const std::uint8_t> input, const Runs& runs, unsigned threads, std::size_t chunkSize)
        : input_(input),
          runs_(runs),
          chunkSize_(chunkSize),
          chunks_((input.size() + chunkSize - 1) / chunkSize),
          walkers_(static_cast<unsigned>(std::min<std::size_t>(threads, chunks_))),
          // Everything the walks write, taken before any starts: a block per
          // input byte at most, each chunk's count and flag, each walker's chains.
          blocks_(std::make_unique_for_overwrite<Block[]>(input.size())),
          counts_(std::make_unique_for_overwrite<std::size_t[]>(chunks_)),
          done_(std::make_unique<std::atomic<unsigned>[]>(chunks_)),
          words_(std::make_unique_for_overwrite<std::uint32_t[]>(kChainWords * (walkers_ + 1))),
          chains_(walkers_ + 1) {
        for (unsigned i = 0; i <= walkers_; ++i) chains_[i].words = words_.get() + kChainWords * i;
    }

    std::vector<std::uint8_t> Run(ProgressThrottle& gauge) {
        const std::uint8_t* const in = input_.data();
        const std::size_t n = input_.size();
        // This thread joins the walks and parses where they are late. The
        // workers start after the first chunk that is not nearly all blocks
        // of the greatest length (runs, repeats of 18 bytes and more): the
        // parse covers those fastest alone, and the walks would meet it at
        // another phase or never.
        std::unique_ptr<WorkerThreads> workers;
        struct JoinAll {
            std::unique_ptr<WorkerThreads>& w;
            ParallelParse& self;
            ~JoinAll() {
                self.stop_.store(true);  // what is left is of no use
                if (w) w->Join();
            }
        } joinAll{workers, *this};

        Body body(n);
        // Parses where no walk is met, with chains of its own.
        Finder finder(input_, runs_, chains_[walkers_]);
        std::size_t p = 0;
        bool flat = true;  // the last chunk went nearly all in blocks of the greatest length
        for (std::size_t k = 0; k < chunks_; ++k) {
            if (!workers && !flat && k + 1 < chunks_) {
                next_.store(k + 1);
                workers = std::make_unique<WorkerThreads>(walkers_ - 1, [this](unsigned i) { Work(i + 1); });
                for (unsigned i = 0; i + 1 < walkers_; ++i) workers->Start();
            }
            const std::size_t from = p;
            std::size_t longest = 0;  // bytes in blocks of the greatest length, parsed alone
            const std::size_t end = std::min(n, (k + 1) * chunkSize_);
            const Block* const walk = blocks_.get() + k * chunkSize_;
            std::size_t i = 0, q = k * chunkSize_;  // the walk's next block and its position
            while (p < end) {
                if (done_[k].load(std::memory_order_acquire) != 0) {
                    const std::size_t count = counts_[k];
                    while (i < count && q < p) q += BlockLength(walk[i++]);
                    if (q == p && i < count) {
                        for (; i < count; ++i) {
                            body.Put(in, p, walk[i]);
                            p += BlockLength(walk[i]);
                            gauge(static_cast<std::uint32_t>(p));
                        }
                        break;
                    }
                }
                // Never waits for a walk: parses on alone until it is there.
                const Block b = finder.Find(p);
                body.Put(in, p, b);
                p += BlockLength(b);
                if (BlockLength(b) == kMaxLength) longest += kMaxLength;
                gauge(static_cast<std::uint32_t>(p));
            }
            flat = !workers && longest * 16 >= (p - from) * 15;
        }
        return body.Take();
    }

private:
    void Work(unsigned walker) {
        while (WalkNext(walker)) {
        }
    }

    // Takes the next chunk nobody has taken and walks it; false when none is left.
    bool WalkNext(unsigned walker) {
        const std::size_t k = next_.fetch_add(1, std::memory_order_relaxed);
        if (k >= chunks_) return false;
        Finder finder(input_, runs_, chains_[walker]);
        const std::size_t start = k * chunkSize_, end = std::min(input_.size(), start + chunkSize_);
        Block* const out = blocks_.get() + start;
        std::size_t p = start, count = 0;
        while (p < end) {
            const Block b = finder.Find(p);
            out[count++] = b;
            p += BlockLength(b);
            if (count % 1024 == 0 && stop_.load(std::memory_order_relaxed)) return false;
        }
        counts_[k] = count;
        done_[k].store(1, std::memory_order_release);
        return true;
    }

    std::span<const std::uint8_t> input_;
    const Runs& runs_;
    std::size_t chunkSize_, chunks_;
    unsigned walkers_;
    std::unique_ptr<Block[]> blocks_;
    std::unique_ptr<std::size_t[]> counts_;
    std::unique_ptr<std::atomic<unsigned>[]> done_;
    std::unique_ptr<std::uint32_t[]> words_;
    std::vector<Chains> chains_;
    std::atomic<std::size_t> next_{0};  // the workers' next chunk
    std::atomic<bool> stop_{false};
};

}  // namespace

std::vector<std::uint8_t> PackLZVram(std::span<const std::uint8_t> input, const ProgressFn& progress,
                                     const VramTuning& tuning) {
    const std::size_t n = input.size();
    const std::uint8_t* in = input.data();
    if (n < 4) {
        // As PackLZ: one group of literals, reported once.
        std::vector<std::uint8_t> out{0x00};
        out.insert(out.end(), input.begin(), input.end());
        if (n > 0 && progress) progress(static_cast<std::uint32_t>(n));
        return out;
    }
    ProgressThrottle gauge(progress, static_cast<std::uint32_t>(n));
    const Runs runs(input);

    // The count is looked up only for inputs that may use it, so that a short
    // pack costs no file reads.
    const bool mayShare = tuning.chunkSize != 0 || n >= 2 * kMinChunk;
    const unsigned threads = tuning.threads != 0 ? tuning.threads : mayShare ? ThreadCount() : 1;
    std::size_t chunkSize = tuning.chunkSize;
    if (chunkSize == 0 && threads > 1 && n >= 2 * kMinChunk) {
        const std::size_t rounds = std::clamp<std::size_t>(n / (std::size_t{threads} * kMinChunk), 1, 16);
        chunkSize = (n + threads * rounds - 1) / (threads * rounds);
        chunkSize = std::max(kMinChunk, (chunkSize + 63) / 64 * 64);
    } else if (chunkSize == 0) {
        chunkSize = n;
    }
    chunkSize = std::max<std::size_t>(chunkSize, 64);
    if (threads > 1 && chunkSize < n) return ParallelParse(input, runs, threads, chunkSize).Run(gauge);

    Finder finder(input, runs, ThreadChains());
    Body body(n);
    for (std::size_t p = 0; p < n;) {
        const Block b = finder.Find(p);
        body.Put(in, p, b);
        p += BlockLength(b);
        gauge(static_cast<std::uint32_t>(p));
    }
    return body.Take();
}

}  // namespace korvane

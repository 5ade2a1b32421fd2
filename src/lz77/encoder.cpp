// The greedy encoder: the block writer, and the parse spread over the cores.
// The choice of every block is the match finder's (match_finder.h).
//
// The block chosen at a position depends on nothing but the position, so a
// walk of the greedy parse may start anywhere, and two walks that reach one
// position go on together from there. The input is cut into chunks; each
// worker walks one chunk from its first position until a block passes the
// chunk's end by a margin, in which it mostly meets the next chunk's walk,
// keeping the blocks without flag bytes (BlockRun). The calling thread joins
// the walks in order: where the parse so far ends inside the next chunk at a
// position that chunk's walk did not stop at, it parses the blocks in
// between itself until the two walks meet, then copies the chunk's blocks
// from there, laying out the flag bytes as it goes. The body is byte for
// byte that of one walk from the start, and progress is reported from the
// calling thread in the same order and with the same values.
//
// Walks usually meet within a few blocks. Where they never do (a long run
// parsed in 18-byte references at another phase), the calling thread parses
// that stretch alone; input made of such runs from the start is parsed by
// the calling thread alone, without starting any worker.
#include "lz77/encoder.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace korvane {

namespace {

// The blocks of one walk: their bytes as the body holds them, without flag
// bytes, and one kind bit per block.
struct BlockRun {
    std::unique_ptr<std::uint8_t[]> bytes;  // uninitialised past what the walk wrote, so untouched memory stays free
    std::vector<std::uint64_t> kinds;  // block i is a reference when bit 63 - i % 64 of word i / 64 is set
    std::size_t blocks = 0;
    std::size_t end = 0;                 // the position after the last block
    std::vector<std::uint32_t> reports;  // the block ends that ProgressThrottle would pass on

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
    explicit BodyWriter(std::span<const std::uint8_t> input) : capacity_(input.size() + input.size() / 8 + 2) {
        // Room for the longest body is reserved at once, so the bytes never
        // move, but taken into use (and into memory) only as the body grows.
        out_.reserve(capacity_);
        out_.resize(std::min<std::size_t>(capacity_, kStep));
        body_ = out_.data();
        body_[0] = 0x00;
        std::memcpy(body_ + 1, input.data(), 3);
    }

    void Reference(std::uint32_t length, std::uint32_t distance) {
        const std::uint32_t f = distance - 1;
        Reference(static_cast<std::uint8_t>((length - 3) << 4 | f >> 8), static_cast<std::uint8_t>(f & 0xFF));
    }
    void Reference(std::uint8_t b0, std::uint8_t b1) {
        Reserve(3);
        NextBlock();
        body_[size_++] = b0;
        body_[size_++] = b1;
        body_[flagPos_] |= static_cast<std::uint8_t>(0x80u >> counter_);
        ++counter_;
    }
    void Literal(std::uint8_t value) {
        Reserve(2);
        NextBlock();
        body_[size_++] = value;
        ++counter_;
    }

    // The blocks of run from block on, whose bytes start at run.bytes[byte].
    void Copy(const BlockRun& run, std::size_t block, std::size_t byte) {
        // Two bytes a block at most, plus a flag byte per eight.
        Reserve(2 * (run.blocks - block) + (run.blocks - block) / 8 + 2);
        const std::uint8_t* src = run.bytes.get() + byte;
        const auto one = [&] {
            if (run.IsReference(block)) {
                Reference(src[0], src[1]);
                src += 2;
            } else {
                Literal(*src++);
            }
            ++block;
        };
        while (block < run.blocks && counter_ != 8) one();
        // Whole groups: the flag byte from eight kind bits, then the group's
        // bytes in one copy.
        for (; block + 8 <= run.blocks; block += 8) {
            const std::uint8_t flags = run.Flags(block);
            const std::size_t length = 8 + static_cast<std::size_t>(std::popcount(flags));
            flagPos_ = size_;
            body_[size_++] = flags;
            std::memcpy(body_ + size_, src, length);
            size_ += length;
            src += length;
        }
        while (block < run.blocks) one();
    }

    std::vector<std::uint8_t> Finish() && {
        out_.resize(size_);
        return std::move(out_);
    }

private:
    static constexpr std::size_t kStep = 256 << 10;

    void Reserve(std::size_t bytes) {
        if (size_ + bytes > out_.size()) out_.resize(std::min(capacity_, std::max(size_ + bytes, out_.size() + kStep)));
    }

    void NextBlock() {
        if (counter_ == 8) {
            flagPos_ = size_;
            body_[size_++] = 0x00;
            counter_ = 0;
        }
    }

    // At most one byte per input byte plus one flag byte per eight blocks.
    std::size_t capacity_;
    std::vector<std::uint8_t> out_;
    std::uint8_t* body_;
    std::size_t size_ = 4, flagPos_ = 0, counter_ = 3;
};

// Walks from start until a block passes stop (or reaches it).
void Walk(MatchFinder& finder, std::span<const std::uint8_t> input, std::size_t start, std::size_t stop,
          const ProgressThrottle& gauge, BlockRun& run) {
    const std::size_t span = stop - start + kMaxLzLength;
    run.bytes.reset(new std::uint8_t[span]);
    run.kinds.assign(span / 64 + 2, 0);
    std::uint8_t* bytes = run.bytes.get();
    std::uint64_t* kinds = run.kinds.data();
    std::size_t size = 0, blocks = 0, pos = start;
    // Thresholds past the start only; chunk 0 also reports the ones the
    // three starting literals pass.
    std::uint64_t next = gauge.NextAfter(static_cast<std::uint32_t>(start == 3 ? 0 : start));
    while (pos < stop) {
        const LzMatch match = finder.Find(pos);
        if (match.length != 0) {
            const std::uint32_t f = match.distance - 1;
            bytes[size++] = static_cast<std::uint8_t>((match.length - 3) << 4 | f >> 8);
            bytes[size++] = static_cast<std::uint8_t>(f & 0xFF);
            kinds[blocks / 64] |= std::uint64_t{1} << (63 - blocks % 64);
            pos += match.length;
        } else {
            bytes[size++] = input[pos];
            ++pos;
        }
        ++blocks;
        if (pos >= next) {
            run.reports.push_back(static_cast<std::uint32_t>(pos));
            next = gauge.NextAfter(static_cast<std::uint32_t>(pos));
        }
    }
    run.blocks = blocks;
    run.end = pos;
}

// Parses from pos until a block reaches end or passes it. Returns the bytes
// that went in blocks other than references of the greatest length.
std::size_t ParseAlone(MatchFinder& finder, std::span<const std::uint8_t> input, BodyWriter& writer,
                       ProgressThrottle& gauge, std::size_t& pos, std::size_t end) {
    std::size_t other = 0;
    while (pos < end) {
        const LzMatch match = finder.Find(pos);
        std::size_t length = 1;
        if (match.length != 0) {
            writer.Reference(match.length, match.distance);
            length = match.length;
        } else {
            writer.Literal(input[pos]);
        }
        pos += length;
        other += length == kMaxLzLength ? 0 : length;
        gauge(static_cast<std::uint32_t>(pos));
    }
    return other;
}

std::vector<std::uint8_t> PackSequential(std::span<const std::uint8_t> input, PackOptions options,
                                         ProgressThrottle& gauge, const PackTuning& tuning) {
    BodyWriter writer(input);
    MatchFinder finder(input, options, tuning.tables);
    std::size_t pos = 3;
    ParseAlone(finder, input, writer, gauge, pos, input.size());
    return std::move(writer).Finish();
}

class ParallelPack {
public:
    ParallelPack(std::span<const std::uint8_t> input, PackOptions options, ProgressThrottle& gauge,
                 const PackTuning& tuning, unsigned threads, std::size_t chunkSize)
        : input_(input),
          options_(options),
          gauge_(gauge),
          tuning_(tuning),
          threads_(threads),
          chunkSize_(chunkSize),
          chunks_((input.size() + chunkSize - 1) / chunkSize),
          runs_(chunks_),
          done_(chunks_, 0),
          ahead_(2 * std::size_t{threads}),
          meetMargin_(std::min<std::size_t>(256, chunkSize / 4)) {}
    ~ParallelPack() { Stop(); }

    std::vector<std::uint8_t> Run() {
        BodyWriter writer(input_);
        // Parses from the start, and later where two walks have not met yet.
        MatchFinder own(input_, options_, tuning_.tables);
        const std::size_t n = input_.size();
        const auto block = [&](std::size_t& pos) { ParseAlone(own, input_, writer, gauge_, pos, pos + 1); };

        // This thread parses alone while nearly all of a stretch goes in
        // references of the greatest length: runs of one byte, repeated
        // short patterns or tiles. The parse covers those fastest, and walks
        // that start at another phase of them never meet this one, so
        // workers would only take cores from it. The test counts bytes, not
        // time, so the choice is the same on a busy machine. Once a stretch
        // has more than a sixteenth in other blocks, the chunks past the
        // current one go to the workers.
        const std::size_t probe = std::min<std::size_t>(4 << 10, chunkSize_);
        std::size_t pos = 3, joinFrom = chunks_;
        while (pos < n) {
            const std::size_t from = pos;
            const std::size_t other = ParseAlone(own, input_, writer, gauge_, pos, std::min(n, pos + probe));
            if ((tuning_.spreadAlways || 16 * other > pos - from) && pos / chunkSize_ + 1 < chunks_) {
                joinFrom = pos / chunkSize_ + 1;
                StartWorkers(joinFrom);
                ParseAlone(own, input_, writer, gauge_, pos, Start(joinFrom));
                break;
            }
        }

        for (std::size_t k = joinFrom; k < chunks_ && pos < n; ++k) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return done_[k] || error_; });
                if (error_) std::rethrow_exception(error_);
            }
            const BlockRun& run = runs_[k];
            std::size_t at = Start(k), index = 0, byte = 0;
            for (;;) {
                while (at < pos && index < run.blocks) {
                    const bool reference = run.IsReference(index++);
                    at += reference ? (run.bytes[byte] >> 4) + 3u : 1u;
                    byte += reference ? 2 : 1;
                }
                if (at == pos) {
                    writer.Copy(run, index, byte);
                    for (const std::uint32_t done : run.reports)
                        if (done > pos) gauge_(done);
                    pos = run.end;
                    break;
                }
                if (at < pos) break;  // the walk ended before the parse so far
                block(pos);
                if (pos >= n) break;
            }
            {
                std::lock_guard lock(mutex_);
                runs_[k] = BlockRun{};
                laidOut_ = k + 1;
            }
            changed_.notify_all();
        }
        return std::move(writer).Finish();
    }

private:
    std::size_t Start(std::size_t k) const { return k == 0 ? 3 : k * chunkSize_; }

    void StartWorkers(std::size_t first) {
        next_ = laidOut_ = first;
        const auto count = static_cast<unsigned>(std::min<std::size_t>(threads_, chunks_ - first));
        workers_.reserve(count);
        for (unsigned i = 0; i < count; ++i) workers_.emplace_back([this] { Work(); });
    }

    void Work() {
        try {
            // A finder only goes forward: a chunk that starts before the end
            // of this worker's last walk (its margin) takes a new one.
            std::optional<MatchFinder> finder;
            std::size_t reached = 0;
            for (;;) {
                std::size_t k;
                {
                    std::unique_lock lock(mutex_);
                    // Stay a few chunks ahead of the join, so that the walks
                    // kept at once take little memory.
                    changed_.wait(lock, [&] { return stop_ || next_ >= chunks_ || next_ < laidOut_ + ahead_; });
                    if (stop_ || next_ >= chunks_) return;
                    k = next_++;
                }
                BlockRun run;
                const std::size_t stop = std::min(input_.size(), (k + 1) * chunkSize_ + meetMargin_);
                if (!finder || Start(k) < reached) finder.emplace(input_, options_, tuning_.tables);
                Walk(*finder, input_, Start(k), stop, gauge_, run);
                reached = run.end;
                {
                    std::lock_guard lock(mutex_);
                    runs_[k] = std::move(run);
                    done_[k] = 1;
                }
                changed_.notify_all();
            }
        } catch (...) {
            {
                std::lock_guard lock(mutex_);
                if (!error_) error_ = std::current_exception();
                stop_ = true;
            }
            changed_.notify_all();
        }
    }

    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : workers_) t.join();
        workers_.clear();
    }

    std::span<const std::uint8_t> input_;
    PackOptions options_;
    ProgressThrottle& gauge_;
    const PackTuning& tuning_;
    unsigned threads_;
    std::size_t chunkSize_, chunks_;
    std::vector<BlockRun> runs_;
    std::vector<char> done_;
    std::size_t ahead_;
    // How far a walk goes on past its chunk, so that it usually meets the
    // next chunk's walk itself, and the join needs no parse of its own
    // (whose finder would first take in the window before the meeting).
    std::size_t meetMargin_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t next_ = 0, laidOut_ = 0;
    bool stop_ = false;
    std::exception_ptr error_;
    std::vector<std::thread> workers_;
};

}  // namespace

unsigned AvailableCores() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

std::vector<std::uint8_t> PackLZ(std::span<const std::uint8_t> input, PackOptions options,
                                 const ProgressFn& progress, const PackTuning& tuning) {
    const std::size_t n = input.size();
    if (n < 4) {
        // Too short for the starting group: all literals, still a body that
        // decodes back to the input.
        std::vector<std::uint8_t> out{0x00};
        out.insert(out.end(), input.begin(), input.end());
        // One report for the lot, so that a gauge set to n still ends full.
        if (n > 0 && progress) progress(static_cast<std::uint32_t>(n));
        return out;
    }
    ProgressThrottle gauge(progress, static_cast<std::uint32_t>(n));

    // Chunks of tens of KiB: the walks meet within a few blocks of a chunk's
    // start, and several chunks per worker even out their speeds.
    constexpr std::size_t kMinChunk = 32 << 10;
    const unsigned threads = tuning.threads != 0 ? tuning.threads : AvailableCores();
    std::size_t chunkSize = tuning.chunkSize;
    if (chunkSize == 0 && threads > 1 && n >= 2 * kMinChunk) {
        const std::size_t rounds = std::clamp<std::size_t>(n / (std::size_t{threads} * kMinChunk), 1, 16);
        chunkSize = (n + threads * rounds - 1) / (threads * rounds);
        chunkSize = std::max(kMinChunk, (chunkSize + 63) / 64 * 64);
    }
    chunkSize = std::max<std::size_t>(chunkSize, 64);
    const std::size_t chunks = (n + chunkSize - 1) / chunkSize;
    if (threads <= 1 || chunks <= 1) return PackSequential(input, options, gauge, tuning);
    ParallelPack pack(input, options, gauge, tuning, threads, chunkSize);
    return pack.Run();
}

}  // namespace korvane

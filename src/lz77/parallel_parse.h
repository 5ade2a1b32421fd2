// The greedy parse spread over the cores, for the default encoder
// (encoder_parallel.cpp) and for --vram (vram_encoder.cpp), each with its
// own match finder.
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
// the calling thread alone, without starting any worker. The calling thread
// never waits for a walk either: while the next chunk's walk goes on, it
// walks a chunk nobody has taken yet, as a worker would, or when none is
// left, parses on by itself and drops that walk once it has passed its
// chunk, so that a worker that starts late or runs on a busy core delays
// nothing.
//
// A new process pays dearly for every page it touches (about a microsecond,
// several while other threads fault too) and for every change of its
// address space while threads fault pages in (they stall each other), so
// the workers touch only memory taken before they start: their finders'
// tables and a slot per walk under way, in one block. This thread faults in
// its own walker's tables before any worker starts, and each worker its own
// in one go before it walks. The block is kept for the next run with its
// tables cleared (KeptBlock), as are the workers' stacks: unmapping them
// would interrupt every core the workers ran on.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "lz77/encoder_body.h"
#include "threads/worker_threads.h"

namespace korvane::encoder_detail {

// What the parse needs of a kind of finder, Kind:
//   Kind::Finder      FindMany(pos, end, count, sink) gives the blocks
//                     from pos on to a RunSink; ClearTables() leaves its
//                     tables all zero;
//   Kind::kFirst      the positions before it are literals (BodyWriter);
//   TableBytes()      the bytes of one finder's tables;
//   TouchTables(z)    faults in the tables that most searches write;
//   Emplace(f, z)     a finder in f over the zeroed tables z;
//   Parse(f, ...)     ParseMany (encoder_body.h) with f.

// Walks from start until a block passes stop (or reaches it), into run's
// memory: room for stop - start + kMaxLzLength bytes and a kind bit each, and
// for kMaxReports reports.
inline constexpr std::size_t kMaxReports = 102;
template <typename Finder>
void Walk(Finder& finder, std::span<const std::uint8_t> input, std::size_t first, std::size_t start,
          std::size_t stop, const ProgressThrottle& gauge, BlockRun& run) {
    // Thresholds past the start only; chunk 0 also reports the ones its
    // starting literals pass.
    RunSink sink{.bytes = run.bytes,
                 .kindWords = run.kinds,
                 .reports = run.reports,
                 .input = input.data(),
                 .gauge = &gauge,
                 .next = gauge.NextAfter(static_cast<std::uint32_t>(start == first ? 0 : start))};
    std::size_t pos = start;
    finder.FindMany(pos, stop, std::numeric_limits<std::size_t>::max(), sink);
    if (sink.blocks % 64 != 0) run.kinds[sink.blocks / 64] = sink.kinds << (64 - sink.blocks % 64);
    run.blocks = sink.blocks;
    run.end = pos;
    run.reportCount = sink.reportCount;
}

// How the tests reach every case of the join; none of it changes a byte.
struct SpreadTuning {
    // Start the workers at the first chance, whatever the input.
    bool spreadAlways = false;
    // Every worker's walk starts this late, so that the joining thread walks
    // chunks itself, parses on alone and drops late walks.
    std::chrono::microseconds workerDelay{0};
};

template <typename Kind>
class ParallelPack {
public:
    using Finder = typename Kind::Finder;

    // threads (at least 2) in chunks of chunkSize input bytes (at least 2 of them).
    ParallelPack(std::span<const std::uint8_t> input, const Kind& kind, ProgressThrottle& gauge,
                 const SpreadTuning& tuning, unsigned threads, std::size_t chunkSize)
        : input_(input),
          kind_(kind),
          gauge_(gauge),
          spreadAlways_(tuning.spreadAlways),
          workerDelay_(tuning.workerDelay),
          threads_(threads),
          chunkSize_(chunkSize),
          chunks_((input.size() + chunkSize - 1) / chunkSize),
          runs_(chunks_),
          done_(chunks_, 0),
          passed_(chunks_, 0),
          slots_(4 * std::size_t{threads}),
          meetMargin_(std::min<std::size_t>(256, chunkSize / 4)),
          finderBytes_((kind.TableBytes() + 63) / 64 * 64),
          slotBytes_((KindBytes() + kMaxReports * 4 + WalkSpan() + 63) / 64 * 64),
          block_(KeptBlock::Take(TablesBytes() + slots_ * slotBytes_, TablesBytes())) {}
    ~ParallelPack() { Stop(); }

    std::vector<std::uint8_t> Run() {
        BodyWriter writer(input_, Kind::kFirst);
        // Parses from the start, and wherever a walk is not there in time.
        std::optional<Finder> ownFinder;
        kind_.Emplace(ownFinder, TablesOf(threads_));
        Finder& own = *ownFinder;
        const std::size_t n = input_.size();
        const auto block = [&](std::size_t& pos) { Kind::Parse(own, input_, writer, gauge_, pos, pos + 1); };
        Walker walker{};

        // This thread parses alone while nearly all of a stretch goes in
        // references of the greatest length: runs of one byte, repeated
        // short patterns or tiles. The parse covers those fastest, and walks
        // that start at another phase of them never meet this one, so
        // workers would only take cores from it. The test counts bytes, not
        // time, so the choice is the same on a busy machine. Once a stretch
        // has more than a sixteenth in other blocks, the chunks past the
        // current one go to the workers.
        // Stretches of 1 KiB: the workers start after the first, which its
        // first faults make slow.
        const std::size_t probe = std::min<std::size_t>(1 << 10, chunkSize_);
        std::size_t pos = Kind::kFirst, joinFrom = chunks_;
        while (pos < n) {
            const std::size_t from = pos;
            const std::size_t other = Kind::Parse(own, input_, writer, gauge_, pos, std::min(n, pos + probe));
            if ((spreadAlways_ || 16 * other > pos - from) && pos / chunkSize_ + 1 < chunks_) {
                joinFrom = pos / chunkSize_ + 1;
                StartWorkers(joinFrom);
                walker.tables = TablesOf(threads_ - 1);
                Kind::Parse(own, input_, writer, gauge_, pos, Start(joinFrom));
                break;
            }
        }

        for (std::size_t k = joinFrom; k < chunks_ && pos < n; ++k) {
            // While chunk k's walk goes on, this thread walks a chunk of its
            // own, waits, or parses on by itself up to the next chunk, so that
            // a walk that starts late or runs slowly (a core busy with other
            // work) holds up nothing.
            bool done = false, waited = false;
            for (;;) {
                std::optional<std::size_t> claimed;
                {
                    std::unique_lock lock(mutex_);
                    if (error_) std::rethrow_exception(error_);
                    done = done_[k] != 0;
                    // Workers held up for slots, which only the join frees.
                    const auto stalled = [&] { return next_ < chunks_ && !SlotFree(next_); };
                    if (!done && CanClaim() && slots_ - (next_ - k) > workerCount_) {
                        // A walk of its own, while every worker could take one
                        // more chunk meanwhile, as the walk keeps this thread
                        // from the join.
                        claimed = next_++;
                    } else if (!done && !waited && !stalled()) {
                        // The walk is waited for while the workers have work,
                        // but not for ever; when they have none, this thread
                        // parses on at once.
                        waited = true;
                        changed_.wait_for(lock, kPatience, [&] { return done_[k] != 0 || error_ || stalled(); });
                        if (error_) std::rethrow_exception(error_);
                        done = done_[k] != 0;
                    }
                }
                if (claimed) {
                    WalkChunk(walker, *claimed);
                    continue;
                }
                if (done || pos >= Start(k + 1) || pos >= n) break;
                Kind::Parse(own, input_, writer, gauge_, pos, std::min({pos + kOwnStep, Start(k + 1), n}));
            }
            if (done) Meet(runs_[k], Start(k), pos, writer, block);
            {
                std::lock_guard lock(mutex_);
                passed_[k] = 1;  // a walk still going on is dropped when it ends
            }
            changed_.notify_all();
        }
        std::vector<std::uint8_t> body = std::move(writer).Finish();
        Stop();
        // The tables are left all zero for the next run (see KeptBlock).
        own.ClearTables();
        ClearWalker(walker);
        if (!error_ && cleared_ == workerCount_) block_.MarkZero(TablesBytes());
        return body;
    }

private:
    // How far this thread parses by itself between looks at the walk it waits
    // for, and how long it waits before it parses: a few times what a walk
    // of a chunk takes on a free core.
    static constexpr std::size_t kOwnStep = 1024;
    static constexpr std::chrono::milliseconds kPatience{2};

    std::size_t Start(std::size_t k) const { return k == 0 ? Kind::kFirst : k * chunkSize_; }

    // Joins the parse so far, which ends at pos, with the walk run from
    // start: parses the blocks in between until the two meet, then takes the
    // walk's blocks from there.
    template <typename Block>
    void Meet(const BlockRun& run, std::size_t start, std::size_t& pos, BodyWriter& writer, const Block& block) {
        const std::size_t n = input_.size();
        std::size_t at = start, index = 0, byte = 0;
        for (;;) {
            while (at < pos && index < run.blocks) {
                const bool reference = run.IsReference(index++);
                at += reference ? (run.bytes[byte] >> 4) + 3u : 1u;
                byte += reference ? 2 : 1;
            }
            if (at == pos) {
                writer.Copy(run, index, byte);
                for (std::size_t i = 0; i < run.reportCount; ++i)
                    if (run.reports[i] > pos) gauge_(run.reports[i]);
                pos = run.end;
                return;
            }
            if (at < pos) return;  // the walk ended before the parse so far
            block(pos);
            if (pos >= n) return;
        }
    }

    // The memory of the walks, taken at once before any worker starts and
    // kept for the next run: a finder's tables for each thread that walks
    // (the workers, then this one) and for this thread's parse, then a slot
    // per walk under way. Pages are touched only as they are written.
    std::size_t TablesBytes() const { return (std::size_t{threads_} + 1) * finderBytes_; }

    void StartWorkers(std::size_t first) {
        // This thread walks too, besides joining.
        const auto count = static_cast<unsigned>(std::clamp<std::size_t>(threads_ - 1, 1, chunks_ - first));
        workerCount_ = count;
        first_ = next_ = first;
        // This thread's walks fault in its tables now, while no other
        // thread does.
        kind_.TouchTables(TablesOf(threads_ - 1));
        workers_ = std::make_unique<WorkerThreads>(count, [this](unsigned i) { Work(i); });
        for (unsigned i = 0; i < count; ++i) workers_->Start();
    }

    // A slot holds a walk's kind bits, its reports and its bytes (see Walk).
    std::size_t WalkSpan() const { return chunkSize_ + meetMargin_ + kMaxLzLength; }
    std::size_t KindBytes() const { return (WalkSpan() / 64 + 2) * sizeof(std::uint64_t); }

    BlockRun SlotRun(std::size_t k) const {
        auto* slot = static_cast<std::uint8_t*>(block_.get()) + TablesBytes() + (k % slots_) * slotBytes_;
        BlockRun run;
        run.kinds = reinterpret_cast<std::uint64_t*>(slot);
        run.reports = reinterpret_cast<std::uint32_t*>(slot + KindBytes());
        run.bytes = reinterpret_cast<std::uint8_t*>(run.reports + kMaxReports);
        return run;
    }

    // A chunk's slot is free once the walk that had it last has ended and
    // been passed by the join.
    bool SlotFree(std::size_t k) const {
        return k < first_ + slots_ || (done_[k - slots_] != 0 && passed_[k - slots_] != 0);
    }

    // A thread's finder for walks, whose tables lie in the block. A finder
    // only goes forward: a chunk that starts before the end of the thread's
    // last walk (its margin) takes a new one.
    struct Walker {
        void* tables;
        std::optional<Finder> finder;
        std::size_t reached = 0;
    };

    // Leaves a walker's tables all zero again.
    static void ClearWalker(Walker& walker) {
        if (walker.finder) walker.finder->ClearTables();
        walker.finder.reset();
    }

    void* TablesOf(unsigned index) const { return static_cast<std::uint8_t*>(block_.get()) + index * finderBytes_; }

    // Walks chunk k, claimed by this thread, and hands its blocks to the join.
    void WalkChunk(Walker& walker, std::size_t k) {
        BlockRun run = SlotRun(k);
        const std::size_t stop = std::min(input_.size(), (k + 1) * chunkSize_ + meetMargin_);
        if (!walker.finder || Start(k) < walker.reached) {
            if (walker.finder) {
                walker.finder->ClearTables();
                walker.finder.reset();
            }
            kind_.Emplace(walker.finder, walker.tables);
        }
        Walk(*walker.finder, input_, Kind::kFirst, Start(k), stop, gauge_, run);
        walker.reached = run.end;
        {
            std::lock_guard lock(mutex_);
            runs_[k] = run;
            done_[k] = 1;
        }
        changed_.notify_all();
    }

    bool CanClaim() const { return next_ < chunks_ && SlotFree(next_); }

    void Work(unsigned worker) {
        placement_.Place(worker);
        try {
            Walker walker{TablesOf(worker), std::nullopt, 0};
            kind_.TouchTables(walker.tables);
            for (;;) {
                std::size_t k;
                {
                    std::unique_lock lock(mutex_);
                    changed_.wait(lock, [&] { return stop_ || next_ >= chunks_ || CanClaim(); });
                    if (stop_ || next_ >= chunks_) break;
                    k = next_++;
                }
                if (workerDelay_.count() != 0) std::this_thread::sleep_for(workerDelay_);
                WalkChunk(walker, k);
            }
            ClearWalker(walker);
            std::lock_guard lock(mutex_);
            ++cleared_;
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
        workers_.reset();
    }

    std::span<const std::uint8_t> input_;
    Kind kind_;
    ProgressThrottle& gauge_;
    bool spreadAlways_;
    std::chrono::microseconds workerDelay_;
    unsigned threads_;
    std::size_t chunkSize_, chunks_;
    std::vector<BlockRun> runs_;
    std::vector<char> done_, passed_;
    // Walks under way at once, at most: the workers stay that few chunks
    // ahead of the join, so that the walks kept take little memory.
    std::size_t slots_;
    // How far a walk goes on past its chunk, so that it usually meets the
    // next chunk's walk itself, and the join needs no parse of its own
    // (whose finder would first take in the window before the meeting).
    std::size_t meetMargin_;
    std::size_t finderBytes_, slotBytes_;
    KeptBlock block_;
    std::size_t workerCount_ = 0;
    unsigned cleared_ = 0;  // workers whose tables are all zero again

    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t first_ = 0, next_ = 0;
    bool stop_ = false;
    CorePlacement placement_;
    std::exception_ptr error_;
    std::unique_ptr<WorkerThreads> workers_;
};

}  // namespace korvane::encoder_detail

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
// the calling thread alone, without starting any worker. The calling thread
// never waits for a walk either: while the next chunk's walk goes on, it
// walks a chunk nobody has taken yet, as a worker would, or when none is
// left, parses on by itself and drops that walk once it has passed its
// chunk, so that a worker that starts late or runs on a busy core delays
// nothing.
//
// A new process pays dearly for every page it touches and for every change
// of its address space while threads fault pages in (they stall each
// other), so the workers touch only memory taken before they start: their
// finders' tables and a slot per walk under way, in one block.
#include "lz77/encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif
#if defined(__unix__)
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace korvane {

namespace {

// The extra bytes of a group of eight blocks, by its flag byte (a set bit
// marks a 2-byte reference): a table, as std::popcount is a library call
// where the target has no popcount instruction.
constexpr std::array<std::uint8_t, 256> kReferenceBytes = [] {
    std::array<std::uint8_t, 256> bytes{};
    for (std::size_t flags = 0; flags < 256; ++flags) bytes[flags] = static_cast<std::uint8_t>(std::popcount(flags));
    return bytes;
}();

// The workers, made so that starting, running and ending them changes
// nothing in the address space: every change (a mapping made, split or
// unmapped) stalls the threads that fault pages in meanwhile, and each
// unmapping interrupts all the cores the process ran on. So their stacks are
// one mapping, guards and all, made before any of them starts, as the C
// library would map each stack it makes and advise away its unused part when
// its thread ends; and a worker never calls the allocator, whose first call
// in a thread gives it an arena of its own (three more changes). Each worker
// can then start walking while the next ones are being started. Stacks of
// 512 KiB, where a walk needs a few.
class WorkerThreads {
public:
    // Room for count threads, each started by Start.
    WorkerThreads(unsigned count, std::function<void(unsigned)> body) : body_(std::move(body)) {
        threads_.reserve(count);
#if defined(__unix__)
        starts_.resize(count);  // first: nothing to give back if it fails
        guardBytes_ = static_cast<std::size_t>(std::max(4096L, sysconf(_SC_PAGESIZE)));
        bytes_ = count * (guardBytes_ + kStackBytes);
        void* stacks = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (stacks == MAP_FAILED) throw std::bad_alloc();
        stacks_ = static_cast<std::uint8_t*>(stacks);
        // The guards too before any thread starts.
        for (unsigned i = 0; i < count; ++i)
            if (mprotect(Guard(i), guardBytes_, PROT_NONE) != 0) {
                const int error = errno;
                munmap(stacks_, bytes_);
                throw std::system_error(error, std::generic_category(), "mprotect");
            }
#endif
    }
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;
    ~WorkerThreads() {
        Join();
#if defined(__unix__)
        munmap(stacks_, bytes_);
#endif
    }

    // Starts the next thread, which runs body(its index).
    void Start() {
        const auto index = static_cast<unsigned>(threads_.size());
#if defined(__unix__)
        starts_[index] = {this, index};
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstack(&attr, Guard(index) + guardBytes_, kStackBytes);
        pthread_t thread;
        const int error = pthread_create(&thread, &attr, &Run, &starts_[index]);
        pthread_attr_destroy(&attr);
        if (error != 0) throw std::system_error(error, std::generic_category(), "pthread_create");
        threads_.push_back(thread);
#else
        threads_.emplace_back([this, index] { body_(index); });
#endif
    }

    void Join() {
#if defined(__unix__)
        for (const pthread_t thread : threads_) pthread_join(thread, nullptr);
#else
        for (std::thread& thread : threads_) thread.join();
#endif
        threads_.clear();
    }

private:
#if defined(__unix__)
    static constexpr std::size_t kStackBytes = 512 << 10;
    // The page below thread i's stack, which no access may pass: stacks grow down.
    std::uint8_t* Guard(unsigned i) const { return stacks_ + i * (guardBytes_ + kStackBytes); }
    struct Begin {
        WorkerThreads* threads;
        unsigned index;
    };
    static void* Run(void* begin) {
        const auto [threads, index] = *static_cast<const Begin*>(begin);
        threads->body_(index);
        return nullptr;
    }
    std::uint8_t* stacks_ = nullptr;
    std::size_t guardBytes_ = 0, bytes_ = 0;
    std::vector<Begin> starts_;
    std::vector<pthread_t> threads_;
#else
    std::vector<std::thread> threads_;
#endif
    std::function<void(unsigned)> body_;
};

// The blocks of one walk: their bytes as the body holds them, without flag
// bytes, and one kind bit per block. The memory is a slot of ParallelPack's.
struct BlockRun {
    std::uint8_t* bytes = nullptr;
    std::uint64_t* kinds = nullptr;  // block i is a reference when bit 63 - i % 64 of word i / 64 is set
    std::size_t blocks = 0;
    std::size_t end = 0;                // the position after the last block
    std::uint32_t* reports = nullptr;  // the block ends that ProgressThrottle would pass on
    std::size_t reportCount = 0;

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

    // Where the blocks go, held in locals of the loop that writes them, with
    // room for a number of blocks taken at once (Open, then Close): the
    // body's bytes may alias anything, so the writer's own fields would be
    // reloaded after every byte stored.
    struct Cursor {
        std::uint8_t* body;
        std::size_t size, flagPos, counter;

        void Reference(std::uint32_t length, std::uint32_t distance) {
            const std::uint32_t f = distance - 1;
            Reference(static_cast<std::uint8_t>((length - 3) << 4 | f >> 8), static_cast<std::uint8_t>(f & 0xFF));
        }
        void Reference(std::uint8_t b0, std::uint8_t b1) {
            NextBlock();
            body[size] = b0;
            body[size + 1] = b1;
            size += 2;
            body[flagPos] |= static_cast<std::uint8_t>(0x80u >> counter);
            ++counter;
        }
        void Literal(std::uint8_t value) {
            NextBlock();
            body[size++] = value;
            ++counter;
        }
        void NextBlock() {
            if (counter == 8) {
                flagPos = size;
                body[size++] = 0x00;
                counter = 0;
            }
        }
    };
    Cursor Open(std::size_t blocks) {
        // Two bytes a block at most, plus a flag byte per eight.
        Reserve(2 * blocks + blocks / 8 + 2);
        return {body_, size_, flagPos_, counter_};
    }
    void Close(const Cursor& cursor) {
        size_ = cursor.size;
        flagPos_ = cursor.flagPos;
        counter_ = cursor.counter;
    }

    // The blocks of run from block on, whose bytes start at run.bytes[byte].
    void Copy(const BlockRun& run, std::size_t block, std::size_t byte) {
        Cursor out = Open(run.blocks - block);
        const std::uint8_t* src = run.bytes + byte;
        const auto one = [&] {
            if (run.IsReference(block)) {
                out.Reference(src[0], src[1]);
                src += 2;
            } else {
                out.Literal(*src++);
            }
            ++block;
        };
        while (block < run.blocks && out.counter != 8) one();
        // Whole groups: the flag byte from eight kind bits, then the group's
        // bytes in one copy.
        for (; block + 8 <= run.blocks; block += 8) {
            const std::uint8_t flags = run.Flags(block);
            const std::size_t length = 8 + kReferenceBytes[flags];
            out.flagPos = out.size;
            out.body[out.size++] = flags;
            std::memcpy(out.body + out.size, src, length);
            out.size += length;
            src += length;
        }
        while (block < run.blocks) one();
        Close(out);
    }

    std::vector<std::uint8_t> Finish() && {
        out_.resize(size_);
        return std::move(out_);
    }

private:
    static constexpr std::size_t kStep = 64 << 10;

    void Reserve(std::size_t bytes) {
        if (size_ + bytes > out_.size()) out_.resize(std::min(capacity_, std::max(size_ + bytes, out_.size() + kStep)));
    }

    // At most one byte per input byte plus one flag byte per eight blocks.
    std::size_t capacity_;
    std::vector<std::uint8_t> out_;
    std::uint8_t* body_;
    std::size_t size_ = 4, flagPos_ = 0, counter_ = 3;
};

// Walks from start until a block passes stop (or reaches it), into run's
// memory: room for stop - start + kMaxLzLength bytes and a kind bit each, and
// for kMaxReports reports.
constexpr std::size_t kMaxReports = 102;
void Walk(MatchFinder& finder, std::span<const std::uint8_t> input, std::size_t start, std::size_t stop,
          const ProgressThrottle& gauge, BlockRun& run) {
    std::uint8_t* bytes = run.bytes;
    std::size_t size = 0, blocks = 0, pos = start, reports = 0;
    std::uint64_t kinds = 0;  // the kind bits of the current word, from the top
    // Thresholds past the start only; chunk 0 also reports the ones the
    // three starting literals pass.
    std::uint64_t next = gauge.NextAfter(static_cast<std::uint32_t>(start == 3 ? 0 : start));
    while (pos < stop) {
        const LzMatch match = finder.Find(pos);
        kinds <<= 1;
        if (match.length != 0) {
            const std::uint32_t f = match.distance - 1;
            bytes[size++] = static_cast<std::uint8_t>((match.length - 3) << 4 | f >> 8);
            bytes[size++] = static_cast<std::uint8_t>(f & 0xFF);
            kinds |= 1;
            pos += match.length;
        } else {
            bytes[size++] = input[pos];
            ++pos;
        }
        if (++blocks % 64 == 0) run.kinds[blocks / 64 - 1] = kinds;
        if (pos >= next) {
            run.reports[reports++] = static_cast<std::uint32_t>(pos);
            next = gauge.NextAfter(static_cast<std::uint32_t>(pos));
        }
    }
    if (blocks % 64 != 0) run.kinds[blocks / 64] = kinds << (64 - blocks % 64);
    run.blocks = blocks;
    run.end = pos;
    run.reportCount = reports;
}

// Parses from pos until a block reaches end or passes it. Returns the bytes
// that went in blocks other than references of the greatest length.
std::size_t ParseAlone(MatchFinder& finder, std::span<const std::uint8_t> input, BodyWriter& writer,
                       ProgressThrottle& gauge, std::size_t& pos, std::size_t end) {
    constexpr std::size_t kBlocks = 4096;  // between checks for room
    std::size_t other = 0;
    while (pos < end) {
        BodyWriter::Cursor out = writer.Open(kBlocks);
        for (std::size_t block = 0; block < kBlocks && pos < end; ++block) {
            const LzMatch match = finder.Find(pos);
            std::size_t length = 1;
            if (match.length != 0) {
                out.Reference(match.length, match.distance);
                length = match.length;
            } else {
                out.Literal(input[pos]);
            }
            pos += length;
            other += length == kMaxLzLength ? 0 : length;
            gauge(static_cast<std::uint32_t>(pos));
        }
        writer.Close(out);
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

// The cores a new worker is sent to, one each, starting past the calling
// thread's. Left alone, the scheduler often starts a new thread on its
// creator's core and leaves it there, sharing that core, for tens of
// milliseconds while others stand idle.
class CorePlacement {
public:
    CorePlacement() {
#if defined(__linux__)
        if (sched_getaffinity(0, sizeof allowed_, &allowed_) != 0) return;
        const int own = sched_getcpu();
        std::vector<int> before;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &allowed_) || cpu == own) continue;
            (cpu < own ? before : cores_).push_back(cpu);
        }
        cores_.insert(cores_.end(), before.begin(), before.end());
#endif
    }

    // Moves the calling thread to the core of worker i, then lets it go
    // anywhere again: it stays where it is until the scheduler has a reason
    // to move it.
    void Place(unsigned worker) const {
#if defined(__linux__)
        if (cores_.empty()) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cores_[worker % cores_.size()], &one);
        if (sched_setaffinity(0, sizeof one, &one) == 0) sched_setaffinity(0, sizeof allowed_, &allowed_);
#else
        (void)worker;
#endif
    }

private:
#if defined(__linux__)
    cpu_set_t allowed_{};
#endif
    std::vector<int> cores_;
};

class ParallelPack {
public:
    ParallelPack(std::span<const std::uint8_t> input, PackOptions options, ProgressThrottle& gauge,
                 const PackTuning& tuning, unsigned threads, std::size_t chunkSize)
        : input_(input),
          options_(options),
          gauge_(gauge),
          tables_(tuning.tables),
          spreadAlways_(tuning.spreadAlways),
          workerDelay_(tuning.workerDelayMicroseconds),
          threads_(threads),
          chunkSize_(chunkSize),
          chunks_((input.size() + chunkSize - 1) / chunkSize),
          runs_(chunks_),
          done_(chunks_, 0),
          passed_(chunks_, 0),
          slots_(4 * std::size_t{threads}),
          meetMargin_(std::min<std::size_t>(256, chunkSize / 4)) {
        // One key for every finder: it only has to be unknown to the input.
        if (tables_.key == 0) tables_.key = MatchFinder::DrawKey();
    }
    ~ParallelPack() { Stop(); }

    std::vector<std::uint8_t> Run() {
        BodyWriter writer(input_);
        // Parses from the start, and wherever a walk is not there in time.
        MatchFinder own(input_, options_, tables_);
        const std::size_t n = input_.size();
        const auto block = [&](std::size_t& pos) { ParseAlone(own, input_, writer, gauge_, pos, pos + 1); };
        Walker walker{};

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
            if ((spreadAlways_ || 16 * other > pos - from) && pos / chunkSize_ + 1 < chunks_) {
                joinFrom = pos / chunkSize_ + 1;
                StartWorkers(joinFrom);
                walker.tables = TablesOf(workerCount_);
                ParseAlone(own, input_, writer, gauge_, pos, Start(joinFrom));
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
                ParseAlone(own, input_, writer, gauge_, pos, std::min({pos + kOwnStep, Start(k + 1), n}));
            }
            if (done) Meet(runs_[k], Start(k), pos, writer, block);
            {
                std::lock_guard lock(mutex_);
                passed_[k] = 1;  // a walk still going on is dropped when it ends
            }
            changed_.notify_all();
        }
        return std::move(writer).Finish();
    }

private:
    // How far this thread parses by itself between looks at the walk it waits
    // for, and how long it waits before it parses: a few times what a walk
    // of a chunk takes on a free core.
    static constexpr std::size_t kOwnStep = 1024;
    static constexpr std::chrono::milliseconds kPatience{2};

    std::size_t Start(std::size_t k) const { return k == 0 ? 3 : k * chunkSize_; }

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

    // The memory of the walks, taken at once before any worker starts (see
    // MatchFinder's constructor): a finder's tables per worker and one for
    // this thread, then a slot per walk under way. Pages are touched only
    // as they are written.
    struct FreeBlock {
        void operator()(void* block) const { std::free(block); }
    };

    void StartWorkers(std::size_t first) {
        // This thread walks too, besides joining.
        const auto count = static_cast<unsigned>(std::clamp<std::size_t>(threads_ - 1, 1, chunks_ - first));
        workerCount_ = count;
        finderBytes_ = (MatchFinder::TableBytes(tables_) + 63) / 64 * 64;
        slotBytes_ = (KindBytes() + kMaxReports * 4 + WalkSpan() + 63) / 64 * 64;
        block_.reset(std::calloc((count + 1) * finderBytes_ + slots_ * slotBytes_, 1));
        if (block_ == nullptr) throw std::bad_alloc();
        first_ = next_ = first;
        workers_ = std::make_unique<WorkerThreads>(count, [this](unsigned i) { Work(i); });
        for (unsigned i = 0; i < count; ++i) workers_->Start();
    }

    // A slot holds a walk's kind bits, its reports and its bytes (see Walk).
    std::size_t WalkSpan() const { return chunkSize_ + meetMargin_ + kMaxLzLength; }
    std::size_t KindBytes() const { return (WalkSpan() / 64 + 2) * sizeof(std::uint64_t); }

    BlockRun SlotRun(std::size_t k) const {
        auto* slot = static_cast<std::uint8_t*>(block_.get()) + (workerCount_ + 1) * finderBytes_ +
                     (k % slots_) * slotBytes_;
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
        std::optional<MatchFinder> finder;
        std::size_t reached = 0;
    };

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
            walker.finder.emplace(input_, options_, tables_, walker.tables);
        }
        Walk(*walker.finder, input_, Start(k), stop, gauge_, run);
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
            MatchFinder::TouchTables(walker.tables, tables_);
            for (;;) {
                std::size_t k;
                {
                    std::unique_lock lock(mutex_);
                    changed_.wait(lock, [&] { return stop_ || next_ >= chunks_ || CanClaim(); });
                    if (stop_ || next_ >= chunks_) return;
                    k = next_++;
                }
                if (workerDelay_.count() != 0) std::this_thread::sleep_for(workerDelay_);
                WalkChunk(walker, k);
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
        workers_.reset();
    }

    std::span<const std::uint8_t> input_;
    PackOptions options_;
    ProgressThrottle& gauge_;
    MatchFinderTables tables_;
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
    std::unique_ptr<void, FreeBlock> block_;
    std::size_t workerCount_ = 0, finderBytes_ = 0, slotBytes_ = 0;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t first_ = 0, next_ = 0;
    bool stop_ = false;
    CorePlacement placement_;
    std::exception_ptr error_;
    std::unique_ptr<WorkerThreads> workers_;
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
    } else if (chunkSize == 0) {
        chunkSize = n;  // too short to be worth a thread
    }
    chunkSize = std::max<std::size_t>(chunkSize, 64);
    const std::size_t chunks = (n + chunkSize - 1) / chunkSize;
    if (threads <= 1 || chunks <= 1) return PackSequential(input, options, gauge, tuning);
    ParallelPack pack(input, options, gauge, tuning, threads, chunkSize);
    return pack.Run();
}

}  // namespace korvane

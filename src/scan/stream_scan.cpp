// The scan for LZ77 streams (type 0x10, see lz77/format.h).
//
// A clean stream: at offset o (a multiple of the alignment) the byte 0x10,
// a declared size S within [min, max], and a body that decodes to at least S
// bytes reading only bytes of the image, each reference reaching no further
// back than the output's start. Decoding stops after the block that reaches
// S, as the decoder does; that last block may be a reference that passes S
// (the overrun, 0 to 17 bytes). The packed size is o's header plus every body
// byte that decoding read.
//
// A plausible stream: one an encoder could have written. A literal is
// skippable when the four output bytes it starts also stand 2 to 1024 bytes
// before it in the output (all inside the declared size): there was a
// reference of four bytes at hand that every encoder we know can write, the
// VRAM-safe ones (no distance 1) and those without 3-byte references
// included, whatever window beyond 1024 they search. The first three output
// bytes are never counted as skippable, nor the first byte as what a
// reference could copy: some encoders always write the first three as
// literals, and some never refer back to the very first byte.
// Then:
//   - a greedy encoder never writes a skippable literal;
//   - a lazy parse writes one only to take a strictly longer match at the
//     next position, or to wait once more for a longer one still: with
//     lengths 4 to 18, a reference follows after at most 13 more literals;
//   - an optimal parse follows one with a reference after at most 2 more
//     literals: four literals under a four-byte match cost more than the one
//     reference over them.
// A stream where a skippable literal is followed by more than 16 literals
// before the next reference (or the end) is left out. That is what data
// never meant as a stream decodes to: a 0x10 word before zero padding reads
// as a long run of literal zeros, and uncompressed graphics as long runs of
// literals with repeats all over them.
//
// The referenced flag: some 4-aligned little-endian word of the image equals
// 0x08000000 + o.
//
// Work: offsets are scanned in chunks of 64 KiB that the threads take in
// turn; each chunk also marks in a shared bitmap the image offsets its words
// point at, so pointers cost one pass over the image. A stream is read
// forward from its offset, so once every chunk up to some offset is done the
// bytes before it are read no more and their pages are let go; the threads
// stay within 8 MiB past the first chunk not done. The bitmap
// and the decoding buffers are pages that are zero until touched: memory
// follows the pointers seen and the sizes decoded, not the image's size or
// the sizes headers declare. Each candidate is
// decoded once into a buffer of its thread, noting its literal runs longer
// than 17 blocks; only the literals of those are judged, against a table of the
// newest position of each hash of 4 bytes.
#include "scan/stream_scan.h"

#include "codecs/codec_scan.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "io/byte_reader.h"
#include "lz77/copy_match.h"
#include "lz77/format.h"
#include "lz77/lz10_walk.h"
#include "text/error.h"
#include "text/hex_text.h"
#include "threads/thread_count.h"

namespace korvane {

namespace {

constexpr std::uint32_t kMaxLiteralsAfterSkippable = 16;
constexpr std::uint32_t kForcedLiterals = 3;
constexpr std::uint32_t kFirstSource = 1;
constexpr std::uint32_t kNearestDistance = 2;
constexpr std::uint32_t kFarthestDistance = 1024;
constexpr std::uint32_t kProbeLength = 4;
constexpr std::size_t kChunkBytes = std::size_t{1} << 16;  // a multiple of 4: words stay inside chunks
constexpr std::size_t kForgetChunks = 32;  // let go of 2 MiB at a time
// How far past the first chunk not done the threads may go: a thread that
// the system holds back keeps the others waiting rather than the memory of
// the image behind it growing.
constexpr std::size_t kAheadChunks = 128;

// Memory that reads as zeros and takes room only where it is written.
template <typename T>
class ZeroPages {
public:
    explicit ZeroPages(std::size_t count) : bytes_(std::max<std::size_t>(count, 1) * sizeof(T)) {
        void* p = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        data_ = static_cast<T*>(p);
    }
    ~ZeroPages() { ::munmap(data_, bytes_); }
    ZeroPages(const ZeroPages&) = delete;
    ZeroPages& operator=(const ZeroPages&) = delete;
    T* data() const { return data_; }

private:
    std::size_t bytes_;
    T* data_ = nullptr;
};

inline std::uint32_t Load32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Decodes candidates and judges the literals of the clean ones; one per
// thread, for its buffers.
class StreamReader {
public:
    StreamReader() : out_(kOutBytes), newest_(kHeads, 0) {}

    // Where the other codecs decode, between the streams of this one.
    std::span<std::uint8_t> CodecOut() { return {out_.data(), kOutBytes}; }

    struct Shape {
        std::size_t readEnd = 0;  // index after the last byte read
        std::size_t count = 0;    // bytes decoded
    };

    // Decodes the stream at `at` with declared size `size`, noting its
    // literal runs longer than the limit; false when it is not clean.
    bool Read(std::span<const std::uint8_t> image, std::size_t at, std::uint32_t size, Shape& shape) {
        // Room for the last reference to pass the size, and for CopyMatch.
        // Seventeen body bytes give at most 144 output bytes, so a header
        // that promises more than the rest of the image holds costs no more.
        const std::size_t most =
            std::min<std::size_t>(size, (image.size() - at) / kGroupBytes * kGroupOutput + kGroupOutput);
        runs_.clear();
        RunNoter noter{runs_};
        const StreamWalk walk =
            WalkLz10Watched(image, at, std::span(out_.data(), most + 18 + kCopySlack), true, noter);
        if (walk.stop != WalkStop::Complete) return false;
        noter.Reference(walk.produced);
        shape.readEnd = at + walk.consumed;
        shape.count = walk.produced;
        return true;
    }

    // Whether the stream just read keeps the rule on skippable literals.
    bool Plausible(std::uint32_t size) {
        if (runs_.empty()) return true;
        // Positions are kept as base + p, past the reach of what the last
        // stream judged left in the table.
        if (base_ > 0xFFFFFFFFu - kMaxDecodedSize - 2 * kFarthestDistance) {
            std::fill(newest_.begin(), newest_.end(), 0);
            base_ = 0;
        }
        base_ += kFarthestDistance + 1;
        const std::uint32_t base = base_;
        base_ += size;
        const std::uint8_t* out = out_.data();
        std::uint32_t inserted = 0;  // positions below it are in the table or out of reach
        for (const Run& r : runs_) {
            // The literals that more than the limit follow, whose four bytes
            // lie inside the size.
            const std::uint32_t end = std::min(r.start + r.length - kMaxLiteralsAfterSkippable - 1,
                                               size >= kProbeLength ? size - kProbeLength + 1 : 0);
            // Candidates lie kNearestDistance or more behind p.
            std::uint32_t q = std::max({inserted, kFirstSource, r.start > kFarthestDistance ? r.start - kFarthestDistance : 0});
            for (std::uint32_t p = std::max(r.start, kForcedLiterals); p < end; ++p) {
                for (; q + kNearestDistance <= p; ++q) newest_[Hash(Load32(out + q))] = base + q;
                if (Available(out, base, p)) return false;
            }
            inserted = q;
        }
        return true;
    }

private:
    struct Run {
        std::uint32_t start, length;
    };
    // Notes the literal runs longer than the limit as the walk goes by.
    struct RunNoter {
        std::vector<Run>& runs;
        std::uint32_t run = 0;
        void Literals(std::size_t count) { run += static_cast<std::uint32_t>(count); }
        void Reference(std::size_t producedBefore) {
            if (run > kMaxLiteralsAfterSkippable + 1)
                runs.push_back({static_cast<std::uint32_t>(producedBefore) - run, run});
            run = 0;
        }
    };
    static constexpr int kHashBits = 16;
    static constexpr std::size_t kHeads = std::size_t{1} << kHashBits;

    static std::size_t Hash(std::uint32_t v) { return (v * 2654435761u) >> (32 - kHashBits); }

    // Whether out[p..p+3] stands at the newest earlier position of the same
    // hash, within reach. A match hidden behind a newer position of another
    // prefix with the same hash goes unseen: that only makes the rule more
    // lenient, and it is rare with 65,536 slots for a window of 1024.
    bool Available(const std::uint8_t* out, std::uint32_t base, std::uint32_t p) const {
        const std::uint32_t v = Load32(out + p);
        const std::uint32_t q = newest_[Hash(v)];
        return q + kFarthestDistance >= base + p && Load32(out + (q - base)) == v;
    }

    static constexpr std::size_t kOutBytes = kMaxDecodedSize + 18 + kCopySlack;
    ZeroPages<std::uint8_t> out_;  // what a stream decodes to, written only as far as it goes
    std::vector<Run> runs_;
    std::vector<std::uint32_t> newest_;  // per hash of 4 bytes: base + the newest position
    std::uint32_t base_ = 0;
};

std::optional<FoundStream> Examine(std::span<const std::uint8_t> image, std::size_t offset,
                                   const ScanOptions& options, StreamReader& reader) {
    const auto header = ByteReader(image).U32(offset);
    if (!header || (*header & 0xFF) != kStreamType) return std::nullopt;
    const std::uint32_t size = *header >> 8;
    if (size < options.minSize || size > options.maxSize) return std::nullopt;
    StreamReader::Shape shape;
    if (!reader.Read(image, offset, size, shape)) return std::nullopt;
    const bool plausible = reader.Plausible(size);
    if (!plausible && !options.all) return std::nullopt;
    FoundStream found;
    found.offset = static_cast<std::uint32_t>(offset);
    found.size = size;
    found.packed = static_cast<std::uint32_t>(shape.readEnd - offset);
    found.overrun = static_cast<std::uint32_t>(shape.count - size);
    found.plausible = plausible;
    return found;
}

// The offsets of [from, to) that the options try, and the words there.
void ScanChunk(std::span<const std::uint8_t> image, std::size_t from, std::size_t to, const ScanOptions& options,
               StreamReader& reader, std::uint64_t* pointed,
               std::vector<FoundStream>& found) {
    const std::uint8_t* src = image.data();
    const std::size_t end = image.size();
    const auto tryAt = [&](std::size_t offset) {
        if (auto stream = Examine(image, offset, options, reader)) found.push_back(*stream);
    };
    if (options.codecs != CodecBit(Codec::Lz10)) {
        // The type byte of each codec looked for, by its value.
        std::array<std::uint8_t, 256> wanted{};
        for (const CodecInfo& info : Codecs())
            if ((options.codecs & CodecBit(info.codec)) && (info.codec == Codec::Lz10 || ScannableCodec(info.codec)))
                wanted[info.typeByte] = static_cast<std::uint8_t>(static_cast<unsigned>(info.codec) + 1);
        const std::size_t a = options.alignment;
        for (std::size_t at = (from + a - 1) / a * a; at < to; at += a) {
            const unsigned pick = wanted[src[at]];
            if (pick == 0) continue;
            const auto codec = static_cast<Codec>(pick - 1);
            if (codec == Codec::Lz10) {
                tryAt(at);
                continue;
            }
            const auto stream =
                ExamineCodecStream(codec, image, at, options.minSize, options.maxSize, reader.CodecOut(), options.all);
            if (!stream || (!stream->plausible && !options.all)) continue;
            FoundStream f;
            f.offset = stream->offset;
            f.size = stream->size;
            f.packed = stream->packed;
            f.plausible = stream->plausible;
            f.codec = codec;
            found.push_back(f);
        }
    } else if (options.alignment == 1) {
        for (std::size_t at = from; at < to;) {
            const void* hit = std::memchr(src + at, kStreamType, to - at);
            if (hit == nullptr) break;
            at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - src);
            tryAt(at++);
        }
    } else {
        const std::size_t a = options.alignment;
        for (std::size_t at = (from + a - 1) / a * a; at < to; at += a)
            if (src[at] == kStreamType) tryAt(at);
    }
    // The chunk's whole words, checked once; a chunk's start is a multiple of 4.
    const std::size_t wordBytes = (std::min(to, end & ~std::size_t{3}) - std::min(from, end & ~std::size_t{3}));
    const auto words = ByteReader(image).Bytes(from, wordBytes);
    if (!words) return;
    for (std::size_t at = 0; at < words->size(); at += 4) {
        const std::uint32_t word = Load32(words->data() + at);
        if (word < kRomAddress || word - kRomAddress >= end) continue;
        const std::uint32_t target = word - kRomAddress;
        std::atomic_ref(pointed[target >> 6]).fetch_or(std::uint64_t{1} << (target & 63), std::memory_order_relaxed);
    }
}

}  // namespace

void CheckScanOptions(const ScanOptions& options) {
    if (options.alignment == 0) throw Error("The alignment must be at least 1");
    if (options.minSize > options.maxSize)
        throw Error("The smallest size " + IntToHexStr(options.minSize) + " is larger than the largest size " +
                    IntToHexStr(options.maxSize));
}

std::optional<FoundStream> ExamineOffset(std::span<const std::uint8_t> image, std::size_t offset,
                                         const ScanOptions& options) {
    StreamReader reader;
    return Examine(image, offset, options, reader);
}

std::vector<PointerTally> TallyPointers(std::span<const std::uint8_t> image, std::span<const FoundStream> streams,
                                        const std::atomic<bool>* stop) {
    std::vector<PointerTally> tallies(streams.size());
    // The targets sorted with their places, so that a word costs a range
    // test and, for the few in range, a binary search.
    std::vector<std::pair<std::uint32_t, std::size_t>> targets;
    for (std::size_t i = 0; i < streams.size(); ++i)
        if (streams[i].referenced) targets.emplace_back(streams[i].offset, i);
    if (targets.empty()) return tallies;
    std::sort(targets.begin(), targets.end());
    const std::uint64_t low = 0x08000000u + std::uint64_t{targets.front().first};
    const std::uint64_t high = 0x08000000u + std::uint64_t{targets.back().first};
    const std::size_t words = image.size() / 4;
    for (std::size_t w = 0; w < words; ++w) {
        if ((w & 0xFFFF) == 0 && stop && stop->load(std::memory_order_relaxed)) break;
        const std::uint32_t word = Load32(image.data() + w * 4);
        if (word < low || word > high) continue;
        const std::uint32_t target = word - 0x08000000u;
        const auto found = std::lower_bound(targets.begin(), targets.end(), std::pair<std::uint32_t, std::size_t>{target, 0});
        for (auto it = found; it != targets.end() && it->first == target; ++it) {
            PointerTally& tally = tallies[it->second];
            if (tally.count++ == 0) tally.first = static_cast<std::uint32_t>(w * 4);
        }
    }
    return tallies;
}

ScanResult ScanStreams(std::span<const std::uint8_t> image, const ScanOptions& options,
                       const ScanControl& control) {
    CheckScanOptions(options);
    const std::size_t end = image.size();
    const std::size_t chunks = (end + kChunkBytes - 1) / kChunkBytes;
    std::vector<std::vector<FoundStream>> found(chunks);
    // Only the words that point into the image touch it.
    const ZeroPages<std::uint64_t> pointed((end + 63) / 64);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> quit{false};  // a thread failed
    // Which chunks are done, and the chunks before the first one not done,
    // whose bytes have been let go as far as kForgetChunks at a time.
    std::vector<std::uint8_t> chunkDone(chunks, 0);
    std::mutex doneLock;
    std::condition_variable doneMoved;
    std::size_t doneBelow = 0, forgotten = 0;
    const auto stopped = [&] {
        return quit.load(std::memory_order_relaxed) || (control.stop && control.stop->load(std::memory_order_relaxed));
    };
    // The thread that holds the chunk at doneBelow never waits here, so the
    // others never wait for ever.
    const auto waitToStart = [&](std::size_t chunk) {
        std::unique_lock lock(doneLock);
        while (chunk >= doneBelow + kAheadChunks && !stopped())
            doneMoved.wait_for(lock, std::chrono::milliseconds(20));  // the stop flag is set without a notice
    };
    const auto finished = [&](std::size_t chunk) {
        const std::lock_guard lock(doneLock);
        chunkDone[chunk] = 1;
        const std::size_t before = doneBelow;
        while (doneBelow < chunks && chunkDone[doneBelow] != 0) ++doneBelow;
        if (doneBelow != before) doneMoved.notify_all();
        if (control.doneWith && (doneBelow - forgotten >= kForgetChunks || doneBelow == chunks)) {
            control.doneWith(forgotten * kChunkBytes, std::min(end, doneBelow * kChunkBytes));
            forgotten = doneBelow;
        }
    };
    std::atomic<std::uint64_t> done{0};
    std::mutex failureLock;
    std::exception_ptr failure;

    const auto work = [&](bool reporter) {
        try {
            StreamReader reader;
            while (!stopped()) {
                const std::size_t chunk = next.fetch_add(1);
                if (chunk >= chunks) break;
                waitToStart(chunk);
                if (stopped()) break;
                const std::size_t from = chunk * kChunkBytes, to = std::min(end, from + kChunkBytes);
                ScanChunk(image, from, to, options, reader, pointed.data(), found[chunk]);
                finished(chunk);
                done.fetch_add(to - from);
                if (reporter && control.progress) control.progress(done.load(), end);
            }
        } catch (...) {
            const std::lock_guard lock(failureLock);
            if (!failure) failure = std::current_exception();
            quit = true;
            doneMoved.notify_all();
        }
    };

    unsigned threads = control.threads != 0 ? control.threads : ThreadCount();
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(chunks, 1)));
    {
        std::vector<std::jthread> helpers;
        helpers.reserve(threads - 1);
        for (unsigned i = 1; i < threads; ++i) helpers.emplace_back(work, false);
        work(true);
    }
    if (failure) std::rethrow_exception(failure);

    ScanResult result;
    result.stopped = done.load() < end;
    for (auto& part : found)
        for (FoundStream& stream : part) {
            stream.referenced = (pointed.data()[stream.offset >> 6] >> (stream.offset & 63)) & 1;
            result.streams.push_back(stream);
        }
    if (control.progress) control.progress(done.load(), end);
    return result;
}

}  // namespace korvane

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
// included, whatever window beyond 1024 they search. Then:
//   - a greedy encoder never writes a skippable literal;
//   - a lazy parse writes one only when the next position has a strictly
//     longer match, so at most 14 in a row (match lengths 4 to 18);
//   - an optimal parse writes at most 3 in a row: four literals under a
//     four-byte match cost more than the one reference over them;
// and a stream with more than 16 skippable literals in a row is left out.
// Such runs are what data never meant as a stream decodes to: a 0x10 word
// before zero padding reads as a long run of literal zeros.
//
// The referenced flag: some 4-aligned little-endian word of the image equals
// 0x08000000 + o.
//
// Work: offsets are scanned in chunks of 64 KiB that the threads take in
// turn; each chunk also marks in a shared bitmap the image offsets its words
// point at, so pointers cost one pass over the image. A first walk over each
// candidate checks only the block structure (no bytes are copied) and notes
// whether it has a literal run longer than 16 blocks; only such a stream is
// decoded to judge its literals, with a hash chain over 4-byte prefixes of
// the 1024 bytes before each of them.
#include "scan/stream_scan.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "lz77/format.h"
#include "text/error.h"
#include "text/hex_text.h"

namespace korvane {

namespace {

constexpr unsigned kMaxSkippableRun = 16;
constexpr std::uint32_t kNearestDistance = 2;
constexpr std::uint32_t kFarthestDistance = 1024;
constexpr std::uint32_t kProbeLength = 4;
constexpr std::size_t kChunkBytes = std::size_t{1} << 16;  // a multiple of 4: words stay inside chunks

// A group is a flag byte and at most eight 2-byte references of 18 bytes.
constexpr std::size_t kGroupBytes = 17;
constexpr std::size_t kGroupOutput = 144;

inline std::uint32_t Load32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

struct Shape {
    std::size_t readEnd = 0;  // index after the last byte read
    std::size_t count = 0;    // bytes decoded
    bool longLiteralRun = false;
};

// The block structure of the stream at `at` with declared size `size`; false
// when it is not clean. Copies nothing.
bool WalkStream(const std::uint8_t* src, std::size_t end, std::size_t at, std::uint32_t size, Shape& shape) {
    std::size_t rd = at + 4, count = 0;
    unsigned run = 0;
    bool longRun = false;
    while (count < size) {
        if (rd + kGroupBytes <= end && count + kGroupOutput <= size) {
            // A whole group that can reach neither the end of the image nor
            // the declared size: only the distances need checking.
            const unsigned flags = src[rd++];
            if (flags == 0) {
                rd += 8;
                count += 8;
                run += 8;
            } else {
                for (unsigned mask = 0x80; mask != 0; mask >>= 1) {
                    if ((flags & mask) == 0) {
                        ++rd;
                        ++count;
                        ++run;
                        continue;
                    }
                    const std::size_t distance = ((src[rd] & 0x0Fu) << 8 | src[rd + 1]) + 1;
                    if (distance > count) return false;
                    count += (src[rd] >> 4) + 3;
                    rd += 2;
                    longRun |= run > kMaxSkippableRun;
                    run = 0;
                }
            }
            longRun |= run > kMaxSkippableRun;
            continue;
        }
        if (rd >= end) return false;
        const unsigned flags = src[rd++];
        for (unsigned mask = 0x80; mask != 0 && count < size; mask >>= 1) {
            if ((flags & mask) == 0) {
                if (rd >= end) return false;
                ++rd;
                ++count;
                ++run;
                continue;
            }
            if (rd + 2 > end) return false;
            const std::size_t distance = ((src[rd] & 0x0Fu) << 8 | src[rd + 1]) + 1;
            if (distance > count) return false;
            count += (src[rd] >> 4) + 3;
            rd += 2;
            longRun |= run > kMaxSkippableRun;
            run = 0;
        }
    }
    shape.readEnd = rd;
    shape.count = count;
    shape.longLiteralRun = longRun || run > kMaxSkippableRun;
    return true;
}

// Judges the literals of clean streams; one per thread, for its buffers.
class PlausibilityJudge {
public:
    // The stream at `at` must be clean (WalkStream said so).
    bool Plausible(const std::uint8_t* src, std::size_t at, std::uint32_t size) {
        Decode(src, at, size);
        head_.assign(kHeads, kNone);
        std::uint32_t inserted = 0;
        const std::uint8_t* out = out_.data();
        for (const Run& r : runs_) {
            unsigned skippable = 0;
            for (std::uint32_t p = r.start; p < r.start + r.length; ++p) {
                // Candidates lie kNearestDistance or more behind p.
                const std::uint32_t from = std::max(inserted, p > kFarthestDistance ? p - kFarthestDistance : 0);
                const std::uint32_t to = p >= kNearestDistance ? p - kNearestDistance + 1 : 0;
                for (std::uint32_t q = from; q < to && q + kProbeLength <= size; ++q) Insert(out, q);
                inserted = std::max(inserted, to);
                if (p + kProbeLength <= size && Available(out, p)) {
                    if (++skippable > kMaxSkippableRun) return false;
                } else {
                    skippable = 0;
                }
            }
        }
        return true;
    }

private:
    struct Run {
        std::uint32_t start, length;
    };
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;
    static constexpr int kHashBits = 14;
    static constexpr std::size_t kHeads = std::size_t{1} << kHashBits;
    static constexpr std::size_t kRing = 2048;  // more than the farthest distance
    static constexpr int kMaxChainSteps = 32;   // a longer chain counts as no match: lenient

    static std::size_t Hash(std::uint32_t v) { return (v * 2654435761u) >> (32 - kHashBits); }

    void Insert(const std::uint8_t* out, std::uint32_t q) {
        std::uint32_t& h = head_[Hash(Load32(out + q))];
        prev_[q & (kRing - 1)] = h;
        h = q;
    }

    // Whether out[p..p+3] stands at a distance the chain still holds. Every
    // position reached lies inside the window, so its ring slot is its own.
    bool Available(const std::uint8_t* out, std::uint32_t p) const {
        const std::uint32_t v = Load32(out + p);
        std::uint32_t q = head_[Hash(v)];
        for (int step = 0; step < kMaxChainSteps && q != kNone && p - q <= kFarthestDistance; ++step) {
            if (Load32(out + q) == v) return true;
            q = prev_[q & (kRing - 1)];
        }
        return false;
    }

    // Decodes the clean stream, noting its literal runs longer than the limit.
    void Decode(const std::uint8_t* src, std::size_t at, std::uint32_t size) {
        if (out_.size() < std::size_t{size} + 18) out_.resize(std::size_t{size} + 18);
        runs_.clear();
        std::uint8_t* out = out_.data();
        std::size_t rd = at + 4;
        std::uint32_t count = 0, run = 0;
        const auto endRun = [&] {
            if (run > kMaxSkippableRun) runs_.push_back({count - run, run});
            run = 0;
        };
        while (count < size) {
            const unsigned flags = src[rd++];
            for (unsigned mask = 0x80; mask != 0 && count < size; mask >>= 1) {
                if ((flags & mask) == 0) {
                    out[count++] = src[rd++];
                    ++run;
                    continue;
                }
                endRun();
                const std::uint32_t length = (src[rd] >> 4) + 3;
                const std::uint32_t distance = ((src[rd] & 0x0Fu) << 8 | src[rd + 1]) + 1;
                rd += 2;
                for (std::uint32_t i = 0; i < length; ++i) out[count + i] = out[count - distance + i];
                count += length;
            }
        }
        endRun();
    }

    std::vector<std::uint8_t> out_;
    std::vector<Run> runs_;
    std::vector<std::uint32_t> head_;
    std::uint32_t prev_[kRing] = {};
};

std::optional<FoundStream> Examine(std::span<const std::uint8_t> image, std::size_t offset,
                                   const ScanOptions& options, PlausibilityJudge& judge) {
    const std::uint8_t* src = image.data();
    const std::size_t end = image.size();
    if (offset >= end || end - offset < 4 || src[offset] != kStreamType) return std::nullopt;
    const std::uint32_t size = src[offset + 1] | src[offset + 2] << 8 | src[offset + 3] << 16;
    if (size < options.minSize || size > options.maxSize) return std::nullopt;
    Shape shape;
    if (!WalkStream(src, end, offset, size, shape)) return std::nullopt;
    const bool plausible = !shape.longLiteralRun || judge.Plausible(src, offset, size);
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
               PlausibilityJudge& judge, std::vector<std::atomic<std::uint64_t>>& pointed,
               std::vector<FoundStream>& found) {
    const std::uint8_t* src = image.data();
    const std::size_t end = image.size();
    const auto tryAt = [&](std::size_t offset) {
        if (auto stream = Examine(image, offset, options, judge)) found.push_back(*stream);
    };
    if (options.alignment == 1) {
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
    for (std::size_t at = from; at < to && end - at >= 4; at += 4) {
        const std::uint32_t word = Load32(src + at);
        if (word < kRomAddress || word - kRomAddress >= end) continue;
        const std::uint32_t target = word - kRomAddress;
        pointed[target >> 6].fetch_or(std::uint64_t{1} << (target & 63), std::memory_order_relaxed);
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
    PlausibilityJudge judge;
    return Examine(image, offset, options, judge);
}

ScanResult ScanStreams(std::span<const std::uint8_t> image, const ScanOptions& options,
                       const ScanControl& control) {
    CheckScanOptions(options);
    const std::size_t end = image.size();
    const std::size_t chunks = (end + kChunkBytes - 1) / kChunkBytes;
    std::vector<std::vector<FoundStream>> found(chunks);
    std::vector<std::atomic<std::uint64_t>> pointed((end + 63) / 64);
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> done{0};
    std::atomic<bool> quit{false};  // a thread failed
    std::mutex failureLock;
    std::exception_ptr failure;

    const auto work = [&](bool reporter) {
        try {
            PlausibilityJudge judge;
            while (!quit.load(std::memory_order_relaxed) &&
                   !(control.stop && control.stop->load(std::memory_order_relaxed))) {
                const std::size_t chunk = next.fetch_add(1);
                if (chunk >= chunks) break;
                const std::size_t from = chunk * kChunkBytes, to = std::min(end, from + kChunkBytes);
                ScanChunk(image, from, to, options, judge, pointed, found[chunk]);
                done.fetch_add(to - from);
                if (reporter && control.progress) control.progress(done.load(), end);
            }
        } catch (...) {
            const std::lock_guard lock(failureLock);
            if (!failure) failure = std::current_exception();
            quit = true;
        }
    };

    unsigned threads = control.threads != 0 ? control.threads : std::max(1u, std::thread::hardware_concurrency());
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
            stream.referenced = (pointed[stream.offset >> 6].load(std::memory_order_relaxed) >> (stream.offset & 63)) & 1;
            result.streams.push_back(stream);
        }
    if (control.progress) control.progress(done.load(), end);
    return result;
}

}  // namespace korvane

// Finding the LZ77 streams of a ROM image: which offsets hold a stream that
// decodes cleanly, which of those an encoder could have written, and which
// ones the ROM points at. The rules are described in stream_scan.cpp.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "codecs/codec.h"

namespace korvane {

struct ScanOptions {
    std::uint32_t alignment = 4;  // offsets tried: the multiples of it
    std::uint32_t minSize = 0x20;  // declared sizes accepted, both ends included
    std::uint32_t maxSize = 0x40000;
    bool all = false;  // keep the clean streams that no encoder would write too
    // The codecs looked for, one bit each (CodecBit); lz10 alone by default.
    // Besides lz10 the scan knows lz11, huff4, huff8 and rle, each with a
    // rule of its own (codecs/codec_scan.h).
    std::uint32_t codecs = 1u << static_cast<unsigned>(Codec::Lz10);
};

inline constexpr std::uint32_t CodecBit(Codec codec) { return 1u << static_cast<unsigned>(codec); }

struct FoundStream {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;     // the decoded size its header declares
    std::uint32_t packed = 0;   // header plus the body bytes decoding reads
    std::uint32_t overrun = 0;  // bytes the last reference writes past size
    bool referenced = false;    // a 4-aligned word of the image is its GBA address
    bool plausible = false;     // passes the encoder rule (always, unless options.all)
    Codec codec = Codec::Lz10;
    friend bool operator==(const FoundStream&, const FoundStream&) = default;
};

// How a caller follows and stops a scan. Both hooks are optional.
struct ScanControl {
    // Called on the calling thread with the image bytes scanned so far and
    // the image size, now and then and once at the end.
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
    // Set from any thread to stop the scan soon.
    const std::atomic<bool>* stop = nullptr;
    unsigned threads = 0;  // 0: ThreadCount() (threads/thread_count.h)
    // Called with [from, to) when the scan will read those image bytes no
    // more, from any of its threads but one call at a time, in offset order;
    // a mapped image's owner lets their pages go.
    std::function<void(std::uint64_t from, std::uint64_t to)> doneWith;
};

struct ScanResult {
    std::vector<FoundStream> streams;  // in offset order
    // Stopped before the end: streams holds what the parts scanned so far
    // hold, and their pointer flags count only the words of those parts.
    bool stopped = false;
};

// The GBA address of ROM byte 0.
inline constexpr std::uint32_t kRomAddress = 0x08000000;

// Throws Error for options that allow nothing: alignment 0, or a smallest
// size above the largest.
void CheckScanOptions(const ScanOptions& options);

// Scans the whole image with the threads control asks for.
ScanResult ScanStreams(std::span<const std::uint8_t> image, const ScanOptions& options,
                       const ScanControl& control = {});

// Where the image points at a stream: the first 4-aligned little-endian
// word equal to 0x08000000 + offset, and how many such words there are.
struct PointerTally {
    std::uint32_t first = 0;
    std::uint32_t count = 0;  // 0: no word points at it
};

// The tallies of the streams' offsets, in their order; one pass over the
// image. With stop set the pass ends early and counts what it passed.
std::vector<PointerTally> TallyPointers(std::span<const std::uint8_t> image, std::span<const FoundStream> streams,
                                        const std::atomic<bool>* stop = nullptr);

// The verdict on one offset (any offset, aligned or not; referenced is left
// false): the stream there when it is clean and its size within the limits,
// and plausible or options.all.
std::optional<FoundStream> ExamineOffset(std::span<const std::uint8_t> image, std::size_t offset,
                                         const ScanOptions& options);

}  // namespace korvane

// The greedy encoder: the parse of one thread, and the choice between it and
// the parse spread over the cores (encoder_parallel.cpp). The choice of every
// block is the match finder's (match_finder.h).
#include "lz77/encoder.h"

#include <algorithm>
#include <bit>

#include "lz77/encoder_body.h"
#include "lz77/encoder_parallel.h"
#include "threads/thread_count.h"

namespace korvane {

namespace encoder_detail {

std::size_t ParseAlone(MatchFinder& finder, std::span<const std::uint8_t> input, BodyWriter& writer,
                       ProgressThrottle& gauge, std::size_t& pos, std::size_t end) {
    return ParseMany(finder, input, writer, gauge, pos, end);
}

}  // namespace encoder_detail

namespace {

using encoder_detail::BodyWriter;
using encoder_detail::ParseAlone;

std::vector<std::uint8_t> PackSequential(std::span<const std::uint8_t> input, PackOptions options,
                                         ProgressThrottle& gauge, const PackTuning& tuning) {
    BodyWriter writer(input);
    // A short input needs heads for no more positions than it has: tables
    // of the usual size would cost a short run more in page faults than its
    // whole search. Their size changes only the time a search takes.
    MatchFinderTables tables = tuning.tables;
    const int fits = std::max(4, static_cast<int>(std::bit_width(input.size())));
    tables.shortBits = std::min(tables.shortBits, fits);
    tables.longBits = std::min(tables.longBits, fits);
    if (tables.fastBits != 0) tables.fastBits = std::min(tables.fastBits, fits);
    MatchFinder finder(input, options, tables);
    std::size_t pos = 3;
    ParseAlone(finder, input, writer, gauge, pos, input.size());
    return std::move(writer).Finish();
}

}  // namespace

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

    // Threads pay from 64 KiB on. Chunks of 12 KiB and more: the walks meet
    // within a few blocks of a chunk's start, and at least five chunks per
    // thread where the input allows, so that walks that start late (a thread
    // started last, a core busy with other work) hold up the end by less. A
    // chunk costs its walk an extra 256 bytes and a window of insertions.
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
        chunkSize = n;  // too short to be worth a thread
    }
    chunkSize = std::max<std::size_t>(chunkSize, 64);
    const std::size_t chunks = (n + chunkSize - 1) / chunkSize;
    if (threads <= 1 || chunks <= 1) return PackSequential(input, options, gauge, tuning);
    return encoder_detail::PackParallel(input, options, gauge, tuning, threads, chunkSize);
}

}  // namespace korvane

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "lz77/format.h"
#include "lz77/match_finder.h"
#include "lz77/pack_options.h"

namespace korvane {

// How PackLZ spreads its work; none of it changes a byte of the result.
struct PackTuning {
    unsigned threads = 0;        // 0: ThreadCount() (threads/thread_count.h)
    std::size_t chunkSize = 0;   // input bytes per parallel walk; 0: chosen from the size
    MatchFinderTables tables{};  // the finders' table sizes and key
    // Start the workers at the first chance, whatever the input: the tests'
    // way to reach every case of the join on short inputs.
    bool spreadAlways = false;
    // Every worker's walk starts this late: the tests' way to make the
    // joining thread walk chunks itself, parse on alone and drop late walks.
    unsigned workerDelayMicroseconds = 0;
};

// Packs input into a stream body (no stream header). Greedy: at every position
// the longest match within distances options.MinDistance() to
// min(position - 1, 3839) and lengths options.MinLength() to 18 is taken, the
// nearest among equally long ones; otherwise a literal. The first three bytes
// are always literals.
// progress, when set, is called on the calling thread with the bytes encoded
// so far at the end of the first block that reaches each next whole percent
// of the input (ProgressThrottle), so the last call reports the input's size.
// Inputs of fewer than 4 bytes give a flag byte 0x00 and the bytes as
// literals, reported to progress once.
std::vector<std::uint8_t> PackLZ(std::span<const std::uint8_t> input, PackOptions options,
                                 const ProgressFn& progress = {}, const PackTuning& tuning = {});

inline std::vector<std::uint8_t> PackLZ(std::span<const std::uint8_t> input, bool noZero,
                                        const ProgressFn& progress = {}) {
    return PackLZ(input, PackOptions{.noZero = noZero}, progress);
}

}  // namespace korvane

// The encoder behind --vram: greedy, as small as a stream without references
// of distance 1 gets by the greedy rule. The rule is described in
// vram_encoder.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "lz77/format.h"

namespace korvane {

// Packs input into a stream body (no stream header) that has no reference of
// distance 1, so that a decoder writing 16 bits at a time into video memory
// never reads a byte it has not stored yet. progress as for PackLZ.
// threads: 0 for ThreadCount(); chunkSize: 0 to choose by the input's size
// (small ones reach the joins of the parallel parse in tests); the rest as
// in PackTuning (encoder.h). None of it changes a byte of the result.
struct VramTuning {
    unsigned threads = 0;
    std::size_t chunkSize = 0;
    bool spreadAlways = false;
    unsigned workerDelayMicroseconds = 0;
};
std::vector<std::uint8_t> PackLZVram(std::span<const std::uint8_t> input, const ProgressFn& progress = {},
                                     const VramTuning& tuning = {});

}  // namespace korvane

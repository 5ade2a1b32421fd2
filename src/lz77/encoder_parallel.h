// The greedy parse spread over several threads (see the source).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "lz77/encoder.h"

namespace korvane::encoder_detail {

// The body of PackLZ on threads threads (at least 2), in chunks of chunkSize
// input bytes (at least 2 of them).
std::vector<std::uint8_t> PackParallel(std::span<const std::uint8_t> input, PackOptions options,
                                       ProgressThrottle& gauge, const PackTuning& tuning, unsigned threads,
                                       std::size_t chunkSize);

}  // namespace korvane::encoder_detail

#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "lz77/format.h"

namespace korvane {

// Packs input into a stream body (no stream header). Greedy: at every position
// the longest match within distances 1 (2 with noZero) to min(position - 1,
// 3839) and lengths 3 (4 with noZero) to 18 is taken, the nearest among equally
// long ones; otherwise a literal. The first three bytes are always literals.
// progress, when set, is called after every block with the bytes encoded so far.
// Inputs of fewer than 4 bytes give a flag byte 0x00 and the bytes as literals,
// reported to progress once.
std::vector<std::uint8_t> PackLZ(std::span<const std::uint8_t> input, bool noZero,
                                 const ProgressFn& progress = {});

}  // namespace korvane

#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "lz77/format.h"

namespace korvane {

// Limits on the references of a packed stream.
//   vram:   no distance 1, so that a decoder that writes two bytes at once
//           never reads a byte it still holds back;
//   noZero: no distance 1 and no 3-byte reference (it wins over vram).
struct OptimalPackOptions {
    bool vram = false;
    bool noZero = false;
    // The most threads the search of a long input may use; 0: ThreadCount()
    // (threads/thread_count.h). No more than one for each 64 KiB of input
    // start. The body is the same whatever the number.
    unsigned threads = 0;
};

// Packs input into the smallest stream body (no stream header) that the
// format allows under options: every distance from 1 (2 with vram or noZero)
// to 4096, every length from 3 (4 with noZero) to 18, flag bytes counted.
// The body decodes to exactly the input; an empty input gives the lone flag
// byte 0x00.
// progress, when set, gets a rising measure of the work done that ends at
// exactly input.size() (reported only for non-empty inputs).
std::vector<std::uint8_t> PackLZOptimal(std::span<const std::uint8_t> input, const OptimalPackOptions& options = {},
                                        const ProgressFn& progress = {});

}  // namespace korvane

// PackLZOptimal over arbitrary input: the body decodes back to the input (also
// with a decoder that writes two bytes at once, when distance 1 is barred),
// is never larger than the greedy encoder's, and on inputs of up to 1 KiB has
// exactly the size that every distance tried at every position gives.
//
// The first byte chooses the mode: bits 0-1 none, vram, no zero, both; bits
// 2-3 fold the rest onto an alphabet of 2, 4 or 16 symbols, so that long,
// near-equal matches are common.
#include <cstdint>
#include <vector>

#include "lz77/decoder.h"
#include "lz77/encoder.h"
#include "lz77/exhaustive_optimal.h"
#include "lz77/format.h"
#include "lz77/optimal.h"
#include "lz77/vram_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const korvane::OptimalPackOptions options{.vram = (data[0] & 1) != 0, .noZero = (data[0] & 2) != 0};
    const unsigned fold = (data[0] >> 2) & 3;
    std::vector<std::uint8_t> input(data + 1, data + size);
    if (fold != 0) {
        const unsigned symbols = fold == 1 ? 2 : fold == 2 ? 4 : 16;
        for (auto& b : input) b = static_cast<std::uint8_t>(b % symbols);
    }

    std::uint32_t last = 0;
    bool risingProgress = true;
    const auto body = korvane::PackLZOptimal(input, options, [&](std::uint32_t done) {
        if (done <= last) risingProgress = false;
        last = done;
    });
    if (!risingProgress || last != input.size()) __builtin_trap();

    std::vector<std::uint8_t> stream;
    const auto header = korvane::StreamHeader(static_cast<std::uint32_t>(input.size()));
    stream.assign(header.begin(), header.end());
    stream.insert(stream.end(), body.begin(), body.end());
    if (korvane::UnpackLZ(stream, 0) != input) __builtin_trap();
    const bool barsDistanceOne = options.vram || options.noZero;
    if (barsDistanceOne && korvane::testing::HalfwordUnpackLZ(body, input.size()) != input) __builtin_trap();

    // Greedy packing without distance 1 keeps the limits of every mode.
    if (body.size() > korvane::PackLZ(input, barsDistanceOne).size()) __builtin_trap();
    if (!barsDistanceOne && body.size() > korvane::PackLZ(input, false).size()) __builtin_trap();

    if (input.size() <= 1024) {
        const korvane::testing::ReferenceLimits limits{barsDistanceOne ? 2u : 1u, options.noZero ? 4u : 3u};
        if (body.size() != korvane::testing::ShortestPathOptimalSize(input, limits)) __builtin_trap();
    }
    return 0;
}

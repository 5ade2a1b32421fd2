// PackLZVram over arbitrary input: the body decodes back to the input, by a
// decoder that writes 16 bits at a time too, and on inputs of up to 6 KiB
// (past the 4096-byte window) it is the very body of the exhaustive search,
// on one thread or spread over three in chunks of 64 or 1000 bytes (or of 64
// with the workers started at once), with the same progress reports.
//
// The first byte chooses the mode: bits 0-1 fold the rest onto an alphabet
// of 2, 4 or 16 symbols, so that long, near-equal matches are common; bits
// 2-3 the threads and chunks (one thread, 64, 1000 bytes, 64 at once); bit 4
// repeats the input to twice its size, so that far copies at distances near
// 4096 come up.
#include <cstdint>
#include <vector>

#include "lz77/decoder.h"
#include "lz77/exhaustive_vram.h"
#include "lz77/format.h"
#include "lz77/vram_decoder.h"
#include "lz77/vram_encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 6145) return 0;
    const unsigned fold = data[0] & 3;
    std::vector<std::uint8_t> input(data + 1, data + size);
    if (fold != 0) {
        const unsigned symbols = fold == 1 ? 2 : fold == 2 ? 4 : 16;
        for (auto& b : input) b = static_cast<std::uint8_t>(b % symbols);
    }
    if ((data[0] & 16) != 0 && input.size() <= 3072) input.insert(input.end(), input.begin(), input.end());
    const unsigned spread = (data[0] >> 2) & 3;
    korvane::VramTuning tuning{.threads = 1};
    if (spread != 0) tuning = {.threads = 3, .chunkSize = spread == 2 ? 1000u : 64u, .spreadAlways = spread == 3};

    std::vector<std::uint32_t> reports, alone;
    const auto body = korvane::PackLZVram(input, [&](std::uint32_t done) { reports.push_back(done); }, tuning);
    std::vector<std::uint8_t> stream;
    const auto header = korvane::StreamHeader(static_cast<std::uint32_t>(input.size()));
    stream.assign(header.begin(), header.end());
    stream.insert(stream.end(), body.begin(), body.end());
    if (korvane::UnpackLZ(stream, 0) != input) __builtin_trap();
    if (korvane::testing::HalfwordUnpackLZ(body, input.size()) != input) __builtin_trap();
    if (body != korvane::testing::ExhaustiveVramPackLZ(input)) __builtin_trap();
    if (spread != 0 &&
        (korvane::PackLZVram(input, [&](std::uint32_t done) { alone.push_back(done); }, {.threads = 1}) != body ||
         alone != reports))
        __builtin_trap();
    return 0;
}

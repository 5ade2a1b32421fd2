// PackLZ over arbitrary input: the body always decodes back to the input, and
// on inputs of up to 2 KiB the fast match finder gives the very body of the
// exhaustive search, in every mode, sequential or parallel; progress rises by
// whole percents and ends at the input's size.
//
// The first byte chooses the mode: bit 0 the no-zero option; bits 1-2 fold the
// rest onto an alphabet of 2, 4 or 16 symbols, so that long, near-equal
// matches (where a match finder goes wrong) are common; bit 3 the VRAM-safe
// option; bit 4 tiny hash tables, full of collisions; bit 5 three threads on
// chunks of 64 bytes; bit 6 searches that open a run go by the run ends from
// the start.
#include <cstdint>
#include <vector>

#include "lz77/decoder.h"
#include "lz77/encoder.h"
#include "lz77/exhaustive_encoder.h"
#include "lz77/format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const korvane::PackOptions options{.noZero = (data[0] & 1) != 0, .vram = (data[0] & 8) != 0};
    korvane::PackTuning tuning{.threads = 1};
    if (data[0] & 16) tuning.tables = {.shortBits = 2, .longBits = 1, .fastBits = 2};
    tuning.tables.runsAtOnce = (data[0] & 64) != 0;
    if (data[0] & 32) tuning = {.threads = 3, .chunkSize = 64, .tables = tuning.tables, .spreadAlways = true};
    const unsigned fold = (data[0] >> 1) & 3;
    std::vector<std::uint8_t> input(data + 1, data + size);
    if (fold != 0) {
        const unsigned symbols = fold == 1 ? 2 : fold == 2 ? 4 : 16;
        for (auto& b : input) b = static_cast<std::uint8_t>(b % symbols);
    }

    std::uint32_t last = 0;
    bool risingProgress = true;
    const auto percent = [&input](std::uint64_t done) { return done * 100 / input.size(); };
    const auto body = korvane::PackLZ(
        input, options,
        [&](std::uint32_t done) {
            if (done <= last || (input.size() >= 4 && percent(done) <= percent(last))) risingProgress = false;
            last = done;
        },
        tuning);
    if (!risingProgress || (input.size() >= 4 && last != input.size())) __builtin_trap();

    std::vector<std::uint8_t> stream;
    const auto header = korvane::StreamHeader(static_cast<std::uint32_t>(input.size()));
    stream.assign(header.begin(), header.end());
    stream.insert(stream.end(), body.begin(), body.end());
    if (korvane::UnpackLZ(stream, 0) != input) __builtin_trap();

    if (input.size() <= 2048 && body != korvane::testing::ExhaustivePackLZ(input, options)) __builtin_trap();
    return 0;
}

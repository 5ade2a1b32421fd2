// Every codec's encoder over arbitrary input: the stream decodes back to the
// input through the walker and through the decoder written from the formats'
// description, and the walk reads the whole stream. The first byte picks the
// codec (low 3 bits), the optimal mode (bit 3) and folds the rest onto an
// alphabet of 2, 16 or all symbols (bits 4-5), so that long matches and runs
// are common.
#include <cstdint>
#include <vector>

#include "codecs/codec.h"
#include "codecs/reference_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const auto& info = korvane::Codecs()[data[0] & 7];
    const bool optimal = (data[0] & 8) != 0;
    const unsigned fold = (data[0] >> 4) & 3;
    std::vector<std::uint8_t> input(data + 1, data + size);
    if (fold == 1 || fold == 2)
        for (auto& b : input) b = static_cast<std::uint8_t>(b % (fold == 1 ? 2 : 16));
    const std::vector<std::uint8_t> stream = info.encode(input, {.optimal = optimal, .progress = {}});
    std::vector<std::uint8_t> out(input.size());
    const korvane::StreamWalk walk = info.walk(stream, 0, out);
    if (walk.stop != korvane::WalkStop::Complete || out != input) __builtin_trap();
    if (info.codec == korvane::Codec::Raw) return 0;
    if (walk.consumed != stream.size() && !input.empty()) __builtin_trap();
    const auto reference = korvane::testing::ReferenceDecode(stream);
    if (!reference || *reference != input) __builtin_trap();
    return 0;
}

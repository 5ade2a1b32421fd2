// Every codec's walker over arbitrary bytes: the first byte picks the codec
// (its low 3 bits) and the output's room (the rest: the declared size, or
// less), the next two an offset. The walk never reads outside the image nor
// writes outside the output (both are buffers of their exact size, for
// AddressSanitizer), says Complete exactly when the decoder written from the
// formats' description decodes the same bytes, and counts within bounds;
// the scan's rules read within the image too.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/codec.h"
#include "codecs/codec_scan.h"
#include "codecs/reference_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const auto& info = korvane::Codecs()[data[0] & 7];
    const bool shortOutput = (data[0] & 8) != 0;
    const std::size_t offset = (data[1] | data[2] << 8) % 64;
    const std::size_t imageSize = size - 3;
    std::unique_ptr<std::uint8_t[]> image(new std::uint8_t[imageSize]);
    std::memcpy(image.get(), data + 3, imageSize);
    const std::span<const std::uint8_t> rom(image.get(), imageSize);

    std::size_t room = info.codec == korvane::Codec::Raw ? data[0] >> 4 << 4 : 0;
    if (const auto declared = korvane::HeaderSize(rom, offset); declared && info.codec != korvane::Codec::Raw)
        room = std::min<std::size_t>(*declared, 1 << 20);
    if (shortOutput) room /= 2;
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[room + 1]);
    const korvane::StreamWalk walk = info.walk(rom, offset, {out.get(), room});
    if (walk.produced > room || walk.consumed > (offset <= imageSize ? imageSize - offset : 0)) __builtin_trap();
    if ((walk.stop == korvane::WalkStop::Complete) != walk.why.empty()) __builtin_trap();
    if (walk.stop == korvane::WalkStop::Complete && walk.produced != walk.declared) __builtin_trap();

    if (info.codec != korvane::Codec::Raw && offset + 4 <= imageSize && rom[offset] == info.typeByte &&
        walk.declared <= room && !shortOutput) {
        const std::vector<std::uint8_t> stream(rom.begin() + static_cast<std::ptrdiff_t>(offset), rom.end());
        const auto reference = korvane::testing::ReferenceDecode(stream);
        if (reference.has_value() != (walk.stop == korvane::WalkStop::Complete)) __builtin_trap();
        if (reference && !std::equal(reference->begin(), reference->end(), out.get())) __builtin_trap();
    }
    // The scan's look at the same bytes agrees with the walk.
    if (korvane::ScannableCodec(info.codec)) {
        std::vector<std::uint8_t> scratch;
        const auto found = korvane::ExamineCodecStream(info.codec, rom, offset, 0, 1 << 20, scratch, true);
        if (found && (found->packed > imageSize - offset || found->size != walk.declared)) __builtin_trap();
        const auto kept = korvane::ExamineCodecStream(info.codec, rom, offset, 0, 1 << 20, scratch, false);
        if (kept && !found) __builtin_trap();
    }
    return 0;
}

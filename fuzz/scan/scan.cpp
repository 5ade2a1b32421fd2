// The scan over arbitrary bytes with options from the first four: never a
// read outside the image, and every stream it reports is one the decoder
// reads to the size and overrun reported, at an offset the options allow,
// in offset order, with the pointer flag a plain search gives.
#include <cstdint>
#include <cstring>
#include <memory>

#include "lz77/decoder.h"
#include "scan/stream_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    korvane::ScanOptions options;
    options.alignment = 1 + data[0] % 8;
    options.minSize = data[1] % 0x40;
    options.maxSize = options.minSize + data[2] * 4u;
    options.all = (data[3] & 1) != 0;
    korvane::ScanControl control;
    control.threads = 1 + (data[3] >> 1) % 3;
    const std::size_t imageSize = size - 4;
    std::unique_ptr<std::uint8_t[]> image(new std::uint8_t[imageSize]);
    std::memcpy(image.get(), data + 4, imageSize);
    const std::span<const std::uint8_t> span(image.get(), imageSize);

    const korvane::ScanResult result = korvane::ScanStreams(span, options, control);
    std::int64_t last = -1;
    for (const korvane::FoundStream& s : result.streams) {
        if (s.offset % options.alignment != 0 || static_cast<std::int64_t>(s.offset) <= last) __builtin_trap();
        last = s.offset;
        if (s.size < options.minSize || s.size > options.maxSize || s.overrun > 17) __builtin_trap();
        if (s.packed < 4 || s.offset + std::size_t{s.packed} > imageSize) __builtin_trap();
        if (!options.all && !s.plausible) __builtin_trap();
        const auto out = korvane::UnpackLZ(span.first(s.offset + std::size_t{s.packed}), s.offset);
        if (out.size() != std::size_t{s.size} + s.overrun) __builtin_trap();
        bool pointed = false;
        for (std::size_t at = 0; at + 4 <= imageSize; at += 4) {
            const std::uint32_t word = image[at] | image[at + 1] << 8 | image[at + 2] << 16 |
                                       static_cast<std::uint32_t>(image[at + 3]) << 24;
            pointed |= word == korvane::kRomAddress + s.offset;
        }
        if (pointed != s.referenced) __builtin_trap();
    }
    return 0;
}

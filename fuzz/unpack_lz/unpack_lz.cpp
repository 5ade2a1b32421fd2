// UnpackLZ over arbitrary bytes at an arbitrary offset: the decoded bytes or
// the stream error, never a read outside the image. The image is copied into
// a buffer of its exact size so that AddressSanitizer sees any over-read.
#include <cstdint>
#include <cstring>
#include <memory>

#include "lz77/decoder.h"
#include "text/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    std::int32_t offset;
    std::memcpy(&offset, data, 4);
    // Mostly small offsets, now and then any 32-bit value.
    if ((offset & 0x40000000) == 0) offset &= 0x3F;
    const std::size_t imageSize = size - 4;
    std::unique_ptr<std::uint8_t[]> image(new std::uint8_t[imageSize]);
    std::memcpy(image.get(), data + 4, imageSize);
    try {
        const auto out = korvane::UnpackLZ({image.get(), imageSize}, offset);
        const std::size_t at = static_cast<std::size_t>(offset);
        const std::uint32_t declared = image[at + 1] | image[at + 2] << 8 | image[at + 3] << 16;
        if (out.size() < declared || out.size() > declared + 17u) __builtin_trap();
    } catch (const korvane::Error&) {
    }
    return 0;
}

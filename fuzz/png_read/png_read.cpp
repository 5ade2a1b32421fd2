// The PNG reader over arbitrary bytes: a picture or its Error, never a crash.
// A palette picture whose indices all have colours is written again and must
// read back the same.
#include <cstdint>
#include <span>

#include "image/png.h"
#include "image/picture_limits.h"
#include "text/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    // Keep the runs fast: large pictures are only refused or read slowly.
    if (size >= 24) {
        const std::uint64_t w = std::uint64_t{data[16]} << 24 | data[17] << 16 | data[18] << 8 | data[19];
        const std::uint64_t h = std::uint64_t{data[20]} << 24 | data[21] << 16 | data[22] << 8 | data[23];
        if (w * h > (1u << 16) && w * h <= korvane::kMaxPicturePixels) return 0;
    }
    try {
        const auto read = korvane::ReadPng(bytes);
        if (const auto* indexed = std::get_if<korvane::IndexedPicture>(&read)) {
            if (indexed->indices.size() != std::size_t{indexed->width} * indexed->height) __builtin_trap();
            bool named = !indexed->colours.empty() && indexed->colours.size() <= 256;
            for (std::uint8_t i : indexed->indices) named = named && i < indexed->colours.size();
            if (named && korvane::ReadPng(korvane::WritePng(*indexed, 8)) != read) __builtin_trap();
        } else {
            const auto& picture = std::get<korvane::Picture>(read);
            if (picture.Width() == 0 || picture.Height() == 0) __builtin_trap();
        }
    } catch (const korvane::Error&) {
    }
    return 0;
}

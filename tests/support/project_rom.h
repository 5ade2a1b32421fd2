// A synthetic ROM for the project tests and benchmarks: graphics-like LZ77
// streams (4 bpp tiles of a few colours in runs and shapes) between bytes
// of noise, a table of pointers to most of them, and free space (0xFF) at
// the end. Generated, never game data.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <random>
#include <vector>

#include "lz77/encoder.h"
#include "lz77/format.h"

namespace korvane::testing {

struct ProjectRom {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> offsets;  // the streams, in order
    std::vector<std::uint32_t> packed;   // their bytes, header included
    std::vector<std::uint32_t> pointer;  // where the word pointing at each is, or 0 for none
};

// A byte of noise that is never 0x08 or 0x09, so that no word of noise reads
// as a GBA ROM address and seems to point anywhere.
inline std::uint8_t Noise(std::mt19937& random) {
    const auto byte = static_cast<std::uint8_t>(random());
    return (byte & 0xFE) == 0x08 ? static_cast<std::uint8_t>(byte ^ 0x40) : byte;
}

// The decoded bytes of a graphic of `tiles` 8x8 tiles at 4 bpp.
inline std::vector<std::uint8_t> GraphicBytes(std::mt19937& random, std::uint32_t tiles) {
    std::vector<std::uint8_t> data(std::size_t{tiles} * 32);
    const std::uint8_t colours[4] = {0, static_cast<std::uint8_t>(1 + random() % 15),
                                     static_cast<std::uint8_t>(1 + random() % 15),
                                     static_cast<std::uint8_t>(1 + random() % 15)};
    for (std::uint32_t t = 0; t < tiles; ++t) {
        const unsigned shape = random() % 4;
        for (std::uint32_t y = 0; y < 8; ++y)
            for (std::uint32_t x = 0; x < 8; x += 2) {
                auto pixel = [&](std::uint32_t px) -> std::uint8_t {
                    switch (shape) {
                        case 0: return colours[0];
                        case 1: return colours[(px + y) / 4 % 2 + 1];
                        case 2: return colours[(px * px + y * y) < 24 ? 3 : 1];
                        default: return colours[random() % 16 == 0 ? random() % 4 : (y > 3) + 1];
                    }
                };
                data[t * 32 + y * 4 + x / 2] = static_cast<std::uint8_t>(pixel(x) | pixel(x + 1) << 4);
            }
    }
    return data;
}

// Stream i of the decoded bytes, header included.
using StreamPacker = std::function<std::vector<std::uint8_t>(std::span<const std::uint8_t> data, std::uint32_t i)>;

inline std::vector<std::uint8_t> PackLz10Stream(std::span<const std::uint8_t> data, std::uint32_t) {
    const auto header = StreamHeader(static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> stream(header.begin(), header.end());
    const std::vector<std::uint8_t> body = PackLZ(data, false);
    stream.insert(stream.end(), body.begin(), body.end());
    return stream;
}

// `streams` streams of 8 to maxTiles tiles in a ROM of `size` bytes, packed
// by pack; the last quarter stays free.
inline ProjectRom MakeProjectRom(std::uint32_t size, std::uint32_t streams, std::uint32_t maxTiles = 64,
                                 std::uint32_t seed = 29, const StreamPacker& pack = PackLz10Stream) {
    std::mt19937 random(seed);
    ProjectRom rom;
    rom.bytes.assign(size, 0xFF);
    const std::uint32_t table = 0x100;
    const std::uint32_t room = size / 4 * 3;
    std::uint32_t at = (table + streams * 4 + 0x100 + 3) & ~3u;
    for (std::uint32_t i = 0; i < streams; ++i) {
        // Code-like noise between the streams.
        for (std::uint32_t n = random() % 48; n > 0; --n) rom.bytes[at++] = Noise(random);
        at = (at + 3) & ~3u;
        const std::vector<std::uint8_t> data = GraphicBytes(random, 8 + random() % (maxTiles - 7));
        const std::vector<std::uint8_t> stream = pack(data, i);
        if (at + stream.size() > room) break;
        std::copy(stream.begin(), stream.end(), rom.bytes.begin() + at);
        rom.offsets.push_back(at);
        rom.packed.push_back(static_cast<std::uint32_t>(stream.size()));
        // Every seventh stream has no pointer.
        const std::uint32_t slot = table + i * 4;
        if (i % 7 != 3) {
            const std::uint32_t address = 0x08000000 + at;
            for (int b = 0; b < 4; ++b) rom.bytes[slot + b] = static_cast<std::uint8_t>(address >> (8 * b));
            rom.pointer.push_back(slot);
        } else {
            for (int b = 0; b < 4; ++b) rom.bytes[slot + b] = 0;
            rom.pointer.push_back(0);
        }
        at += static_cast<std::uint32_t>(stream.size());
    }
    for (std::uint32_t i = at; i < room; ++i) rom.bytes[i] = Noise(random);
    return rom;
}

}  // namespace korvane::testing

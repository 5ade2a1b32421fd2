// A small ROM image for the relocation tests: a stream with several pointers
// to it, words that look like those pointers but are none, and free space of
// every kind, laid out around the size of the stream that is to move.
#pragma once

#include <cstdint>
#include <vector>

#include "lz77/encoder.h"
#include "scan/test_encoders.h"
#include "support/sample_data.h"

namespace korvane::testing {

struct RelocationRom {
    std::vector<std::uint8_t> image;
    std::vector<std::uint8_t> streamA;  // at kA, the one that moves
    std::uint32_t newSize = 0;          // the stream size the layout is made for

    static constexpr std::uint32_t kA = 0x400;            // pointed at from 0x000 and 0x008
    static constexpr std::uint32_t kB = 0x800;            // holds A's address at 0x808, inside its packed bytes
    static constexpr std::uint32_t kC = 0x1400;           // ends in 8 fill bytes; nothing points at it
    static constexpr std::uint32_t kSmall = 0xC00;        // a free run of 0x20 bytes
    static constexpr std::uint32_t kPointed = 0x1000;     // 0x200 fill bytes, pointed at 0x1010 from 0x00C
    static constexpr std::uint32_t kTight = 0x1702;       // fits only without the 4 bytes before it
    static constexpr std::uint32_t kRight = 0x1C01;       // 0x400 fill bytes; the lowest place: 0x1C08
    static constexpr std::uint32_t kRightPlace = 0x1C08;
    static constexpr std::uint32_t kSize = 0x2400;

    std::uint32_t CEnd() const { return cEnd; }
    std::uint32_t cEnd = 0;
};

inline void PutWordAt(std::vector<std::uint8_t>& image, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) image[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// newSize: the packed size of the stream that replaces A, at most 0x3F0.
inline RelocationRom MakeRelocationRom(std::uint32_t newSize) {
    RelocationRom rom;
    rom.newSize = newSize;
    // Background bytes that are neither 0xFF, nor 0x10, nor the top byte of an address.
    rom.image.resize(RelocationRom::kSize);
    for (std::size_t i = 0; i < rom.image.size(); ++i) rom.image[i] = static_cast<std::uint8_t>(0x20 + (i * 7) % 0x50);
    auto put = [&](std::size_t at, const std::vector<std::uint8_t>& bytes) {
        std::copy(bytes.begin(), bytes.end(), rom.image.begin() + static_cast<std::ptrdiff_t>(at));
    };
    auto fill = [&](std::size_t at, std::size_t count) { put(at, std::vector<std::uint8_t>(count, 0xFF)); };

    const std::vector<std::uint8_t> tiles = TileGraphics(0x200, 7);
    rom.streamA = WithHeader(0x200, PackLZ(tiles, false));
    put(RelocationRom::kA, rom.streamA);

    // B: all literals, so that data bytes 3 to 6 stand at file offset kB + 8.
    std::vector<std::uint8_t> b = RandomBytes(0x80, 9);
    for (int i = 0; i < 4; ++i) b[3 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((0x08000000u + RelocationRom::kA) >> (8 * i));
    put(RelocationRom::kB, WithHeader(0x80, WriteBody(b, LiteralParse(b))));

    // C: 0x100 literals, the last 8 of them 0xFF: one group of its own at the end.
    std::vector<std::uint8_t> c = RandomBytes(0x100, 11);
    for (std::size_t i = 0xF8; i < 0x100; ++i) c[i] = 0xFF;
    const std::vector<std::uint8_t> streamC = WithHeader(0x100, WriteBody(c, LiteralParse(c)));
    put(RelocationRom::kC, streamC);
    rom.cEnd = RelocationRom::kC + static_cast<std::uint32_t>(streamC.size());
    fill(rom.cEnd, 0x14);

    PutWordAt(rom.image, 0x000, 0x08000000u + RelocationRom::kA);
    PutWordAt(rom.image, 0x004, 0x08000000u + RelocationRom::kB);
    PutWordAt(rom.image, 0x008, 0x08000000u + RelocationRom::kA);
    PutWordAt(rom.image, 0x00C, 0x08000000u + RelocationRom::kPointed + 0x10);
    PutWordAt(rom.image, 0x011, 0x08000000u + RelocationRom::kA);  // unaligned

    fill(RelocationRom::kSmall, 0x20);
    fill(RelocationRom::kPointed, 0x200);
    // From kTight + 2 the stream fits with one byte to spare; from kTight + 6 it does not.
    fill(RelocationRom::kTight, 2 + newSize + 3);
    fill(RelocationRom::kRight, 0x400);
    return rom;
}

}  // namespace korvane::testing

// A decoder that writes its output the way the BIOS routine for video memory
// does: two bytes at a time, as one 16-bit store, since that memory takes no
// 8-bit writes. The even byte of a pair waits in a register until the odd one
// comes, so a reference that reads it (distance 1 from an odd count, and
// every distance 1 run of two bytes or more) gets whatever the memory held
// before: here fill.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace korvane::testing {

inline std::vector<std::uint8_t> HalfwordUnpackLZ(std::span<const std::uint8_t> body, std::size_t size,
                                                  std::uint8_t fill = 0xA5) {
    std::vector<std::uint8_t> memory(size + 18, fill);
    std::size_t count = 0, rd = 0;
    unsigned pending = 0;
    const auto put = [&](std::uint8_t b) {
        if (count % 2 == 0) {
            pending = b;
        } else {
            memory[count - 1] = static_cast<std::uint8_t>(pending);
            memory[count] = b;
        }
        ++count;
    };
    const auto next = [&]() -> std::uint8_t {
        if (rd >= body.size()) throw std::runtime_error("body ends early");
        return body[rd++];
    };
    while (count < size) {
        const std::uint8_t flags = next();
        for (int bit = 7; bit >= 0 && count < size; --bit) {
            if ((flags >> bit & 1) == 0) {
                put(next());
                continue;
            }
            const std::uint8_t b0 = next(), b1 = next();
            const std::size_t length = (b0 >> 4) + 3u, distance = ((b0 & 0x0Fu) << 8 | b1) + 1u;
            if (distance > count) throw std::runtime_error("reference before the start");
            for (std::size_t i = 0; i < length; ++i) put(memory[count - distance]);
        }
    }
    // An odd last byte is stored too, so that only the reads make a difference.
    if (count % 2 == 1) memory[count - 1] = static_cast<std::uint8_t>(pending);
    memory.resize(count);
    return memory;
}

}  // namespace korvane::testing

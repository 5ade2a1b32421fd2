/*
 * Stateless helpers for the stream layout: flag bits are tested through integer powers of two,
 * sizes are split into 4-byte prefixes, and an offset is checked before a header is read there.
 */
#include "lz77/format.h"

#include <string>

#include "text/error.h"
#include "text/hex_text.h"

namespace korvane {

std::int32_t IntPower(std::uint16_t base, int exponent) {
    // Unsigned, so that overflow wraps; in a signed type it would be undefined.
    std::uint32_t result = 1;
    for (int i = 0; i < exponent; ++i) result *= base;
    return static_cast<std::int32_t>(result);
}

bool FlagBit(std::uint8_t flags, int n) {
    // n runs from 0 to 7: n = 0 tests 0x80, n = 7 tests 0x01.
    return (flags & IntPower(2, 7 - n)) != 0;
}

std::array<std::uint8_t, 4> SizePrefix(std::uint8_t type, std::uint32_t size) {
    // Bits 24 and up of size are dropped, so it must not exceed kMaxDecodedSize; 0x123456 is
    // stored as 56 34 12.
    return {type, static_cast<std::uint8_t>(size & 0xFF),
            static_cast<std::uint8_t>((size >> 8) & 0xFF),
            static_cast<std::uint8_t>((size >> 16) & 0xFF)};
}

void CheckStreamStart(std::size_t imageSize, std::int64_t offset) {
    const auto hex = [](std::uint64_t v) { return HexNumber(static_cast<std::uint32_t>(v)); };
    if (offset < 0 || static_cast<std::uint64_t>(offset) >= imageSize)
        throw Error("Offset " + hex(static_cast<std::uint64_t>(offset)) + " lies outside the file (size " +
                    hex(imageSize) + ")");
    // The offset is known to be non-negative here, so the sum cannot wrap. In a 16-byte image
    // offset 12 passes and 13 throws, as 17 > 16.
    if (static_cast<std::uint64_t>(offset) + 4 > imageSize)
        throw Error("No LZ77 stream fits at offset " + hex(static_cast<std::uint64_t>(offset)) +
                    ": its 4-byte header passes the end of the file (size " + hex(imageSize) + ")");
}

}  // namespace korvane

#include "lz77/format.h"

namespace korvane {

std::int32_t IntPower(std::uint16_t base, int exponent) {
    std::uint32_t result = 1;
    for (int i = 0; i < exponent; ++i) result *= base;
    return static_cast<std::int32_t>(result);
}

bool FlagBit(std::uint8_t flags, int n) {
    return (flags & IntPower(2, 7 - n)) != 0;
}

std::array<std::uint8_t, 4> SizePrefix(std::uint8_t type, std::uint32_t size) {
    return {type, static_cast<std::uint8_t>(size & 0xFF),
            static_cast<std::uint8_t>((size >> 8) & 0xFF),
            static_cast<std::uint8_t>((size >> 16) & 0xFF)};
}

}  // namespace korvane

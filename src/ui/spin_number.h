// How a spin field reads its text. Kept free of Qt so that it can be fuzzed
// and tested on its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvane::ui {

// The number a spin field's text denotes: blanks, then at most one '+' or
// '-', then either decimal digits or hexadecimal digits after "$", "x" or
// "0x" (either case). Nothing may follow the digits. A decimal number must
// fit a signed 32-bit integer; a hexadecimal one is a 32-bit pattern of at
// most eight significant digits, so "$FFFFFFFF" is -1. Anything else is no
// number.
std::optional<std::int32_t> ParseSpinNumber(std::string_view text);

// The value a command gets from a spin field: its number, not brought into
// range, or the field's minimum when the text is no number.
inline std::int32_t ReadSpinNumber(std::string_view text, std::int32_t minimum) {
    return ParseSpinNumber(text).value_or(minimum);
}

}  // namespace korvane::ui

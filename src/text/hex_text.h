// Hexadecimal text as the user types and reads it: no prefix, no sign,
// capital or small letters, most significant digit first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvane {

// Reads the whole text as a hexadecimal number. The bits of the value are
// returned as a signed 32-bit integer, so 80000000 to FFFFFFFF read as
// negative numbers. The empty text gives 0.
// Throws Error "'c' is not a valid integer value" naming the last character
// that is no hexadecimal digit, or naming the whole text when its value needs
// more than 32 bits (a mistyped offset must never wrap into another one).
std::int32_t HexToInt(std::string_view text);

// Capital hexadecimal without leading zeros; "0" for 0.
std::string IntToHexStr(std::uint32_t value);

// Exactly two capital digits, "00" to "FF".
std::string ByteToHexStr(std::uint8_t value);

// A hexadecimal number as our own messages show it: "0x" and capital digits
// without leading zeros, so that it is never taken for a decimal one.
std::string HexNumber(std::uint64_t value);

// The message of a text that is no valid integer.
std::string NotAnIntegerMessage(std::string_view text);

}  // namespace korvane

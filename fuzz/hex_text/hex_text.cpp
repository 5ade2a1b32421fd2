// HexToInt over arbitrary text: a value that agrees with a plain reading of
// the digits, or the conversion error; never anything else.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "text/error.h"
#include "text/hex_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    bool allDigits = true;
    std::size_t significant = 0;
    std::uint64_t expected = 0;
    for (char c : text) {
        const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit) {
            allDigits = false;
            break;
        }
        if (significant == 0 && c == '0') continue;
        ++significant;
        if (significant <= 8) expected = expected * 16 + std::stoul(std::string(1, c), nullptr, 16);
    }
    try {
        const std::int32_t value = korvane::HexToInt(text);
        if (!allDigits || significant > 8) __builtin_trap();
        if (static_cast<std::uint32_t>(value) != expected) __builtin_trap();
        if (korvane::HexToInt(korvane::IntToHexStr(static_cast<std::uint32_t>(value))) != value) __builtin_trap();
    } catch (const korvane::Error& e) {
        if (allDigits && significant <= 8) __builtin_trap();
        // A NUL named in the message ends what() early; that is no fault.
        if (text.find('\0') == std::string::npos &&
            std::strstr(e.what(), "' is not a valid integer value") == nullptr)
            __builtin_trap();
    }
    return 0;
}

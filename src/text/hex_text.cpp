#include "text/hex_text.h"

#include "text/error.h"

namespace korvane {

namespace {

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string NotAnIntegerMessage(std::string_view text) {
    std::string message = "'";
    message += text;
    message += "' is not a valid integer value";
    return message;
}

std::int32_t HexToInt(std::string_view text) {
    // From the end backwards, so that of several bad characters the last one
    // is named.
    std::uint32_t sum = 0;
    int significant = 0;  // digits from the first non-zero one on
    int weightShift = 0;
    for (std::size_t i = text.size(); i-- > 0;) {
        const int value = DigitValue(text[i]);
        if (value < 0) {
            // Name the whole character: a UTF-8 sequence ends here, so step
            // back over its continuation bytes to its first byte.
            std::size_t first = i;
            while (first > 0 && i - first < 3 && (static_cast<unsigned char>(text[first]) & 0xC0) == 0x80) --first;
            if ((static_cast<unsigned char>(text[first]) & 0xC0) != 0xC0) first = i;
            throw Error(NotAnIntegerMessage(text.substr(first, i - first + 1)));
        }
        if (weightShift < 32) sum |= static_cast<std::uint32_t>(value) << weightShift;
        weightShift += 4;
    }
    for (char c : text) {
        if (significant == 0 && c == '0') continue;
        ++significant;
    }
    if (significant > 8) throw Error(NotAnIntegerMessage(text));
    return static_cast<std::int32_t>(sum);
}

std::string IntToHexStr(std::uint32_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char buffer[8];
    int start = 8;
    do {
        buffer[--start] = kDigits[value & 15u];
        value >>= 4;
    } while (value != 0);
    return std::string(buffer + start, buffer + 8);
}

std::string ByteToHexStr(std::uint8_t value) {
    std::string s = IntToHexStr(value);
    if (s.size() == 1) s.insert(s.begin(), '0');
    return s;
}

std::string HexNumber(std::uint64_t value) {
    std::string digits = IntToHexStr(static_cast<std::uint32_t>(value));
    if (value >> 32) {
        const std::string low = digits;
        digits = IntToHexStr(static_cast<std::uint32_t>(value >> 32)) + std::string(8 - low.size(), '0') + low;
    }
    return "0x" + digits;
}

}  // namespace korvane

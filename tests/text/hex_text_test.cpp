/*
 * Checks the hex conversions in both directions: numbers to text in plain, marked and two-digit
 * form, and text back to a signed 32-bit integer. Tables of pairs pin the edge values, and refused
 * inputs are compared by their whole message, which ConversionMessage fetches. The last test sends
 * random values through IntToHexStr and back through HexToInt.
 */
#include "text/hex_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/error_of.h"
#include "text/error.h"

namespace korvane {
namespace {

std::string ConversionMessage(const std::string& text) {
    return testing::ErrorOf([&] { HexToInt(text); });
}

TEST(IntToHexStr, CapitalsWithoutLeadingZeros) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "0"}, {10, "A"}, {255, "FF"}, {4096, "1000"}, {2147483647, "7FFFFFFF"}, {4294967295u, "FFFFFFFF"}};
    for (auto [value, text] : cases) EXPECT_EQ(IntToHexStr(value), text) << value;
}

TEST(HexNumber, MarkedWithAllDigitsOfSixtyFourBits) {
    // 0x100000003 needs 33 bits: cut to 32 it would read 0x3, and 0x7FFFFFFF00000000 would read
    // 0x0.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0x0"}, {0xD, "0xD"}, {0xFFFFFF, "0xFFFFFF"}, {0x100000003, "0x100000003"},
        {0x7FFFFFFF00000000, "0x7FFFFFFF00000000"}, {~std::uint64_t{0}, "0xFFFFFFFFFFFFFFFF"},
    };
    for (auto [value, text] : cases) EXPECT_EQ(HexNumber(value), text) << value;
}

TEST(ByteToHexStr, AlwaysTwoDigits) {
    EXPECT_EQ(ByteToHexStr(0), "00");
    EXPECT_EQ(ByteToHexStr(10), "0A");
    EXPECT_EQ(ByteToHexStr(16), "10");
    EXPECT_EQ(ByteToHexStr(255), "FF");
}

TEST(HexToInt, ReadsBothCasesAndWrapsAboveSevenFs) {
    // 80000000 is one above the largest int32_t, so its 32 bits read as the smallest one. That is
    // written as -2147483647 - 1 because 2147483648 does not fit a 32-bit int before the minus
    // applies.
    const std::pair<const char*, std::int32_t> cases[] = {
        {"", 0},           {"0", 0},           {"10", 16},
        {"ff", 255},       {"FF", 255},        {"fF", 255},
        {"7FFFFFFF", 2147483647}, {"80000000", -2147483647 - 1}, {"FFFFFFFF", -1},
        {"000000000000001F0", 0x1F0},  // leading zeros do not count as digits of the value
    };
    for (auto [text, value] : cases) EXPECT_EQ(HexToInt(text), value) << text;
}

TEST(HexToInt, NamesTheLastCharacterThatIsNoDigit) {
    EXPECT_EQ(ConversionMessage("0x10"), "'x' is not a valid integer value");
    EXPECT_EQ(ConversionMessage("$10"), "'$' is not a valid integer value");
    EXPECT_EQ(ConversionMessage("10 "), "' ' is not a valid integer value");
    // Nine characters, yet the message names G and not the whole text: a wrong character counts
    // before the length.
    EXPECT_EQ(ConversionMessage("G00000000"), "'G' is not a valid integer value");
    // Both the minus and the space are wrong here, and the later one is named.
    EXPECT_EQ(ConversionMessage("-1 2"), "' ' is not a valid integer value");
    EXPECT_EQ(ConversionMessage("1.5"), "'.' is not a valid integer value");
    EXPECT_EQ(ConversionMessage("1\xD0\x96"), "'\xD0\x96' is not a valid integer value");        // Cyrillic Zhe
    // The literal is split because a hex escape takes every hex digit after it, so the 1 would
    // join \xAC.
    EXPECT_EQ(ConversionMessage("\xE2\x82\xAC" "1"), "'\xE2\x82\xAC' is not a valid integer value");  // euro sign
    EXPECT_EQ(ConversionMessage("1\x96"), "'\x96' is not a valid integer value");  // a stray byte alone
}

TEST(HexToInt, RefusesValuesOfMoreThan32Bits) {
    // A dropped digit would silently turn into another offset.
    EXPECT_EQ(ConversionMessage("100000000"), "'100000000' is not a valid integer value");
    EXPECT_EQ(ConversionMessage("1FFFFFFFF"), "'1FFFFFFFF' is not a valid integer value");
    const std::string longText(256, '1');
    EXPECT_EQ(ConversionMessage(longText), "'" + longText + "' is not a valid integer value");
    // The limit is on the digits of the value, not on the length of the text.
    EXPECT_EQ(HexToInt(std::string(300, '0') + "ABCDEF12"), static_cast<std::int32_t>(0xABCDEF12));
}

TEST(HexToInt, InvertsIntToHexStr) {
    // The fixed seed repeats the same values in every run. They span all 32 bits, so those above
    // 0x7FFFFFFF come back negative, hence the cast in the comparison.
    std::mt19937 random(7);
    for (int i = 0; i < 10000; ++i) {
        const std::uint32_t v = random();
        EXPECT_EQ(HexToInt(IntToHexStr(v)), static_cast<std::int32_t>(v));
    }
    EXPECT_EQ(HexToInt(IntToHexStr(0)), 0);
}

}  // namespace
}  // namespace korvane

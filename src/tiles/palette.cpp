#include "tiles/palette.h"

#include <ini.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>

#include "text/error.h"
#include "text/hex_text.h"

namespace korvane {

namespace {

bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Values of section "Main" by key in capitals; the first of a repeated key
// wins, as do the continuation lines that inih hands over under the same key.
using MainSection = std::map<std::string, std::string>;

std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

int CollectMain(void* user, const char* section, const char* name, const char* value) {
    // inih trims names and values but keeps blanks inside the brackets.
    if (!SameLetters(Trimmed(section), "Main")) return 1;
    std::string key = name;
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static_cast<MainSection*>(user)->emplace(std::move(key), value);
    return 1;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The colour of the text "$" + value: one hexadecimal digit or more and at
// most 32 bits, stored bit for bit.
TColor ColorOfText(const std::string& value) {
    std::uint32_t number = 0;
    int significant = 0;
    bool valid = !value.empty();
    for (char c : value) {
        const int digit = HexDigit(c);
        if (digit < 0 || significant == 8) {
            valid = false;
            break;
        }
        if (number == 0 && digit == 0) continue;  // leading zeros
        ++significant;
        number = number << 4 | static_cast<std::uint32_t>(digit);
    }
    if (!valid) throw Error(NotAnIntegerMessage("$" + value));
    return static_cast<TColor>(number);
}

void FillFrom(TRomPalette& palette, const MainSection& main) {
    if (palette.Count > 256)
        throw Error("A palette holds at most 256 colours, the keys 00 to FF; " + std::to_string(palette.Count) +
                    " were asked for");
    // Read whole before anything changes, so that a bad value leaves the
    // palette as it was instead of half replaced.
    std::vector<TColor> colors(palette.Count);
    for (std::uint32_t i = 0; i < palette.Count; ++i) {
        const auto found = main.find(ByteToHexStr(static_cast<std::uint8_t>(i)));
        colors[i] = found == main.end() ? kMissingPaletteColor : ColorOfText(found->second);
    }
    palette.Colors = std::move(colors);
}

}  // namespace

void LoadPalette(TRomPalette& palette, const std::filesystem::path& path) {
    MainSection main;
    // -1 (no file) and line numbers of malformed lines alike: what could be
    // read counts, the rest is missing.
    ini_parse(path.c_str(), CollectMain, &main);
    FillFrom(palette, main);
}

void LoadPaletteText(TRomPalette& palette, std::string_view text) {
    MainSection main;
    const std::string terminated(text);
    ini_parse_string(terminated.c_str(), CollectMain, &main);
    FillFrom(palette, main);
}

std::uint16_t ColorIndex(const TRomPalette& palette, TColor colour) {
    return ColorIndex(palette, colour, palette.Count);
}

std::uint16_t ColorIndex(const TRomPalette& palette, TColor colour, std::uint32_t limit) {
    const std::size_t count = std::min<std::size_t>({palette.Count, palette.Colors.size(), limit});
    for (std::size_t i = 0; i < count; ++i)
        if (palette.Colors[i] == colour) return static_cast<std::uint16_t>(i);
    return 0;
}

}  // namespace korvane

#include "tiles/palette.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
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

// Values of section "Main" by key in capitals; of a repeated key the first
// value counts.
struct MainSection : std::map<std::string, std::string> {
    bool found = false;  // the file has the section, be it empty
};

std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The common INI conventions, line by line with no length limit: blanks
// around names and values are dropped, lines that begin with ';' or '#' are
// comments, and so is the rest of a line from a ';' after a blank.
// "name=value" and "name:value" both name a value; other lines are ignored.
MainSection ReadMainSection(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // byte-order mark
    MainSection main;
    bool inMain = false;
    while (!text.empty()) {
        const auto newline = text.find('\n');
        std::string_view line = Trimmed(text.substr(0, newline));
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            const auto close = line.find(']');
            if (close != std::string_view::npos) inMain = SameLetters(Trimmed(line.substr(1, close - 1)), "Main");
            main.found = main.found || inMain;
            continue;
        }
        const auto separator = line.find_first_of("=:");
        if (!inMain || separator == std::string_view::npos) continue;
        std::string_view value = line.substr(separator + 1);
        for (std::size_t i = 1; i < value.size(); ++i) {
            if (value[i] == ';' && (value[i - 1] == ' ' || value[i - 1] == '\t')) {
                value = value.substr(0, i);
                break;
            }
        }
        std::string key(Trimmed(line.substr(0, separator)));
        for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        main.emplace(std::move(key), std::string(Trimmed(value)));
    }
    return main;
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

PaletteFileReport FillFrom(TRomPalette& palette, const MainSection& main) {
    if (palette.Count > 256)
        throw Error("A palette holds at most 256 colours, the keys 00 to FF; " + std::to_string(palette.Count) +
                    " were asked for");
    // Read whole before anything changes, so that a bad value leaves the
    // palette as it was instead of half replaced.
    PaletteFileReport report;
    report.fileRead = true;
    report.sectionFound = main.found;
    std::vector<TColor> colors(palette.Count);
    for (std::uint32_t i = 0; i < palette.Count; ++i) {
        const auto found = main.find(ByteToHexStr(static_cast<std::uint8_t>(i)));
        colors[i] = found == main.end() ? kMissingPaletteColor : ColorOfText(found->second);
        if (found != main.end()) ++report.keysFound;
    }
    palette.Colors = std::move(colors);
    return report;
}

}  // namespace

PaletteFileReport LoadPalette(TRomPalette& palette, const std::filesystem::path& path) {
    // A file that cannot be read counts as one without the section.
    std::ifstream in(path, std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    PaletteFileReport report = FillFrom(palette, ReadMainSection(text));
    report.fileRead = in.is_open() && !in.bad();
    return report;
}

PaletteFileReport LoadPaletteText(TRomPalette& palette, std::string_view text) {
    return FillFrom(palette, ReadMainSection(text));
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

#include "palettes/ini_palette.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "io/input_file.h"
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

std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

int HexDigit(char c);

// The values of the keys 00 to count - 1 in section "Main", fed line by line,
// so that a file costs memory for the keys it needs and not for its size.
// The common INI conventions: blanks around names and values are dropped,
// lines that begin with ';' or '#' are comments, and so is the rest of a line
// from a ';' after a blank; "name=value" and "name:value" both name a value;
// of a repeated key the first value counts; other lines are ignored.
class MainSection {
public:
    MainSection(std::uint32_t count, std::string name) : count_(count), name_(std::move(name)) {}

    // One line without its line break. A line longer than kMaxPaletteLine
    // comes cut to that length; it is refused only where the cut part
    // could hold a value that counts. True once every key has been found.
    bool Line(std::string_view line, bool cut) {
        ++number_;
        if (number_ == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);  // byte-order mark
        line = Trimmed(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') return Complete();
        if (line[0] == '[') {
            const auto close = line.find(']');
            if (close != std::string_view::npos) inMain_ = SameLetters(Trimmed(line.substr(1, close - 1)), "Main");
            sectionFound_ = sectionFound_ || inMain_;
            return Complete();
        }
        const auto separator = line.find_first_of("=:");
        if (!inMain_ || separator == std::string_view::npos) return Complete();
        const int index = KeyIndex(Trimmed(line.substr(0, separator)));
        if (index < 0 || values_[index]) return Complete();
        std::string_view value = line.substr(separator + 1);
        bool commented = false;
        for (std::size_t i = 1; i < value.size(); ++i) {
            if (value[i] == ';' && (value[i - 1] == ' ' || value[i - 1] == '\t')) {
                value = value.substr(0, i);
                commented = true;
                break;
            }
        }
        if (cut && !commented)
            throw Error("Line " + std::to_string(number_) + " of " + name_ + " is longer than " +
                        std::to_string(kMaxPaletteLine) + " bytes");
        values_[index] = std::string(Trimmed(value));
        ++found_;
        return Complete();
    }

    const std::optional<std::string>& Value(std::uint32_t index) const { return values_[index]; }
    bool SectionFound() const { return sectionFound_; }
    std::uint32_t KeysFound() const { return found_; }
    void Forget() {
        for (auto& v : values_) v.reset();
        found_ = 0;
        sectionFound_ = false;
    }

private:
    bool Complete() const { return found_ == count_; }

    // The index that a key names when it counts, else -1.
    int KeyIndex(std::string_view key) const {
        if (key.size() != 2) return -1;
        const int high = HexDigit(key[0]), low = HexDigit(key[1]);
        if (high < 0 || low < 0) return -1;
        const int index = high * 16 + low;
        return static_cast<std::uint32_t>(index) < count_ ? index : -1;
    }

    std::uint32_t count_;
    std::string name_;  // for messages
    std::array<std::optional<std::string>, 256> values_;
    std::uint32_t found_ = 0;
    std::uint64_t number_ = 0;
    bool inMain_ = false;
    bool sectionFound_ = false;  // be it empty
};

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

void CheckCount(const TRomPalette& palette) {
    if (palette.Count > 256)
        throw Error("A palette holds at most 256 colours, the keys 00 to FF; " + std::to_string(palette.Count) +
                    " were asked for");
}

PaletteFileReport FillFrom(TRomPalette& palette, const MainSection& main) {
    // Read whole before anything changes, so that a bad value leaves the
    // palette as it was instead of half replaced.
    std::vector<TColor> colors(palette.Count);
    for (std::uint32_t i = 0; i < palette.Count; ++i) {
        const auto& value = main.Value(i);
        colors[i] = value ? ColorOfText(*value) : kMissingPaletteColor;
    }
    palette.Colors = std::move(colors);
    PaletteFileReport report;
    report.fileRead = true;
    report.sectionFound = main.SectionFound();
    report.keysFound = main.KeysFound();
    return report;
}

// Feeds text to section line by line, each cut to kMaxPaletteLine; true once
// every key has been found. `line` carries a line over from one piece of
// text to the next.
struct LineSplitter {
    std::string line;
    bool cut = false;

    bool Feed(MainSection& section, std::string_view text) {
        while (!text.empty()) {
            const auto newline = text.find('\n');
            const std::string_view part = text.substr(0, newline);
            const std::size_t room = kMaxPaletteLine - line.size();
            line.append(part.substr(0, room));
            cut = cut || part.size() > room;
            if (newline == std::string_view::npos) return false;
            text.remove_prefix(newline + 1);
            if (End(section)) return true;
        }
        return false;
    }
    bool End(MainSection& section) {
        const bool complete = section.Line(line, cut);
        line.clear();
        cut = false;
        return complete;
    }
};

}  // namespace

PaletteFileReport LoadPalette(TRomPalette& palette, const std::filesystem::path& path) {
    CheckCount(palette);
    const std::string name = "the palette file \"" + path.string() + "\"";
    MainSection main(palette.Count, name);
    // A file that cannot be opened or read counts as one without the section.
    int error = 0;
    std::optional<InputFile> file = InputFile::OpenIfPresent(path, InputFile::Fifo::Read, &error);
    bool read = file.has_value();
    if (file) {
        LineSplitter lines;
        std::vector<std::uint8_t> buffer(64 * 1024);
        std::uint64_t total = 0;
        for (;;) {
            std::size_t n = 0;
            try {
                n = file->Read(buffer);
            } catch (const Error&) {
                main.Forget();
                read = false;
                break;
            }
            if (n == 0) {
                lines.End(main);
                break;
            }
            total += n;
            // Nothing after the last key needed can change a colour.
            if (lines.Feed(main, std::string_view(reinterpret_cast<const char*>(buffer.data()), n))) break;
            if (total > kMaxPaletteFile)
                throw Error("Reading " + name + " stopped after " + std::to_string(kMaxPaletteFile) +
                            " bytes without all its colours: a palette file is a short INI text");
        }
    }
    PaletteFileReport report = FillFrom(palette, main);
    report.fileRead = read;
    return report;
}

PaletteFileReport LoadPaletteText(TRomPalette& palette, std::string_view text) {
    CheckCount(palette);
    MainSection main(palette.Count, "the palette");
    LineSplitter lines;
    if (!lines.Feed(main, text)) lines.End(main);
    return FillFrom(palette, main);
}

}  // namespace korvane

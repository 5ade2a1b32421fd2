// Palette files (.plt) are INI text:
//
//   [Main]
//   00=000000        ; key: the index as two hexadecimal digits
//   01=0000FF        ; value: the colour as hexadecimal $BBGGRR, no "$"
//
// Section and key names are compared without regard to case, blanks around
// names and values are dropped, lines that begin with ';' or '#' are comments
// and so is the rest of a line from a ';' that follows a blank. Of a key
// written twice the first value counts. A missing file, section or key gives
// the colour FFFFFE. A value is one to eight significant hexadecimal digits;
// anything else is refused. Reading stops once every key needed is found;
// a line may be of any length, but one whose value counts must end within
// kMaxPaletteLine bytes, and a file must give its keys within kMaxPaletteFile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "tiles/color.h"

namespace korvane {

struct TRomPalette {
    std::uint16_t Count = 0;
    std::vector<TColor> Colors;  // exactly Count entries
};

inline constexpr TColor kMissingPaletteColor = 0xFFFFFE;
inline constexpr std::size_t kMaxPaletteLine = 4096;
inline constexpr std::uint64_t kMaxPaletteFile = std::uint64_t{16} << 20;

// What a read found, for the warnings of the palette command.
struct PaletteFileReport {
    bool fileRead = false;      // the file could be opened and read
    bool sectionFound = false;  // it holds a section "Main"
    std::uint32_t keysFound = 0;  // of the keys 00 to Count - 1, how many it gives
};

// Reads palette.Count colours (at most 256) from the palette file at path into
// palette.Colors, costing memory for those keys only. A file that cannot be
// opened or read counts as a file without the section; a pipe is read like a
// file. Throws Error "'$...' is not a valid integer value" for the first bad
// value, and Error naming the path for a folder or a device, a line too long
// or a file too long; it then leaves palette as it was.
PaletteFileReport LoadPalette(TRomPalette& palette, const std::filesystem::path& path);

// The same over the text of a palette file.
PaletteFileReport LoadPaletteText(TRomPalette& palette, std::string_view text);

// The index of the first entry equal to colour in all 32 bits, or 0.
// palette.Count must be at least 1.
std::uint16_t ColorIndex(const TRomPalette& palette, TColor colour);

// The same among the first `limit` entries only: the ones that a pixel of a
// given bit depth can name.
std::uint16_t ColorIndex(const TRomPalette& palette, TColor colour, std::uint32_t limit);

// ColorIndex among the first `limit` entries for many colours: a table from
// colour to first index built once per palette, so that a picture of
// millions of distinct colours costs one probe or two per pixel, as one of
// a few colours does. It also tells whether a colour is held more than once
// or not at all.
class PaletteLookup {
public:
    enum class Match : std::uint8_t { None, Once, Several };
    struct Found {
        std::uint16_t index = 0;  // 0 when Match::None
        Match match = Match::None;
    };

    PaletteLookup(const TRomPalette& palette, std::uint32_t limit);

    Found Find(TColor colour) const {
        for (std::uint32_t slot = Slot(colour);; slot = (slot + 1) & kMask) {
            const Entry& e = table_[slot];
            if (e.found.match == Match::None) return {};
            if (e.colour == colour) return e.found;
        }
    }

private:
    // 256 colours at most fill it by half, so a miss ends at an empty slot soon.
    static constexpr std::uint32_t kSize = 512, kMask = kSize - 1;
    static std::uint32_t Slot(TColor colour) {
        return (static_cast<std::uint32_t>(colour) * 0x9E3779B1u) >> 23;  // the top 9 bits
    }
    struct Entry {
        TColor colour = 0;
        Found found;  // Match::None marks an empty slot
    };
    Entry table_[kSize];
};

}  // namespace korvane

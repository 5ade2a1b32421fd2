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

#include "tiles/palette.h"

namespace korvane {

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
// value, Error "Cannot open file "path". It is a folder, not a file" (or a
// device, a socket), and Error naming the path for a line too long or a file
// too long; it then leaves palette as it was.
PaletteFileReport LoadPalette(TRomPalette& palette, const std::filesystem::path& path);

// The same over the text of a palette file.
PaletteFileReport LoadPaletteText(TRomPalette& palette, std::string_view text);

}  // namespace korvane

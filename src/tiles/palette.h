// Palette files (.plt) are INI text:
//
//   [Main]
//   00=000000        ; key: the index as two hexadecimal digits
//   01=0000FF        ; value: the colour as hexadecimal $BBGGRR, no "$"
//
// Section and key names are compared without regard to case. A missing file,
// section or key gives the colour FFFFFE.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace korvane {

// A colour: red in the lowest byte, then green, then blue; the highest byte is
// 0 for an ordinary colour. Read in hexadecimal it is $BBGGRR.
using TColor = std::int32_t;

struct TRomPalette {
    std::uint16_t Count = 0;
    std::vector<TColor> Colors;  // exactly Count entries
};

}  // namespace korvane

namespace korvane {

// The index of the first entry equal to colour in all 32 bits, or 0.
// palette.Count must be at least 1.
std::uint16_t ColorIndex(const TRomPalette& palette, TColor colour);

}  // namespace korvane

// The settings fields of the main window as a command reads them when it
// runs. Spin fields hold the number of their text as typed, which may lie
// outside the field's range; the commands check what they need.
#pragma once

#include <cstdint>
#include <string>

namespace korvane {

struct Settings {
    std::int32_t ColNum = 8;
    std::int32_t RowNum = 8;
    std::int32_t TileW = 8;
    std::int32_t TileH = 8;
    std::int32_t BlockCols = 1;
    std::int32_t BlockRows = 1;
    std::int32_t Bpp = 8;            // BPPEdit
    std::string GoOff = "0";         // offset, hexadecimal text
    std::string EditLZ = "10";       // size to pack, hexadecimal text
    bool HeaderBox = false;          // inner header before the packed data
    bool ZeroBox = false;            // no-zero option of the encoder
};

}  // namespace korvane

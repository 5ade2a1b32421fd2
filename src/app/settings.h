// The settings fields of the main window as a command reads them when it
// runs. Spin fields hold the number of their text as typed, which may lie
// outside the field's range; the job (app/job.h) checks what a command needs.
// The defaults here are the window's and korvane-cli's: both take them from
// this record, whose geometry defaults are the layout's own.
#pragma once

#include <cstdint>
#include <string>

#include "codecs/codec.h"
#include "tiles/color_match.h"
#include "tiles/layout.h"

namespace korvane {

struct Settings {
    std::int32_t ColNum = static_cast<std::int32_t>(TPictureGeometry{}.ColNum);
    std::int32_t RowNum = static_cast<std::int32_t>(TPictureGeometry{}.RowNum);
    std::int32_t TileW = static_cast<std::int32_t>(TPictureGeometry{}.TileW);
    std::int32_t TileH = static_cast<std::int32_t>(TPictureGeometry{}.TileH);
    std::int32_t BlockCols = static_cast<std::int32_t>(TPictureGeometry{}.BlockCols);
    std::int32_t BlockRows = static_cast<std::int32_t>(TPictureGeometry{}.BlockRows);
    std::int32_t Bpp = static_cast<std::int32_t>(TPictureGeometry{}.Bpp);  // BPPEdit
    std::string GoOff = "0";         // offset, hexadecimal text
    std::string EditLZ = "10";       // size to pack, hexadecimal text
    bool HeaderBox = false;          // inner header before the packed data
    bool ZeroBox = false;            // no-zero option of the import's encoder
    // The no-zero option of the pack command. The window has no field for it
    // (its ZeroBox is the import's alone); korvane-cli's pack --no-zero sets it.
    bool PackNoZero = false;
    // korvane-cli import --fit: refuse a stream that would overwrite bytes
    // after the stream it replaces, or that replaces none. The window asks.
    bool ImportFit = false;
    // korvane-cli import --repoint (--fill, --expand): a stream that outgrows
    // the one it replaces moves to free space and its pointers follow.
    bool ImportRepoint = false;
    std::uint8_t RepointFill = 0xFF;
    bool RepointExpand = false;
    // The window offers that move as a second question; korvane-cli, which
    // answers every question with its one answer, moves only with --repoint.
    bool OfferMove = false;
    // How the import finds a BMP or true-colour picture's colours in the
    // palette; an indexed PNG keeps its own indices.
    ColorMatch Match = ColorMatch::Exact;
    // korvane-cli --rounding: how an 8-bit channel becomes 5 bits.
    Rounding ChannelRounding = Rounding::Shift;
    // korvane-cli --transparent N: the index of alpha-0 pixels on import
    // (0 when not given) and the index the export's PNG marks transparent
    // (none when not given).
    std::int32_t TransparentIndex = -1;
    // korvane-cli --quantize: the import makes the palette for the picture
    // and writes it where PaletteOut says (a palette file, or rom:OFFSET).
    bool Quantize = false;
    bool KeepFirst = false;  // the transparent index holds no colour even without transparent pixels
    // The window's menu "Сжатие", korvane-cli's --vram and --optimal: how
    // the pack and the import pack, beside their no-zero options.
    bool VramSafe = false;  // no references of distance 1
    bool Optimal = false;   // the smallest stream, not the greedy one
    // "Строка палитры", korvane-cli's --bank: at 4 bits per pixel and fewer
    // the picture's colours are the palette's entries PaletteRow × 16 on, as
    // a GBA tile names one 16-colour row. 0 is the palette as it is.
    std::int32_t PaletteRow = 0;
    // korvane-cli --prefer-index: an earlier export whose indices the import
    // keeps where the colours still match.
    std::string PreferIndexFile{};
    // korvane-cli --palette-out, where --quantize writes the palette.
    std::string PaletteOut{};
    // The window's "Сжатие" → "Формат сжатия", korvane-cli's --codec: the format of
    // the stream the unpack, pack, export, import and preview read or write.
    CodecChoice Codec = kDefaultCodec;
};

}  // namespace korvane

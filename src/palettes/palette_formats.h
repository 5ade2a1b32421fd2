// Palette files of the field, and palettes read from the ROM itself. Colours
// are TColor ($BBGGRR); only their low three bytes are written, except by
// the INI file, which keeps all 32 bits.
//
//   INI (.plt)   [Main] and keys 00..FF = BBGGRR, as palettes/ini_palette.h reads
//                it. Written with CRLF, six digits (eight when the high byte
//                is set).
//   JASC-PAL     text: "JASC-PAL", a version line ("0100"), the number of
//   (.pal)       colours, then one line "R G B" per colour, decimal 0 to 255.
//                Read: CRLF or LF, a byte-order mark, blanks around numbers,
//                blank lines and a fourth number (alpha) on a colour line are
//                tolerated; fewer colour lines than the count are refused.
//                Written with CRLF and version 0100.
//   GIMP (.gpl)  text: "GIMP Palette", then "Name: ..." and "Columns: N"
//                header lines, comment lines from '#', blank lines, and one
//                line "R G B name" per colour: three decimal numbers 0 to 255
//                and, after blanks, an optional name that is not read.
//                Written with LF, "Name:" the file's stem, "Columns: 16", and
//                "Index i" as each name.
//   Adobe (.act) binary: 256 colours of three bytes R, G, B (768 bytes),
//                optionally followed by the number of colours used and the
//                transparent index, each 16-bit big-endian (772 bytes;
//                FFFF: none). Other sizes are refused. Written as 768 bytes
//                for 256 colours, else as 772 with the count, transparent
//                index FFFF, unused colours black.
//   GBA (.gbapal) binary: 2 bytes per colour, little-endian, red in bits 0-4,
//                green 5-9, blue 10-14, bit 15 not read (written 0). An odd
//                size is refused.
//   RIFF PAL     read only: "RIFF", size, "PAL ", then chunks; the "data"
//                chunk holds version (u16, 0x0300), count (u16) and count
//                entries R, G, B, flags. All numbers little-endian.
//   rom:OFFSET   2^bpp GBA colours at the hexadecimal OFFSET of the open ROM.
//   rom-lz:OFFSET GBA colours in the LZ77 stream at OFFSET of the open ROM:
//                as many as its decoded size holds.
//   rom-packed:OFFSET the same for a stream of any codec, which its type
//                byte names (codecs/codec.h).
//
// A 5-bit channel c becomes the 8-bit (c << 3) | (c >> 2); an 8-bit channel c
// becomes the 5-bit c >> 3, or (c x 31 + 127) / 255 by the round rule
// (colour/gba_colour.h).
//
// Which reader: the content where the format marks it (the first line
// "JASC-PAL" or "GIMP Palette", "RIFF....PAL "), else the name: .act, .gbapal;
// a .pal or .gpl without its mark is refused; anything else is INI. A file
// that cannot be read counts as an INI file without the section (every colour
// FFFFFE), unless its name is that of another format.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "colour/gba_colour.h"
#include "palettes/ini_palette.h"

namespace korvane {

enum class PaletteFormat { Ini, Jasc, Gimp, Act, GbaPal, RiffPal, Rom, RomLz };

struct PaletteRead {
    TRomPalette palette;        // Count colours, FFFFFE where the source ran out
    std::uint32_t found = 0;    // colours the source gave, up to Count
    PaletteFormat format = PaletteFormat::Ini;
    PaletteFileReport ini;      // what an INI file held
};

// Every colour a palette file of one of the formats above holds, in order;
// not for INI, which has no count. Throws Error naming the line or size.
std::vector<TColor> ReadPaletteColours(std::span<const std::uint8_t> bytes, PaletteFormat format);

// The reader for these bytes of a file named name.
PaletteFormat PaletteFormatOfFile(std::span<const std::uint8_t> bytes, const std::filesystem::path& name);

// count colours from a file's bytes.
PaletteRead ReadPaletteFile(std::span<const std::uint8_t> bytes, const std::filesystem::path& name,
                            std::uint16_t count);

// count colours from a source: "rom:OFFSET", "rom-lz:OFFSET" (over rom), or
// the path of a palette file. Throws Error when a ROM source lies outside
// rom or its offset is no hexadecimal number.
PaletteRead LoadPaletteSource(const std::string& source, std::uint16_t count, std::span<const std::uint8_t> rom);

// The offset typed after rom:, rom-lz: or rom-packed:, as typed (a GBA
// address stays one); nothing for a palette file. Throws Error for an offset
// that is no number.
std::optional<std::uint32_t> RomPaletteTypedOffset(std::string_view source);

// True for "rom:...", "rom-lz:..." and "rom-packed:...".
bool IsRomPaletteSource(std::string_view source);

// By the output name's extension in any case: .plt, .pal (JASC-PAL), .gpl,
// .act, .gbapal; nothing for any other.
std::optional<PaletteFormat> PaletteFormatOfOutputName(const std::filesystem::path& path);

// The file's bytes; name goes into the GIMP palette's Name line; a .gbapal's
// channels become 5 bits by rounding. Throws Error for a format that is not
// written or a count it cannot hold.
std::vector<std::uint8_t> WritePaletteFile(std::span<const TColor> colours, PaletteFormat format,
                                           std::string_view name, Rounding rounding = Rounding::Shift);

// The 15-bit GBA colour and back.
std::uint16_t GbaColourOf(TColor colour, Rounding rounding = Rounding::Shift);
TColor ColourOfGba(std::uint16_t gba);

}  // namespace korvane

// The import's colour rules over the app: the pixel data of a loaded
// picture by the settings' matching, rounding, transparency and preferred
// indices, or with a palette made for it; the warnings of what the lookup
// met; and where a made palette is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/job.h"
#include "app/settings.h"
#include "app/user_interface.h"
#include "app/workspace.h"
#include "image/picture_file.h"
#include "journal/journal.h"

namespace korvane {

struct ImportPixels {
    std::vector<std::uint8_t> data;   // PixelDataSize(geometry) bytes
    std::vector<TColor> madePalette;  // with Quantize: 2^Bpp colours
    std::uint64_t error = 0;          // with Quantize: Distance5 summed over the opaque pixels
};

// Refuses, before the picture is read, a transparent index past 2^bpp and a
// palette destination that cannot be written. Throws Error.
void CheckColourSettings(const Settings& settings, std::uint32_t bpp, std::uint64_t romSize);

// Warns of what it met (the size against the geometry, colours without an
// entry, repeated entries by name, how far nearest went).
ImportPixels ImportPixelData(const TRomPalette& palette, const Settings& settings, UserInterface& ui,
                             const LoadedPicture& loaded, const Job& job);

// A palette's destination: a palette file (format by its extension) or
// rom:OFFSET in the ROM file, 2 bytes a GBA colour.
struct PaletteOutput {
    std::optional<std::uint64_t> romPosition;  // rom:OFFSET
    std::filesystem::path file;                // else
    std::vector<std::uint8_t> bytes;
};

// Checks the destination before anything is written: a palette file name
// whose extension tells its format, or an offset whose colours lie inside
// the ROM of romSize bytes. Throws Error.
PaletteOutput PreparePaletteOutput(const std::string& where, std::span<const TColor> colours, std::uint64_t romSize);

// A picture of colours: an indexed one through its own colours, its
// transparent entries transparent. For the quantizer.
Picture ColoursOfLoaded(const LoadedPicture& loaded);

}  // namespace korvane

namespace korvane {

struct QuantizeResult {
    std::uint32_t colours = 0;       // entries written: banks x 2^Bpp
    std::uint64_t opaquePixels = 0;  // of the picture
    std::uint64_t error = 0;         // Distance5 summed over them
};

// korvane-cli quantize: makes the palette for the picture at path (2^Bpp
// colours, or banks of 16 at 4 bpp) and writes it where paletteOut says; a
// rom:OFFSET destination needs the workspace's ROM and is written through
// the journal.
QuantizeResult QuantizeCommand(Workspace& workspace, const Settings& settings, const std::filesystem::path& path,
                               const std::string& paletteOut, std::uint32_t banks);

}  // namespace korvane

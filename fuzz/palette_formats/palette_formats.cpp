// Every palette reader over arbitrary bytes: the first byte picks the reader,
// the rest is the file. A palette read is written in each format and must
// read back as the same colours (the GBA format at its 15 bits) by the
// reader of that format.
#include <cstdint>
#include <span>
#include <vector>

#include "palettes/palette_formats.h"
#include "text/error.h"

using korvane::PaletteFormat;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    static const PaletteFormat kReaders[] = {PaletteFormat::Jasc, PaletteFormat::Gimp, PaletteFormat::Act,
                                             PaletteFormat::GbaPal, PaletteFormat::RiffPal};
    static const char* const kNames[] = {"a.plt", "a.pal", "a.gpl", "a.act", "a.gbapal", "a"};
    std::vector<korvane::TColor> colours;
    try {
        const unsigned pick = data[0] % 16;
        if (pick < 5) {
            colours = korvane::ReadPaletteColours(bytes, kReaders[pick]);
        } else {
            const std::uint16_t count = static_cast<std::uint16_t>(2u << (data[0] >> 5));
            const korvane::PaletteRead read = korvane::ReadPaletteFile(bytes, kNames[pick % 6], count);
            if (read.palette.Count != count || read.palette.Colors.size() != count || read.found > count)
                __builtin_trap();
            if (read.format == PaletteFormat::Ini) return 0;  // 32-bit colours; the INI writer is checked below
            colours = read.palette.Colors;
        }
    } catch (const korvane::Error&) {
        return 0;
    }
    if (colours.size() > 256) colours.resize(256);
    for (auto& c : colours) c &= 0xFFFFFF;
    const auto count = static_cast<std::uint16_t>(colours.size());
    if (count == 0) return 0;
    for (const char* name : {"b.plt", "b.pal", "b.gpl", "b.act", "b.gbapal"}) {
        const PaletteFormat f = *korvane::PaletteFormatOfOutputName(name);
        const auto written = korvane::WritePaletteFile(colours, f, "fuzz");
        std::vector<korvane::TColor> back;
        if (f == PaletteFormat::Ini) {
            back = korvane::ReadPaletteFile(written, name, count).palette.Colors;
        } else {
            // Binary colours may happen to spell a text format's first line,
            // which a file's content names before its extension does.
            back = korvane::ReadPaletteColours(written, f);
            if (f != PaletteFormat::Act && back.size() != count) __builtin_trap();
        }
        for (std::size_t i = 0; i < colours.size(); ++i) {
            const korvane::TColor want =
                f == PaletteFormat::GbaPal ? korvane::ColourOfGba(korvane::GbaColourOf(colours[i])) : colours[i];
            if (back[i] != want) __builtin_trap();
        }
    }
    return 0;
}

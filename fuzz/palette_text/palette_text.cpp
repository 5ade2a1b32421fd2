// The palette reader over arbitrary INI text: Count colours, or the conversion
// error or the one of a line too long, either leaving the palette as it was.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "text/error.h"
#include "palettes/ini_palette.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    korvane::TRomPalette palette;
    palette.Count = static_cast<std::uint16_t>(1u << (1 + data[0] % 8));
    palette.Colors.assign(palette.Count, 0x123456);
    const korvane::TRomPalette before = palette;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        korvane::LoadPaletteText(palette, text);
        if (palette.Colors.size() != palette.Count) __builtin_trap();
    } catch (const korvane::Error& e) {
        // A NUL inside the value named in the message ends what() early.
        if (text.find('\0') == std::string_view::npos &&
            std::strstr(e.what(), "is not a valid integer value") == nullptr &&
            std::strstr(e.what(), " bytes") == nullptr)  // a line too long
            __builtin_trap();
        if (palette.Count != before.Count || palette.Colors != before.Colors) __builtin_trap();
    }
    return 0;
}

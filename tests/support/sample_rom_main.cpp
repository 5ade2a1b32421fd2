// Writes a small ROM image with a packed stream of tile graphics at 0x100
// and a 16-colour palette for it, for pictures of the window:
//   korvane_sample_rom ROM PALETTE
#include <cstdio>
#include <fstream>

#include "lz77/encoder.h"
#include "lz77/format.h"
#include "support/sample_data.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: korvane_sample_rom ROM PALETTE\n");
        return 2;
    }
    const auto data = korvane::testing::TileGraphics(0x4000, 4);
    std::vector<std::uint8_t> rom = korvane::testing::RandomBytes(0x100, 8);
    const auto header = korvane::StreamHeader(static_cast<std::uint32_t>(data.size()));
    rom.insert(rom.end(), header.begin(), header.end());
    const auto body = korvane::PackLZ(data, false);
    rom.insert(rom.end(), body.begin(), body.end());
    std::ofstream(argv[1], std::ios::binary).write(reinterpret_cast<const char*>(rom.data()),
                                                   static_cast<std::streamsize>(rom.size()));
    // $BBGGRR: transparent, outline, two creature ramps, grass, sky, bricks, light.
    static const char* const kColours[16] = {"7F3F7F", "101018", "2050D0", "3078F0", "80B8F8", "30A030",
                                             "20C060", "108020", "F0C070", "E8A850", "D08838", "C06820",
                                             "3050A0", "A0A0A0", "203040", "F8F8F8"};
    std::ofstream palette(argv[2]);
    palette << "[Main]\n";
    for (int i = 0; i < 16; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "%02X=%s\n", i, kColours[i]);
        palette << line;
    }
    return 0;
}

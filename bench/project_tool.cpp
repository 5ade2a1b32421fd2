// The data side of bench/project_speed.sh:
//   project_tool rom OUT STREAMS SIZE   a generated ROM of STREAMS graphics of
//                                       up to 16 KiB in SIZE bytes
//                                       (tests/support/project_rom.h)
//   project_tool touch DIR              changes one pixel of every picture of
//                                       the project DIR, so that a build packs all
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>

#include "image/png.h"
#include "support/project_rom.h"

namespace {

std::vector<std::uint8_t> Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "rom" && argc == 5) {
        const auto size = static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 0));
        const auto streams = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 0));
        const auto rom = korvane::testing::MakeProjectRom(size, streams, 512);
        Write(argv[2], rom.bytes);
        std::printf("%zu streams\n", rom.offsets.size());
        return 0;
    }
    if (mode == "touch" && argc == 3) {
        std::size_t touched = 0;
        for (const auto& file : std::filesystem::directory_iterator(argv[2])) {
            if (file.path().extension() != ".png") continue;
            auto picture = std::get<korvane::IndexedPicture>(korvane::ReadPng(Read(file.path())));
            picture.indices[0] = static_cast<std::uint8_t>((picture.indices[0] + 1) % picture.colours.size());
            Write(file.path(), korvane::WritePng(picture, korvane::PngDepthFor(4)));
            ++touched;
        }
        std::printf("%zu pictures touched\n", touched);
        return 0;
    }
    std::fprintf(stderr, "usage: project_tool rom OUT STREAMS SIZE | project_tool touch DIR\n");
    return 2;
}

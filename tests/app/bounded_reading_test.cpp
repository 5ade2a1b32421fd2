// Reading a palette file or a picture costs memory for what the command
// needs of it, not for the file's size or what its header claims. Each case
// runs with a memory limit far below what the file would take whole.
#include <gtest/gtest.h>

#include "app/commands.h"
#include "support/memory_limit.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"
#include "text/error.h"
#include "image/bmp.h"
#include "palettes/ini_palette.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;

constexpr std::uint64_t kRoom = 64 << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// Text at the start of a file of `size` bytes, the rest a hole (NUL bytes).
fs::path SparseFile(const testing::TempDir& dir, const std::string& name, const std::string& text,
                    std::uint64_t size) {
    const fs::path path = dir / name;
    testing::WriteText(path, text);
    fs::resize_file(path, size);
    return path;
}

TEST(BoundedReading, APaletteCostsMemoryForItsKeysNotItsSize) {
    if (!testing::kCanLimitMemory) GTEST_SKIP() << "the address sanitizer cannot run under a memory limit";
    testing::TempDir dir;
    const fs::path keysFirst = SparseFile(dir, "keys.plt", "[Main]\n00=000000\n01=0000FF\n", kGiB);
    const fs::path noKeys = SparseFile(dir, "none.plt", "[Main]\n", kGiB);
    const struct {
        fs::path path;
        std::string result;  // the error, or the colour of entry 1
    } cases[] = {
        {keysFirst, "colour FF"},
        {noKeys, "Reading the palette file \"" + noKeys.string() +
                     "\" stopped after 16777216 bytes without all its colours: a palette file is a short INI text"},
        {"/dev/zero", "Cannot open file \"/dev/zero\". It is a device, not a file"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(testing::WithinMemory(kRoom,
                                        [&]() -> std::string {
                                            TRomPalette palette;
                                            palette.Count = 2;
                                            try {
                                                LoadPalette(palette, c.path);
                                            } catch (const Error& e) {
                                                return e.what();
                                            }
                                            char text[32];
                                            std::snprintf(text, sizeof text, "colour %X",
                                                          static_cast<unsigned>(palette.Colors[1]));
                                            return text;
                                        }),
                  c.result)
            << c.path;
    }
}

// A BMP header for width x height at bpp with the given compression, its
// pixel data right after a colour table of 256 black entries.
Bytes BmpHeader(std::int32_t width, std::int32_t height, std::uint16_t bpp, std::uint32_t compression,
                std::uint64_t pixelBytes) {
    const bool table = bpp <= 8;
    const std::uint32_t offset = 14 + 40 + (table ? 1024 : 0);
    Bytes out;
    auto put = [&out](std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    out = {'B', 'M'};
    put(offset + pixelBytes, 4);
    put(0, 4);
    put(offset, 4);
    put(40, 4);
    put(static_cast<std::uint32_t>(width), 4);
    put(static_cast<std::uint32_t>(height), 4);
    put(1, 2);
    put(bpp, 2);
    put(compression, 4);
    put(pixelBytes, 4);
    put(0, 16);
    if (table) out.resize(offset, 0);
    return out;
}

TEST(BoundedReading, APictureCostsMemoryForThePixelsTheImportReads) {
    if (!testing::kCanLimitMemory) GTEST_SKIP() << "the address sanitizer cannot run under a memory limit";
    testing::TempDir dir;
    // 60 bytes of RLE8 that claim 16384 x 8192 pixels: one run, then the end.
    Bytes rle = BmpHeader(16384, 8192, 8, 1, 4);
    for (std::uint8_t b : {8, 1, 0, 1}) rle.push_back(b);
    testing::WriteBytes(dir / "rle.bmp", rle);
    // 8192 x 8192 at 24 bits: 192 MiB, all of them a hole, which reads black.
    const Bytes wide = BmpHeader(8192, 8192, 24, 0, std::uint64_t{8192} * 8192 * 3);
    testing::WriteBytes(dir / "wide.bmp", wide);
    fs::resize_file(dir / "wide.bmp", wide.size() + std::uint64_t{8192} * 8192 * 3);
    // No BMP at all, 1 GiB of it.
    SparseFile(dir, "none.bmp", "", kGiB);
    testing::WriteBytes(dir / "rom.gba", Bytes(64, 0xEE));

    const struct {
        const char* name;
        std::string result;  // the error, or the packed size asked about
    } cases[] = {
        // Eight black pixels: 3 literals and a reference, 0xA bytes with the header.
        {"rle.bmp", "asked 0xA"},
        {"wide.bmp", "asked 0xA"},
        {"none.bmp", "Bitmap image is not valid"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(testing::WithinMemory(kRoom,
                                        [&]() -> std::string {
                                            Workspace workspace;
                                            workspace.RomFileName = dir / "rom.gba";
                                            workspace.RomPalette.Count = 2;
                                            workspace.RomPalette.Colors = {0x000000, 0x000000};
                                            testing::ScriptedUi ui;
                                            Settings settings;
                                            settings.Bpp = 8;
                                            settings.TileW = 8;
                                            settings.TileH = settings.ColNum = settings.RowNum = 1;
                                            try {
                                                const auto result = InsertImage(workspace, settings, ui, dir / c.name);
                                                char text[32];
                                                std::snprintf(text, sizeof text, "asked 0x%X", result.packedSize);
                                                return text;
                                            } catch (const Error& e) {
                                                return e.what();
                                            }
                                        }),
                  c.result)
            << c.name;
    }
}

}  // namespace
}  // namespace korvane

// A command's settings made into a checked job before the command does
// anything else: validate, then run. Every rule on the settings and its
// message live here once, so that the window and korvane-cli refuse the same
// mistake with the same words. Messages name a field by its caption in the
// window ("Ширина тайла"), the one name the user sees for it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "app/settings.h"
#include "app/workspace.h"
#include "lz77/format.h"
#include "tiles/layout.h"
#include "tiles/pixel_stream.h"

namespace korvane {

// The window's captions of the settings fields.
namespace caption {
inline constexpr const char* kGoOff = "Адрес начала картинки";
inline constexpr const char* kEditLZ = "Размер запаковываемых данных";
inline constexpr const char* kBpp = "BPP";
inline constexpr const char* kTileW = "Ширина тайла";
inline constexpr const char* kTileH = "Высота тайла";
inline constexpr const char* kColNum = "Столбцов в блоке";
inline constexpr const char* kRowNum = "Рядов в блоке";
inline constexpr const char* kBlockCols = "Столбцов";
inline constexpr const char* kBlockRows = "Строк";
inline constexpr const char* kPaletteRow = "Строка палитры";
}  // namespace caption

enum class JobKind { Unpack, Pack, OpenPalette, Export, Import };

struct Job {
    std::int32_t offset = 0;      // GoOff as HexToInt reads it
    std::int32_t regionSize = 0;  // pack: EditLZ, the bytes of the region
    std::uint32_t dataSize = 0;   // pack: the region's size; import: the pixel data's
    std::uint32_t inputSize = 0;  // pack, import: bytes the encoder packs, inner header included
    TPictureGeometry geometry;    // export, import; Bpp also for the palette
    bool header = false;          // pack, import: HeaderBox
    bool noZero = false;          // import: ZeroBox; pack: PackNoZero
    bool fit = false;             // import: ImportFit
    bool vram = false;            // pack, import: VramSafe
    bool optimal = false;         // pack, import: Optimal
    std::uint32_t paletteRow = 0;  // export, import: PaletteRow
    CodecChoice codec;            // unpack, pack, export, import: Codec
};

// The highest palette row; a row is 16 entries.
inline constexpr std::int32_t kMaxPaletteRow = 15;

// The colours the picture of job uses: the palette itself for row 0, else
// the row's 16 entries (fewer where the palette ends). Throws Error when the
// palette has no entry of the row.
TRomPalette PaletteOfJob(const Job& job, const TRomPalette& palette);

// The stream body of input as the pack and the import pack it: greedy or
// optimal, with the job's limits on references; progress gets input
// positions up to input.size().
std::vector<std::uint8_t> PackForJob(const Job& job, std::span<const std::uint8_t> input, const ProgressFn& progress);

// The whole stream (header included; raw: the bytes) of input in codec: for
// lz10 the header and PackForJob's body, for the others their encoder's
// stream (optimal applies to lz11 too; vram and noZero to lz10 alone).
std::vector<std::uint8_t> PackStreamForJob(const Job& job, Codec codec, std::span<const std::uint8_t> input,
                                           const ProgressFn& progress);

// Where the export and the preview read the pixel data: the codec's fill
// walk (codecs/codec.h); lz10 is the default source.
PixelSource PixelSourceOf(Codec codec);

// GoOff read as the offset. Commands that keep the offset before the rest is
// checked (the pack and the import set ImageOffset first) read it with this.
std::int32_t JobOffset(const Settings& settings);
// The same with a GBA address (0x08000000 to 0x09FFFFFF) read as the ROM
// offset it names, in a file of romSize bytes, smaller than 0x08000000.
std::int32_t JobOffset(const Settings& settings, std::int64_t romSize);
// Tells the user when GoOff was read as a GBA address.
void WarnOfGbaAddress(const Settings& settings, const Workspace& workspace, UserInterface& ui);

// Reads what the command of `kind` takes from settings and checks it against
// every rule that can be checked before the command starts, in the order the
// command reads its fields. Throws Error with the rule's message.
Job CheckJob(JobKind kind, const Settings& settings, const Workspace& workspace);

// The import writes the ROM file from `position` up to `end`; a file past
// kMaxRomSize could never be opened again. Throws Error when it would.
void CheckRomWriteEnd(std::uint64_t position, std::uint64_t end);

}  // namespace korvane

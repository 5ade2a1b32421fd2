/*
 * Turns the text and numbers of a command's settings into a Job, or throws Error at the first rule
 * they break, and packs bytes as that Job asks. CheckJob reads the fields of one kind of command
 * through small checkers that test a signed setting before it becomes unsigned, so a negative
 * number is refused and never turns into a huge one. PackStreamForJob builds on PackForJob, which
 * chooses among the lz10 encoders, and PaletteOfJob cuts out the palette row that the Job names.
 * Nothing is kept between calls: what a command needs later travels in its Job.
 */
#include "app/job.h"

#include <algorithm>
#include <string>

#include "app/relocate_commands.h"
#include "lz77/encoder.h"
#include "lz77/format.h"
#include "lz77/optimal.h"
#include "lz77/vram_encoder.h"
#include "text/error.h"
#include "text/hex_text.h"
#include "tiles/tile_export.h"

namespace korvane {

namespace {

std::string Quoted(const char* caption) { return std::string("\"") + caption + "\""; }

std::uint32_t CheckedBpp(std::int32_t bpp) {
    if (!HasByteLayout(bpp))
        throw Error(Quoted(caption::kBpp) + " is " + std::to_string(bpp) + ": bits per pixel must lie from " +
                    std::to_string(kMinBpp) + " to " + std::to_string(kMaxBpp));
    return static_cast<std::uint32_t>(bpp);
}

// The six size fields, in the order the commands read them.
TPictureGeometry CheckedGeometry(const Settings& s) {
    // Each row ties a caption to its value and to the member that receives it, so one loop checks
    // and stores them all. The first bad row is the one reported: with ColNum and TileW both 0,
    // the message names ColNum's caption.
    const struct {
        const char* caption;
        std::int32_t value;
        std::uint32_t TPictureGeometry::*field;
    } sizes[] = {
        {caption::kColNum, s.ColNum, &TPictureGeometry::ColNum},
        {caption::kRowNum, s.RowNum, &TPictureGeometry::RowNum},
        {caption::kTileW, s.TileW, &TPictureGeometry::TileW},
        {caption::kTileH, s.TileH, &TPictureGeometry::TileH},
        {caption::kBlockCols, s.BlockCols, &TPictureGeometry::BlockCols},
        {caption::kBlockRows, s.BlockRows, &TPictureGeometry::BlockRows},
    };
    TPictureGeometry g;
    for (const auto& size : sizes) {
        if (size.value < 1)
            throw Error(Quoted(size.caption) + " is " + std::to_string(size.value) +
                        ": every value of the picture's geometry must be at least 1");
        g.*size.field = static_cast<std::uint32_t>(size.value);
    }
    g.Bpp = CheckedBpp(s.Bpp);
    return g;
}

// Row 0 passes at every depth. Row 3 passes at 4 bits per pixel and is refused at 8, where a pixel
// can already name any of the 256 entries. bpp must have been through CheckedBpp.
std::uint32_t CheckedPaletteRow(const Settings& s, std::uint32_t bpp) {
    if (s.PaletteRow < 0 || s.PaletteRow > kMaxPaletteRow)
        throw Error(Quoted(caption::kPaletteRow) + " is " + std::to_string(s.PaletteRow) + ": a palette row lies from 0 to " +
                    std::to_string(kMaxPaletteRow));
    if (s.PaletteRow > 0 && bpp > 4)
        throw Error(Quoted(caption::kPaletteRow) + " is " + std::to_string(s.PaletteRow) + ": a picture of " +
                    std::to_string(bpp) + " bits per pixel names the whole palette; a row is chosen at 4 or fewer");
    return static_cast<std::uint32_t>(s.PaletteRow);
}

[[noreturn]] void TooLongForAStream(const std::string& what) {
    throw Error("Cannot pack " + what + ": an LZ77 stream holds at most " + HexNumber(kMaxDecodedSize) + " bytes");
}

// The sum is made in 64 bits: an import can bring a dataSize close to 0xFFFFFFFF, and adding the 4
// bytes of the inner header in 32 bits would wrap to a small number that passes the limit.
std::uint32_t InputSize(std::uint64_t dataSize, bool header, const std::string& what) {
    const std::uint64_t n = dataSize + (header ? 4 : 0);
    if (n > kMaxDecodedSize) TooLongForAStream(HexNumber(n) + " bytes" + what);
    return static_cast<std::uint32_t>(n);
}

}  // namespace

std::int32_t JobOffset(const Settings& settings) { return HexToInt(settings.GoOff); }

std::int32_t JobOffset(const Settings& settings, std::int64_t romSize) {
    const auto typed = static_cast<std::uint32_t>(JobOffset(settings));
    // An address such as 0x08001000 becomes offset 0x1000; other values pass unchanged, negative
    // ones included, so callers still check the range. A negative romSize counts as 0, since the
    // cast would make it enormous.
    if (GbaAddressNote(typed, static_cast<std::uint64_t>(std::max<std::int64_t>(romSize, 0))))
        return static_cast<std::int32_t>(typed - kRomAddress);
    return static_cast<std::int32_t>(typed);
}

// Makes the same test as JobOffset with a ROM size, so the warning matches the translation as long
// as RomSize has not changed between the two calls.
void WarnOfGbaAddress(const Settings& settings, const Workspace& workspace, UserInterface& ui) {
    const auto typed = static_cast<std::uint32_t>(JobOffset(settings));
    if (const auto note = GbaAddressNote(typed, static_cast<std::uint64_t>(std::max<std::int64_t>(workspace.RomSize, 0))))
        ui.Warn(*note);
}

void CheckRomWriteEnd(std::uint64_t position, std::uint64_t end) {
    // A file of exactly kMaxRomSize bytes is still accepted. position serves the message alone.
    if (end > static_cast<std::uint64_t>(kMaxRomSize))
        throw Error("Cannot write the picture at offset " + HexNumber(position) + ": the file would reach " +
                    HexNumber(end) + " bytes, and at most " + HexNumber(kMaxRomSize) + " bytes can be opened");
}

// Fields that a kind does not use keep Job's defaults. The order of the checks decides which
// message the user sees when several settings are wrong.
Job CheckJob(JobKind kind, const Settings& settings, const Workspace& workspace) {
    Job job;
    job.codec = settings.Codec;
    switch (kind) {
        case JobKind::Unpack:
            job.offset = JobOffset(settings, workspace.RomSize);
            break;

        case JobKind::Pack: {
            job.offset = JobOffset(settings, workspace.RomSize);
            job.regionSize = HexToInt(settings.EditLZ);
            job.header = settings.HeaderBox;
            job.noZero = settings.PackNoZero;
            job.vram = settings.VramSafe;
            job.optimal = settings.Optimal;
            // Widened to 64 bits so that offset + size cannot overflow. A region may end exactly
            // at the end of the file: in 0x1000 bytes, offset 0xF00 with size 0x100 passes and
            // size 0x101 does not.
            const std::int64_t offset = job.offset, size = job.regionSize;
            if (offset < 0 || size < 0 || offset + size > workspace.RomSize)
                throw Error("The region of " + HexNumber(static_cast<std::uint32_t>(size)) + " bytes at offset " +
                            HexNumber(static_cast<std::uint32_t>(offset)) + " does not lie inside the file (size " +
                            HexNumber(static_cast<std::uint32_t>(workspace.RomSize)) + ")");
            job.dataSize = static_cast<std::uint32_t>(size);
            // The inner header counts towards the limit, so a region of exactly kMaxDecodedSize
            // bytes is accepted without it and refused with it.
            job.inputSize = InputSize(job.dataSize, job.header, "");
            break;
        }

        case JobKind::OpenPalette:
            job.geometry.Bpp = CheckedBpp(settings.Bpp);
            break;

        case JobKind::Export:
            job.geometry = CheckedGeometry(settings);
            // 0 means that the count passes the limit. It cannot be a real count, because
            // CheckedGeometry has refused every size below 1.
            if (PixelCountWithin(job.geometry, kMaxExportPixels) == 0)
                throw Error("The picture's geometry gives more than " + std::to_string(kMaxExportPixels) +
                            " pixels, the most that the export draws (a whole stream at 4 bits per pixel)");
            job.offset = JobOffset(settings, workspace.RomSize);
            job.paletteRow = CheckedPaletteRow(settings, job.geometry.Bpp);
            break;

        case JobKind::Import: {
            job.offset = JobOffset(settings, workspace.RomSize);
            job.geometry = CheckedGeometry(settings);
            job.header = settings.HeaderBox;
            job.noZero = settings.ZeroBox;
            job.fit = settings.ImportFit;
            job.vram = settings.VramSafe;
            job.optimal = settings.Optimal;
            job.paletteRow = CheckedPaletteRow(settings, job.geometry.Bpp);
            const std::uint64_t pixels = PixelCountWithin(job.geometry, 0xFFFFFFFF);
            if (pixels == 0) TooLongForAStream("a picture of more than " + std::to_string(0xFFFFFFFFu) + " pixels");
            // At 4 bits per pixel a byte holds two pixels, so one 8x8 tile of 64 pixels gives 32
            // bytes, and an inputSize of 36 with the inner header.
            const std::uint64_t dataSize = pixels / PixelsPerByte(job.geometry.Bpp);
            job.inputSize = InputSize(dataSize, job.header, " of pixel data");
            job.dataSize = static_cast<std::uint32_t>(dataSize);
            // Where the write would end is known once the picture is packed:
            // the import checks it then, with the stream's real size.
            break;
        }
    }
    return job;
}

TRomPalette PaletteOfJob(const Job& job, const TRomPalette& palette) {
    if (job.paletteRow == 0) return palette;
    const std::size_t first = std::size_t{job.paletteRow} * 16;
    // Count and the vector may disagree; the smaller one keeps the iterators below inside the
    // vector. For row 2 first is 32: with 40 colours the row gets the 8 entries 32 to 39, and with
    // 32 colours there is nothing to take and the call throws.
    const std::size_t count = std::min<std::size_t>(palette.Count, palette.Colors.size());
    if (count <= first)
        throw Error("The palette holds " + std::to_string(count) + " colours: " + Quoted(caption::kPaletteRow) + " " +
                    std::to_string(job.paletteRow) + " needs entries " + std::to_string(first) + " to " +
                    std::to_string(first + 15) + "; read the palette at 8 bits per pixel");
    TRomPalette row;
    // The row's colours are renumbered from 0, so entry 32 of the palette is entry 0 of row 2, as
    // pixels of 4 or fewer bits index it.
    row.Colors.assign(palette.Colors.begin() + static_cast<std::ptrdiff_t>(first),
                      palette.Colors.begin() + static_cast<std::ptrdiff_t>(std::min(count, first + 16)));
    row.Count = static_cast<std::uint16_t>(row.Colors.size());
    return row;
}

PixelSource PixelSourceOf(Codec codec) {
    if (codec == Codec::Lz10) return {};
    return {.fill = InfoOf(codec).fill, .format = NameOf(codec), .raw = codec == Codec::Raw};
}

std::vector<std::uint8_t> PackStreamForJob(const Job& job, Codec codec, std::span<const std::uint8_t> input,
                                           const ProgressFn& progress) {
    if (codec != Codec::Lz10) return InfoOf(codec).encode(input, {.optimal = job.optimal, .progress = progress});
    const std::vector<std::uint8_t> body = PackForJob(job, input, progress);
    // The header declares the unpacked length, so input must already hold the inner header if
    // there is one. PackForJob returns the body alone; a caller that uses it directly has to write
    // this header itself.
    const auto header = StreamHeader(static_cast<std::uint32_t>(input.size()));
    std::vector<std::uint8_t> stream(header.begin(), header.end());
    stream.insert(stream.end(), body.begin(), body.end());
    return stream;
}

std::vector<std::uint8_t> PackForJob(const Job& job, std::span<const std::uint8_t> input, const ProgressFn& progress) {
    // The optimal encoder is asked first because it takes both limits at once. Of the greedy ones,
    // PackLZVram gets vram alone, and noZero, with or without vram, goes to PackLZ.
    if (job.optimal) return PackLZOptimal(input, {.vram = job.vram, .noZero = job.noZero}, progress);
    // No-zero already keeps distance 1 out; it stays the default encoder's.
    if (job.vram && !job.noZero) return PackLZVram(input, progress);
    return PackLZ(input, PackOptions{.noZero = job.noZero, .vram = job.vram}, progress);
}

}  // namespace korvane

/*
 * Carries out the palette and picture commands on the ROM held in a Workspace: reading and saving
 * a palette, drawing packed tiles into a picture file, and packing a picture back into the ROM.
 * Opening, export and import first turn the settings into a checked Job, then use the
 * UserInterface for paths, warnings and questions. Opening stores its palette in the workspace,
 * where saving takes it from and where export and import hand it to PaletteOfJob. Import packs in
 * memory and makes its refusals and warnings before it asks, and touches the ROM file after a yes.
 * ImportImageCommand then loads the ROM again, since the write gives up the mapped image.
 */
#include <new>
#include <string>
#include <vector>

#include "app/colour_import.h"
#include "app/commands.h"
#include "app/relocate_commands.h"
#include "app/files.h"
#include "app/job.h"
#include "app/stream_slot.h"
#include "codecs/codec.h"
#include "lz77/format.h"
#include "lz77/optimal.h"
#include "text/error.h"
#include "text/hex_text.h"
#include "image/picture_file.h"
#include "image/png.h"
#include "palettes/palette_formats.h"
#include "image/bmp.h"
#include "tiles/layout.h"
#include "tiles/tile_export.h"
#include "tiles/tile_import.h"
#include "tiles/tile_indices.h"

namespace korvane {

namespace {

// Takes the last path component alone, so the folder does not show in the messages; a path that
// ends in a separator gives an empty pair of quotes.
std::string FileName(const std::filesystem::path& path) {
    std::string quoted = path.filename().string();
    quoted.insert(quoted.begin(), '"');
    quoted.push_back('"');
    return quoted;
}

std::string BitsPerPixel(std::uint32_t bpp) {
    return std::to_string(bpp) + (bpp == 1 ? " bit per pixel" : " bits per pixel");
}

// Gives at most one warning, the most serious first: an unread file, then a missing section, then
// missing keys. With 10 keys found of 16 at 4 bits per pixel it reports "10 of the 16 colours" and
// "the other 6". The last branch needs keysFound below count, so its unsigned subtraction cannot
// wrap.
void WarnAboutPaletteFile(UserInterface& ui, const std::filesystem::path& path, const PaletteFileReport& report,
                          std::uint32_t count, std::uint32_t bpp) {
    const std::string everyColour = ": every colour is " + HexNumber(kMissingPaletteColor);
    if (!report.fileRead)
        ui.Warn("The palette file " + FileName(path) + " cannot be read" + everyColour);
    else if (!report.sectionFound)
        ui.Warn("The palette file " + FileName(path) + " has no [Main] section" + everyColour);
    else if (report.keysFound < count)
        ui.Warn("The palette file " + FileName(path) + " gives " + std::to_string(report.keysFound) + " of the " +
                std::to_string(count) + " colours of " + BitsPerPixel(bpp) + "; the other " +
                std::to_string(count - report.keysFound) + " are " + HexNumber(kMissingPaletteColor));
}

// A palette read at fewer bits per pixel than a picture command uses.
void WarnAboutShortPalette(UserInterface& ui, const TRomPalette& palette, std::uint32_t bpp) {
    // The number of values a pixel can take: 4 bits give 16, 8 bits give 256. A palette of 16
    // colours used at 8 bits therefore draws the warning, while a palette larger than needed
    // passes silently. The shift needs bpp below 32.
    const std::uint32_t nameable = 1u << bpp;
    if (palette.Count < nameable)
        ui.Warn("The palette holds " + std::to_string(palette.Count) + " colours, fewer than the " +
                std::to_string(nameable) + " that " + BitsPerPixel(bpp) + " can name");
}

}  // namespace

void OpenPaletteCommand(Workspace& workspace, const Settings& settings, UserInterface& ui) {
    // Checked before the dialog so that unusable settings fail without asking for a file. The Job
    // is dropped here because OpenPaletteSource, which can also be called directly with a source,
    // makes its own.
    CheckJob(JobKind::OpenPalette, settings, workspace);
    auto path = ui.AskFileName(FileDialog::OpenPLT);
    if (!path) return;
    OpenPaletteSource(workspace, settings, ui, path->string());
}

// Reads a palette from source, which names either a file or a palette inside the ROM, and makes it
// the workspace's palette. A palette with missing colours is still accepted: the gaps are reported
// by a warning after it has been stored. An Error from the reading leaves the workspace's palette
// and its name alone.
void OpenPaletteSource(Workspace& workspace, const Settings& settings, UserInterface& ui, const std::string& source) {
    const Job job = CheckJob(JobKind::OpenPalette, settings, workspace);
    // One colour for each value of a pixel, so 4 bits per pixel ask for 16 and 8 ask for 256. The
    // 16-bit type holds this for depths below 16; 65536 would turn into 0.
    const auto count = static_cast<std::uint16_t>(IntPower(2, static_cast<int>(job.geometry.Bpp)));
    // Warned of before the reading, so the note is seen even when the load then throws. A source
    // without a typed ROM offset gives no note.
    if (const auto typed = RomPaletteTypedOffset(source))
        if (const auto note = GbaAddressNote(*typed, static_cast<std::uint64_t>(workspace.RomSize))) ui.Warn(*note);
    // Into a palette of its own, so that a bad value keeps the old one whole.
    PaletteRead read =
        ReadRomImage(workspace, [&] { return LoadPaletteSource(source, count, workspace.RomImage()); });
    // Palette and source name change together, and only once the load has returned, so the name
    // always tells where the current colours came from.
    workspace.RomPalette = std::move(read.palette);
    workspace.PaletteFileName = source;
    ui.EnableMenuItem(MenuItem::MExportImage);
    ui.EnableMenuItem(MenuItem::MImportImage);
    const std::filesystem::path path(source);
    // The INI reader has a report of its own that tells an unread file from a missing section; the
    // other formats give just a number of colours found. A ROM source is shown as it was typed,
    // since it is no path to take a file name from.
    if (read.format == PaletteFormat::Ini)
        WarnAboutPaletteFile(ui, path, read.ini, count, job.geometry.Bpp);
    else if (read.found < count)
        ui.Warn((IsRomPaletteSource(source) ? "The palette " + source : "The palette file " + FileName(path)) +
                " gives " + std::to_string(read.found) + " of the " + std::to_string(count) + " colours of " +
                BitsPerPixel(job.geometry.Bpp) + "; the other " + std::to_string(count - read.found) + " are " +
                HexNumber(kMissingPaletteColor));
}

void SavePaletteCommand(const Workspace& workspace, UserInterface& ui, Rounding rounding) {
    // A count of 0 stands for no palette, and is refused before the user is asked for a name.
    if (workspace.RomPalette.Count == 0) throw Error("No palette has been read yet");
    auto path = ui.AskFileName(FileDialog::SavePLT);
    if (!path) return;
    // The ending of the chosen name alone decides the format; an ending that is not known stops
    // the command before anything is written.
    const auto format = PaletteFormatOfOutputName(*path);
    if (!format)
        throw Error("The palette file name " + FileName(*path) +
                    " ends in none of .plt, .pal (JASC-PAL), .gpl, .act and .gbapal, which tell its format");
    const TRomPalette& palette = workspace.RomPalette;
    // The span's first(count) must not pass the end of the array, so the count is held to the
    // array's size whatever Count says.
    const std::size_t count = std::min<std::size_t>(palette.Count, palette.Colors.size());
    // The ROM's name goes along so that WriteFileWhole refuses the ROM itself as the target. The
    // bytes are a temporary that lives until the call returns, long enough for the span made of
    // it.
    WriteFileWhole(*path, {WritePaletteFile(std::span(palette.Colors).first(count), *format, path->stem().string(), rounding)},
                   workspace.RomFileName);
}

// Draws the packed picture first and asks for a file name afterwards, so the packed size is found
// and shown even when the dialog is cancelled; saved then stays false. Nothing in the workspace
// changes.
ExportResult ExportImageCommand(const Workspace& workspace, const Settings& settings, UserInterface& ui) {
    const Job job = CheckJob(JobKind::Export, settings, workspace);
    WarnOfGbaAddress(settings, workspace, ui);
    const TRomPalette palette = PaletteOfJob(job, workspace.RomPalette);
    WarnAboutShortPalette(ui, palette, job.geometry.Bpp);
    // The codec is settled once and kept in source, so that the drawing and a possible second
    // decoding for PNG read the data the same way.
    const PixelSource source = ReadRomImage(workspace, [&] {
        return PixelSourceOf(ResolveCodec(job.codec, workspace.RomImage(), static_cast<std::size_t>(job.offset)));
    });
    const DrawnPicture drawn = ReadRomImage(workspace, [&] {
        return DrawPackedPicture(workspace.RomImage(), job.offset, job.geometry, palette, source);
    });
    // Raw data has no header to count.
    const std::uint32_t header = source.raw ? 0 : 4;

    ExportResult result;
    // The drawing counts the packed data without its header: a count of 1000 is reported as 1004,
    // or as 1000 for raw data.
    result.packedSize = drawn.packedCount + header;
    if (auto path = ui.AskFileName(FileDialog::SaveBMP)) {
        // Only a name recognised as PNG takes this branch; any other name gets BMP content,
        // whatever its ending.
        if (PictureFormatOfName(*path) == PictureFormat::Png) {
            // The stream's own indices, so that a palette that repeats a
            // colour loses none of them.
            // At 4 and 8 bits the stream the picture was drawn from; the
            // other depths were only run through, so this is their decoding.
            DecodedIndices indexed = ReadRomImage(workspace, [&] {
                return drawn.stream.bytes.empty()
                           ? DecodePackedIndices(workspace.RomImage(), job.offset, job.geometry, source)
                           : IndicesOfPixelStream(drawn.stream, job.geometry);
            });
            indexed.picture.colours = ColoursForIndices(indexed.picture, job.geometry.Bpp, palette);
            // A negative index means that no transparency was asked for. The colours have to be in
            // place by now, because the index is checked against their number.
            if (settings.TransparentIndex >= 0) {
                const auto index = static_cast<std::size_t>(settings.TransparentIndex);
                if (index >= indexed.picture.colours.size())
                    throw Error("The transparent index " + std::to_string(index) + " is past the " +
                                std::to_string(indexed.picture.colours.size()) + " colours of the picture");
                // The list ends at the transparent entry: index 3 gives 255, 255, 255, 0. In a
                // PNG, palette entries past the end of the transparency list count as opaque, so
                // the later colours need no value.
                indexed.picture.alphas.assign(index + 1, 255);
                indexed.picture.alphas[index] = 0;
            }
            result.packedSize = indexed.packedCount + header;
            WriteFileWhole(*path, {WritePng(indexed.picture, PngDepthFor(job.geometry.Bpp))}, workspace.RomFileName);
        } else {
            WriteFileWhole(*path, {WriteBmp(drawn.picture)}, workspace.RomFileName);
        }
        result.saved = true;
    }
    // This size is decimal, while the import's question gives its size in hexadecimal.
    ui.ShowMessage("Размер запакованных данных: " + std::to_string(result.packedSize));
    return result;
}

// Packs the picture at path and, after a yes, writes it over the stream at the job's offset or
// moves it to free space with its pointers corrected. A no returns with written false. The move
// may be planned before the question, so a declined import can still carry a move: callers must go
// by written to know whether the ROM changed.
ImportResult InsertImage(Workspace& workspace, const Settings& settings, UserInterface& ui,
                         const std::filesystem::path& path) {
    // Stored ahead of the checks, so it stays set when one of them refuses; ImportImageCommand
    // reads it back for its error message.
    workspace.ImageOffset = JobOffset(settings, workspace.RomSize);
    // Every refusal comes before the picture is read and anything written.
    const Job job = CheckJob(JobKind::Import, settings, workspace);
    CheckColourSettings(settings, job.geometry.Bpp, workspace.RomSize);
    const TRomPalette palette = PaletteOfJob(job, workspace.RomPalette);
    WarnOfGbaAddress(settings, workspace, ui);
    const std::uint64_t position = static_cast<std::uint32_t>(job.offset);
    // A read-only ROM opens for the commands that only read; this one stops
    // before the work of packing.
    RequireWritableFile(workspace.RomFileName);

    ui.SetProgressMax(static_cast<std::int32_t>(job.inputSize));
    ProgressWindowScope progressWindow(ui);
    // Declared outside the block below so that they outlive the loaded picture, which is freed at
    // the closing brace, before the packing needs memory of its own.
    std::vector<std::uint8_t> data;
    std::optional<PaletteOutput> paletteOut;
    {
        // Only the part of the picture that the geometry reads is held.
        const LoadedPicture loaded = LoadPictureFile(path, PictureWidth(job.geometry), PictureHeight(job.geometry));
        // Quantizing makes a new palette, so the size of the one at hand does not matter then.
        if (!settings.Quantize && std::holds_alternative<Picture>(loaded))
            WarnAboutShortPalette(ui, palette, job.geometry.Bpp);
        ImportPixels pixels = ImportPixelData(palette, settings, ui, loaded, job);
        data = std::move(pixels.data);
        // Set only when quantizing. Its result goes either into the ROM, when romPosition has a
        // value, or into a file, and the later steps branch on that.
        if (settings.Quantize)
            paletteOut = PreparePaletteOutput(settings.PaletteOut, pixels.madePalette, workspace.RomSize);
    }

    std::vector<std::uint8_t> input;
    input.reserve(job.inputSize);
    // This header is part of the data that gets packed, ahead of the pixels, unlike the stream
    // header made further down, which stays outside the packed body.
    if (job.header) {
        const auto inner = InnerHeader(job.dataSize);
        input.assign(inner.begin(), inner.end());
    }
    input.insert(input.end(), data.begin(), data.end());
    // auto: the codec of the stream being replaced.
    const Codec codec = ReadRomImage(workspace, [&] { return ResolveCodec(job.codec, workspace.RomImage(), position); });
    const auto progress = [&ui](std::uint32_t done) { ui.SetProgress(static_cast<std::int32_t>(done)); };
    std::vector<std::uint8_t> body = codec == Codec::Lz10 ? PackForJob(job, input, progress)
                                                          : PackStreamForJob(job, codec, input, progress);
    // Another codec's stream carries its header (raw data none).
    std::vector<std::uint8_t> header;
    if (codec == Codec::Lz10) {
        // The header states job.inputSize, not the size of input, so the two have to agree: the
        // inner header, if any, plus the pixel data.
        const auto lz = StreamHeader(job.inputSize);
        header.assign(lz.begin(), lz.end());
    }

    ImportResult result;
    // Counts the header too, because it is compared with the whole size of the old stream and
    // gives the end of the write.
    result.packedSize = static_cast<std::uint32_t>(body.size() + header.size());
    CheckRomWriteEnd(position, position + result.packedSize);
    if (paletteOut && paletteOut->romPosition) {
        const std::uint64_t at = *paletteOut->romPosition;
        // Both ranges exclude their end. A stream of 0x200 bytes at 0x1000 ends at 0x1200: a
        // palette of 0x20 bytes at 0x11F0 is refused, since 0x11F0 < 0x1200 and 0x1000 < 0x1210,
        // while one at 0x1200 merely touches it and passes.
        if (at < position + result.packedSize && position < at + paletteOut->bytes.size())
            throw Error("The palette at offset " + IntToHexStr(static_cast<std::uint32_t>(at)) +
                        " would overlap the stream of " + IntToHexStr(result.packedSize) + " bytes at " +
                        IntToHexStr(static_cast<std::uint32_t>(position)));
    }
    std::string question =
        "Размер сжатого изображения: " + IntToHexStr(result.packedSize) + ", хотите записать его в файл?";
    const StreamSlot slot =
        ReadRomImage(workspace, [&] { return ExamineSlot(workspace.RomImage(), position, result.packedSize, codec); });
    // oldPacked may be read only after Found() says yes, which the order of the two tests ensures.
    // A new stream of exactly the old size does not outgrow.
    const bool outgrows = slot.Found() && result.packedSize > *slot.oldPacked;
    std::string fitHint;
    // The hints weigh LZ77 streams; other codecs have no such choice.
    if (outgrows && !job.optimal && codec == Codec::Lz10) {
        // Packs the same input a second time just to learn the size, with 4 added for the header
        // so that it compares with the slot. The bytes are dropped: the user gets a hint, and the
        // stream to write stays the one already made.
        const std::size_t optimal = PackLZOptimal(input, {.vram = job.vram, .noZero = job.noZero}).size() + 4;
        fitHint = OptimalFitHint(slot, optimal, job.vram, job.noZero);
    }
    // Builds a new copy on each call from header and body, which it holds by reference, so neither
    // may be changed or moved from before the last call.
    const auto newStream = [&] {
        std::vector<std::uint8_t> stream;
        stream.reserve(header.size() + body.size());
        stream.assign(header.begin(), header.end());
        stream.insert(stream.end(), body.begin(), body.end());
        return stream;
    };
    // --vram and --no-zero write no distance 1 at all.
    if (slot.Found() && codec == Codec::Lz10 && !job.vram && !job.noZero) {
        const ReferenceCount before = ReadRomImage(workspace, [&] {
            return CountReferences(workspace.RomImage().subspan(static_cast<std::size_t>(position), *slot.oldPacked));
        });
        // The old stream sets the standard: if it does not pass LooksVramSafe, a new one with
        // references of distance 1 brings no warning.
        if (LooksVramSafe(before) && CountReferences(newStream()).distanceOne > 0) ui.Warn(VramSafetyWarning(slot));
    }
    const MoveSettings moveSettings{settings.RepointFill, settings.RepointExpand, std::nullopt};
    // With repointing asked for, a stream that fits is written in place and only one that outgrows
    // its slot is moved. The fit refusal and the slot warning belong to the other branch and do
    // not apply here.
    if (settings.ImportRepoint) {
        if (!slot.Found())
            throw Error(std::string(codec == Codec::Lz10 ? "No LZ77 stream" : "No stream") + " starts at offset " +
                        HexNumber(position) +
                        ", so there is no stream whose pointers could follow it; nothing was written");
        if (outgrows) {
            if (!fitHint.empty()) ui.Warn("The new stream outgrows its slot; " + fitHint);
            result.move = PlanReplacingMove(workspace, static_cast<std::uint32_t>(position), *slot.oldPacked,
                                            newStream(), moveSettings);
        }
    } else if (slot.NeedsWarning()) {
        // Fitting turns what would be a warning and an extra line in the question into a refusal.
        if (job.fit) {
            std::string refusal = SlotRefusal(slot);
            const std::string nothing = "; nothing was written";
            // Puts the hint before the closing words: "A; nothing was written" becomes "A; hint;
            // nothing was written". A refusal that ends otherwise is thrown without the hint.
            if (!fitHint.empty() && refusal.ends_with(nothing))
                refusal.insert(refusal.size() - nothing.size(), "; " + fitHint);
            throw Error(refusal);
        }
        ui.Warn(SlotWarning(slot) + (fitHint.empty() ? "" : "; " + fitHint));
        question += '\n';
        question += SlotQuestionLine(slot);
    }
    // The window offers the move when something points at the stream.
    const std::size_t pointers = outgrows && !result.move && settings.OfferMove
                                     ? PointersToOffset(workspace, static_cast<std::uint32_t>(position)).size()
                                     : 0;
    // The move is offered only after a yes to the write itself. A no to that second question
    // leaves move empty, so the stream is still written, at its old offset.
    bool yes = ui.Confirm(question);
    if (yes && pointers > 0 &&
        ui.Confirm("Переместить поток в свободное место и исправить указатели (" + std::to_string(pointers) + ")?"))
        result.move = PlanReplacingMove(workspace, static_cast<std::uint32_t>(position), *slot.oldPacked, newStream(),
                                        moveSettings);
    progressWindow.Hide();
    if (!yes) return result;

    if (result.move) {
        // A copy, so that the palette added below is written with the move but does not show among
        // the writes of the result's plan.
        MovePlan plan = *result.move;
        // The palette made for the picture joins the move's one journal record.
        if (paletteOut && paletteOut->romPosition)
            plan.writes.push_back({*paletteOut->romPosition,
                                   std::vector<std::uint8_t>(paletteOut->bytes.begin(), paletteOut->bytes.end())});
        WriteMovePlan(workspace, plan);
        // The palette file follows the ROM, so a ROM write that throws leaves the palette file as
        // it was.
        if (paletteOut && !paletteOut->romPosition)
            WriteFileWhole(paletteOut->file, {paletteOut->bytes}, workspace.RomFileName);
        result.written = true;
        return result;
    }
    // Its shared lock would keep the write waiting; the image is read again after it.
    ReleaseRomMap(workspace);
    if (paletteOut && paletteOut->romPosition) {
        // One journal record, so that one undo takes the palette back with the picture.
        const std::uint64_t at = *paletteOut->romPosition;
        std::vector<std::uint8_t> stream;
        stream.assign(header.begin(), header.end());
        stream.insert(stream.end(), body.begin(), body.end());
        // The overlap check made before the question keeps these two ranges apart, and both
        // buffers live until the write returns.
        const JournalRange ranges[] = {{position, stream}, {at, paletteOut->bytes}};
        WriteFileInPlace(workspace.RomFileName, ranges);
    } else {
        WriteStreamIntoRom(workspace.RomFileName, position, header, body);
        if (paletteOut) WriteFileWhole(paletteOut->file, {paletteOut->bytes}, workspace.RomFileName);
    }
    result.written = true;
    return result;
}

// Joins header and body into one buffer so that a single journaled write covers both, and an undo
// takes them back together. A 4-byte header and a 100-byte body replace 104 bytes from position
// on; what an older, longer stream had beyond that stays in the file.
void WriteStreamIntoRom(const std::filesystem::path& rom, std::uint64_t position,
                        std::span<const std::uint8_t> header, std::span<const std::uint8_t> body) {
    std::vector<std::uint8_t> stream;
    stream.reserve(header.size() + body.size());
    stream.assign(header.begin(), header.end());
    stream.insert(stream.end(), body.begin(), body.end());
    WriteFileInPlace(rom, position, stream);
}

// An empty result means that the file dialog was cancelled; a no to the write question gives a
// result with written false instead.
std::optional<ImportResult> ImportImageCommand(Workspace& workspace, const Settings& settings, UserInterface& ui) {
    auto path = ui.AskFileName(FileDialog::OpenBMP);
    if (!path) return std::nullopt;
    ImportResult result;
    try {
        result = InsertImage(workspace, settings, ui, *path);
    } catch (const std::bad_alloc&) {
        // Running out of memory anywhere in the import becomes an Error that names the picture, so
        // callers have one kind of exception to handle for it.
        throw Error("Out of memory: the picture \"" + path->string() + "\" cannot be imported");
    }
    // Copied before LoadRom, which is handed the workspace and may change it.
    const std::uint32_t written = static_cast<std::uint32_t>(workspace.ImageOffset);
    try {
        // Runs after a declined import as well; after a write it brings back the ROM image with
        // the new bytes.
        LoadRom(workspace, ui);
    } catch (const Error& e) {
        // With nothing written, the load error says enough and passes on unchanged. After a write
        // the user must also learn that the ROM file has already changed, so that the failure is
        // not taken for a failed import.
        if (!result.written) throw;
        throw Error("The stream was written into \"" + workspace.RomFileName.string() + "\" at offset " +
                    HexNumber(written) + ", but reading the file again failed: " + e.what());
    }
    return result;
}

}  // namespace korvane

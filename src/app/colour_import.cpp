/*
 * Turns a loaded picture into packed pixel data and turns a palette destination into bytes with a
 * place to put them. An import runs CheckColourSettings first, so that bad settings fail early,
 * then ImportPixelData, which makes a palette, packs existing indices or looks colours up in the
 * given palette. It returns a made palette to its caller rather than writing it. QuantizeCommand
 * works without tile data: it checks the destination, quantizes, prepares the destination again
 * with the real colours and writes. Failures are thrown as Error, while a mismatch that still
 * gives a result goes to the user interface as a warning.
 */
#include "app/colour_import.h"

#include "app/files.h"

#include <string>

#include "colour/quantize.h"
#include "palettes/palette_formats.h"
#include "text/error.h"
#include "text/hex_text.h"
#include "tiles/layout.h"
#include "tiles/tile_import.h"
#include "tiles/tile_indices.h"

namespace korvane {

namespace {

std::string PixelsHave(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " pixel has" : " pixels have");
}

// Groups are parted by semicolons, and the last number of a group is joined with "and": {{1, 5,
// 9}, {2, 3}} gives "entries 1, 5 and 9; entries 2 and 3". No groups give an empty text.
std::string EntriesNamed(const std::vector<std::vector<std::uint16_t>>& groups) {
    std::string text;
    for (const auto& group : groups) {
        text += text.empty() ? "entries " : "; entries ";
        for (std::size_t i = 0; i < group.size(); ++i) {
            if (i > 0) text += i + 1 == group.size() ? " and " : ", ";
            text += std::to_string(group[i]);
        }
    }
    return text;
}

void WarnAboutSize(UserInterface& ui, std::uint32_t pictureWidth, std::uint32_t pictureHeight,
                   const TPictureGeometry& g) {
    const std::uint32_t width = PictureWidth(g), height = PictureHeight(g);
    if (pictureWidth == width && pictureHeight == height) return;
    // Both flags can hold at once, since width and height are compared separately: 8 x 32 against
    // a geometry of 16 x 16 is smaller in width and larger in height, and takes the third wording.
    // Equal sizes have already returned, so at least one flag is set here.
    const bool smaller = pictureWidth < width || pictureHeight < height;
    const bool larger = pictureWidth > width || pictureHeight > height;
    const char* what = !larger ? "places outside the picture took index 0"
                       : !smaller ? "the part of the picture outside it was not read"
                                  : "places outside the picture took index 0, and the part of the picture "
                                    "outside the geometry was not read";
    ui.Warn("The picture is " + std::to_string(pictureWidth) + " x " + std::to_string(pictureHeight) +
            " pixels, the geometry " + std::to_string(width) + " x " + std::to_string(height) + ": " + what);
}

// The three counts are tested independently, so one import can give up to three warnings. The
// report must already have been filled by PackPixelIndices.
void WarnAboutMatching(UserInterface& ui, const PixelIndexReport& report) {
    if (report.unmatched > 0)
        ui.Warn(PixelsHave(report.unmatched) + " a colour that is not among the first " +
                std::to_string(report.nameable) + " colours of the palette and took index 0");
    if (report.repeated > 0)
        ui.Warn(PixelsHave(report.repeated) + " a colour that the palette holds more than once and took its first index: " +
                EntriesNamed(report.repeatedEntries));
    if (report.inexact > 0)
        ui.Warn(PixelsHave(report.inexact) + " a colour that no palette entry shows and took the nearest one; "
                "the largest distance is " + std::to_string(report.largestDistance) +
                " (squared, in steps of the 5-bit channels)");
}

// A negative setting stands for index 0. At 4 bpp index 15 passes and 16 throws; with bpp at most
// 8 the bound also keeps the result within the byte it is cast to.
std::uint8_t TransparentIndexOf(const Settings& settings, std::uint32_t bpp) {
    const std::int32_t index = settings.TransparentIndex < 0 ? 0 : settings.TransparentIndex;
    if (index >= (1 << bpp))
        throw Error("The transparent index " + std::to_string(index) + " is past the " + std::to_string(1 << bpp) +
                    " indices of " + std::to_string(bpp) + " bits per pixel");
    return static_cast<std::uint8_t>(index);
}

}  // namespace

void CheckColourSettings(const Settings& settings, std::uint32_t bpp, std::uint64_t romSize) {
    // Called only for its throw; the index is worked out again when the pixels are packed.
    TransparentIndexOf(settings, bpp);
    if (settings.Quantize && settings.PaletteRow != 0)
        throw Error("A palette made for the picture is its own 2^bpp colours, not a row of the palette: \"" +
                    std::string(caption::kPaletteRow) + "\" must be 0");
    // A dry run whose result is dropped. Zero colours will do because the ROM range check depends
    // on their number alone: at 4 bpp, 16 colours or 32 bytes.
    if (settings.Quantize) PreparePaletteOutput(settings.PaletteOut, std::vector<TColor>(std::size_t{1} << bpp), romSize);
}

Picture ColoursOfLoaded(const LoadedPicture& loaded) {
    if (const auto* picture = std::get_if<Picture>(&loaded)) return *picture;
    const IndexedPicture& indexed = std::get<IndexedPicture>(loaded);
    Picture picture(indexed.width, indexed.height);
    for (std::uint32_t y = 0; y < indexed.height; ++y)
        for (std::uint32_t x = 0; x < indexed.width; ++x) {
            const std::uint8_t index = indexed.Index(x, y);
            // An indexed picture may use an index that its own palette lacks; without this test
            // the lookup below would read past the end of colours.
            if (index >= indexed.colours.size())
                throw Error("Pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") has index " +
                            std::to_string(index) + ", past the " + std::to_string(indexed.colours.size()) +
                            " colours of the picture's palette");
            picture.SetPixel(x, y, indexed.colours[index]);
            if (indexed.TransparentIndex(index)) picture.SetTransparent(x, y);
        }
    return picture;
}

// Quantize is tested first, so it also applies to indexed pictures, which are then reduced to
// their colours. Without it an indexed picture keeps its indices, and neither the palette nor the
// matching settings are consulted. Only a picture of colours reaches the lookup.
ImportPixels ImportPixelData(const TRomPalette& palette, const Settings& settings, UserInterface& ui,
                             const LoadedPicture& loaded, const Job& job) {
    const TPictureGeometry& g = job.geometry;
    const std::uint8_t transparent = TransparentIndexOf(settings, g.Bpp);
    ImportPixels result;
    if (settings.Quantize) {
        const Picture picture = ColoursOfLoaded(loaded);
        WarnAboutSize(ui, picture.Width(), picture.Height(), g);
        const QuantizedPicture q = QuantizePicture(
            picture, {.bpp = g.Bpp, .transparentIndex = transparent, .keepFirst = settings.KeepFirst,
                      .rounding = settings.ChannelRounding});
        result.data = PackIndexedPixels(q.picture, g);
        result.madePalette = q.palette;
        result.error = q.error;
        return result;
    }
    if (const auto* indexed = std::get_if<IndexedPicture>(&loaded)) {
        WarnAboutSize(ui, indexed->width, indexed->height, g);
        if (indexed->alphas.empty()) {
            result.data = PackIndexedPixels(*indexed, g);
        } else {
            // A pixel of a transparent entry takes the transparent index.
            IndexedPicture moved = *indexed;
            // The test reads the unchanged source picture and each pixel is visited once, so a
            // replaced index is not looked at again. With transparent index 0 and a transparent
            // entry 5, every pixel of index 5 becomes 0.
            for (std::uint8_t& index : moved.indices)
                if (indexed->TransparentIndex(index)) index = transparent;
            result.data = PackIndexedPixels(moved, g);
        }
        return result;
    }
    const Picture& picture = std::get<Picture>(loaded);
    // Declared out here because ImportMatch below takes a pointer to it, so it has to outlive the
    // PackPixelIndices call.
    std::optional<IndexedPicture> prefer;
    if (!settings.PreferIndexFile.empty()) {
        LoadedPicture earlier = LoadPictureFile(settings.PreferIndexFile, PictureWidth(g), PictureHeight(g));
        auto* indices = std::get_if<IndexedPicture>(&earlier);
        if (indices == nullptr)
            throw Error("The picture \"" + settings.PreferIndexFile +
                        "\" holds colours, not indices: the indices to prefer come from a palette PNG that the "
                        "export wrote");
        prefer = std::move(*indices);
    }
    PixelIndexReport report;
    result.data = PackPixelIndices(picture, g, palette, &report,
                                   ImportMatch{.match = settings.Match,
                                               .rounding = settings.ChannelRounding,
                                               .transparentIndex = transparent,
                                               .prefer = prefer ? &*prefer : nullptr});
    WarnAboutSize(ui, picture.Width(), picture.Height(), g);
    WarnAboutMatching(ui, report);
    return result;
}

// Exactly one destination is filled in: romPosition for rom:OFFSET, otherwise file. Callers tell
// them apart by romPosition. Nothing is written here, which lets the function serve as a check
// too.
PaletteOutput PreparePaletteOutput(const std::string& where, std::span<const TColor> colours, std::uint64_t romSize) {
    PaletteOutput out;
    if (where.substr(0, 4) == "rom:") {
        std::string offsetText = where.substr(4);
        // The offset is hexadecimal with or without the prefix: rom:0x1F0 and rom:1F0 name the
        // same place. A bare "0x" is left as it is for HexToInt.
        if (offsetText.size() > 2 && offsetText[0] == '0' && (offsetText[1] == 'x' || offsetText[1] == 'X'))
            offsetText.erase(0, 2);
        if (offsetText.empty()) throw Error("The palette destination " + where + " has no offset");
        const std::int32_t offset = HexToInt(offsetText);
        // Must come before the cast to 64 bits unsigned: -16 would turn into a huge value, and
        // adding 32 bytes would wrap it round to 16, which could pass the range check.
        if (offset < 0) throw Error("The palette destination " + where + " has a negative offset");
        const std::uint64_t size = std::uint64_t{colours.size()} * 2;
        // The end may touch the file's end but not pass it. In a ROM of 0x400 bytes, 16 colours
        // fit at 0x3E0, while at 0x3F0 they would end at 0x410 and are refused.
        if (static_cast<std::uint64_t>(offset) + size > romSize)
            throw Error("The palette of " + std::to_string(colours.size()) + " colours at offset " +
                        IntToHexStr(static_cast<std::uint32_t>(offset)) + " needs " +
                        IntToHexStr(static_cast<std::uint32_t>(size)) + " bytes, but the file ends at " +
                        IntToHexStr(static_cast<std::uint32_t>(romSize)));
        out.romPosition = static_cast<std::uint64_t>(offset);
        for (TColor c : colours) {
            const std::uint16_t gba = GbaColourOf(c);
            // Low byte first: 0x7C1F is stored as 1F 7C.
            out.bytes.push_back(static_cast<std::uint8_t>(gba));
            out.bytes.push_back(static_cast<std::uint8_t>(gba >> 8));
        }
        return out;
    }
    // Without this test the text would be taken for a palette file name.
    if (where.substr(0, 7) == "rom-lz:")
        throw Error("A palette is written plain at rom:OFFSET, not packed at " + where);
    out.file = where;
    const auto format = PaletteFormatOfOutputName(out.file);
    if (!format)
        throw Error("The palette file name \"" + out.file.filename().string() +
                    "\" ends in none of .plt, .pal (JASC-PAL), .gpl, .act and .gbapal, which tell its format");
    out.bytes = WritePaletteFile(colours, *format, out.file.stem().string());
    return out;
}

}  // namespace korvane

namespace korvane {

QuantizeResult QuantizeCommand(Workspace& workspace, const Settings& settings, const std::filesystem::path& path,
                               const std::string& paletteOut, std::uint32_t banks) {
    // Checked while still signed, before the cast and before bpp is used as a shift count.
    if (settings.Bpp < 1 || settings.Bpp > 8)
        throw Error("Bits per pixel must lie from 1 to 8, not " + std::to_string(settings.Bpp));
    const auto bpp = static_cast<std::uint32_t>(settings.Bpp);
    const std::uint8_t transparent = TransparentIndexOf(settings, bpp);
    const bool inRom = paletteOut.substr(0, 4) == "rom:";
    if (inRom && workspace.RomFileName.empty())
        throw Error("The palette destination " + paletteOut + " is in a ROM: give it with --rom ROM");
    // The destination is checked before the work.
    PreparePaletteOutput(paletteOut, std::vector<TColor>(std::size_t{banks} << bpp), workspace.RomSize);
    const Picture picture = ColoursOfLoaded(LoadPictureFile(path));
    const QuantizedPicture q = QuantizePicture(picture, {.bpp = bpp, .banks = banks, .transparentIndex = transparent,
                                                         .keepFirst = settings.KeepFirst,
                                                         .rounding = settings.ChannelRounding});
    // The second preparation carries the quantized colours; the earlier one only proved the
    // destination usable.
    const PaletteOutput out = PreparePaletteOutput(paletteOut, q.palette, workspace.RomSize);
    if (out.romPosition) {
        // The ROM map has to be released before the file under it is written in place.
        ReleaseRomMap(workspace);
        WriteFileInPlace(workspace.RomFileName, *out.romPosition, out.bytes);
    } else {
        WriteFileWhole(out.file, {out.bytes}, workspace.RomFileName);
    }
    QuantizeResult result;
    result.colours = static_cast<std::uint32_t>(q.palette.size());
    result.error = q.error;
    // Runs over the kept width and height rather than the full ones, adding 1 for each pixel that
    // is not transparent.
    for (std::uint32_t y = 0; y < picture.KeptHeight(); ++y)
        for (std::uint32_t x = 0; x < picture.KeptWidth(); ++x) result.opaquePixels += !picture.Transparent(x, y);
    return result;
}

}  // namespace korvane

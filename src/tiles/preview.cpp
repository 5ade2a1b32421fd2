/*
 * Draws a picture as palette indices and looks up colours for them afterwards. DrawPreview runs
 * the export's drawing with a palette of numbers, turns its exceptions into fault text and copies
 * out whatever was drawn. PreviewColor then maps one stored index through whichever palette the
 * caller holds.
 */
#include "tiles/preview.h"

#include <exception>
#include <new>

#include "tiles/tile_export.h"

namespace korvane {

PreviewDrawing DrawPreview(std::span<const std::uint8_t> rom, std::int64_t offset, const TPictureGeometry& geometry,
                           const TRomPalette& palette, const std::atomic<bool>* cancel, const PixelSource& source) {
    TRomPalette numbers;
    // Count is copied as it stands because the export's error message quotes it; the drawing
    // itself stops at the smaller of Count and the entries held.
    numbers.Count = palette.Count;
    const std::size_t entries = std::min<std::size_t>(palette.Count, palette.Colors.size());
    numbers.Colors.resize(entries);
    for (std::size_t i = 0; i < entries; ++i) numbers.Colors[i] = static_cast<TColor>(i);

    PreviewDrawing drawing;
    DrawnPicture drawn;
    try {
        drawing.cancelled = !DrawPackedPictureInto(rom, offset, geometry, numbers, drawn, cancel, source);
    } catch (const std::bad_alloc&) {
        drawing.fault = "Out of memory while drawing the picture";
    } catch (const std::exception& e) {
        drawing.fault = e.what();
    }
    // Reached after a fault or a cancel too: drawn is declared outside the try, so the pixels set
    // before it are still there.
    drawing.packedCount = drawn.packedCount;
    drawing.width = drawn.picture.Width();
    drawing.height = drawn.picture.Height();
    drawing.index.resize(std::size_t{drawing.width} * drawing.height);
    std::size_t at = 0;
    for (std::uint32_t y = 0; y < drawing.height; ++y)
        for (std::uint32_t x = 0; x < drawing.width; ++x) {
            const TColor value = drawn.picture.Pixel(x, y);
            // Every drawn value is an index below 256; white is what was never drawn.
            drawing.index[at++] = value >= 0 && value < 256 ? value : kUndrawnIndex;
        }
    return drawing;
}

TColor PreviewColor(std::int32_t index, const TRomPalette& palette) {
    if (index < 0 || static_cast<std::size_t>(index) >= palette.Colors.size()) return kWhite;
    return palette.Colors[static_cast<std::size_t>(index)];
}

TRomPalette GreyRamp(std::uint32_t bpp) {
    TRomPalette ramp;
    // The depth is held to 1 to 8, so 0 gives 2 shades and 12 gives 256.
    const std::uint32_t count = 1u << std::min<std::uint32_t>(std::max<std::uint32_t>(bpp, 1), 8);
    ramp.Count = static_cast<std::uint16_t>(count);
    ramp.Colors.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Spreads the shades evenly with both ends exact: at 2 bits they are 0, 85, 170 and 255.
        const auto shade = static_cast<std::uint8_t>(count == 1 ? 0 : i * 255 / (count - 1));
        ramp.Colors[i] = RgbColor(shade, shade, shade);
    }
    return ramp;
}

}  // namespace korvane

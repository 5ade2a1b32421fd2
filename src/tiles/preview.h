// The preview's drawing: the export's own drawing of the stream at an offset,
// kept as palette indices rather than colours, so that the window can name
// the index under the mouse and change the palette without decoding again.
//
// The stream is drawn through a palette whose entry i is the number i and
// whose size is the real palette's, so every rule of the export holds as it
// is (a value without a palette entry stops the drawing, a reference copies
// what was drawn before); mapping the indices through the real palette then
// gives the export's picture pixel for pixel. Where the stream breaks, the
// pixels drawn until then stay and the reason is kept as text.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tiles/layout.h"
#include "tiles/palette.h"
#include "tiles/pixel_stream.h"

namespace korvane {

inline constexpr std::int32_t kUndrawnIndex = -1;  // white in the export

struct PreviewDrawing {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::int32_t> index;  // row by row from the top; kUndrawnIndex where nothing was drawn
    std::uint32_t packedCount = 0;    // stream bytes read after the header
    std::string fault;                // why the drawing stopped early; empty when it did not
    bool cancelled = false;

    std::int32_t IndexAt(std::uint32_t x, std::uint32_t y) const {
        return x < width && y < height ? index[std::size_t{y} * width + x] : kUndrawnIndex;
    }
};

// Draws the stream at offset as DrawPackedPicture would, with palette.Count
// entries. Never throws for a fault of the stream or the geometry: it is told
// in fault, with the picture empty when nothing could be drawn.
PreviewDrawing DrawPreview(std::span<const std::uint8_t> rom, std::int64_t offset, const TPictureGeometry& geometry,
                           const TRomPalette& palette, const std::atomic<bool>* cancel = nullptr,
                           const PixelSource& source = {});

// The colour the export writes for a pixel: the palette's entry, white where
// nothing was drawn.
TColor PreviewColor(std::int32_t index, const TRomPalette& palette);

// 2^bpp shades of grey from black to white, for looking before a palette is
// chosen.
TRomPalette GreyRamp(std::uint32_t bpp);

}  // namespace korvane

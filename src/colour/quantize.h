// A palette made for a picture: the GBA colours (colour/gba_colour.h) that
// minimise the squared distance summed over its opaque pixels.
//
// One bank: 2^bpp colours. A picture with transparent pixels (or with
// keepFirst) keeps the transparent index for them and gets 2^bpp - 1; one
// whose distinct GBA colours fit gets exactly those, with no error. Else a
// variance median cut over the histogram of GBA colours seeds k-means, which
// then runs on the 5-bit grid itself: every step moves a centre to the
// integer point nearest its cluster's mean, which never raises the error,
// until nothing moves. Out of that local least error it then tries moves:
// the centre that costs least to lose goes to the costliest colour of the
// cluster of the largest error, and stays there when the error falls.
//
// Several banks (at 4 bpp, for maps): N palettes of 16 and a bank for every
// cell of 8 x 8 pixels. When every cell's colours can be packed into the
// banks, they are, exactly. Else banks are seeded farthest first (the cell
// served worst by the banks so far gives the next bank its own colours),
// then cells and banks alternate, as k-means does over cells: each cell
// takes the bank that serves it with the least error, each bank is made
// again from its cells' colours, while the total error falls (30 rounds at
// most). A transparent pixel takes the transparent index of its cell's bank.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "colour/gba_colour.h"
#include "tiles/indexed_picture.h"
#include "tiles/picture.h"

namespace korvane {

struct WeightedColour {
    Gba15 colour = 0;
    std::uint32_t weight = 0;  // pixels of that colour
};

// At most k colours (k >= 1) for a histogram of distinct colours; exactly
// the histogram's colours, sorted, when there are at most k of them. trials
// bounds the moves tried out of k-means' local least error.
std::vector<Gba15> QuantizeColours(std::span<const WeightedColour> histogram, std::uint32_t k,
                                   std::uint32_t trials = 64);

// Weight times the distance to the nearest palette colour, summed.
std::uint64_t QuantizeError(std::span<const WeightedColour> histogram, std::span<const Gba15> palette);

struct QuantizeOptions {
    std::uint32_t bpp = 4;               // 2^bpp entries a bank, 1 to 8
    std::uint32_t banks = 1;             // more than 1 only at 4 bpp
    std::uint32_t transparentIndex = 0;  // below 2^bpp
    bool keepFirst = false;              // keep the transparent index even without transparent pixels
    Rounding rounding = Rounding::Shift;
};

inline constexpr std::uint32_t kBankCell = 8;
inline constexpr std::uint32_t kMaxBanks = 16;

struct QuantizedPicture {
    // banks x 2^bpp colours as the GBA shows them. The transparent entry
    // of a bank holds the first transparent pixel's colour, or black; an
    // entry no colour needed is black.
    std::vector<TColor> palette;
    // The picture's held part, each pixel's index within its bank; its
    // colours are bank 0's.
    IndexedPicture picture;
    // The bank of every cell of 8 x 8 pixels, row by row: cellsAcross x
    // cellsDown, all 0 for one bank.
    std::vector<std::uint8_t> cellBanks;
    std::uint32_t cellsAcross = 0, cellsDown = 0;
    std::uint64_t error = 0;           // Distance5 summed over the opaque pixels
    bool transparentKept = false;      // the transparent index holds no picture colour
};

// Throws Error for bpp outside 1 to 8, banks outside 1 to 16 or above 1 at
// another depth than 4, and a transparent index past the bank.
QuantizedPicture QuantizePicture(const Picture& picture, const QuantizeOptions& options);

}  // namespace korvane

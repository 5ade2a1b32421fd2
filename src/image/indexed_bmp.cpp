/*
 * Serialises an IndexedPicture by appending to one vector, so the order of the Put16, Put32 and
 * push_back calls is itself the file layout, and a call added or moved shifts everything after it.
 */
#include "image/indexed_bmp.h"

#include <algorithm>

#include "tiles/color.h"

namespace korvane {

namespace {

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

}  // namespace

std::vector<std::uint8_t> WriteIndexedBmp(const IndexedPicture& picture) {
    // Rounds up to a multiple of 4: width 5 gives 8, so each row ends with 3 zero bytes.
    const std::uint32_t stride = (picture.width + 3) & ~3u;
    const std::uint32_t table = 256 * 4, offset = 14 + 40 + table;
    const std::uint32_t pixels = stride * picture.height;
    std::vector<std::uint8_t> out;
    out.reserve(offset + pixels);
    out.push_back('B');
    out.push_back('M');
    Put32(out, offset + pixels);
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, 40);
    Put32(out, picture.width);
    Put32(out, picture.height);
    Put16(out, 1);
    Put16(out, 8);
    Put32(out, 0);  // no compression
    Put32(out, pixels);
    Put32(out, 2835);  // 72 dpi
    Put32(out, 2835);
    Put32(out, 256);
    Put32(out, 0);
    for (std::size_t i = 0; i < 256; ++i) {
        // The table must have all 256 entries, since offset counts on 1024 bytes for it.
        const TColor c = i < picture.colours.size() ? picture.colours[i] : 0;
        out.push_back(BlueOf(c));
        out.push_back(GreenOf(c));
        out.push_back(RedOf(c));
        out.push_back(0);
    }
    // The test comes before the decrement, so y runs from height - 1 to 0 without wrapping, and
    // height 0 writes no rows.
    for (std::uint32_t y = picture.height; y-- > 0;) {
        const auto row = picture.indices.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * picture.width);
        out.insert(out.end(), row, row + picture.width);
        out.insert(out.end(), stride - picture.width, 0);
    }
    return out;
}

}  // namespace korvane

// An 8-bit BMP of palette indices: file header, 40-byte info header, a
// colour table of 256 entries (blue, green, red, 0; unused entries black),
// rows bottom up, each padded to 4 bytes. Read back, it is a picture of
// colours like any BMP.
#pragma once

#include <cstdint>
#include <vector>

#include "tiles/indexed_picture.h"

namespace korvane {

// picture.colours gives up to 256 entries.
std::vector<std::uint8_t> WriteIndexedBmp(const IndexedPicture& picture);

}  // namespace korvane

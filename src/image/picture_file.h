// Picture files as the export writes and the import reads them, apart from
// what their pixels mean. A file is told by its content where the format
// marks it (the PNG signature, "BM"), else by its name: .png in any case is
// PNG, anything else BMP.
#pragma once

#include <cstdint>
#include <climits>
#include <filesystem>
#include <string>
#include <span>
#include <variant>
#include <vector>

#include "tiles/indexed_picture.h"
#include "tiles/picture.h"

namespace korvane {

enum class PictureFormat { Bmp, Png };

// By the name alone: what an output file is written as.
PictureFormat PictureFormatOfName(const std::filesystem::path& path);

// A palette PNG as its indices; every other picture as colours.
using LoadedPicture = std::variant<Picture, IndexedPicture>;

// Throws the format's Error ("Bitmap image is not valid", "PNG image is not
// valid: ..."). Of a picture of colours only the part of regionWidth x
// regionHeight at its top-left corner is held (Picture's kept part).
LoadedPicture ReadPicture(std::span<const std::uint8_t> bytes, const std::filesystem::path& name,
                          std::uint32_t regionWidth = UINT32_MAX, std::uint32_t regionHeight = UINT32_MAX);

// The same from a file, opened once; a BMP is read only where its headers
// and the region's pixels lie. Throws Error "Cannot open file "path". reason"
// when the file cannot be opened, is no file or is a PNG over 4 GB, "Cannot
// read file "path". reason" when a read fails.
LoadedPicture LoadPictureFile(const std::filesystem::path& path, std::uint32_t regionWidth = UINT32_MAX,
                              std::uint32_t regionHeight = UINT32_MAX);

}  // namespace korvane

#include "image/picture_file.h"

#include <string>

#include "image/png.h"
#include "image/bmp.h"
#include "io/input_file.h"
#include "text/error.h"

namespace korvane {

namespace {

bool EndsWithPng(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    // Folds ASCII letters only, whatever the locale: ".PNG" becomes ".png".
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext == ".png";
}

}  // namespace

PictureFormat PictureFormatOfName(const std::filesystem::path& path) {
    return EndsWithPng(path) ? PictureFormat::Png : PictureFormat::Bmp;
}

namespace {

bool IsPng(std::span<const std::uint8_t> start, const std::filesystem::path& name) {
    // Content outranks the name: "BM" data in a file called a.png goes to the BMP reader. With
    // neither mark, a.png goes to ReadPng, which refuses it for lacking the signature.
    const bool bmp = start.size() >= 2 && start[0] == 'B' && start[1] == 'M';
    return HasPngSignature(start) || (!bmp && EndsWithPng(name));
}

}  // namespace

LoadedPicture ReadPicture(std::span<const std::uint8_t> bytes, const std::filesystem::path& name,
                          std::uint32_t regionWidth, std::uint32_t regionHeight) {
    if (IsPng(bytes, name)) return ReadPng(bytes, regionWidth, regionHeight);
    return ReadBmp(bytes, regionWidth, regionHeight);
}

LoadedPicture LoadPictureFile(const std::filesystem::path& path, std::uint32_t regionWidth,
                              std::uint32_t regionHeight) {
    InputFile file(path);
    // The signature decides; the BMP reader reads the file itself, as far as
    // it needs.
    std::uint8_t start[sizeof kPngSignature] = {};
    const std::size_t got = file.ReadAt(0, start);
    if (!IsPng(std::span(start, got), path)) return ReadBmpFile(file, regionWidth, regionHeight);
    // Read as far as libpng goes: a name that says PNG over other bytes is
    // refused from its first bytes.
    return ReadPngFile(file, regionWidth, regionHeight);
}

}  // namespace korvane

// PNG files of any colour type, depth and interlacing, written by libpng
// itself, for the reader to meet what other programs write.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace korvane::testing {

// EncodePng trusts these fields. The samples must number at least width x height x channels, since
// they are indexed without a check, and below 8 bits each must fit the depth, or its extra bits
// spill into the pixel beside it.
struct PngSpec {
    std::uint32_t width = 1, height = 1;
    int colourType = PNG_COLOR_TYPE_PALETTE;
    int depth = 8;
    bool interlaced = false;
    std::vector<std::uint16_t> samples;  // row by row, every channel of a pixel in turn
    std::vector<png_color> plte;
    std::vector<std::uint8_t> trns;      // palette alpha; for grey and true colour its first entries
};

inline int ChannelsOf(int colourType) {
    switch (colourType) {
        case PNG_COLOR_TYPE_GRAY:
        case PNG_COLOR_TYPE_PALETTE: return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        default: return 4;
    }
}

inline std::vector<std::uint8_t> EncodePng(const PngSpec& s) {
    const int channels = ChannelsOf(s.colourType);
    // Bits are rounded up to whole bytes: 13 grey pixels of 1 bit give (13 + 7) / 8 = 2 bytes, the
    // last 3 bits staying zero.
    const std::size_t rowBytes = (std::size_t{s.width} * channels * s.depth + 7) / 8;
    std::vector<std::uint8_t> image(rowBytes * s.height, 0);
    for (std::uint32_t y = 0; y < s.height; ++y)
        for (std::uint32_t i = 0; i < s.width * channels; ++i) {
            const std::uint16_t v = s.samples[y * s.width * channels + i];
            std::uint8_t* row = image.data() + y * rowBytes;
            // PNG stores 16-bit samples with the high byte first, whatever the machine's own
            // order.
            if (s.depth == 16) {
                row[2 * i] = static_cast<std::uint8_t>(v >> 8);
                row[2 * i + 1] = static_cast<std::uint8_t>(v);
            } else if (s.depth == 8) {
                row[i] = static_cast<std::uint8_t>(v);
            } else {
                const std::size_t bit = std::size_t{i} * s.depth;
                // The leftmost pixel takes the highest bits. At depth 2, sample 1 starts at bit 2
                // and is shifted left by 8 - 2 - 2 = 4. The OR relies on the image having been
                // filled with zeros.
                row[bit / 8] |= static_cast<std::uint8_t>(v << (8 - s.depth - bit % 8));
            }
        }

    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here. A specification it refuses therefore stops the
    // whole test program instead of returning half a file.
    if (setjmp(png_jmpbuf(png))) std::abort();
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, std::size_t n) {
            auto* o = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_benign_errors(png, 1);
    // Lets samples point past the end of the palette, which the reader's palette test does on
    // purpose.
    png_set_check_for_invalid_index(png, 0);
    png_set_IHDR(png, info, s.width, s.height, s.depth, s.colourType,
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!s.plte.empty()) png_set_PLTE(png, info, s.plte.data(), static_cast<int>(s.plte.size()));
    if (!s.trns.empty()) {
        png_color_16 colour{};
        colour.gray = s.trns[0];
        colour.red = s.trns[0];
        colour.green = s.trns.size() > 1 ? s.trns[1] : 0;
        colour.blue = s.trns.size() > 2 ? s.trns[2] : 0;
        // A palette takes a list of alpha values, one per entry from the first; grey and true
        // colour take a single transparent colour. For {1, 2, 3} that is grey 1 or the colour (1,
        // 2, 3).
        if (s.colourType == PNG_COLOR_TYPE_PALETTE)
            png_set_tRNS(png, info, s.trns.data(), static_cast<int>(s.trns.size()), nullptr);
        else
            png_set_tRNS(png, info, nullptr, 1, &colour);
    }
    // Writes the chunks that come before the pixels, so the palette and transparency must be set
    // by now.
    png_write_info(png, info);
    // With this on, full rows are handed over and libpng picks out the pixels of each pass itself.
    if (s.interlaced) png_set_interlace_handling(png);
    std::vector<png_bytep> rows(s.height);
    for (std::uint32_t y = 0; y < s.height; ++y) rows[y] = image.data() + y * rowBytes;
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace korvane::testing

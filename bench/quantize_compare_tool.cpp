// The side of bench/quantize_compare.sh that runs in-process:
//   art NAME OUT.pam          the art picture (bench/colour_art.h) as a PAM with alpha
//   ours NAME COLOURS         the squared 5-bit error of our palette of COLOURS (2^bpp)
//   score NAME RESULT.pam     the error of another quantizer's result: its distinct
//                             opaque colours, at 5 bits, as the palette, each pixel
//                             of the art at the nearest of them
// Errors are printed as the mean per opaque pixel.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include "colour/nearest.h"
#include "colour/quantize.h"
#include "colour_art.h"

using namespace korvane;

namespace {

// Exports an art picture for other quantizers and prints palette errors that can be compared with
// each other. Each mode starts from the same named art: one writes it as a PAM, one runs
// QuantizePicture on it, and one takes a palette from a file read by ReadPam and matches the art
// against it. Both error modes divide by OpaqueCount of the art, so their results share a scale.
// The error goes to standard output and the colour counts to standard error, which lets a script
// capture the number alone. Exit code 2 means wrong usage, 1 a file that could not be read or
// written.
std::uint64_t OpaqueCount(const Picture& p) {
    std::uint64_t n = 0;
    for (std::uint32_t y = 0; y < p.Height(); ++y)
        for (std::uint32_t x = 0; x < p.Width(); ++x) n += !p.Transparent(x, y);
    return n;
}

// Returns false for another magic, a depth other than 3 or 4, or pixel data that ends early. In
// the last case out has already been replaced and partly filled, so callers must use it only on
// success.
bool ReadPam(const std::string& path, Picture& out) {
    std::ifstream in(path, std::ios::binary);
    std::string line, magic;
    int width = 0, height = 0, depth = 0;
    std::getline(in, magic);
    if (magic != "P7") return false;
    // Header fields may come in any order, and keys other than the three below are skipped. If
    // ENDHDR is missing, this loop runs to the end of the file and the pixel reads then fail.
    while (std::getline(in, line) && line != "ENDHDR") {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "WIDTH") words >> width;
        if (key == "HEIGHT") words >> height;
        if (key == "DEPTH") words >> depth;
    }
    // Depth starts at 0, so a header without a DEPTH line is refused here too.
    if (depth != 3 && depth != 4) return false;
    out = Picture(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    std::vector<unsigned char> px(static_cast<std::size_t>(depth));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            in.read(reinterpret_cast<char*>(px.data()), depth);
            out.SetPixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), RgbColor(px[0], px[1], px[2]));
            // Only alpha 0 counts as transparent; partly transparent pixels stay opaque and so
            // contribute to the palette.
            if (depth == 4 && px[3] == 0) out.SetTransparent(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
        }
    // A short read leaves the stream failed and later reads do not clear it, so one test here
    // covers all the pixels.
    return static_cast<bool>(in);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: quantize_compare_tool art|ours|score NAME ARG\n");
        return 2;
    }
    const std::string mode = argv[1], arg = argv[3];
    const Picture art = bench::ArtPicture(argv[2]);
    if (mode == "art") {
        std::ofstream out(arg, std::ios::binary);
        out << "P7\nWIDTH " << art.Width() << "\nHEIGHT " << art.Height()
            << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
        for (std::uint32_t y = 0; y < art.Height(); ++y)
            for (std::uint32_t x = 0; x < art.Width(); ++x) {
                const TColor c = art.Pixel(x, y);
                const char px[4] = {static_cast<char>(RedOf(c)), static_cast<char>(GreenOf(c)),
                                    static_cast<char>(BlueOf(c)), static_cast<char>(art.Transparent(x, y) ? 0 : 255)};
                out.write(px, 4);
            }
        // The stream state also covers a file that could not be opened, since every write to it
        // then fails.
        return out ? 0 : 1;
    }
    // Counts the art's opaque colours after reduction to 15 bits, which shows how many a palette
    // would need to reproduce it without error.
    std::set<Gba15> distinct;
    for (std::uint32_t y = 0; y < art.Height(); ++y)
        for (std::uint32_t x = 0; x < art.Width(); ++x)
            if (!art.Transparent(x, y)) distinct.insert(ToGba15(art.Pixel(x, y), Rounding::Shift));
    std::fprintf(stderr, "%s: %zu distinct GBA colours\n", argv[2], distinct.size());
    if (mode == "ours") {
        std::uint32_t bpp = 0;
        while ((1u << bpp) < std::stoul(arg)) ++bpp;
        const QuantizedPicture q = QuantizePicture(art, {.bpp = bpp});
        std::printf("%.4f\n", static_cast<double>(q.error) / static_cast<double>(OpaqueCount(art)));
        return 0;
    }
    if (mode == "score") {
        Picture result;
        if (!ReadPam(arg, result) || result.Width() != art.Width() || result.Height() != art.Height()) {
            std::fprintf(stderr, "cannot read %s as a PAM of the art's size\n", arg.c_str());
            return 1;
        }
        // The set drops duplicates at full colour depth. Reduction is left to the matcher, so the
        // count printed below may include colours that become equal at 5 bits.
        std::set<TColor> colours;
        for (std::uint32_t y = 0; y < result.Height(); ++y)
            for (std::uint32_t x = 0; x < result.Width(); ++x)
                if (!result.Transparent(x, y)) colours.insert(result.Pixel(x, y));
        const std::vector<TColor> palette(colours.begin(), colours.end());
        const NearestMatcher nearest(palette, Rounding::Shift);
        std::uint64_t error = 0;
        // Walks the art rather than the result: the other quantizer is judged by its palette
        // alone, and its own choice of colour per pixel, such as dithering, does not affect the
        // score.
        for (std::uint32_t y = 0; y < art.Height(); ++y)
            for (std::uint32_t x = 0; x < art.Width(); ++x)
                if (!art.Transparent(x, y)) error += nearest.Find(art.Pixel(x, y)).distance;
        std::fprintf(stderr, "%s: %zu opaque colours\n", arg.c_str(), palette.size());
        std::printf("%.4f\n", static_cast<double>(error) / static_cast<double>(OpaqueCount(art)));
        return 0;
    }
    return 2;
}

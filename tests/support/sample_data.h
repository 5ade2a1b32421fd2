// Reproducible sample inputs shared by the tests and the benchmarks: 4 bpp
// tile graphics that look like a game's sprites and backgrounds, English-like
// text, random bytes, zeros and small alphabets. The same seed always gives
// the same bytes, on every machine.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace korvane::testing {

class SampleRandom {
public:
    explicit SampleRandom(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {  // splitmix64
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int Below(int bound) { return static_cast<int>(Next() % static_cast<std::uint64_t>(bound)); }
    bool Chance(int percent) { return Below(100) < percent; }

private:
    std::uint64_t state_;
};

inline std::vector<std::uint8_t> RandomBytes(std::size_t size, std::uint64_t seed = 1) {
    SampleRandom rng(seed);
    std::vector<std::uint8_t> out(size);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng.Next());
    return out;
}

inline std::vector<std::uint8_t> Zeros(std::size_t size) { return std::vector<std::uint8_t>(size, 0); }

// Bytes drawn uniformly from symbolCount different values.
inline std::vector<std::uint8_t> SmallAlphabet(std::size_t size, int symbolCount, std::uint64_t seed = 1) {
    static constexpr std::array<std::uint8_t, 4> kSymbols{0x61, 0x62, 0x00, 0xFF};
    SampleRandom rng(seed);
    std::vector<std::uint8_t> out(size);
    for (auto& b : out) b = kSymbols[static_cast<std::size_t>(rng.Below(symbolCount))];
    return out;
}

// Sentences of common words, the frequent ones far more often.
inline std::vector<std::uint8_t> EnglishText(std::size_t size, std::uint64_t seed = 1) {
    static constexpr std::array<std::string_view, 64> kWords{
        "the", "of", "and", "to", "a", "in", "is", "it", "that", "was", "he", "for", "on", "are", "with",
        "as", "his", "they", "be", "at", "one", "have", "this", "from", "or", "had", "by", "word", "but",
        "what", "some", "we", "can", "out", "other", "were", "all", "there", "when", "up", "use", "your",
        "how", "said", "an", "each", "she", "which", "do", "their", "time", "if", "will", "way", "about",
        "many", "then", "them", "would", "write", "like", "so", "these", "her"};
    SampleRandom rng(seed);
    std::vector<std::uint8_t> out;
    out.reserve(size + 16);
    bool capital = true;
    int inSentence = 0;
    while (out.size() < size) {
        // Squaring the draw favours the first words of the list.
        const int r = rng.Below(64);
        const std::string_view word = kWords[static_cast<std::size_t>(r * r / 64)];
        for (std::size_t i = 0; i < word.size(); ++i) {
            const char c = word[i];
            out.push_back(static_cast<std::uint8_t>(capital && i == 0 ? c - 'a' + 'A' : c));
        }
        capital = false;
        if (++inSentence > 4 && rng.Chance(15)) {
            out.push_back('.');
            out.push_back(rng.Chance(20) ? '\n' : ' ');
            capital = true;
            inSentence = 0;
        } else {
            if (rng.Chance(8)) out.push_back(',');
            out.push_back(' ');
        }
    }
    out.resize(size);
    return out;
}

namespace sample_detail {

// A picture of 4-bit colour indices, cut into 8x8 tiles of 32 bytes (two
// pixels per byte, the left one in the low nibble).
struct Canvas {
    int width, height;
    std::vector<std::uint8_t> pixels;
    Canvas(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w * h), 0) {}
    std::uint8_t& At(int x, int y) { return pixels[static_cast<std::size_t>(y * width + x)]; }

    void AppendTiles(std::vector<std::uint8_t>& out) const {
        for (int ty = 0; ty < height; ty += 8)
            for (int tx = 0; tx < width; tx += 8)
                for (int y = ty; y < ty + 8; ++y)
                    for (int x = tx; x < tx + 8; x += 2)
                        out.push_back(static_cast<std::uint8_t>(pixels[static_cast<std::size_t>(y * width + x)] |
                                                                pixels[static_cast<std::size_t>(y * width + x + 1)] << 4));
    }
};

// A creature: a shaded ellipse body with a dark outline, eyes and feet, on the
// transparent colour 0; frame shifts it and moves the feet.
inline Canvas Sprite(SampleRandom& rng, int w, int h, int frame, int palette) {
    Canvas c(w, h);
    const int cx = w / 2 + (frame % 2), cy = h / 2 - (frame % 3 == 1 ? 1 : 0);
    const int rx = w / 2 - 3, ry = h / 2 - 4;
    auto inside = [&](int x, int y) {
        const int dx = x - cx, dy = y - cy;
        return dx * dx * ry * ry + dy * dy * rx * rx <= rx * rx * ry * ry;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (inside(x, y)) {
                const int light = (x - cx + y - cy) < -rx / 2 ? 2 : (x - cx + y - cy) > rx / 2 ? 0 : 1;
                c.At(x, y) = static_cast<std::uint8_t>(2 + palette * 3 + light);
            } else if (inside(x - 1, y) || inside(x + 1, y) || inside(x, y - 1) || inside(x, y + 1)) {
                c.At(x, y) = 1;  // outline
            }
        }
    for (int eye = -1; eye <= 1; eye += 2)
        for (int y = cy - ry / 2; y < cy - ry / 2 + 3; ++y)
            for (int x = cx + eye * rx / 3 - 1; x <= cx + eye * rx / 3; ++x) c.At(x, y) = y == cy - ry / 2 ? 15 : 1;
    for (int foot = -1; foot <= 1; foot += 2) {
        const int fx = cx + foot * (rx / 2) + (frame % 4 < 2 ? foot : 0);
        for (int y = h - 4; y < h - 1; ++y)
            for (int x = fx - 2; x <= fx + 1; ++x)
                if (x > 0 && x < w) c.At(x, y) = y == h - 4 || x == fx - 2 || x == fx + 1 ? 1 : 14;
    }
    if (rng.Chance(30)) c.At(cx, cy + ry / 2) = 15;  // a sparkle now and then
    return c;
}

// Background tiles: a sky gradient with dithering, grass noise of few
// colours, bricks, and the odd busy tile.
inline void BackgroundTile(SampleRandom& rng, int kind, std::vector<std::uint8_t>& out) {
    Canvas c(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            std::uint8_t v = 0;
            switch (kind) {
                case 0: v = static_cast<std::uint8_t>(9 + (y + ((x + y) & 1)) / 3); break;
                case 1: v = static_cast<std::uint8_t>(rng.Chance(70) ? 5 : rng.Chance(50) ? 6 : 7); break;
                case 2: v = static_cast<std::uint8_t>(y % 4 == 3 || (x + (y / 4) * 4) % 8 == 0 ? 1 : 12); break;
                default: v = static_cast<std::uint8_t>(rng.Below(16)); break;
            }
            c.At(x, y) = v;
        }
    c.AppendTiles(out);
}

inline void FlipTile(const std::uint8_t* tile, bool horizontal, bool vertical, std::vector<std::uint8_t>& out) {
    for (int y = 0; y < 8; ++y) {
        const std::uint8_t* row = tile + 4 * (vertical ? 7 - y : y);
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t b = row[horizontal ? 3 - i : i];
            out.push_back(horizontal ? static_cast<std::uint8_t>(b >> 4 | b << 4) : b);
        }
    }
}

}  // namespace sample_detail

// 4 bpp tile graphics: animation strips of sprites of several sizes (most of
// each tile transparent), background tiles, and repeated and flipped copies
// of tiles met before.
inline std::vector<std::uint8_t> TileGraphics(std::size_t size, std::uint64_t seed = 1) {
    using namespace sample_detail;
    SampleRandom rng(seed);
    std::vector<std::uint8_t> out;
    out.reserve(size + 4096);
    static constexpr std::array<std::array<int, 2>, 4> kSizes{{{16, 16}, {32, 32}, {16, 32}, {32, 16}}};
    while (out.size() < size) {
        switch (rng.Below(10)) {
            case 0:
            case 1:
            case 2:
            case 3:
            case 4: {
                const auto [w, h] = kSizes[static_cast<std::size_t>(rng.Below(4))];
                const int frames = 2 + rng.Below(4), palette = rng.Below(2);
                for (int f = 0; f < frames; ++f) Sprite(rng, w, h, f, palette).AppendTiles(out);
                break;
            }
            case 5:
            case 6: {
                const int kind = rng.Below(4), count = 1 + rng.Below(8);
                for (int i = 0; i < count; ++i) BackgroundTile(rng, kind == 3 && rng.Chance(50) ? 1 : kind, out);
                break;
            }
            default: {
                if (out.size() < 32) break;
                const std::size_t tiles = out.size() / 32;
                const int count = 1 + rng.Below(6);
                for (int i = 0; i < count; ++i) {
                    const std::size_t back = 1 + static_cast<std::size_t>(rng.Below(static_cast<int>(std::min<std::size_t>(tiles, 400))));
                    const std::vector<std::uint8_t> tile(out.end() - static_cast<std::ptrdiff_t>(back * 32),
                                                         out.end() - static_cast<std::ptrdiff_t>(back * 32) + 32);
                    FlipTile(tile.data(), rng.Chance(50), rng.Chance(30), out);
                }
                break;
            }
        }
    }
    out.resize(size);
    return out;
}

}  // namespace korvane::testing

// Reproducible sample inputs shared by the tests and the benchmarks: 4 bpp
// tile graphics that look like a game's sprites and backgrounds (and harder
// ones at 4 and 8 bpp for the encoder's benchmark), English-like text, random
// bytes, zeros and small alphabets. The same seed always gives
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

namespace game_tile_detail {

// A picture of colour indices 0 to 15, 0 the transparent one, cut into 8x8
// tiles of 32 bytes at 4 bpp (two pixels per byte, the left one in the low
// nibble) or 64 bytes at 8 bpp (there an index v is stored as bank * 16 + v,
// 0 staying 0).
struct Canvas {
    int width, height;
    std::vector<std::uint8_t> pixels;
    Canvas(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w * h), 0) {}
    std::uint8_t& At(int x, int y) { return pixels[static_cast<std::size_t>(y * width + x)]; }
    std::uint8_t Get(int x, int y) const {
        return x < 0 || y < 0 || x >= width || y >= height ? 0 : pixels[static_cast<std::size_t>(y * width + x)];
    }

    void AppendTiles(std::vector<std::uint8_t>& out, int bpp, int bank) const {
        for (int ty = 0; ty < height; ty += 8)
            for (int tx = 0; tx < width; tx += 8)
                for (int y = ty; y < ty + 8; ++y)
                    for (int x = tx; x < tx + 8; x += 2) {
                        const std::uint8_t a = Get(x, y), b = Get(x + 1, y);
                        if (bpp == 4) {
                            out.push_back(static_cast<std::uint8_t>(a | b << 4));
                        } else {
                            out.push_back(static_cast<std::uint8_t>(a == 0 ? 0 : bank * 16 + a));
                            out.push_back(static_cast<std::uint8_t>(b == 0 ? 0 : bank * 16 + b));
                        }
                    }
    }
};

// A creature of a few ellipses (head, body, limbs) with a dark outline,
// shading towards the light with a dithered band between shades, a speckled
// texture, and eyes, on the transparent colour; frame moves the limbs and
// bobs the body, as animation strips do.
inline Canvas Creature(SampleRandom& rng, int w, int h, int frame, std::uint64_t look) {
    SampleRandom shape(look);  // the same creature in every frame
    Canvas c(w, h);
    static constexpr int kSwing[8] = {0, 1, 2, 1, 0, -1, -2, -1};
    const int swing = kSwing[frame % 8], bob = frame % 2;
    struct Blob {
        int cx, cy, rx, ry;
    };
    Blob blobs[6];
    int count = 0;
    const int bodyRx = w / 4 + shape.Below(w / 8 + 1), bodyRy = h / 5 + shape.Below(h / 8 + 1);
    blobs[count++] = {w / 2, h / 2 + bob, bodyRx, bodyRy};
    blobs[count++] = {w / 2 + shape.Below(3) - 1, h / 4 + bob, w / 5 + 1, h / 5 + 1};
    const int limbs = 2 + shape.Below(3);
    for (int i = 0; i < limbs; ++i) {
        const int side = i % 2 == 0 ? -1 : 1;
        blobs[count++] = {w / 2 + side * (bodyRx - 1) + (i < 2 ? swing * side : -swing), h - h / 6 - (i >= 2 ? h / 4 : 0),
                          std::max(1, w / 10), std::max(2, h / 8)};
    }
    const int ramp = 2 + 4 * shape.Below(3);  // shades ramp .. ramp + 3
    const auto inside = [&](int x, int y) {
        for (int i = 0; i < count; ++i) {
            const Blob& b = blobs[i];
            const int dx = x - b.cx, dy = y - b.cy;
            if (dx * dx * b.ry * b.ry + dy * dy * b.rx * b.rx <= b.rx * b.rx * b.ry * b.ry) return true;
        }
        return false;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (inside(x, y)) {
                // Light from the upper left: four shades, a checkerboard where two meet.
                // Bands of two rows, a checkerboard in every third one.
                const int band = (y - h / 2 + h) / 2;
                int shade = band % 4;
                if (band % 3 == 0 && ((x + y) & 1) && shade > 0) --shade;
                if (shape.Chance(2)) shade = std::clamp(shade + (rng.Chance(50) ? 1 : -1), 0, 3);
                c.At(x, y) = static_cast<std::uint8_t>(ramp + 3 - shade);
            } else if (inside(x - 1, y) || inside(x + 1, y) || inside(x, y - 1) || inside(x, y + 1)) {
                c.At(x, y) = 1;
            }
        }
    const int eyeY = h / 4 + bob - 1;
    for (int eye = -1; eye <= 1; eye += 2) {
        const int ex = w / 2 + eye * (w / 10 + 1);
        c.At(ex, eyeY) = 15;
        c.At(ex, eyeY + 1) = 1;
    }
    return c;
}

// A background tile of a terrain: speckled grass, bricks with mortar and
// worn edges, a dithered sky gradient, rippled water, or a busy tile of
// detail; neighbouring tiles of one terrain differ in their noise.
inline Canvas TerrainTile(SampleRandom& rng, int terrain) {
    Canvas c(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            int v = 0;
            switch (terrain) {
                case 0: v = (x + 2 * y + rng.Below(3)) % 7 == 0 ? 6 : rng.Chance(8) ? 7 : 5; break;
                case 1: v = y % 4 == 3 || (x + (y / 4) * 4) % 8 == 0 ? 1 : (x + y) % 5 == 0 && rng.Chance(50) ? 13 : 12; break;
                case 2: v = 9 + std::clamp((y * 2 + ((x + y) & 1)) / 5, 0, 3); break;
                case 3: v = ((x + y / 2 + rng.Below(2)) % 4 == 0) ? 15 : 10 + (y & 1); break;
                default: v = x == 0 || y == 0 ? 1 : 2 + (x * y + rng.Below(2)) % 4; break;
            }
            c.At(x, y) = static_cast<std::uint8_t>(v);
        }
    return c;
}

inline void FlipTile(const std::uint8_t* tile, int bpp, bool horizontal, bool vertical, std::vector<std::uint8_t>& out) {
    const int rowBytes = bpp;  // 4 bytes a row at 4 bpp, 8 at 8 bpp
    for (int y = 0; y < 8; ++y) {
        const std::uint8_t* row = tile + rowBytes * (vertical ? 7 - y : y);
        for (int i = 0; i < rowBytes; ++i) {
            const std::uint8_t b = row[horizontal ? rowBytes - 1 - i : i];
            out.push_back(horizontal && bpp == 4 ? static_cast<std::uint8_t>(b >> 4 | b << 4) : b);
        }
    }
}

}  // namespace game_tile_detail

// Tile graphics as games store them, at 4 or 8 bpp, harder to pack than
// TileGraphics: animation strips of
// creatures of several sizes (most of each tile transparent), tile sets of
// terrain with noise and dithering, and repeated and flipped copies of tiles
// met before. The parse's figures (share of 18-byte references, distances,
// packed size) are meant to be at least as hard as real graphics'.
inline std::vector<std::uint8_t> GameTileGraphics(std::size_t size, std::uint64_t seed = 1, int bpp = 4) {
    using namespace game_tile_detail;
    SampleRandom rng(seed);
    const std::size_t tileBytes = bpp == 4 ? 32 : 64;
    std::vector<std::uint8_t> out;
    out.reserve(size + 16384);
    static constexpr std::array<std::array<int, 2>, 5> kSizes{{{16, 16}, {32, 32}, {16, 32}, {32, 16}, {64, 64}}};
    while (out.size() < size) {
        const int bank = rng.Below(16);
        switch (rng.Below(10)) {
            case 0: case 1: case 2: case 3: case 4: case 5: {
                const auto [w, h] = kSizes[static_cast<std::size_t>(rng.Below(rng.Chance(85) ? 4 : 5))];
                const int frames = 2 + rng.Below(5);
                const std::uint64_t look = rng.Next();
                for (int f = 0; f < frames; ++f) Creature(rng, w, h, f, look).AppendTiles(out, bpp, bank);
                break;
            }
            case 6: case 7: {
                const int terrain = rng.Below(5), count = 2 + rng.Below(6);
                for (int i = 0; i < count; ++i) TerrainTile(rng, terrain).AppendTiles(out, bpp, bank);
                break;
            }
            default: {
                if (out.size() < tileBytes) break;
                const std::size_t tiles = out.size() / tileBytes;
                const int count = 1 + rng.Below(4);
                for (int i = 0; i < count; ++i) {
                    const std::size_t back = 1 + static_cast<std::size_t>(rng.Below(static_cast<int>(std::min<std::size_t>(tiles, 100))));
                    const std::vector<std::uint8_t> tile(out.end() - static_cast<std::ptrdiff_t>(back * tileBytes),
                                                         out.end() - static_cast<std::ptrdiff_t>((back - 1) * tileBytes));
                    FlipTile(tile.data(), bpp, rng.Chance(50), rng.Chance(30), out);
                }
                break;
            }
        }
    }
    out.resize(size);
    return out;
}

}  // namespace korvane::testing

// 4 bpp tile graphics made to pack like a game's real sprite and background
// sets: characters on a transparent background with dark outlines, shading in
// two or three tones with dithered borders between them, texture noise,
// animation frames that move a limb or shift by a pixel, background tiles
// (dithered gradients, grass, bricks, stone) and repeated and mirrored tiles.
// Tiles are 8x8 pixels of 32 bytes, two pixels a byte, the left one in the
// low nibble, in the order of a one-dimensional sprite mapping.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvane::bench {

class TileRandom {
public:
    explicit TileRandom(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {  // splitmix64
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int Below(int bound) { return static_cast<int>(Next() % static_cast<std::uint64_t>(bound)); }
    int Range(int low, int high) { return low + Below(high - low + 1); }
    bool Chance(int percent) { return Below(100) < percent; }

private:
    std::uint64_t state_;
};

namespace tiles_detail {

struct Picture {
    int width, height;
    std::vector<std::uint8_t> pixels;
    Picture(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w * h), 0) {}
    std::uint8_t& At(int x, int y) { return pixels[static_cast<std::size_t>(y * width + x)]; }
    std::uint8_t Get(int x, int y) const {
        return x < 0 || y < 0 || x >= width || y >= height ? 0 : pixels[static_cast<std::size_t>(y * width + x)];
    }
    void AppendTiles(std::vector<std::uint8_t>& out) const {
        for (int ty = 0; ty < height; ty += 8)
            for (int tx = 0; tx < width; tx += 8)
                for (int y = ty; y < ty + 8; ++y)
                    for (int x = tx; x < tx + 8; x += 2)
                        out.push_back(static_cast<std::uint8_t>(Get(x, y) | Get(x + 1, y) << 4));
    }
};

struct Blob {
    int cx, cy, rx, ry, ramp;  // ramp: the first of three tones
    bool box;                  // a box with cut corners, else an ellipse
};

// The look of one character, fixed over its frames.
struct Character {
    int width, height;
    std::vector<Blob> blobs;
    int noise;  // percent of body pixels with a stray tone
    bool dither;
    std::uint64_t textureSeed;
};

inline Character MakeCharacter(TileRandom& rng) {
    static constexpr int kSizes[][2] = {{16, 16}, {16, 32}, {32, 32}, {32, 16}, {8, 16}, {64, 64}};
    const auto& size = kSizes[rng.Below(6)];
    Character c{size[0], size[1], {}, rng.Chance(60) ? rng.Range(1, 12) : 0, rng.Chance(60), rng.Next()};
    const int parts = rng.Range(1, 4);
    for (int i = 0; i < parts; ++i) {
        const int rx = std::max(2, rng.Range(c.width / 6, c.width / 2 - 1));
        const int ry = std::max(2, rng.Range(c.height / 6, c.height / 2 - 1));
        c.blobs.push_back({rng.Range(rx, c.width - rx - 1), rng.Range(ry, c.height - ry - 1), rx, ry,
                           2 + 3 * rng.Below(4), rng.Chance(50)});
    }
    return c;
}

// One frame: the blobs after the first move by up to a pixel or two.
inline Picture DrawFrame(const Character& c, int frame, TileRandom& rng) {
    Picture p(c.width, c.height);
    TileRandom texture(c.textureSeed);  // the same texture in every frame
    for (std::size_t i = 0; i < c.blobs.size(); ++i) {
        Blob b = c.blobs[i];
        if (i > 0 && frame > 0) {
            b.cx += rng.Range(-1, 1);
            b.cy += rng.Range(-1, 1) * (frame % 2);
        }
        for (int y = b.cy - b.ry; y <= b.cy + b.ry; ++y)
            for (int x = b.cx - b.rx; x <= b.cx + b.rx; ++x) {
                if (x < 0 || y < 0 || x >= c.width || y >= c.height) continue;
                const int dx = x - b.cx, dy = y - b.cy;
                const long e = static_cast<long>(dx) * dx * b.ry * b.ry + static_cast<long>(dy) * dy * b.rx * b.rx;
                const long r = static_cast<long>(b.rx) * b.rx * b.ry * b.ry;
                const bool inside = b.box ? std::abs(dx) + std::abs(dy) <= b.rx + b.ry - 2 : e <= r;
                if (!inside) continue;
                // Light from above, a little from the left: a lit, a middle and a dark tone.
                const int side = (dx + 3 * dy) * 8 / (b.rx + 3 * b.ry);
                int tone = side < -3 ? 0 : side > 2 ? 2 : 1;
                if (c.dither && (side == -3 || side == 2) && (x + y) % 2 == 0) tone = side < 0 ? 1 : 1;
                if (c.dither && (side == -4 || side == 3) && (x + y) % 2 == 1) tone = side < 0 ? 1 : 1;
                if (c.noise && texture.Below(100) < c.noise) tone = texture.Below(3);
                p.At(x, y) = static_cast<std::uint8_t>(b.ramp + tone);
            }
    }
    // A dark outline round everything that is not transparent.
    Picture outlined = p;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            if (p.Get(x, y) == 0 && (p.Get(x - 1, y) || p.Get(x + 1, y) || p.Get(x, y - 1) || p.Get(x, y + 1)))
                outlined.At(x, y) = 1;
    // Eyes or buttons: a few single pixels.
    for (int i = rng.Below(3); i > 0; --i) {
        const int x = rng.Below(c.width), y = rng.Below(c.height);
        if (outlined.Get(x, y) > 1) outlined.At(x, y) = 15;
    }
    return outlined;
}

inline void BackgroundTile(TileRandom& rng, int kind, int variant, std::vector<std::uint8_t>& out) {
    Picture t(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            int v = 0;
            switch (kind) {
                case 0:  // a dithered sky gradient
                    v = 9 + (y * 2 + variant + ((x + y) & 1)) / 5;
                    break;
                case 1:  // grass: mostly one tone
                    v = rng.Chance(75) ? 5 : rng.Chance(60) ? 6 : 7;
                    break;
                case 2:  // bricks
                    v = y % 4 == 3 || (x + (y / 4) * 4 + variant) % 8 == 0 ? 1 : rng.Chance(10) ? 13 : 12;
                    break;
                default:  // stone: a busy texture of four tones
                    v = 8 + rng.Below(4);
                    break;
            }
            t.At(x, y) = static_cast<std::uint8_t>(v);
        }
    t.AppendTiles(out);
}

inline void MirrorTile(const std::uint8_t* tile, bool horizontal, bool vertical, std::vector<std::uint8_t>& out) {
    for (int y = 0; y < 8; ++y) {
        const std::uint8_t* row = tile + 4 * (vertical ? 7 - y : y);
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t b = row[horizontal ? 3 - i : i];
            out.push_back(horizontal ? static_cast<std::uint8_t>(b >> 4 | b << 4) : b);
        }
    }
}

}  // namespace tiles_detail

inline std::vector<std::uint8_t> GbaTiles(std::size_t size, std::uint64_t seed = 1) {
    using namespace tiles_detail;
    TileRandom rng(seed);
    std::vector<std::uint8_t> out;
    out.reserve(size + 64 * 64);
    while (out.size() < size) {
        const int pick = rng.Below(20);
        if (pick < 13) {
            const Character c = MakeCharacter(rng);
            const int frames = rng.Range(1, 6);
            for (int f = 0; f < frames; ++f) DrawFrame(c, f, rng).AppendTiles(out);
        } else if (pick < 18) {
            const int kind = rng.Below(4);
            for (int i = rng.Range(1, 8); i > 0; --i) BackgroundTile(rng, kind, rng.Below(3), out);
        } else if (out.size() >= 32) {
            const int tiles = static_cast<int>(std::min<std::size_t>(out.size() / 32, 256));
            for (int i = rng.Range(1, 4); i > 0; --i) {
                const std::size_t back = static_cast<std::size_t>(1 + rng.Below(tiles));
                const std::vector<std::uint8_t> tile(out.end() - static_cast<std::ptrdiff_t>(back * 32),
                                                     out.end() - static_cast<std::ptrdiff_t>(back * 32 - 32));
                MirrorTile(tile.data(), rng.Chance(60), rng.Chance(30), out);
            }
        }
    }
    out.resize(size);
    return out;
}

}  // namespace korvane::bench

// Real-like art for the quantizer: the game tiles of the benchmarks
// (creatures on the transparent colour, terrain tiles), each tile coloured
// through a game-like bank of 16 GBA colours, then made true colour,
// blurred and resized as an artist's editor leaves them.
//   sprites     creatures of many banks on transparent ground
//   background  terrain tiles of several banks under a light gradient
//   scene       the creatures over the background, all opaque
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "colour/gba_colour.h"
#include "support/sample_data.h"
#include "tiles/picture.h"

namespace korvane::bench {

// Colours are floats on a scale of 0 to 255, so blur, light and resize add no rounding of their
// own; RoundedPicture() goes to whole levels at the end. A new picture is black and fully
// transparent.
struct RgbaPicture {
    int width = 0, height = 0;
    std::vector<std::array<float, 3>> rgb;
    std::vector<std::uint8_t> alpha;  // 0 or 255
    // The alpha plane takes its size from rgb, so rgb must stay declared before it: members are
    // initialised in the order of declaration.
    RgbaPicture(int w, int h) : width(w), height(h), rgb(static_cast<std::size_t>(w * h)), alpha(rgb.size(), 0) {}
    // Index by rows, with no range check: at width 192, pixel (5, 2) is 2 * 192 + 5 = 389. Callers
    // clip or clamp their coordinates first.
    std::size_t At(int x, int y) const { return static_cast<std::size_t>(y * width + x); }
};

// 16 colours: 0 unused (transparent), 1 a dark outline, three ramps of four
// shades from dark to light, and 15 near white; like the banks games ship.
inline std::vector<std::array<float, 3>> GameBank(testing::SampleRandom& rng) {
    // The random hues are drawn in a braced list, which is evaluated from left to right, so a seed
    // gives the same bank everywhere.
    std::vector<std::array<float, 3>> bank(16);
    bank[1] = {24, 16, 32};
    for (int ramp = 0; ramp < 3; ++ramp) {
        const float hue[3] = {static_cast<float>(rng.Below(256)), static_cast<float>(rng.Below(256)),
                              static_cast<float>(rng.Below(256))};
        for (int s = 0; s < 4; ++s) {
            // The factors are 0.35, 0.57, 0.79 and 1.01, and each shade also gains 40 per step. A
            // hue value of 200 becomes about 70, 154, 238 and then 322, capped at 255. The ramps
            // fill slots 2 to 5, 6 to 9 and 10 to 13.
            const float light = 0.35f + 0.22f * static_cast<float>(s);
            for (int a = 0; a < 3; ++a) bank[static_cast<std::size_t>(2 + 4 * ramp + s)][static_cast<std::size_t>(a)] =
                std::min(255.f, hue[a] * light + 40.f * static_cast<float>(s));
        }
    }
    // Slots 14, a red, and 15 are the same in every bank. They are set before the loop below so
    // that they too become GBA colours.
    bank[14] = {200, 40, 40};
    bank[15] = {248, 248, 240};
    for (auto& c : bank)
        for (float& v : c) v = Channel8(Channel5(static_cast<std::uint8_t>(v), Rounding::Shift));  // GBA colours
    return bank;
}

// Copies an indexed canvas into the picture through a bank and makes each painted pixel opaque.
// Index 0 leaves what is below untouched, unless opaqueZero is set, when it paints the bank's
// first colour, black.
inline void Paint(RgbaPicture& p, const testing::game_tile_detail::Canvas& c, int left, int top,
                  const std::vector<std::array<float, 3>>& bank, bool opaqueZero) {
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const int px = left + x, py = top + y;
            // Clips at the right and bottom only, so left and top must not be negative.
            if (px >= p.width || py >= p.height) continue;
            const std::uint8_t index = c.Get(x, y);
            if (index == 0 && !opaqueZero) continue;
            p.rgb[p.At(px, py)] = bank[index];
            p.alpha[p.At(px, py)] = 255;
        }
}

// A 3 x 3 blur of the colours among opaque pixels, then a bilinear resize.
inline RgbaPicture Soften(const RgbaPicture& in, int width, int height) {
    // The sums read from the unblurred input, so neighbours already done do not feed into later
    // ones. Transparent pixels keep their values, and alpha does not change.
    RgbaPicture blurred = in;
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            if (in.alpha[in.At(x, y)] == 0) continue;
            std::array<float, 3> sum{};
            float n = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int sx = x + dx, sy = y + dy;
                    if (sx < 0 || sy < 0 || sx >= in.width || sy >= in.height || in.alpha[in.At(sx, sy)] == 0) continue;
                    // Weights of 4, 2 and 1 add up to 16 when all nine pixels are opaque. At an
                    // opaque corner with only three neighbours they add up to 9; dividing by the
                    // sum actually used keeps the brightness. It is at least 4, since the centre
                    // is opaque.
                    const float w = dx == 0 && dy == 0 ? 4.f : (dx == 0 || dy == 0) ? 2.f : 1.f;
                    for (int a = 0; a < 3; ++a) sum[static_cast<std::size_t>(a)] += w * in.rgb[in.At(sx, sy)][static_cast<std::size_t>(a)];
                    n += w;
                }
            for (float& v : sum) v /= n;
            blurred.rgb[in.At(x, y)] = sum;
        }
    RgbaPicture out(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Maps pixel centres to pixel centres. From 192 to 256 pixels, x = 0 gives -0.125 and
            // x = 255 gives 191.125, so the positions and fractions below are clamped to the edge
            // pixels.
            const float fx = (static_cast<float>(x) + 0.5f) * static_cast<float>(in.width) / static_cast<float>(width) - 0.5f;
            const float fy = (static_cast<float>(y) + 0.5f) * static_cast<float>(in.height) / static_cast<float>(height) - 0.5f;
            const int x0 = std::clamp(static_cast<int>(std::floor(fx)), 0, in.width - 1);
            const int y0 = std::clamp(static_cast<int>(std::floor(fy)), 0, in.height - 1);
            const int x1 = std::min(x0 + 1, in.width - 1), y1 = std::min(y0 + 1, in.height - 1);
            const float tx = std::clamp(fx - static_cast<float>(x0), 0.f, 1.f), ty = std::clamp(fy - static_cast<float>(y0), 0.f, 1.f);
            // Alpha comes from the nearest source pixel instead of a blend, so it stays exactly 0
            // or 255.
            const int nx = tx < 0.5f ? x0 : x1, ny = ty < 0.5f ? y0 : y1;
            out.alpha[out.At(x, y)] = blurred.alpha[blurred.At(nx, ny)];
            std::array<float, 3> sum{};
            float n = 0;
            const int xs[2] = {x0, x1}, ys[2] = {y0, y1};
            const float wx[2] = {1 - tx, tx}, wy[2] = {1 - ty, ty};
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i) {
                    const std::size_t at = blurred.At(xs[i], ys[j]);
                    // Transparent neighbours are left out, or their black would darken the
                    // outlines. If a single opaque pixel with weight 0.25 remains, the division by
                    // n restores its full colour.
                    if (blurred.alpha[at] == 0) continue;
                    const float w = wx[i] * wy[j];
                    for (int a = 0; a < 3; ++a) sum[static_cast<std::size_t>(a)] += w * blurred.rgb[at][static_cast<std::size_t>(a)];
                    n += w;
                }
            // With no opaque neighbour n is 0 and the colour stays black. This happens only for
            // transparent output: the nearest pixel, which sets alpha, always weighs at least
            // 0.25.
            if (n > 0)
                for (float& v : sum) v /= n;
            out.rgb[out.At(x, y)] = sum;
        }
    return out;
}

// Draws at three quarters of the size and lets Soften() enlarge it. For size 256 that is 192 x 192
// pixels, a grid of 6 x 6 cells of 32 pixels, each with one creature and a bank of its own.
inline RgbaPicture Sprites(std::uint64_t seed, int size) {
    using namespace testing::game_tile_detail;
    testing::SampleRandom rng(seed);
    RgbaPicture p(size * 3 / 4, size * 3 / 4);
    for (int top = 0; top + 16 <= p.height; top += 32)
        for (int left = 0; left + 16 <= p.width; left += 32) {
            const auto bank = GameBank(rng);
            const int w = rng.Chance(70) ? 32 : 16, h = rng.Chance(70) ? 32 : 16;
            Paint(p, Creature(rng, w, h, rng.Below(8), rng.Next()), left, top, bank, false);
        }
    return Soften(p, size, size);
}

// Lays terrain every 8 pixels, adds creatures if asked, then scales the light from 1.15 at the top
// left down to about 0.70 at the bottom right. The creatures go in before the light so that it
// falls on them too.
inline RgbaPicture Background(std::uint64_t seed, int size, bool withSprites) {
    using namespace testing::game_tile_detail;
    testing::SampleRandom rng(seed);
    RgbaPicture p(size * 3 / 4, size * 3 / 4);
    std::vector<std::vector<std::array<float, 3>>> banks;
    for (int b = 0; b < 6; ++b) banks.push_back(GameBank(rng));
    for (int ty = 0; ty < p.height; ty += 8)
        for (int tx = 0; tx < p.width; tx += 8) {
            // Sky above, then water, grass and bricks, in bands with ragged edges.
            const int band = std::clamp((ty + rng.Below(24)) * 4 / p.height, 0, 3);
            // The random offset mixes neighbouring bands: at height 192, the row at 40 gets band 0
            // with offset 0 (160 / 192) and band 1 with offset 23 (252 / 192). Each terrain number
            // also picks its bank, so a terrain keeps its colours across the picture.
            const int terrain = band == 0 ? 2 : band == 1 ? 3 : band == 2 ? 0 : (rng.Chance(50) ? 1 : 4);
            Paint(p, TerrainTile(rng, terrain), tx, ty, banks[static_cast<std::size_t>(terrain)], true);
        }
    if (withSprites)
        for (int i = 0; i < 12; ++i) {
            const auto bank = GameBank(rng);
            // Positions stay below the size less 32, so a 32 x 32 creature lies wholly inside. The
            // drawn picture must therefore be larger than 32 pixels each way.
            Paint(p, Creature(rng, 32, 32, rng.Below(8), rng.Next()), rng.Below(p.width - 32), rng.Below(p.height - 32),
                  bank, false);
        }
    // A light from the top left over everything.
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            for (float& v : p.rgb[p.At(x, y)])
                v = std::min(255.f, v * (1.15f - 0.45f * static_cast<float>(x + y) / static_cast<float>(p.width + p.height)));
    return Soften(p, size, size);
}

// As the GBA would show it: each channel at 5 bits, widened again.
inline Picture RoundedPicture(const RgbaPicture& in) {
    Picture out(static_cast<std::uint32_t>(in.width), static_cast<std::uint32_t>(in.height));
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            const auto& c = in.rgb[in.At(x, y)];
            // The clamp comes before the cast to 8 bits, which would otherwise wrap values outside
            // 0 to 255.
            const auto level = [](float v) {
                return Channel8(Channel5(static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.f, 255.f))), Rounding::Shift));
            };
            out.SetPixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), RgbColor(level(c[0]), level(c[1]), level(c[2])));
            if (in.alpha[in.At(x, y)] == 0) out.SetTransparent(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
        }
    return out;
}

// The seeds are fixed, so a name and size give the same picture in each run. Any name other than
// the first two gives the scene, whose own seed makes its terrain differ from that of
// "background".
inline Picture ArtPicture(const std::string& name, int size = 256) {
    if (name == "sprites") return RoundedPicture(Sprites(11, size));
    if (name == "background") return RoundedPicture(Background(12, size, false));
    return RoundedPicture(Background(13, size, true));
}

}  // namespace korvane::bench

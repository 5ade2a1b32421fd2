/*
 * Turns a picture's colours into packed palette indices. PackPixelIndices checks its input, then
 * fills the bytes in pixel order, asking one PixelIndexer for each pixel's index. The indexer
 * prepares a key for each nameable entry when it is built and gathers its counts from call to
 * call, so Report is taken after the last pixel.
 */
#include "tiles/tile_import.h"

#include <algorithm>
#include <string>

#include "text/error.h"

namespace korvane {

namespace {

// Keys a copy entry by entry without reordering it, so that an index found there names the same
// entry of the real palette.
TRomPalette Keyed(const TRomPalette& palette, const ImportMatch& how) {
    TRomPalette keyed = palette;
    for (TColor& c : keyed.Colors) c = MatchKey(c, how.match, how.rounding);
    return keyed;
}

}  // namespace

// nameable_ is the smallest of three bounds, which keeps the loops below inside palette.Colors: 16
// nameable entries with a Count of 10 give 10.
PixelIndexer::PixelIndexer(const TRomPalette& palette, std::uint32_t nameable, const ImportMatch& how)
    : how_(how),
      nameable_(static_cast<std::uint32_t>(std::min<std::size_t>({palette.Count, palette.Colors.size(), nameable}))),
      // Built once: a true-colour picture's millions of colours cost what a
      // few do. gba looks up the colours and the entries with the bits it
      // ignores cleared.
      lookup_(how.match == ColorMatch::Exact ? palette : Keyed(palette, how), nameable) {
    counts_.nameable = nameable_;
    // For nearest the keys do not find a pixel's entry, which goes by distance; they only tell
    // which entries count as the same colour in the report.
    const ColorMatch keying = how.match == ColorMatch::Nearest ? ColorMatch::Gba : how.match;
    for (std::uint32_t i = 0; i < nameable_; ++i) keys_.push_back(MatchKey(palette.Colors[i], keying, how.rounding));
    // With no nameable entry nearest_ stays empty, and IndexAt falls through to the plain lookup.
    if (how.match == ColorMatch::Nearest && nameable_ > 0) {
        nearest_.emplace(std::span(palette.Colors).first(nameable_), how.rounding);
        // Nearest ignores the high byte; equal colours are equal in RGB.
        for (TColor& k : keys_) k &= 0xFFFFFF;
    }
    repeatedKey_.assign(nameable_, false);
    repeatedMet_.assign(nameable_, false);
    for (std::uint32_t i = 0; i < nameable_; ++i)
        for (std::uint32_t j = i + 1; j < nameable_; ++j)
            if (keys_[i] == keys_[j]) repeatedKey_[i] = repeatedKey_[j] = true;
}

std::uint16_t PixelIndexer::IndexAt(const Picture& picture, std::uint32_t x, std::uint32_t y) {
    const bool inside = x < picture.Width() && y < picture.Height();
    // Tested before any colour is read, so a transparent pixel counts neither as unmatched nor as
    // preferred, whatever colour lies beneath it.
    if (inside && picture.Transparent(x, y)) {
        ++counts_.transparent;
        return how_.transparentIndex;
    }
    const TColor colour = picture.Pixel(x, y);
    const IndexedPicture* prefer = how_.prefer;
    // The earlier export may be smaller than this picture, and its index may lie past the nameable
    // entries; both are ruled out before the index reaches keys_ or the matcher.
    const bool canPrefer = inside && prefer != nullptr && x < prefer->width && y < prefer->height &&
                           prefer->Index(x, y) < nameable_;
    if (nearest_) {
        if (!inside) return 0;
        if (canPrefer && nearest_->IsNearest(prefer->Index(x, y), colour)) {
            ++counts_.preferred;
            return prefer->Index(x, y);
        }
        const NearestMatcher::Found found = nearest_->Find(colour);
        if (found.distance > 0) {
            ++counts_.inexact;
            counts_.largestDistance = std::max(counts_.largestDistance, found.distance);
        }
        if (repeatedKey_[found.index]) {
            ++counts_.repeated;
            repeatedMet_[found.index] = true;
        }
        return found.index;
    }
    const TColor key = MatchKey(colour, how_.match, how_.rounding);
    // Comes before the lookup, which would return the first of equal entries: if entries 3 and 9
    // share a key and the earlier export says 9, the pixel stays 9 and is not counted as repeated.
    if (canPrefer && keys_[prefer->Index(x, y)] == key) {
        ++counts_.preferred;
        return prefer->Index(x, y);
    }
    const PaletteLookup::Found found = lookup_.Find(key);
    if (inside && found.match == PaletteLookup::Match::None) ++counts_.unmatched;
    if (inside && found.match == PaletteLookup::Match::Several) {
        ++counts_.repeated;
        repeatedMet_[found.index] = true;
    }
    return found.index;
}

PixelIndexReport PixelIndexer::Report() const {
    PixelIndexReport report = counts_;
    for (std::uint32_t i = 0; i < nameable_; ++i) {
        if (!repeatedMet_[i]) continue;
        std::vector<std::uint16_t> entries;
        // Starting at i relies on a met entry being the first with its key. With keys A, B, A, C,
        // a pixel of colour A marks entry 0 and the list becomes 0, 2.
        for (std::uint32_t j = i; j < nameable_; ++j)
            if (keys_[j] == keys_[i]) entries.push_back(static_cast<std::uint16_t>(j));
        report.repeatedEntries.push_back(std::move(entries));
    }
    return report;
}

std::vector<std::uint8_t> PackPixelIndices(const Picture& picture, const TPictureGeometry& g,
                                           const TRomPalette& palette, PixelIndexReport* report,
                                           const ImportMatch& how) {
    if (!HasByteLayout(g.Bpp) || PixelCountWithin(g, 0xFFFFFFFF) == 0)
        throw Error("The picture's geometry has no byte layout");

    const std::uint32_t bpp = g.Bpp;
    const std::uint32_t perByte = PixelsPerByte(bpp);
    const std::uint32_t nameable = 1u << bpp;
    // A larger index would spill into the next pixel's bits: at 4 bits, 16 in the low pixel would
    // add 1 to the high one.
    if (how.transparentIndex >= nameable)
        throw Error("The transparent index " + std::to_string(how.transparentIndex) + " is past the " +
                    std::to_string(nameable) + " indices of " + std::to_string(bpp) + " bits per pixel");
    std::vector<std::uint8_t> data(PixelDataSize(g));

    PixelIndexer indexer(palette, nameable, how);
    std::uint32_t j = 0;
    for (std::uint8_t& byte : data) {
        unsigned sum = 0;
        // j runs on across bytes while k starts again in each. At 4 bits, indices 3 and then 10
        // give 3 + 10 x 16 = 163.
        for (std::uint32_t k = 0; k < perByte; ++k, ++j) {
            const PixelPlace at = PixelPosition(g, j);
            sum += static_cast<unsigned>(indexer.IndexAt(picture, at.x, at.y)) << (k * bpp);
        }
        byte = static_cast<std::uint8_t>(sum);
    }
    if (report) *report = indexer.Report();
    return data;
}

}  // namespace korvane

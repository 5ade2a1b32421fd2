/*
 * Reduces a picture to 5-bit colours, builds one palette or several banks with a bank chosen for
 * each cell, and writes an index for each pixel. QuantizePicture counts opaque colours into
 * histograms. QuantizeFrom keeps a histogram that already fits, or else seeds centres by median
 * cut, refines them by k-means and tries to leave local minima. Several banks are first packed
 * without loss and, failing that, grown and improved in rounds. Refinement, escapes and bank
 * choice all weigh Distance5 by pixel count.
 */
#include "colour/quantize.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <string>

#include "text/error.h"

namespace korvane {

namespace {

using Channels = std::array<int, 3>;

Channels Split(Gba15 c) { return {c & 31, c >> 5 & 31, c >> 10 & 31}; }
// Channels must already lie in 0 to 31; a larger one would spill into the next one's bits.
Gba15 Join(const Channels& c) { return static_cast<Gba15>(c[0] | c[1] << 5 | c[2] << 10); }

// std::lround for a mean of channel values (0 to 31), halves away from zero:
// in the program's own code, since std::lround was the one function that
// made korvane-cli load the maths library at every start. The fraction
// after the cut is exact, so no value near a half rounds the wrong way.
int RoundHalfUp(double value) {
    // The cast cuts toward zero, which is the floor only because the means are never negative: 3.5
    // cuts to 3, leaves 0.5 and gives 4.
    const auto whole = static_cast<int>(value);
    return value - whole >= 0.5 ? whole + 1 : whole;
}

// Nearest palette entry, the lowest among equals.
std::uint32_t NearestOf(Gba15 colour, std::span<const Gba15> palette, std::uint32_t* distance = nullptr) {
    // An empty palette leaves index 0 at distance UINT32_MAX, so a caller that uses the index
    // needs at least one entry.
    std::uint32_t best = 0, bestDistance = UINT32_MAX;
    for (std::uint32_t i = 0; i < palette.size() && bestDistance > 0; ++i) {
        const std::uint32_t d = Distance5(colour, palette[i]);
        if (d < bestDistance) best = i, bestDistance = d;
    }
    if (distance) *distance = bestDistance;
    return best;
}

// The nearest centres of many colours: centres sorted by red, searched
// outward from the colour's own red, stopping on each side once red alone
// lies farther than what has been found. Ties go to the lowest index.
class CentreSearch {
public:
    // Copies the centres, so Refine may move its own afterwards without disturbing the sorted
    // order; it builds a new search each round.
    explicit CentreSearch(std::span<const Gba15> centres) : centres_(centres.begin(), centres.end()) {
        for (std::uint32_t i = 0; i < centres.size(); ++i) order_.push_back({centres[i] & 31, i});
        std::sort(order_.begin(), order_.end());
    }

    // The nearest, and in *second the distance of the next nearest (of
    // another centre; UINT32_MAX when there is none). hint, a centre
    // likely near, tightens the search from the start.
    std::uint32_t Nearest(Gba15 colour, std::uint32_t* distance, std::uint32_t* second = nullptr,
                          std::uint32_t hint = UINT32_MAX) const {
        std::uint32_t best = UINT32_MAX, bestIndex = UINT32_MAX, next = UINT32_MAX;
        const auto offer = [&](std::uint32_t index) {
            const std::uint32_t d = Distance5(colour, centres_[index]);
            if (d < best || (d == best && index < bestIndex)) {
                // The centre that loses first place becomes the runner-up candidate; without this,
                // Escape would overstate what losing the winner costs.
                if (bestIndex != UINT32_MAX) next = std::min(next, best);
                best = d, bestIndex = index;
            } else {
                next = std::min(next, d);
            }
        };
        // The hint only lowers the starting bound and cannot change the answer, since ties are
        // still settled by index. It is not offered here when a runner-up is wanted, and the loops
        // then skip nothing, so no centre is offered twice and taken for its own runner-up.
        if (hint < centres_.size() && second == nullptr) offer(hint);
        const int red = colour & 31;
        // Index 0 in the key makes start the first centre whose red is at least the colour's, so
        // the two loops share the order without overlap.
        const auto start = std::lower_bound(order_.begin(), order_.end(), std::pair<int, std::uint32_t>{red, 0});
        // With a runner-up wanted, the loops must go on until red alone exceeds next; stopping at
        // best could miss the second centre.
        const std::uint32_t& bound = second != nullptr ? next : best;
        for (auto it = start; it != order_.end(); ++it) {
            const auto dr = static_cast<std::uint32_t>((it->first - red) * (it->first - red));
            // Equality goes on, because a centre exactly at the bound may still win by its lower
            // index. For red 10 and a bound of 9, reds up to 13 are examined.
            if (dr > bound) break;
            if (it->second != hint || second != nullptr) offer(it->second);
        }
        for (auto it = start; it != order_.begin();) {
            --it;
            const auto dr = static_cast<std::uint32_t>((red - it->first) * (red - it->first));
            if (dr > bound) break;
            if (it->second != hint || second != nullptr) offer(it->second);
        }
        *distance = best;
        if (second != nullptr) *second = next;
        return bestIndex;
    }

private:
    std::vector<Gba15> centres_;
    std::vector<std::pair<int, std::uint32_t>> order_;  // red, index
};

// Median cut by variance: the box of the largest squared error is split
// along its widest axis where the two halves' error on that axis is least.
std::vector<Gba15> MedianCut(std::vector<WeightedColour> colours, std::uint32_t k) {
    // A half-open range of colours. A split sorts only inside its own range, so the other boxes
    // keep their contents.
    struct Box {
        std::size_t begin, end;
        double error;
        int axis;
    };
    auto measure = [&colours](std::size_t begin, std::size_t end) {
        Box box{begin, end, 0, 0};
        double widest = -1;
        for (int a = 0; a < 3; ++a) {
            double w = 0, s = 0, s2 = 0;
            for (std::size_t i = begin; i < end; ++i) {
                const double x = Split(colours[i].colour)[a], weight = colours[i].weight;
                w += weight, s += weight * x, s2 += weight * x * x;
            }
            // The weighted squared deviation from the mean, without a second pass: values 10 and
            // 12 of weight 1 give 244 - 22 x 22 / 2 = 2.
            const double e = s2 - s * s / w;
            box.error += e;
            if (e > widest) widest = e, box.axis = a;
        }
        return box;
    };
    std::vector<Box> boxes{measure(0, colours.size())};
    while (boxes.size() < k) {
        auto worst = std::max_element(boxes.begin(), boxes.end(),
                                      [](const Box& a, const Box& b) { return a.error < b.error; });
        // No error is left to split, and the result then has fewer than k centres.
        if (worst->error <= 0) break;
        // A copy, since the left half overwrites this box while its old end is still needed for
        // the right half.
        const Box box = *worst;
        const int a = box.axis;
        std::sort(colours.begin() + static_cast<std::ptrdiff_t>(box.begin),
                  colours.begin() + static_cast<std::ptrdiff_t>(box.end),
                  [a](const WeightedColour& x, const WeightedColour& y) {
                      return Split(x.colour)[a] < Split(y.colour)[a];
                  });
        // The whole box's sums give each cut its right side by subtraction, so one pass over the
        // sorted colours tries every cut.
        double tw = 0, ts = 0, ts2 = 0;
        for (std::size_t i = box.begin; i < box.end; ++i) {
            const double x = Split(colours[i].colour)[a], w = colours[i].weight;
            tw += w, ts += w * x, ts2 += w * x * x;
        }
        double lw = 0, ls = 0, ls2 = 0, bestError = INFINITY;
        std::size_t cut = box.begin + 1;
        // Stops one short of the end, so the right side keeps at least one colour.
        for (std::size_t i = box.begin; i + 1 < box.end; ++i) {
            const double x = Split(colours[i].colour)[a], w = colours[i].weight;
            lw += w, ls += w * x, ls2 += w * x * x;
            // Only between different values on the axis.
            if (Split(colours[i + 1].colour)[a] == Split(colours[i].colour)[a]) continue;
            const double rw = tw - lw, rs = ts - ls, rs2 = ts2 - ls2;
            // For values 0, 10 and 12 of weight 1, cutting after 0 leaves 0 + 2 and cutting after
            // 10 leaves 50 + 0, so the first cut is taken.
            const double e = (ls2 - ls * ls / lw) + (rs2 - rs * rs / rw);
            if (e < bestError) bestError = e, cut = i + 1;
        }
        *worst = measure(box.begin, cut);
        boxes.push_back(measure(cut, box.end));
    }
    std::vector<Gba15> centres;
    for (const Box& box : boxes) {
        std::array<double, 3> s{};
        double w = 0;
        for (std::size_t i = box.begin; i < box.end; ++i) {
            const Channels c = Split(colours[i].colour);
            for (int a = 0; a < 3; ++a) s[a] += static_cast<double>(colours[i].weight) * c[a];
            w += colours[i].weight;
        }
        Channels c;
        // A cut between 3 and 4 on an axis keeps the means at most 3 and at least 4 there, so
        // rounding cannot give both halves one centre.
        for (int a = 0; a < 3; ++a) c[a] = RoundHalfUp(s[a] / w);
        centres.push_back(Join(c));
    }
    return centres;
}

// k-means on the 5-bit grid: assign, then move each centre to the integer
// point nearest its cluster's mean (per channel, since the error is a sum
// over channels), until nothing changes. Neither step raises the error. A
// centre left without colours moves to the colour that costs the most.
void Refine(std::span<const WeightedColour> histogram, std::vector<Gba15>& centres) {
    const std::size_t k = centres.size();
    // As a hint this value is out of range, so the first round searches without one and counts
    // every colour as moved.
    std::vector<std::uint32_t> owner(histogram.size(), UINT32_MAX);
    // For each centre, the weighted sums of red, green and blue, then the total weight.
    std::vector<std::array<std::uint64_t, 4>> sums(k);
    // The cap ends the work even when the assignment has not settled.
    for (int round = 0; round < 200; ++round) {
        bool moved = false;
        std::fill(sums.begin(), sums.end(), std::array<std::uint64_t, 4>{});
        std::uint64_t worstCost = 0;
        std::size_t worst = 0;
        const CentreSearch search(centres);
        for (std::size_t i = 0; i < histogram.size(); ++i) {
            std::uint32_t d;
            // The last owner is the hint, which tightens the bound at once for a colour that stays
            // where it was.
            const std::uint32_t o = search.Nearest(histogram[i].colour, &d, nullptr, owner[i]);
            if (o != owner[i]) owner[i] = o, moved = true;
            const Channels c = Split(histogram[i].colour);
            const std::uint64_t w = histogram[i].weight;
            sums[o][0] += w * static_cast<std::uint64_t>(c[0]);
            sums[o][1] += w * static_cast<std::uint64_t>(c[1]);
            sums[o][2] += w * static_cast<std::uint64_t>(c[2]);
            sums[o][3] += w;
            // Cost counts pixels as well: 100 pixels at distance 1 outweigh 10 pixels at distance
            // 9.
            if (w * d > worstCost) worstCost = w * d, worst = i;
        }
        bool recentred = false;
        bool refilled = false;
        for (std::size_t j = 0; j < k; ++j) {
            Gba15 next;
            if (sums[j][3] == 0) {
                // An empty centre stays put when another was refilled this round, or when every
                // colour is matched exactly.
                if (refilled || worstCost == 0) continue;
                // One a round: the costliest colour changes once it is served.
                next = histogram[worst].colour;
                refilled = true;
            } else {
                Channels c;
                // The mean in integers, halves up: a red sum of 7 over weight 2 gives (14 + 2) / 4
                // = 4.
                for (int a = 0; a < 3; ++a)
                    c[a] = static_cast<int>((2 * sums[j][a] + sums[j][3]) / (2 * sums[j][3]));
                next = Join(c);
            }
            if (next != centres[j]) centres[j] = next, recentred = true;
        }
        // With owners and centres both unchanged, another round would only repeat this one.
        if (!moved && !recentred) break;
    }
}

// k-means stops at a local least error. Out of one: the centre whose loss
// costs least moves to the costliest colour of the cluster of the largest
// error, k-means runs again, and the move stays when the error fell. A
// cluster whose move failed is not tried again until a move succeeds.
void Escape(std::span<const WeightedColour> histogram, std::vector<Gba15>& centres, std::uint32_t trials) {
    const std::size_t k = centres.size();
    // A move needs a target and a different victim, and with one centre the runner-up distance
    // would stay UINT32_MAX.
    if (k < 2) return;
    std::uint64_t error = QuantizeError(histogram, centres);
    std::vector<bool> failed(k, false);
    std::vector<std::uint64_t> loss(k), clusterError(k), worstCost(k);
    std::vector<std::size_t> worstColour(k);
    // Failed trials count too, so trials bounds the runs of k-means; with 0 the centres stay as
    // they are.
    for (std::uint32_t trial = 0; trial < trials && error > 0; ++trial) {
        std::fill(loss.begin(), loss.end(), 0);
        std::fill(clusterError.begin(), clusterError.end(), 0);
        std::fill(worstCost.begin(), worstCost.end(), 0);
        const CentreSearch search(centres);
        for (std::size_t i = 0; i < histogram.size(); ++i) {
            std::uint32_t first, second;
            const std::size_t owner = search.Nearest(histogram[i].colour, &first, &second);
            const std::uint64_t w = histogram[i].weight;
            // What the error would gain if this centre vanished and its colours went to their next
            // nearest: 5 pixels at distances 2 and 6 add 5 x 4 = 20.
            loss[owner] += w * (second - first);
            clusterError[owner] += w * first;
            // Since the cost starts at 0, >= gives every cluster that owns a colour a valid
            // worstColour; ties go to the later colour.
            if (w * first >= worstCost[owner]) worstCost[owner] = w * first, worstColour[owner] = i;
        }
        std::size_t target = k;
        for (std::size_t j = 0; j < k; ++j)
            if (!failed[j] && clusterError[j] > 0 && (target == k || clusterError[j] > clusterError[target])) target = j;
        // Each cluster with error left has failed since the last success, so no move remains to be
        // tried.
        if (target == k) break;
        // The victim must not be the target, or the move would only shift the centre of the
        // cluster it is meant to relieve.
        std::size_t victim = k;
        for (std::size_t j = 0; j < k; ++j)
            if (j != target && (victim == k || loss[j] < loss[victim])) victim = j;
        // Worked on a copy, so a rejected move leaves centres, and the indices in failed, as they
        // were.
        std::vector<Gba15> moved = centres;
        moved[victim] = histogram[worstColour[target]].colour;
        Refine(histogram, moved);
        const std::uint64_t movedError = QuantizeError(histogram, moved);
        if (movedError < error) {
            centres = std::move(moved);
            error = movedError;
            // The refined centres may own different colours now, so earlier failures no longer
            // rule a cluster out.
            std::fill(failed.begin(), failed.end(), false);
        } else {
            failed[target] = true;
        }
    }
}

// Pixels index the table directly, so bit 15 must be clear, as ToGba15 leaves it. The result lists
// distinct colours in ascending order.
std::vector<WeightedColour> Histogram(std::span<const Gba15> pixels) {
    std::vector<std::uint32_t> counts(kGbaColourCount, 0);
    for (Gba15 p : pixels) ++counts[p];
    std::vector<WeightedColour> histogram;
    for (std::uint32_t c = 0; c < kGbaColourCount; ++c)
        if (counts[c] != 0) histogram.push_back({static_cast<Gba15>(c), counts[c]});
    return histogram;
}

// The distinct colours of a small set, with their counts.
std::vector<WeightedColour> SmallHistogram(std::vector<Gba15> pixels) {
    // Sorting brings equal colours together: 5, 5, 9 becomes 5 with weight 2 and 9 with weight 1.
    std::sort(pixels.begin(), pixels.end());
    std::vector<WeightedColour> histogram;
    for (Gba15 p : pixels) {
        if (histogram.empty() || histogram.back().colour != p) histogram.push_back({p, 0});
        ++histogram.back().weight;
    }
    return histogram;
}

// The parts are only pointed to and must outlive the call. The result is again distinct and
// ascending, with the weights of shared colours added.
std::vector<WeightedColour> Merge(const std::vector<const std::vector<WeightedColour>*>& parts) {
    std::vector<WeightedColour> all;
    for (const auto* part : parts) all.insert(all.end(), part->begin(), part->end());
    std::sort(all.begin(), all.end(), [](const WeightedColour& a, const WeightedColour& b) { return a.colour < b.colour; });
    std::vector<WeightedColour> merged;
    for (const WeightedColour& c : all) {
        if (!merged.empty() && merged.back().colour == c.colour)
            merged.back().weight += c.weight;
        else
            merged.push_back(c);
    }
    return merged;
}

// Every cell's colours in `banks` sets of at most `capacity`, largest cells
// first, each into the bank it adds fewest new colours to. Empty when they
// do not fit that way.
std::vector<std::uint8_t> PackCells(const std::vector<std::vector<WeightedColour>>& cells, std::uint32_t banks,
                                    std::uint32_t capacity, std::vector<std::vector<Gba15>>& sets) {
    std::vector<std::size_t> order(cells.size());
    std::iota(order.begin(), order.end(), 0);
    // Stable, so cells with equally many colours keep their order in the picture.
    std::stable_sort(order.begin(), order.end(),
                     [&cells](std::size_t a, std::size_t b) { return cells[a].size() > cells[b].size(); });
    sets.assign(banks, {});
    std::vector<std::uint8_t> bankOf(cells.size(), 0);
    for (std::size_t cell : order) {
        std::uint32_t best = banks;
        std::size_t bestAdded = SIZE_MAX;
        for (std::uint32_t b = 0; b < banks; ++b) {
            // The count is right only because a cell lists each colour once and the bank's set is
            // kept sorted.
            std::size_t added = 0;
            for (const WeightedColour& c : cells[cell])
                added += !std::binary_search(sets[b].begin(), sets[b].end(), c.colour);
            // With room for 15, a bank of 14 still takes a cell of three colours when two are
            // already there. Ties go to the lowest bank, so a cell without opaque pixels lands in
            // bank 0.
            if (sets[b].size() + added <= capacity && added < bestAdded) best = b, bestAdded = added;
        }
        // The packing is greedy and may fail where another arrangement would fit. It leaves sets
        // partly filled, so the caller has to replace them.
        if (best == banks) return {};
        for (const WeightedColour& c : cells[cell])
            if (!std::binary_search(sets[best].begin(), sets[best].end(), c.colour))
                sets[best].insert(std::lower_bound(sets[best].begin(), sets[best].end(), c.colour), c.colour);
        bankOf[cell] = static_cast<std::uint8_t>(best);
    }
    return bankOf;
}

}  // namespace

std::uint64_t QuantizeError(std::span<const WeightedColour> histogram, std::span<const Gba15> palette) {
    std::uint64_t error = 0;
    // Both ways find the same least distance, so this limit affects speed, not the result.
    if (palette.size() <= 16) {
        for (const WeightedColour& c : histogram) {
            std::uint32_t d;
            NearestOf(c.colour, palette, &d);
            error += std::uint64_t{d} * c.weight;
        }
        return error;
    }
    const CentreSearch search(palette);
    for (const WeightedColour& c : histogram) {
        std::uint32_t d;
        search.Nearest(c.colour, &d);
        error += std::uint64_t{d} * c.weight;
    }
    return error;
}

namespace {

// start, when it holds k colours, is where k-means begins instead of the
// median cut: a bank made again from a few more or fewer cells.
std::vector<Gba15> QuantizeFrom(std::span<const WeightedColour> histogram, std::uint32_t k, std::uint32_t trials,
                                const std::vector<Gba15>* start) {
    // QuantizePicture does not reach this: even 1 bit per pixel with a kept transparent index
    // leaves a capacity of 1.
    if (k == 0) throw Error("A palette of no colours holds no picture");
    std::vector<Gba15> palette;
    // Colours that fit are taken as they are, with no error.
    if (histogram.size() <= k) {
        for (const WeightedColour& c : histogram) palette.push_back(c.colour);
    } else {
        // A start with fewer than k colours is passed over, because k-means moves centres but
        // never adds any.
        palette = start != nullptr && start->size() == k ? *start : MedianCut({histogram.begin(), histogram.end()}, k);
        Refine(histogram, palette);
        Escape(histogram, palette, trials);
    }
    // Ascending order decides which index each colour gets; dropping duplicates may leave fewer
    // than k.
    std::sort(palette.begin(), palette.end());
    palette.erase(std::unique(palette.begin(), palette.end()), palette.end());
    return palette;
}

}  // namespace

std::vector<Gba15> QuantizeColours(std::span<const WeightedColour> histogram, std::uint32_t k, std::uint32_t trials) {
    return QuantizeFrom(histogram, k, trials, nullptr);
}

// Checks the options before any work, then notes the transparent colour, makes the banks, lays
// them into palette slots and maps each pixel within its cell's bank.
QuantizedPicture QuantizePicture(const Picture& picture, const QuantizeOptions& o) {
    if (o.bpp < 1 || o.bpp > 8) throw Error("A palette is made for 1 to 8 bits per pixel, not " + std::to_string(o.bpp));
    if (o.banks < 1 || o.banks > kMaxBanks)
        throw Error("A palette is made of 1 to " + std::to_string(kMaxBanks) + " banks, not " + std::to_string(o.banks));
    if (o.banks > 1 && o.bpp != 4)
        throw Error("Banks of 16 colours are made at 4 bits per pixel, not at " + std::to_string(o.bpp));
    const std::uint32_t size = 1u << o.bpp;
    if (o.transparentIndex >= size)
        throw Error("The transparent index " + std::to_string(o.transparentIndex) + " is past the " +
                    std::to_string(size) + " colours of " + std::to_string(o.bpp) + " bits per pixel");

    QuantizedPicture result;
    const std::uint32_t width = picture.KeptWidth(), height = picture.KeptHeight();
    result.picture = IndexedPicture(width, height);
    // Rounded up, so a partial cell at the right or bottom edge gets a bank too.
    result.cellsAcross = (width + kBankCell - 1) / kBankCell;
    result.cellsDown = (height + kBankCell - 1) / kBankCell;
    const std::size_t cellCount = std::size_t{result.cellsAcross} * result.cellsDown;
    result.cellBanks.assign(cellCount, 0);
    result.transparentKept = o.keepFirst || picture.HasTransparency();
    // A kept transparent index costs one slot in every bank: 4 bits per pixel then leave 15.
    const std::uint32_t capacity = size - (result.transparentKept ? 1 : 0);

    // Taken from the first transparent pixel in reading order; it stays 0 when o.keepFirst alone
    // reserves the slot.
    TColor transparentColour = 0;
    bool transparentSeen = false;
    for (std::uint32_t y = 0; y < height && !transparentSeen; ++y)
        for (std::uint32_t x = 0; x < width && !transparentSeen; ++x)
            if (picture.Transparent(x, y))
                transparentColour = FromGba15(ToGba15(picture.Pixel(x, y), o.rounding)), transparentSeen = true;

    // Cells are numbered row by row, the order of result.cellBanks.
    auto cellOf = [&result](std::uint32_t x, std::uint32_t y) {
        return std::size_t{y / kBankCell} * result.cellsAcross + x / kBankCell;
    };

    std::vector<std::vector<Gba15>> bankColours;
    if (o.banks == 1) {
        std::vector<Gba15> opaque;
        opaque.reserve(std::size_t{width} * height);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                if (!picture.Transparent(x, y)) opaque.push_back(ToGba15(picture.Pixel(x, y), o.rounding));
        const std::vector<WeightedColour> histogram = Histogram(opaque);
        bankColours.push_back(histogram.empty() ? std::vector<Gba15>{} : QuantizeColours(histogram, capacity));
    } else {
        std::vector<std::vector<Gba15>> cellPixels(cellCount);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                if (!picture.Transparent(x, y))
                    cellPixels[cellOf(x, y)].push_back(ToGba15(picture.Pixel(x, y), o.rounding));
        std::vector<std::vector<WeightedColour>> cells(cellCount);
        for (std::size_t c = 0; c < cellCount; ++c) cells[c] = SmallHistogram(std::move(cellPixels[c]));

        std::vector<std::uint8_t> packed = PackCells(cells, o.banks, capacity, bankColours);
        // A packing that succeeded holds every colour of each cell in its bank, so the mapping
        // below adds no error.
        if (!packed.empty()) {
            result.cellBanks = std::move(packed);
        } else {
            // Farthest first: the cell that the banks so far serve worst
            // brings the next bank, made from its own colours.
            std::vector<const std::vector<WeightedColour>*> all;
            for (const auto& cell : cells) all.push_back(&cell);
            // Replaces whatever the failed packing left. The first bank is made from the whole
            // picture's colours.
            bankColours.assign(1, QuantizeColours(Merge(all), capacity));
            // Each cell's error under its best bank so far, which can only fall as banks are
            // added.
            std::vector<std::uint64_t> served(cellCount);
            for (std::size_t c = 0; c < cellCount; ++c) served[c] = QuantizeError(cells[c], bankColours[0]);
            while (bankColours.size() < o.banks) {
                const std::size_t worst =
                    static_cast<std::size_t>(std::max_element(served.begin(), served.end()) - served.begin());
                // Every cell is exact already, so another bank would gain nothing.
                if (served[worst] == 0) break;
                // No trials, so Escape changes nothing: this bank is only a seed for the rounds
                // below.
                bankColours.push_back(QuantizeColours(cells[worst], capacity, 0));
                for (std::size_t c = 0; c < cellCount; ++c)
                    served[c] = std::min(served[c], QuantizeError(cells[c], bankColours.back()));
            }
            std::vector<std::uint8_t> bankOf(cellCount, 0);
            std::uint64_t bestTotal = UINT64_MAX;
            std::vector<std::vector<Gba15>> bestColours;
            std::vector<std::uint8_t> bestBanks;
            // k-means over cells: each cell goes to its best bank, then each bank is remade from
            // its cells.
            for (int round = 0; round < 30; ++round) {
                std::uint64_t total = 0;
                for (std::size_t c = 0; c < cellCount; ++c) {
                    std::uint64_t least = UINT64_MAX;
                    for (std::size_t b = 0; b < bankColours.size(); ++b) {
                        const std::uint64_t e = QuantizeError(cells[c], bankColours[b]);
                        if (e < least) least = e, bankOf[c] = static_cast<std::uint8_t>(b);
                    }
                    total += least;
                }
                // Tested before saving, so the colours and the assignment kept were measured
                // together, and remade banks that did not lower the total are dropped.
                if (total >= bestTotal) break;
                bestTotal = total, bestColours = bankColours, bestBanks = bankOf;
                for (std::size_t b = 0; b < bankColours.size(); ++b) {
                    std::vector<const std::vector<WeightedColour>*> members;
                    for (std::size_t c = 0; c < cellCount; ++c)
                        if (bankOf[c] == b) members.push_back(&cells[c]);
                    // A bank without cells keeps its colours and may win some in a later round.
                    // The others resume from their own colours when these still fill the capacity.
                    if (!members.empty()) bankColours[b] = QuantizeFrom(Merge(members), capacity, 8, &bankColours[b]);
                }
            }
            bankColours = std::move(bestColours);
            result.cellBanks = std::move(bestBanks);
        }
        // Banks not needed above are added empty, so the palette has o.banks banks in either case.
        bankColours.resize(o.banks);
    }

    // Slots: the transparent index when kept, then the colours in order.
    std::vector<std::uint32_t> slots;
    // With 4 entries and index 1 kept, slots is 0, 2, 3, so a bank's second colour lands at entry
    // 2.
    for (std::uint32_t s = 0; s < size; ++s)
        if (!result.transparentKept || s != o.transparentIndex) slots.push_back(s);
    result.palette.assign(std::size_t{bankColours.size()} * size, 0);
    for (std::size_t b = 0; b < bankColours.size(); ++b) {
        if (result.transparentKept) result.palette[b * size + o.transparentIndex] = transparentColour;
        for (std::size_t j = 0; j < bankColours[b].size(); ++j)
            result.palette[b * size + slots[j]] = FromGba15(bankColours[b][j]);
    }

    // One search for each bank, in bank order, so a cell's bank number picks both its colours and
    // its search.
    std::vector<CentreSearch> searches;
    for (const auto& colours : bankColours) searches.emplace_back(colours);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t& index = result.picture.Index(x, y);
            if (picture.Transparent(x, y)) {
                index = static_cast<std::uint8_t>(o.transparentIndex);
                continue;
            }
            const std::size_t bank = result.cellBanks[cellOf(x, y)];
            if (bankColours[bank].empty()) continue;  // only with no opaque pixel in its bank
            std::uint32_t d;
            const std::uint32_t j = searches[bank].Nearest(ToGba15(picture.Pixel(x, y), o.rounding), &d);
            // j counts the bank's colours; slots turns it into the entry within the bank, stepping
            // over a kept transparent one.
            index = static_cast<std::uint8_t>(slots[j]);
            result.error += d;
        }
    // Only the first bank's colours go with the picture; its indices run within a bank, and
    // cellBanks tells which one.
    result.picture.colours.assign(result.palette.begin(), result.palette.begin() + size);
    return result;
}

}  // namespace korvane

// The relocation planner over random bytes with a planted LZ77 stream, a
// table of pointers to it and a new stream of random length: a plan never
// has two writes over the same byte, writes only inside the file (past its
// end only when appending, then within 32 MiB), rewrites only 4-aligned
// words that held the old address, puts the stream at the lowest place the
// placement rule allows, and applying it and then its inverse gives the
// input back.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "lz77/format.h"
#include "relocate/relocate.h"
#include "text/error.h"

namespace {

using korvane::FreeRun;
using korvane::kRomAddress;

std::uint32_t Word(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

bool Overlaps(std::uint64_t a, std::uint64_t aEnd, std::uint64_t b, std::uint64_t bEnd) { return a < bEnd && b < aEnd; }

// The placement rule written out plainly: the free runs cut around the taken
// places (parts under 16 bytes dropped), the lowest 4-aligned start in one
// part with 4 bytes of it before unless at its start.
std::optional<std::uint64_t> LowestPlace(const std::vector<FreeRun>& runs,
                                         const std::vector<std::pair<std::uint64_t, std::uint64_t>>& taken,
                                         std::uint64_t size) {
    std::optional<std::uint64_t> best;
    for (const FreeRun& run : runs) {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> parts = {{run.offset, std::uint64_t{run.offset} + run.size}};
        for (const auto& [tb, te] : taken) {
            std::vector<std::pair<std::uint64_t, std::uint64_t>> cut;
            for (const auto& [pb, pe] : parts) {
                if (!Overlaps(pb, pe, tb, te)) {
                    cut.emplace_back(pb, pe);
                    continue;
                }
                if (tb >= pb + korvane::kMinFreeRun) cut.emplace_back(pb, tb);
                if (pe >= te + korvane::kMinFreeRun) cut.emplace_back(te, pe);
            }
            parts = cut;
        }
        for (const auto& [pb, pe] : parts)
            for (std::uint64_t c = (pb + 3) / 4 * 4; c + size <= pe; c += 4)
                if ((c == pb || c >= pb + 4) && c + size <= korvane::kMaxRomFileSize) {
                    if (!best || c < *best) best = c;
                    break;
                }
    }
    return best;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kHead = 12;
    if (size < kHead + 64) return 0;
    const std::uint8_t flags = data[0];
    const std::uint8_t fill = (flags & 1) != 0 ? 0xFF : data[1];
    std::vector<std::uint8_t> image(data + kHead, data + std::min<std::size_t>(size, kHead + 0x10000));
    const std::size_t n = image.size();

    // The old stream: all literals, so that its length is known.
    const std::uint32_t literals = 1 + data[2] % 64;
    std::vector<std::uint8_t> old = {korvane::kStreamType, static_cast<std::uint8_t>(literals), 0, 0};
    for (std::uint32_t i = 0; i < literals; ++i) {
        if (i % 8 == 0) old.push_back(0);
        old.push_back(static_cast<std::uint8_t>(i * 37 + data[3]));
    }
    if (old.size() + 16 > n) return 0;
    const std::uint32_t from = static_cast<std::uint32_t>((data[4] | data[5] << 8) % (n - old.size()));
    std::copy(old.begin(), old.end(), image.begin() + from);

    // The pointer table, where it does not cover the stream.
    const std::size_t table = (data[6] | data[7] << 8) % n / 4 * 4;
    const std::size_t count = 1 + data[8] % 6;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t at = table + 4 * k;
        if (at + 4 > n || Overlaps(at, at + 4, from, from + old.size())) continue;
        for (int i = 0; i < 4; ++i) image[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((kRomAddress + from) >> (8 * i));
    }

    std::vector<std::uint8_t> stream(1 + (data[9] | (data[10] & 3) << 8));
    for (std::size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<std::uint8_t>(data[11] + i * 13);

    const korvane::RomSpace space(image);
    korvane::MoveRequest request;
    request.from = from;
    request.oldLength = static_cast<std::uint32_t>(old.size());
    request.stream = stream;
    request.fill = fill;
    request.expand = (flags & 2) != 0;
    if ((flags & 4) != 0) request.reserved.push_back({static_cast<std::uint32_t>(table), static_cast<std::uint32_t>(data[9] + 16u)});
    if ((flags & 8) != 0) request.to = static_cast<std::uint32_t>((data[6] | data[1] << 8) % n);
    korvane::MovePlan plan;
    try {
        plan = korvane::PlanMove(space, request);
    } catch (const korvane::Error&) {
        return 0;
    }

    // Writes: disjoint, inside the file or, appended, within 32 MiB.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    for (const korvane::MoveWrite& w : plan.writes) spans.emplace_back(w.position, w.position + w.bytes.size());
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].second) __builtin_trap();
    const std::uint64_t limit = plan.appended ? plan.newFileSize : n;
    if (plan.appended && (!request.expand || plan.newFileSize > korvane::kMaxRomFileSize || plan.newFileSize % 4 != 0 ||
                          plan.to < n))
        __builtin_trap();
    if (!plan.appended && plan.newFileSize != n) __builtin_trap();
    for (const auto& [b, e] : spans)
        if (e > limit) __builtin_trap();

    // Pointers: aligned words that held the old address, outside the taken places.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> taken = {{from, from + old.size()}};
    for (const FreeRun& r : request.reserved) taken.emplace_back(r.offset, std::uint64_t{r.offset} + r.size);
    if (plan.pointers.empty()) __builtin_trap();
    for (const std::uint32_t at : plan.pointers) {
        if (at % 4 != 0 || at + 4 > n || Word(image, at) != kRomAddress + from) __builtin_trap();
        for (const auto& [tb, te] : taken)
            if (Overlaps(at, at + 4, tb, te)) __builtin_trap();
        if (Overlaps(at, at + 4, plan.to, std::uint64_t{plan.to} + stream.size())) __builtin_trap();
    }

    // The place: the lowest the rule gives, or the one asked for inside a free run.
    if (plan.to % 4 != 0) __builtin_trap();
    const std::vector<FreeRun> runs = space.FreeRuns(fill);
    if (request.to) {
        if (plan.to != *request.to || plan.appended) __builtin_trap();
        if (!space.RunHolding(plan.to, static_cast<std::uint32_t>(stream.size()), fill)) __builtin_trap();
        for (const auto& [tb, te] : taken)
            if (Overlaps(plan.to, plan.to + stream.size(), tb, te)) __builtin_trap();
    } else {
        const auto lowest = LowestPlace(runs, taken, stream.size());
        if (plan.appended ? lowest.has_value() : lowest != std::optional<std::uint64_t>(plan.to)) __builtin_trap();
    }

    // Applied: the stream at its place, the pointers rewritten, the old place filled, nothing else changed.
    const std::vector<std::uint8_t> after = korvane::ApplyMove(image, plan);
    if (after.size() != plan.newFileSize) __builtin_trap();
    if (!std::equal(stream.begin(), stream.end(), after.begin() + plan.to)) __builtin_trap();
    for (const std::uint32_t at : plan.pointers)
        if (Word(after, at) != kRomAddress + plan.to) __builtin_trap();
    for (std::size_t i = from; i < from + old.size(); ++i)
        if (after[i] != fill) __builtin_trap();
    for (std::size_t i = 0; i < n; ++i) {
        if (after[i] == image[i]) continue;
        const bool written = std::any_of(spans.begin(), spans.end(), [&](const auto& s) { return i >= s.first && i < s.second; });
        if (!written) __builtin_trap();
    }

    // And taken back: each write's old bytes restored, the file cut to its size.
    std::vector<std::uint8_t> back = after;
    for (const korvane::MoveWrite& w : plan.writes)
        for (std::size_t i = 0; i < w.bytes.size(); ++i)
            if (w.position + i < n) back[w.position + i] = image[w.position + i];
    back.resize(n);
    if (back != image) __builtin_trap();
    return 0;
}

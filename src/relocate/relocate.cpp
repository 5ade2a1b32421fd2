// Relocation: a stream moves to free space and its pointers follow.
//
// A pointer to offset X is a 4-aligned little-endian word of the image equal
// to 0x08000000 + X, the GBA address of X, that lies inside no stream the
// default scan finds (scan/stream_scan.h with its default options): words
// inside packed data are noise that happens to look like an address, and
// rewriting one would break that stream.
//
// A free run is a stretch of at least 16 bytes, all equal to the fill byte
// (0xFF unless told), that overlaps no stream the default scan finds (the
// bytes of those streams break stretches: a stream whose last bytes equal
// the fill byte keeps them, and the padding after it is still free), that
// holds no byte of a pointer (a pointer to 0x12FFFF ends in two 0xFF bytes)
// and that no pointer points into. A stretch that a pointer points into is
// cut before the first offset pointed at: from there on it is data something
// uses, of a length nobody knows.
//
// Placement: the lowest 4-aligned offset where the stream lies wholly inside
// one free run, leaving at least 4 fill bytes of that run before it unless
// it starts at the run's start (the byte before a run may end data whose last
// bytes equal the fill byte, which the run then took as its own), and ending
// within the 32 MiB a GBA cartridge addresses. The place the stream leaves is
// no candidate. With expand, a stream that no free run holds is appended at
// the file's end: at the next multiple of 4, the gap and the bytes up to the
// next multiple of 4 after it filled with the fill byte, as long as the file
// stays within 32 MiB.
//
// A move is: the stream at its new place, every pointer to the old offset
// rewritten to the new one, and the old stream's bytes filled with the fill
// byte. Pointers inside the old place or the new one are left to those
// writes. Places the caller reserves for other writes of the same record
// (the other stream of a tile map) are no candidates either, and pointers
// inside them are not rewritten. The caller writes the whole plan as one
// journaled write.
#include "relocate/relocate.h"

#include <algorithm>
#include <string>

#include "lz77/format.h"
#include "text/error.h"
#include "text/hex_text.h"

namespace korvane {

namespace {

std::uint32_t Load32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

struct Interval {
    std::uint64_t begin = 0, end = 0;
};

// The streams' bytes as sorted, disjoint intervals.
std::vector<Interval> Merged(const std::vector<FoundStream>& streams) {
    std::vector<Interval> intervals;
    for (const FoundStream& s : streams) intervals.push_back({s.offset, std::uint64_t{s.offset} + s.packed});
    std::sort(intervals.begin(), intervals.end(), [](const Interval& a, const Interval& b) { return a.begin < b.begin; });
    std::vector<Interval> merged;
    for (const Interval& i : intervals) {
        if (!merged.empty() && i.begin <= merged.back().end)
            merged.back().end = std::max(merged.back().end, i.end);
        else
            merged.push_back(i);
    }
    return merged;
}

bool Overlaps(std::uint64_t a, std::uint64_t aEnd, std::uint64_t b, std::uint64_t bEnd) { return a < bEnd && b < aEnd; }

std::string Bytes(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

std::string FillName(std::uint8_t fill) { return "0x" + ByteToHexStr(fill); }

// The lowest place in run for size bytes by the placement rule.
std::optional<std::uint32_t> PlaceIn(const FreeRun& run, std::uint32_t size) {
    const std::uint64_t start = run.offset % 4 == 0 ? run.offset : (std::uint64_t{run.offset} + 4 + 3) / 4 * 4;
    if (start + size > std::uint64_t{run.offset} + run.size || start + size > kMaxRomFileSize) return std::nullopt;
    return static_cast<std::uint32_t>(start);
}

void PutWord(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

RomSpace::RomSpace(std::span<const std::uint8_t> image, const ScanControl& control) : image_(image) {
    streams_ = ScanStreams(image, ScanOptions{}, control).streams;
    const std::vector<Interval> merged = Merged(streams_);
    auto next = merged.begin();
    for (std::size_t at = 0; at + 4 <= image.size(); at += 4) {
        while (next != merged.end() && next->end <= at) ++next;
        if (next != merged.end() && Overlaps(at, at + 4, next->begin, next->end)) continue;
        const std::uint32_t word = Load32(image.data() + at);
        if (word >= kRomAddress && word - kRomAddress < image.size()) {
            targets_.push_back(word - kRomAddress);
            words_.push_back(static_cast<std::uint32_t>(at));
        }
    }
    std::sort(targets_.begin(), targets_.end());
    targets_.erase(std::unique(targets_.begin(), targets_.end()), targets_.end());
}

std::vector<std::uint32_t> RomSpace::PointersTo(std::uint32_t offset) const {
    std::vector<std::uint32_t> found;
    if (!std::binary_search(targets_.begin(), targets_.end(), offset)) return found;
    const std::uint64_t address = std::uint64_t{kRomAddress} + offset;
    if (address > 0xFFFFFFFFu) return found;
    for (std::size_t at = 0; at + 4 <= image_.size(); at += 4)
        if (Load32(image_.data() + at) == address && !InStream(at, 4)) found.push_back(static_cast<std::uint32_t>(at));
    return found;
}

bool RomSpace::InStream(std::uint64_t offset, std::uint64_t size) const {
    // Streams are in offset order and at most 16 MiB long after the header.
    for (const FoundStream& s : streams_) {
        if (s.offset >= offset + size) break;
        if (Overlaps(offset, offset + size, s.offset, std::uint64_t{s.offset} + s.packed)) return true;
    }
    return false;
}

std::vector<FreeRun> RomSpace::FreeRuns(std::uint8_t fill, std::uint32_t minSize) const {
    minSize = std::max(minSize, kMinFreeRun);
    std::vector<FreeRun> runs;
    const std::vector<Interval> merged = Merged(streams_);
    const auto addRun = [&](std::uint64_t begin, std::uint64_t end) {
        // Cut before the first offset a pointer points at.
        const auto pointed = std::lower_bound(targets_.begin(), targets_.end(), begin);
        if (pointed != targets_.end() && *pointed < end) end = *pointed;
        // A pointer's own bytes are no free space, even those equal to the fill byte.
        auto word = std::upper_bound(words_.begin(), words_.end(), begin, [](std::uint64_t b, std::uint32_t at) {
            return b < std::uint64_t{at} + 4;
        });
        for (; begin < end; ++word) {
            const std::uint64_t stop = word != words_.end() && *word < end ? *word : end;
            if (stop > begin && stop - begin >= minSize)
                runs.push_back({static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(stop - begin)});
            if (stop == end) break;
            begin = std::uint64_t{*word} + 4;
        }
    };
    const auto scanGap = [&](std::uint64_t begin, std::uint64_t end) {
        std::uint64_t at = begin;
        while (at < end) {
            const auto* first = std::find(image_.data() + at, image_.data() + end, fill);
            at = static_cast<std::uint64_t>(first - image_.data());
            if (at >= end) break;
            const auto* last = std::find_if(first, image_.data() + end, [fill](std::uint8_t b) { return b != fill; });
            const std::uint64_t stop = static_cast<std::uint64_t>(last - image_.data());
            addRun(at, stop);
            at = stop;
        }
    };
    std::uint64_t from = 0;
    for (const Interval& i : merged) {
        scanGap(from, std::min<std::uint64_t>(i.begin, image_.size()));
        from = std::max(from, i.end);
    }
    if (from < image_.size()) scanGap(from, image_.size());
    return runs;
}

std::optional<std::uint32_t> RomSpace::Place(std::uint32_t size, std::uint8_t fill) const {
    for (const FreeRun& run : FreeRuns(fill))
        if (const auto place = PlaceIn(run, size)) return place;
    return std::nullopt;
}

std::optional<FreeRun> RomSpace::RunHolding(std::uint32_t offset, std::uint32_t size, std::uint8_t fill) const {
    for (const FreeRun& run : FreeRuns(fill))
        if (offset >= run.offset && std::uint64_t{offset} + size <= std::uint64_t{run.offset} + run.size) return run;
    return std::nullopt;
}

std::optional<std::uint32_t> StreamLengthAt(std::span<const std::uint8_t> image, std::uint64_t offset) {
    if (offset >= image.size()) return std::nullopt;
    ScanOptions options;
    options.alignment = 1;
    options.minSize = 0;
    options.maxSize = kMaxDecodedSize;
    options.all = true;
    const auto found = ExamineOffset(image, static_cast<std::size_t>(offset), options);
    if (!found) return std::nullopt;
    return found->packed;
}

MovePlan PlanMove(const RomSpace& space, const MoveRequest& request) {
    const auto image = space.image();
    const std::uint64_t oldEnd = std::uint64_t{request.from} + request.oldLength;
    const std::uint32_t size = static_cast<std::uint32_t>(request.stream.size());
    MovePlan plan;
    plan.from = request.from;
    plan.oldLength = request.oldLength;
    plan.newFileSize = image.size();

    std::vector<Interval> taken = {{request.from, oldEnd}};
    for (const FreeRun& r : request.reserved) taken.push_back({r.offset, std::uint64_t{r.offset} + r.size});
    const auto outside = [&](std::uint64_t at, std::uint64_t length) {
        return std::none_of(taken.begin(), taken.end(),
                            [&](const Interval& t) { return Overlaps(at, at + length, t.begin, t.end); });
    };
    for (const std::uint32_t at : space.PointersTo(request.from))
        if (outside(at, 4)) plan.pointers.push_back(at);
    if (plan.pointers.empty())
        throw Error("No pointer to offset " + HexNumber(request.from) + " was found (a 4-aligned word " +
                    HexNumber(std::uint64_t{kRomAddress} + request.from) +
                    "), so the stream could not be found again after a move; nothing was written");

    if (request.to) {
        const std::uint32_t to = *request.to;
        if (to % 4 != 0)
            throw Error("The new place " + HexNumber(to) + " is not a multiple of 4; nothing was written");
        if (!outside(to, size) || !space.RunHolding(to, size, request.fill))
            throw Error("The " + Bytes(size) + " from " + HexNumber(to) + " do not lie inside one free run of " +
                        FillName(request.fill) + " bytes (see korvane-cli free); nothing was written");
        plan.to = to;
    } else {
        std::optional<std::uint32_t> place;
        for (const FreeRun& run : space.FreeRuns(request.fill)) {
            // The stream's own place and the reserved ones are no candidates: cut the run around them.
            std::vector<FreeRun> parts = {run};
            for (const Interval& t : taken) {
                std::vector<FreeRun> cut;
                for (const FreeRun& part : parts) {
                    const std::uint64_t partEnd = std::uint64_t{part.offset} + part.size;
                    if (!Overlaps(part.offset, partEnd, t.begin, t.end)) {
                        cut.push_back(part);
                        continue;
                    }
                    if (t.begin >= part.offset + std::uint64_t{kMinFreeRun})
                        cut.push_back({part.offset, static_cast<std::uint32_t>(t.begin - part.offset)});
                    if (partEnd >= t.end + kMinFreeRun)
                        cut.push_back({static_cast<std::uint32_t>(t.end), static_cast<std::uint32_t>(partEnd - t.end)});
                }
                parts = std::move(cut);
            }
            for (const FreeRun& part : parts)
                if ((place = PlaceIn(part, size))) break;
            if (place) break;
        }
        if (place) {
            plan.to = *place;
        } else if (request.expand) {
            const std::uint64_t at = (std::uint64_t{image.size()} + 3) / 4 * 4;
            const std::uint64_t end = (at + size + 3) / 4 * 4;
            if (end > kMaxRomFileSize)
                throw Error("No free run of " + FillName(request.fill) + " bytes holds the " + Bytes(size) +
                            " of the stream, and appending it would make the file " + Bytes(end) +
                            " long, more than 32 MiB; nothing was written");
            plan.to = static_cast<std::uint32_t>(at);
            plan.appended = true;
            plan.newFileSize = end;
        } else {
            throw Error("No free run of " + FillName(request.fill) + " bytes holds the " + Bytes(size) +
                        " of the stream (--expand appends it at the end of the file); nothing was written");
        }
    }
    const std::uint64_t newEnd = std::uint64_t{plan.to} + size;
    std::erase_if(plan.pointers, [&](std::uint32_t at) { return Overlaps(at, at + 4, plan.to, newEnd); });

    MoveWrite stream;
    if (plan.appended) {
        stream.position = image.size();
        stream.bytes.assign(plan.to - image.size(), request.fill);
        stream.bytes.insert(stream.bytes.end(), request.stream.begin(), request.stream.end());
        stream.bytes.resize(plan.newFileSize - image.size(), request.fill);
    } else {
        stream.position = plan.to;
        stream.bytes.assign(request.stream.begin(), request.stream.end());
    }
    plan.writes.push_back(std::move(stream));
    for (const std::uint32_t at : plan.pointers) {
        MoveWrite word{at, {}};
        PutWord(word.bytes, kRomAddress + plan.to);
        plan.writes.push_back(std::move(word));
    }
    const std::uint64_t fillEnd = std::min<std::uint64_t>(oldEnd, image.size());
    if (fillEnd > request.from)
        plan.writes.push_back({request.from, std::vector<std::uint8_t>(fillEnd - request.from, request.fill)});
    return plan;
}

std::vector<std::uint8_t> ApplyMove(std::span<const std::uint8_t> image, const MovePlan& plan) {
    std::vector<std::uint8_t> out(image.begin(), image.end());
    for (const MoveWrite& w : plan.writes) {
        if (out.size() < w.position + w.bytes.size()) out.resize(w.position + w.bytes.size(), 0);
        std::copy(w.bytes.begin(), w.bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(w.position));
    }
    return out;
}

}  // namespace korvane

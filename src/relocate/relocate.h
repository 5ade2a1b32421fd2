// Moving an LZ77 stream of a ROM image to free space and making every
// pointer to it follow. The pointer, free-space and placement rules are
// described in relocate.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "scan/stream_scan.h"

namespace korvane {

inline constexpr std::uint8_t kDefaultFill = 0xFF;
inline constexpr std::uint32_t kMinFreeRun = 16;
inline constexpr std::uint32_t kDefaultFreeListing = 0x100;
// A GBA cartridge's ROM space: no move makes the file larger.
inline constexpr std::uint64_t kMaxRomFileSize = std::uint64_t{32} << 20;

struct FreeRun {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    friend bool operator==(const FreeRun&, const FreeRun&) = default;
};

// What the rules need to know of one image, found once: the streams of the
// default scan and every offset an aligned word points at. The image must
// outlive it and not change.
class RomSpace {
public:
    explicit RomSpace(std::span<const std::uint8_t> image, const ScanControl& control = {});

    std::span<const std::uint8_t> image() const { return image_; }
    const std::vector<FoundStream>& streams() const { return streams_; }

    // The pointers to offset, in file order.
    std::vector<std::uint32_t> PointersTo(std::uint32_t offset) const;

    // The free runs of fill bytes of at least minSize bytes (never below
    // kMinFreeRun), in file order.
    std::vector<FreeRun> FreeRuns(std::uint8_t fill, std::uint32_t minSize = kMinFreeRun) const;

    // Where the placement rule puts size bytes, or nothing when no free run
    // holds them.
    std::optional<std::uint32_t> Place(std::uint32_t size, std::uint8_t fill) const;

    // The free run that holds [offset, offset + size) whole, if one does.
    std::optional<FreeRun> RunHolding(std::uint32_t offset, std::uint32_t size, std::uint8_t fill) const;

    // Whether [offset, offset + size) overlaps a stream of the default scan.
    bool InStream(std::uint64_t offset, std::uint64_t size) const;

private:
    std::span<const std::uint8_t> image_;
    std::vector<FoundStream> streams_;
    std::vector<std::uint32_t> targets_;  // sorted offsets that some aligned word points at
    std::vector<std::uint32_t> words_;    // where those words are, in file order
};

// The packed length (header included) of the clean LZ77 stream at offset,
// judged as the import judges the stream it replaces: any declared size,
// whether or not an encoder would have written it.
std::optional<std::uint32_t> StreamLengthAt(std::span<const std::uint8_t> image, std::uint64_t offset);

struct MoveRequest {
    std::uint32_t from = 0;        // where the stream starts now
    std::uint32_t oldLength = 0;   // the bytes it takes there, filled after the move
    std::span<const std::uint8_t> stream;  // what goes to the new place
    std::uint8_t fill = kDefaultFill;
    bool expand = false;                // append at the end when no free run holds it
    std::optional<std::uint32_t> to;    // the new place, instead of the placement rule's
    // Places that other writes of the same journal record take: no
    // candidate for the stream, and no pointer inside them is rewritten.
    std::vector<FreeRun> reserved;
};

// One write of a move, owning its bytes.
struct MoveWrite {
    std::uint64_t position = 0;
    std::vector<std::uint8_t> bytes;
};

struct MovePlan {
    std::uint32_t from = 0, oldLength = 0;
    std::uint32_t to = 0;
    bool appended = false;          // placed at the file's end (--expand)
    std::uint64_t newFileSize = 0;
    std::vector<std::uint32_t> pointers;  // the words rewritten
    // The stream at its new place first (with padding when appended), then
    // every pointer word, then the old place filled; they do not overlap.
    std::vector<MoveWrite> writes;
};

// Plans a move over space's image. Throws Error, a message that says why,
// when there is no pointer to from, when no free run holds the stream (and
// it cannot be appended), or when --to names no place inside a free run.
MovePlan PlanMove(const RomSpace& space, const MoveRequest& request);

// The plan's writes applied to an image, for a dry run's checks and tests.
std::vector<std::uint8_t> ApplyMove(std::span<const std::uint8_t> image, const MovePlan& plan);

}  // namespace korvane

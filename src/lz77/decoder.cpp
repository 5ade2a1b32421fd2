#include "lz77/decoder.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "io/page_buffer.h"
#include "lz77/copy_match.h"
#include "lz77/format.h"
#include "lz77/lz10_walk.h"
#include "lz77/stream_walker.h"
#include "text/error.h"
#include "text/hex_text.h"

namespace korvane {

namespace {

// The room the decoding of the stream needs. Seventeen body bytes give at
// most 144 output bytes, so a header that promises more than the rest of
// the file can hold asks for no more.
std::size_t RoomOf(std::span<const std::uint8_t> source, std::int64_t offset) {
    const std::size_t end = source.size();
    CheckStreamStart(end, offset);
    const auto at = static_cast<std::size_t>(offset);
    const std::uint32_t size = source[at + 1] | source[at + 2] << 8 | source[at + 3] << 16;
    const std::size_t most = (end - at - 4) / kGroupBytes * kGroupOutput + kGroupOutput;
    // Room for the last reference to pass the size, so copies need no cut.
    return std::min<std::size_t>(size, most) + 17 + kCopySlack;
}

// The decoded size, or the error of the walk.
std::size_t Checked(const StreamWalk& walk, std::span<const std::uint8_t> source, std::int64_t offset) {
    const auto at = static_cast<std::size_t>(offset);
    switch (walk.stop) {
        case WalkStop::Complete:
            break;
        case WalkStop::BadData: {
            const Lz10Reference ref = ReadLz10Reference(source.data() + at + walk.consumed - 2);
            throw Error("The LZ77 stream at offset " + HexNumber(offset) + " refers " + HexNumber(ref.distance) +
                        " bytes back at byte " + HexNumber(walk.produced) + " of its output, before the output's start");
        }
        case WalkStop::InputEnded:
        case WalkStop::OutputFull:  // only when the rest of the file cannot hold the size
            throw Error("The LZ77 stream at offset " + HexNumber(offset) + " runs past the end of the file (size " +
                        HexNumber(source.size()) + ") after " + HexNumber(walk.produced) + " of its " +
                        HexNumber(walk.declared) + " bytes");
    }
    return walk.produced;
}

// Tells how far the output is final every kStep bytes or so: at a group,
// where all before it is written, and the check costs one compare.
class FinalBytes {
public:
    static constexpr bool kIgnoresBlocks = true;
    explicit FinalBytes(const std::function<void(std::size_t)>& final) : final_(final) {}
    void Literals(std::size_t /*count*/) {}
    void Reference(std::size_t /*producedBefore*/) {}
    void Group(std::size_t producedBefore) {
        if (producedBefore < next_) [[likely]]
            return;
        final_(producedBefore);
        next_ = producedBefore + kStep;
    }

private:
    static constexpr std::size_t kStep = std::size_t{256} << 10;
    const std::function<void(std::size_t)>& final_;
    std::size_t next_ = kStep;
};

}  // namespace

std::vector<std::uint8_t> UnpackLZ(std::span<const std::uint8_t> source, std::int64_t offset) {
    std::vector<std::uint8_t> out;
    out.reserve(RoomOf(source, offset));
    AskForLargePages(out.data(), out.capacity());
    out.resize(out.capacity());
    out.resize(Checked(WalkLz10(source, static_cast<std::size_t>(offset), out), source, offset));
    return out;
}

std::size_t UnpackLZRoom(std::span<const std::uint8_t> source, std::int64_t offset) {
    return RoomOf(source, offset);
}

std::size_t UnpackLZInto(std::span<const std::uint8_t> source, std::int64_t offset, std::span<std::uint8_t> out,
                         const std::function<void(std::size_t)>& final) {
    const std::size_t room = RoomOf(source, offset);
    FinalBytes watcher(final);
    const StreamWalk walk =
        WalkLz10Watched(source, static_cast<std::size_t>(offset), out.first(std::min(out.size(), room)), true, watcher);
    return Checked(walk, source, offset);
}

}  // namespace korvane

#include "lz77/decoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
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

// The walk of WalkLz10Watched through the pieces' buffers: the same groups
// the same way (whole ones while the input, the goal and the room allow),
// with a piece handed over whenever its buffer is full and the window
// before the new one carried over, so that no reference ever sees a seam.
// A reference can reach before the output's start only in the first piece.
StreamWalk WalkLz10Pieces(std::span<const std::uint8_t> input, std::size_t offset, std::size_t room,
                          DecodedPieces& pieces) {
    constexpr std::size_t kWindow = 4096;
    // A block starts short of fill, and writes kCopySlack bytes at most.
    static_assert(DecodedPieces::kExtra >= kWindow + kCopySlack);
    static_assert(DecodedPieces::kLeast > kWindow + kGroupOutput);
    StreamWalk walk;
    const std::size_t end = input.size();
    const std::uint8_t* const src = input.data();
    walk.declared = src[offset + 1] | src[offset + 2] << 8 | src[offset + 3] << 16;
    const std::size_t goal = walk.declared;
    std::size_t rd = offset + 4;
    std::size_t count = 0;

    // Output byte pieceStart + i is at window[kWindow + i].
    std::span<std::uint8_t> buffer = pieces.Room();
    std::uint8_t* window = buffer.data();
    std::size_t fill = buffer.size() - DecodedPieces::kExtra;
    std::size_t pieceStart = 0;
    std::uint8_t* checkBase = window + kWindow;
    const auto at = [&](std::size_t position) { return window + kWindow + (position - pieceStart); };
    const auto handOver = [&] {
        pieces.Final({at(pieceStart), count - pieceStart});
        buffer = pieces.Room();
        std::memcpy(buffer.data(), at(count) - kWindow, kWindow);
        window = buffer.data();
        fill = buffer.size() - DecodedPieces::kExtra;
        pieceStart = count;
        // No reference reaches before the window now.
        checkBase = window;
    };
    const auto finish = [&](WalkStop stop, std::string_view why) {
        return Lz10Finish(walk, count, rd - offset, stop, why);
    };

    const Lz10GroupBounds groups(src, end, rd, goal, room);
    Lz10Unwatched watcher;
    while (count < goal) {
        if (groups.any && src + rd <= groups.lastIn && count <= groups.lastOut) {
            if (count - pieceStart > fill - kGroupOutput) {
                handOver();
                continue;
            }
            const std::size_t until = std::min(groups.lastOut, pieceStart + fill - kGroupOutput);
            const std::uint8_t* in = src + rd;
            std::uint8_t* const from = at(count);
            std::uint8_t* o = from;
            const bool bad = !Lz10WholeGroups(in, o, groups.lastIn, at(until), checkBase, groups.blind, watcher);
            rd = static_cast<std::size_t>(in - src);
            count += static_cast<std::size_t>(o - from);
            if (bad) return finish(WalkStop::BadData, kLz10TooFarBack);
            continue;
        }
        // One group block by block, as WalkLz10Watched takes it.
        if (count >= room) return finish(WalkStop::OutputFull, kLz10OutputFull);
        if (rd >= end) return finish(WalkStop::InputEnded, kLz10InputEnded);
        const unsigned flags = src[rd++];
        for (unsigned mask = 0x80; mask != 0 && count < goal; mask >>= 1) {
            if (count >= room) return finish(WalkStop::OutputFull, kLz10OutputFull);
            if (count - pieceStart >= fill) handOver();
            if ((flags & mask) == 0) {
                if (rd >= end) return finish(WalkStop::InputEnded, kLz10InputEnded);
                *at(count) = src[rd++];
                ++count;
                continue;
            }
            if (end - rd < 2) return finish(WalkStop::InputEnded, kLz10InputEnded);
            const Lz10Reference ref = ReadLz10Reference(src + rd);
            rd += 2;
            if (ref.distance > count) return finish(WalkStop::BadData, kLz10TooFarBack);
            std::uint8_t* o = at(count);
            if (room - count >= ref.length + kCopySlack) {
                CopyMatch(o, ref.distance, ref.length);
                count += ref.length;
            } else {
                const std::size_t stop = count + ref.length < room ? count + ref.length : room;
                for (; count < stop; ++count, ++o) *o = *(o - ref.distance);
            }
        }
    }
    pieces.Final({at(pieceStart), count - pieceStart});
    return finish(WalkStop::Complete, {});
}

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

std::size_t UnpackLZPieces(std::span<const std::uint8_t> source, std::int64_t offset, DecodedPieces& pieces) {
    const std::size_t room = RoomOf(source, offset);
    return Checked(WalkLz10Pieces(source, static_cast<std::size_t>(offset), room, pieces), source, offset);
}

}  // namespace korvane

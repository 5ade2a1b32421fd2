// The LZ77 (type 0x10) walk itself, inline so that a caller can watch the
// blocks as they go by (the scan notes its literal runs) at no cost to the
// others. WalkLz10 (stream_walker.h) is this walk watched by nobody. Whole
// groups are taken in one of two ways: branching on each block for a
// watcher of the blocks, choosing without branches for one that ignores
// them (kIgnoresBlocks), which is the faster on game graphics. The loop of
// whole groups (Lz10WholeGroups) is also that of the unpack in pieces
// (UnpackLZPieces, decoder.cpp), whose output moves between buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "lz77/copy_match.h"
#include "lz77/stream_walker.h"

namespace korvane {

// What a reference block B0 B1 says.
struct Lz10Reference {
    std::size_t length;    // 3..18
    std::size_t distance;  // 1..4096
};
inline Lz10Reference ReadLz10Reference(const std::uint8_t* at) {
    return {static_cast<std::size_t>(at[0] >> 4) + 3, (static_cast<std::size_t>(at[0] & 0x0Fu) << 8 | at[1]) + 1};
}

// Watches nothing.
struct Lz10Unwatched {
    static constexpr bool kIgnoresBlocks = true;
    void Literals(std::size_t /*count*/) {}
    void Reference(std::size_t /*producedBefore*/) {}
};

// Input bytes a whole group may read: its own 17, and the 23 past a literal
// that the literal's copy below reads along.
inline constexpr std::size_t kGroupReads = kGroupBytes + 23;

// One block of a whole group, with kGroupReads bytes of the group in and
// its output's room out, for a watcher of the blocks: false for a reference
// before base, whose two bytes are read but nothing is written.
template <class Watcher>
[[gnu::always_inline]] inline bool Lz10BlockWatched(unsigned isReference, const std::uint8_t*& in, std::uint8_t*& o,
                                                    std::uint8_t* const base, Watcher& watcher) {
    if (isReference == 0) {
        *o++ = *in++;
        watcher.Literals(1);
        return true;
    }
    const unsigned both = static_cast<unsigned>(in[0]) << 8 | in[1];
    in += 2;
    const std::size_t length = (both >> 12) + 3;
    const std::size_t distance = (both & 0xFFFu) + 1;
    // Where the copy starts, as an address (no user address lies within
    // 4096 bytes of 0, so it cannot wrap): the check then needs no count.
    if (reinterpret_cast<std::uintptr_t>(o) - distance < reinterpret_cast<std::uintptr_t>(base)) return false;
    watcher.Reference(static_cast<std::size_t>(o - base));
    CopyMatch(o, distance, length);
    o += length;
    return true;
}

// Whether a watcher ignores the blocks (it says so), so that the walk may
// take them without telling it, which it does from this goal on.
inline constexpr std::size_t kLz10BlindFrom = std::size_t{64} << 10;
template <class Watcher>
concept Lz10BlindWatcher = Watcher::kIgnoresBlocks;

// The same for a watcher that ignores the blocks. A literal is copied as a
// reference of length 1 from the input: whether a block is a literal is a
// coin toss for the processor on game graphics, and choosing between two
// values costs nothing then, where a branch costs a misprediction every few
// blocks (this took a 4 bpp unpack from 1.55 to 2.5 GB/s). A watcher of the
// blocks branches on them anyway, and is faster with the branches above.
[[gnu::always_inline]] inline bool Lz10BlockBlind(unsigned isReference, const std::uint8_t*& in, std::uint8_t*& o,
                                                  std::uint8_t* const base) {
    const bool reference = isReference != 0;
    // All ones for a reference, else 0: the choices below are masks, which
    // the compiler keeps as they are, where it turns ?: back into branches.
    const std::uintptr_t mask = 0 - static_cast<std::uintptr_t>(reference);
    const unsigned both = static_cast<unsigned>(in[0]) << 8 | in[1];
    const std::size_t distance = (both & 0xFFFu) + 1;
    const std::size_t length = 1 + (((both >> 12) + 2) & mask);
    // Where the copy starts, as an address (no user address lies within
    // 4096 bytes of 0, so it cannot wrap).
    const std::uintptr_t back = reinterpret_cast<std::uintptr_t>(o) - distance;
    if ((back < reinterpret_cast<std::uintptr_t>(base)) & reference) {
        in += 2;
        return false;
    }
    if ((distance < 8) & reference) {
        CopyMatch(o, distance, length);
    } else {
        const auto at = reinterpret_cast<std::uintptr_t>(in);
        const auto* const from = reinterpret_cast<const std::uint8_t*>(at + ((back - at) & mask));
        std::memcpy(o, from, 8);
        std::memcpy(o + 8, from + 8, 8);
        std::memcpy(o + 16, from + 16, 8);
    }
    in += 1 + static_cast<std::size_t>(reference);
    o += length;
    return true;
}

// Whole groups from in and o on while in <= lastIn and o <= lastOut, with
// kGroupReads bytes of input from each group and the group's output and
// kCopySlack past it of room: false at a reference before base, with in
// past its two bytes and o where it would have gone.
template <class Watcher>
[[gnu::always_inline]] inline bool Lz10WholeGroups(const std::uint8_t*& in, std::uint8_t*& o,
                                                   const std::uint8_t* const lastIn, const std::uint8_t* const lastOut,
                                                   std::uint8_t* const base, const bool blind, Watcher& watcher) {
    while (in <= lastIn && o <= lastOut) {
        if constexpr (requires { watcher.Group(std::size_t{}); })
            watcher.Group(static_cast<std::size_t>(o - base));
        const unsigned flags = *in++;
        if (flags == 0) {
            std::memcpy(o, in, 8);
            in += 8;
            o += 8;
            watcher.Literals(8);
            continue;
        }
        // The eight blocks written out: a loop over them spent a tenth of
        // the decoding on its own count. A group of references only has
        // nothing to choose.
        if constexpr (Lz10BlindWatcher<Watcher>) {
            if (blind && flags != 0xFFu) {
                if (!(Lz10BlockBlind(flags & 0x80u, in, o, base) && Lz10BlockBlind(flags & 0x40u, in, o, base) &&
                      Lz10BlockBlind(flags & 0x20u, in, o, base) && Lz10BlockBlind(flags & 0x10u, in, o, base) &&
                      Lz10BlockBlind(flags & 0x08u, in, o, base) && Lz10BlockBlind(flags & 0x04u, in, o, base) &&
                      Lz10BlockBlind(flags & 0x02u, in, o, base) && Lz10BlockBlind(flags & 0x01u, in, o, base)))
                    return false;
                continue;
            }
        }
        if (!(Lz10BlockWatched(flags & 0x80u, in, o, base, watcher) &&
              Lz10BlockWatched(flags & 0x40u, in, o, base, watcher) &&
              Lz10BlockWatched(flags & 0x20u, in, o, base, watcher) &&
              Lz10BlockWatched(flags & 0x10u, in, o, base, watcher) &&
              Lz10BlockWatched(flags & 0x08u, in, o, base, watcher) &&
              Lz10BlockWatched(flags & 0x04u, in, o, base, watcher) &&
              Lz10BlockWatched(flags & 0x02u, in, o, base, watcher) &&
              Lz10BlockWatched(flags & 0x01u, in, o, base, watcher)))
            return false;
    }
    return true;
}

// Where whole groups may run (Lz10WholeGroups): while they can reach
// neither the end of the input (the last group's reads of it) nor the goal
// nor the end of the room (a group's output and the copy's slack short of
// them), only the distances need checking. Branch-free only for a long
// walk: over a few tiles (2 KiB) the branches were the faster by a third,
// and a long one gains half.
struct Lz10GroupBounds {
    const std::uint8_t* lastIn;  // the last group start in the input
    std::size_t lastOut;         // the last group start in the output
    bool any;                    // whether a whole group can run at all
    bool blind;

    Lz10GroupBounds(const std::uint8_t* src, std::size_t end, std::size_t rd, std::size_t goal, std::size_t room) {
        const bool groupsFit = end - rd >= kGroupReads;
        const std::size_t outLimit = room >= kCopySlack ? room - kCopySlack : 0;
        const std::size_t until = goal < outLimit ? goal : outLimit;
        lastIn = groupsFit ? src + (end - kGroupReads) : src;
        lastOut = until >= kGroupOutput ? until - kGroupOutput : 0;
        any = groupsFit && until >= kGroupOutput;
        blind = goal >= kLz10BlindFrom;
    }
};

// A walk's end: what was produced and read (from the header on), and why.
inline StreamWalk& Lz10Finish(StreamWalk& walk, std::size_t produced, std::size_t consumed, WalkStop stop,
                              std::string_view why) {
    walk.produced = produced;
    walk.consumed = consumed;
    walk.stop = stop;
    walk.why = why;
    return walk;
}

inline constexpr std::string_view kLz10HeaderOutside = "the 4-byte header passes the end of the input";
inline constexpr std::string_view kLz10InputEnded = "the stream's bytes end before its decoded size";
inline constexpr std::string_view kLz10OutputFull = "the output is full before the decoded size";
inline constexpr std::string_view kLz10TooFarBack = "a reference reaches before the output's start";

// Decodes until `goal` bytes are produced (the header's size, or out.size()
// to fill out whatever the header says). The block that reaches the goal is
// never cut by it, only by the end of out; so with 17 bytes of room past the
// goal the output holds every byte the last reference writes. consumed
// counts the header and every whole block read, a bad reference included.
// watcher.Literals(k) follows k literals, watcher.Reference(p) precedes a
// reference applied at output position p, and watcher.Group(p), where the
// watcher has it, precedes a whole group from output position p on.
template <class Watcher>
StreamWalk WalkLz10Watched(std::span<const std::uint8_t> input, std::size_t offset, std::span<std::uint8_t> out,
                           bool toDeclared, Watcher& watcher) {
    StreamWalk walk;
    const std::size_t end = input.size();
    if (offset > end || end - offset < 4) {
        walk.stop = WalkStop::InputEnded;
        walk.why = kLz10HeaderOutside;
        return walk;
    }
    const std::uint8_t* const src = input.data();
    std::uint8_t* const base = out.data();
    const std::size_t room = out.size();
    walk.declared = src[offset + 1] | src[offset + 2] << 8 | src[offset + 3] << 16;
    const std::size_t goal = toDeclared ? walk.declared : room;
    std::size_t rd = offset + 4;
    std::size_t count = 0;

    const auto finish = [&](WalkStop stop, std::string_view why) {
        return Lz10Finish(walk, count, rd - offset, stop, why);
    };

    const Lz10GroupBounds groups(src, end, rd, goal, room);
    while (count < goal) {
        if (groups.any) {
            const std::uint8_t* in = src + rd;
            std::uint8_t* o = base + count;
            const bool bad = !Lz10WholeGroups(in, o, groups.lastIn, base + groups.lastOut, base, groups.blind, watcher);
            rd = static_cast<std::size_t>(in - src);
            count = static_cast<std::size_t>(o - base);
            if (bad) return finish(WalkStop::BadData, kLz10TooFarBack);
            if (count >= goal) break;
        }
        if (count >= room) return finish(WalkStop::OutputFull, kLz10OutputFull);
        if (rd >= end) return finish(WalkStop::InputEnded, kLz10InputEnded);
        const unsigned flags = src[rd++];
        for (unsigned mask = 0x80; mask != 0 && count < goal; mask >>= 1) {
            if (count >= room) return finish(WalkStop::OutputFull, kLz10OutputFull);
            if ((flags & mask) == 0) {
                if (rd >= end) return finish(WalkStop::InputEnded, kLz10InputEnded);
                base[count++] = src[rd++];
                watcher.Literals(1);
                continue;
            }
            if (end - rd < 2) return finish(WalkStop::InputEnded, kLz10InputEnded);
            const Lz10Reference ref = ReadLz10Reference(src + rd);
            rd += 2;
            if (ref.distance > count) return finish(WalkStop::BadData, kLz10TooFarBack);
            watcher.Reference(count);
            if (room - count >= ref.length + kCopySlack) {
                CopyMatch(base + count, ref.distance, ref.length);
                count += ref.length;
            } else {
                // Near the end of out: byte by byte, and only what fits.
                const std::size_t stop = count + ref.length < room ? count + ref.length : room;
                for (; count < stop; ++count) base[count] = base[count - ref.distance];
            }
        }
    }
    return finish(WalkStop::Complete, {});
}

}  // namespace korvane

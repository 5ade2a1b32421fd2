#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korvane {

// Decodes the stream whose header starts at source[offset]. The type byte is
// not checked. The result holds every decoded byte: the decoded size, or up to
// 17 bytes more when the last reference passes it.
// Throws Error, naming the offset in hexadecimal, when the header or the body
// would lie outside source or a reference reaches before the output's start;
// nothing outside source is ever read.
std::vector<std::uint8_t> UnpackLZ(std::span<const std::uint8_t> source, std::int64_t offset);

// The room UnpackLZ takes for the stream at source[offset]: its decoded
// size, as far as the rest of source can hold it, and the room for the last
// reference to pass it. Throws Error as UnpackLZ when the header lies
// outside source.
std::size_t UnpackLZRoom(std::span<const std::uint8_t> source, std::int64_t offset);

// Where UnpackLZPieces decodes, and to whom it hands the output.
class DecodedPieces {
public:
    // What a piece's buffer holds besides the piece: the window of bytes
    // before it that references reach back into, and room past it for the
    // last copy's slack.
    static constexpr std::size_t kExtra = 4096 + 64;
    // The least piece: more than the window, so that the window before a
    // piece is always output already decoded.
    static constexpr std::size_t kLeast = 8192;

    // A buffer for the next piece, at least kLeast + kExtra bytes: never
    // that of the piece handed to Final last, whose end is read after.
    virtual std::span<std::uint8_t> Room() = 0;
    // The next piece of the output, decoded for good, in the buffer Room gave
    // last. The last one may be empty.
    virtual void Final(std::span<const std::uint8_t> piece) = 0;

protected:
    ~DecodedPieces() = default;
};

// UnpackLZ piece by piece, for an output that need never be held whole: the
// output's bytes, the same, go to pieces.Final in order, each piece in a
// buffer of pieces.Room(). Returns the decoded size, the sum of the pieces.
// Throws as UnpackLZ; the pieces handed over till then are the stream's
// first bytes all the same.
std::size_t UnpackLZPieces(std::span<const std::uint8_t> source, std::int64_t offset, DecodedPieces& pieces);

}  // namespace korvane

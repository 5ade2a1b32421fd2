#pragma once

#include <cstdint>
#include <functional>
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

// The room UnpackLZInto needs for the stream at source[offset]: its decoded
// size, as far as the rest of source can hold it, and the room for the last
// reference to pass it. Throws Error as UnpackLZ when the header lies
// outside source.
std::size_t UnpackLZRoom(std::span<const std::uint8_t> source, std::int64_t offset);

// UnpackLZ into out, at least UnpackLZRoom bytes, whose contents are written
// before they are read; returns the decoded size. Now and then, as the
// decoding goes, final(n) says that the first n bytes of out are decoded
// for good, so that they can be written out meanwhile. Throws as UnpackLZ.
std::size_t UnpackLZInto(std::span<const std::uint8_t> source, std::int64_t offset, std::span<std::uint8_t> out,
                         const std::function<void(std::size_t)>& final);

}  // namespace korvane

#pragma once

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

}  // namespace korvane

// The inputs of the encoder's benchmarks, by kind, shared by the in-process
// benchmark and the whole-process comparison (pack_ratio.sh).
//
// The crafted inputs attack a match finder: "bucket" is built of 3-byte
// strings that an unkeyed multiplicative hash of 16 bits puts into one
// bucket; "prefix3", "prefix5" and "prefix10" repeat one string of 3, 5 or
// 10 bytes before random bytes, so that every position has hundreds of
// candidates of equal, short length and few or none longer. Of the lengths
// and spacings tried, 5 bytes in every 16 costs the finder the most. "runs"
// repeats one byte for runs of random lengths up to 40, each ended by one
// random byte: a search that opens a run has candidates of every length up
// to its own in every earlier run, so no one prefix length settles most.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/sample_data.h"

namespace korvane::bench {

using Bytes = std::vector<std::uint8_t>;
namespace sample = korvane::testing;

inline Bytes BucketFlood(std::size_t size) {
    // Every 24-bit value the hash (x * 0x9E3779B97F4A7C15) >> 48 sends to bucket 0x1234.
    std::vector<std::uint32_t> strings;
    for (std::uint32_t x = 0; x < (1u << 24); ++x)
        if ((x * 0x9E3779B97F4A7C15ull) >> 48 == 0x1234) strings.push_back(x);
    sample::SampleRandom rng(3);
    Bytes out;
    while (out.size() < size) {
        const std::uint32_t x = strings[static_cast<std::size_t>(rng.Below(static_cast<int>(strings.size())))];
        for (int i = 0; i < 3; ++i) out.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
    }
    out.resize(size);
    return out;
}

inline Bytes PrefixFlood(std::size_t size, std::size_t prefix, std::size_t unit) {
    sample::SampleRandom rng(4);
    Bytes out;
    while (out.size() < size) {
        for (std::size_t i = 0; i < prefix; ++i) out.push_back(static_cast<std::uint8_t>(0xA0 + i));
        for (std::size_t i = prefix; i < unit; ++i) out.push_back(static_cast<std::uint8_t>(rng.Next()));
    }
    out.resize(size);
    return out;
}

inline Bytes RunFlood(std::size_t size) {
    sample::SampleRandom rng(5);
    Bytes out;
    while (out.size() < size) {
        out.resize(out.size() + 1 + static_cast<std::size_t>(rng.Below(40)), 0x61);
        out.push_back(static_cast<std::uint8_t>(rng.Next()));
    }
    out.resize(size);
    return out;
}

inline const std::map<std::string, Bytes (*)(std::size_t)>& Kinds() {
    static const std::map<std::string, Bytes (*)(std::size_t)> kinds{
        {"tiles4", [](std::size_t n) { return sample::GameTileGraphics(n, 1, 4); }},
        {"tiles8", [](std::size_t n) { return sample::GameTileGraphics(n, 1, 8); }},
        {"text", [](std::size_t n) { return sample::EnglishText(n); }},
        {"random", [](std::size_t n) { return sample::RandomBytes(n); }},
        {"two_symbols", [](std::size_t n) { return sample::SmallAlphabet(n, 2); }},
        {"zeros", [](std::size_t n) { return sample::Zeros(n); }},
        {"bucket", [](std::size_t n) { return BucketFlood(n); }},
        {"prefix3", [](std::size_t n) { return PrefixFlood(n, 3, 4); }},
        {"prefix5", [](std::size_t n) { return PrefixFlood(n, 5, 16); }},
        {"prefix10", [](std::size_t n) { return PrefixFlood(n, 10, 16); }},
        {"runs", [](std::size_t n) { return RunFlood(n); }},
    };
    return kinds;
}

}  // namespace korvane::bench

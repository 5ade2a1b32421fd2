// An encoder's body read back: decoded behind a header of its size, printed
// as hex, and its references walked apart from the decoder, so that the
// encoders' tests check the body against a reading of their own.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lz77/decoder.h"
#include "lz77/format.h"
#include "support/temp_dir.h"

namespace korvane::testing {

inline Bytes Decode(const Bytes& body, std::size_t size) {
    const auto header = StreamHeader(static_cast<std::uint32_t>(size));
    Bytes stream(header.begin(), header.end());
    stream.insert(stream.end(), body.begin(), body.end());
    return UnpackLZ(stream, 0);
}

inline std::string Hex(const Bytes& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const std::uint8_t b : bytes) text += {kDigits[b >> 4], kDigits[b & 15], ' '};
    return text;
}

struct Reference {
    std::size_t position, length, distance;
};

// No byte may follow the last block, and the body of nothing is one flags
// byte.
inline std::vector<Reference> References(const Bytes& body, std::size_t size) {
    std::vector<Reference> refs;
    std::size_t rd = 0, pos = 0;
    while (pos < size) {
        const std::uint8_t flags = body.at(rd++);
        for (int bit = 7; bit >= 0 && pos < size; --bit) {
            if ((flags >> bit & 1) == 0) {
                ++rd, ++pos;
                continue;
            }
            const Reference r{pos, (body.at(rd) >> 4) + 3u, ((body.at(rd) & 0x0Fu) << 8 | body.at(rd + 1)) + 1u};
            refs.push_back(r);
            rd += 2;
            pos += r.length;
        }
    }
    EXPECT_EQ(size == 0 ? 1 : rd, body.size()) << "bytes after the last block";
    EXPECT_EQ(pos, size) << "a reference passes the input's end";
    return refs;
}

}  // namespace korvane::testing

#include "lz77/decoder.h"

#include "lz77/copy_match.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "lz77/format.h"
#include "text/error.h"
#include "text/hex_text.h"

namespace korvane {

namespace {

[[noreturn]] void PastEnd(std::int64_t offset, std::size_t romSize, std::size_t decoded,
                          std::uint32_t size) {
    throw Error("The LZ77 stream at offset " + HexNumber(offset) + " runs past the end of the file (size " +
                HexNumber(romSize) + ") after " + HexNumber(decoded) + " of its " + HexNumber(size) + " bytes");
}

[[noreturn]] void TooFarBack(std::int64_t offset, std::size_t distance, std::size_t decoded) {
    throw Error("The LZ77 stream at offset " + HexNumber(offset) + " refers " + HexNumber(distance) + " bytes back at byte " +
                HexNumber(decoded) + " of its output, before the output's start");
}

// Decodes the reference block B0 B1 at `at` onto the output of `count` bytes
// and returns the new count.
inline std::size_t ApplyReference(const std::uint8_t* at, std::uint8_t* base, std::size_t count,
                                  std::int64_t offset) {
    const std::size_t length = (at[0] >> 4) + 3;
    const std::size_t distance = ((at[0] & 0x0Fu) << 8 | at[1]) + 1;
    if (distance > count) TooFarBack(offset, distance, count);
    CopyMatch(base + count, distance, length);
    return count + length;
}

}  // namespace

std::vector<std::uint8_t> UnpackLZ(std::span<const std::uint8_t> source, std::int64_t offset) {
    const std::size_t end = source.size();
    CheckStreamStart(end, offset);

    const std::uint8_t* src = source.data();
    std::size_t rd = static_cast<std::size_t>(offset);
    const std::uint32_t size = src[rd + 1] | src[rd + 2] << 8 | src[rd + 3] << 16;
    rd += 4;

    // Room for the last reference to pass the size, so copies need no cut.
    // Seventeen body bytes give at most 144 output bytes, so a header that
    // promises more than the rest of the file can hold allocates no more.
    const std::size_t most = (end - rd) / 17 * 144 + 144;
    std::vector<std::uint8_t> out(std::min<std::size_t>(size, most) + 17 + kCopySlack);
    std::uint8_t* const base = out.data();
    std::size_t count = 0;

    while (count < size) {
        if (rd + kGroupBytes <= end && count + kGroupOutput <= size && count + kGroupOutput + kCopySlack <= out.size()) {
            // A whole group that can reach neither the end of the source nor
            // the decoded size: only the distances need checking.
            const unsigned flags = src[rd++];
            for (unsigned mask = 0x80; mask != 0; mask >>= 1) {
                if ((flags & mask) == 0) {
                    base[count++] = src[rd++];
                    continue;
                }
                count = ApplyReference(src + rd, base, count, offset);
                rd += 2;
            }
            continue;
        }
        if (rd >= end) PastEnd(offset, end, count, size);
        const unsigned flags = src[rd++];
        for (unsigned mask = 0x80; mask != 0 && count < size; mask >>= 1) {
            if ((flags & mask) == 0) {
                if (rd >= end) PastEnd(offset, end, count, size);
                base[count++] = src[rd++];
                continue;
            }
            if (rd + 2 > end) PastEnd(offset, end, count, size);
            count = ApplyReference(src + rd, base, count, offset);
            rd += 2;
        }
    }
    out.resize(count);
    return out;
}

}  // namespace korvane

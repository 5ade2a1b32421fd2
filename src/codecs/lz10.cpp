// LZ77 type 0x10 (described in lz77/format.h): the stream walker of the LZ77
// subsystem, and its encoders with the header put in front.
#include <algorithm>

#include "codecs/codec.h"
#include "lz77/encoder.h"
#include "lz77/optimal.h"

namespace korvane {

std::vector<std::uint8_t> EncodeLz10(std::span<const std::uint8_t> input, const EncodeOptions& options) {
    CheckEncodable(input, "lz10");
    const std::vector<std::uint8_t> body = options.optimal ? PackLZOptimal(input, {}, options.progress)
                                                           : PackLZ(input, kPackDefault, options.progress);
    std::vector<std::uint8_t> stream(4 + body.size());
    const auto header = StreamHeader(static_cast<std::uint32_t>(input.size()));
    std::copy(header.begin(), header.end(), stream.begin());
    std::copy(body.begin(), body.end(), stream.begin() + 4);
    return stream;
}

}  // namespace korvane

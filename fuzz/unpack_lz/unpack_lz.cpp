// UnpackLZ over arbitrary bytes at an arbitrary offset: the decoded bytes or
// the stream error, never a read outside the image; and UnpackLZPieces, in
// the smallest pieces, the same bytes or the same error. The image is copied
// into a buffer of its exact size so that AddressSanitizer sees any
// over-read, and each piece's buffer is one allocation of its exact room.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lz77/decoder.h"
#include "text/error.h"

namespace {

class Pieces final : public korvane::DecodedPieces {
public:
    std::span<std::uint8_t> Room() override {
        // Two in turns: the one of the last piece is read on.
        auto& buffer = buffers_[next_++ % 2];
        buffer = std::make_unique<std::uint8_t[]>(kRoom);
        return {buffer.get(), kRoom};
    }
    void Final(std::span<const std::uint8_t> piece) override { out.insert(out.end(), piece.begin(), piece.end()); }
    std::vector<std::uint8_t> out;

private:
    static constexpr std::size_t kRoom = kLeast + kExtra;
    std::unique_ptr<std::uint8_t[]> buffers_[2];
    std::size_t next_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    std::int32_t offset;
    std::memcpy(&offset, data, 4);
    // Mostly small offsets, now and then any 32-bit value.
    if ((offset & 0x40000000) == 0) offset &= 0x3F;
    const std::size_t imageSize = size - 4;
    std::unique_ptr<std::uint8_t[]> image(new std::uint8_t[imageSize]);
    std::memcpy(image.get(), data + 4, imageSize);
    std::vector<std::uint8_t> whole;
    std::string wholeError;
    try {
        whole = korvane::UnpackLZ({image.get(), imageSize}, offset);
        const std::size_t at = static_cast<std::size_t>(offset);
        const std::uint32_t declared = image[at + 1] | image[at + 2] << 8 | image[at + 3] << 16;
        if (whole.size() < declared || whole.size() > declared + 17u) __builtin_trap();
    } catch (const korvane::Error& e) {
        wholeError = e.what();
    }
    Pieces pieces;
    std::string piecesError;
    try {
        if (korvane::UnpackLZPieces({image.get(), imageSize}, offset, pieces) != pieces.out.size()) __builtin_trap();
    } catch (const korvane::Error& e) {
        piecesError = e.what();
    }
    if (piecesError != wholeError || (wholeError.empty() && pieces.out != whole)) __builtin_trap();
    return 0;
}

/*
 * Turns BMP bytes into a Picture and a Picture back into BMP bytes. Input from memory and from a
 * file goes through one Bytes object: ReadHeader checks the header and brings it into one form,
 * ReadColorTable fetches the palette, and one of two pixel readers fills the picture. The order
 * matters, since the later steps rely on the depth, masks and sizes that the header step has
 * limited. Uncompressed data that is too short is refused before the picture is allocated, while a
 * run-length stream that is cut off just ends early. WriteBmp shares no state with the readers.
 */
#include "image/bmp.h"

#include <algorithm>
#include <bit>
#include <new>
#include <optional>
#include <string>

#include "io/byte_reader.h"
#include "io/input_file.h"
#include "text/error.h"

namespace korvane {

namespace {

[[noreturn]] void NotValid() { throw Error("Bitmap image is not valid"); }

// The bytes of a BMP: in memory, or read from a file as they are needed, a
// window at a time, so that a file costs memory for what is read of it and
// not for its size. Every word is read through a ByteReader over exactly its
// bytes; one that does not lie within size(), or that a file that has become
// shorter meanwhile no longer holds, makes it no valid BMP.
class Bytes {
public:
    explicit Bytes(std::span<const std::uint8_t> data) : memory_(data), size_(data.size()) {}
    // Only the address is kept, so the InputFile must outlive this object. The size is taken once
    // and limits all later reads.
    explicit Bytes(const InputFile& file) : file_(&file), size_(file.size()) {}
    std::uint64_t size() const { return size_; }
    // offset is compared first so that size_ - offset cannot wrap, as offset + count could. With
    // size_ 100, offset 98 and count 4 fail because 4 > 2.
    bool Holds(std::uint64_t offset, std::uint64_t count) const {
        return offset <= size_ && count <= size_ - offset;
    }
    std::uint8_t U8(std::uint64_t at) const { return *At(at, 1).U8(0); }
    std::uint32_t U16(std::uint64_t at) const { return *At(at, 2).U16(0); }
    std::uint32_t U32(std::uint64_t at) const { return *At(at, 4).U32(0); }

private:
    static constexpr std::size_t kWindow = 64 * 1024;

    // The `count` bytes (at most 4) from `at`.
    ByteReader At(std::uint64_t at, std::size_t count) const {
        if (file_ == nullptr) {
            const auto bytes = memory_.Bytes(at, count);
            if (!bytes) NotValid();
            return ByteReader(*bytes);
        }
        // The first test keeps at - windowStart_ from wrapping. windowSize_ starts at 0, so the
        // first read fills the window. A word that straddles the window's end misses too, and the
        // new window then starts at that word.
        if (at < windowStart_ || !Window().Holds(at - windowStart_, count)) Fill(at, count);
        return ByteReader(*Window().Bytes(at - windowStart_, count));
    }

    ByteReader Window() const { return ByteReader{std::span<const std::uint8_t>(window_).first(windowSize_)}; }

    void Fill(std::uint64_t at, std::size_t count) const {
        if (!Holds(at, count)) NotValid();
        window_.resize(kWindow);
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, size_ - at));
        const std::size_t got = file_->ReadAt(at, std::span<std::uint8_t>(window_).first(want));
        if (got < count) NotValid();
        windowStart_ = at;
        windowSize_ = got;
    }

    ByteReader memory_{{}};
    const InputFile* file_ = nullptr;
    std::uint64_t size_ = 0;
    // The window changes under const reads, so one Bytes must not be read from two threads at
    // once.
    mutable std::vector<std::uint8_t> window_;
    mutable std::uint64_t windowStart_ = 0;
    mutable std::size_t windowSize_ = 0;
};

enum Compression : std::uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6 };

// One channel of a bit-field pixel, widened or narrowed to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    static Channel Of(std::uint32_t mask) {
        Channel c;
        if (mask == 0) return c;
        c.mask = mask;
        c.shift = std::countr_zero(mask);
        c.bits = std::popcount(mask);
        // The span from lowest to highest set bit must equal the number of set bits. 0x7C00 has 5
        // bits and 32 - 17 - 10 = 5; 0x0500 has 2 bits but 32 - 21 - 8 = 3, and is refused.
        if (c.bits != 32 - std::countl_zero(mask) - c.shift) NotValid();  // not one run of bits
        return c;
    }
    std::uint8_t From(std::uint32_t pixel) const {
        if (bits == 0) return 0;
        const std::uint32_t v = (pixel & mask) >> shift;
        // Wide channels keep their top 8 bits: 10-bit 1023 >> 2 is 255. Returning here also keeps
        // a 32-bit mask away from 1u << 32, which is undefined.
        if (bits >= 8) return static_cast<std::uint8_t>(v >> (bits - 8));
        const std::uint32_t max = (1u << bits) - 1;
        // Adding max / 2 rounds to the nearest value: 5-bit 16 gives (4080 + 15) / 31 = 132.
        return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
    }
};

// As ReadHeader returns it, width and height are 1 to 2^31 - 1 and the sign of the height has
// moved to topDown. The channels are set only for 16 and 32 bits.
struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool topDown = false;
    std::uint32_t bpp = 0;
    std::uint32_t compression = kRgb;
    std::uint32_t colorsUsed = 0;
    std::uint64_t tableStart = 0;
    std::uint32_t tableEntrySize = 4;
    Channel red, green, blue;
};

Header ReadHeader(const Bytes& b) {
    if (!b.Holds(0, 18) || b.U8(0) != 'B' || b.U8(1) != 'M') NotValid();
    const std::uint32_t infoSize = b.U32(14);
    if (infoSize < 12 || !b.Holds(14, infoSize)) NotValid();
    constexpr std::uint64_t at = 14;

    Header h;
    std::uint32_t planes;
    if (infoSize == 12) {
        h.width = b.U16(at + 4);
        h.height = b.U16(at + 6);
        planes = b.U16(at + 8);
        h.bpp = b.U16(at + 10);
        h.tableEntrySize = 3;
    } else {
        if (infoSize < 16) NotValid();
        // Fields past a short OS/2 header read as 0.
        auto field = [&](std::uint32_t offset, int size) -> std::uint32_t {
            if (offset + size > infoSize) return 0;
            return size == 2 ? b.U16(at + offset) : b.U32(at + offset);
        };
        const auto width = static_cast<std::int32_t>(field(4, 4));
        const auto height = static_cast<std::int32_t>(field(8, 4));
        // INT32_MIN is refused because -height would overflow below. A height of -5 becomes 5 rows
        // with topDown set.
        if (width <= 0 || height == 0 || height == INT32_MIN) NotValid();
        h.width = static_cast<std::uint32_t>(width);
        h.topDown = height < 0;
        h.height = static_cast<std::uint32_t>(h.topDown ? -height : height);
        planes = field(12, 2);
        h.bpp = field(14, 2);
        h.compression = field(16, 4);
        h.colorsUsed = field(32, 4);

        const bool windows = infoSize == 40 || infoSize == 52 || infoSize == 56 || infoSize >= 108;
        if (h.compression == kBitFields || h.compression == kAlphaBitFields) {
            // OS/2 gives these numbers other meanings (Huffman, RLE24).
            if (!windows || (h.bpp != 16 && h.bpp != 32)) NotValid();
            // In the longer headers the masks lie inside infoSize, which is already known to be
            // held. After a 40-byte header they follow it and need their own check. A fourth mask
            // must be present but is not read.
            std::uint64_t masks = at + 40;
            if (infoSize == 40) {
                const std::uint32_t count = h.compression == kBitFields ? 3 : 4;
                if (!b.Holds(masks, 4 * count)) NotValid();
            }
            h.red = Channel::Of(b.U32(masks));
            h.green = Channel::Of(b.U32(masks + 4));
            h.blue = Channel::Of(b.U32(masks + 8));
        }
    }
    if (h.width == 0 || h.height == 0 || planes != 1) NotValid();

    h.tableStart = at + infoSize;
    // Only here do the masks lie outside infoSize and push the table back: three of them put it at
    // 14 + 40 + 12 = 66.
    if (infoSize == 40 && h.compression == kBitFields) h.tableStart += 12;
    if (infoSize == 40 && h.compression == kAlphaBitFields) h.tableStart += 16;

    switch (h.compression) {
    case kRgb:
        if (h.bpp != 1 && h.bpp != 2 && h.bpp != 4 && h.bpp != 8 && h.bpp != 16 && h.bpp != 24 && h.bpp != 32)
            NotValid();
        if (h.bpp == 16) {
            h.red = Channel::Of(0x7C00);
            h.green = Channel::Of(0x03E0);
            h.blue = Channel::Of(0x001F);
        } else if (h.bpp == 32) {
            h.red = Channel::Of(0xFF0000);
            h.green = Channel::Of(0x00FF00);
            h.blue = Channel::Of(0x0000FF);
        }
        break;
    case kRle8:
    case kRle4:
        // ReadRunLength relies on both conditions: its values index a table of exactly this depth,
        // and it counts rows from the bottom.
        if (h.bpp != (h.compression == kRle8 ? 8u : 4u) || h.topDown) NotValid();
        break;
    case kBitFields:
    case kAlphaBitFields:
        break;
    default:
        NotValid();
    }
    return h;
}

std::vector<TColor> ReadColorTable(const Bytes& b, const Header& h, std::uint64_t dataOffset) {
    std::vector<TColor> table;
    if (h.bpp > 8) return table;
    const std::uint32_t full = 1u << h.bpp;
    // More entries than the depth can index are cut off: 300 at 8 bits count as 256. With the
    // table at 54 and the pixels at 118, the limit below leaves 64 / 4 = 16.
    std::uint64_t count = h.colorsUsed == 0 || h.colorsUsed > full ? full : h.colorsUsed;
    // Some writers leave out entries that no pixel uses: take what stands
    // before the pixel data.
    if (dataOffset >= h.tableStart) count = std::min(count, (dataOffset - h.tableStart) / h.tableEntrySize);
    if (!b.Holds(h.tableStart, count * h.tableEntrySize)) NotValid();
    // Sized for the full depth whatever the file holds, so that every index the pixel readers form
    // is within bounds. Entries not given stay black.
    table.resize(full, RgbColor(0, 0, 0));
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t e = h.tableStart + i * h.tableEntrySize;
        table[i] = RgbColor(b.U8(e + 2), b.U8(e + 1), b.U8(e));
    }
    return table;
}

// Only the part of keptWidth x keptHeight at the top-left corner is read.
void ReadUncompressed(const Bytes& b, const Header& h, const std::vector<TColor>& table, std::uint64_t data,
                      std::uint32_t keptWidth, std::uint32_t keptHeight, Picture& picture) {
    // Must agree with the stride in ReadBmp, whose length check covers the reads below. Five
    // pixels at 24 bits give (120 + 31) / 32 * 4 = 16 bytes.
    const std::uint64_t stride = (std::uint64_t{h.width} * h.bpp + 31) / 32 * 4;
    // Rows are taken in file order, so the window over a file moves forward instead of being
    // refilled back and forth.
    for (std::uint32_t row = 0; row < h.height; ++row) {
        const std::uint32_t y = h.topDown ? row : h.height - 1 - row;
        // Not a break: in a bottom-up file the kept top rows come last.
        if (y >= keptHeight) continue;
        const std::uint64_t start = data + stride * row;
        for (std::uint32_t x = 0; x < keptWidth; ++x) {
            TColor colour;
            switch (h.bpp) {
            case 1:
            case 2:
            case 4:
            case 8: {
                const std::uint64_t bit = std::uint64_t{x} * h.bpp;
                // These depths divide 8, so a pixel never crosses a byte. At 4 bits, x = 1 gives
                // shift 0, the low half; at 1 bit, x = 10 gives byte 1 and shift 5.
                const unsigned shift = 8 - h.bpp - static_cast<unsigned>(bit % 8);
                colour = table[(b.U8(start + bit / 8) >> shift) & ((1u << h.bpp) - 1)];
                break;
            }
            case 24: {
                const std::uint64_t p = start + std::uint64_t{x} * 3;
                colour = RgbColor(b.U8(p + 2), b.U8(p + 1), b.U8(p));
                break;
            }
            default: {
                const std::uint32_t pixel = h.bpp == 16 ? b.U16(start + std::uint64_t{x} * 2)
                                                        : b.U32(start + std::uint64_t{x} * 4);
                colour = RgbColor(h.red.From(pixel), h.green.From(pixel), h.blue.From(pixel));
            }
            }
            picture.SetPixel(x, y, colour);
        }
    }
}

void ReadRunLength(const Bytes& b, const Header& h, const std::vector<TColor>& table, std::uint64_t data,
                   std::uint32_t keptWidth, std::uint32_t keptHeight, Picture& picture) {
    const bool four = h.compression == kRle4;
    for (std::uint32_t y = 0; y < keptHeight; ++y)
        for (std::uint32_t x = 0; x < keptWidth; ++x) picture.SetPixel(x, y, table[0]);

    // x counts from the left, row from the bottom; runs past the right edge
    // are clipped. A stream that ends without its end mark ends there.
    std::uint64_t x = 0, row = 0, at = data;
    // x advances even past the right edge and never wraps into the next row; only the escapes
    // change row. The test on row also keeps the subtraction from wrapping.
    auto put = [&](unsigned value) {
        if (x < h.width && row < h.height)
            picture.SetPixel(static_cast<std::uint32_t>(x), h.height - 1 - static_cast<std::uint32_t>(row), table[value]);
        ++x;
    };
    // Each round moves at forward by 2 or more, so the loop ends with the input at the latest.
    while (row < h.height && b.Holds(at, 2)) {
        const unsigned count = b.U8(at), value = b.U8(at + 1);
        at += 2;
        if (count > 0) {
            // In RLE4 the halves of value alternate, high first: count 5 with value 0x12 gives 1 2
            // 1 2 1.
            for (unsigned i = 0; i < count; ++i) put(four ? (i % 2 == 0 ? value >> 4 : value & 0x0F) : value);
            continue;
        }
        if (value == 0) {
            x = 0;
            ++row;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            if (!b.Holds(at, 2)) break;
            x += b.U8(at);
            row += b.U8(at + 1);
            at += 2;
        } else {
            const unsigned bytes = four ? (value + 1) / 2 : value;
            // Five RLE4 pixels take 3 bytes and one of padding, so at moves by 4 below. The
            // padding is not part of this check, so a stream that stops right before it still
            // gives its pixels.
            if (!b.Holds(at, bytes)) break;
            for (unsigned i = 0; i < value; ++i) {
                const unsigned byte = b.U8(at + (four ? i / 2 : i));
                put(four ? (i % 2 == 0 ? byte >> 4 : byte & 0x0F) : byte);
            }
            at += bytes + bytes % 2;
        }
    }
}

Picture ReadBmp(const Bytes& b, std::uint32_t regionWidth, std::uint32_t regionHeight) {
    const Header h = ReadHeader(b);
    const std::uint32_t keptWidth = std::min(h.width, regionWidth);
    const std::uint32_t keptHeight = std::min(h.height, regionHeight);
    // Only the kept part counts against the limit, so a small region of a far larger picture can
    // be read.
    if (std::uint64_t{keptWidth} * keptHeight > kMaxPicturePixels)
        throw Error("The picture of " + std::to_string(h.width) + " x " + std::to_string(h.height) +
                    " pixels is too large: at most " + std::to_string(kMaxPicturePixels) + " pixels are read");
    const std::uint64_t data = b.U32(10);
    if (data >= b.size()) NotValid();
    const std::vector<TColor> table = ReadColorTable(b, h, data);
    if (h.compression != kRle8 && h.compression != kRle4) {
        // Before the picture is made, so that a few bytes cannot claim a huge one.
        const std::uint64_t rowBits = std::uint64_t{h.width} * h.bpp;
        // Both sides are at most 2^31 - 1, so a row is below 2^33 bytes and the sum below cannot
        // wrap 64 bits.
        const std::uint64_t stride = (rowBits + 31) / 32 * 4;
        // The last row may come without its padding.
        if (!b.Holds(data, stride * (h.height - 1) + (rowBits + 7) / 8)) NotValid();
    }

    // Memory for what the reader asked for, not for what the header claims.
    std::optional<Picture> picture;
    try {
        picture.emplace(h.width, h.height, keptWidth, keptHeight);
    } catch (const std::bad_alloc&) {
        throw Error("Out of memory: the " + std::to_string(std::uint64_t{keptWidth} * keptHeight) +
                    " pixels of the picture cannot be held");
    }
    if (h.compression == kRle8 || h.compression == kRle4)
        ReadRunLength(b, h, table, data, keptWidth, keptHeight, *picture);
    else
        ReadUncompressed(b, h, table, data, keptWidth, keptHeight, *picture);
    // *picture is not a local variable's name, so a plain return would copy it.
    return std::move(*picture);
}

}  // namespace

Picture ReadBmp(std::span<const std::uint8_t> bytes, std::uint32_t regionWidth, std::uint32_t regionHeight) {
    return ReadBmp(Bytes(bytes), regionWidth, regionHeight);
}

Picture LoadBmpFile(const std::filesystem::path& path, std::uint32_t regionWidth, std::uint32_t regionHeight) {
    // The temporary InputFile lives until the full expression ends, so it outlasts the reading.
    return ReadBmpFile(InputFile(path), regionWidth, regionHeight);
}

Picture ReadBmpFile(const InputFile& file, std::uint32_t regionWidth, std::uint32_t regionHeight) {
    // A BMP states its sizes in 32 bits.
    if (file.size() > 0xFFFFFFFF) NotValid();
    // The signature first: anything else is not read further.
    std::uint8_t signature[2] = {};
    if (file.ReadAt(0, signature) != 2 || signature[0] != 'B' || signature[1] != 'M') NotValid();
    return ReadBmp(Bytes(file), regionWidth, regionHeight);
}

std::vector<std::uint8_t> WriteBmp(const Picture& picture) {
    const std::uint64_t stride = (std::uint64_t{picture.Width()} * 3 + 3) / 4 * 4;
    const std::uint64_t imageSize = stride * picture.Height();
    const std::uint64_t fileSize = 54 + imageSize;
    // With both sides at most INT32_MAX the 64-bit product above cannot have wrapped, so the test
    // of fileSize holds for all sizes that reach it.
    if (picture.Width() == 0 || picture.Height() == 0 || picture.Width() > INT32_MAX ||
        picture.Height() > INT32_MAX || fileSize > 0xFFFFFFFF)
        throw Error("A picture of " + std::to_string(picture.Width()) + " x " + std::to_string(picture.Height()) +
                    " pixels cannot be stored as a BMP");

    // The zeros also serve as row padding and as the header fields not set below.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(fileSize), 0);
    auto put16 = [&out](std::size_t at, std::uint32_t v) {
        out[at] = static_cast<std::uint8_t>(v);
        out[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, static_cast<std::uint32_t>(fileSize));
    put32(10, 54);
    put32(14, 40);
    put32(18, picture.Width());
    // A positive height declares the rows bottom-up, which the loop below must match.
    put32(22, picture.Height());
    put16(26, 1);
    put16(28, 24);
    put32(30, kRgb);
    put32(34, static_cast<std::uint32_t>(imageSize));
    put32(38, 2835);  // 72 dots per inch
    put32(42, 2835);

    for (std::uint32_t y = 0; y < picture.Height(); ++y) {
        // With height 3 and stride 16, y = 0 goes to 54 + 32 = 86, behind the other rows.
        std::uint8_t* row = out.data() + 54 + stride * (picture.Height() - 1 - y);
        for (std::uint32_t x = 0; x < picture.Width(); ++x) {
            const TColor c = picture.Pixel(x, y);
            row[3 * x] = BlueOf(c);
            row[3 * x + 1] = GreenOf(c);
            row[3 * x + 2] = RedOf(c);
        }
    }
    return out;
}

}  // namespace korvane

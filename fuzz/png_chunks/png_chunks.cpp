// The PNG reader over files whose framing is right: the fuzzer's bytes choose
// the IHDR fields, the optional PLTE, tRNS and another ancillary chunk, and
// the scanlines, which are deflated into IDAT chunks with correct CRCs, so
// that the rows are decoded rather than the signature or a CRC refused. Now
// and then one byte of the finished file is changed. The checks are those of
// png_read.
#include <fuzzer/FuzzedDataProvider.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "image/png.h"
#include "text/error.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void Chunk(Bytes& out, const char* type, const Bytes& data) {
    Put32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0, out.data() + typeAt, static_cast<uInt>(4 + data.size()));
    Put32(out, static_cast<std::uint32_t>(crc));
}

Bytes Deflate(const Bytes& raw, int level) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(size);
    if (compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), level) != Z_OK) return {};
    packed.resize(size);
    return packed;
}

Bytes BuildPng(FuzzedDataProvider& in) {
    static constexpr std::uint8_t kDepths[] = {1, 2, 4, 8, 16};
    static constexpr std::uint8_t kTypes[] = {0, 2, 3, 4, 6};
    const std::uint32_t width = 1 + in.ConsumeIntegralInRange<std::uint32_t>(0, 63);
    const std::uint32_t height = 1 + in.ConsumeIntegralInRange<std::uint32_t>(0, 63);
    const bool raw = in.ConsumeIntegralInRange<int>(0, 15) == 0;  // any IHDR bytes at all
    const std::uint8_t depth = raw ? in.ConsumeIntegral<std::uint8_t>() : in.PickValueInArray(kDepths);
    const std::uint8_t type = raw ? in.ConsumeIntegral<std::uint8_t>() : in.PickValueInArray(kTypes);
    const std::uint8_t interlace = raw ? in.ConsumeIntegral<std::uint8_t>() : in.ConsumeBool();
    const std::uint8_t compression = raw ? in.ConsumeIntegral<std::uint8_t>() : 0;
    const std::uint8_t filter = raw ? in.ConsumeIntegral<std::uint8_t>() : 0;

    Bytes png(std::begin(korvane::kPngSignature), std::end(korvane::kPngSignature));
    Bytes ihdr;
    Put32(ihdr, width);
    Put32(ihdr, height);
    ihdr.insert(ihdr.end(), {depth, type, compression, filter, interlace});
    Chunk(png, "IHDR", ihdr);

    if (in.ConsumeBool()) {  // another chunk before the image data, known or not
        static const char* const kTypesBefore[] = {"gAMA", "sRGB", "tEXt", "zTXt", "iCCP", "bKGD", "pHYs", "sBIT", "prIV"};
        const char* name = in.PickValueInArray(kTypesBefore);
        Chunk(png, name, in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 64)));
    }
    if (type == 3 || in.ConsumeIntegralInRange<int>(0, 7) == 0) {
        const std::size_t entries = in.ConsumeIntegralInRange<std::size_t>(type == 3 ? 1 : 0, 257);
        Bytes plte = in.ConsumeBytes<std::uint8_t>(entries * 3);
        if (in.ConsumeIntegralInRange<int>(0, 15) != 0) plte.resize(entries * 3, 0x80);  // else maybe not whole
        Chunk(png, "PLTE", plte);
    }
    if (in.ConsumeIntegralInRange<int>(0, 3) == 0)
        Chunk(png, "tRNS", in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 260)));

    // The scanlines: a filter byte and the row's bytes each, sized for the
    // image not interlaced; sometimes a little short or long.
    const std::uint32_t channels = type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1;
    const std::uint64_t rowBytes = (std::uint64_t{width} * channels * (depth == 0 ? 8 : depth) + 7) / 8;
    std::int64_t want = static_cast<std::int64_t>(std::min<std::uint64_t>((1 + rowBytes) * height, 1u << 20));
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) want += in.ConsumeIntegralInRange<std::int64_t>(-16, 16);
    want = std::max<std::int64_t>(want, 0);
    Bytes rows;
    rows.reserve(static_cast<std::size_t>(want));
    const bool filtersFromInput = in.ConsumeBool();
    for (std::int64_t i = 0; i < want && in.remaining_bytes() > 0; ++i) {
        std::uint8_t b = in.ConsumeIntegral<std::uint8_t>();
        if (!filtersFromInput && static_cast<std::uint64_t>(i) % (1 + rowBytes) == 0) b %= 5;
        rows.push_back(b);
    }
    rows.resize(static_cast<std::size_t>(want), 0);
    Bytes packed = Deflate(rows, in.ConsumeIntegralInRange<int>(0, 9));
    // In one IDAT or several.
    const std::size_t parts = in.ConsumeIntegralInRange<std::size_t>(1, 4);
    const std::size_t step = packed.size() / parts + 1;
    for (std::size_t at = 0; at < packed.size(); at += step)
        Chunk(png, "IDAT", Bytes(packed.begin() + static_cast<std::ptrdiff_t>(at),
                                 packed.begin() + static_cast<std::ptrdiff_t>(std::min(packed.size(), at + step))));
    if (packed.empty()) Chunk(png, "IDAT", {});
    if (in.ConsumeBool()) Chunk(png, "tEXt", {'k', 0, 'v'});
    Chunk(png, "IEND", {});

    if (in.remaining_bytes() >= 5 && in.ConsumeIntegralInRange<int>(0, 15) == 0) {
        const std::size_t at = in.ConsumeIntegralInRange<std::size_t>(0, png.size() - 1);
        png[at] = in.ConsumeIntegral<std::uint8_t>();
    }
    return png;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const Bytes png = BuildPng(in);
    try {
        const auto read = korvane::ReadPng(png);
        if (const auto* indexed = std::get_if<korvane::IndexedPicture>(&read)) {
            if (indexed->indices.size() != std::size_t{indexed->width} * indexed->height) __builtin_trap();
            bool named = !indexed->colours.empty() && indexed->colours.size() <= 256;
            for (std::uint8_t i : indexed->indices) named = named && i < indexed->colours.size();
            if (named && korvane::ReadPng(korvane::WritePng(*indexed, 8)) != read) __builtin_trap();
        } else {
            const auto& picture = std::get<korvane::Picture>(read);
            if (picture.Width() == 0 || picture.Height() == 0) __builtin_trap();
        }
    } catch (const korvane::Error&) {
    }
    return 0;
}

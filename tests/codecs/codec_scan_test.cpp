/*
 * Builds one ROM image in memory with compressed streams planted among look-alike data, scans it,
 * and checks that the scan reports the planted streams and nothing else. Each planted stream is
 * logged with its offset, codec and sizes as it is written, and the finds are then compared with
 * that log. Wrong finds and misses are gathered into one text, so a failing run shows them
 * together.
 */
#include <gtest/gtest.h>

#include <string>

#include "codecs/codec.h"
#include "codecs/codec_scan.h"
#include "support/sample_data.h"

namespace korvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace sample = korvane::testing;

// Run-length as the simplest encoders write it: a run from 3 equal bytes on,
// copies flushed at 128.
Bytes GreedyRle(const Bytes& in) {
    const auto header = SizePrefix(0x30, static_cast<std::uint32_t>(in.size()));
    Bytes out(header.begin(), header.end());
    Bytes copy;
    const auto flush = [&] {
        if (copy.empty()) return;
        out.push_back(static_cast<std::uint8_t>(copy.size() - 1));
        out.insert(out.end(), copy.begin(), copy.end());
        copy.clear();
    };
    for (std::size_t i = 0; i < in.size();) {
        std::size_t run = 1;
        while (i + run < in.size() && run < 130 && in[i + run] == in[i]) ++run;
        // Two equal bytes stay in the copy. From 3 on, the pending copy goes out first, or the
        // decoded order would change. The length byte holds run - 3 under the top bit, so the
        // longest run, 130, gives 0xFF.
        if (run >= 3) {
            flush();
            out.push_back(static_cast<std::uint8_t>(0x80 | (run - 3)));
            out.push_back(in[i]);
            i += run;
            continue;
        }
        copy.push_back(in[i++]);
        if (copy.size() == 128) flush();
    }
    flush();
    return out;
}

struct Planted {
    std::size_t offset;
    Codec codec;
    std::size_t size, packed;
};

std::vector<CodecStream> Scan(const Bytes& rom) {
    std::vector<CodecStream> found;
    std::vector<std::uint8_t> scratch;
    // Streams are tried at multiples of 4 only, and the loop stops where fewer than 4 bytes are
    // left. The cheap type byte test comes before the full examination.
    for (std::size_t at = 0; at + 4 <= rom.size(); at += 4)
        for (const CodecInfo& info : Codecs())
            if (ScannableCodec(info.codec) && rom[at] == info.typeByte)
                if (auto s = ExamineCodecStream(info.codec, rom, at, 0x20, 0x40000, scratch); s && s->plausible)
                    found.push_back(*s);
    return found;
}

TEST(CodecScan, FindsEveryPlantedStreamAndNoDecoy) {
    Bytes rom;
    std::vector<Planted> planted;
    const auto align = [&] {
        while (rom.size() % 4) rom.push_back(0xFF);
    };
    const auto plant = [&](Codec codec, const Bytes& data, const Bytes& stream) {
        // Aligning comes before the offset is noted, otherwise the entry would point at the
        // padding and Scan would not meet the stream.
        align();
        planted.push_back({rom.size(), codec, data.size(), stream.size()});
        rom.insert(rom.end(), stream.begin(), stream.end());
    };
    const auto decoy = [&](Bytes bytes) {
        align();
        rom.insert(rom.end(), bytes.begin(), bytes.end());
    };
    const std::vector<Bytes> data{sample::GameTileGraphics(4096, 3), sample::GameTileGraphics(2048, 4, 8),
                                  sample::EnglishText(3000, 5), sample::TileGraphics(6144, 6)};
    for (std::size_t k = 0; k < data.size(); ++k) {
        // Each data set is planted six times, twice for Lz11 and Rle with different encoders, so
        // the four sets give 24 streams.
        for (const Codec codec : {Codec::Lz11, Codec::Huff4, Codec::Huff8, Codec::Rle}) {
            plant(codec, data[k], InfoOf(codec).encode(data[k], {}));
            if (codec == Codec::Lz11) plant(codec, data[k], EncodeLz11(data[k], {.optimal = true, .progress = {}}));
            if (codec == Codec::Rle) plant(codec, data[k], GreedyRle(data[k]));
            // Decoys between them: a type word before padding, the data
            // itself with a type word in front, and random bytes.
            decoy({InfoOf(codec).typeByte, 0x00, 0x02, 0x00});
            decoy(Bytes(0x300, 0x00));
            decoy({InfoOf(codec).typeByte, 0x00, 0x10, 0x00});
            decoy(data[(k + 1) % data.size()]);
            Bytes noise = sample::RandomBytes(0x400, k * 10 + static_cast<std::size_t>(codec));
            // Every 64th byte is a type byte and the block starts aligned, so all 16 of them lie
            // where Scan looks.
            for (std::size_t i = 0; i < noise.size(); i += 64) noise[i] = InfoOf(codec).typeByte;
            decoy(noise);
        }
    }
    // A table of ROM pointers.
    Bytes table;
    for (std::uint32_t i = 0; i < 256; ++i) {
        // The low byte of each word stays 0x30, the run-length type byte: the first word is stored
        // as 30 00 00 08, which reads as a stream with a declared size of 0x080000.
        const std::uint32_t word = 0x08000030u + i * 0x100;
        for (int b = 0; b < 4; ++b) table.push_back(static_cast<std::uint8_t>(word >> (8 * b)));
    }
    decoy(table);

    const std::vector<CodecStream> found = Scan(rom);
    std::string report;
    for (const CodecStream& s : found) {
        // Matched by offset alone, so a planted stream found with the wrong codec or size fails
        // the checks below and is not reported as a decoy.
        const auto it = std::find_if(planted.begin(), planted.end(), [&](const Planted& p) { return p.offset == s.offset; });
        if (it == planted.end()) {
            std::string inside;
            for (const Planted& p : planted)
                if (s.offset > p.offset && s.offset < p.offset + p.packed) inside = " inside " + std::string(NameOf(p.codec)) + " at " + std::to_string(p.offset);
            report += "decoy " + std::string(NameOf(s.codec)) + " at " + std::to_string(s.offset) + inside + " size " + std::to_string(s.size) + " packed " + std::to_string(s.packed) + "\n";
            continue;
        }
        EXPECT_EQ(s.codec, it->codec) << s.offset;
        EXPECT_EQ(s.size, it->size) << s.offset;
        EXPECT_EQ(s.packed, it->packed) << s.offset;
    }
    for (const Planted& p : planted)
        if (std::none_of(found.begin(), found.end(), [&](const CodecStream& s) { return s.offset == p.offset; }))
            report += "missed " + std::string(NameOf(p.codec)) + " at " + std::to_string(p.offset) + "\n";
    EXPECT_EQ(report, "");
}

}  // namespace
}  // namespace korvane

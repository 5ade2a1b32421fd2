// A ROM image made like a game's, for the scan's tests and benchmark:
// streams from several encoders over several kinds of data, at known
// offsets, among filler (random bytes, text, zero runs, 0xFF free space),
// a pointer table that points at some of them, decoys that decode cleanly
// but that no encoder writes, streams at offsets that are no multiple of 4,
// and a last stream that ends on the image's last byte.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lz77/encoder.h"
#include "lz77/optimal.h"
#include "scan/test_encoders.h"
#include "support/sample_data.h"

namespace korvane::testing {

enum class StreamKind {
    Greedy,
    GreedyNoZero,
    Lazy,
    LazyVramSafe,
    Optimal,
    OptimalVramSafe,
    GreedyVramSafe,
    Overrun,
    PackedOptimal,
    PackedOptimalVram,
    PackedOptimalNoZero,
};
inline constexpr StreamKind kStreamKinds[] = {
    StreamKind::Greedy,         StreamKind::GreedyNoZero,    StreamKind::Lazy,
    StreamKind::LazyVramSafe,   StreamKind::Optimal,         StreamKind::OptimalVramSafe,
    StreamKind::GreedyVramSafe, StreamKind::Overrun,         StreamKind::PackedOptimal,
    StreamKind::PackedOptimalVram, StreamKind::PackedOptimalNoZero};

inline const char* KindName(StreamKind kind) {
    switch (kind) {
        case StreamKind::Greedy: return "greedy";
        case StreamKind::GreedyNoZero: return "greedy no-zero";
        case StreamKind::Lazy: return "lazy";
        case StreamKind::LazyVramSafe: return "lazy VRAM-safe";
        case StreamKind::Optimal: return "optimal";
        case StreamKind::OptimalVramSafe: return "optimal VRAM-safe";
        case StreamKind::GreedyVramSafe: return "greedy VRAM-safe";
        case StreamKind::Overrun: return "overrun";
        case StreamKind::PackedOptimal: return "PackLZOptimal";
        case StreamKind::PackedOptimalVram: return "PackLZOptimal VRAM-safe";
        case StreamKind::PackedOptimalNoZero: return "PackLZOptimal no-zero";
    }
    return "?";
}

struct MadeStream {
    std::vector<std::uint8_t> bytes;  // header and body
    std::uint32_t size = 0, overrun = 0;
};

inline MadeStream MakeStream(StreamKind kind, const std::vector<std::uint8_t>& data) {
    const auto size = static_cast<std::uint32_t>(data.size());
    const LzRules plain{1, 3, 4096}, vramSafe{2, 3, 4096};
    switch (kind) {
        case StreamKind::Greedy: return {WithHeader(size, PackLZ(data, false)), size, 0};
        case StreamKind::GreedyNoZero: return {WithHeader(size, PackLZ(data, true)), size, 0};
        case StreamKind::Lazy: return {WithHeader(size, WriteBody(data, LazyParse(data, plain))), size, 0};
        case StreamKind::LazyVramSafe: return {WithHeader(size, WriteBody(data, LazyParse(data, vramSafe))), size, 0};
        case StreamKind::Optimal: return {WithHeader(size, WriteBody(data, OptimalParse(data, plain))), size, 0};
        case StreamKind::OptimalVramSafe:
            return {WithHeader(size, WriteBody(data, OptimalParse(data, vramSafe))), size, 0};
        case StreamKind::GreedyVramSafe:
            return {WithHeader(size, WriteBody(data, GreedyParse(data, vramSafe))), size, 0};
        case StreamKind::PackedOptimal: return {WithHeader(size, PackLZOptimal(data)), size, 0};
        case StreamKind::PackedOptimalVram: return {WithHeader(size, PackLZOptimal(data, {.vram = true})), size, 0};
        case StreamKind::PackedOptimalNoZero:
            return {WithHeader(size, PackLZOptimal(data, {.noZero = true})), size, 0};
        case StreamKind::Overrun: {
            // The data and then one last reference of 18 bytes from 20 back,
            // of which the header counts only 5.
            std::vector<std::uint8_t> extended = data;
            for (int i = 0; i < 18; ++i) extended.push_back(extended[extended.size() - 20]);
            Blocks blocks = GreedyParse(data, plain);
            blocks.push_back({18, 20});
            return {WithHeader(size + 5, WriteBody(extended, blocks)), size + 5, 13};
        }
    }
    return {};
}

// Data as games pack it: tiles, text, tile maps, small alphabets, and now
// and then something that does not compress.
inline std::vector<std::uint8_t> StreamData(SampleRandom& rng, std::size_t size) {
    const std::uint64_t seed = rng.Next();
    switch (rng.Below(8)) {
        case 0:
        case 1:
        case 2: return TileGraphics(size, seed);
        case 3: return EnglishText(size, seed);
        case 4: return SmallAlphabet(size, 4, seed);
        case 5: return RandomBytes(size, seed);
        default: {
            // A tile map: 16-bit entries, runs of consecutive tiles and repeats.
            std::vector<std::uint8_t> map;
            std::uint32_t tile = static_cast<std::uint32_t>(rng.Below(0x200));
            while (map.size() < size) {
                tile = rng.Chance(70) ? tile + 1 : static_cast<std::uint32_t>(rng.Below(0x200));
                const std::uint32_t entry = tile | (rng.Chance(10) ? 0x400u : 0u) | (rng.Chance(5) ? 0x1000u : 0u);
                map.push_back(static_cast<std::uint8_t>(entry));
                map.push_back(static_cast<std::uint8_t>(entry >> 8));
            }
            map.resize(size);
            return map;
        }
    }
}

// Bytes that decode cleanly but that no encoder writes, and what they are.
inline MadeStream MakeDecoy(SampleRandom& rng, int which) {
    switch (which % 3) {
        case 0: {
            // A 0x10 word before zero padding: a stream of literal zeros.
            const std::uint32_t size = 0x20u + static_cast<std::uint32_t>(rng.Below(0x400));
            std::vector<std::uint8_t> bytes = WithHeader(size, {});
            bytes.resize(bytes.size() + size + (size + 7) / 8, 0);
            return {bytes, size, 0};
        }
        case 1: {
            // Sprite tiles stored as literals only.
            const auto data = TileGraphics(0x100 + static_cast<std::size_t>(rng.Below(0x800)), rng.Next());
            return {WithHeader(static_cast<std::uint32_t>(data.size()), WriteBody(data, LiteralParse(data))),
                    static_cast<std::uint32_t>(data.size()), 0};
        }
        default: {
            // A repeated pattern of a few bytes, stored as literals.
            std::vector<std::uint8_t> data;
            const int period = 2 + rng.Below(6);
            const auto pattern = RandomBytes(static_cast<std::size_t>(period), rng.Next());
            while (data.size() < 0x40 + static_cast<std::size_t>(rng.Below(0x200))) data.push_back(pattern[data.size() % pattern.size()]);
            return {WithHeader(static_cast<std::uint32_t>(data.size()), WriteBody(data, LiteralParse(data))),
                    static_cast<std::uint32_t>(data.size()), 0};
        }
    }
}

struct PlantedStream {
    std::uint32_t offset = 0, size = 0, packed = 0, overrun = 0;
    bool referenced = false;
    std::string what;
};

struct SyntheticRom {
    std::vector<std::uint8_t> image;
    std::vector<PlantedStream> streams;  // in offset order
    std::vector<PlantedStream> decoys;   // in offset order, all at multiples of 4
};

inline SyntheticRom MakeSyntheticRom(std::size_t romSize, std::uint64_t seed = 1) {
    SampleRandom rng(seed);
    SyntheticRom rom;
    std::vector<std::uint8_t>& image = rom.image;
    image = RandomBytes(0xC0, rng.Next());  // where a game's header would be
    // The pointer table, filled in at the end.
    const std::size_t tableAt = image.size(), tableWords = 1024;
    image.resize(image.size() + tableWords * 4, 0);
    std::vector<std::uint32_t> pointed;

    const auto filler = [&](std::size_t size) {
        std::vector<std::uint8_t> bytes;
        switch (rng.Below(4)) {
            case 0: bytes = RandomBytes(size, rng.Next()); break;
            case 1: bytes = EnglishText(size, rng.Next()); break;
            case 2: bytes.assign(size, 0x00); break;
            default: bytes.assign(size, 0xFF); break;
        }
        image.insert(image.end(), bytes.begin(), bytes.end());
    };
    const auto plant = [&](const MadeStream& made, const std::string& what, std::vector<PlantedStream>& list) {
        PlantedStream s{static_cast<std::uint32_t>(image.size()), made.size,
                        static_cast<std::uint32_t>(made.bytes.size()), made.overrun, false, what};
        if (rng.Chance(40) && pointed.size() < tableWords) {
            s.referenced = true;
            pointed.push_back(s.offset);
        }
        image.insert(image.end(), made.bytes.begin(), made.bytes.end());
        list.push_back(s);
    };

    // The last stream, made first so that the room for it is known; its
    // packed size is a multiple of 4 so that it starts at one.
    MadeStream last;
    for (std::size_t size = 0x300;; ++size) {
        last = MakeStream(StreamKind::Greedy, TileGraphics(size, seed + 7));
        if (last.bytes.size() % 4 == 0) break;
    }
    const std::size_t lastAt = romSize - last.bytes.size();

    std::size_t piece = 0;
    while (true) {
        const std::size_t fill = 16 + static_cast<std::size_t>(rng.Below(rng.Chance(20) ? 0x4000 : 0x400));
        const std::size_t dataSize = 0x40 + static_cast<std::size_t>(rng.Below(rng.Chance(10) ? 0x8000 : 0x2000));
        // Room for filler, the largest stream, and alignment.
        if (image.size() + fill + dataSize * 9 / 8 + 0x600 > lastAt) break;
        filler(fill);
        const bool odd = piece % 7 == 3;
        while (image.size() % 4 != (odd ? 1 + piece % 3 : 0)) image.push_back(static_cast<std::uint8_t>(rng.Next()));
        if (piece % 9 == 4 && !odd) {
            plant(MakeDecoy(rng, static_cast<int>(piece / 9)), "decoy", rom.decoys);
        } else {
            const StreamKind kind = kStreamKinds[piece % std::size(kStreamKinds)];
            plant(MakeStream(kind, StreamData(rng, dataSize)), KindName(kind), rom.streams);
        }
        ++piece;
    }
    image.resize(lastAt, 0xFF);  // free space up to the last stream
    plant(last, "greedy, last", rom.streams);
    for (std::size_t i = 0; i < pointed.size(); ++i) {
        const std::uint32_t address = 0x08000000u + pointed[i];
        for (int b = 0; b < 4; ++b) image[tableAt + 4 * i + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(address >> (8 * b));
    }
    // Words elsewhere (random filler, packed bytes) may point at a stream by
    // chance; that counts too.
    std::vector<std::uint32_t> words;
    for (std::size_t at = 0; at + 4 <= image.size(); at += 4)
        words.push_back(image[at] | image[at + 1] << 8 | image[at + 2] << 16 | static_cast<std::uint32_t>(image[at + 3]) << 24);
    std::sort(words.begin(), words.end());
    for (auto* list : {&rom.streams, &rom.decoys})
        for (PlantedStream& s : *list) s.referenced = std::binary_search(words.begin(), words.end(), 0x08000000u + s.offset);
    return rom;
}

}  // namespace korvane::testing

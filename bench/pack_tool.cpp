// The whole-process side of the encoder's comparison (pack_ratio.sh):
//   pack_tool data KIND SIZE FILE   writes SIZE bytes of an input kind
//   pack_tool exhaustive IN OUT     packs all of IN with the exhaustive greedy
//                                   search into the stream file OUT
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "bench_inputs.h"
#include "lz77/exhaustive_encoder.h"
#include "lz77/format.h"

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "data" && argc == 5) {
        const auto& kinds = korvane::bench::Kinds();
        const auto kind = kinds.find(argv[2]);
        if (kind == kinds.end()) {
            std::fprintf(stderr, "pack_tool: unknown kind %s\n", argv[2]);
            return 1;
        }
        const korvane::bench::Bytes data = kind->second(std::strtoull(argv[3], nullptr, 0));
        std::ofstream(argv[4], std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                       static_cast<std::streamsize>(data.size()));
        return 0;
    }
    if (command == "exhaustive" && argc == 4) {
        std::ifstream in(argv[2], std::ios::binary);
        const korvane::bench::Bytes input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto header = korvane::StreamHeader(static_cast<std::uint32_t>(input.size()));
        const korvane::bench::Bytes body = korvane::testing::ExhaustivePackLZ(input, false);
        std::ofstream out(argv[3], std::ios::binary);
        out.write(reinterpret_cast<const char*>(header.data()), header.size());
        out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
        return 0;
    }
    std::fprintf(stderr, "usage: pack_tool data KIND SIZE FILE | pack_tool exhaustive IN OUT\n");
    return 2;
}

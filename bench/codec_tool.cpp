// The whole-process side of bench/codec_peers.sh: writes the benchmark's
// sample data, and encodes or decodes a file with one codec.
//   codec_tool gen KIND SIZE OUT
//   codec_tool encode CODEC [optimal] IN OUT
//   codec_tool decode CODEC IN OUT
//   codec_tool examine CODEC IN      (prints "plausible" or "implausible")
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_inputs.h"
#include "codecs/codec.h"
#include "codecs/codec_scan.h"
#include "text/error.h"

namespace {

// The stream is opened in binary mode and copied byte for byte through stream buffer iterators,
// which skip no whitespace and convert no line ends, so compressed data arrives unchanged.
std::vector<std::uint8_t> Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the function returns. Existing contents are replaced.
void Write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

// Exit codes tell the calling script what happened: 0 for a finished command, 1 for a
// korvane::Error, whose message goes to stderr, and 2 with the usage line when no command matches
// the arguments.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 4 && args[0] == "gen") {
            Write(args[3], korvane::bench::Kinds().at(args[1])(std::stoul(args[2])));
            return 0;
        }
        if (args.size() == 3 && args[0] == "examine") {
            std::vector<std::uint8_t> scratch;
            const auto input = Read(args[2]);
            const auto found = korvane::ExamineCodecStream(korvane::ParseCodecChoice(args[1]).codec, input, 0, 0,
                                                           korvane::kMaxDecodedSize, scratch);
            // No result and a result that is not plausible both print "implausible". The exit code
            // is 0 either way, so a caller must read the printed word.
            std::printf("%s\n", found && found->plausible ? "plausible" : "implausible");
            return 0;
        }
        if ((args.size() == 4 || args.size() == 5) && (args[0] == "encode" || args[0] == "decode")) {
            const korvane::Codec codec = korvane::ParseCodecChoice(args[1]).codec;
            const bool optimal = args.size() == 5 && args[2] == "optimal";
            // The paths are counted from the end so that the optional word does not shift them:
            // with "optimal" there are five arguments and the input is args[3], without it four
            // and the input is args[2].
            const auto input = Read(args[args.size() - 2]);
            Write(args.back(), args[0] == "encode" ? korvane::InfoOf(codec).encode(input, {.optimal = optimal, .progress = {}})
                                                   : korvane::DecodeStream(codec, input, 0));
            return 0;
        }
    } catch (const korvane::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: codec_tool gen KIND SIZE OUT | encode CODEC [optimal] IN OUT | decode CODEC IN OUT\n");
    return 2;
}

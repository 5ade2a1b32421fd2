// korvane-cli scan: the LZ77 streams of a ROM, as lines or as JSON.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/scan_command.h"
#include "app/workspace.h"
#include "cli/cli_common.h"
#include "cli/cli_ui.h"
#include "lz77/format.h"
#include "scan/stream_scan.h"
#include "text/error.h"
#include "text/hex_text.h"

namespace korvane::cli {

namespace {

// The bar the pack command draws too, when standard error is a terminal.
class ScanBar {
public:
    // Decided once for the bar's life. With standard error sent to a file or a pipe, no bar and no
    // control characters end up in it.
    ScanBar() : shown_(::isatty(STDERR_FILENO) == 1) {}
    // Goes back to the start of the line and clears it. As a destructor it also runs when the scan
    // throws, so main's error message starts on an empty line. Nothing is cleared if nothing was
    // drawn.
    ~ScanBar() {
        if (shown_ && drawn_ >= 0) std::fputs("\r\033[K", stderr);
    }
    void Draw(std::uint64_t done, std::uint64_t total) {
        if (!shown_) return;
        // A total of 0 counts as finished, which also avoids dividing by zero. Otherwise the
        // percentage is rounded down: 1 of 3 gives 33.
        const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
        // Progress can be reported far more often than the percentage changes, and the terminal is
        // written to only when it does.
        if (percent == drawn_) return;
        drawn_ = percent;
        constexpr int kWidth = 40;
        char bar[kWidth + 1];
        // At 33 percent, 33 * 40 / 100 is 13, so 13 of the 40 places are filled. All 40 are filled
        // only at 100.
        for (int i = 0; i < kWidth; ++i) bar[i] = i < percent * kWidth / 100 ? '#' : '.';
        bar[kWidth] = '\0';
        // The carriage return puts each bar over the last one, and the fixed width of the number
        // makes the new text cover the old completely.
        std::fprintf(stderr, "\rscanning [%s] %3d%%", bar, percent);
        std::fflush(stderr);
    }

private:
    bool shown_;
    // No percentage is -1, so the first call draws even at 0, and the destructor can tell whether
    // there is a bar to clear.
    int drawn_ = -1;
};

// With --codec, each stream names its codec (without it the lines and rows
// stay as they were before there were codecs).
void PrintLines(const std::vector<FoundStream>& streams, bool codecs) {
    for (const FoundStream& s : streams) {
        std::printf("0x%X size 0x%X packed 0x%X", s.offset, s.size, s.packed);
        if (s.overrun != 0) std::printf(" overrun 0x%X", s.overrun);
        if (s.referenced) std::printf(" pointer");
        // The name is copied into a string because %s needs a terminated one, and the temporary
        // lives until printf returns.
        if (codecs) std::printf(" codec %s", std::string(NameOf(s.codec)).c_str());
        std::printf("\n");
    }
    std::printf("%zu stream%s\n", streams.size(), streams.size() == 1 ? "" : "s");
}

// Unlike the lines, each row has overrun and referenced even when they are 0 or false, so a script
// finds the same keys in every row. Only codec depends on the option, and plausible is shown
// nowhere but here.
void PrintJson(const std::vector<FoundStream>& streams, bool codecs) {
    std::printf("[");
    const char* separator = "\n";
    for (const FoundStream& s : streams) {
        std::printf("%s  {\"offset\": %u, \"size\": %u, \"packed\": %u, \"overrun\": %u, \"referenced\": %s, "
                    "\"plausible\": %s",
                    separator, s.offset, s.size, s.packed, s.overrun, s.referenced ? "true" : "false",
                    s.plausible ? "true" : "false");
        if (codecs) std::printf(", \"codec\": \"%s\"", std::string(NameOf(s.codec)).c_str());
        std::printf("}");
        separator = ",\n";
    }
    std::printf(streams.empty() ? "]\n" : "\n]\n");
}

}  // namespace

void RegisterScanCommand(CLI::App& app, Action& action, Wanted wanted) {
    if (!wanted("scan")) return;
    // The sizes are hexadecimal text, 32 and 262144 bytes by default, and become numbers in the
    // callback. align is decimal and is bound as a number at once.
    struct Args {
        std::string rom;
        std::uint32_t align = 4;
        std::string minSize = "20", maxSize = "40000";
        bool all = false, json = false;
        std::string codec;  // empty: lz10, and the output as before
    };
    auto args = std::make_shared<Args>();
    const CLI::Validator size(CheckStreamSize, "SIZE");
    auto* scan = app.add_subcommand("scan", "List the LZ77 streams that ROM holds");
    scan->add_option("ROM", args->rom, "the file to scan")->required();
    scan->add_option("--align", args->align, "try the offsets that are multiples of N (decimal)")
        ->check(CLI::Validator([](std::string& t) { return CheckWholeNumber(t, 0x7FFFFFFF); }, "N"))
        ->capture_default_str();
    scan->add_option("--min-size", args->minSize, "smallest decoded size a stream may declare, hexadecimal")
        ->check(size)
        ->capture_default_str();
    scan->add_option("--max-size", args->maxSize, "largest decoded size a stream may declare, hexadecimal")
        ->check(size)
        ->capture_default_str();
    scan->add_flag("--all", args->all, "also list the clean streams that no encoder would write");
    scan->add_flag("--json", args->json, "print a JSON array of the streams instead of lines");
    scan->add_option("--codec", args->codec,
                     "the codecs to look for: lz10 (the default), lz11, huff4, huff8, rle or all; each stream then "
                     "names its codec")
        ->check(CLI::IsMember({"lz10", "lz11", "huff4", "huff8", "rle", "all"}));
    scan->callback([args, &action] {
        ScanOptions options;
        options.alignment = args->align;
        options.minSize = StreamSizeOf(args->minSize);
        options.maxSize = StreamSizeOf(args->maxSize);
        options.all = args->all;
        // "all" is no codec name, so it is spelled out as one bit per codec. This set, the names
        // in the check above and those CodecByName knows must be changed together. Without --codec
        // neither branch runs, and codecs keeps the default of ScanOptions.
        if (args->codec == "all") {
            options.codecs = CodecBit(Codec::Lz10) | CodecBit(Codec::Lz11) | CodecBit(Codec::Huff4) |
                             CodecBit(Codec::Huff8) | CodecBit(Codec::Rle);
        } else if (!args->codec.empty()) {
            options.codecs = CodecBit(*CodecByName(args->codec));
        }
        // The values are first judged together here, still within the parse. As a ValidationError
        // the message reaches main's usage branch and exit code 2.
        try {
            CheckScanOptions(options);
        } catch (const Error& e) {
            throw CLI::ValidationError(e.what());
        }
        action = [args, options] {
            // A scan never writes: the file is only read, so a read-only ROM will do.
            Workspace workspace = CommandWorkspace();
            workspace.RomFileName = args->rom;
            CliUi ui;
            // Declared outside the block so that it outlives the bar. The block ends before
            // anything is printed, so the bar is cleared from the terminal before the list
            // appears.
            ScanResult result;
            {
                ScanBar bar;
                ScanControl control;
                // Holds a reference to bar, so control must not outlive it: both end with this
                // block.
                control.progress = [&bar](std::uint64_t done, std::uint64_t total) { bar.Draw(done, total); };
                RunOnRom(ui, args->rom, [&] { result = ScanCommand(workspace, options, ui, control); });
            }
            // What counts is whether --codec was given, not which codec: "--codec lz10" names the
            // codec of each stream, and a run without the option does not.
            if (args->json)
                PrintJson(result.streams, !args->codec.empty());
            else
                PrintLines(result.streams, !args->codec.empty());
        };
    });
}

}  // namespace korvane::cli

// A korvane-cli that is stopped while it writes an output file, by a signal
// or by a file size limit, leaves no temporary file behind and the old
// output file as it was; an import whose write into the ROM fails half-way
// leaves the ROM byte for byte as it was. strace delivers the signal at the
// moment the temporary file is complete but not yet in place, and stands in
// for a file system that cannot reserve room. A move killed at any call
// that changes a file leaves the ROM, once the next command has recovered
// it, as it was before the move or after it, and undo walks back from there.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "lz77/encoder.h"
#include "lz77/format.h"
#include "support/relocation_rom.h"
#include "support/temp_dir.h"
#include "image/bmp.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;

struct Ended {
    int exitCode = -1;  // or
    int signal = 0;
};

// Runs argv[0] (found on PATH) with a file size limit of fileLimit bytes, or none.
Ended RunProgram(std::vector<std::string> argv, rlim_t fileLimit = RLIM_INFINITY) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const rlimit limit{fileLimit, fileLimit};
        if (fileLimit != RLIM_INFINITY) ::setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, SIG_DFL);
        // The leak checker of a sanitized build cannot run under strace.
        const char* asan = std::getenv("ASAN_OPTIONS");
        ::setenv("ASAN_OPTIONS", ((asan != nullptr ? std::string(asan) + ":" : "") + "detect_leaks=0").c_str(), 1);
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Ended ended;
    if (WIFEXITED(status)) ended.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
    return ended;
}

bool HaveStrace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

// A ROM whose stream at 0 unpacks to size bytes, and an output file from
// before. 64 KiB are written once decoded, 2 MiB while they are decoded.
constexpr std::size_t kUnpackedSizes[] = {0x10000, 0x200000};
struct Files {
    testing::TempDir dir;
    explicit Files(std::size_t size = 0x10000) {
        const Bytes data(size, 0x5A);
        const auto header = StreamHeader(static_cast<std::uint32_t>(data.size()));
        Bytes rom(header.begin(), header.end());
        const Bytes body = PackLZ(data, false);
        rom.insert(rom.end(), body.begin(), body.end());
        testing::WriteBytes(dir / "rom.gba", rom);
        testing::WriteBytes(dir / "out.bin", testing::AsBytes("old output"));
    }
    std::vector<std::string> Unpack() const {
        return {KORVANE_CLI_PATH, "unpack", (dir / "rom.gba").string(), "0", (dir / "out.bin").string()};
    }
    std::size_t Count() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir.path()), {}));
    }
};

TEST(InterruptedWrite, ASignalLeavesNoTemporaryFile) {
    if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
    for (const std::size_t size : kUnpackedSizes) {
        for (const char* signal : {"INT", "TERM", "HUP", "QUIT"}) {
            Files files(size);
            std::vector<std::string> argv = {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync",
                                             "-e", std::string("inject=fsync:signal=") + signal};
            for (const auto& a : files.Unpack()) argv.push_back(a);
            const Ended ended = RunProgram(argv);
            EXPECT_NE(ended.signal, 0) << signal << ": exit " << ended.exitCode;
            EXPECT_EQ(files.Count(), 2u) << signal << " " << size;
            EXPECT_EQ(testing::ReadBytes(files.dir / "out.bin"), testing::AsBytes("old output")) << signal << " " << size;
        }
    }
}

TEST(InterruptedWrite, AFileSizeLimitFailsTheWriteInsteadOfKilling) {
    for (const std::size_t size : kUnpackedSizes) {
        Files files(size);
        const Ended ended = RunProgram(files.Unpack(), 0x1000);
        EXPECT_EQ(ended.signal, 0) << size;
        EXPECT_EQ(ended.exitCode, 1) << size;
        EXPECT_EQ(files.Count(), 2u) << size;
        EXPECT_EQ(testing::ReadBytes(files.dir / "out.bin"), testing::AsBytes("old output")) << size;
    }
}

TEST(InterruptedWrite, AnImportThatFailsHalfWayPutsBackWhatItOverwrote) {
    if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
    testing::TempDir dir;
    // Noise in 256 colours: a stream of more than 64 KiB, from 0x100 on, so
    // that it overwrites most of the ROM before it passes the limit.
    const Bytes rom(0x10000, 0xEE);
    testing::WriteBytes(dir / "rom.gba", rom);
    std::string palette = "[Main]\n";
    char line[16];
    for (unsigned i = 0; i < 256; ++i) {
        std::snprintf(line, sizeof line, "%02X=%06X\n", i, i);
        palette += line;
    }
    testing::WriteText(dir / "p.plt", palette);
    Picture picture(256, 256);
    std::uint32_t seed = 7;
    for (std::uint32_t y = 0; y < 256; ++y)
        for (std::uint32_t x = 0; x < 256; ++x) {
            seed = seed * 1103515245 + 12345;
            picture.SetPixel(x, y, (seed >> 16) & 0xFF);
        }
    testing::WriteBytes(dir / "noise.bmp", WriteBmp(picture));

    // The reservation claims success and reserves nothing, as where the
    // file system cannot reserve; the limit then cuts the write short.
    const Ended ended = RunProgram({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fallocate", "-e",
                                    "inject=fallocate:retval=0", KORVANE_CLI_PATH, "import",
                                    (dir / "rom.gba").string(), "100", (dir / "p.plt").string(),
                                    (dir / "noise.bmp").string(), "--bpp", "8", "--tile", "256x256", "--block", "1x1"},
                                   0x10400);
    EXPECT_EQ(ended.exitCode, 1);
    EXPECT_TRUE(testing::ReadBytes(dir / "rom.gba") == rom);
}

// Every call that can change a file or a folder, as strace names them.
constexpr const char* kChangingCalls =
    "pwrite64,write,fsync,fdatasync,ftruncate,fallocate,rename,renameat,renameat2,unlink,unlinkat,mkdir,mkdirat,"
    "openat";

// The changing calls of one clean run, by name and occurrence.
std::vector<std::pair<std::string, int>> ChangingCalls(const std::vector<std::string>& args, const fs::path& log) {
    std::vector<std::string> argv = {"strace", "-f", "-qq", "-o", log.string(), std::string("-e") + "trace=" + kChangingCalls};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_EQ(RunProgram(argv).exitCode, 0) << "clean run failed";
    std::vector<std::pair<std::string, int>> calls;
    std::map<std::string, int> seen;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        const std::size_t at = line.find_first_not_of("0123456789 ");
        const std::size_t open = line.find('(', at);
        if (at == std::string::npos || open == std::string::npos) continue;
        const std::string name = line.substr(at, open - at);
        if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string::npos)
            calls.emplace_back(name, ++seen[name]);
    }
    return calls;
}

// korvane-cli move, or an import with --repoint, killed at each call.
void ExpectEveryKillLeavesBeforeOrAfter(const std::vector<std::string>& command, const std::string& rom,
                                        const Bytes& before, const fs::path& log) {
    const fs::path journals = fs::path(std::getenv("XDG_STATE_HOME")) / "korvane";
    fs::remove_all(journals);
    testing::WriteBytes(rom, before);
    const auto calls = ChangingCalls(command, log);
    const Bytes after = testing::ReadBytes(rom);
    ASSERT_NE(after, before);
    ASSERT_FALSE(calls.empty());
    bool flipped = false;
    for (const auto& [call, occurrence] : calls) {
        const std::string where = command[1] + " killed at " + call + " #" + std::to_string(occurrence);
        fs::remove_all(journals);
        testing::WriteBytes(rom, before);
        std::vector<std::string> traced = {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call, "-e",
                                           "inject=" + call + ":signal=SIGKILL:when=" + std::to_string(occurrence)};
        traced.insert(traced.end(), command.begin(), command.end());
        ASSERT_EQ(RunProgram(traced).signal, SIGKILL) << where;
        ASSERT_EQ(RunProgram({KORVANE_CLI_PATH, "recover", rom}).exitCode, 0) << where;
        const Bytes now = testing::ReadBytes(rom);
        ASSERT_TRUE(now == before || now == after) << where;
        EXPECT_FALSE(flipped && now == before) << where << ": before again after a later call gave after";
        flipped = flipped || now == after;
        EXPECT_EQ(RunProgram({KORVANE_CLI_PATH, "undo", rom}).exitCode, now == after ? 0 : 1) << where;
        EXPECT_TRUE(testing::ReadBytes(rom) == before) << where;
    }
    EXPECT_TRUE(flipped) << "no kill point left the " << command[1] << " done";
}

TEST(InterruptedWrite, AMoveKilledAtAnyCallLeavesTheRomBeforeOrAfterIt) {
    if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
#ifdef KORVANE_SANITIZED
    GTEST_SKIP() << "the sanitizers make system calls of their own";
#endif
    testing::TempDir dir;
    const std::string rom = (dir / "rom.gba").string();
    ExpectEveryKillLeavesBeforeOrAfter({KORVANE_CLI_PATH, "move", rom, "400"}, rom,
                                       testing::MakeRelocationRom(0x100).image, dir / "strace.log");

    // A picture of random 8-bit pixels packs larger than the stream at 0x400.
    std::string palette = "[Main]\n";
    char line[16];
    for (unsigned i = 0; i < 256; ++i) {
        std::snprintf(line, sizeof line, "%02X=%06X\n", i, i);
        palette += line;
    }
    testing::WriteText(dir / "p.plt", palette);
    Picture picture(32, 16);
    const Bytes pixels = testing::RandomBytes(0x200, 77);
    for (std::uint32_t j = 0; j < pixels.size(); ++j) picture.SetPixel(j % 32, j / 32, pixels[j]);
    testing::WriteBytes(dir / "noise.bmp", WriteBmp(picture));
    ExpectEveryKillLeavesBeforeOrAfter({KORVANE_CLI_PATH, "import", rom, "400", (dir / "p.plt").string(),
                                        (dir / "noise.bmp").string(), "--bpp", "8", "--tile", "32x16", "--block",
                                        "1x1", "--repoint"},
                                       rom, testing::MakeRelocationRom(0x300).image, dir / "strace.log");
}

}  // namespace
}  // namespace korvane

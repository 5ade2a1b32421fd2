// Files that are not what their names say, or far larger than what is in
// them: each is refused or read within a few megabytes, and never waited for.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "cli/run_cli.h"
#include "image/png.h"
#include "support/sample_data.h"
#include "support/temp_dir.h"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;

// Runs korvane-cli as a child process on huge sparse files, FIFOs, devices and folders, and checks
// its exit status, its messages and, where kMeasuresMemory holds, its peak resident size. Sparse
// builds the huge files with little disk. ScanWhileChanging forks the program itself instead of
// going through RunCli, because it has to act on the file while the scan is running. Both ways
// carry kTimeout, so a wait without end fails a test instead of stopping the suite.
constexpr long kMostResidentKiB = 64 * 1024;
constexpr unsigned kTimeout = 120;  // a hang, not a slow machine

#ifdef KORVANE_SANITIZED
constexpr bool kMeasuresMemory = false;  // the sanitizers' own memory would count
#else
constexpr bool kMeasuresMemory = true;
#endif

// A file of size bytes that holds head at its start and a hole after it.
fs::path Sparse(const TempDir& dir, const std::string& name, const Bytes& head, off_t size) {
    const fs::path path = dir / name;
    WriteBytes(path, head);
    // Growing a file with truncate adds bytes that read as zero and, on file systems with sparse
    // files, take no disk. size must not be below head's length, or head itself is cut.
    EXPECT_EQ(::truncate(path.c_str(), size), 0);
    return path;
}

TEST(CliBoundedFiles, AScanOfANearly2GiBFileHoldsLittleOfIt) {
    TempDir dir;
    // A stream of zeros at the start, that only --all lists.
    Bytes head(0x20, 0);
    // 10 20 00 00 is an LZ77 header: type 0x10, then the size 0x000020 in three little-endian
    // bytes. Zero flag bytes mean literals, eight to a flag, so 32 bytes take 4 + 4 + 32 = 40
    // bytes, the packed 0x28 expected below. The stream's last 8 bytes lie in the hole after head.
    head[0] = 0x10;
    head[1] = 0x20;
    const fs::path rom = Sparse(dir, "big.gba", head, 0x7FFFFFFF);
    const CliResult r = RunCli({"scan", rom.string(), "--all", "--min-size", "0"}, kTimeout);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0x0 size 0x20 packed 0x28\n1 stream\n");
    if (kMeasuresMemory) {
        // On Linux the touched pages of a mapped file count as resident, so mapping the file is
        // not enough: a scan that kept its pages would come near 2 GiB against the 64 MiB allowed
        // here.
        EXPECT_LT(r.maxResidentKiB, kMostResidentKiB);
    }

    // Headers of every codec that claim 16 MiB each, in every thread's
    // chunks: what is decoded takes room, not what is claimed.
    Bytes claims;
    // Each round adds five headers of 4 bytes, 20 bytes in all; 0x40000 / 20 gives 13107 rounds
    // and 262140 bytes, just under 256 KiB. FF FF FF claims 16777215 bytes.
    for (int i = 0; i < 0x40000 / 20; ++i)
        for (std::uint8_t type : {0x10, 0x11, 0x24, 0x28, 0x30}) claims.insert(claims.end(), {type, 0xFF, 0xFF, 0xFF});
    const fs::path claiming = Sparse(dir, "claims.gba", claims, 0x7FFFFFFF);
    // --max-size is hexadecimal and equals the claimed size, so the limit does not turn the
    // headers away before they are decoded.
    const CliResult c = RunCli({"scan", claiming.string(), "--codec", "all", "--max-size", "FFFFFF"}, kTimeout);
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(c.out, "0 streams\n");
    if (kMeasuresMemory) {
        EXPECT_LT(c.maxResidentKiB, kMostResidentKiB);
    }
}

// Runs korvane-cli scan on path and, once it has mapped the file, does change
// to the file; its exit status and standard error.
std::pair<int, std::string> ScanWhileChanging(const fs::path& path, const std::function<void()>& change) {
    const fs::path errName = path.parent_path() / "scan.err";
    const pid_t pid = ::fork();
    // The child drops standard output and keeps its errors in a file, so the parent need not drain
    // a pipe while it polls. A pending alarm survives exec and therefore limits the scan itself.
    // Exit code 127 is reached only when execl fails.
    if (pid == 0) {
        const int out = ::open("/dev/null", O_WRONLY);
        const int err = ::open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::alarm(kTimeout);
        ::execl(KORVANE_CLI_PATH, KORVANE_CLI_PATH, "scan", path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Linux lists here the mappings of a process with their file names, so the path showing up is
    // the sign that the scan has mapped the file.
    const std::string maps = "/proc/" + std::to_string(pid) + "/maps";
    bool changed = false;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has ended, so the
    // loop both polls and reaps. status means something only after the loop.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        std::ifstream in(maps);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The change is made once, at the first sight of the mapping; later rounds only wait for
        // the end.
        if (!changed && text.find(path.string()) != std::string::npos) {
            change();
            changed = true;
        }
        ::usleep(200);
    }
    EXPECT_TRUE(changed) << "the scan ended before the file was seen mapped";
    std::ifstream err(errName);
    // A child killed by a signal gives -1, for instance by SIGBUS on touching a mapped page past
    // the new end of the file, or by the alarm. The caller's expected status of 1 rules both out.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            std::string((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>())};
}

TEST(CliBoundedFiles, AScanOfAFileCutOrRewrittenWhileItReadsFails) {
    // The cut to 1 MiB changes the size. The rewrite puts 4 KiB at 1 GiB, in the middle of the
    // file, and leaves the size alone, so a check of the size would miss it.
    const struct {
        const char* what;
        std::function<void(const fs::path&)> change;
    } changes[] = {
        {"cut", [](const fs::path& path) { EXPECT_EQ(::truncate(path.c_str(), 1 << 20), 0); }},
        {"rewritten",
         [](const fs::path& path) {
             const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
             const Bytes other(0x1000, 0x10);
             EXPECT_EQ(::pwrite(fd, other.data(), other.size(), 0x40000000), 0x1000);
             ::close(fd);
         }},
    };
    for (const auto& c : changes) {
        TempDir dir;
        const fs::path rom = Sparse(dir, "big.gba", Bytes(0x20, 0x10), 0x7FFFFFFF);
        // An hour old, so that the rewrite's time differs whatever the clock's grain.
        const struct timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, rom.c_str(), old, 0), 0);
        const auto [status, err] = ScanWhileChanging(rom, [&] { c.change(rom); });
        EXPECT_EQ(status, 1) << c.what << ": " << err;
        EXPECT_EQ(err, "korvane-cli: The file \"" + rom.string() +
                           "\" was cut or rewritten by another program while it was being read; nothing was written\n")
            << c.what;
    }
}

TEST(CliBoundedFiles, WhatIsNoFileOrNoPictureIsRefusedWithoutReadingIt) {
    TempDir dir;
    const fs::path rom = dir / "rom.gba";
    WriteBytes(rom, Bytes(0x1000, 0));
    // The two FIFOs for pictures catch different waits: a blocking open for reading hangs on the
    // one without a writer, while on the one with a writer the open returns and the read hangs.
    const std::string fifoWithWriter = (dir / "written.png").string();
    const std::string fifoAlone = (dir / "alone.png").string();
    const std::string fifoRom = (dir / "fifo.gba").string();
    ASSERT_EQ(::mkfifo(fifoWithWriter.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(fifoAlone.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(fifoRom.c_str(), 0600), 0);
    // Open for reading and writing, which does not wait: the FIFO has a
    // writer that never writes nor closes.
    const int writer = ::open(fifoWithWriter.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    // 3 GiB, past what 32 bits signed can count; off_t keeps the shift from overflowing an int.
    // The first byte already rules out a PNG, so nothing further needs reading.
    const fs::path noSignature = Sparse(dir, "huge.png", Bytes{'x'}, off_t{3} << 30);
    const Bytes signatureOnly(std::begin(kPngSignature), std::end(kPngSignature));
    // The signature passes, and the zeros after it read as a chunk of length 0 with four zero
    // bytes for its type. The refusal has to come there, not after 3 GiB.
    const fs::path badChunks = Sparse(dir, "zeros.png", signatureOnly, off_t{3} << 30);
    fs::create_directory(dir / "folder.plt");
    const std::string romPath = rom.string();

    // The palette comes from the ROM itself, which is readable, so the picture is the one argument
    // left to fail.
    const auto import = [&](const std::string& picture) {
        return std::vector<std::string>{"import", romPath, "0", "rom:0", picture};
    };
    const auto exportWith = [&](const std::string& palette) {
        return std::vector<std::string>{"export", romPath, "0", palette, (dir / "out.png").string()};
    };
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {import(fifoWithWriter), "Cannot open file \"" + fifoWithWriter + "\". It is a FIFO, not a file"},
        {import(fifoAlone), "Cannot open file \"" + fifoAlone + "\". It is a FIFO, not a file"},
        {import(noSignature.string()), "PNG image is not valid: no PNG signature"},
        {import(badChunks.string()), "PNG image is not valid: "},
        {{"scan", fifoRom}, "Cannot open file \"" + fifoRom + "\". It is a FIFO, not a file"},
        {{"unpack", fifoRom, "0", (dir / "out.bin").string()}, "It is a FIFO, not a file"},
        {{"scan", "/dev/urandom"}, "Cannot open file \"/dev/urandom\". It is a device, not a file"},
        {exportWith((dir / "folder.plt").string()),
         "Cannot open file \"" + (dir / "folder.plt").string() + "\". It is a folder, not a file"},
        {exportWith(fifoAlone), "Cannot open file \"" + fifoAlone + "\". It is a FIFO, not a file"},
        {exportWith(fifoWithWriter), "It is a FIFO, not a file"},
        {exportWith("/dev/zero"), "Cannot open file \"/dev/zero\". It is a device, not a file"},
    };
    // The writer stays open until this loop is over; closed earlier, it would leave fifoWithWriter
    // the same case as fifoAlone.
    for (const auto& c : cases) {
        const CliResult r = RunCli(c.args, kTimeout);
        EXPECT_FALSE(r.timedOut) << c.args[0] << " " << c.args.back();
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // A refusal stands alone: no warning about the import or export may come out before the
        // input is found unusable.
        EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
        if (kMeasuresMemory) {
            EXPECT_LT(r.maxResidentKiB, kMostResidentKiB) << c.args.back();
        }
    }
    ::close(writer);
    // The refused imports all aimed at offset 0 of this ROM, and not a byte of it may have
    // changed.
    EXPECT_EQ(ReadBytes(rom), Bytes(0x1000, 0));
}

}  // namespace
}  // namespace korvane::testing

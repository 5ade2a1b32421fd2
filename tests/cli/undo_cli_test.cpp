// korvane-cli undo: walks back through the imports into a ROM, bytes and
// size, stops with exit 1 when nothing is left, takes back an import killed
// half-way instead of an older one, and never touches a copy of the ROM.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <filesystem>

#include "cli/run_cli.h"
#include "support/temp_dir.h"
#include "image/bmp.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::RunCli;

struct Files {
    testing::TempDir dir;
    std::string rom = (dir / "rom.gba").string();
    std::string palette = (dir / "p.plt").string();
    std::string bmp = (dir / "picture.bmp").string();
    const Bytes start = Bytes(0x20, 0xEE);

    Files() {
        testing::WriteText(palette, "[Main]\n00=000000\n01=0000FF\n02=00FF00\n03=FF0000\n");
        Picture p(4, 2);
        const TColor colours[4] = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000};
        for (std::uint32_t i = 0; i < 8; ++i) p.SetPixel(i % 4, i / 4, colours[(i * 3) % 4]);
        testing::WriteBytes(bmp, WriteBmp(p));
        testing::WriteBytes(rom, start);
    }
    std::vector<std::string> Import(const std::string& offset) const {
        return {"import", rom, offset, palette, bmp, "--bpp", "4", "--tile", "4x2", "--block", "1x1"};
    }
};

TEST(CliUndo, WalksBackThroughEveryImportThenRefuses) {
    Files f;
    ASSERT_EQ(RunCli(f.Import("4")).status, 0);
    const Bytes first = testing::ReadBytes(f.rom);
    ASSERT_EQ(RunCli(f.Import("1C")).status, 0);  // 9 bytes from 0x1C: the file grows to 0x25
    ASSERT_EQ(testing::ReadBytes(f.rom).size(), 0x25u);

    const struct {
        std::string out;
        const Bytes* after;
    } steps[] = {
        {"undone: the import of 9 bytes at 0x1C; file size: 32 bytes\n", &first},
        {"undone: the import of 9 bytes at 0x4; file size: 32 bytes\n", &f.start},
    };
    for (const auto& step : steps) {
        const auto r = RunCli({"undo", f.rom});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, step.out);
        EXPECT_EQ(testing::ReadBytes(f.rom), *step.after);
    }
    const auto r = RunCli({"undo", f.rom});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "korvane-cli: Nothing to undo: the journal keeps no import into \"" + f.rom + "\"\n");
    EXPECT_EQ(testing::ReadBytes(f.rom), f.start);
}

TEST(CliUndo, ACopyOfTheRomHasNothingToUndo) {
    Files f;
    ASSERT_EQ(RunCli(f.Import("4")).status, 0);
    const std::string copy = (f.dir / "copy.gba").string();
    fs::copy_file(f.rom, copy);
    const auto r = RunCli({"undo", copy});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Nothing to undo"), std::string::npos) << r.err;
    EXPECT_EQ(testing::ReadBytes(copy), testing::ReadBytes(f.rom));
    EXPECT_EQ(RunCli({"undo", f.rom}).status, 0);
    EXPECT_EQ(testing::ReadBytes(f.rom), f.start);
}

// korvane-cli run under a file size limit of limit bytes.
testing::CliResult RunLimited(rlim_t limit, const std::vector<std::string>& args) {
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit lowered = saved;
    lowered.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
    const auto result = RunCli(args);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    return result;
}

TEST(CliUndo, AFileSizeLimitIsAnErrorNeverADeathOfThisOrALaterCommand) {
    Files f;
    const Bytes start(0x800, 0xEE);
    testing::WriteBytes(f.rom, start);
    // The import would grow the file past the limit: refused, all put back.
    // (Limits stay above what the journal and the messages take.)
    auto r = RunLimited(0x800, f.Import("7FC"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Cannot write file"), std::string::npos) << r.err;
    EXPECT_EQ(testing::ReadBytes(f.rom), start);
    // Nor does the journal keep the bytes of a write taken back: on a full
    // disk they would keep it full.
    for (const auto& e : fs::directory_iterator(fs::path(std::getenv("XDG_STATE_HOME")) / "korvane" / "journal"))
        EXPECT_LE(e.file_size(), 64u) << e.path();

    // A file already past the limit: the rollback itself cannot write, so the
    // record stays open; later commands read on or say why, and none dies.
    r = RunLimited(0x400, f.Import("7FC"));
    EXPECT_EQ(r.status, 1) << r.err;
    r = RunLimited(0x400, {"unpack", f.rom, "4", (f.dir / "out.bin").string()});
    EXPECT_NE(r.status, -1) << "killed by a signal";
    r = RunLimited(0x400, f.Import("4"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Cannot write file"), std::string::npos) << r.err;
    r = RunCli({"recover", f.rom});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testing::ReadBytes(f.rom), start);
    EXPECT_EQ(RunCli({"recover", f.rom}).out, "nothing to recover\n");
}

// Killed at each write it makes, an import is taken back by the next
// command that reads the ROM, and undo then takes back the import before
// it; killed and undone at once, undo takes back the killed one only, once
// its journal record was begun.
TEST(CliUndo, AnImportKilledAtAnyWriteIsTakenBackNotAnOlderOne) {
#ifdef KORVANE_SANITIZED
    GTEST_SKIP() << "the sanitizers make writes of their own";
#endif
    if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
    Files f;
    ASSERT_EQ(RunCli(f.Import("4")).status, 0);
    const Bytes first = testing::ReadBytes(f.rom);
    const fs::path journals = fs::path(std::getenv("XDG_STATE_HOME")) / "korvane" / "journal";
    const fs::path kept = f.dir / "kept";
    fs::copy(journals, kept);

    for (const char* command : {"recover", "undo"}) {
        for (int k = 1; k < 64; ++k) {
            SCOPED_TRACE(std::string(command) + " after a kill at pwrite64 #" + std::to_string(k));
            testing::WriteBytes(f.rom, first);
            fs::remove_all(journals);
            fs::copy(kept, journals);
            const int status = testing::RunCliKilledAt("pwrite64", k, f.Import("10"));
            if (!WIFSIGNALED(status)) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                EXPECT_GT(k, 2) << "the import made fewer writes than its journal needs";
                break;  // past its last write: it ran to its end
            }
            ASSERT_LT(k, 63) << "the import never ran to its end";
            if (std::string(command) == "recover") {
                // A reader only tells of it; recover takes it back.
                const Bytes killed = testing::ReadBytes(f.rom);
                RunCli({"unpack", f.rom, "4", (f.dir / "out.bin").string()});
                EXPECT_EQ(testing::ReadBytes(f.rom), killed);
                EXPECT_EQ(RunCli({"recover", f.rom}).status, 0);
                EXPECT_EQ(testing::ReadBytes(f.rom), first);
                EXPECT_EQ(RunCli({"undo", f.rom}).status, 0);
                EXPECT_EQ(testing::ReadBytes(f.rom), f.start);
            } else {
                // Killed before its journal record was begun, the import left
                // no trace, and the newest import is the one before it.
                bool traced = false;
                for (const auto& entry : fs::directory_iterator(journals))
                    traced = traced || testing::ReadBytes(entry.path()) != testing::ReadBytes(kept / entry.path().filename());
                EXPECT_EQ(RunCli({"undo", f.rom}).status, 0);
                EXPECT_EQ(testing::ReadBytes(f.rom), traced ? first : f.start);
                EXPECT_TRUE(traced || k == 1) << "a later write than the first left no record";
            }
        }
    }
}

}  // namespace
}  // namespace korvane

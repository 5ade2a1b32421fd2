// korvane-cli out of memory names the command that ran out, never the
// library's type name for it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/memory_limit.h"
#include "support/temp_dir.h"

namespace korvane {
namespace {

// Forks a child that caps its own address space at 64 MiB, sends its standard error to a file and
// then becomes korvane-cli, exporting a picture too large for that cap. The parent waits for it
// and checks the exit status and the text in the file. The cap is set after the fork, so the test
// process keeps its own memory, and it stays in force across the exec.
TEST(CliOutOfMemory, NamesTheCommand) {
    if (!testing::kCanLimitMemory) GTEST_SKIP() << "the address sanitizer cannot run under a memory limit";
    testing::TempDir dir;
    // A picture of 4096 x 8192 pixels takes 128 MiB, twice what is left.
    testing::WriteBytes(dir / "rom.gba", testing::HexBytes("10 00 00 01 00 00 00 00 00"));
    testing::WriteText(dir / "p.plt", "[Main]\n00=000000\n");
    const std::string err = (dir / "err.txt").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const rlimit limit{64u << 20, 64u << 20};
        ::setrlimit(RLIMIT_AS, &limit);
        std::FILE* out = std::freopen(err.c_str(), "w", stderr);
        // A failed redirect exits with 126 and a failed exec with 127, so neither can pass for the
        // expected status 1.
        if (out == nullptr) ::_exit(126);
        std::string program = KORVANE_CLI_PATH;
        std::vector<std::string> args = {program, "export", (dir / "rom.gba").string(), "0", (dir / "p.plt").string(),
                                         (dir / "out.bmp").string(), "--tile", "4096x8192", "--block", "1x1"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal, as after an uncaught exception, fails here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const auto text = testing::ReadBytes(err);
    const std::string message(text.begin(), text.end());
    EXPECT_NE(message.find("korvane-cli: Out of memory: the export command needs more memory than there is\n"),
              std::string::npos)
        << message;
    EXPECT_EQ(message.find("bad_alloc"), std::string::npos) << message;
}

}  // namespace
}  // namespace korvane

// Runs korvane-cli under a CPU mask of one and of two CPUs, with a hook
// preloaded that counts the threads it starts (thread_hook.cpp), and checks
// that no parallel part runs more threads at once than the mask allows.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/sample_data.h"
#include "support/temp_dir.h"

namespace korvane {
namespace {

using testing::TempDir;

struct Threads {
    int started = -1, peak = -1;
};

// The first count CPUs this test may run on, or none when it has fewer.
std::vector<int> FirstCpus(int count) {
    cpu_set_t allowed;
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE && static_cast<int>(cpus.size()) < count; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    if (static_cast<int>(cpus.size()) < count) cpus.clear();
    return cpus;
}

// Runs korvane-cli with args on cpus, KORVANE_THREADS set to threads unless
// empty.
Threads RunCounted(const TempDir& dir, const std::vector<int>& cpus, const std::vector<std::string>& args,
                   const char* threads = nullptr) {
    const std::string log = (dir / "threads.log").string();
    std::remove(log.c_str());
    const pid_t pid = fork();
    if (pid == 0) {
        cpu_set_t mask;
        CPU_ZERO(&mask);
        for (const int cpu : cpus) CPU_SET(cpu, &mask);
        if (sched_setaffinity(0, sizeof mask, &mask) != 0) _exit(126);
        setenv("LD_PRELOAD", KORVANE_THREAD_HOOK, 1);
        setenv("KORVANE_THREAD_LOG", log.c_str(), 1);
        // A sanitized build's runtime would refuse a library loaded before it.
        setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
        if (threads != nullptr)
            setenv("KORVANE_THREADS", threads, 1);
        else
            unsetenv("KORVANE_THREADS");
        if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
        std::vector<std::string> copies = args;
        std::vector<char*> argv{const_cast<char*>(KORVANE_CLI_PATH)};
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(KORVANE_CLI_PATH, argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << args[0];
    Threads counted;
    std::ifstream in(log);
    in >> counted.started >> counted.peak;
    return counted;
}

class ThreadLimit : public ::testing::Test {
protected:
    void SetUp() override {
        // Enough for many chunks of every parallel part.
        testing::WriteBytes(dir_ / "rom.bin", testing::TileGraphics(1 << 20));
    }
    std::vector<std::vector<std::string>> Commands() const {
        const std::string rom = (dir_ / "rom.bin").string(), out = (dir_ / "out.lz").string();
        return {{"pack", rom, "0", "100000", out}, {"pack", "--optimal", rom, "0", "40000", out}, {"scan", rom}};
    }
    TempDir dir_;
};

TEST_F(ThreadLimit, NoPartRunsMoreThreadsThanTheMaskAllows) {
    for (const int count : {1, 2}) {
        const std::vector<int> cpus = FirstCpus(count);
        if (cpus.empty()) GTEST_SKIP() << "fewer than " << count << " CPUs to run on";
        for (const auto& command : Commands()) {
            // The main thread and those started: a thread that ends early
            // (its part's work all taken) would let a peak count miss one.
            const Threads threads = RunCounted(dir_, cpus, command);
            EXPECT_EQ(threads.started + 1, count) << command[0] << " " << command[1] << " on " << count << " CPUs";
            EXPECT_LE(threads.peak, count);
        }
    }
}

TEST_F(ThreadLimit, TheOverrideHoldsForEveryPart) {
    const std::vector<int> cpus = FirstCpus(1);
    ASSERT_FALSE(cpus.empty());
    for (const auto& command : Commands())
        EXPECT_EQ(RunCounted(dir_, cpus, command, "3").started + 1, 3) << command[0] << " " << command[1];
}

}  // namespace
}  // namespace korvane

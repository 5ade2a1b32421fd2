// A write or an undo killed, or failing, at any system call that changes a
// file. The journal tool runs once under strace to list the calls it makes;
// then once per call it is killed (SIGKILL on entering that call) or the call
// fails (EIO). Afterwards the ROM is, or recovery brings it to, the state
// before or after the operation, never a third one; the states flip once,
// from before to after, along the calls; and undo walks on from there
// through the older import, never skipping or repeating one.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "support/temp_dir.h"
#include "text/error.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;

// Every call that can change a file or a folder.
constexpr const char* kChangingCalls =
    "pwrite64,write,fsync,fdatasync,ftruncate,fallocate,rename,renameat,renameat2,unlink,unlinkat,mkdir,mkdirat,"
    "openat";

int RunProgram(const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // The leak checker of a sanitized build cannot run under ptrace.
        const char* asan = std::getenv("ASAN_OPTIONS");
        ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

Bytes Pattern(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed ^ (i * 13));
    return bytes;
}

struct Point {
    std::string call;
    int occurrence;  // 1 for the first call of that name
};

// The ROM and the journal folder at one moment.
struct Snapshot {
    Bytes rom;
    std::map<std::string, Bytes> journal;
};

struct Scenario {
    const char* name;
    std::size_t romSize;
    std::uint64_t olderPosition, position;
    std::size_t olderLength, length;
    bool tightBudget;  // the operation's end forgets the older import
    // A second range of the same write, as a move writes it (none when 0).
    std::uint64_t secondPosition = 0;
    std::size_t secondLength = 0;
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class CrashTest : public ::testing::TestWithParam<Scenario> {
protected:
    CrashTest() {
        if (const char* home = std::getenv("XDG_STATE_HOME")) savedHome_ = home;
    }
    void SetUp() override {
#ifdef KORVANE_SANITIZED
        GTEST_SKIP() << "the sanitizers make system calls of their own that must not fail";
#endif
        if (std::string(KORVANE_STRACE).empty() || !fs::exists(KORVANE_STRACE)) GTEST_SKIP() << "strace is missing";
        ::setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
        const Scenario& s = GetParam();
        options_ = DefaultJournalOptions();
        if (s.tightBudget) {
            // Room for one of the two records only.
            options_.budget = 64 + 2 * 64 + 2 * s.length;
            ::setenv("KORVANE_TEST_BUDGET", std::to_string(options_.budget).c_str(), 1);
        } else {
            ::unsetenv("KORVANE_TEST_BUDGET");
        }
        rom_ = dir_ / "rom.gba";
        data_ = dir_ / "data.bin";
        testing::WriteBytes(data_, Pattern(s.length, 0xA5));
        testing::WriteBytes(second_, Pattern(s.secondLength, 0x5A));
        states_.push_back(Pattern(s.romSize, 0x11));
        testing::WriteBytes(rom_, states_[0]);
        JournaledWrite(rom_, s.olderPosition, Pattern(s.olderLength, 0x3C), options_);
        states_.push_back(testing::ReadBytes(rom_));
    }
    void TearDown() override {
        if (savedHome_) ::setenv("XDG_STATE_HOME", savedHome_->c_str(), 1); else ::unsetenv("XDG_STATE_HOME");
        ::unsetenv("KORVANE_TEST_BUDGET");
    }

    std::vector<std::string> WriteArgs() const {
        char offset[24];
        std::snprintf(offset, sizeof offset, "%llx", static_cast<unsigned long long>(GetParam().position));
        std::vector<std::string> args{KORVANE_JOURNAL_TOOL, "write", rom_.string(), offset, data_.string()};
        if (GetParam().secondLength != 0) {
            std::snprintf(offset, sizeof offset, "%llx", static_cast<unsigned long long>(GetParam().secondPosition));
            args.insert(args.end(), {offset, second_.string()});
        }
        return args;
    }
    std::vector<std::string> UndoArgs() const { return {KORVANE_JOURNAL_TOOL, "undo", rom_.string()}; }

    Snapshot Take() const {
        Snapshot s{testing::ReadBytes(rom_), {}};
        if (fs::exists(options_.directory))
            for (const auto& e : fs::directory_iterator(options_.directory))
                s.journal[e.path().filename().string()] = testing::ReadBytes(e.path());
        return s;
    }
    void Put(const Snapshot& s) const {
        testing::WriteBytes(rom_, s.rom);  // in place: the inode names the journal
        fs::remove_all(options_.directory);
        fs::create_directories(options_.directory);
        for (const auto& [name, bytes] : s.journal) testing::WriteBytes(options_.directory / name, bytes);
    }

    // The changing calls of one clean run, in order; the run is left done.
    std::vector<Point> CallsOf(const std::vector<std::string>& args) const {
        const fs::path log = dir_ / "strace.log";
        std::vector<std::string> traced = {KORVANE_STRACE, "-f", "-qq", "-o", log.string(),
                                           std::string("-e") + "trace=" + kChangingCalls};
        traced.insert(traced.end(), args.begin(), args.end());
        const int status = RunProgram(traced);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "clean run failed";
        std::vector<Point> points;
        std::map<std::string, int> seen;
        std::ifstream in(log);
        // Lines read "PID name(arguments) = result".
        for (std::string line; std::getline(in, line);) {
            std::size_t at = line.find_first_not_of("0123456789 ");
            const std::size_t open = line.find('(', at);
            if (at == std::string::npos || open == std::string::npos) continue;
            const std::string name = line.substr(at, open - at);
            if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string::npos)
                points.push_back({name, ++seen[name]});
        }
        return points;
    }

    int RunWith(const std::vector<std::string>& args, const Point& p, const std::string& fault) const {
        std::vector<std::string> traced = {KORVANE_STRACE, "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + p.call,
                                           "-e", "inject=" + p.call + ":" + fault + ":when=" + std::to_string(p.occurrence)};
        traced.insert(traced.end(), args.begin(), args.end());
        return RunProgram(traced);
    }

    int StateNow() const {
        const Bytes now = testing::ReadBytes(rom_);
        for (std::size_t i = 0; i < states_.size(); ++i)
            if (states_[i] == now) return static_cast<int>(i);
        return -1;
    }

    // Undoes until nothing is left; the states met on the way.
    std::vector<int> Walk() const {
        std::vector<int> walk;
        for (int step = 0; step < 5; ++step) {
            try {
                UndoNewest(rom_, options_);
            } catch (const Error& e) {
                EXPECT_NE(std::string(e.what()).find("Nothing to undo"), std::string::npos) << e.what();
                break;
            }
            walk.push_back(StateNow());
        }
        return walk;
    }

    // Whether a walk went back from state `from` through every older one
    // (under the tight budget the oldest import may be forgotten).
    bool WalkFits(const std::vector<int>& walk, int from) const {
        std::vector<int> whole;
        for (int k = from - 1; k >= 0; --k) whole.push_back(k);
        if (walk == whole) return true;
        if (!whole.empty() && whole.back() == 0) whole.pop_back();
        return GetParam().tightBudget && walk == whole;
    }

    void ExpectWalkFrom(int from, const std::string& where) const {
        const std::vector<int> walk = Walk();
        EXPECT_TRUE(WalkFits(walk, from)) << where << ": walk from state " << from << " went through "
                                          << ::testing::PrintToString(walk);
    }

    // Checks a run per call of the operation: killed there, then recovered
    // or undone at once. Recovery gives `before` or `after`, flipping once
    // along the calls, and the walk of undo goes on from there.
    void CrashEveryCall(const std::vector<std::string>& args, int before, int after) {
        const Snapshot start = Take();
        const std::vector<Point> points = CallsOf(args);
        if (states_.size() <= static_cast<std::size_t>(after)) states_.push_back(testing::ReadBytes(rom_));
        ASSERT_EQ(StateNow(), after);
        ASSERT_FALSE(points.empty());
        bool flipped = false;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const std::string where = "killed at " + points[i].call + " #" + std::to_string(points[i].occurrence) +
                                      " (call " + std::to_string(i + 1) + " of " + std::to_string(points.size()) + ")";
            Put(start);
            const int status = RunWith(args, points[i], "signal=SIGKILL");
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << where << ": not killed";
            const Snapshot killed = Take();

            const bool traced = RecoverIfInterrupted(rom_, options_).kind != JournalAction::Kind::None;
            const int recovered = StateNow();
            EXPECT_TRUE(recovered == before || recovered == after) << where << ": state " << recovered;
            EXPECT_FALSE(flipped && recovered == before) << where << ": back to before after a later call gave after";
            flipped = flipped || recovered == after;
            ExpectWalkFrom(recovered, where + ", recovered");

            // Where recovery found the operation in flight, an undo at once
            // ends it and nothing more: state 1 first.
            Put(killed);
            const std::vector<int> atOnce = Walk();
            EXPECT_TRUE(WalkFits(atOnce, traced ? 2 : recovered))
                << where << ", undone at once: went through " << ::testing::PrintToString(atOnce);
        }
        EXPECT_TRUE(flipped) << "no kill point left the operation done";
    }

    testing::TempDir dir_;
    std::optional<std::string> savedHome_;
    JournalOptions options_;
    fs::path rom_, data_, second_ = dir_ / "second.bin";
    std::vector<Bytes> states_;  // before the older import, before this one, after it
};

TEST_P(CrashTest, AWriteKilledAtAnyCallIsRolledBackOrKept) {
    CrashEveryCall(WriteArgs(), 1, 2);
}

TEST_P(CrashTest, AnUndoKilledAtAnyCallIsFinishedOrNotBegun) {
    ASSERT_EQ(RunProgram(WriteArgs()), 0);
    states_.push_back(testing::ReadBytes(rom_));
    // The undo goes from state 2 to state 1.
    CrashEveryCall(UndoArgs(), 2, 1);
}

TEST_P(CrashTest, AWriteFailingAtAnyCallLeavesTheFileAsItWasOrDone) {
    const Snapshot start = Take();
    const std::vector<Point> points = CallsOf(WriteArgs());
    states_.push_back(testing::ReadBytes(rom_));
    for (const Point& p : points) {
        const std::string where = "EIO at " + p.call + " #" + std::to_string(p.occurrence);
        Put(start);
        const int status = RunWith(WriteArgs(), p, "error=EIO");
        ASSERT_TRUE(WIFEXITED(status)) << where;
        // Reported done means done; reported failed means untouched, at once.
        EXPECT_EQ(StateNow(), WEXITSTATUS(status) == 0 ? 2 : 1) << where;
        ExpectWalkFrom(StateNow(), where);
    }
}

INSTANTIATE_TEST_SUITE_P(Writes, CrashTest,
                         ::testing::Values(Scenario{"InPlace", 0x400, 0x10, 0x20, 0x40, 0x80, false},
                                           Scenario{"GrowingTheFile", 0x400, 0x100, 0x3F0, 0x20, 0x100, false},
                                           Scenario{"PastTheEndWithAGap", 0x400, 0x0, 0x800, 0x10, 0x40, false},
                                           Scenario{"OverTheBudget", 0x400, 0x10, 0x20, 0x80, 0x80, true},
                                           Scenario{"TwoRangesOneGrowing", 0x400, 0x10, 0x20, 0x40, 0x30, false,
                                                    0x3F8, 0x40}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace korvane

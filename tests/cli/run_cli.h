// Runs the korvane-cli binary itself and captures what it prints.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace korvane::testing {

struct CliResult {
    int status = -1;  // exit status
    std::string out;  // standard output
    std::string err;  // standard error
    long maxResidentKiB = 0;  // the most memory it held at once (ru_maxrss)
    bool timedOut = false;    // killed by the timeout
};

inline std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// timeoutSeconds, when not 0, ends a run that hangs (SIGALRM outlives exec).
inline CliResult RunCli(const std::vector<std::string>& args, unsigned timeoutSeconds = 0) {
    // Standard error goes to a file so that a full pipe can never block.
    char errName[] = "/tmp/korvane-cli-err-XXXXXX";
    const int errFd = ::mkstemp(errName);
    int outPipe[2];
    if (errFd < 0 || ::pipe(outPipe) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errFd, STDERR_FILENO);
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        if (timeoutSeconds != 0) ::alarm(timeoutSeconds);
        std::vector<char*> argv;
        std::string program = KORVANE_CLI_PATH;
        argv.push_back(program.data());
        std::vector<std::string> copies = args;
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    CliResult result;
    result.out = ReadAll(outPipe[0]);
    ::close(outPipe[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.timedOut = WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM;
    result.maxResidentKiB = usage.ru_maxrss;
    ::lseek(errFd, 0, SEEK_SET);
    result.err = ReadAll(errFd);
    ::close(errFd);
    ::unlink(errName);
    return result;
}

// Runs korvane-cli with args under strace, which kills it with SIGKILL on
// entering the occurrence-th call of the named system call; its output goes
// to /dev/null. Returns the wait status.
inline int RunCliKilledAt(const std::string& call, int occurrence, const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call, "-e",
                                    "inject=" + call + ":signal=SIGKILL:when=" + std::to_string(occurrence),
                                    KORVANE_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv{const_cast<char*>("strace")};
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execvp("strace", argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

}  // namespace korvane::testing

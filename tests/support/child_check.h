// Runs a check in a forked child, so that what the check changes about its
// process (privileges, limits) stays there. The result is the check's text
// ("" when all is well), "error: ..." for an exception, or "refused" when
// prepare failed; a child that ends abnormally adds a note.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <string>

namespace korvane::testing {

// prepare runs first in the child and returns "" or why it could not.
inline std::string InChild(const std::function<std::string()>& prepare, const std::function<std::string()>& check) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        std::string result = prepare();
        if (result.empty()) {
            try {
                result = check();
            } catch (const std::exception& e) {
                result = std::string("error: ") + e.what();
            }
        }
        if (::write(pipeFds[1], result.data(), result.size()) < 0) ::_exit(2);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string result;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) result.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) result += " (the child ended abnormally)";
    return result;
}

}  // namespace korvane::testing

// Runs a check in a child process whose address space may grow by a few
// megabytes only, so that a reader which allocates what a file claims,
// rather than what it needs, fails there.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <fstream>
#include <functional>
#include <string>

#include "support/child_check.h"

#if defined(__SANITIZE_ADDRESS__)
#define KORVANE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVANE_ADDRESS_SANITIZER 1
#endif
#endif

namespace korvane::testing {

// The address sanitizer reserves far more address space than any limit leaves.
#ifdef KORVANE_ADDRESS_SANITIZER
inline constexpr bool kCanLimitMemory = false;
#else
inline constexpr bool kCanLimitMemory = true;
#endif

// The check's result ("" when all is well, else what went wrong), or a note
// that the child ended otherwise. An exception counts as what went wrong.
inline std::string WithinMemory(std::uint64_t extraBytes, const std::function<std::string()>& check) {
    return InChild(
        [extraBytes] {
            long pages = 0;
            std::ifstream("/proc/self/statm") >> pages;
            const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + extraBytes;
            const rlimit limit{room, room};
            return ::setrlimit(RLIMIT_AS, &limit) == 0 ? std::string() : std::string("cannot limit the memory");
        },
        check);
}

}  // namespace korvane::testing

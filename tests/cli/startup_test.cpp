// What a korvane-cli run costs before it does anything.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "run_cli.h"

namespace korvane::testing {
namespace {

// Each shared library costs every run its loading, relocation and page
// faults. The C++ runtime is linked in (src/cli/CMakeLists.txt), so nothing
// else should bring one in along the way, as std::lround once brought in the
// maths library.
TEST(CliStartUp, LoadsNoSharedLibraryButTheCLibrary) {
#if !defined(KORVANE_CLI_RUNTIME_LINKED_IN) || !defined(__GLIBC__)
    GTEST_SKIP() << "this build loads the C++ runtime, or the loader lists no libraries";
#else
    // The loader then lists the libraries it loaded instead of running main.
    ::setenv("LD_TRACE_LOADED_OBJECTS", "1", 1);
    const CliResult r = RunCli({});
    ::unsetenv("LD_TRACE_LOADED_OBJECTS");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> libraries;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        if (name.empty() || name.starts_with("linux-vdso") || name.find("ld-linux") != std::string::npos) continue;
        libraries.push_back(name);
    }
    EXPECT_EQ(libraries, std::vector<std::string>{"libc.so.6"}) << r.out;
#endif
}

}  // namespace
}  // namespace korvane::testing

// Every test program keeps the undo journals of the ROM files it writes, and
// so do the programs it starts, in a folder of its own that goes at its end,
// never in the user's state folder.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct StateHome {
    StateHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvane-state-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;
        folder = pattern;
        ::setenv("XDG_STATE_HOME", folder.c_str(), 1);
    }
    ~StateHome() {
        if (folder.empty() || ::getpid() != owner) return;
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::string folder;
    pid_t owner = ::getpid();
} stateHome;

}  // namespace

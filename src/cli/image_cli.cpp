#include "cli/cli_common.h"

namespace korvane::cli {

void RegisterImageCommands(CLI::App&, Action&) {}

}  // namespace korvane::cli

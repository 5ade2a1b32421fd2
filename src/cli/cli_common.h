#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>

namespace korvane::cli {

// What a subcommand does once the command line has been parsed.
using Action = std::function<void()>;

// Hexadecimal text as the window takes it, with an optional 0x or $ in front.
std::string StripHexPrefix(const std::string& text);

// Each registers its subcommands; a parsed subcommand stores its work in action.
void RegisterLzCommands(CLI::App& app, Action& action);
void RegisterImageCommands(CLI::App& app, Action& action);

}  // namespace korvane::cli

// The command-line parser, without the start-up cost of <iostream>.
//
// The parser's headers include <iostream>, whose static object in each
// translation unit builds the standard streams and the classic locale at
// start: a seventh of a short run, for streams that only the help and the
// usage errors print to. Here its declarations are made by hand and the
// header itself is skipped, so whatever prints to std::cout or std::cerr
// must hold a std::ios_base::Init while it does (main does, around
// CLI::App::exit).
#pragma once

#include <istream>
#include <ostream>

#if defined(__GLIBCXX__) && !defined(_GLIBCXX_IOSTREAM)
#define _GLIBCXX_IOSTREAM 1
namespace std {
extern istream cin;
extern ostream cout;
extern ostream cerr;
extern ostream clog;
}  // namespace std
#endif

#include <CLI/CLI.hpp>

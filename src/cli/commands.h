#pragma once

// The command-line program's commands, callable with any output streams so
// tests can run them in-process.

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra::cli {

// Runs kelvra-cli with the given arguments (argv[0] is the program name).
// Returns the exit code: 0 success, 2 bad input (one line on err), 130
// stopped by SIGINT or SIGTERM (see interrupt.h).
int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// The command a mistyped word most likely meant: one that begins with the
// word, else the nearest by edit distance when it is close; empty when none is.
std::string NearestCommand(std::string_view word, const std::vector<std::string>& commands);

}  // namespace kelvra::cli

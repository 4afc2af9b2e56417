#pragma once

// The command-line program's commands, callable with any output streams so
// tests can run them in-process.

#include <iosfwd>

namespace kelvra::cli {

// Runs kelvra-cli with the given arguments (argv[0] is the program name).
// Returns the exit code: 0 success, 2 bad input (one line on err).
int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace kelvra::cli

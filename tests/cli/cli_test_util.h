#pragma once

// Runs kelvra-cli in-process for the command-line tests.

#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"

namespace kelvra::cli::testing {

struct CliRun {
  int code;
  std::string out, err;
};

// Runs the program with the given arguments (without the program name).
inline CliRun Cli(std::vector<std::string> args) {
  args.insert(args.begin(), "kelvra-cli");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  const int code = RunCli(static_cast<int>(argv.size()), argv.data(), out, err);
  return {code, out.str(), err.str()};
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace kelvra::cli::testing

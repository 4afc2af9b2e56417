#pragma once

// Lines of the Hub engine protocol: `command name=value name="a value" flag`.
// A value holding a blank, a "=" or nothing is quoted with double quotes; a
// bare word after the command is a flag. Lines come from another program, so
// the reader checks everything and reports what it refuses with the column.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra {

// Longest line either side accepts (a position with a long move list fits
// easily); a longer line is refused, never cut.
inline constexpr std::size_t kMaxHubLine = 64 * 1024;

struct THubArg {
  std::string name;
  std::string value;
  bool flag = false;  // a bare word without "="
};

struct THubLine {
  std::string command;
  std::vector<THubArg> args;

  // The value of the first argument of that name; nullptr when absent.
  const std::string* Find(std::string_view name) const;
  // True when the name appears, as a flag or with a value.
  bool Has(std::string_view name) const;
  THubLine& Add(std::string name, std::string value);
  THubLine& AddFlag(std::string name);
};

struct THubParse {
  std::optional<THubLine> line;  // set when the line was read
  std::string error;             // else what is wrong
  std::size_t column = 0;        // 1-based column of the fault
};

// Reads one line (without its line end; a trailing carriage return is
// dropped). An empty or blank line is an error ("empty line").
THubParse ParseHubLine(std::string_view text);

// The line as text, values quoted where needed (no line end).
std::string FormatHubLine(const THubLine& line);

// The words of a line of the early line-based form: runs of non-blank
// characters (no quoting there).
std::vector<std::string> HubWords(std::string_view text);

}  // namespace kelvra

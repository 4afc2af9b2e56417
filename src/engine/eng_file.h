#pragma once

// Parameter files (.eng): 8-bit text, lines ended by CR LF.
//
//   line 1          the name of the parameter set (the whole line)
//   pattern line    three hexadecimal masks w b k (up to 16 digits), then the
//                   four stage values in decimal
//   parameter line  "." and the four stage values of the next parameter index
//
// Every line after the first is cut at its first ";" (the rest is a comment)
// and stripped of surrounding blanks; tokens are separated by blanks. The
// writer puts every pattern first, then the 64 parameter lines, each with a
// "; <index>.<name>" comment.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/eval.h"

namespace kelvra {

// Names written into the comments of the parameter lines ("" from 22 on).
extern const std::array<std::string_view, kParamCount> kParamNames;

// Outcome of reading a parameter file.
struct TEngReadStatus {
  bool found = false;  // false: no such file; the record was left unchanged
  int error_line =
      0;              // line of the first error (1-based); 0 with an error: the file was unreadable
  std::string error;  // empty when the whole file was read
  bool ok() const { return found && error.empty(); }
};

// Reads a parameter file into f and derives its tables. A missing file leaves
// f unchanged. A malformed line (a bad or out-of-range number, a wrong number
// of fields, a mask over 16 digits, a blank line, a 65th parameter line) stops
// the reading: what came before it is kept and the tables are derived from it.
// An empty name becomes the file name without folder and extension.
TEngReadStatus ReadEngine(const std::filesystem::path& path, TEvalFuncNew& f);

// The text of a parameter file for f.
std::string EngineFileText(const TEvalFuncNew& f);

// Writes f as a parameter file through a temporary file that replaces the old
// one only once it is complete. False when the file could not be written (the
// old file is then untouched).
bool WriteEngine(const std::filesystem::path& path, const TEvalFuncNew& f);

}  // namespace kelvra

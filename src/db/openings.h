#pragma once

// Databases of start positions for engine matches: each game is a line of
// random legal moves from the type's start position, and no two games end
// in the same position.

#include <cstdint>
#include <string>

namespace kelvra {

struct TOpeningsOptions {
  std::uint8_t type = 0;
  int plies = 4;    // half-moves of each opening
  int count = 100;  // openings wanted
  std::uint32_t seed = 1;
};

struct TOpeningsResult {
  bool ok = false;
  int written = 0;  // may be below count when the type has fewer distinct openings
  std::string error;
};

// Writes the database at `path` (replacing one of that name only when the
// new one is complete).
TOpeningsResult MakeOpeningsDatabase(const std::string& path, const TOpeningsOptions& options);

}  // namespace kelvra

#pragma once

// Databases of start positions for engine matches: each game is a line of
// random legal moves from the type's start position, and no two games end
// in the same position.

#include <cstdint>
#include <string>
#include <vector>

#include "db/db_list.h"
#include "rules/board.h"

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

// The type's start position with one man moved: for every man, in square
// order, and every empty square, in square order, that is not on that man's
// promotion row, the position with the man moved there (White to move).
// On the 8 x 8 board of Russian draughts that is 24 men x 8 squares = 192.
std::vector<TBoard> ShiftedStartPositions(std::uint8_t type);

struct TShiftedStartsResult : TToolResult {
  int written = 0;
};
// Appends a game without moves for each of ShiftedStartPositions(type) to
// the open database through its normal append path, then saves its names.
// Cancel stops after the game being written.
TShiftedStartsResult AppendShiftedStarts(TKelvraDB& db, std::uint8_t type,
                                         const TDbProgress& progress = {});

}  // namespace kelvra

#pragma once

// Probing the endgame databases: the exact value of positions with few
// pieces, read from one file per material slice and kept in a cache of file
// slots. Positions are given with the side to move as White (callers mirror
// a position with Black to move first).

#include <cstdint>

#include "rules/bitboard64.h"

namespace kelvra {

// The cache of loaded files, the men table and the hit counters of one
// engine. Not yet able to read files: every probe finds nothing.
class TEndgameDb {
 public:
  TEndgameDb() = default;
  TEndgameDb(const TEndgameDb&) = delete;
  TEndgameDb& operator=(const TEndgameDb&) = delete;
};

// Looks the position up. level is the ply in the search (1 for a root
// check); root_class_w/root_class_b are the root's material classes (0 for
// none). On true, score is exact: -2000 when White has no pieces, +/-1500
// for a database win/loss, 2001 - v / v - 2001 for a win/loss in v plies,
// 0 for a draw.
bool EdbProbe(TEndgameDb& db, const TBitBoard64& pos, std::uint8_t type, std::uint8_t level,
              std::int32_t root_class_w, std::int32_t root_class_b, std::int16_t& score);

// The material signature of the position, or 0 when a side has more pieces
// than the board's limit.
std::int32_t EdbMaterialClass(TEndgameDb& db, const TBitBoard64& pos, std::uint8_t type);

}  // namespace kelvra

#pragma once

// The engine's book moves: when the opening book applies to the current
// position, the engine plays one of its first entries instead of searching.

#include <cstdint>
#include <memory>
#include <random>

#include "engine/book.h"
#include "play/engine_driver.h"

namespace kelvra {

struct TBookSettings {
  int level = 2;        // 0 "Best", 1 "Good", 2 "Normal"
  int max_moves = 15;   // the book is consulted up to this move number
  int min_pieces = 12;  // and only with at least this many pieces on the board
};

// How many leading entries of the book order the engine chooses among.
int BookCandidates(const TOpenMoves& list, int level);

// The half-move number of the move to be made in the game's current
// position, as the move numbers count it.
int CurrentPly(const TGame& game);

// A hook for the engine driver that looks the position up in the book and
// picks uniformly among the candidates of the level. The book must stay
// open and unchanged while the engine runs; `shown` (when given) receives the
// book moves of every position looked up.
TBookHook MakeBookHook(const TBook& book, const TBookSettings& settings, std::uint32_t seed,
                       TOpenMoves* shown = nullptr);

}  // namespace kelvra

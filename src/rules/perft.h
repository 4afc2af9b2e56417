#pragma once

// Leaf counts of the legal move tree, the standard check of a move generator.

#include <cstdint>

#include "rules/board.h"

namespace kelvra {

struct PerftOptions {
  bool unique = false;  // drop captures that lead to the same position (removedoublemovesnew)
};

// Number of leaves of the legal move tree of the cell generator at the depth.
// Depth 0 counts the position itself.
std::uint64_t Perft(const TBoard& board, bool black_to_move, int depth, std::uint8_t type,
                    PerftOptions options = {});

// The same below one root move: the root's legal moves (square indices, in
// generation order, duplicates dropped when unique) with their leaf counts.
struct PerftDivideEntry {
  TMove move;
  std::uint64_t nodes = 0;
};
std::vector<PerftDivideEntry> PerftDivide(const TBoard& board, bool black_to_move, int depth,
                                          std::uint8_t type, PerftOptions options = {});

}  // namespace kelvra

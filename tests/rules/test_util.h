#pragma once

// Small helpers for rules tests: positions and moves written with file/row
// names (a1 = square 1, files from White's left) on any board size.

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rules/board.h"
#include "rules/movegen.h"

namespace kelvra::testing {

inline int Sq(std::uint8_t type, std::string_view name) {
  const int col = name[0] - 'a';
  const int row = std::stoi(std::string(name.substr(1))) - 1;
  return row * SquaresPerRow(type) + col / 2 + 1;
}

inline std::string Name(std::uint8_t type, int square) {
  const int per_row = SquaresPerRow(type);
  const int row = (square - 1) / per_row;
  const int col = 2 * ((square - 1) % per_row) + row % 2;
  return std::string(1, static_cast<char>('a' + col)) + std::to_string(row + 1);
}

inline TBoard Pos(std::uint8_t type,
                  std::initializer_list<std::pair<std::string_view, int>> pieces) {
  TBoard board;
  for (const auto& [name, code] : pieces) board[Sq(type, name)] = static_cast<std::int8_t>(code);
  return board;
}

// "c3-d4" for a plain move, "c3:e5:g7" (start and landing squares) for a capture.
inline std::string Path(std::uint8_t type, const TMove& m) {
  if (m.lt == 0) return Name(type, m.mv[0]) + "-" + Name(type, m.mv[1]);
  std::string text = Name(type, m.mv[0]);
  for (int i = 1; i <= m.lt; ++i) text += ":" + Name(type, m.mv[static_cast<std::size_t>(2 * i)]);
  return text;
}

inline std::vector<std::string> Paths(std::uint8_t type, const TMoveList& moves) {
  std::vector<std::string> paths;
  for (const auto& m : moves) paths.push_back(Path(type, m));
  return paths;
}

inline std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Legal moves of a position as sorted paths.
inline std::vector<std::string> LegalPaths(std::uint8_t type, const TBoard& board,
                                           bool black = false) {
  TMoveList moves;
  GenerateMoves(board, black, moves, type);
  return Sorted(Paths(type, moves));
}

}  // namespace kelvra::testing

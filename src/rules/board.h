#pragma once

// The two square-array forms of a position and the move record.

#include <array>
#include <cstdint>
#include <vector>

#include "rules/game_types.h"

namespace kelvra {

// The form kept in game records: one piece code per playable square.
// Squares are numbered 1..72; operator[] takes that number. Squares above
// the board's N stay 0. 76 bytes, the stored size.
struct TBoard {
  std::array<std::int8_t, kMaxSquares> b{};  // b[s - 1] holds square s
  std::array<std::uint8_t, 2> nmpiece{};     // Frisian: square of the king of the latest
                                             // run of plain moves, per side; 0 = none
  std::array<std::uint8_t, 2> nmcount{};     // Frisian: length of that run

  std::int8_t& operator[](int square) { return b[static_cast<std::size_t>(square - 1)]; }
  std::int8_t operator[](int square) const { return b[static_cast<std::size_t>(square - 1)]; }
  friend bool operator==(const TBoard&, const TBoard&) = default;
};
static_assert(sizeof(TBoard) == 76);

// The form moves are generated on: the 92-cell array with guard cells
// (value kGuard) around the board, so every step is a constant difference.
struct TCellBoard {
  std::array<std::int8_t, kCellCount> c{};
  std::array<std::uint8_t, 2> nmpiece{};  // as in TBoard, but cell indices
  std::array<std::uint8_t, 2> nmcount{};
  friend bool operator==(const TCellBoard&, const TCellBoard&) = default;
};
static_assert(sizeof(TCellBoard) == 96);

// Largest number of jumps a move record can hold: mv has 52 bytes, a capture
// of n jumps uses bytes 0..2n.
inline constexpr int kMaxJumps = 25;

// A move: an entry of a legal move list and a node of a game's move tree.
// mv[0] is the start; a plain move has its destination in mv[1]; a capture of
// lt pieces has, for i = 1..lt, the i-th jumped piece in mv[2i-1] and the
// landing square after it in mv[2i]. Positions are cell indices inside the
// cell generator and square indices 1..N everywhere else.
struct TMove {
  std::uint16_t comm = 0;   // annotation signs of a tree node
  std::int32_t parent = 0;  // tree: slot of the previous half-move
  bool main = false;        // tree: main continuation of its parent
  bool free = false;        // tree: unused slot
  std::uint8_t flags = 0;   // notation flags, set by GenerateMoves
  std::uint8_t lt = 0;      // pieces captured; 0 for a plain move
  std::array<std::uint8_t, 52> mv{};

  std::uint8_t Start() const { return mv[0]; }
  // Final square: the last landing square of a capture, else mv[1].
  std::uint8_t Destination() const { return lt ? mv[2 * lt] : mv[1]; }
  friend bool operator==(const TMove&, const TMove&) = default;
};
static_assert(sizeof(TMove) == 64);

// Notation flag bits of a generated move.
inline constexpr std::uint8_t kFlagOnlyFromStart = 1;  // only legal move from its start
inline constexpr std::uint8_t kFlagOnlyToDest = 2;     // only legal move to its destination
inline constexpr std::uint8_t kFlagHidden = 4;         // hidden in extra-short notation
inline constexpr std::uint8_t kFlagHidden2 = 8;        // hidden in extra-short notation too
inline constexpr std::uint8_t kFlagFullForm = 16;      // short form would be ambiguous

// A legal move list in generation order. The order is part of the interface:
// the place of a move (index + 1) is what books and the root move order store.
// A vector so that every legal move fits, however many there are; callers that
// generate repeatedly reuse one list so nothing is allocated per node.
using TMoveList = std::vector<TMove>;

// Start position of a type: the board of a new game.
TBoard StartPosition(std::uint8_t type);

}  // namespace kelvra

#pragma once

// The opening-tree grid beside the board without a display: which move a
// row plays, the colour class of a row, and the sign menu that writes signs
// and evaluations into the book for the position after a row's move.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/book.h"
#include "rules/board.h"

namespace kelvra {

// The legal move of a book entry (its place in the legal-move list after
// duplicates are removed), or nothing when the list has no such place.
std::optional<TMove> BookEntryMove(const TOpenMoveEntry& entry, const TBoard& board, TDColor side,
                                   std::uint8_t type, bool pool_chess_notation = false);

// The book key of the position an entry's move leads to.
std::optional<TPackedBoardNew> BookEntryKey(const TOpenMoveEntry& entry, const TBoard& board,
                                            TDColor side, std::uint8_t type,
                                            bool pool_chess_notation = false);

// One item of the grid's sign menu: an annotation code, or an evaluation
// stored for the position after the move (from its side to move's view, so
// "+" good for the mover is a negative value there).
struct TBookMark {
  std::string_view text;
  bool is_sign = true;
  int value = 0;
};
inline constexpr std::array<TBookMark, 12> kBookMarks = {{{"!!", true, 1},
                                                          {"!", true, 2},
                                                          {"!?", true, 3},
                                                          {"?!", true, 5},
                                                          {"?", true, 6},
                                                          {"??", true, 7},
                                                          {" ", true, 4},
                                                          {"+", false, -100},
                                                          {">", false, -50},
                                                          {"=", false, 0},
                                                          {"<", false, 50},
                                                          {" -", false, 100}}};

// Writes a mark for the position after the entry's move (inserting the
// position when the book lacks it). False when the book is closed, the
// entry names no move or the file could not be written.
bool ApplyBookMark(TBook& book, const TBookMark& mark, const TOpenMoveEntry& entry,
                   const TBoard& board, TDColor side, std::uint8_t type,
                   bool pool_chess_notation = false);

// "Add on click": an entry not in the book (class 0) or without a sign gets
// the blank sign, so the move enters the book. True when it wrote.
bool AddOnClick(TBook& book, const TOpenMoveEntry& entry, const TBoard& board, TDColor side,
                std::uint8_t type, bool pool_chess_notation = false);

}  // namespace kelvra

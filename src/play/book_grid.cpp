#include "play/book_grid.h"

#include "play/board_input.h"
#include "rules/movegen.h"

namespace kelvra {

std::optional<TMove> BookEntryMove(const TOpenMoveEntry& entry, const TBoard& board, TDColor side,
                                   std::uint8_t type, bool pool_chess_notation) {
  const TMoveList legal = UserMoves(board, side == black, type, pool_chess_notation);
  if (entry.num >= legal.size()) return std::nullopt;
  return legal[entry.num];
}

std::optional<TPackedBoardNew> BookEntryKey(const TOpenMoveEntry& entry, const TBoard& board,
                                            TDColor side, std::uint8_t type,
                                            bool pool_chess_notation) {
  const std::optional<TMove> move = BookEntryMove(entry, board, side, type, pool_chess_notation);
  if (!move) return std::nullopt;
  TBoard next = board;
  MakeMove(*move, next, type);
  return BookKey(next, side == white ? black : white, type);
}

bool ApplyBookMark(TBook& book, const TBookMark& mark, const TOpenMoveEntry& entry,
                   const TBoard& board, TDColor side, std::uint8_t type, bool pool_chess_notation) {
  if (!book.IsOpen()) return false;
  const auto key = BookEntryKey(entry, board, side, type, pool_chess_notation);
  if (!key) return false;
  return mark.is_sign ? book.SetSign(*key, static_cast<std::uint8_t>(mark.value))
                      : book.SetEval(*key, static_cast<std::int16_t>(mark.value));
}

bool AddOnClick(TBook& book, const TOpenMoveEntry& entry, const TBoard& board, TDColor side,
                std::uint8_t type, bool pool_chess_notation) {
  // An entry in the book already has its sign; the blank sign only enters new moves.
  if (entry.col != 0) return false;
  return ApplyBookMark(book, kBookMarks[6], entry, board, side, type, pool_chess_notation);
}

}  // namespace kelvra

/*
 * Decides draws by replaying one line of the move tree. The parent chain of a node is walked back
 * to the first move and reversed, then each move is made in turn on a copy of the start board.
 * RepetitionCount compares the final board with earlier boards reached with the same side to move.
 * KingMoveRun counts the trailing king moves without a capture. IsDrawByRule applies the per-type
 * limits to both.
 */
#include "game/draw_rules.h"

#include <algorithm>

#include "rules/movegen.h"

namespace kelvra {
namespace {

// Slot 0 is the root before the first move, so here it never counts as used and ends every parent
// walk.
bool UsedSlot(const TGame& game, int node) {
  return node > 0 && static_cast<std::size_t>(node) < game.Moves.size() &&
         !game.Moves[static_cast<std::size_t>(node)].free;
}

// Slots from the first move of the line to `node`; a broken or cyclic parent
// chain ends the walk.
std::vector<int> PathTo(const TGame& game, int node) {
  std::vector<int> path;
  for (int n = node; UsedSlot(game, n) && path.size() < game.Moves.size();
       n = game.Moves[static_cast<std::size_t>(n)].parent)
    path.push_back(n);
  std::reverse(path.begin(), path.end());
  return path;
}

bool SamePosition(const TBoard& a, const TBoard& b) {
  // Only the piece arrays are compared; the side to move is settled by the caller choosing boards
  // of the same parity.
  return a.b == b.b;
}

}  // namespace

int RepetitionCount(const TGame& game, int node) {
  const auto path = PathTo(game, node);
  const auto type = game.Header.TypeOfGame;
  std::vector<TBoard> boards;
  boards.reserve(path.size() + 1);
  boards.push_back(UnpackBoard(game.StartBoard));
  for (int n : path) {
    TBoard next = boards.back();
    MakeMove(game.Moves[static_cast<std::size_t>(n)], next, type);
    boards.push_back(next);
  }
  // Positions an even number of half-moves apart have the same side to move.
  const std::size_t last = boards.size() - 1;
  int count = 1;
  // Example: after 5 moves last is 5, so boards 1 and 3 are compared with board 5; the start board
  // 0 only takes part when last is even.
  for (std::size_t i = last % 2; i < last; i += 2)
    if (SamePosition(boards[i], boards[last])) ++count;
  return count;
}

int KingMoveRun(const TGame& game, int node) {
  const auto path = PathTo(game, node);
  const auto type = game.Header.TypeOfGame;
  TBoard board = UnpackBoard(game.StartBoard);
  int run = 0;
  for (int n : path) {
    const TMove& m = game.Moves[static_cast<std::size_t>(n)];
    const int start = m.Start();
    // The piece is looked up before MakeMove moves it; lt 0 marks a move without captures, and any
    // capture resets the run to 0.
    const bool king = start >= 1 && start <= kMaxSquares &&
                      (board[start] == kWhiteKing || board[start] == kBlackKing);
    run = (m.lt == 0 && king) ? run + 1 : 0;
    MakeMove(m, board, type);
  }
  return run;
}

bool IsDrawByRule(const TGame& game, int node) {
  const auto type = game.Header.TypeOfGame;
  if (RepetitionCount(game, node) >= (type == kItalian ? 4 : 3)) return true;
  const int run = KingMoveRun(game, node);
  const int limit = type == kEnglish ? 100 : type == kItalian ? 80 : 40;
  if (run >= limit) return true;
  // The Frisian piece test needs the final board, so the line is replayed once more before
  // counting pieces.
  if (type == kFrisian && run >= 14) {
    TBoard board = UnpackBoard(game.StartBoard);
    for (int n : PathTo(game, node)) MakeMove(game.Moves[static_cast<std::size_t>(n)], board, type);
    const TPieceCount c = CountPieces(board);
    const bool w2b1 = c.WhiteKings == 2 && c.WhiteMen == 0 && c.BlackKings == 1 && c.BlackMen == 0;
    const bool b2w1 = c.BlackKings == 2 && c.BlackMen == 0 && c.WhiteKings == 1 && c.WhiteMen == 0;
    if (w2b1 || b2w1) return true;
  }
  return false;
}

}  // namespace kelvra

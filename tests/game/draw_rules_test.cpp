/*
 * Checks the draw rules on small king endings whose start board is packed into an otherwise
 * cleared game. The tests cover when a repeated position draws (third occurrence, fourth in
 * Italian), how long a run of king moves must be to draw for each type, that a man move restarts
 * that run, and the Frisian rule for two kings against one. The helpers append moves to one line
 * with AddMove. Shuffle returns to the start position every four half-moves, and
 * WalkWithoutRepeats never repeats a position, so only the run can cause a draw.
 */
#include "game/draw_rules.h"

#include <gtest/gtest.h>

#include <set>

#include "rules/movegen.h"

namespace kelvra {
namespace {

// Builds a plain move with mv[0] as the from square and mv[1] as the to square, leaving every
// other field at its default.
TMove Step(int from, int to) {
  TMove m;
  m.mv[0] = static_cast<std::uint8_t>(from);
  m.mv[1] = static_cast<std::uint8_t>(to);
  return m;
}

// The board starts empty, and each listed square is given its piece code before the board is
// packed into StartBoard.
TGame GameFrom(std::uint8_t type, std::initializer_list<std::pair<int, std::int8_t>> pieces) {
  TGame game;
  ClearGame(game, type);
  TBoard board;
  for (auto [square, piece] : pieces) board[square] = piece;
  game.StartBoard = PackBoard(board);
  return game;
}

// Appends `count` half-moves: White shuffles a-b, Black c-d (a cycle of four).
int Shuffle(TGame& game, int node, int count, int a, int b, int c, int d) {
  // The order White a-b, Black c-d, White b-a, Black d-c puts every piece back, so the start
  // position recurs after each fourth half-move.
  const TMove cycle[4] = {Step(a, b), Step(c, d), Step(b, a), Step(d, c)};
  // Each new move hangs below the one before, so the moves form a single line. A failed AddMove
  // returns 0, which the tests check.
  for (int i = 0; i < count; ++i) node = AddMove(game, cycle[i % 4], node, true);
  return node;
}

// Appends `count` plain moves that never lead back to a position seen before
// (a depth-first walk that backs out of dead ends), so only the run of king
// moves can make the game a draw. Returns 0 when no such walk exists.
int WalkWithoutRepeats(TGame& game, int node, int count) {
  const auto type = game.Header.TypeOfGame;
  using Key = std::pair<decltype(TBoard::b), bool>;
  // A position is keyed by its square array plus the side to move, so the same placement with the
  // other side to move counts as new.
  std::set<Key> seen;
  std::vector<TMove> line;
  auto dfs = [&](auto&& self, const TBoard& board, bool black) -> bool {
    // The walk is done once `count` moves are collected in `line`.
    if (static_cast<int>(line.size()) == count) return true;
    TMoveList moves;
    GenerateMoves(board, black, moves, type);
    for (const TMove& m : moves) {
      // Only moves whose lt is 0 are used.
      if (m.lt != 0) continue;
      TBoard next = board;
      MakeMove(m, next, type);
      // A position stays in `seen` after the walk backs out of it, so each one is tried at most
      // once and the search stays bounded.
      if (!seen.insert({next.b, !black}).second) continue;
      line.push_back(m);
      // The generic lambda takes itself as `self` so it can call itself recursively.
      if (self(self, next, !black)) return true;
      line.pop_back();
    }
    return false;
  };
  const TBoard start = UnpackBoard(game.StartBoard);
  // The start position is seeded with White (false) to move, so the walk can never come back to
  // it.
  seen.insert({start.b, false});
  if (!dfs(dfs, start, false)) return 0;
  // Moves reach the game only once a full line of `count` is found, so a failed search leaves the
  // game untouched.
  for (const TMove& m : line) node = AddMove(game, m, node, true);
  return node;
}

TEST(DrawRules, RepetitionNeedsThirdOccurrenceAndFourthInItalian) {
  struct Case {
    std::uint8_t type;
    int half_moves;  // 4 per return to the start position
    bool drawn;
  };
  // Four half-moves return to the start once, so 8 half-moves give a third occurrence and 12 a
  // fourth. Russian draws at the third occurrence, Italian only at the fourth.
  for (const Case c : {Case{kRussian, 4, false}, Case{kRussian, 8, true}, Case{kItalian, 8, false},
                       Case{kItalian, 12, true}}) {
    TGame game = GameFrom(c.type, {{29, kWhiteKing}, {4, kBlackKing}});
    const int node = Shuffle(game, 0, c.half_moves, 29, 25, 4, 8);
    ASSERT_NE(node, 0);
    // Count of occurrences, including the start position: for 8 half-moves, 1 + 8 / 4 = 3.
    EXPECT_EQ(RepetitionCount(game, node), 1 + c.half_moves / 4);
    EXPECT_EQ(IsDrawByRule(game, node), c.drawn) << int(c.type) << " " << c.half_moves;
  }
}

TEST(DrawRules, KingMoveRunLimitsByType) {
  struct Case {
    std::uint8_t type;
    int run;
    bool drawn;
  };
  // The limits shown are Russian 40, International 40, English 100 and Italian 80, each with the
  // run one short where a row is given.
  for (const Case c :
       {Case{kRussian, 39, false}, Case{kRussian, 40, true}, Case{kInternational, 40, true},
        Case{kEnglish, 99, false}, Case{kEnglish, 100, true}, Case{kItalian, 79, false},
        Case{kItalian, 80, true}}) {
    // International has 50 squares and the rest 32, so the white kings fill the top three squares
    // and the black kings squares 1 to 3.
    const int board_end = c.type == kInternational ? 50 : 32;
    TGame game = GameFrom(c.type, {{1, kBlackKing},
                                   {2, kBlackKing},
                                   {3, kBlackKing},
                                   {board_end, kWhiteKing},
                                   {board_end - 1, kWhiteKing},
                                   {board_end - 2, kWhiteKing}});
    const int node = WalkWithoutRepeats(game, 0, c.run);
    ASSERT_NE(node, 0);
    EXPECT_EQ(KingMoveRun(game, node), c.run);
    // Fewer than two occurrences shows the draw comes from the run and not from repetition.
    EXPECT_LT(RepetitionCount(game, node), 2);
    EXPECT_EQ(IsDrawByRule(game, node), c.drawn) << int(c.type) << " " << c.run;
  }
}

TEST(DrawRules, ManMoveBreaksTheRun) {
  TGame game = GameFrom(kRussian, {{29, kWhiteKing}, {4, kBlackKing}, {12, kBlackMan}});
  // Five half-moves end on White's 29-25, so Black is to move with the man on 12.
  int node = Shuffle(game, 0, 5, 29, 25, 4, 8);
  EXPECT_EQ(KingMoveRun(game, node), 5);
  node = AddMove(game, Step(12, 16), node, true);
  ASSERT_NE(node, 0);
  // The man move resets the run to 0, and the next king move starts it again at 1.
  EXPECT_EQ(KingMoveRun(game, node), 0);
  node = AddMove(game, Step(25, 22), node, true);
  EXPECT_EQ(KingMoveRun(game, node), 1);
}

TEST(DrawRules, FrisianTwoKingsAgainstOneAfterFourteen) {
  // Two kings against one draw after 14 moves in Frisian; 13 is not enough.
  for (int run : {13, 14}) {
    TGame game = GameFrom(kFrisian, {{46, kWhiteKing}, {50, kWhiteKing}, {5, kBlackKing}});
    const int node = WalkWithoutRepeats(game, 0, run);
    ASSERT_NE(node, 0);
    EXPECT_EQ(IsDrawByRule(game, node), run == 14);
  }
  // Two kings and a man against a king: the short rule does not apply.
  TGame game =
      GameFrom(kFrisian, {{46, kWhiteKing}, {50, kWhiteKing}, {30, kWhiteMan}, {5, kBlackKing}});
  // The extra white man means the short Frisian rule does not apply, so even 14 moves do not draw.
  EXPECT_FALSE(IsDrawByRule(game, WalkWithoutRepeats(game, 0, 14)));
}

}  // namespace
}  // namespace kelvra

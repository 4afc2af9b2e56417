// The move menu's commands on the game record: what each does, that no
// sequence of edits leaves a broken tree, and that a full record refuses a
// move without losing any.

#include "game/game_edit.h"

#include <gtest/gtest.h>

#include <random>

#include "game/notation.h"
#include "game/notation_layout.h"
#include "rules/movegen.h"
#include "test_games.h"

namespace kelvra {
namespace {

int Play(TGame& game, int parent, std::string_view text) {
  GoToMove(game, parent);
  const auto move = MatchMoveText(text, game.CurBoard, game.SideToMove == black, kRussian);
  EXPECT_TRUE(move.has_value()) << text;
  return move ? AddMove(game, *move, parent, true) : 0;
}

// 1.c3-d4 (a) f6-g5 (b) 2.g3-h4 (c), with the side line 1.e3-f4 (v) b6-a5 (w).
struct SmallGame {
  TGame game = testing::NewGame(kRussian);
  int a, b, c, v, w;
  SmallGame() {
    a = Play(game, 0, "c3-d4");
    b = Play(game, a, "f6-g5");
    c = Play(game, b, "g3-h4");
    v = Play(game, 0, "e3-f4");
    w = Play(game, v, "b6-a5");
    game.CommentsAft[static_cast<std::size_t>(b)] = "good";
    game.CommentsBef[static_cast<std::size_t>(w)] = "also";
    game.CommentsAft[0] = "start";
    game.Modified = false;
  }
  std::string Text(int node) {
    TNotationLayoutOptions o;
    return MoveWithSigns(game, node, o);
  }
};

TEST(MoveCommands, EachCommandOnTheCurrentMove) {
  SmallGame g;
  TGame& game = g.game;
  GoToMove(game, g.b);
  EXPECT_TRUE(ApplyMoveCommand(game, TMoveCommand::kMoveSign, 3));
  EXPECT_TRUE(ApplyMoveCommand(game, TMoveCommand::kPositionSign, 2));
  EXPECT_EQ(g.Text(g.b), "f6-g5!?+=");
  EXPECT_TRUE(game.Modified);
  ApplyMoveCommand(game, TMoveCommand::kToggleCross);
  EXPECT_EQ(g.Text(g.b), "f6-g5!? x");
  ApplyMoveCommand(game, TMoveCommand::kToggleCross);
  ApplyMoveCommand(game, TMoveCommand::kMoveSign, 0);
  EXPECT_EQ(g.Text(g.b), "f6-g5");
  EXPECT_FALSE(ApplyMoveCommand(game, TMoveCommand::kMoveSign, 7));  // not a menu entry

  ApplyMoveCommand(game, TMoveCommand::kAddDiagram);
  EXPECT_EQ(game.CommentsAft[static_cast<std::size_t>(g.b)], "good[#]");
  ApplyMoveCommand(game, TMoveCommand::kMarkViewingStart);
  EXPECT_EQ(game.Header.ShowFrom, g.b);
  ApplyMoveCommand(game, TMoveCommand::kHideExtraShort);
  EXPECT_EQ(game.Moves[static_cast<std::size_t>(g.b)].flags & 0x0F, kFlagHidden);
  ApplyMoveCommand(game, TMoveCommand::kShowExtraShort);
  EXPECT_EQ(game.Moves[static_cast<std::size_t>(g.b)].flags & 0x0F, 0);

  // Signs and line commands need a move; at the start they do nothing.
  GoToMove(game, 0);
  game.Modified = false;
  for (TMoveCommand c :
       {TMoveCommand::kMoveSign, TMoveCommand::kToggleCross, TMoveCommand::kPromoteLine,
        TMoveCommand::kDeleteLineAfterMove, TMoveCommand::kHideExtraShort})
    EXPECT_FALSE(ApplyMoveCommand(game, c, 1));
  EXPECT_FALSE(game.Modified);
  EXPECT_EQ(game.Moves[0].comm, 0);
}

TEST(MoveCommands, LineCommands) {
  {
    // Promote from inside the side line: its first move becomes main.
    SmallGame g;
    GoToMove(g.game, g.w);
    ApplyMoveCommand(g.game, TMoveCommand::kPromoteLine);
    EXPECT_EQ(GetChildren(g.game, 0).front(), g.v);
    EXPECT_EQ(MainLineLength(g.game), 2);
    EXPECT_EQ(g.game.CurMovPos, g.w);
  }
  {
    // Deleting the line after a move takes the move and goes to its parent.
    SmallGame g;
    GoToMove(g.game, g.b);
    ApplyMoveCommand(g.game, TMoveCommand::kDeleteLineAfterMove);
    EXPECT_EQ(g.game.CurMovPos, g.a);
    EXPECT_TRUE(g.game.Moves[static_cast<std::size_t>(g.c)].free);
    EXPECT_EQ(g.game.CurBoard, (GoToMove(g.game, g.a), g.game.CurBoard));
  }
  {
    // Removing the variations while standing in one: the current move goes
    // back to what remains (the start), and so does a viewing start there.
    SmallGame g;
    GoToMove(g.game, g.w);
    ApplyMoveCommand(g.game, TMoveCommand::kMarkViewingStart);
    ApplyMoveCommand(g.game, TMoveCommand::kClearVariations);
    EXPECT_TRUE(g.game.Moves[static_cast<std::size_t>(g.v)].free);
    EXPECT_EQ(g.game.CurMovPos, 0);
    EXPECT_EQ(g.game.CurBoard, StartPosition(kRussian));
    EXPECT_EQ(g.game.Header.ShowFrom, 0);
    EXPECT_EQ(MainLineLength(g.game), 3);
  }
  {
    SmallGame g;
    GoToMove(g.game, g.a);
    ApplyMoveCommand(g.game, TMoveCommand::kClearComments);
    EXPECT_EQ(g.game.CommentsAft[static_cast<std::size_t>(g.b)], "");
    EXPECT_EQ(g.game.CommentsBef[static_cast<std::size_t>(g.w)], "");
    EXPECT_EQ(g.game.CommentsAft[0], "start");
  }
}

// Random games edited by random commands and moves: the tree stays sound,
// every move stays legal, and the current node and board agree.
TEST(MoveCommands, RandomEditSequencesKeepTheTreeSound) {
  std::mt19937 rng(11);
  const TMoveCommand commands[] = {
      TMoveCommand::kMoveSign,         TMoveCommand::kPositionSign,
      TMoveCommand::kToggleCross,      TMoveCommand::kAddDiagram,
      TMoveCommand::kPromoteLine,      TMoveCommand::kDeleteLineAfterMove,
      TMoveCommand::kClearVariations,  TMoveCommand::kClearComments,
      TMoveCommand::kMarkViewingStart, TMoveCommand::kHideExtraShort};
  for (std::uint8_t type : {kRussian, kInternational, kItalian}) {
    for (int round = 0; round < 6; ++round) {
      TGame game = testing::RandomGame(type, 40, rng, true);
      TGameUi ui;
      ui.ask_new_move = [&rng](const TGame&, const std::vector<int>& c) {
        TNewMoveAnswer a;
        const int pick = static_cast<int>(rng() % 3);
        a.choice = pick == 0 ? TNewMoveAnswer::kReplace : TNewMoveAnswer::kNewVariation;
        a.selected = c[rng() % c.size()];
        return a;
      };
      for (int step = 0; step < 120; ++step) {
        std::vector<int> used;
        for (std::size_t s = 0; s < game.Moves.size(); ++s)
          if (!game.Moves[s].free) used.push_back(static_cast<int>(s));
        GoToMove(game, used[rng() % used.size()]);
        if (rng() % 3 == 0) {
          TMoveList legal;
          GenerateMoves(game.CurBoard, game.SideToMove == black, legal, type);
          if (legal.empty()) continue;
          const int n = AddMove(game, legal[rng() % legal.size()], game.CurMovPos, false, ui);
          if (n != 0) GoToMove(game, n);
          KeepNodesValid(game);
        } else {
          const TMoveCommand c = commands[rng() % std::size(commands)];
          ApplyMoveCommand(game, c, static_cast<int>(rng() % 7));
        }
        ASSERT_EQ(MoveTreeProblem(game), "") << "step " << step;
        ASSERT_FALSE(game.Moves[static_cast<std::size_t>(game.CurMovPos)].free);
        ASSERT_FALSE(game.Moves[static_cast<std::size_t>(game.Header.ShowFrom)].free);
        TGame replay = game;
        GoToMove(replay, game.CurMovPos);
        ASSERT_EQ(replay.CurBoard, game.CurBoard);
        ASSERT_FALSE(ValidateMoveTree(replay, true));
      }
    }
  }
}

// A record of more than 64000 slots whose only free slot is the last one:
// a new move is refused with the message, and "Replace" refused so does not
// delete the line it would have replaced.
TEST(MoveCommands, FullRecordRefusesMovesAndLosesNothing) {
  TGame game = testing::NewGame(kRussian);
  TMoveList legal;
  GenerateMoves(game.CurBoard, false, legal, kRussian);
  ASSERT_GE(legal.size(), 2u);
  const std::size_t size = kMaxSlots + 2;
  game.Moves.resize(size);
  game.CommentsBef.resize(size);
  game.CommentsAft.resize(size);
  for (std::size_t s = 1; s < size; ++s) {
    game.Moves[s] = legal[0];
    game.Moves[s].parent = static_cast<std::int32_t>(s - 1);
    game.Moves[s].main = true;
    game.Moves[s].free = false;
  }
  game.Header.LastMove = static_cast<int>(size) - 1;
  const TGame before = game;
  std::string message;
  TGameUi ui;
  ui.show_message = [&message](std::string_view m) { message = m; };
  ui.ask_new_move = [](const TGame&, const std::vector<int>& c) {
    return TNewMoveAnswer{TNewMoveAnswer::kReplace, c.front()};
  };
  const int parent = static_cast<int>(size) - 2;
  EXPECT_EQ(AddMove(game, legal[1], parent, false, ui), 0);
  EXPECT_EQ(message, "Error: no free place");
  EXPECT_FALSE(game.Moves.back().free);
  EXPECT_EQ(game.Moves.size(), before.Moves.size());
  EXPECT_EQ(game.Header.LastMove, before.Header.LastMove);
  message.clear();
  EXPECT_EQ(AddMove(game, legal[1], parent, true, ui), 0);
  EXPECT_EQ(message, "Error: no free place");
  // A replaced line that frees a lower slot makes room.
  EXPECT_EQ(AddMove(game, legal[1], parent - 1, false, ui), parent);
  EXPECT_EQ(MoveTreeProblem(game), "");
}

// Pasted text: tag lines start a game after move text, move lines join
// with blanks, blank lines and CR LF endings do not matter.
TEST(PastedPdn, SplitsIntoGames) {
  const auto games = SplitPdnGames(
      "[White \"A\"]\r\n[Black \"B\"]\r\n\r\n1. c3-d4 f6-g5\r\n2. g3-h4 *\r\n"
      "  [White \"C\"]\n1. a3-b4 *\n");
  ASSERT_EQ(games.size(), 2u);
  EXPECT_EQ(games[0].tags, (std::vector<std::string>{"[White \"A\"]", "[Black \"B\"]"}));
  EXPECT_EQ(games[0].moves, "1. c3-d4 f6-g5 2. g3-h4 *");
  EXPECT_EQ(games[1].tags.size(), 1u);
  EXPECT_EQ(games[1].moves, "1. a3-b4 *");
  const auto bare = SplitPdnGames("1. c3-d4 f6-g5");
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_TRUE(bare[0].tags.empty());
  EXPECT_TRUE(SplitPdnGames(" \n\r\n").empty());
}

}  // namespace
}  // namespace kelvra

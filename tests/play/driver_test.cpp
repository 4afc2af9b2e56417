#include "play/engine_driver.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "game/draw_rules.h"
#include "play/engine_game.h"
#include "play_test_util.h"
#include "rules/bitboard64.h"
#include "rules/maskgen.h"

namespace kelvra {
namespace {

using testing::DefaultParams;
using testing::MakeBoard;
using testing::MakeGame;
using testing::Play;
using testing::Text;

TEST(Texts, ScoresAndBounds) {
  struct Case {
    int score;
    const char* text;
  } scores[] = {{-1997, "-x2"}, {1997, "x2"},    {1999, "x1"},     {2000, "x0"},
                {1740, "x130"}, {1500, "xN(0)"}, {1460, "xN(20)"}, {-1401, "-xN(50)"},
                {125, "1.25"},  {5, "0.05"},     {0, "0.00"},      {-40, "-0.40"},
                {1399, "13.99"}};
  for (const Case& c : scores) EXPECT_EQ(ScoreText(c.score), c.text) << c.score;
  EXPECT_EQ(EvalText({-32000, 35}), "<0.35");
  EXPECT_EQ(EvalText({120, 32000}), ">1.20");
  EXPECT_EQ(EvalText({-5, -5}), "-0.05");
  EXPECT_EQ(EvalText({10, 30}), "0.10..0.30");
  EXPECT_EQ(ClockText(18000), "0:03:00");
  EXPECT_EQ(ClockText2(366100), "01:01:01");
}

TEST(Texts, StatusLabelAndGrid) {
  TAnalysisInfo info;
  info.EngineType = "Kelvra 3.0";
  info.EngineNm = "Russian default";
  info.Depth = "13";
  info.DepthProgress = " (2/7)";
  info.Speed = "5100kN/s";
  info.Time = "1.07";
  info.Edb = "12 (1, 3MB)";
  info.Eval = {-32000, 35};
  info.PV = "1.c3-d4 f6-g5";
  EXPECT_EQ(StatusText(info, 6, 12),
            "Kelvra 3.0 [Russian default]: Depth 13 (2/7), Speed=5100kN/s,  Time=1.07,  "
            "EDB6=12 (1, 3MB)\r\r<0.35 1.c3-d4 f6-g5\r\r");
  EXPECT_NE(StatusText(info, 0, 0).find(",  EDB n/a\r<0.35"), std::string::npos);
  info.TotalMoves = 2;
  info.CurrentMove = 2;
  info.Moves[1] = {"1.c3-d4", {10, 10}, {}};
  info.Moves[2] = {"1.g3-h4", {-32000, 10}, {}};
  const auto rows = RootGridRows(info);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].mark, "");
  EXPECT_EQ(rows[1].mark, "*");
  EXPECT_EQ(rows[1].eval, "<0.10");
  EXPECT_EQ(rows[0].line, "1.c3-d4");
}

TEST(Texts, TimeLimitsByControl) {
  struct Case {
    TTimeControl control;
    int side;
    std::uint8_t type;
    std::int64_t soft, hard;
  } cases[] = {
      {SuddenDeath(18000), 0, kRussian, 1200, 6000},       // halved to 600 by the root search
      {SuddenDeath(18000), 1, kInternational, 450, 6000},  // 40 moves expected
      {SuddenDeath(18000), 0, kItalian, 600, 6000},        // 30 moves expected
      {PerMove(300), 1, kRussian, 300, 600},               // "3 sec"
      {{0, 0, 40, 360000, 180000}, 1, kRussian, 4500, 9000},
  };
  for (const Case& c : cases) {
    const TMoveTime t = MoveTimeLimits(c.control, c.side, c.type);
    EXPECT_EQ(t.soft, c.soft);
    EXPECT_EQ(t.hard, c.hard);
  }
}

// Forced wins in small positions: the engine finds the winning move and the
// distance to the win.
TEST(RootSearch, FindsForcedWins) {
  struct Case {
    const char* what;
    std::uint8_t type;
    TBoard board;
    int from, to;  // squares of the winning move
    const char* score;
  } cases[] = {
      {"blocking the last man", kRussian, MakeBoard({2, 5, 8}, {9}), 8, 12, "x1"},
      {"shot, then a block: the opponent is stuck at ply 4", kRussian,
       MakeBoard({2, 5, 11}, {9, 24}), 11, 15, "x2"},
      {"capture of the last man", kInternational, MakeBoard({12}, {17}), 12, 23, "x1"},
      {"double jump", kEnglish, MakeBoard({10}, {14, 22}), 10, 26, "x1"},
      {"capture on the cell board", kFrisian, MakeBoard({12}, {17}), 12, 23, "x1"},
      {"short king blocks the last man", kThai, MakeBoard({2, 5}, {9}, {16}), 16, 20, "x1"},
  };
  // One thread, and two threads deep enough for the parallel groups (which
  // must combine their children's scores as one thread would).
  for (const auto& [threads, max_depth] : {std::pair{1, 9}, std::pair{2, 13}}) {
    auto driver = std::make_unique<TEngineDriver>(1);
    driver->Search.SetThreadsCount(threads);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
      auto game = MakeGame(c.type, c.board, false);
      auto params = DefaultParams(c.type);
      TMove best;
      int depth = 0;
      TEval eval;
      RootSearch(*driver, *game, 100000000, 100000000, best, max_depth, *params, true,
                 [&](const TIterationReport& r) {
                   depth = r.depth;
                   eval = r.moves->front().info.Eval;
                 });
      EXPECT_EQ(depth, max_depth);
      EXPECT_EQ(best.Start(), c.from);
      EXPECT_EQ(best.Destination(), c.to);
      EXPECT_EQ(EvalText(eval), c.score);
    }
  }
}

TEST(RootSearch, SingleMoveStopsAfterOneIterationUnlessAsked) {
  auto driver = std::make_unique<TEngineDriver>(1);
  auto params = DefaultParams(kRussian);
  // White's only move is the capture c3xe5.
  auto game = MakeGame(kRussian, MakeBoard({1, 10}, {14, 30}), false);
  TMove best;
  EXPECT_EQ(RootSearch(*driver, *game, 100000000, 100000000, best, 50, *params, false), 5);
  EXPECT_EQ(Text(best, kRussian), "c3xe5");
  EXPECT_EQ(RootSearch(*driver, *game, 100000000, 100000000, best, 9, *params, true), 9);
}

TEST(RootSearch, NoLegalMoveLeavesTheBestMoveAlone) {
  auto driver = std::make_unique<TEngineDriver>(1);
  auto params = DefaultParams(kRussian);
  auto game = MakeGame(kRussian, MakeBoard({2, 5}, {9}), true);  // Black is blocked
  TMove best;
  best.mv[0] = 77;
  EXPECT_EQ(RootSearch(*driver, *game, 100, 100, best, 9, *params, true), 0);
  EXPECT_EQ(best.mv[0], 77);
}

TEST(RootSearch, MoreRootMovesThanTheStatusRecordHolds) {
  auto driver = std::make_unique<TEngineDriver>(1);
  driver->AnalysisInfo.AnalyseAll = true;
  auto params = DefaultParams(kCanadian);
  // Eighteen white kings spread over the 12 x 12 board and two black men.
  auto game = MakeGame(
      kCanadian,
      MakeBoard({}, {67, 72}, {33, 34, 32, 35, 31, 36, 63, 3, 65, 4, 5, 62, 64, 2, 66, 6, 1, 61}),
      false);
  TMoveList legal;
  GenerateMoves(game->CurBoard, false, legal, kCanadian);
  ASSERT_GT(legal.size(), 127u);
  TMove best;
  std::size_t reported = 0;
  EXPECT_EQ(RootSearch(*driver, *game, 100000000, 100000000, best, 5, *params, true,
                       [&](const TIterationReport& r) { reported = r.moves->size(); }),
            5);
  EXPECT_EQ(reported, legal.size());
  EXPECT_NE(std::find(legal.begin(), legal.end(), best), legal.end());
  const std::lock_guard lock(driver->InfoLock);
  EXPECT_EQ(driver->AnalysisInfo.TotalMoves, kInfoMoves);
}

TEST(RootSearch, StatusRecordAndLineOfTheBestMove) {
  auto driver = std::make_unique<TEngineDriver>(1);
  auto params = DefaultParams(kRussian);
  auto game = MakeGame(kRussian, StartPosition(kRussian), false);
  TMove best;
  EXPECT_EQ(RootSearch(*driver, *game, 100000000, 100000000, best, 9, *params, false), 9);
  const std::lock_guard lock(driver->InfoLock);
  const TAnalysisInfo& info = driver->AnalysisInfo;
  EXPECT_EQ(info.TotalMoves, 7);
  EXPECT_EQ(info.Depth, "9");
  EXPECT_EQ(info.DepthProgress, " (7/7)");
  EXPECT_EQ(info.Moves[1].PV.Mvs.front(), best);
  EXPECT_GT(info.Moves[1].PV.Length, 4);  // read back through the table
  EXPECT_EQ(info.Moves[1].PVs.rfind("1.", 0), 0u) << info.Moves[1].PVs;
  EXPECT_EQ(info.PV, info.Moves[1].PVs);
  EXPECT_NE(info.Speed.find("kN/s"), std::string::npos);
  for (int i = 2; i <= info.TotalMoves; ++i)  // sorted by their lower bounds
    EXPECT_LE(info.Moves[static_cast<std::size_t>(i)].Eval.min, info.Moves[1].Eval.min);
}

TEST(RootSearch, LearnsTheRootResultOfEveryIteration) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("kelvra_root_learn_" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  TLearnStore learn(folder, {}, 7);
  ASSERT_TRUE(learn.LoadLearning(kRussian));
  auto driver = std::make_unique<TEngineDriver>(1, &learn);
  auto params = DefaultParams(kRussian);
  auto game = MakeGame(kRussian, StartPosition(kRussian), true);  // Black to move
  TMove best;
  ASSERT_EQ(RootSearch(*driver, *game, 100000000, 100000000, best, 9, *params, false), 9);
  // The root is stored as seen by the side to move, with the place of the
  // best move in the mask generator's list.
  TBitBoard64 root = BoardToBit64(StartPosition(kRussian), kRussian);
  MirrorMasks(root, kRussian);
  THashRec64 e;
  ASSERT_TRUE(HashProbe(learn.LearnTable, root, e));
  EXPECT_EQ(e.depth, 5);  // the first iteration's entry is kept
  EXPECT_EQ(e.used, 255);
  TMaskMoveList successors;
  ASSERT_GE(GenerateMaskMoves(root, kRussian, successors), e.bestmove);
  ASSERT_GT(e.bestmove, 0);
  std::filesystem::remove_all(folder);
}

TEST(RootSearch, LineReadBackEndsWithARepetitionMark) {
  auto driver = std::make_unique<TEngineDriver>(1);
  // Kings a1 and h2; the table leads a1-b2 h2-g1 b2-a1 g1-h2, back to the start.
  auto game = MakeGame(kRussian, MakeBoard({}, {}, {1}, {8}), false);
  auto walk = MakeGame(kRussian, game->CurBoard, false);
  std::vector<TMove> line;
  for (const char* m : {"a1-b2", "h2-g1", "b2-a1", "g1-h2"}) {
    ASSERT_TRUE(Play(*walk, m));
    line.push_back(walk->Moves[static_cast<std::size_t>(walk->CurMovPos)]);
  }
  TBoard board = game->CurBoard;
  bool black_to_move = false;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    MakeMove(line[i], board, kRussian);
    black_to_move = !black_to_move;
    TBitBoard64 pos = BoardToBit64(board, kRussian);
    if (black_to_move) MirrorMasks(pos, kRussian);
    TBoard next = board;
    MakeMove(line[i + 1], next, kRussian);
    TBitBoard64 target = BoardToBit64(next, kRussian);
    if (black_to_move) MirrorMasks(target, kRussian);
    TMaskMoveList successors;
    const int m = GenerateMaskMoves(pos, kRussian, successors);
    int index = 0;
    for (int k = 0; k < m; ++k)
      if (successors[k] == target) index = k + 1;
    ASSERT_GT(index, 0);
    HashStore(driver->TransTable, SearchResultRecord(pos, 5, index, 0, -10, 10));
  }
  TPV pv;
  std::string text;
  ReadPV(*driver, *game, line[0], true, pv, text);
  EXPECT_EQ(pv.Length, 4);
  EXPECT_TRUE(pv.Repetition);
  EXPECT_EQ(text, "1.a1-b2 h2-g1 2.b2-a1 g1-h2 =");
}

TEST(RootSearch, ParallelGroupsGiveASoundResult) {
  auto driver = std::make_unique<TEngineDriver>(4);
  auto params = DefaultParams(kRussian);
  auto game = MakeGame(kRussian, StartPosition(kRussian), false);
  TMove best;
  driver->Search.SetThreadsCount(1);
  RootSearch(*driver, *game, 100000000, 100000000, best, 13, *params, false);
  EXPECT_EQ(driver->Search.ThreadsStarted.load(), 0u);
  driver->Search.SetThreadsCount(3);
  EXPECT_EQ(RootSearch(*driver, *game, 100000000, 100000000, best, 13, *params, false), 13);
  EXPECT_GT(driver->Search.ThreadsStarted.load(), 0u);
  TMoveList legal;
  GenerateMoves(game->CurBoard, false, legal, kRussian);
  EXPECT_NE(std::find(legal.begin(), legal.end(), best), legal.end());
  const std::lock_guard lock(driver->InfoLock);
  EXPECT_LT(std::abs(driver->AnalysisInfo.Eval.min), 100);
}

// Waits until the engine is idle or the deadline passes.
bool IdleWithin(const TEngineDriver& driver, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (driver.EngineBusy() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return !driver.EngineBusy();
}

TEST(EngineThread, StopEndsAnalysisPromptly) {
  auto driver = std::make_unique<TEngineDriver>(8);
  driver->Search.SetThreadsCount(2);
  driver->AnalysisMode = true;
  auto params = DefaultParams(kInternational);
  auto game = MakeGame(kInternational, StartPosition(kInternational), false);
  driver->StartThinking(*game, *params);
  EXPECT_TRUE(driver->EngineBusy());
  // Stop once the search runs: it ends at the next node check.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (driver->Search.Visited.load() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto start = std::chrono::steady_clock::now();
  driver->StopEngineAndWait();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_FALSE(driver->EngineBusy());
  EXPECT_TRUE(driver->EngineFinished.load());
  EXPECT_EQ(game->CurMovPos, 0);  // analysis does not move

  // A single stop right after the start, before the worker has set up its
  // search, ends the analysis too (it used to be cleared by the set-up and
  // the analysis ran on for ever).
  for (int round = 0; round < 3; ++round) {
    driver->StartThinking(*game, *params);
    driver->StopThinking();
    EXPECT_TRUE(IdleWithin(*driver, std::chrono::seconds(60))) << "round " << round;
    driver->StopEngineAndWait();
  }
  // The request is forgotten when new work starts.
  driver->AnalysisMode = false;
  driver->TimeControl = PerMove(5);
  driver->StartThinking(*game, *params);
  EXPECT_TRUE(IdleWithin(*driver, std::chrono::seconds(60)));
  driver->StopEngineAndWait();
  EXPECT_NE(game->CurMovPos, 0);
}

TEST(EngineThread, PlayModeMakesOneMove) {
  auto driver = std::make_unique<TEngineDriver>(1);
  driver->TimeControl = PerMove(20);
  auto params = DefaultParams(kThai);
  auto game = MakeGame(kThai, StartPosition(kThai), false);
  driver->StartThinking(*game, *params);
  driver->EngineIdle.Wait();
  driver->StopEngineAndWait();
  EXPECT_EQ(game->SideToMove, black);
  EXPECT_NE(game->CurMovPos, 0);
  EXPECT_TRUE(driver->NotationRequest.load() & 16);
}

TEST(CheckResult, NoMoveRepetitionAndCommit) {
  auto driver = std::make_unique<TEngineDriver>(1);
  driver->AnalysisMode = true;
  auto blocked_black = MakeGame(kRussian, MakeBoard({2, 5}, {9}), true);
  EXPECT_EQ(CheckResult(*driver, *blocked_black, false, false, false), kResultWhiteWins);
  auto no_white = MakeGame(kRussian, MakeBoard({}, {9}), false);
  EXPECT_EQ(CheckResult(*driver, *no_white, true, false, false), kResultBlackWins);
  EXPECT_EQ(no_white->Header.Result, 0);  // analysis mode, no commit

  driver->AnalysisMode = false;  // in play mode a side without a move loses at once
  EXPECT_EQ(CheckResult(*driver, *no_white, false, false, false), kResultBlackWins);
  EXPECT_EQ(no_white->Header.Result, kResultBlackWins);
  std::string text;
  bool info = true;
  EXPECT_TRUE(driver->TakeThreadMessage(text, info));
  EXPECT_EQ(text, "Black win!");
  EXPECT_FALSE(info);

  // Kings a1 and h2 going back and forth: the third occurrence is a draw.
  auto game = MakeGame(kRussian, MakeBoard({}, {}, {1}, {8}), false);
  for (int round = 0; round < 2; ++round)
    for (const char* m : {"a1-b2", "h2-g1", "b2-a1", "g1-h2"}) ASSERT_TRUE(Play(*game, m));
  EXPECT_EQ(CheckResult(*driver, *game, false, true, true), kResultDraw);
  EXPECT_EQ(game->Header.Result, kResultDraw);
  EXPECT_TRUE(driver->TakeThreadMessage(text, info));
  EXPECT_EQ(text, "Draw");
}

// Extends the game by king moves without a capture that never make a
// position occur a third time.
void AddKingMoves(TGame& game, int count) {
  const auto type = game.Header.TypeOfGame;
  for (int i = 0; i < count; ++i) {
    TMoveList moves;
    GenerateMoves(game.CurBoard, game.SideToMove == black, moves, type);
    bool played = false;
    for (const TMove& m : moves) {
      ASSERT_EQ(m.lt, 0);
      TGame trial = game;
      ASSERT_TRUE(Play(trial, Text(m, type)));
      TMoveList replies;
      GenerateMoves(trial.CurBoard, trial.SideToMove == black, replies, type);
      const bool capture = !replies.empty() && replies[0].lt > 0;
      if (!capture && RepetitionCount(trial, trial.CurMovPos) < 3) {
        game = trial;
        played = true;
        break;
      }
    }
    ASSERT_TRUE(played);
  }
}

class EngineGameTest : public ::testing::Test {
 protected:
  std::unique_ptr<TEngineDriver> driver = std::make_unique<TEngineDriver>(1);
  void SetUp() override {
    driver->Level = kLevel3;
    driver->TimeControl = PerMove(100000);
  }
  int Run(TGame& game, bool match) {
    const auto type = game.Header.TypeOfGame;
    auto params = DefaultParams(type);
    return PlayEngineGame(*driver, game, *params, *params, match);
  }
};

TEST_F(EngineGameTest, EndsByEveryRule) {
  {  // White to move is blocked: lost.
    auto game = MakeGame(kRussian, MakeBoard({25}, {29}), false);
    EXPECT_EQ(Run(*game, false), kResultBlackWins);
    EXPECT_EQ(game->CommentsAft[0], "lost");
  }
  {  // A won position played out: White blocks the last black man.
    auto game = MakeGame(kRussian, MakeBoard({2, 5, 8}, {9}), false);
    EXPECT_EQ(Run(*game, true), kResultWhiteWins);
    EXPECT_EQ(game->Header.Result, kResultWhiteWins);
    EXPECT_EQ(HalfMovesTo(*game, game->CurMovPos), 1);
    // A searched move among several gets "<eval>/<depth> - <time>".
    EXPECT_EQ(game->CommentsAft[static_cast<std::size_t>(game->CurMovPos)].rfind("x1/7 - ", 0), 0u)
        << game->CommentsAft[static_cast<std::size_t>(game->CurMovPos)];
    EXPECT_FALSE(game->CommentsBef[1].empty());
  }
  {  // Repetition.
    auto game = MakeGame(kRussian, MakeBoard({}, {}, {1}, {8}), false);
    for (int round = 0; round < 2; ++round)
      for (const char* m : {"a1-b2", "h2-g1", "b2-a1", "g1-h2"}) ASSERT_TRUE(Play(*game, m));
    EXPECT_EQ(Run(*game, false), kResultDraw);
    EXPECT_EQ(game->CommentsAft[static_cast<std::size_t>(game->CurMovPos)], "draw");
  }
  {  // 40 king moves without a capture.
    auto game = MakeGame(kRussian, MakeBoard({}, {}, {1}, {8}), false);
    AddKingMoves(*game, 40);
    EXPECT_EQ(Run(*game, true), kResultDraw);
    EXPECT_EQ(game->Header.Result, kResultDraw);
  }
  {  // Frisian: two kings against one after 14 king moves.
    auto game = MakeGame(kFrisian, MakeBoard({}, {}, {2, 4}, {43}), false);
    AddKingMoves(*game, 14);
    ASSERT_EQ(RepetitionCount(*game, game->CurMovPos) < 3, true);
    EXPECT_EQ(Run(*game, true), kResultDraw);
  }
  {  // Sudden death with no time left: White loses on time after its move.
    auto game = MakeGame(kRussian, StartPosition(kRussian), false);
    driver->TimeControl = SuddenDeath(0);
    driver->TimeControl[0] = -1;
    EXPECT_EQ(Run(*game, true), kResultBlackOnTime);
    EXPECT_EQ(game->Header.Result, kResultBlackOnTime);
  }
}

TEST_F(EngineGameTest, StopRequestEndsTheGameWithoutTexts) {
  auto game = MakeGame(kRussian, StartPosition(kRussian), false);
  driver->StopRequest = true;
  EXPECT_EQ(Run(*game, false), -1);
  EXPECT_EQ(HalfMovesTo(*game, game->CurMovPos), 1);
  EXPECT_EQ(game->Header.Result, 0);
  EXPECT_TRUE(game->CommentsBef[1].empty());
}

}  // namespace
}  // namespace kelvra

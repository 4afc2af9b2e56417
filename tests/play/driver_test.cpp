#include "play/engine_driver.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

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

// A root search of the game's position to the depth.
TEngineRequest SearchTo(std::uint8_t type, int depth, bool go_on_single = true) {
  TEngineRequest request;
  request.task = TEngineTask::Search;
  request.params = *DefaultParams(type);
  request.depth_limit = depth;
  request.go_on_single = go_on_single;
  return request;
}

TEngineRequest PlayRequest(std::uint8_t type, const TTimeControl& control) {
  TEngineRequest request;
  request.task = TEngineTask::PlayMove;
  request.params = *DefaultParams(type);
  request.time_control = control;
  return request;
}

TEngineRequest AnalyseRequest(std::uint8_t type) {
  TEngineRequest request;
  request.task = TEngineTask::Analyse;
  request.params = *DefaultParams(type);
  return request;
}

// Forced wins in small positions: the engine finds the winning move and the
// distance to the win.
struct ForcedWin {
  const char* what;
  std::uint8_t type;
  TBoard board;
  int from, to;  // squares of the winning move
  const char* score;
};
const ForcedWin kForcedWins[] = {
    {"blocking the last man", kRussian, MakeBoard({2, 5, 8}, {9}), 8, 12, "x1"},
    {"shot, then a block: the opponent is stuck at ply 4", kRussian, MakeBoard({2, 5, 11}, {9, 24}),
     11, 15, "x2"},
    {"capture of the last man", kInternational, MakeBoard({12}, {17}), 12, 23, "x1"},
    {"double jump", kEnglish, MakeBoard({10}, {14, 22}), 10, 26, "x1"},
    {"capture on the cell board", kFrisian, MakeBoard({12}, {17}), 12, 23, "x1"},
    {"short king blocks the last man", kThai, MakeBoard({2, 5}, {9}, {16}), 16, 20, "x1"},
};

// Runs the cases with the generation (where the type has it) and checks the
// move, the score and that every iteration up to max_depth completed.
void ExpectForcedWins(std::uint8_t generation, int threads, int max_depth) {
  TEngineDriver engine({.hash_megabytes = 1, .threads = threads});
  for (const ForcedWin& c : kForcedWins) {
    SCOPED_TRACE(std::string(c.what) + ", generation " + std::to_string(generation) + ", threads " +
                 std::to_string(threads));
    auto game = MakeGame(c.type, c.board, false);
    TEngineRequest request = SearchTo(c.type, max_depth);
    if (generation == kSearch2 && HasMaskGenerator(c.type)) request.params.Engine = kSearch2;
    int depth = 0;
    TEval eval;
    const TEngineResult r =
        engine.Think(*game, request, [&](TProgressEvent event, const TAnalysisInfo& info) {
          if (event != TProgressEvent::Iteration) return;
          depth = info.CompletedDepth;
          eval = info.Moves.front().Eval;
        });
    EXPECT_EQ(depth, max_depth);
    EXPECT_EQ(r.completed_depth, max_depth);
    ASSERT_TRUE(r.has_move);
    EXPECT_EQ(EvalText(eval), c.score);
    if (r.move.Start() == c.from && r.move.Destination() == c.to) continue;
    // Another move that wins at once is as good: the opponent has none left.
    TBoard after = c.board;
    MakeMove(r.move, after, c.type);
    TMoveList replies;
    EXPECT_EQ(std::string(c.score), "x1") << "move " << Text(r.move, c.type);
    EXPECT_EQ(GenerateMoves(after, true, replies, c.type), 0) << "move " << Text(r.move, c.type);
  }
}

TEST(RootSearch, FindsForcedWins) {
  // One thread, and two threads deep enough for the parallel groups (which
  // must combine their children's scores as one thread would).
  ExpectForcedWins(kMaskSearch, 1, 9);
  ExpectForcedWins(kMaskSearch, 2, 13);
}

// Generation 2 with its reductions, cut test and helper threads finds the
// same wins at the same distances.
TEST(RootSearch, Generation2FindsTheSameForcedWins) {
  ExpectForcedWins(kSearch2, 1, 9);
  ExpectForcedWins(kSearch2, 2, 13);
}

// The other side of a held win: after White's first winning move Black is
// lost, and both mask generations see the loss at the same distance.
TEST(RootSearch, BothGenerationsSeeTheHeldLoss) {
  const ForcedWin& shot = kForcedWins[1];
  TEngineDriver engine({.hash_megabytes = 1, .threads = 1});
  for (std::uint8_t generation : {kMaskSearch, kSearch2}) {
    SCOPED_TRACE(generation);
    auto game = MakeGame(shot.type, shot.board, false);
    TMoveList moves;
    GenerateMoves(game->CurBoard, false, moves, shot.type);
    for (const TMove& m : moves) {
      if (m.Start() == shot.from && m.Destination() == shot.to) {
        ASSERT_TRUE(Play(*game, Text(m, shot.type)));
      }
    }
    ASSERT_EQ(game->SideToMove, black);
    TEngineRequest request = SearchTo(shot.type, 9);
    request.params.Engine = generation;
    engine.Think(*game, request);
    EXPECT_EQ(EvalText(engine.Snapshot().Eval), "-x1");
  }
}

TEST(RootSearch, SingleMoveStopsAfterOneIterationUnlessAsked) {
  TEngineDriver engine({.hash_megabytes = 1});
  // White's only move is the capture c3xe5.
  auto game = MakeGame(kRussian, MakeBoard({1, 10}, {14, 30}), false);
  TEngineResult r = engine.Think(*game, SearchTo(kRussian, 50, false));
  EXPECT_EQ(r.completed_depth, 5);
  EXPECT_EQ(Text(r.move, kRussian), "c3xe5");
  r = engine.Think(*game, SearchTo(kRussian, 9, true));
  EXPECT_EQ(r.completed_depth, 9);
}

TEST(RootSearch, NoLegalMoveGivesNoMove) {
  TEngineDriver engine({.hash_megabytes = 1});
  auto game = MakeGame(kRussian, MakeBoard({2, 5}, {9}), true);  // Black is blocked
  TEngineRequest request = SearchTo(kRussian, 9);
  request.soft_limit = request.hard_limit = 100;
  const TEngineResult r = engine.Think(*game, request);
  EXPECT_FALSE(r.has_move);
  EXPECT_EQ(r.completed_depth, 0);
  EXPECT_TRUE(r.error.empty());
  EXPECT_EQ(ApplyEngineMove(*game, r), 0);
  EXPECT_EQ(game->CurMovPos, 0);
}

TEST(RootSearch, MoreRootMovesThanTheGridShows) {
  TEngineDriver engine({.hash_megabytes = 1});
  // Eighteen white kings spread over the 12 x 12 board and two black men.
  auto game = MakeGame(
      kCanadian,
      MakeBoard({}, {67, 72}, {33, 34, 32, 35, 31, 36, 63, 3, 65, 4, 5, 62, 64, 2, 66, 6, 1, 61}),
      false);
  TMoveList legal;
  GenerateMoves(game->CurBoard, false, legal, kCanadian);
  ASSERT_GT(legal.size(), 127u);
  TEngineRequest request = SearchTo(kCanadian, 5);
  request.analyse_all = true;
  std::size_t reported = 0;
  const TEngineResult r =
      engine.Think(*game, request, [&](TProgressEvent event, const TAnalysisInfo& info) {
        if (event == TProgressEvent::Iteration) reported = info.Moves.size();
      });
  EXPECT_EQ(r.completed_depth, 5);
  EXPECT_EQ(reported, legal.size());
  EXPECT_NE(std::find(legal.begin(), legal.end(), r.move), legal.end());
  const TAnalysisInfo info = engine.Snapshot();
  EXPECT_EQ(info.TotalMoves, static_cast<int>(legal.size()));
  EXPECT_EQ(RootGridRows(info).size(), static_cast<std::size_t>(kInfoMoves));
}

TEST(RootSearch, StatusRecordAndLineOfTheBestMove) {
  TEngineDriver engine({.hash_megabytes = 1});
  auto game = MakeGame(kRussian, StartPosition(kRussian), false);
  const TEngineResult r = engine.Think(*game, SearchTo(kRussian, 9, false));
  EXPECT_EQ(r.completed_depth, 9);
  const TAnalysisInfo info = engine.Snapshot();
  EXPECT_EQ(info.TotalMoves, 7);
  EXPECT_EQ(info.Depth, 9);
  EXPECT_EQ(info.CompletedDepth, 9);
  EXPECT_EQ(info.CurrentMove, 7);
  ASSERT_EQ(info.Moves.size(), 7u);
  EXPECT_EQ(info.Moves[0].move, r.move);
  EXPECT_EQ(info.Moves[0].PV.Mvs.front(), r.move);
  EXPECT_GT(info.Moves[0].PV.Length, 4);  // read back through the table
  EXPECT_EQ(info.Moves[0].PVs.rfind("1.", 0), 0u) << info.Moves[0].PVs;
  EXPECT_EQ(info.PV, info.Moves[0].PVs);
  EXPECT_EQ(info.Eval, info.Moves[0].Eval);
  EXPECT_EQ(info.Nodes, r.nodes);
  EXPECT_GT(info.Nodes, 0u);
  EXPECT_NE(SpeedText(info).find("kN/s"), std::string::npos);
  for (const TRootMoveInfo& m : info.Moves)  // sorted by their lower bounds
    EXPECT_LE(m.Eval.min, info.Moves[0].Eval.min);
}

TEST(RootSearch, LearnsTheRootResultOfEveryIteration) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("kelvra_root_learn_" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  TLearnStore learn(folder, {}, 7);
  ASSERT_TRUE(learn.LoadLearning(kRussian));
  {
    TEngineDriver engine({.hash_megabytes = 1, .learn = &learn});
    auto game = MakeGame(kRussian, StartPosition(kRussian), true);  // Black to move
    ASSERT_EQ(engine.Think(*game, SearchTo(kRussian, 9, false)).completed_depth, 9);
  }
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

// "Use learning base": a result in the learning store overrides the
// search's own only while the option is on. Every reply to the start
// position is planted as lost for Black; the root then scores +9.00.
TEST(RootSearch, ReadsTheLearningStoreOnlyWhenAsked) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("kelvra_use_learn_" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  TLearnStore learn(folder, {}, 7);
  ASSERT_TRUE(learn.LoadLearning(kRussian));
  TMaskMoveList successors;
  ASSERT_GT(
      GenerateMaskMoves(BoardToBit64(StartPosition(kRussian), kRussian), kRussian, successors), 0);
  for (TBitBoard64 child : successors) {
    MirrorMasks(child, kRussian);  // Black to move, seen as the side to move
    THashRec64 e;
    e.pos = child;
    e.minval = e.maxval = -900;
    e.depth = 100;
    HashStore(learn.LearnTable, e);
  }
  for (const bool use : {false, true}) {
    TEngineDriver engine(
        {.hash_megabytes = 1, .learn = &learn, .root_learning = false, .use_learning = use});
    auto game = MakeGame(kRussian, StartPosition(kRussian), false);
    TEngineRequest request = SearchTo(kRussian, 4, false);
    request.params.Engine = kMaskSearch;
    TEval eval{};
    const TEngineResult r =
        engine.Think(*game, request, [&](TProgressEvent event, const TAnalysisInfo& info) {
          if (event == TProgressEvent::Iteration) eval = info.Eval;
        });
    ASSERT_GT(r.completed_depth, 0) << use;
    if (use) {
      EXPECT_EQ(eval.min, 900);
    } else {
      EXPECT_LT(std::abs(eval.min), 200) << eval.min;
    }
  }
  std::filesystem::remove_all(folder);
}

TEST(RootSearch, LineReadBackEndsWithARepetitionMark) {
  THash table(HashSlotsForMegabytes(1));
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
    HashStore(table, SearchResultRecord(pos, 5, index, 0, -10, 10));
  }
  TPV pv;
  std::string text;
  ReadPV(table, nullptr, *game, line[0], true, TDriverNotation{}, pv, text);
  EXPECT_EQ(pv.Length, 4);
  EXPECT_TRUE(pv.Repetition);
  EXPECT_EQ(text, "1.a1-b2 h2-g1 2.b2-a1 g1-h2 =");
}

TEST(RootSearch, ParallelGroupsGiveASoundResult) {
  auto game = MakeGame(kRussian, StartPosition(kRussian), false);
  TEngineDriver one({.hash_megabytes = 4, .threads = 1});
  EXPECT_EQ(one.Think(*game, SearchTo(kRussian, 13, false)).parallel_children, 0u);
  TEngineDriver three({.hash_megabytes = 4, .threads = 3});
  const TEngineResult r = three.Think(*game, SearchTo(kRussian, 13, false));
  EXPECT_EQ(r.completed_depth, 13);
  EXPECT_GT(r.parallel_children, 0u);
  TMoveList legal;
  GenerateMoves(game->CurBoard, false, legal, kRussian);
  EXPECT_NE(std::find(legal.begin(), legal.end(), r.move), legal.end());
  EXPECT_LT(std::abs(three.Snapshot().Eval.min), 100);
}

// Waits until the engine is idle or the deadline passes.
bool IdleWithin(const TEngineDriver& engine, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (engine.EngineBusy() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return !engine.EngineBusy();
}

// Waits until the running search has reported progress.
bool SearchRuns(const TEngineDriver& engine) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (engine.Snapshot().Version == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return engine.Snapshot().Version != 0;
}

TEST(EngineThread, StopEndsAnalysisPromptly) {
  TEngineDriver engine({.hash_megabytes = 8, .threads = 2});
  auto game = MakeGame(kInternational, StartPosition(kInternational), false);
  const TEngineRequest analyse = AnalyseRequest(kInternational);
  engine.StartThinking(*game, analyse);
  EXPECT_TRUE(engine.EngineBusy());
  // Stop once the search runs: it ends at the next node check.
  ASSERT_TRUE(SearchRuns(engine));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto start = std::chrono::steady_clock::now();
  engine.StopEngineAndWait();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_FALSE(engine.EngineBusy());
  EXPECT_TRUE(engine.TakeEngineFinished());
  EXPECT_FALSE(engine.TakeEngineFinished());  // taken once
  EXPECT_TRUE(engine.Result().has_move);      // the best move so far

  // A single stop right after the start, before the worker has set up its
  // search, ends the analysis too.
  for (int round = 0; round < 3; ++round) {
    engine.StartThinking(*game, analyse);
    engine.StopThinking();
    EXPECT_TRUE(IdleWithin(engine, std::chrono::seconds(60))) << "round " << round;
    engine.StopEngineAndWait();
  }
  // The request is forgotten when new work starts.
  engine.StartThinking(*game, PlayRequest(kInternational, PerMove(5)));
  EXPECT_TRUE(IdleWithin(engine, std::chrono::seconds(60)));
  const TEngineResult r = engine.Result();
  ASSERT_TRUE(r.has_move);
  EXPECT_EQ(game->CurMovPos, 0);  // the engine works on a copy
  EXPECT_NE(ApplyEngineMove(*game, r), 0);
}

TEST(EngineThread, PlayModeMoveIsAppliedByTheCaller) {
  TEngineDriver engine({.hash_megabytes = 1});
  auto game = MakeGame(kThai, StartPosition(kThai), false);
  const TEngineResult r = engine.Think(*game, PlayRequest(kThai, PerMove(20)));
  ASSERT_TRUE(r.has_move);
  EXPECT_FALSE(r.from_book);
  EXPECT_EQ(game->CurMovPos, 0);
  const int node = ApplyEngineMove(*game, r);
  ASSERT_NE(node, 0);
  EXPECT_EQ(game->CurMovPos, node);
  EXPECT_EQ(game->SideToMove, black);
  EXPECT_TRUE(game->Modified);
  // The move of a position the game has left is not played again.
  EXPECT_EQ(ApplyEngineMove(*game, r), 0);
  EXPECT_EQ(game->CurMovPos, node);

  // A game that is over gets no move.
  auto blocked = MakeGame(kRussian, MakeBoard({2, 5}, {9}), true);
  const TEngineResult over = engine.Think(*blocked, PlayRequest(kRussian, PerMove(20)));
  EXPECT_FALSE(over.has_move);
  EXPECT_EQ(over.game_over, kResultWhiteWins);
  EXPECT_EQ(blocked->Header.Result, 0);  // the caller's game is left alone
}

TEST(EngineThread, MoveOfAnotherPositionIsRefused) {
  TEngineDriver engine({.hash_megabytes = 1});
  auto game = MakeGame(kRussian, StartPosition(kRussian), false);
  const TEngineResult r = engine.Think(*game, SearchTo(kRussian, 5));
  ASSERT_TRUE(r.has_move);
  // The user went on in the meantime: same node count, another position.
  auto moved = MakeGame(kRussian, StartPosition(kRussian), true);
  EXPECT_EQ(ApplyEngineMove(*moved, r), 0);
  ASSERT_TRUE(Play(*game, "a3-b4"));
  EXPECT_EQ(ApplyEngineMove(*game, r), 0);
  EXPECT_EQ(HalfMovesTo(*game, game->CurMovPos), 1);
}

TEST(EngineThread, ProgressAndSnapshotsWhileSearching) {
  TEngineDriver engine({.hash_megabytes = 4});
  auto game = MakeGame(kRussian, StartPosition(kRussian), false);
  std::mutex m;
  std::vector<int> iterations;
  int root_moves = 0;
  engine.StartThinking(*game, SearchTo(kRussian, 11),
                       [&](TProgressEvent event, const TAnalysisInfo& info) {
                         const std::lock_guard lock(m);
                         if (event == TProgressEvent::Iteration)
                           iterations.push_back(info.CompletedDepth);
                         else
                           ++root_moves;
                       });
  std::uint64_t last_version = 0;
  while (engine.EngineBusy()) {
    const TAnalysisInfo info = engine.Snapshot();
    EXPECT_GE(info.Version, last_version);  // snapshots never go back
    last_version = info.Version;
    if (!info.Moves.empty()) {
      EXPECT_EQ(static_cast<int>(info.Moves.size()), info.TotalMoves);
      EXPECT_LE(info.CurrentMove, info.TotalMoves);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::lock_guard lock(m);
  EXPECT_EQ(iterations, (std::vector<int>{5, 7, 9, 11}));
  EXPECT_EQ(root_moves, 4 * 7);
  EXPECT_EQ(engine.Result().completed_depth, 11);
}

TEST(EngineThread, FailureInsideTheEngineComesBackAsAnError) {
  TEngineDriver engine({.hash_megabytes = 1});
  auto game = MakeGame(kRussian, StartPosition(kRussian), false);
  const TEngineResult r = engine.Think(
      *game, AnalyseRequest(kRussian),
      [](TProgressEvent, const TAnalysisInfo&) { throw std::runtime_error("display gone"); });
  EXPECT_EQ(r.error, "!!! Exception in analysis function -part 2!!!");
  EXPECT_FALSE(r.has_move);
  EXPECT_FALSE(engine.EngineBusy());
  // The engine goes on working.
  const TEngineResult next = engine.Think(*game, SearchTo(kRussian, 5));
  EXPECT_TRUE(next.error.empty());
  EXPECT_TRUE(next.has_move);
}

TEST(EngineThread, StopEngineAndWaitEndsARunningTool) {
  TEngineDriver engine({.hash_megabytes = 1});
  auto game = MakeGame(kRussian, StartPosition(kRussian), false);
  std::atomic<int> searches{0};
  // A tool that goes on after every single stop, as a match goes on with its
  // next pair, until the engine is stopped as a whole.
  engine.StartTool([&] {
    for (;;) {
      engine.ClearStopRequest();
      if (engine.StopRequested()) break;
      engine.Think(*game, AnalyseRequest(kRussian));
      ++searches;
    }
  });
  ASSERT_TRUE(SearchRuns(engine));
  engine.StopThinking();  // ends one search; the tool starts the next
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (searches.load() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(searches.load(), 1);
  EXPECT_TRUE(engine.EngineBusy());
  engine.StopEngineAndWait();
  EXPECT_FALSE(engine.EngineBusy());
  EXPECT_EQ(searches.load(), 2);
  EXPECT_TRUE(engine.TakeEngineFinished());
}

TEST(CheckResult, NoMoveRepetitionAndCommit) {
  TEngineDriver engine({.hash_megabytes = 1});
  auto blocked_black = MakeGame(kRussian, MakeBoard({2, 5}, {9}), true);
  EXPECT_EQ(engine.CheckResult(*blocked_black, false, false, false, false).result,
            kResultWhiteWins);
  auto no_white = MakeGame(kRussian, MakeBoard({}, {9}), false);
  EXPECT_EQ(engine.CheckResult(*no_white, true, false, false, false).result, kResultBlackWins);
  EXPECT_EQ(no_white->Header.Result, 0);  // analysis mode, no commit

  // In play mode a side without a move loses at once.
  const TGameEnd lost = engine.CheckResult(*no_white, false, false, false, true);
  EXPECT_EQ(lost.result, kResultBlackWins);
  EXPECT_EQ(no_white->Header.Result, kResultBlackWins);
  EXPECT_EQ(lost.message, "Black win!");
  EXPECT_FALSE(lost.message_in_info_panel);
  EXPECT_TRUE(lost.result_set);
  EXPECT_TRUE(lost.clock_stopped);

  // Kings a1 and h2 going back and forth: the third occurrence is a draw.
  auto game = MakeGame(kRussian, MakeBoard({}, {}, {1}, {8}), false);
  for (int round = 0; round < 2; ++round)
    for (const char* m : {"a1-b2", "h2-g1", "b2-a1", "g1-h2"}) ASSERT_TRUE(Play(*game, m));
  const TGameEnd draw = engine.CheckResult(*game, false, true, true, false);
  EXPECT_EQ(draw.result, kResultDraw);
  EXPECT_EQ(game->Header.Result, kResultDraw);
  EXPECT_EQ(draw.message, "Draw");
  EXPECT_TRUE(draw.result_set);
  EXPECT_FALSE(draw.clock_stopped);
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
  std::unique_ptr<TEngineDriver> driver =
      std::make_unique<TEngineDriver>(TEngineOptions{.hash_megabytes = 1});
  TTimeControl clock = PerMove(100000);
  std::vector<std::string> messages;
  int Run(TGame& game, bool match) {
    const auto type = game.Header.TypeOfGame;
    auto params = DefaultParams(type);
    return PlayEngineGame(*driver, game, *params, *params, match, clock, kLevel3,
                          [this](const TGameEnd& end) { messages.push_back(end.message); });
  }
};

TEST_F(EngineGameTest, EndsByEveryRule) {
  {  // White to move is blocked: lost.
    auto game = MakeGame(kRussian, MakeBoard({25}, {29}), false);
    EXPECT_EQ(Run(*game, false), kResultBlackWins);
    EXPECT_EQ(game->CommentsAft[0], "lost");
    EXPECT_EQ(messages, std::vector<std::string>{"Black win!"});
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
    clock = SuddenDeath(0);
    clock[0] = -1;
    EXPECT_EQ(Run(*game, true), kResultBlackOnTime);
    EXPECT_EQ(game->Header.Result, kResultBlackOnTime);
  }
}

TEST_F(EngineGameTest, StopRequestEndsTheGameWithoutTexts) {
  auto game = MakeGame(kRussian, StartPosition(kRussian), false);
  // A stop asked before the game on the engine's thread: the first search
  // returns at once with the move it has, and the game ends there.
  int result = 0;
  driver->StartTool([&] {
    driver->StopThinking();
    result = Run(*game, false);
  });
  driver->WaitIdle();
  EXPECT_EQ(result, -1);
  EXPECT_EQ(HalfMovesTo(*game, game->CurMovPos), 1);
  EXPECT_EQ(game->Header.Result, 0);
  EXPECT_TRUE(game->CommentsBef[1].empty());
}

}  // namespace
}  // namespace kelvra

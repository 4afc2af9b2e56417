#include "play/game_analysis.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "play/engine_game.h"
#include "play/play_test_util.h"
#include "rules/game_types.h"

namespace kelvra {
namespace {

using testing::DefaultParams;
using testing::MakeBoard;
using testing::MakeGame;
using testing::Play;
using testing::Text;

// A Russian game of the given moves from the start position.
std::unique_ptr<TGame> GameOf(std::initializer_list<const char*> moves) {
  auto game = MakeGame(kRussian, StartPosition(kRussian), false);
  for (const char* m : moves) EXPECT_TRUE(Play(*game, m)) << m;
  return game;
}

// Root entries for the position before node x: the moves in the given
// order with their scores; each line is the move and, for the first, two
// more plies of the engine's line.
TNodeSearch SearchBefore(const TGame& game, int x, int depth,
                         const std::vector<std::pair<std::string, int>>& scored) {
  TGame at = game;
  GoToMove(at, game.Moves[static_cast<std::size_t>(x)].parent);
  TMoveList legal;
  GenerateMoves(at.CurBoard, at.SideToMove == black, legal, kRussian);
  TNodeSearch s;
  s.completed_depth = depth;
  for (const auto& [text, score] : scored)
    for (const TMove& m : legal)
      if (Text(m, kRussian) == text) {
        TRootMoveInfo info;
        info.move = m;
        info.Eval = {static_cast<std::int16_t>(score), static_cast<std::int16_t>(score)};
        info.PV.Mvs.push_back(m);
        s.moves.push_back(info);
      }
  EXPECT_EQ(s.moves.size(), scored.size());
  return s;
}

TEST(GameAnalysisTest, TimePerMoveComesFromTheTotal) {
  auto game = MakeGame(kRussian, StartPosition(kRussian), false);
  for (int i = 0; i < 40; ++i) {  // 40 half-moves of king shuffling stand in for a game
    TMove m;
    m.mv[0] = 1;
    m.mv[1] = 5;
    ASSERT_NE(AddMove(*game, m, i, true), 0);
  }
  ASSERT_EQ(MainLineLength(*game), 40);
  struct Case {
    bool white, black, variations;
    std::int64_t expected;
  };
  for (const Case& c : {Case{true, true, false, 750}, Case{true, false, false, 1500},
                        Case{false, true, false, 1500}, Case{true, true, true, 1500}}) {
    TGameAnalysisSettings s;
    s.white = c.white;
    s.black = c.black;
    s.variations = c.variations;  // 40 used slots div 2
    EXPECT_EQ(AnalysisMoveTime(*game, s), c.expected) << c.white << c.black << c.variations;
  }
  // An empty game still divides by one move.
  auto empty = MakeGame(kRussian, StartPosition(kRussian), false);
  EXPECT_EQ(AnalysisMoveTime(*empty, {}), 30000);
}

TEST(GameAnalysisTest, SignsCommentsAndLinesFollowTheScores) {
  struct Case {
    const char* what;
    int depth;
    std::vector<std::pair<std::string, int>> scored;  // the game's move is c3-d4
    int sign;
    std::string comment;  // after the game's move
    bool variation;
  };
  const std::vector<Case> cases = {
      {"first choice, lead 0.51", 12, {{"c3-d4", 0}, {"c3-b4", -51}}, kSignGood, "", false},
      {"first choice, lead 0.50", 12, {{"c3-d4", 0}, {"c3-b4", -50}}, 0, "", false},
      {"first choice, losing", 12, {{"c3-d4", -10}, {"c3-b4", -90}}, 0, "", false},
      {"only move listed", 12, {{"c3-d4", 40}}, 0, "", false},
      {"0.20 worse", 12, {{"c3-b4", 30}, {"c3-d4", 10}}, 0, "", false},
      {"0.30 worse", 12, {{"c3-b4", 30}, {"c3-d4", 0}}, 0, "0.00/12 ", true},
      {"0.60 worse", 9, {{"c3-b4", 30}, {"c3-d4", -30}}, kSignBad, "-0.30/9 ", true},
      {"too shallow", 7, {{"c3-b4", 90}, {"c3-d4", -90}}, 0, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto game = GameOf({"c3-d4", "f6-g5"});
    const int x = game->Moves[static_cast<std::size_t>(game->CurMovPos)].parent;
    const TGame before = *game;
    const TNodeSearch search = SearchBefore(*game, x, c.depth, c.scored);
    EXPECT_EQ(AnnotateMove(*game, x, search, true), c.depth >= kMinAnnotationDepth);
    EXPECT_EQ(game->Moves[static_cast<std::size_t>(x)].comm & 0x0F, c.sign);
    EXPECT_EQ(game->CommentsAft[static_cast<std::size_t>(x)], c.comment);
    const std::vector<int> at_start = GetChildren(*game, 0);
    ASSERT_EQ(at_start.size(), c.variation ? 2u : 1u);
    EXPECT_EQ(at_start[0], x);  // the game's move stays the main line
    if (c.variation) {
      EXPECT_EQ(Text(game->Moves[static_cast<std::size_t>(at_start[1])], kRussian), "c3-b4");
      EXPECT_EQ(game->CommentsAft[static_cast<std::size_t>(at_start[1])],
                EvalText(search.moves[0].Eval));
    }
    if (c.depth < kMinAnnotationDepth) {
      EXPECT_EQ(game->Moves, before.Moves);
      EXPECT_EQ(game->CommentsAft, before.CommentsAft);
    }
  }
}

TEST(GameAnalysisTest, ExplodeAddsTheWholeLine) {
  for (const bool explode : {true, false}) {
    auto game = GameOf({"c3-d4", "f6-g5"});
    const int x = 1;
    TNodeSearch search = SearchBefore(*game, x, 10, {{"c3-b4", 40}, {"c3-d4", -40}});
    // The engine's line: c3-b4 f6-e5 g3-f4.
    TGame line = *GameOf({"c3-b4", "f6-e5", "g3-f4"});
    search.moves[0].PV.Mvs = {line.Moves[1], line.Moves[2], line.Moves[3]};
    ASSERT_TRUE(AnnotateMove(*game, x, search, explode));
    int node = GetChildren(*game, 0).at(1);
    std::vector<std::string> added;
    for (;; node = GetChildren(*game, node).front()) {
      added.push_back(Text(game->Moves[static_cast<std::size_t>(node)], kRussian));
      if (GetChildren(*game, node).empty()) break;
    }
    const std::vector<std::string> whole = {"c3-b4", "f6-e5", "g3-f4"};
    const std::vector<std::string> first = {"c3-b4"};
    EXPECT_EQ(added, explode ? whole : first);
  }
}

// Searches answered from a table by the game's move text, recording the
// order of the positions asked for.
struct FakeEngine {
  std::map<std::string, std::vector<std::pair<std::string, int>>> answers;  // by played move
  std::vector<int> asked;  // half-moves before each searched position
  int depth = 10;
  TNodeSearchFn Fn(const TGame& original) {
    return [this, &original](const TGame& at, std::int64_t soft, std::int64_t hard) {
      EXPECT_EQ(hard, 3 * soft);
      asked.push_back(HalfMovesTo(at, at.CurMovPos));
      // The game move played from here along the original main line.
      int node = 0;
      for (int i = 0; i <= HalfMovesTo(at, at.CurMovPos); ++i) {
        const std::vector<int> next = GetChildren(original, node);
        if (next.empty()) return TNodeSearch{depth, {}};
        node = next.front();
      }
      const std::string played = Text(original.Moves[static_cast<std::size_t>(node)], kRussian);
      auto it = answers.find(played);
      if (it == answers.end()) return TNodeSearch{depth, {}};
      TGame copy = original;
      return SearchBefore(copy, node, depth, it->second);
    };
  }
};

TEST(GameAnalysisTest, WalksTheMainLineBackwardsAndSumsUp) {
  auto game = GameOf({"c3-d4", "f6-g5", "g3-f4", "g7-f6"});
  const TGame original = *game;
  FakeEngine engine;
  engine.answers["g7-f6"] = {{"g5-h4", 80}, {"g7-f6", 0}};    // "?" for Black's second move
  engine.answers["c3-d4"] = {{"c3-d4", 10}, {"c3-b4", -60}};  // "!" for White's first
  engine.answers["g3-f4"] = {{"g3-f4", 0}, {"g3-h4", 0}};
  engine.answers["f6-g5"] = {{"f6-e5", 25}, {"f6-g5", 20}};
  std::int64_t clock = 1000;
  TGameAnalysisHooks hooks;
  hooks.now = [&clock] { return clock += 617; };
  std::map<int, int> scores;  // by node, White's view
  hooks.scored = [&scores](int x, int score) { scores[x] = score; };
  TAnalysisWords words{"Depth", "Time", "sec"};
  const TGameAnalysisReport r = AnalyseGame(*game, {}, engine.Fn(original), words, hooks);
  EXPECT_EQ(engine.asked, (std::vector<int>{3, 2, 1, 0}));
  EXPECT_EQ(r.analysed, 4);
  EXPECT_FALSE(r.stopped);
  EXPECT_EQ(game->Moves[1].comm & 0x0F, kSignGood);
  EXPECT_EQ(game->Moves[4].comm & 0x0F, kSignBad);
  EXPECT_EQ(game->CommentsBef[1], "Depth=10.0, Time=6.1 sec");
  EXPECT_EQ(game->CurMovPos, 0);
  EXPECT_EQ(MainLineLength(*game), 4);
  // Black's moves are scored from Black's side: the graph turns them round.
  EXPECT_EQ(scores, (std::map<int, int>{{1, 10}, {2, -20}, {3, 0}, {4, 0}}));

  // White alone: Black's positions are not searched.
  auto only_white = GameOf({"c3-d4", "f6-g5", "g3-f4", "g7-f6"});
  FakeEngine second;
  TGameAnalysisSettings white_only;
  white_only.black = false;
  AnalyseGame(*only_white, white_only, second.Fn(original), words);
  EXPECT_EQ(second.asked, (std::vector<int>{2, 0}));
  EXPECT_EQ(AnalysisWork(original, white_only), 2);
  EXPECT_EQ(AnalysisWork(original, {}), 4);
}

TEST(GameAnalysisTest, StopKeepsWhatWasDone) {
  auto game = GameOf({"c3-d4", "f6-g5", "g3-f4", "g7-f6"});
  const TGame original = *game;
  FakeEngine engine;
  engine.answers["g7-f6"] = {{"g5-h4", 80}, {"g7-f6", 0}};
  engine.answers["g3-f4"] = {{"g3-h4", 80}, {"g3-f4", 0}};
  TGameAnalysisHooks hooks;
  int searched = 0;
  hooks.progress = [&searched](const TGame&, int done) { searched = done; };
  hooks.stop = [&searched] { return searched >= 1; };
  const TGameAnalysisReport r = AnalyseGame(*game, {}, engine.Fn(original), {}, hooks);
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(engine.asked, std::vector<int>{3});
  EXPECT_EQ(game->Moves[4].comm & 0x0F, kSignBad);  // the move analysed keeps its sign
  EXPECT_EQ(game->Moves[3].comm & 0x0F, 0);
  EXPECT_EQ(game->CommentsBef[1].rfind("Depth=10.0, Time=", 0), 0u);
}

TEST(GameAnalysisTest, SideLinesAreAnalysedWhenAsked) {
  auto game = GameOf({"c3-d4", "f6-g5"});
  GoToMove(*game, 1);
  // A side line after White's first move.
  ASSERT_TRUE(Play(*game, "f6-e5"));
  ASSERT_TRUE(Play(*game, "d4xf6"));
  const TGame original = *game;
  for (const bool variations : {false, true}) {
    TGame g = original;
    FakeEngine engine;
    TGameAnalysisSettings s;
    s.variations = variations;
    AnalyseGame(g, s, engine.Fn(original), {});
    // Half-moves before each searched position: the side line's second
    // move (after two half-moves) is searched only with side lines on, and
    // before the main line's move at the same branch point.
    const std::vector<int> with = {2, 1, 0}, without = {1, 0};
    EXPECT_EQ(engine.asked, variations ? with : without);
  }
}

TEST(GameAnalysisTest, TheEngineSearchListsEveryRootMove) {
  TEngineDriver engine(TEngineOptions{.hash_megabytes = 1});
  auto game = GameOf({"c3-d4", "f6-g5"});
  const auto params = DefaultParams(kRussian);
  TNodeSearch found;
  engine.StartTool([&] { found = EngineNodeSearch(engine, *params)(*game, 20, 60); });
  engine.WaitIdle();
  TMoveList legal;
  GenerateMoves(game->CurBoard, false, legal, kRussian);
  ASSERT_EQ(found.moves.size(), legal.size());
  EXPECT_GT(found.completed_depth, 0);
  for (std::size_t i = 1; i < found.moves.size(); ++i)
    EXPECT_GE(found.moves[i - 1].Eval.min, found.moves[i].Eval.min);
}

TEST(AutoplayTest, EndsWithWonOrLostInADecidedPosition) {
  struct Case {
    bool black_to_move;
    const char* comment;
    int result;
  };
  for (const Case& c :
       {Case{false, "lost", kResultBlackWins}, Case{true, "won", kResultWhiteWins}}) {
    // The side to move is blocked: a white man on 25 in front of a black
    // man on 29, or the mirror.
    auto game = c.black_to_move ? MakeGame(kRussian, MakeBoard({4}, {8}), true)
                                : MakeGame(kRussian, MakeBoard({25}, {29}), false);
    TEngineDriver engine(TEngineOptions{.hash_megabytes = 1});
    const auto params = DefaultParams(kRussian);
    TTimeControl clock = PerMove(100);
    EXPECT_EQ(PlayEngineGame(engine, *game, *params, *params, false, clock, kLevel3), c.result);
    EXPECT_EQ(game->CommentsAft[static_cast<std::size_t>(game->CurMovPos)], c.comment);
  }
}

TEST(CommentScoresTest, ReadsTheEngineCommentsOnly) {
  struct Case {
    const char* comment;
    std::optional<int> score;
  };
  for (const Case& c : {Case{"0.25/12 - 1.03", 25}, Case{"-1.05/9 - 0.50", -105},
                        Case{"x12/20 - 0.01", 1977}, Case{"-xN(5)/30 - 2.00", -1491},
                        Case{">0.40/8 - 0.10", 40}, Case{"-0.10..0.20/7 - 0.10", -10},
                        Case{"won", std::nullopt}, Case{"1.5 is better", std::nullopt},
                        Case{"0.25/ deep", std::nullopt}, Case{"", std::nullopt}})
    EXPECT_EQ(CommentScore(c.comment), c.score) << c.comment;
}

TEST(CommentScoresTest, AnEngineGameGraphsFromWhitesSide) {
  // Two white kings against a lone black man, Black to move: every engine
  // comment, Black's as well as White's, must read as White being ahead.
  auto game = MakeGame(kRussian, MakeBoard({}, {12}, {29, 30}), true);
  TEngineDriver engine(TEngineOptions{.hash_megabytes = 1});
  const auto params = DefaultParams(kRussian);
  TTimeControl clock = PerMove(20);
  PlayEngineGame(engine, *game, *params, *params, true, clock, kLevel3);
  const std::vector<TPlyScore> points = CommentScores(*game);
  ASSERT_FALSE(points.empty());
  bool black_point = false;
  for (const TPlyScore& p : points) {
    EXPECT_GT(p.white_score, 0) << "half-move " << p.ply;
    black_point |= p.ply % 2 == 1;  // Black moved first
  }
  EXPECT_TRUE(black_point);
}

}  // namespace
}  // namespace kelvra

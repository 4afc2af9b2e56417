#include "engine/search.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "play_test_util.h"
#include "rules/bitboard64.h"

namespace kelvra {
namespace {

using testing::DefaultParams;
using testing::MakeBoard;

TEST(ConditionCodes, BoundariesAndValueFolding) {
  struct Case {
    int code, n, mn;
    bool holds;
  } cases[] = {{0, 1, 10, false},  {1, 9, 10, true},   {2, 4, 10, true},   {2, 5, 10, false},
               {3, 5, 10, true},   {4, 5, 11, true},   {5, 6, 10, true},   {6, 5, 10, true},
               {7, 2, 9, true},    {7, 3, 9, false},   {9, 3, 10, true},   {12, 5, 9, true},
               {12, 6, 9, false},  {14, 6, 10, true},  {17, 8, 10, true},  {17, 9, 10, false},
               {19, 6, 10, true},  {19, 7, 10, false}, {21, 4, 10, true},  {22, 10, 10, true},
               {22, 9, 10, false}, {23, 9, 10, true},  {26, 6, 10, true},  {26, 5, 10, false},
               {27, 2, 10, true},  {27, 1, 10, false}, {33, 8, 10, true},  {33, 7, 10, false},
               {-2, 4, 10, true},  {35, 9, 10, true},  {-34, 9, 10, false}};
  for (const Case& c : cases)
    EXPECT_EQ(ConditionHolds(c.code, c.n, c.mn), c.holds)
        << "code " << c.code << " n " << c.n << " mn " << c.mn;
}

TEST(SearchShape, ReducedTestsOrderingAndGroups) {
  // Ply 4 of depth 6: reduced tests, no ordering search; ply 2 of depth 7: both.
  EXPECT_TRUE(RunsReducedTests(4, 6));
  EXPECT_FALSE(RunsOrderingSearch(10, 4, 6));
  EXPECT_TRUE(RunsReducedTests(2, 7));
  EXPECT_TRUE(RunsOrderingSearch(10, 2, 7));
  EXPECT_FALSE(RunsReducedTests(5, 6));
  EXPECT_FALSE(RunsOrderingSearch(1, 2, 9));

  // Four threads, ply 2, depth 13, ten moves: 1, then 2-5, 6-9, 10.
  std::vector<int> groups;
  for (int i = 0; i < 10;) {
    const int g = GroupSize(4, 2, 13, i, 10);
    groups.push_back(g);
    i += g;
  }
  EXPECT_EQ(groups, (std::vector<int>{1, 4, 4, 1}));
  EXPECT_EQ(GroupSize(1, 2, 13, 3, 10), 1);
  EXPECT_EQ(GroupSize(4, 4, 13, 3, 10), 1);  // only plies 2 and 3
  EXPECT_EQ(GroupSize(4, 3, 11, 3, 10), 1);  // only from depth 12
}

TEST(Scores, EndgameHitsAndTableScores) {
  EXPECT_EQ(EdbScoreAtPly(1500, 3), 1498);
  EXPECT_EQ(EdbScoreAtPly(-1500, 3), -1498);
  EXPECT_EQ(EdbScoreAtPly(0, 7), 0);
  EXPECT_EQ(EdbScoreAtPly(2001 - 4, 5), 1993);

  // A decided score keeps its distance through the table: stored at one ply
  // and probed at the same ply it comes back unchanged, and it is stored
  // counted from the node.
  for (int ply : {1, 2, 5, 30})
    for (int score : {0, 250, -1300, 1997, -1995, 1498, -1460})
      if (std::abs(score) <= 2000 - ply) {
        EXPECT_EQ(FromTableScore(ToTableScore(score, ply), ply), score) << score << " @" << ply;
      }
  EXPECT_EQ(ToTableScore(1997, 3), 1999);
  EXPECT_EQ(FromTableScore(1999, 5), 1995);
  EXPECT_EQ(ToTableScore(kFullWindow, 9), kFullWindow);  // "no bound" stays
}

class MaskSearchTest : public ::testing::Test {
 protected:
  THash table{HashSlotsForMegabytes(1)};
  TSearchEngine engine{table, nullptr, nullptr};
  void SetUp() override {
    engine.EvalParams() = DefaultParams(kRussian)->EvalFunc;
    engine.StartTime = NowCentiseconds();
  }
  // Depth stored for the position after searching it at ply 3, depth 7.
  int StoredDepth(const TBoard& board) {
    TSearchCall c;
    c.position = BoardToBit64(board, kRussian);
    c.alpha = -kFullWindow;
    c.beta = kFullWindow;
    c.ply = 3;
    c.depth = 7;
    c.type = kRussian;
    engine.MaskSearch(c);
    THashRec64 e;
    EXPECT_TRUE(HashProbe(table, c.position, e));
    return e.depth;
  }
};

TEST_F(MaskSearchTest, ForcedMoveIsExtendedByItsCondition) {
  // White's only move is the capture c3xe5.
  const TBoard forced = MakeBoard({10}, {14, 24});
  for (auto& stage : engine.EvalParams().Param) stage[kParamExtendSelf] = 1;  // "1: always;"
  EXPECT_EQ(StoredDepth(forced), 6);
  HashClear(table);
  for (auto& stage : engine.EvalParams().Param) stage[kParamExtendSelf] = 0;  // "0: never;"
  EXPECT_EQ(StoredDepth(forced), 5);
}

TEST_F(MaskSearchTest, NoMoveLosesWithThePly) {
  TSearchCall c;
  c.position = BoardToBit64(MakeBoard({}, {9}, {}, {}), kRussian);
  c.position.w = 0;
  c.alpha = -kFullWindow;
  c.beta = kFullWindow;
  c.ply = 4;
  c.depth = 9;
  c.type = kRussian;
  engine.MaskSearch(c);
  EXPECT_EQ(c.result, 4 - 2001);
}

TEST_F(MaskSearchTest, StopReturnsZeroAtOnce) {
  engine.StopSearch = 1;
  TSearchCall c;
  c.position = BoardToBit64(StartPosition(kRussian), kRussian);
  c.alpha = -kFullWindow;
  c.beta = kFullWindow;
  c.ply = 2;
  c.depth = 15;
  c.type = kRussian;
  engine.MaskSearch(c);
  EXPECT_EQ(c.result, 0);
  EXPECT_LT(engine.Visited.load(), 100u);
}

TEST(BoardSearch, FollowsCapturesAtTheHorizon) {
  THash table{HashSlotsForMegabytes(1)};
  TSearchEngine engine{table, nullptr, nullptr};
  engine.StartTime = NowCentiseconds();
  // White to move at the depth limit must take d4 (c3xe5) and is taken back
  // (f6xd4): searched on, the exchange leaves White a man down; evaluated
  // after White's capture the material would look even.
  const TCellBoard cells = BoardToNewBoard(MakeBoard({1, 10}, {14, 23, 28}), kRussian);
  const int score = engine.BoardSearch(cells, -kFullWindow, kFullWindow, 2, 2, false, kRussian);
  EXPECT_LT(score, -50);
  EXPECT_GT(score, -150);
}

TEST(BoardEvaluate, MaterialAndAdvancement) {
  // White man on square 1 (cell 5) against a black king on square 32 (cell 40)
  // of the 8 x 8 board: 100 + 5*10/32 against 300 + (5+40-40)*10/32.
  const TCellBoard cells = BoardToNewBoard(MakeBoard({1}, {}, {}, {32}), kRussian);
  EXPECT_EQ(BoardEvaluate(false, cells, 1, kRussian), (100 + 1) - (300 + 1));
  EXPECT_EQ(BoardEvaluate(true, cells, 1, kRussian), 200);
}

}  // namespace
}  // namespace kelvra

#include "db/ballots.h"

#include <gtest/gtest.h>

#include "db/database.h"
#include "db_test_util.h"

namespace kelvra {
namespace {

class BallotTest : public testing::TempDir {};

TEST_F(BallotTest, GeneratedFilesHoldEveryOpeningOfTheirTypes) {
  std::string error;
  ASSERT_TRUE(MakeBallotDatabases(dir_, error)) << error;
  struct Case {
    std::uint8_t type;
    TBallotKind kind;
    int plies;
    int openings;  // games of the type in its file
  };
  // Seven first moves answered by seven replies on the 8 x 8 boards.
  for (const Case c :
       {Case{kRussian, TBallotKind::kTwoMove, 2, 49}, Case{kEnglish, TBallotKind::kFull, 3, 0},
        Case{kSpanish, TBallotKind::kTwoMove, 2, 49}, Case{kItalian, TBallotKind::kTwoMove, 2, 49},
        Case{kPool, TBallotKind::kFull, 3, 0}, Case{kThai, TBallotKind::kTwoMove, 2, 49}}) {
    TKelvraDB db;
    ASSERT_TRUE(db.Open((dir_ / BallotFileName(c.type, c.kind)).string(), false));
    int of_type = 0;
    for (int n = 1; n <= db.Size(); ++n) {
      TGame game;
      ASSERT_TRUE(db.ReadGame(n, false, game));
      if (game.Header.TypeOfGame != c.type) continue;
      ++of_type;
      EXPECT_EQ(MainLineLength(game), c.plies);
      EXPECT_FALSE(ValidateMoveTree(game, true)) << "illegal move in game " << n;
    }
    if (c.openings) {
      EXPECT_EQ(of_type, c.openings) << int(c.type);
    }
    EXPECT_GT(of_type, 0);
  }
}

TEST_F(BallotTest, LoadingDrawsAGameOfTheTypeOrSaysWhyNot) {
  std::string error;
  ASSERT_TRUE(MakeBallotDatabases(dir_, error)) << error;
  std::mt19937 rng(7);
  for (std::uint8_t type :
       {kRussian, kEnglish, kBrazilian, kPool, kItalian, kCzech, kSpanish, kThai}) {
    TGame game;
    ASSERT_EQ(LoadBallotGame(dir_, type, TBallotKind::kTwoMove, rng, game), TBallotLoad::kLoaded);
    EXPECT_EQ(game.Header.TypeOfGame, type);
    EXPECT_EQ(game.DBGameNo, 0);
    EXPECT_NE(game.CurMovPos, 0);  // at the end of the opening
    EXPECT_EQ(MainLineLength(game), 2);
  }
  TGame game;
  game.WhiteName = "unchanged";
  EXPECT_EQ(LoadBallotGame(dir_, kSpanish, TBallotKind::kFull, rng, game), TBallotLoad::kNotFound);
  EXPECT_EQ(LoadBallotGame(dir_, kInternational, TBallotKind::kTwoMove, rng, game),
            TBallotLoad::kNoBallots);
  EXPECT_EQ(LoadBallotGame(dir_ / "missing", kRussian, TBallotKind::kTwoMove, rng, game),
            TBallotLoad::kNotFound);
  EXPECT_EQ(game.WhiteName, "unchanged");
}

TEST_F(BallotTest, FileWithoutGamesOfTheTypeLoadsNothing) {
  TKelvraDB db;
  ASSERT_TRUE(db.Create(Path("2thai.ksd")));
  db.Close();
  std::mt19937 rng(1);
  TGame game;
  game.WhiteName = "unchanged";
  EXPECT_EQ(LoadBallotGame(dir_, kThai, TBallotKind::kTwoMove, rng, game), TBallotLoad::kNoGames);
  EXPECT_EQ(game.WhiteName, "unchanged");
}

}  // namespace
}  // namespace kelvra

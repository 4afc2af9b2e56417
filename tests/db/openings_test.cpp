#include "db/openings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "db/database.h"
#include "db_test_util.h"

namespace kelvra {
namespace {

class OpeningsTest : public testing::TempDir {};

TEST_F(OpeningsTest, DistinctOpeningsOfTheAskedLength) {
  const auto r = MakeOpeningsDatabase(Path("open"), {kInternational, 6, 50, 9});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.written, 50);
  TKelvraDB db;
  ASSERT_TRUE(db.Open(Path("open.ksd"), false));
  ASSERT_EQ(db.Size(), 50);
  std::set<TPackedBoardNew> ends;
  for (int n = 1; n <= db.Size(); ++n) {
    TGame g;
    ASSERT_TRUE(db.ReadGame(n, false, g));
    EXPECT_EQ(MainLineLength(g), 6);
    EXPECT_FALSE(ValidateMoveTree(g, true));
    GoToLineEnd(g);
    ends.insert(PackBoard(g.CurBoard));
  }
  EXPECT_EQ(ends.size(), 50u);
}

TEST_F(OpeningsTest, StopsWhenTheTypeHasNoMoreOpenings) {
  // Russian has seven first moves.
  const auto r = MakeOpeningsDatabase(Path("seven"), {kRussian, 1, 20, 1});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.written, 7);
}

TEST_F(OpeningsTest, FailedCreationKeepsTheDatabaseOfThatName) {
  ASSERT_TRUE(MakeOpeningsDatabase(Path("keep"), {kRussian, 2, 5, 1}).ok);
  const std::string before = Slurp(Path("keep.ksd")) + Slurp(Path("keep.ksm"));
  EXPECT_FALSE(CreateDatabaseAtomically(Path("keep.ksd"), [](TKelvraDB& db) -> TDbStatus {
    TGame g;
    ClearGame(g, kRussian);
    if (TDbStatus s = db.WriteGame(g, 0, false); !s) return s;
    return {TDbErrc::kWriteFailed, "as when a write fails halfway"};
  }));
  EXPECT_EQ(Slurp(Path("keep.ksd")) + Slurp(Path("keep.ksm")), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 3);
}

// The Russian start with one man moved: 24 men x the 8 empty middle
// squares, each position distinct and one step from the start; the append
// writes them all as games of that start without moves, labelled by the
// shift, and adds to what the database held.
TEST_F(OpeningsTest, ShiftedStartsMoveOneManOnTheEightByEightBoard) {
  const TBoard start = StartPosition(kRussian);
  const std::vector<TBoard> boards = ShiftedStartPositions(kRussian);
  ASSERT_EQ(boards.size(), 192u);
  std::set<TPackedBoardNew> distinct;
  for (const TBoard& b : boards) {
    distinct.insert(PackBoard(b));
    int left = 0, entered = 0;
    for (int s = 1; s <= 32; ++s) {
      if (start[s] != 0 && b[s] == 0) ++left;
      if (start[s] == 0 && b[s] != 0) {
        ++entered;
        EXPECT_TRUE(s >= 13 && s <= 20) << s;
      }
    }
    EXPECT_EQ(left, 1);
    EXPECT_EQ(entered, 1);
    const TPieceCount c = CountPieces(b);
    EXPECT_EQ(c.WhiteMen, 12);
    EXPECT_EQ(c.BlackMen, 12);
  }
  EXPECT_EQ(distinct.size(), boards.size());

  TKelvraDB db;
  ASSERT_TRUE(db.Create(Path("shift.ksd")));
  TGame first;
  ClearGame(first, kRussian);
  ASSERT_TRUE(db.WriteGame(first, 0, true));
  std::atomic<bool> cancel = true;
  EXPECT_TRUE(AppendShiftedStarts(db, kRussian, {{}, &cancel}).cancelled);
  EXPECT_EQ(db.Size(), 1);
  const TShiftedStartsResult r = AppendShiftedStarts(db, kRussian);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.written, 192);
  ASSERT_EQ(db.Size(), 193);
  for (int n : {2, 193}) {
    TGame g;
    ASSERT_TRUE(db.ReadGame(n, false, g));
    EXPECT_EQ(g.StartBoard, PackBoard(boards[static_cast<std::size_t>(n == 2 ? 0 : 191)]));
    EXPECT_EQ(MainLineLength(g), 0);
    EXPECT_FALSE(g.CommentsBef[0].empty());  // the shift's label
  }
}

}  // namespace
}  // namespace kelvra

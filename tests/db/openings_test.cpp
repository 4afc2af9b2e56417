#include "db/openings.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kelvra

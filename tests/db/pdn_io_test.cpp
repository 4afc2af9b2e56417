#include "db/pdn_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "../game/test_games.h"
#include "common/file_size_limit.h"
#include "db_test_util.h"
#include "rules/movegen.h"

namespace kelvra {
namespace {

using PdnDatabase = testing::TempDir;

// A PDN file of random games of every type, as the writer writes them.
std::string RandomPdn(int count, unsigned seed) {
  std::mt19937 rng(seed);
  std::string pdn;
  for (int i = 0; i < count; ++i) {
    const auto type = static_cast<std::uint8_t>(1 + i % kGameTypeCount);
    TGame g = testing::RandomGame(type, 30 + i % 50, rng, true);
    if (i % 5 == 2) {
      // A set-up position with one move from it.
      g = testing::NewGame(type);
      g.StartBoard = PackBoard(GeneratePosition(4, 4, 1, 0, type, rng));
      g.Header.FirstMove = i % 2 ? black : white;
      GoToMove(g, 0);
      TMoveList legal;
      GenerateMoves(g.CurBoard, g.SideToMove == black, legal, type);
      if (!legal.empty()) AddMove(g, legal.back(), 0, true);
    }
    g.WhiteName = "White " + std::to_string(i % 9);
    g.BlackName = "Black " + std::to_string(i % 7);
    g.Tournament = "Event " + std::to_string(i % 3);
    g.Header.Result = static_cast<std::uint8_t>(i % 6);
    pdn += ExportGamePDN(g);
  }
  return pdn;
}

TEST_F(PdnDatabase, PdnToDatabaseToPdnGivesTheSameText) {
  const std::string pdn = RandomPdn(150, 3);
  Spit(Path("in.pdn"), pdn);
  TImportResult result;
  ASSERT_EQ(ImportPDNAsNewDatabase(Path("in.pdn"), Path("db"), kRussian, false, result),
            TNewDatabaseStatus::kDone);
  EXPECT_EQ(result.games, 150);
  EXPECT_EQ(result.unreadable, 0);

  TKelvraDB db;
  ASSERT_TRUE(db.Open(Path("db.ksd"), false));
  std::vector<int> all;
  for (int i = 1; i <= db.Size(); ++i) all.push_back(i);
  const TExportResult exported = ExportPDNGames(db, all, Path("out.pdn"), true);
  ASSERT_TRUE(exported.ok);
  EXPECT_EQ(exported.games, 150);
  EXPECT_TRUE(Slurp(Path("out.pdn")) == pdn);
}

TEST_F(PdnDatabase, FailedExportKeepsTheOldPdnFile) {
  Spit(Path("in.pdn"), RandomPdn(150, 5));
  TImportResult result;
  ASSERT_EQ(ImportPDNAsNewDatabase(Path("in.pdn"), Path("db"), kRussian, false, result),
            TNewDatabaseStatus::kDone);
  TKelvraDB db;
  ASSERT_TRUE(db.Open(Path("db.ksd"), false));
  std::vector<int> all;
  for (int i = 1; i <= db.Size(); ++i) all.push_back(i);
  const std::string old_text = RandomPdn(2, 6);
  Spit(Path("out.pdn"), old_text);
  // The games do not fit: neither an append nor a replacement may leave
  // part of them in the file.
  for (const bool overwrite : {false, true}) {
    TExportResult exported;
    {
      testing::FileSizeLimit limit(old_text.size() + 3000);
      exported = ExportPDNGames(db, all, Path("out.pdn"), overwrite);
    }
    EXPECT_FALSE(exported.ok) << overwrite;
    EXPECT_NE(exported.error.find("out.pdn"), std::string::npos) << exported.error;
    EXPECT_TRUE(Slurp(Path("out.pdn")) == old_text) << overwrite;
  }
}

TEST_F(PdnDatabase, CancelKeepsTheGamesImportedSoFar) {
  Spit(Path("in.pdn"), RandomPdn(250, 4));
  TKelvraDB db;
  ASSERT_TRUE(db.Create(Path("db.ksd")));
  std::vector<int> seen;
  const TImportResult r = ImportPDNDatabase(
      Path("in.pdn"), db, kRussian, [&](std::uint64_t done, std::uint64_t total, int games) {
        EXPECT_LE(done, total);
        seen.push_back(games);
        return games < 200;
      });
  EXPECT_TRUE(r.cancelled);
  EXPECT_EQ(r.games, 200);
  EXPECT_EQ(seen, (std::vector<int>{100, 200}));
  EXPECT_EQ(db.Size(), 200);
}

TEST_F(PdnDatabase, AnImportThatCannotWriteStoresNoIndexRecords) {
  Spit(Path("in.pdn"), RandomPdn(120, 6));
  TKelvraDB db;
  ASSERT_TRUE(db.Create(Path("db.ksd")));
  TImportResult r;
  {
    // The main file cannot grow beyond its version byte.
    testing::FileSizeLimit limit(1);
    r = ImportPDNDatabase(Path("in.pdn"), db, kRussian);
  }
  EXPECT_TRUE(r.write_failed);
  EXPECT_NE(r.error.find("db.ksm"), std::string::npos) << r.error;
  EXPECT_EQ(r.games, 0);
  EXPECT_EQ(db.Size(), 0);
  EXPECT_EQ(Slurp(Path("db.ksd")), "");
}

TEST_F(PdnDatabase, AFailedImportLeavesTheExistingDatabase) {
  Spit(Path("in.pdn"), RandomPdn(3, 5));
  TImportResult r;
  ASSERT_EQ(ImportPDNAsNewDatabase(Path("in.pdn"), Path("db"), kRussian, false, r),
            TNewDatabaseStatus::kDone);
  const std::string index = Slurp(Path("db.ksd"));
  EXPECT_EQ(ImportPDNAsNewDatabase(Path("in.pdn"), Path("db"), kRussian, false, r),
            TNewDatabaseStatus::kExists);
  EXPECT_EQ(ImportPDNAsNewDatabase(Path("none.pdn"), Path("db"), kRussian, true, r),
            TNewDatabaseStatus::kCannotRead);
  // Cancelled half-way: the part read so far does not replace the database.
  Spit(Path("long.pdn"), RandomPdn(250, 5));
  EXPECT_EQ(ImportPDNAsNewDatabase(Path("long.pdn"), Path("db"), kRussian, true, r,
                                   [](std::uint64_t, std::uint64_t, int) { return false; }),
            TNewDatabaseStatus::kCancelled);
  EXPECT_EQ(Slurp(Path("db.ksd")), index);
  EXPECT_FALSE(std::filesystem::exists(Path("db-importing.ksd")));
}

}  // namespace
}  // namespace kelvra

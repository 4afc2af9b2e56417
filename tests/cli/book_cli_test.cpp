#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cli_test_util.h"
#include "common/test_dir.h"

namespace kelvra::cli {
namespace {

namespace fs = std::filesystem;
using testing::Cli;
using testing::Lines;

class BookCli : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = kelvra::testing::FreshTestDir("book_cli"); }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(BookCli, BuildThenShowTheStartPosition) {
  const std::string base = (dir_ / "games").string();
  ASSERT_EQ(
      Cli({"import-pdn", std::string(KELVRA_TEST_DATA) + "/three_games.pdn", "--db", base}).code,
      0);
  const std::string book = (dir_ / "intl.cbk").string();
  const auto built = Cli({"book-build", "--db", base, "--out", book});
  ASSERT_EQ(built.code, 0) << built.err;
  EXPECT_EQ(built.out.rfind("games 3 unreadable 0 positions ", 0), 0u) << built.out;

  // The International game opened 32-28 and White won: +1 for that move.
  const auto shown = Cli({"book-show", "--book", book, "--type", "international"});
  ASSERT_EQ(shown.code, 0) << shown.err;
  const auto lines = Lines(shown.out);
  ASSERT_EQ(lines.size(), 9u);  // nine legal first moves, no position comment
  EXPECT_EQ(lines[0], "32-28# +1-0=0 eval=0 freq=100 qual=100 class=3");
  EXPECT_EQ(lines[1].find("class=0"), lines[1].size() - 7);
}

TEST_F(BookCli, BadBookAndMissingBallots) {
  const std::string bad = (dir_ / "bad.cbk").string();
  std::ofstream(bad) << "not a book";
  const auto r = Cli({"book-show", "--book", bad, "--type", "russian"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("multiple of 36"), std::string::npos);

  const auto ng = Cli({"new-game", "--type", "russian", "--home", dir_.string()});
  EXPECT_EQ(ng.code, 1);
  EXPECT_EQ(ng.err, "Not found Ballots database\n");
}

}  // namespace
}  // namespace kelvra::cli

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_test_util.h"
#include "common/test_dir.h"

namespace kelvra::cli {
namespace {

namespace fs = std::filesystem;

using testing::Cli;
using testing::CliRun;

// The three games of the fixture: 1 International Иванов - Petrov 2-0 with a
// capture and its recapture, 2 English Smith - Jones, 3 International A - B
// marked deleted (its moves could not be read).
class DbToolCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kelvra::testing::FreshTestDir("dbtool");
    base_ = (dir_ / "games").string();
    const CliRun r =
        Cli({"import-pdn", std::string(KELVRA_TEST_DATA) + "/three_games.pdn", "--db", base_});
    ASSERT_EQ(r.code, 0) << r.err;
  }
  void TearDown() override { fs::remove_all(dir_); }

  CliRun Db(std::vector<std::string> args) {
    args.insert(args.begin() + 1, base_);
    args.insert(args.begin(), "db");
    return Cli(args);
  }
  std::string List() { return Cli({"db-list", base_}).out; }

  fs::path dir_;
  std::string base_;
};

TEST_F(DbToolCli, SearchPrintsTheGamesAndTheirNodes) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"search", "--white", "smith"}, "2\nfound 1 games\n"},
      {{"search", "--black", "PETROV", "--result", "1-0"}, "1\nfound 1 games\n"},
      // Petrov had Black and lost: with roles exchanged that is a 0-1.
      {{"search", "--white", "petrov", "--result", "0-1"}, "found 0 games\n"},
      {{"search", "--white", "petrov", "--result", "0-1", "--ignore-colors"}, "1\nfound 1 games\n"},
      {{"search", "--white", "petrov", "--result", "1-0", "--ignore-colors"}, "found 0 games\n"},
      {{"search", "--deleted"}, "3\nfound 1 games\n"},
      {{"search", "--year", "2000-2030", "--moves", "3"}, "1\nfound 1 games\n"},
      // 28x19 is answered by 14x23: the hit is the node before the capture.
      {{"search", "--comb", "any,any,1", "--type", "international"}, "1\t2\nfound 1 games\n"},
      // Squares in the notation of the type, or indices 1..N (from White's
      // side) without one.
      {{"search", "--comb", "28,19,1", "--type", "international"}, "1\t2\nfound 1 games\n"},
      {{"search", "--comb", "23,34,1"}, "1\t2\nfound 1 games\n"},
      {{"search", "--comb", "28,19,2", "--type", "international"}, "found 0 games\n"},
      {{"search", "--board", "50", "--pattern",
        "wwwwwwwwwwwwwwwwwwww..........bbbbbbbbbbbbbbbbbbbb"},
       "1\t0\n3\t0\nfound 2 games\n"},
      // A white man on index 23 (square 28) with Black to move: after 32-28.
      {{"search", "--pattern", std::string(22, '?') + "w" + std::string(27, '?'), "--side",
        "black"},
       "1\t1\n3\t1\nfound 2 games\n"},
      {{"search", "--fen", "W:W31-50:B1-20", "--fen-type", "international"},
       "1\t0\n3\t0\nfound 2 games\n"},
      {{"search", "--material", "total=0-39", "--type", "international"}, "1\t3\nfound 1 games\n"},
  };
  for (const Case& c : cases) {
    const CliRun r = Db(c.args);
    EXPECT_EQ(r.code, 0) << c.args[1] << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[1] << " " << c.args.back();
  }
}

TEST_F(DbToolCli, BadInputGivesOneLineAndExitCode2) {
  const std::vector<std::vector<std::string>> runs = {
      {"search", "--pattern", "x"},
      {"search", "--pattern", std::string(33, '?')},
      {"search", "--comb", "1,2"},
      {"search", "--comb", "1,2,0"},
      {"search", "--fen", "W:W31", "--pattern", std::string(50, '?')},
      {"search", "--result", "2-0"},
      {"search", "--year", "2000-1990"},
      {"search", "--material", "kings=1-2"},
      {"sort", "--keys", "colour"},
      {"sort", "--keys", "white", "--save", "--games", "1,2"},
      {"cleanup"},
      {"number", "--field", "colour", "--games", "1"},
      {"copy", "--to", "games.ksd"},
      {"backup", "--out", "no/such/folder"},
      {"delete", "--games", "9"},
  };
  const std::string index = List();
  for (auto args : runs) {
    if (args[0] == "copy") args.back() = (dir_ / "." / "games.ksd").string();
    const CliRun r = Db(args);
    EXPECT_EQ(r.code, 2) << args[0] << " " << args[1];
    EXPECT_TRUE(r.out.empty()) << args[0] << " " << args[1] << ": " << r.out;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << args[0] << " " << args[1] << ": " << r.err;
  }
  EXPECT_EQ(List(), index);
}

TEST_F(DbToolCli, MaintenanceCommands) {
  CliRun r = Db({"delete", "--games", "2"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "removed 1 games, 2 games left\n");
  r = Db({"cleanup", "--full"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "removed 1 games, 1 games left\n");
  EXPECT_EQ(List().substr(0, 2), "1\t");
  EXPECT_EQ(Db({"check"}).out, "Found 0 damaged games, 0 damaged headers.\n");
  EXPECT_EQ(Db({"mark", "--games", "1", "--set"}).out, "marked 1 games\n");
  EXPECT_EQ(Db({"cleanup", "--quick"}).out, "removed 1 games, 0 games left\n");

  ASSERT_EQ(Db({"merge", std::string(KELVRA_TEST_DATA) + "/three_games.pdn"}).out,
            "merged 3 games, 3 games in the database\nunreadable 1 games\n");
  r = Db({"sort", "--keys", "white", "--save"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "saved 3 games in the new order\n1\n2\n3\nfound 3 games\n");
  EXPECT_EQ(List().substr(0, 4), "1\tA\t");

  r = Db({"backup", "--out", dir_.string(), "--name", "b.zip"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "wrote " + (dir_ / "b.zip").string() + "\n");
  EXPECT_TRUE(fs::is_regular_file(dir_ / "b.zip"));

  r = Db({"copy", "--games", "2,3", "--to", (dir_ / "other").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "copied 2 games to " + (dir_ / "other").string() + "\n");
  EXPECT_EQ(Cli({"db-info", (dir_ / "other").string()}).out.substr(0, 8), "games 2\n");
  EXPECT_EQ(Db({"repair"}).out.substr(0, 42), "added 0 players, 0 tournaments, 0 sites\nNa");
}

TEST_F(DbToolCli, BatchCommands) {
  CliRun r = Db({"set-header", "--games", "2,1", "--white", "W[#]-[$]", "--year", "1999"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "changed 2 games\n");
  std::string list = List();
  EXPECT_NE(list.find("1\tW1-2\tPetrov\tClub, game x\t17.05.1999\t"), std::string::npos) << list;
  EXPECT_NE(list.find("2\tW2-1\tJones\tClub\t1999\t"), std::string::npos) << list;

  ASSERT_EQ(Db({"edit-names", "--replace", "Jones=Иванов"}).code, 0);
  ASSERT_EQ(Db({"transliterate"}).code, 0);
  EXPECT_NE(List().find("2\tW2-1\tIvanov\t"), std::string::npos);
  EXPECT_EQ(Db({"number", "--field", "game", "--start", "10", "--games", "3,1"}).out,
            "numbered 2 games from 10\n");

  EXPECT_EQ(Db({"tournaments"}).out,
            "1,Club, game x,,1999,1\n2,Club,,1999,1\n3,Club,,0,1\nTournaments=3, games=3\n");
  EXPECT_EQ(Db({"tournaments", "--min", "1"}).out, "Tournaments=0, games=0\n");
  r = Db({"tournaments", "--out", (dir_ / "t").string()});
  EXPECT_NE(r.out.find("wrote " + (dir_ / "t.txt").string()), std::string::npos);
  EXPECT_EQ(Db({"match-games"}).out, "found 0 games\n");
  EXPECT_EQ(Db({"search-draws"}).out, "found 0 games\n");
  EXPECT_EQ(Db({"remove-variations", "--games", "1"}).out, "ok\n");
  EXPECT_EQ(List().substr(0, 40).find("\tvc"), std::string::npos);

  const std::string pdn = (dir_ / "g2.pdn").string();
  ASSERT_EQ(Cli({"export-pdn", "--db", base_, "--out", pdn, "--games", "2"}).code, 0);
  const std::string out = (dir_ / "merged.pdn").string();
  r = Db({"append", "--games", "2", "--into", pdn, "--out", out});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "appended 1 games\n");
  r = Db({"append", "--games", "1", "--into", pdn, "--out", out});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "kelvra-cli: Cannot Add\n");
}

}  // namespace
}  // namespace kelvra::cli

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

class MatchCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kelvra::testing::FreshTestDir("match_cli");
    const std::string eng = std::string(KELVRA_SOURCE_DATA) + "/EvalFunc/Russian/Russian.eng";
    fs::copy_file(eng, dir_ / "A.eng");
    fs::copy_file(eng, dir_ / "B.eng");
    ASSERT_EQ(Cli({"make-openings", "--type", "russian", "--plies", "4", "--count", "2", "--out",
                   P("open")})
                  .code,
              0);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string P(const std::string& name) const { return (dir_ / name).string(); }
  testing::CliRun Match(std::vector<std::string> extra) {
    std::vector<std::string> args = {
        "match",    "--type",   "russian",         "--openings", P("open"), "--engine", P("A.eng"),
        "--engine", P("B.eng"), "--time-per-move", "0.005",      "--out",   P("games")};
    args.insert(args.end(), extra.begin(), extra.end());
    return Cli(args);
  }
  fs::path dir_;
};

int CountPrefix(const std::string& out, const std::string& prefix) {
  int n = 0;
  for (const auto& line : Lines(out)) n += line.rfind(prefix, 0) == 0;
  return n;
}

TEST_F(MatchCli, ResumePlaysOnlyTheMissingGames) {
  // An interrupted match: only the first opening was played.
  const auto first = Match({"--games", "1"});
  ASSERT_EQ(first.code, 0) << first.err;
  EXPECT_EQ(CountPrefix(first.out, "game "), 2);

  const auto again = Match({});
  EXPECT_EQ(again.code, 2);  // the games are there: only --resume continues
  const auto resumed = Match({"--resume"});
  ASSERT_EQ(resumed.code, 0) << resumed.err;
  EXPECT_EQ(CountPrefix(resumed.out, "game "), 2);  // the second opening's two games
  // The totals count all four games.
  const auto lines = Lines(resumed.out);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_NE(resumed.out.find("(4 games)"), std::string::npos) << resumed.out;
  int points = 0;
  for (const auto& line : lines)
    if (line.rfind("score ", 0) == 0) points += std::stoi(line.substr(line.find("points ") + 7));
  EXPECT_EQ(points, 8);  // two points a game between the two
}

TEST_F(MatchCli, BadInputFailsBeforeAnyGame) {
  std::ofstream(dir_ / "bad.eng") << "a name\n\n";
  auto r = Cli({"match", "--type", "russian", "--openings", P("open"), "--engine", P("A.eng"),
                "--engine", P("bad.eng"), "--minutes", "1"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("bad.eng"), std::string::npos);
  r = Cli({"match", "--type", "russian", "--openings", P("nothing"), "--engine", P("A.eng"),
           "--engine", P("B.eng"), "--minutes", "1"});
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(r.out.empty());
}

// Generations meet under their own names; a generation 2 with a damaged
// weights file or a misspelt rule is refused before any game.
TEST_F(MatchCli, GenerationsPlayEachOtherAndBadChoicesAreRefused) {
  const auto r = Match({"--games", "1", "--generation", "2+lmr", "--generation", "1"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("game 1 A@g2+lmr - B@g1 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(2 games)"), std::string::npos) << r.out;

  std::ofstream(dir_ / "bad.kpw") << "KPW1 and then nothing that fits";
  struct Case {
    std::vector<std::string> generations;
    const char* error;
  } cases[] = {
      {{"2"}, "one --generation per --engine"},
      {{"2-nmp", "1"}, "--generation must be 0, 1 or 2"},
      {{"3", "1"}, "--generation must be 0, 1 or 2"},
      {{"1=" + P("bad.kpw"), "1"}, "only generation 2 takes weights"},
      {{"2=" + P("bad.kpw"), "1"}, "bad.kpw: "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"match",    "--type",    "russian",  "--openings",
                                     P("open"),  "--engine",  P("A.eng"), "--engine",
                                     P("B.eng"), "--minutes", "1"};
    for (const auto& g : c.generations) {
      args.push_back("--generation");
      args.push_back(g);
    }
    const auto bad = Cli(args);
    EXPECT_EQ(bad.code, 2) << c.error;
    EXPECT_NE(bad.err.find(c.error), std::string::npos) << bad.err;
    EXPECT_EQ(CountPrefix(bad.out, "game "), 0);
  }
}

}  // namespace
}  // namespace kelvra::cli

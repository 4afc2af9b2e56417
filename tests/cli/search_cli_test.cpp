#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "cli_test_util.h"

namespace kelvra::cli {
namespace {

namespace fs = std::filesystem;

using testing::Cli;
using testing::Lines;

const std::string kHome = KELVRA_SOURCE_DATA;

TEST(SearchCli, AnalysePrintsIterationsAndTheBestMove) {
  const auto run = Cli({"analyse", "--type", "russian", "--depth", "7", "--all", "--hash", "1",
                        "--engine", "1", "--home", kHome});
  ASSERT_EQ(run.code, 0) << run.err;
  const auto lines = Lines(run.out);
  const std::regex iteration(
      R"(depth (\d+) score -?[0-9.x]+ nodes \d+ nps \d+ time \d+\.\d\d pv [a-h1-8x\- =]+)");
  const std::regex move(R"(move [a-h][1-8][-x][a-h][1-8] score \S+ pv .+)");
  std::vector<std::string> depths;
  int moves = 0;
  for (const auto& l : lines) {
    std::smatch m;
    if (std::regex_match(l, m, iteration)) depths.push_back(m[1]);
    if (std::regex_match(l, move)) ++moves;
  }
  EXPECT_EQ(depths, (std::vector<std::string>{"5", "7"}));
  EXPECT_EQ(moves, 14);  // seven root moves per iteration
  EXPECT_TRUE(std::regex_match(lines.back(), std::regex("bestmove [a-h][1-8]-[a-h][1-8]")))
      << lines.back();
}

TEST(SearchCli, AnalyseChecksItsInput) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"analyse", "--type", "chess", "--depth", "5"}, "unknown game type"},
      {{"analyse", "--type", "russian"}, "--time"},
      {{"analyse", "--type", "russian", "--depth", "5", "--time", "1"}, "--time"},
      {{"analyse", "--type", "frisian", "--depth", "5", "--engine", "1"}, "64-bit"},
      {{"analyse", "--type", "russian", "--depth", "5", "--fen", "W:Wz9:B"}, ""},
      {{"analyse", "--type", "russian", "--depth", "5", "--engine", "3"}, "hub:PATH"},
      {{"analyse", "--type", "russian", "--depth", "5", "--engine", "2+fast"}, "lmr, probcut"},
      {{"analyse", "--type", "russian", "--depth", "5", "--engine", "2=/nonexistent.kpw"}, ""},
      {{"analyse", "--type", "russian", "--depth", "5", "--engine", "hub:/nonexistent/engine"},
       "cannot start"},
      // The protocol commands check their arguments the same way.
      {{"dxp"}, "--listen"},
      {{"dxp", "--listen", "1", "--connect", "127.0.0.1:1"}, "--listen"},
      {{"dxp", "--connect", "127.0.0.1"}, "HOST:PORT"},
      {{"dxp", "--listen", "70000"}, "1..65535"},
      {{"hub", "--type", "frisian"}, "Hub"},
  };
  for (const auto& c : cases) {
    const auto run = Cli(c.args);
    EXPECT_EQ(run.code, 2) << c.args.back();
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

TEST(SearchCli, AnalyseWithoutMovesAndOnTheCellBoard) {
  auto run = Cli({"analyse", "--type", "russian", "--fen", "W:Wa7:Bb8", "--depth", "5", "--hash",
                  "1", "--home", kHome});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Lines(run.out).back(), "bestmove none");
  run = Cli({"analyse", "--type", "canadian", "--depth", "5", "--hash", "1", "--home", kHome});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Lines(run.out).front().rfind("depth 5 score ", 0), 0u);
}

TEST(SearchCli, PlayAppendsGamesAndCountsTheScore) {
  const fs::path out =
      fs::temp_directory_path() / ("kelvra_play_cli_" + std::to_string(::getpid()) + ".pdn");
  fs::remove(out);
  // White wins at once by blocking the last black man; colours alternate,
  // so engine A wins the first game and loses the second.
  const auto run = Cli({"play", "--type", "russian", "--fen", "W:Wc1,b2,h2:Ba3", "--games", "2",
                        "--level", "3", "--out", out.string(), "--hash", "1", "--home", kHome});
  ASSERT_EQ(run.code, 0) << run.err;
  const auto lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("game 1 ", 0), 0u);
  EXPECT_NE(lines[0].find(" 1-0 moves 1"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[2], "+1 -1 =0");
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("h2-g3"), std::string::npos);
  EXPECT_NE(text.str().find("[Round \"2\"]"), std::string::npos);
  // Today's date, and the result as the 8 x 8 types write it.
  EXPECT_TRUE(std::regex_search(text.str(), std::regex(R"(\[Date "20\d\d\.\d+\.\d+"\])")))
      << text.str();
  EXPECT_NE(text.str().find("[Result \"1-0\"]"), std::string::npos) << text.str();
  fs::remove(out);

  EXPECT_EQ(Cli({"play", "--type", "russian", "--out", out.string()}).code, 2);  // no control
}

TEST(SearchCli, BenchEndsWithItsSummary) {
  for (const char* engine : {"1", "2", "2-lmr=none"}) {
    SCOPED_TRACE(engine);
    const auto run = Cli({"bench", "--type", "thai", "--depth", "7", "--hash", "1", "--engine",
                          engine, "--home", kHome});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    EXPECT_TRUE(std::regex_match(
        lines.back(), std::regex(R"(bench nodes \d+ visited \d+ time \d+\.\d\d nps \d+)")))
        << run.out;
    EXPECT_TRUE(
        std::regex_search(lines.front(), std::regex(R"( depth 7 nodes \d+ visited \d+ time )")))
        << run.out;
  }
  EXPECT_EQ(Cli({"bench", "--type", "thai", "--engine", "0", "--home", kHome}).code, 2);
}

}  // namespace
}  // namespace kelvra::cli

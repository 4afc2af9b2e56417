#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli_test_util.h"
#include "common/test_dir.h"

namespace kelvra::cli {
namespace {

namespace fs = std::filesystem;

using testing::Cli;
using testing::CliRun;
using testing::Lines;

class EvalCli : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = kelvra::testing::FreshTestDir("eval_cli"); }
  void TearDown() override { fs::remove_all(dir_); }

  // A parameter file with man value 100 and king value 300 in every stage.
  std::string WriteParams(const fs::path& path, const std::string& extra = "") const {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        << "Plain material\r\n.100 100 100 100\r\n.300 300 300 300\r\n"
        << extra;
    return path.string();
  }

  fs::path dir_;
};

TEST_F(EvalCli, DefaultFilesScoreTheStartPositionEvenForEveryEvaluatedType) {
  for (const char* type : {"russian", "english", "brazilian", "pool", "italian", "international",
                           "czech", "spanish", "spantsiretti", "thai"}) {
    const CliRun r = Cli({"eval", "--type", type});
    EXPECT_EQ(r.code, 0) << type << ": " << r.err;
    EXPECT_EQ(r.out, "stage 0 score 0\n") << type;
  }
}

TEST_F(EvalCli, ScoresFromTheSideToMove) {
  // White has a man more; the same position with either side to move.
  const std::string men = "W1,2,3,4,5,6,7,8,9,10,11,12:B21,22,23,24,25,26,27,28,29,30,31";
  const CliRun white = Cli({"eval", "--type", "russian", "--fen", "W:" + men});
  const CliRun black = Cli({"eval", "--type", "russian", "--fen", "[FEN \"B:" + men + "\"]"});
  ASSERT_EQ(white.code, 0) << white.err;
  ASSERT_EQ(black.code, 0) << black.err;
  int stage_w = -1, score_w = 0, stage_b = -1, score_b = 0;
  ASSERT_EQ(std::sscanf(white.out.c_str(), "stage %d score %d", &stage_w, &score_w), 2)
      << white.out;
  ASSERT_EQ(std::sscanf(black.out.c_str(), "stage %d score %d", &stage_b, &score_b), 2)
      << black.out;
  EXPECT_EQ(stage_w, 0);
  EXPECT_GT(score_w, 60);
  EXPECT_EQ(score_b, -score_w);
}

TEST_F(EvalCli, ParamsAndHomeChooseTheParameterFile) {
  const std::string file = WriteParams(dir_ / "plain.eng");
  // Two white men and a king against a black king: 100 + 100 + 300 - 300.
  EXPECT_EQ(Cli({"eval", "--type", "russian", "--fen", "W:W1,2,K10:BK30", "--params", file}).out,
            "stage 0 score 200\n");
  // Black to move: Black's view.
  EXPECT_EQ(Cli({"eval", "--type", "russian", "--fen", "B:W1,2,K10:BK30", "--params", file}).out,
            "stage 0 score -200\n");
  // The side to move without pieces has lost.
  EXPECT_EQ(Cli({"eval", "--type", "russian", "--fen", "B:W1:B", "--params", file}).out,
            "stage 0 score -2000\n");

  WriteParams(dir_ / "EvalFunc" / "Pool" / "Pool.eng");
  EXPECT_EQ(Cli({"eval", "--type", "pool", "--fen", "W:W13:B20,21", "--home", dir_.string()}).out,
            "stage 0 score -100\n");
  ::setenv("KELVRA_HOME", dir_.string().c_str(), 1);
  const CliRun from_env = Cli({"eval", "--type", "pool", "--fen", "W:W13:B20,21"});
  ::unsetenv("KELVRA_HOME");
  EXPECT_EQ(from_env.out, "stage 0 score -100\n");
}

TEST_F(EvalCli, BadInputIsOneLineAndExitCode2) {
  const std::string bad = WriteParams(dir_ / "bad.eng", "1 0 0 5 5 5 5\r\n.1 2 x 4\r\n");
  struct Case {
    std::vector<std::string> args;
    std::string message_part;
  };
  const Case cases[] = {
      {{"eval", "--type", "shogi"}, "unknown game type"},
      {{"eval", "--type", "canadian"}, "Canadian"},
      {{"eval", "--type", "frisian"}, "Frisian"},
      {{"eval", "--type", "russian", "--fen", "W:W99"}, ""},
      {{"eval", "--type", "russian", "--params", (dir_ / "none.eng").string()},
       "no parameter file"},
      {{"eval", "--type", "russian", "--params", bad}, "bad.eng:5: bad parameter value \"x\""},
      {{"eval", "--type", "russian", "--home", dir_.string()}, "no parameter file"},
  };
  for (const Case& c : cases) {
    const CliRun r = Cli(c.args);
    EXPECT_EQ(r.code, 2) << c.args[2];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(c.message_part), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace kelvra::cli

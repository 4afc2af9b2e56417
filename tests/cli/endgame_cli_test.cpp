#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_test_util.h"
#include "common/test_dir.h"
#include "endgame/edb_gen.h"
#include "endgame/edb_index.h"
#include "endgame/edb_men.h"

namespace kelvra::cli {
namespace {

namespace fs = std::filesystem;

using testing::Cli;
using testing::CliRun;
using testing::Lines;

class EndgameCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kelvra::testing::FreshTestDir("egdb_cli");
    men_ = SharedMenTable(32);  // built once for all commands of the test
  }
  void TearDown() override { fs::remove_all(dir_); }

  CliRun Gen(std::vector<std::string> extra) {
    std::vector<std::string> args = {"egdb-gen", "--type",    "russian",    "--dir",
                                     Dir(),      "--log-dir", dir_.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return Cli(args);
  }
  CliRun ProbeFen(const std::string& fen) {
    return Cli({"egdb-probe", "--type", "russian", "--fen", fen, "--dir", Dir()});
  }
  std::string Dir() const { return (dir_ / "ED").string(); }

  fs::path dir_;
  std::shared_ptr<const TMenTable> men_;
};

TEST_F(EndgameCli, GeneratesAndPrintsTheLog) {
  // Without --verbose and --log-dir: the summary line alone, and no log file.
  const CliRun quiet = Cli({"egdb-gen", "--type", "russian", "--dir", Dir(), "--pieces", "2"});
  ASSERT_EQ(quiet.code, 0) << quiet.err;
  ASSERT_EQ(Lines(quiet.out).size(), 1u) << quiet.out;
  EXPECT_EQ(quiet.out.rfind("total pairs ", 0), 0u) << quiet.out;
  EXPECT_EQ(quiet.err, "");

  const CliRun r = Gen({"--pieces", "3", "--verbose"});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto lines = Lines(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "EDB=2");
  EXPECT_NE(r.out.find("\nEDB=3\n"), std::string::npos);
  EXPECT_NE(r.out.find("\n 2 vs 1\n"), std::string::npos);
  EXPECT_NE(r.out.find("\n Start 2100-0-0; Sz=29760\n"), std::string::npos);
  EXPECT_NE(r.out.find("\nMax=0 , Runout:0, wrong=0\n"), std::string::npos);
  EXPECT_EQ(lines.back().rfind("total pairs ", 0), 0u) << lines.back();
  EXPECT_TRUE(fs::exists(dir_ / "ED" / "Russian" / "WDL" / "3-2100-0-0"));
  // One log file in the log folder.
  int logs = 0;
  for (const auto& e : fs::directory_iterator(dir_))
    logs += e.path().filename().string().rfind("log", 0) == 0;
  EXPECT_EQ(logs, 1);
}

TEST_F(EndgameCli, ProbesFromTheSideToMove) {
  ASSERT_EQ(Gen({"--pieces", "3"}).code, 0);
  ASSERT_EQ(Gen({"--pieces", "3", "--mtw"}).code, 0);
  // The kings on a1 and h8: the side to move loses in 3 plies.
  CliRun r = ProbeFen("W:WK1:BK32");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "wdl loss\nmtw 3\n");
  r = ProbeFen("B:WK1:BK32");
  EXPECT_EQ(r.out, "wdl loss\nmtw 3\n");
  // White to move takes the king at once (e1 over b4): a position the files
  // do not hold, solved through its captures.
  r = ProbeFen("W:WK2,K3:BK13");
  EXPECT_EQ(r.out, "wdl win\nmtw 2\n");
  r = ProbeFen("W:WK2,K3:BK17");
  EXPECT_EQ(r.out, "wdl draw\nmtw 0\n");
  // Four pieces: no files.
  r = ProbeFen("W:WK2,K3,K4:BK17");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "wdl unknown\n");
}

TEST_F(EndgameCli, PartNeedsTheSlicesItLeadsInto) {
  CliRun r = Gen({"--part", "2,1", "--mtw"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("does not exists!"), std::string::npos) << r.err;
  ASSERT_EQ(Gen({"--pieces", "2", "--mtw"}).code, 0);
  r = Gen({"--part", "1,2", "--mtw", "--verbose"});  // exchanged to 2 against 1
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find(" 2 vs 1\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir_ / "ED" / "Russian" / "MTW" / "3-2100-0-0"));
  EXPECT_FALSE(fs::exists(dir_ / "ED" / "Russian" / "MTW" / "4-3100-0-0"));
}

TEST_F(EndgameCli, TheSearchUsesTheDistancesToWin) {
  // English: two kings against one win in 30 plies, far beyond a depth-5
  // search, which sees only the extra king.
  ASSERT_EQ(Cli({"egdb-gen", "--type", "english", "--pieces", "3", "--mtw", "--dir", Dir(),
                 "--log-dir", dir_.string()})
                .code,
            0);
  const std::vector<std::string> analyse = {"analyse",       "--type",  "english", "--fen",
                                            "W:WK1,K2:BK28", "--depth", "5"};
  auto with = analyse;
  with.insert(with.end(), {"--edb", Dir()});
  const CliRun found = Cli(with), plain = Cli(analyse);
  ASSERT_EQ(found.code, 0) << found.err;
  EXPECT_NE(found.out.find("score x15 "), std::string::npos) << found.out;
  EXPECT_EQ(plain.out.find("score x"), std::string::npos) << plain.out;
}

TEST_F(EndgameCli, BadInputIsRejected) {
  EXPECT_EQ(Cli({"egdb-gen", "--type", "frisian", "--pieces", "3"}).code, 2);
  EXPECT_EQ(Cli({"egdb-gen", "--type", "nosuch", "--pieces", "3"}).code, 2);
  EXPECT_EQ(Gen({"--pieces", "1"}).code, 2);
  EXPECT_EQ(Gen({"--part", "2-1"}).code, 2);
  EXPECT_EQ(Gen({"--pieces", "3", "--threads", "17"}).code, 2);
  const CliRun r = ProbeFen("W:W99:B1");
  EXPECT_EQ(r.code, 2);
  EXPECT_FALSE(r.err.empty());
}

// The plan a batch system runs: one "level W,B" line per part, or per slice
// pair with --slices, in the generator's own order.
TEST(EgdbPlanCli, PrintsLevelsAndParts) {
  const CliRun r = Cli({"egdb-plan", "--type", "russian", "--pieces", "5"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "2 1,1\n3 2,1\n4 2,2\n4 3,1\n5 3,2\n5 4,1\n");

  const CliRun slices = Cli({"egdb-plan", "--type", "russian", "--pieces", "5", "--slices"});
  ASSERT_EQ(slices.code, 0) << slices.err;
  const auto lines = Lines(slices.out);
  const auto order = EdbGenerationOrder(1, 2, 5);
  ASSERT_EQ(lines.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::string name = SliceFileName(order[i]);
    EXPECT_EQ(lines[i].substr(lines[i].size() - name.size()), name) << i;
  }

  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"egdb-plan", "--type", "frisian", "--pieces", "4"},
        {"egdb-plan", "--type", "russian", "--pieces", "1"},
        {"egdb-plan", "--type", "russian"}})
    EXPECT_EQ(Cli(bad).code, 2) << bad[2] << " " << bad.size();
}

}  // namespace
}  // namespace kelvra::cli

// How the program meets a user: the command list, mistyped commands, the
// version, the ways of giving game types, databases, output and colours.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_util.h"
#include "cli/commands.h"
#include "cli/progress_bar.h"
#include "cli_test_util.h"
#include "common/test_dir.h"

namespace kelvra::cli {
namespace {

namespace fs = std::filesystem;
using testing::Cli;
using testing::CliRun;
using testing::Lines;

TEST(FrontEnd, ProgressLines) {
  struct Case {
    double done, total, count, seconds;
    const char* unit;
    int width;
    const char* line;
  } cases[] = {
      // Bar, percent, count with its rate and the time left from the share done,
      // within the width.
      {250, 1000, 5000, 10, "games", 80,
       "import [#######.......................]  25%  5000 games, 500/s, 0:30 left"},
      // Too narrow for a bar: the numbers stay.
      {250, 1000, 5000, 10, "games", 50, "import  25%  5000 games, 500/s, 0:30 left"},
      // Unknown total: no bar, no percent, no estimate; large counts shortened.
      {123456, 0, 123456, 2, "positions", 80, "import  123.5k positions, 61.7k/s"},
      // No unit (work counted in percent only), and the end of the work.
      {100, 100, 0, 3725, "", 60, "import [##############################] 100%"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatProgressLine("import", c.done, c.total, c.count, c.unit, c.seconds, c.width),
              c.line);
  EXPECT_EQ(FormatDuration(7), "0:07");
  EXPECT_EQ(FormatDuration(3725), "1:02:05");
}

TEST(FrontEnd, WithoutACommandTheCommandsAreListedInGroups) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--help"}}) {
    const CliRun r = Cli(args);
    EXPECT_EQ(r.code, 0);
    for (const char* heading : {"Positions and rules:", "Engine:", "Game databases:",
                                "Endgame databases:", "Program settings:"})
      EXPECT_NE(r.out.find(heading), std::string::npos) << heading;
    // Every command is on a line of its own with its description, none under "Other".
    EXPECT_EQ(r.out.find("Other:"), std::string::npos) << r.out;
    for (const char* command : {"analyse", "import-pdn", "egdb-gen", "db", "export", "config"}) {
      bool listed = false;
      for (const std::string& line : Lines(r.out))
        if (line.rfind(std::string("  ") + command + " ", 0) == 0) listed = true;
      EXPECT_TRUE(listed) << command << "\n" << r.out;
    }
  }
}

TEST(FrontEnd, AMistypedCommandNamesTheNearest) {
  const struct {
    const char* typed;
    const char* suggested;  // empty: no suggestion
  } cases[] = {
      {"analyze", "analyse"}, {"import", "import-pdn"}, {"egdb", "egdb-gen"},
      {"perfct", "perft"},    {"frobnicate", ""},
  };
  for (const auto& c : cases) {
    const CliRun r = Cli({c.typed, "--type", "russian"});
    EXPECT_EQ(r.code, 2) << c.typed;
    EXPECT_TRUE(r.out.empty());
    ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find(std::string("unknown command \"") + c.typed + "\""), std::string::npos);
    if (*c.suggested)
      EXPECT_NE(r.err.find(std::string("did you mean \"") + c.suggested + "\"?"), std::string::npos)
          << r.err;
    else
      EXPECT_EQ(r.err.find("did you mean"), std::string::npos) << r.err;
  }
}

TEST(FrontEnd, VersionNamesTheCommit) {
  const CliRun r = Cli({"--version"});
  EXPECT_EQ(r.code, 0);
  ASSERT_EQ(Lines(r.out).size(), 1u);
  EXPECT_EQ(r.out.rfind("kelvra-cli 0.", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("(commit "), std::string::npos) << r.out;
}

TEST(FrontEnd, TypeTakesCodesNamesAndPdnGameTypeNumbers) {
  const std::string international = Cli({"moves", "--type", "international"}).out;
  ASSERT_FALSE(international.empty());
  for (const char* same : {"6", "20", "International"})
    EXPECT_EQ(Cli({"moves", "--type", same}).out, international) << same;
  EXPECT_EQ(Cli({"moves", "--type", "25"}).out, Cli({"moves", "--type", "russian"}).out);

  for (const char* bad : {"19", "0", "chess", "200000000000"}) {
    const CliRun r = Cli({"moves", "--type", bad});
    EXPECT_EQ(r.code, 2) << bad;
    ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
    // The error lists the names a user can give.
    for (const char* name : {"Russian", "International", "Thai"})
      EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
  }
}

TEST(FrontEnd, NearestCommandPrefersACommandTheWordBegins) {
  const std::vector<std::string> names = {"export", "import-pdn", "analyse", "db"};
  EXPECT_EQ(NearestCommand("import", names), "import-pdn");
  EXPECT_EQ(NearestCommand("exprot", names), "export");
  EXPECT_EQ(NearestCommand("zzzzzz", names), "");
  EXPECT_EQ(NearestCommand("", names), "");
}

TEST(FrontEnd, ColoursAsHexNamesOrNumbers) {
  const struct {
    const char* text;
    std::optional<std::uint32_t> bgr;
  } cases[] = {
      {"#FF0000", 0x0000FF},      {"#00ff80", 0x80FF00},     {"white", 0xFFFFFF},
      {"Black", 0x000000},        {"8421440", 8421440},      {"0x00E0F0F0", 0xE0F0F0},
      {"#FF00", std::nullopt},    {"#GG0000", std::nullopt}, {"0x1000000", std::nullopt},
      {"16777216", std::nullopt}, {"mauvish", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseColour(c.text), c.bgr) << c.text;
}

class FrontEndDb : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kelvra::testing::FreshTestDir("cli-front");
    base_ = (dir_ / "games").string();
    const CliRun r =
        Cli({"import-pdn", std::string(KELVRA_TEST_DATA) + "/three_games.pdn", "--db", base_});
    ASSERT_EQ(r.code, 0) << r.err;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  std::string base_;
};

TEST_F(FrontEndDb, EveryDatabaseCommandTakesDbOrTheFirstArgument) {
  const std::vector<std::vector<std::string>> commands = {
      {"db-info"}, {"db-list"}, {"db", "search", "--white", "Petrov"}, {"db", "check"}};
  for (const auto& command : commands) {
    auto with = [&](std::vector<std::string> extra) {
      std::vector<std::string> args = command;
      args.insert(args.begin() + (command[0] == "db" ? 2 : 1), extra.begin(), extra.end());
      return Cli(args);
    };
    const CliRun positional = with({base_});
    ASSERT_EQ(positional.code, 0) << command[0] << positional.err;
    const CliRun option = with({"--db", base_});
    EXPECT_EQ(option.code, 0) << option.err;
    EXPECT_EQ(option.out, positional.out);
    for (const CliRun& bad : {with({}), with({base_, "--db", base_})}) {
      EXPECT_EQ(bad.code, 2) << command.back();
      EXPECT_EQ(Lines(bad.err).size(), 1u) << bad.err;
    }
  }
  // merge: with --db, every positional word is a source.
  const std::string pdn = std::string(KELVRA_TEST_DATA) + "/three_games.pdn";
  const CliRun merged = Cli({"db", "merge", "--db", base_, pdn});
  ASSERT_EQ(merged.code, 0) << merged.err;
  EXPECT_EQ(Cli({"db-info", "--db", base_}).out.rfind("games 6\n", 0), 0u);
  EXPECT_EQ(Cli({"db", "merge", "--db", base_}).code, 2);
}

TEST_F(FrontEndDb, OutDashWritesTextToStdout) {
  const std::string file = (dir_ / "games.pdn").string();
  ASSERT_EQ(Cli({"export-pdn", "--db", base_, "--out", file}).code, 0);
  const CliRun r = Cli({"export-pdn", "--db", base_, "--out", "-"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, kelvra::testing::Slurp(file));
  EXPECT_NE(r.err.find("exported 3 games to stdout"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists("-"));

  const CliRun rtf = Cli({"export", "rtf", "--db", base_, "--out", "-"});
  ASSERT_EQ(rtf.code, 0) << rtf.err;
  EXPECT_EQ(rtf.out.rfind("{\\rtf", 0), 0u) << rtf.out.substr(0, 40);
}

}  // namespace
}  // namespace kelvra::cli

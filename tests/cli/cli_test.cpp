#include "cli/commands.h"
#include "cli_test_util.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace kelvra::cli {
namespace {

using testing::Cli;
using testing::CliRun;
using testing::Lines;

TEST(Cli, PerftPrintsEveryDepthAndTotal) {
  const CliRun r = Cli({"perft", "--type", "russian", "--depth", "3"});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "depth 1 nodes 7");
  EXPECT_EQ(lines[1], "depth 2 nodes 49");
  EXPECT_EQ(lines[2], "depth 3 nodes 302");
  EXPECT_EQ(lines[3].rfind("total 358 time ", 0), 0u) << lines[3];
  EXPECT_NE(lines[3].find(" nps "), std::string::npos);
}

TEST(Cli, PerftUniqueCountsDuplicateCapturesOnce) {
  // A king with two routes to each final square: 8 captures, 4 distinct.
  const std::string fen = "W:WK46:B37,23";
  EXPECT_EQ(Lines(Cli({"perft", "--type", "6", "--fen", fen, "--depth", "1"}).out)[0],
            "depth 1 nodes 8");
  EXPECT_EQ(Lines(Cli({"perft", "--type", "6", "--fen", fen, "--depth", "1", "--unique"}).out)[0],
            "depth 1 nodes 4");
}

TEST(Cli, PerftWithTheMaskGenerator) {
  // Same counts from both generators, expanded or bulk-counted, for either
  // side to move.
  for (const std::string fen : {"", "B:W6,7,8,9,10,K46:B41,42,43,K5"}) {
    std::vector<std::string> base = {"perft", "--type", "international", "--depth", "4"};
    if (!fen.empty()) base.insert(base.end(), {"--fen", fen});
    const auto cell = Lines(Cli(base).out);
    ASSERT_EQ(cell.size(), 5u);
    for (const auto& extra : std::vector<std::vector<std::string>>{
             {"--gen", "mask"}, {"--gen", "mask", "--bulk"}, {"--gen", "cell", "--bulk"}}) {
      auto args = base;
      args.insert(args.end(), extra.begin(), extra.end());
      const auto lines = Lines(Cli(args).out);
      ASSERT_EQ(lines.size(), 5u);
      for (std::size_t d = 0; d < 4; ++d) EXPECT_EQ(lines[d], cell[d]) << fen;
    }
  }
  // Frisian and Canadian have no mask generator.
  for (const char* type : {"frisian", "11"}) {
    const CliRun r = Cli({"perft", "--type", type, "--depth", "2", "--gen", "mask"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(Lines(r.err).size(), 1u);
  }
  EXPECT_EQ(Cli({"perft", "--type", "1", "--depth", "2", "--gen", "fast"}).code, 2);
}

TEST(Cli, DivideListsRootMovesInFullNotation) {
  const CliRun r = Cli({"divide", "--type", "International", "--depth", "2"});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "31-26 9");
  EXPECT_EQ(lines[9], "total 81");
}

TEST(Cli, MovesInGenerationOrder) {
  const CliRun r = Cli({"moves", "--type", "1"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"a3-b4", "c3-b4", "c3-d4", "e3-d4", "e3-f4",
                                                    "g3-f4", "g3-h4"}));
  // A capture is written start x end x captured squares.
  const CliRun c = Cli({"moves", "--type", "russian", "--fen", "W:Wc3:Bd4,f6"});
  ASSERT_EQ(c.code, 0) << c.err;
  EXPECT_EQ(Lines(c.out), (std::vector<std::string>{"c3xg7xd4xf6"}));
}

TEST(Cli, FenAcceptsValueOrTagLine) {
  for (const std::string fen : {"B:WK46,6:B45.", "[FEN \"B:WK46,6:B45.\"]"}) {
    const CliRun r = Cli({"fen", "--type", "6", "--fen", fen});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "[FEN \"B:WK46,6:B45.\"]\n");
  }
}

TEST(Cli, BadInputIsOneLineAndExitCode2) {
  const std::vector<std::vector<std::string>> cases = {
      {"perft", "--type", "chess", "--depth", "2"},
      {"perft", "--type", "0", "--depth", "2"},
      {"perft", "--type", "russian", "--depth", "0"},
      {"perft", "--type", "russian", "--depth", "many"},
      {"perft", "--type", "russian"},
      {"perft", "--type", "russian", "--depth", "2", "--fen", "nonsense"},
      {"perft", "--type", "russian", "--depth", "2", "--fen", "W:Wz9:B"},
      {"moves", "--type", "russian", "--fen", ""},
      {"fen", "--type", "russian"},
      {"frobnicate"},
  };
  for (const auto& args : cases) {
    const CliRun r = Cli(args);
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_EQ(r.code, 2) << joined;
    EXPECT_TRUE(r.out.empty()) << joined;
    EXPECT_EQ(Lines(r.err).size(), 1u) << joined << "\n" << r.err;
  }
}

// --threads and --hash are declared once for every command: each command
// rejects a value out of range before it does any work.
TEST(Cli, SharedOptionsAreCheckedAlikeInEveryCommand) {
  struct Case {
    std::vector<std::string> command;
    const char* max_threads;
    bool hash;
  } cases[] = {
      {{"analyse", "--type", "russian", "--depth", "5"}, "65", true},
      {{"play", "--type", "russian", "--level", "3", "--out", "unwritten.pdn"}, "65", true},
      {{"bench", "--depth", "5"}, "65", true},
      {{"match", "--type", "russian", "--openings", "none", "--engine", "a", "--engine", "b"},
       "65",
       true},
      {{"tune", "--type", "russian", "--openings", "none", "--rounds", "1"}, "65", true},
      {{"egdb-gen", "--type", "russian", "--pieces", "2", "--dir", "none"}, "17", false},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<std::string>> bad = {{"--threads", "0"}, {"--threads", c.max_threads}};
    if (c.hash) bad.insert(bad.end(), {{"--hash", "0"}, {"--hash", "65537"}});
    for (const auto& option : bad) {
      std::vector<std::string> args = c.command;
      args.insert(args.end(), option.begin(), option.end());
      const CliRun r = Cli(args);
      EXPECT_EQ(r.code, 2) << args[0] << " " << option[0] << " " << option[1];
      EXPECT_TRUE(r.out.empty()) << args[0];
      EXPECT_EQ(Lines(r.err).size(), 1u) << args[0] << "\n" << r.err;
      EXPECT_NE(r.err.find(option[0]), std::string::npos) << r.err;
    }
  }
}

TEST(Cli, HelpExitsZero) {
  const CliRun top = Cli({"--help"});
  EXPECT_EQ(top.code, 0);
  for (const char* command : {"perft", "divide", "moves", "fen"})
    EXPECT_NE(top.out.find(command), std::string::npos) << command;
  const CliRun perft = Cli({"perft", "--help"});
  EXPECT_EQ(perft.code, 0);
  EXPECT_NE(perft.out.find("--depth"), std::string::npos);
}

}  // namespace
}  // namespace kelvra::cli

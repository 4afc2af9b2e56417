// Garbage given to the program is refused with one line and exit code 2,
// and nothing is created or reported as if it were valid.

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
using testing::Lines;

class StrictInput : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = kelvra::testing::FreshTestDir("cli-strict"); }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(StrictInput, BadInputsAreRefusedWithTheirReason) {
  kelvra::testing::WriteBytes(Path("binary.pdn"), std::string("\x7f"
                                                              "ELF\x02\x01\x01\0\0\0",
                                                              10));
  kelvra::testing::WriteBytes(Path("prose.pdn"), "Dear reader,\nthis is a letter, not games.\n");
  kelvra::testing::WriteBytes(Path("empty.pdn"), "");
  const std::string missing = Path("no-such-folder");
  const struct {
    std::vector<std::string> args;
    const char* message;  // a part of the one line on stderr
  } cases[] = {
      {{"import-pdn", Path("binary.pdn"), "--db", Path("a")}, "holds binary bytes"},
      {{"import-pdn", Path("prose.pdn"), "--db", Path("b")}, "no tag and no move"},
      {{"import-pdn", Path("empty.pdn"), "--db", Path("c")}, "is empty"},
      {{"egdb-probe", "--type", "russian", "--fen", "W:WK1:BK32", "--dir", missing},
       "no endgame database folder"},
      {{"analyse", "--type", "russian", "--fen", "W:WK1:BK32", "--depth", "5", "--edb", missing},
       "no endgame database folder"},
      {{"fen", "--type", "international", "--fen", "W:W3:B40"}, "White man on 3, the row"},
      {{"fen", "--type", "international", "--fen", "B:W30:B48"}, "Black man on 48, the row"},
      {{"moves", "--type", "russian", "--fen", "W:W5,5:B30"}, "given twice"},
      {{"moves", "--type", "russian", "--fen", "W:W5-17:B30"}, "13 pieces, more than the 12"},
      {{"moves", "--type", "international", "--fen", "W:W22-44:B5"}, "White has 23 pieces"},
  };
  for (const auto& c : cases) {
    const CliRun r = Cli(c.args);
    EXPECT_EQ(r.code, 2) << c.args[0] << " " << r.out;
    EXPECT_TRUE(r.out.empty()) << r.out;
    ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // No database was created for the refused files.
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_NE(entry.path().extension(), ".ksd") << entry.path();
}

TEST_F(StrictInput, KingsOnTheFarRowAndFullSidesAreAccepted) {
  for (const char* fen : {"W:WK3:B40", "W:W31-50:B1-20", "B:W30:BK48"})
    EXPECT_EQ(Cli({"fen", "--type", "international", "--fen", fen}).code, 0) << fen;
}

TEST_F(StrictInput, APatternOnlyMatchesGamesOfItsBoardSize) {
  const std::string base = Path("games");
  ASSERT_EQ(
      Cli({"import-pdn", std::string(KELVRA_TEST_DATA) + "/three_games.pdn", "--db", base}).code,
      0);
  // Cells are given from White's side. The 50-square start finds the two
  // International games; its first 32 cells must not find them as a 32-square board.
  const std::string international =
      std::string(20, 'w') + std::string(10, '.') + std::string(20, 'b');
  const CliRun full = Cli({"db", "search", base, "--pattern", international});
  ASSERT_EQ(full.code, 0) << full.err;
  EXPECT_EQ(full.out, "1\t0\n3\t0\nfound 2 games\n");
  const CliRun cut = Cli({"db", "search", base, "--pattern", international.substr(0, 32)});
  ASSERT_EQ(cut.code, 0) << cut.err;
  EXPECT_EQ(cut.out, "found 0 games\n");
}

}  // namespace
}  // namespace kelvra::cli

#include <gtest/gtest.h>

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

using kelvra::testing::Slurp;

namespace fs = std::filesystem;

using testing::Cli;
using testing::CliRun;
using testing::Lines;

class DbCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kelvra::testing::FreshTestDir("cli");
    base_ = (dir_ / "games").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  CliRun Import(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"import-pdn", kPdn, "--db", base_};
    args.insert(args.end(), extra.begin(), extra.end());
    return Cli(args);
  }
  // Three games: International with a variation and a UTF-8 name, English,
  // and one whose second move cannot be read.
  const std::string kPdn = std::string(KELVRA_TEST_DATA) + "/three_games.pdn";
  fs::path dir_;
  std::string base_;
};

bool OneLineError(const CliRun& r) {
  return r.code == 2 && r.out.empty() && !r.err.empty() && r.err.find('\n') == r.err.size() - 1;
}

TEST_F(DbCli, ImportCreatesTheDatabaseAndListsItsGames) {
  const CliRun r = Import();
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "imported 3 games, 1 marked unreadable");
  EXPECT_NE(r.out.find("\ntime "), std::string::npos);

  const CliRun info = Cli({"db-info", base_ + ".ksd"});
  EXPECT_EQ(info.out, "games 3\nversion 30\nplayers 7\ntournaments 2\nsites 1\n");

  const CliRun list = Cli({"db-list", base_});
  ASSERT_EQ(list.code, 0) << list.err;
  EXPECT_EQ(
      list.out,
      "1\t\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2\tPetrov\tClub, game x\t17.05.2024\t"
      "2-0\t3\tvc\n"
      "2\tSmith\tJones\tClub\t\t1-1\t2\t-\n"
      "3\tA\tB\tClub\t\t*\t1\tcD\n");
  const CliRun some = Cli({"db-list", base_, "--games", "3,1-1", "--result-style", "0"});
  EXPECT_EQ(some.out.substr(0, 2), "3\t");
  EXPECT_NE(some.out.find("\t1-0\t"), std::string::npos);
}

TEST_F(DbCli, AnExistingDatabaseIsReplacedOnlyWithForce) {
  ASSERT_EQ(Import().code, 0);
  std::ofstream(dir_ / "other.pdn") << "[White \"X\"]\n\n32-28 *\n";
  const std::string before = Slurp(base_ + ".ksd");
  const CliRun refused =
      Cli({"import-pdn", (dir_ / "other.pdn").string(), "--db", base_, "--type", "6"});
  EXPECT_TRUE(OneLineError(refused)) << refused.err;
  EXPECT_NE(refused.err.find("--force"), std::string::npos);
  EXPECT_EQ(Slurp(base_ + ".ksd"), before);

  const CliRun forced =
      Cli({"import-pdn", (dir_ / "other.pdn").string(), "--db", base_, "--type", "6", "--force"});
  ASSERT_EQ(forced.code, 0) << forced.err;
  EXPECT_EQ(Cli({"db-info", base_}).out.substr(0, 8), "games 1\n");
  EXPECT_FALSE(fs::exists(base_ + "-importing.ksd"));
}

TEST_F(DbCli, ExportAppendsOrOverwrites) {
  ASSERT_EQ(Import().code, 0);
  const std::string out = (dir_ / "out.pdn").string();
  CliRun r = Cli({"export-pdn", "--db", base_, "--out", out, "--games", "2"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "exported 1 games to " + out + "\n");
  const std::string one = Slurp(out);
  EXPECT_EQ(one.substr(0, 19), "[Black \"Smith\"]\r\n[W");
  ASSERT_EQ(Cli({"export-pdn", "--db", base_, "--out", out, "--games", "2"}).code, 0);
  EXPECT_EQ(Slurp(out), one + one);
  ASSERT_EQ(Cli({"export-pdn", "--db", base_, "--out", out, "--games", "2", "--overwrite"}).code,
            0);
  EXPECT_EQ(Slurp(out), one);
  ASSERT_EQ(Cli({"export-pdn", "--db", base_, "--out", out, "--overwrite", "--italian"}).code, 0);
  EXPECT_NE(Slurp(out).find("[Bianco \"A\"]"), std::string::npos);
}

// A game not read whole is named on stderr (or in the log file), stays
// marked through export and import, and the check reports it as damaged.
TEST_F(DbCli, UnreadGamesAreNamedAndStayMarked) {
  const std::string said = "game 3, A - B: no legal move 2. 99-98\n";
  const CliRun r = Import();
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, said);
  const std::string log = (dir_ / "import.log").string();
  const CliRun logged = Import({"--force", "--log", log});
  ASSERT_EQ(logged.code, 0) << logged.err;
  EXPECT_EQ(logged.err, "");
  EXPECT_EQ(Slurp(log), said);

  const std::string out = (dir_ / "out.pdn").string();
  ASSERT_EQ(Cli({"export-pdn", "--db", base_, "--out", out}).code, 0);
  const std::string again = (dir_ / "again").string();
  const CliRun back = Cli({"import-pdn", out, "--db", again});
  ASSERT_EQ(back.code, 0) << back.err;
  EXPECT_EQ(back.out.substr(0, back.out.find('\n')), "imported 3 games, 1 marked unreadable");
  EXPECT_EQ(back.err, said);

  const CliRun check = Cli({"db", "check", again});
  ASSERT_EQ(check.code, 0) << check.err;
  EXPECT_EQ(check.out,
            "Damaged moves in Game: #3\n" + said + "Found 1 damaged games, 0 damaged headers.\n");
}

TEST_F(DbCli, GamesWithoutGameTypeThatDoNotFitTheDefaultAreCountedOnce) {
  const std::string pdn = std::string(KELVRA_TEST_DATA) + "/pdn-cases/O-no-gametype.pdn";
  const CliRun plain = Cli({"import-pdn", pdn, "--db", base_});
  ASSERT_EQ(plain.code, 0) << plain.err;
  EXPECT_NE(plain.err.find("1 games without a GameType tag were not read whole as Russian"),
            std::string::npos)
      << plain.err;
  const CliRun typed = Cli({"import-pdn", pdn, "--db", base_, "--force", "--type", "russian"});
  EXPECT_EQ(typed.err.find("GameType"), std::string::npos) << typed.err;
  const CliRun right = Cli({"import-pdn", pdn, "--db", base_, "--force", "--type", "6"});
  EXPECT_EQ(right.out.substr(0, right.out.find('\n')), "imported 1 games, 0 marked unreadable");
}

TEST_F(DbCli, StandardExportReadsBack) {
  ASSERT_EQ(Import().code, 0);
  const std::string out = (dir_ / "std.pdn").string();
  ASSERT_EQ(Cli({"export-pdn", "--db", base_, "--out", out, "--standard"}).code, 0);
  const std::string text = Slurp(out);
  EXPECT_NE(text.find("[Date \"2024.05.17\"]\r\n[Result \"2-0\"]"), std::string::npos) << text;
  EXPECT_NE(text.find("[Date \"????.??.??\"]\r\n[Result \"1/2-1/2\"]"), std::string::npos);
  EXPECT_NE(text.find("1. 11-15 23-19 2. 8-11 22-17 1/2-1/2"), std::string::npos) << text;
  const CliRun back = Cli({"import-pdn", out, "--db", (dir_ / "back").string()});
  EXPECT_EQ(back.out.substr(0, back.out.find('\n')), "imported 3 games, 1 marked unreadable");
  EXPECT_EQ(Cli({"db-list", (dir_ / "back").string()}).out, Cli({"db-list", base_}).out);
}

// Names the code page lacks lose only their accents, the import lists them,
// and the database remembers its page for listing and UTF-8 export.
TEST_F(DbCli, CodePagesTransliterateAndAreRemembered) {
  const std::string pdn = std::string(KELVRA_TEST_DATA) + "/pdn-cases/L-utf8-names.pdn";
  const CliRun cyrillic = Cli({"import-pdn", pdn, "--db", base_});
  ASSERT_EQ(cyrillic.code, 0) << cyrillic.err;
  EXPECT_NE(cyrillic.out.find("transliterated \"Bert\xC3\xA8\" as \"Berte\"\n"), std::string::npos)
      << cyrillic.out;
  EXPECT_EQ(Cli({"db-list", base_}).out.substr(0, 8), "1\tBerte\t");

  const std::string western = (dir_ / "western").string();
  const CliRun latin = Cli({"import-pdn", pdn, "--db", western, "--codepage", "1252"});
  ASSERT_EQ(latin.code, 0) << latin.err;
  EXPECT_EQ(latin.out.find("transliterated"), std::string::npos);
  EXPECT_EQ(Cli({"db-list", western}).out.substr(0, 9), "1\tBert\xC3\xA8\t");
  const std::string out = (dir_ / "utf8.pdn").string();
  ASSERT_EQ(Cli({"export-pdn", "--db", western, "--out", out, "--utf8"}).code, 0);
  EXPECT_EQ(Slurp(out).substr(0, 16), "[White \"Bert\xC3\xA8\"]");
  ASSERT_EQ(Cli({"export-pdn", "--db", western, "--out", out, "--overwrite"}).code, 0);
  EXPECT_EQ(Slurp(out).substr(0, 15), "[White \"Bert\xE8\"]");  // Windows-1252 bytes

  const CliRun bad = Cli({"import-pdn", pdn, "--db", western, "--force", "--codepage", "437"});
  EXPECT_TRUE(OneLineError(bad)) << bad.err;
}

TEST_F(DbCli, BadInputGivesOneLineAndExitCode2) {
  ASSERT_EQ(Import().code, 0);
  std::ofstream(dir_ / "junk.ksd") << "x";
  std::ofstream(dir_ / "junk.ksn") << "x";
  std::ofstream(dir_ / "junk.ksm") << "garbage";
  const std::vector<std::vector<std::string>> runs = {
      {"import-pdn", (dir_ / "missing.pdn").string(), "--db", (dir_ / "new").string()},
      {"import-pdn", kPdn, "--db", (dir_ / "new").string(), "--type", "chess"},
      {"db-info", (dir_ / "missing").string()},
      {"db-info", (dir_ / "junk").string()},
      {"db-list", base_, "--games", "0"},
      {"db-list", base_, "--games", "4"},
      {"db-list", base_, "--games", "2-1"},
      {"db-list", base_, "--games", "1,,2"},
      {"db-list", base_, "--games", "x"},
      {"export-pdn", "--db", base_, "--out", (dir_ / "no/such/dir/x.pdn").string()},
      {"txt2pdn", (dir_ / "missing.txt").string()},
  };
  for (const auto& args : runs) {
    const CliRun r = Cli(args);
    EXPECT_TRUE(OneLineError(r)) << args[0] << " " << args[1] << ": " << r.code << " " << r.err;
  }
  EXPECT_FALSE(fs::exists(dir_ / "new.ksd"));
}

TEST_F(DbCli, Txt2PdnWritesThePdnBesideTheText) {
  const fs::path txt = dir_ / "list.txt";
  std::ofstream(txt) << "Ivanov - Petrov 1-0\n1. c3-d4 f6-e5\n";
  const CliRun r = Cli({"txt2pdn", txt.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Slurp(txt.string() + ".pdn"),
            "[Event \"\"]\r\n[White \"Ivanov\"]\r\n[Black \"Petrov\"]\r\n[Result \"1-0\"]\r\n\r\n"
            "1. c3-d4 f6-e5\r\n\r\n");
}

}  // namespace
}  // namespace kelvra::cli

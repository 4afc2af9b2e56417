// kelvra-cli export: file names, outputs and errors of each kind.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cli_test_util.h"

namespace kelvra::cli::testing {
namespace {

namespace fs = std::filesystem;

class ExportCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kelvra_export_cli_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    base_ = Path("games");
    ASSERT_EQ(
        Cli({"import-pdn", std::string(KELVRA_TEST_DATA) + "/three_games.pdn", "--db", base_}).code,
        0);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
  std::string base_;
};

TEST_F(ExportCli, PicturesGetTheirExtension) {
  auto r = Cli(
      {"export", "gif", "--db", base_, "--games", "2", "--move", "2", "--out", Path("pos.bmp")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "wrote " + Path("pos.gif") + "\n");
  EXPECT_TRUE(fs::exists(Path("pos.gif")));
  EXPECT_FALSE(fs::exists(Path("pos.bmp")));
  // The screen picture with names and the last move highlighted differs from the plain one.
  r = Cli({"export", "bmp", "--db", base_, "--games", "2", "--move", "2", "--out", Path("plain")});
  ASSERT_EQ(r.code, 0) << r.err;
  r = Cli({"export", "bmp", "--db", base_, "--games", "2", "--move", "2", "--coords",
           "--highlight-last", "--out", Path("shown")});
  ASSERT_EQ(r.code, 0) << r.err;
  std::ifstream plain(Path("plain.bmp"), std::ios::binary),
      shown(Path("shown.bmp"), std::ios::binary);
  EXPECT_NE(std::string(std::istreambuf_iterator<char>(plain), {}),
            std::string(std::istreambuf_iterator<char>(shown), {}));
  r = Cli({"export", "gif", "--type", "russian", "--pieces", Path("nowhere"), "--out", Path("x")});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("no piece pictures"), std::string::npos);
  r = Cli({"export", "bmp", "--type", "canadian", "--size", "115", "--out", Path("c")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(fs::file_size(Path("c.bmp")), 54u + 115u * (115u * 3u + 3u));
}

TEST_F(ExportCli, GifSeriesOfTheMainLine) {
  // Game 2 has four half-moves: five positions.
  const auto r =
      Cli({"export", "gifseries", "--db", base_, "--games", "2", "--out", Path("s.gif")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "wrote 5 files " + Path("s_001.gif") + " .. " + Path("s_005.gif") + "\n");
  EXPECT_TRUE(fs::exists(Path("s_005.gif")));
  EXPECT_FALSE(fs::exists(Path("s_006.gif")));
}

TEST_F(ExportCli, TextsOfAPosition) {
  auto r = Cli({"export", "text", "--type", "russian"});
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.out.substr(0, 12), "5111111116\r\n");
  r = Cli({"export", "pieces", "--type", "russian", "--fen", "B:Wc1,Kd2:Bf6,Kh8"});
  EXPECT_EQ(r.out, "Black moves: White c1,Kd2; Black f6,Kh8\n");
  r = Cli({"export", "fen", "--db", base_, "--games", "2", "--move", "1"});
  // Game 2 is English: the FEN names the second player W.
  EXPECT_EQ(r.out.rfind("[FEN \"W:", 0), 0u) << r.out;
}

TEST_F(ExportCli, DocumentsAndErrors) {
  auto r = Cli({"export", "rtf", "--db", base_, "--games", "1-2", "--out", Path("g.doc")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "wrote 2 games to " + Path("g.rtf") + "\n");
  r = Cli({"export", "html", "--db", base_, "--out", Path("site/p.htm"), "--active"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "wrote 3 games to " + Path("site/p") + ".htm (14 files)\n");
  EXPECT_TRUE(fs::exists(Path("site/pics/wk.gif")));

  struct Bad {
    std::vector<std::string> args;
    const char* message;
  };
  const Bad bad[] = {
      {{"export", "gif", "--type", "russian", "--size", "100", "--out", Path("x")}, "--size"},
      {{"export", "rtf", "--db", base_, "--out", Path("none/x.rtf")}, "x.rtf"},
      {{"export", "gif", "--db", base_, "--games", "2", "--move", "9", "--out", Path("x")},
       "main line"},
      {{"export", "pieces", "--type", "russian", "--fen", "W:Wz9"}, ""},
      {{"export", "html", "--db", base_}, "--out"},
  };
  for (const Bad& b : bad) {
    r = Cli(b.args);
    EXPECT_EQ(r.code, 2) << b.args[1];
    EXPECT_NE(r.err.find(b.message), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace kelvra::cli::testing

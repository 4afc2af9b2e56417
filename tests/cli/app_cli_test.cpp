#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/ini_file.h"
#include "cli_test_util.h"
#include "common/test_dir.h"

namespace kelvra::cli {
namespace {

namespace fs = std::filesystem;
using kelvra::testing::FreshTestDir;
using kelvra::testing::Slurp;
using testing::Cli;
using testing::CliRun;
using testing::Lines;

class AppCli : public ::testing::Test {
 protected:
  void SetUp() override { home_ = FreshTestDir("app_cli"); }
  void TearDown() override { fs::remove_all(home_); }
  CliRun Run(std::vector<std::string> args) const {
    args.push_back("--home");
    args.push_back(home_.string());
    return Cli(std::move(args));
  }
  fs::path home_;
};

TEST_F(AppCli, ConfigSetsGetsAndListsKeys) {
  EXPECT_EQ(Run({"config", "--set", "Main", "LanguageName", "Deutsch"}).code, 0);
  EXPECT_EQ(
      Run({"config", "--set", "Main", "RegistrationName", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD"}).code,
      0);
  EXPECT_EQ(Run({"config", "--set", "engines", "KelvraMemory", "256"}).code, 0);
  EXPECT_EQ(Run({"config", "--set", "MAIN", "languagename", "Russian"}).code, 0);

  // The file is the program's UTF-16 configuration file.
  TIniFile ini;
  ASSERT_TRUE(ini.Load(home_ / "kelvra36.ini").ok());
  EXPECT_EQ(ini.ReadText("Main", "LanguageName", ""), "Russian");
  EXPECT_TRUE(Slurp(home_ / "kelvra36.ini").starts_with(std::string_view("\xFF\xFE[\0", 4)));

  const CliRun get = Run({"config", "--get", "main", "REGISTRATIONNAME"});
  EXPECT_EQ(get.code, 0) << get.err;
  EXPECT_EQ(get.out, "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\n");
  const CliRun list = Run({"config", "--list"});
  EXPECT_EQ(list.code, 0) << list.err;
  EXPECT_EQ(list.out,
            "[Main]\nLanguageName=Russian\nRegistrationName=\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\n"
            "\n[engines]\nKelvraMemory=256\n");

  // A setting the file lacks shows its default; an unknown key is missing.
  const CliRun sound = Run({"config", "--get", "Main", "Sound"});
  EXPECT_EQ(sound.code, 0) << sound.err;
  EXPECT_EQ(sound.out, "0\n");
  const CliRun book = Run({"config", "--get", "Engines", "PoolBook"});
  EXPECT_EQ(book.out, (home_ / "Books" / "Russian.cbk").string() + "\n");
  const CliRun missing = Run({"config", "--get", "Main", "NoSuchKey"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(Lines(missing.err).size(), 1u);
}

TEST_F(AppCli, ConfigRejectsBadInputWithOneLine) {
  const std::vector<std::vector<std::string>> bad = {
      {"config", "--get", "Main", "Sound", "--list"},
      {"config", "--set", "Main", "a=b", "1"},
      {"config", "--set", "", "Key", "1"},
      {"config", "--get", "Main"},
  };
  for (const auto& args : bad) {
    const CliRun r = Run(args);
    EXPECT_EQ(r.code, 2) << args[1] << " " << args.back();
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
  }
  EXPECT_FALSE(fs::exists(home_ / "kelvra36.ini"));

  // A file far larger than any configuration is refused, not changed.
  const std::string big(kMaxIniFileBytes + 10, 'x');
  std::ofstream(home_ / "kelvra36.ini", std::ios::binary) << big;
  for (const auto& args : {std::vector<std::string>{"config", "--list"},
                           std::vector<std::string>{"config", "--set", "Main", "Sound", "1"}}) {
    const CliRun r = Run(args);
    EXPECT_EQ(r.code, 2) << args[1];
    EXPECT_NE(r.err.find("larger than"), std::string::npos) << r.err;
  }
  EXPECT_EQ(Slurp(home_ / "kelvra36.ini"), big);
}

TEST_F(AppCli, LangShowPrintsTextsInUtf8) {
  fs::create_directories(home_ / "Languages");
  std::ofstream(home_ / "Languages" / "Russian.txt", std::ios::binary)
      << "[1] \"\xC8\xE3\xF0\xE0\" ;Game\r\n";
  const CliRun one = Run({"lang-show", "--name", "Russian", "--entry", "1"});
  EXPECT_EQ(one.code, 0) << one.err;
  EXPECT_EQ(one.out, "1\t\xD0\x98\xD0\xB3\xD1\x80\xD0\xB0\n");

  const CliRun english = Run({"lang-show", "--name", "English"});
  EXPECT_EQ(english.code, 0) << english.err;
  const auto lines = Lines(english.out);
  ASSERT_EQ(lines.size(), 320u);
  EXPECT_EQ(lines[190], "191\t\xD1\x81ount");
  EXPECT_EQ(lines[319], "320\t");

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"lang-show", "--name", "Klingon"},
        std::vector<std::string>{"lang-show", "--name", "Russian", "--entry", "321"}}) {
    const CliRun r = Run(args);
    EXPECT_EQ(r.code, 2) << args[2];
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
  }
}

TEST_F(AppCli, LangRewriteRewritesTheFolder) {
  EXPECT_EQ(Run({"lang-rewrite"}).code, 2);  // no Languages folder
  fs::create_directories(home_ / "Languages");
  std::ofstream(home_ / "Languages" / "Mini.txt", std::ios::binary) << "[44] \"Halt\"\n";
  const CliRun r = Run({"lang-rewrite"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "rewrote Mini.txt\nrewrote 1 files\n");
  const std::string text = Slurp(home_ / "Languages" / "Mini.txt");
  EXPECT_NE(text.find("\r\n[44] \"Halt\" ;STOP!\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n[57] \"White\" ;White\r\n"), std::string::npos);
}

}  // namespace
}  // namespace kelvra::cli

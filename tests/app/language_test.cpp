#include "app/language.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/test_dir.h"

namespace kelvra {
namespace {

namespace fs = std::filesystem;
using kelvra::testing::FreshTestDir;
using kelvra::testing::Slurp;
using kelvra::testing::WriteBytes;

class LanguageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshTestDir("lang");
    fs::create_directories(dir_ / "Languages");
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path Folder() const { return LanguageFolder(dir_); }
  fs::path dir_;
};

TEST_F(LanguageTest, DefaultsAreTheBuiltInTexts) {
  const TLanguageTable table;
  EXPECT_EQ(table.Text(1), "Game");
  EXPECT_EQ(table.Text(135), "found ");  // trailing blank kept
  EXPECT_EQ(table.Text(145), " with the current one?");
  EXPECT_EQ(table.Text(191), "\xF1ount");  // Cyrillic small es in Windows-1251
  EXPECT_EQ(table.Text(313), "Minimum draughts:");
  for (int n = 314; n <= 320; ++n) EXPECT_EQ(table.Text(n), "") << n;
  EXPECT_EQ(table.Text(0), "");
  EXPECT_EQ(table.Text(321), "");
  for (int n = 1; n <= 313; ++n) {
    EXPECT_FALSE(table.Text(n).empty()) << n;
    EXPECT_EQ(table.Text(n).find('"'), std::string::npos) << n;
  }
}

TEST_F(LanguageTest, LinesAreTakenOnlyInTheirExactForm) {
  struct Case {
    const char* line;
    int n;             // entry that changes, 0 when the line is ignored
    const char* text;  // its new text
  };
  const Case cases[] = {
      {"[44] \"Halt\"", 44, "Halt"},
      {"   [12] \"Quit\" ;Exit   ", 12, "Quit"},
      {"\t[13] \"Save\"\r", 13, "Save"},
      {"[14]\"tight\"", 14, "tight"},
      {"[15] \"a\"b\"c\" ;x", 15, "a"},
      {"[0016] \"lead zeros\"", 16, "lead zeros"},
      {"[320] \"last\"", 320, "last"},
      {"[400] \"x\"", 0, ""},
      {"[5] \"\"", 0, ""},
      {"[0] \"zero\"", 0, ""},
      {"[321] \"over\"", 0, ""},
      {"[-1] \"neg\"", 0, ""},
      {"[ 7] \"blank\"", 0, ""},
      {"[7a] \"hex\"", 0, ""},
      {"[99999999999] \"huge\"", 0, ""},
      {"[] \"none\"", 0, ""},
      {"[8 \"no bracket\"", 0, ""},
      {"[9] \"no end", 0, ""},
      {"[10] no quotes", 0, ""},
      {"x[11] \"late\"", 0, ""},
      {"; [11] \"comment\"", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TLanguageTable table;
    EXPECT_EQ(ApplyLanguageText(c.line, table), c.n != 0 ? 1 : 0);
    for (int n = 1; n <= kLanguageEntries; ++n)
      EXPECT_EQ(table.Text(n), n == c.n ? std::string(c.text) : TLanguageTable::Default(n)) << n;
  }
}

TEST_F(LanguageTest, AFileForTheStopEntryChangesOnlyTheThinkingText) {
  WriteBytes(Folder() / "Mini.txt", "[44] \"Halt!\" ;STOP!\r\n");
  TLanguageTable table;
  const TLanguageReadStatus status = ReadLanguage(Folder(), "Mini", table);
  EXPECT_TRUE(status.found);
  EXPECT_EQ(status.accepted, 1);
  EXPECT_EQ(StopButtonText(table, true), "Halt!");
  EXPECT_EQ(StopButtonText(table, false), "Start!");
  EXPECT_EQ(GameTimeMenuTexts(table),
            (std::vector<std::string>{"3 minutes/game", "5 minutes/game", "10 minutes/game",
                                      "30 minutes/game", "60 minutes/game"}));
  EXPECT_EQ(MoveTimeMenuTexts(table).back(), "30 sec/move");
  EXPECT_EQ(ImportMenuTexts(table), (std::vector<std::string>{"Import PDN", "Import TXT"}));
  EXPECT_EQ(DatabaseColumnTitles(table, true),
            (std::vector<std::string>{"Names", "Moves list", "Date", "Res"}));
  EXPECT_EQ(GameTypeListTexts(table)[7], "Spanish");
  EXPECT_EQ(GameTypeListTexts(table)[11], "Thai");
}

TEST_F(LanguageTest, LaterLinesWinAndOtherFilesKeepWhatTheyDoNotMention) {
  // Lines may end in LF, CR LF or CR alone.
  WriteBytes(Folder() / "First.txt", "[1] \"Partie\"\r[2] \"Neu\"\n[2] \"Neues\"\r\n");
  WriteBytes(Folder() / "Second.txt", "[1] \"Igra\"\n");
  TLanguageTable table;
  ASSERT_TRUE(ReadLanguage(Folder(), "First", table).ok());
  EXPECT_EQ(table.Text(1), "Partie");
  EXPECT_EQ(table.Text(2), "Neues");
  ASSERT_TRUE(ReadLanguage(Folder(), "Second", table).ok());
  EXPECT_EQ(table.Text(1), "Igra");
  EXPECT_EQ(table.Text(2), "Neues");

  // Missing files and names that leave the folder change nothing.
  for (const char* name : {"English", "", "../Languages/First", "Sub/First"}) {
    const TLanguageReadStatus status = ReadLanguage(Folder(), name, table);
    EXPECT_FALSE(status.found) << name;
    EXPECT_TRUE(status.ok()) << name;
  }
  EXPECT_EQ(table.Text(1), "Igra");

  WriteBytes(Folder() / "Big.txt", std::string(kMaxLanguageFileBytes + 1, ' '));
  const TLanguageReadStatus big = ReadLanguage(Folder(), "Big", table);
  EXPECT_TRUE(big.found);
  EXPECT_FALSE(big.ok());
}

TEST_F(LanguageTest, RewriteWritesTheCanonicalFormOfEveryLanguageFile) {
  WriteBytes(Folder() / "A.txt",
             "junk\r\n[57] \"Weiss\" ;White\r\n  [1] \"Partie\"\r\n[315] \"extra\"\r\n");
  WriteBytes(Folder() / "B.TXT", "[2] \"Nowa\"\n");
  WriteBytes(Folder() / ".hidden.txt", "[1] \"x\"\n");
  WriteBytes(Folder() / "notes.md", "[1] \"x\"\n");
  fs::create_directories(Folder() / "folder.txt");

  TLanguageTable table;
  const TLanguageRewrite result = RewriteLanguageFiles(Folder(), table);
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(result.rewritten, (std::vector<std::string>{"A.txt", "B.TXT"}));

  const std::string a = Slurp(Folder() / "A.txt");
  EXPECT_TRUE(a.starts_with("[1] \"Partie\" ;Game\r\n[2] \"New\" ;New\r\n")) << a.substr(0, 80);
  EXPECT_NE(a.find("\r\n[57] \"Weiss\" ;White\r\n"), std::string::npos);
  EXPECT_NE(a.find("\r\n[191] \"\xF1ount\" ;\xF1ount\r\n"), std::string::npos);
  EXPECT_TRUE(
      a.ends_with("\r\n[313] \"Minimum draughts:\" ;Minimum draughts:\r\n"
                  "[315] \"extra\" ;\r\n"));
  EXPECT_EQ(a.find("junk"), std::string::npos);

  // B lacked entry 57: it gets the default, not A's text.
  const std::string b = Slurp(Folder() / "B.TXT");
  EXPECT_NE(b.find("\r\n[57] \"White\" ;White\r\n"), std::string::npos);
  EXPECT_NE(b.find("\r\n[2] \"Nowa\" ;New\r\n"), std::string::npos);
  EXPECT_EQ(b.find("[315]"), std::string::npos);
  EXPECT_EQ(table.Text(2), "Nowa");
  EXPECT_EQ(table.Text(1), "Game");

  EXPECT_EQ(Slurp(Folder() / ".hidden.txt"), "[1] \"x\"\n");
  EXPECT_EQ(Slurp(Folder() / "notes.md"), "[1] \"x\"\n");
  EXPECT_EQ(LanguageNames(Folder()), (std::vector<std::string>{"A", "B"}));

  // The canonical form reads back to the same table and rewrites to itself.
  TLanguageTable again;
  ApplyLanguageText(a, again);
  EXPECT_EQ(LanguageFileText(again), a);
  RewriteLanguageFiles(Folder(), table);
  EXPECT_EQ(Slurp(Folder() / "A.txt"), a);
}

TEST_F(LanguageTest, RewriteLeavesUnreadableFilesAlone) {
  WriteBytes(Folder() / "Big.txt", std::string(kMaxLanguageFileBytes + 1, 'x'));
  WriteBytes(Folder() / "Ok.txt", "[3] \"Info\"\n");
  TLanguageTable table;
  const TLanguageRewrite result = RewriteLanguageFiles(Folder(), table);
  EXPECT_EQ(result.rewritten, (std::vector<std::string>{"Ok.txt"}));
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(fs::file_size(Folder() / "Big.txt"), kMaxLanguageFileBytes + 1);

  const TLanguageRewrite missing = RewriteLanguageFiles(dir_ / "none", table);
  EXPECT_FALSE(missing.ok());
  EXPECT_TRUE(missing.rewritten.empty());
}

}  // namespace
}  // namespace kelvra

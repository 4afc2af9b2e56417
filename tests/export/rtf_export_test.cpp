// RTF documents: structure, escaping, diagrams, draws; and a real word
// processor reading what we wrote.

#include "export/rtf_export.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "../db/db_test_util.h"
#include "export_test_games.h"
#include "game/fen.h"

namespace kelvra {
namespace {

using testing::AnnotatedGame;

// True when every "{" has its "}" (escaped braces not counted).
bool BracesBalanced(const std::string& rtf) {
  int depth = 0;
  for (std::size_t i = 0; i < rtf.size(); ++i) {
    if (rtf[i] == '\\') {
      ++i;
      continue;
    }
    if (rtf[i] == '{') ++depth;
    if (rtf[i] == '}' && --depth < 0) return false;
  }
  return depth == 0;
}

TEST(RtfEscape, SpecialCharactersAndCodePage) {
  EXPECT_EQ(RtfEscape("a{b}c\\d"), "a\\{b\\}c\\\\d");
  EXPECT_EQ(RtfEscape("line\r\nbreak"), "line  break");
  // Windows-1251 "Ж" (0xC6) is U+0416.
  EXPECT_EQ(RtfEscape("\xC6"), "\\u1046\\'c6");
}

TEST(RtfDocument, GameWithVariationsCommentsAndDraw) {
  TRtfDocument doc;
  doc.WriteGame(1, AnnotatedGame());
  const std::string rtf = doc.Text();
  EXPECT_EQ(rtf.rfind("{\\rtf\\ansi\\deff0{\\fonttbl", 0), 0u);
  EXPECT_TRUE(BracesBalanced(rtf)) << rtf;
  EXPECT_NE(rtf.find("1. Smith <script>window.injected=1</script> - O'Brien & \"Co\""),
            std::string::npos);
  EXPECT_NE(rtf.find("Cup \\{final\\}"), std::string::npos);
  EXPECT_NE(rtf.find("a \\\\ backslash"), std::string::npos);
  // Start from the initial position: no diagram, two paragraph marks.
  EXPECT_NE(rtf.find("\\par\\par\\i0\\qj"), std::string::npos);
  // The comment's first [#] is a diagram, the second stays text.
  const auto diagram = rtf.find("\\par\\keep\\f1\\qc\\i0\\b0");
  ASSERT_NE(diagram, std::string::npos);
  EXPECT_NE(rtf.find("5111111116\\line", diagram), std::string::npos);
  EXPECT_NE(rtf.find("then [#] more"), std::string::npos);
  EXPECT_EQ(rtf.find("\\par\\keep", diagram + 1), std::string::npos);
  // Variation block in brackets, with the nested branch inline in parentheses.
  EXPECT_NE(rtf.find("\\lin150\r\n\\b0\\i0\r\n["), std::string::npos);
  EXPECT_NE(rtf.find("\\b0\\i\r\n("), std::string::npos);
  EXPECT_NE(rtf.find("\\f32\\b\\'bd-\\'bd\\f0"), std::string::npos);
}

TEST(RtfDocument, SetUpStartGetsADiagram) {
  TGame game;
  ClearGame(game, kThai);
  game.StartBoard = PackBoard(StartPosition(kThai));  // not the common initial position
  TRtfDocument doc;
  doc.WriteGame(1, game);
  EXPECT_NE(doc.Text().find("\\par\\keep\\f1"), std::string::npos);
}

using RtfFiles = testing::TempDir;

TEST_F(RtfFiles, WriteErrorIsReportedAndLeavesNothing) {
  const TGame game = AnnotatedGame();
  std::string error;
  EXPECT_FALSE(ExportRtf(SingleGameSource(game), Path("no/such/folder/x.rtf"), {}, &error));
  EXPECT_NE(error.find("x.rtf"), std::string::npos);
  ASSERT_TRUE(ExportRtf(SingleGameSource(game), Path("x.rtf"), {}, &error));
  EXPECT_FALSE(std::filesystem::exists(Path("x.rtf.tmp")));
  // Cancelled from the progress report after 100 games: nothing written.
  TGameSource many;
  many.count = 250;
  many.read = [&](int, TGame& out) {
    out = game;
    return true;
  };
  std::vector<int> reports;
  many.progress = [&](int done, int total) {
    reports.push_back(done);
    EXPECT_EQ(total, 250);
    return done < 100;
  };
  EXPECT_FALSE(ExportRtf(many, Path("many.rtf"), {}, &error));
  EXPECT_EQ(reports, (std::vector<int>{0, 100}));
  EXPECT_FALSE(std::filesystem::exists(Path("many.rtf")));
}

// LibreOffice converts the document to plain text: the moves, the names and
// the ½ sign are there, and comments with braces did not break the document.
TEST_F(RtfFiles, WordProcessorReadsTheDocument) {
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) {
    if (std::getenv("CI")) FAIL() << "soffice (libreoffice-writer-nogui) is missing";
    GTEST_SKIP() << "soffice not installed";
  }
  TGame game = AnnotatedGame();
  game.BlackName = "\xC6\xE5\xEB\xFF";  // "Желя" in Windows-1251
  const std::string rtf = Path("game.rtf");
  ASSERT_TRUE(ExportRtf(SingleGameSource(game), rtf, {}));
  const std::string command = "cd '" + dir_.string() + "' && HOME='" + dir_.string() +
                              "' timeout 300 soffice --headless --norestore --convert-to "
                              "'txt:Text (encoded):UTF8' --outdir '" +
                              dir_.string() +
                              "' game.rtf "
                              ">soffice.log 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << Slurp(Path("soffice.log"));
  const std::string text = Slurp(Path("game.txt"));
  ASSERT_FALSE(text.empty()) << Slurp(Path("soffice.log"));
  EXPECT_NE(
      text.find("1. Smith <script>window.injected=1</script> - \xD0\x96\xD0\xB5\xD0\xBB\xD1\x8F"),
      std::string::npos)
      << text;
  const std::string first =
      "1." + MoveToText(game.Moves[static_cast<std::size_t>(GetChildren(game, 0)[0])], kRussian,
                        kStyleFull, "x");
  EXPECT_NE(text.find(first), std::string::npos) << text;
  EXPECT_NE(text.find("look {here} "), std::string::npos) << text;
  EXPECT_NE(text.find("then [#] more"), std::string::npos) << text;
  EXPECT_NE(text.find("\xC2\xBD-\xC2\xBD"), std::string::npos) << text;  // ½-½
  EXPECT_NE(text.find("a \\ backslash"), std::string::npos) << text;
}

}  // namespace
}  // namespace kelvra

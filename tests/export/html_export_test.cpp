// HTML pages: escaping of game texts, the viewer's board strings and move
// entries, the files of the plain page and of the active page set.

#include "export/html_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "../db/db_test_util.h"
#include "export_test_games.h"
#include "game/fen.h"
#include "render/picture_io.h"

namespace kelvra {
namespace {

namespace fs = std::filesystem;
using testing::AnnotatedGame;

TEST(HtmlEscape, Entities) {
  EXPECT_EQ(HtmlEscape("<a href=\"x\">O'B & c</a>"),
            "&lt;a href=&quot;x&quot;&gt;O&#39;B &amp; c&lt;/a&gt;");
}

TEST(ViewerBoard, GridPlacementPerBoardKind) {
  // Square 1 (White's left corner) holds the piece.
  struct Case {
    std::uint8_t type;
    std::int8_t piece;
    int cell;  // row * 12 + column of square 1
    char code;
  };
  const Case cases[] = {
      {kRussian, kWhiteMan, 9 * 12 + 2, '2'},  // a1: row 9, column 2
      {kRussian, kWhiteKing, 9 * 12 + 2, '4'},
      {kSpantsiretti, kWhiteMan, 9 * 12 + 1, '2'},     // rows 2..9, columns 1..10
      {kInternational, kBlackKing, 10 * 12 + 1, '5'},  // rows and columns 1..10
      {kCanadian, kWhiteMan, 11 * 12 + 0, '2'},
      {kEnglish, kWhiteMan, 9 * 12 + 2, '3'},  // first player drawn black
      {kItalian, kBlackMan, 9 * 12 + 9, '3'},  // square 1 at the bottom right
  };
  for (const Case& c : cases) {
    TBoard board{};
    board[1] = c.piece;
    const std::string s = ViewerBoardString(board, c.type, {});
    ASSERT_EQ(s.size(), 144u);
    EXPECT_EQ(s[static_cast<std::size_t>(c.cell)], c.code) << GameTypeName[c.type];
  }
  const std::string russian = ViewerBoardString(TBoard{}, kRussian, {});
  EXPECT_EQ(russian.substr(0, 24), std::string(24, '6'));
  EXPECT_EQ(russian.substr(24, 12), "660101010166");
  EXPECT_EQ(russian.substr(9 * 12, 12), "661010101066");
}

using HtmlFiles = testing::TempDir;

TEST_F(HtmlFiles, PlainPageEscapesGameTextsAndWritesDiagramsAndPdn) {
  const TGame game = AnnotatedGame();
  THtmlOptions html;
  html.active = false;
  html.title = "Games <&>";
  const THtmlResult r = ExportHtml(SingleGameSource(game), Path("page"), html, {});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.files.front(), Path("page.htm"));
  const std::string page = Slurp(Path("page.htm"));
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_EQ(page.find("<b>bold?</b>"), std::string::npos);
  EXPECT_NE(page.find("Smith &lt;script&gt;window.injected=1&lt;/script&gt; - O&#39;Brien &amp; "
                      "&quot;Co&quot;"),
            std::string::npos);
  EXPECT_NE(page.find("<title>Games &lt;&amp;&gt;</title>"), std::string::npos);
  EXPECT_NE(page.find("&lt;b&gt;bold?&lt;/b&gt;"), std::string::npos);
  // One diagram for the first "[#]"; the second stays text.
  EXPECT_NE(page.find("<img src=\"page.files/1.gif\">"), std::string::npos);
  EXPECT_NE(page.find("then [#] more"), std::string::npos);
  render::TPicture gif;
  ASSERT_TRUE(render::DecodeGif(Path("page.files/1.gif"), gif));
  EXPECT_EQ(gif.width, 230);
  EXPECT_FALSE(fs::exists(Path("page.files/2.gif")));
  EXPECT_NE(page.find("page.files/page.pdn"), std::string::npos);
  EXPECT_NE(Slurp(Path("page.files/page.pdn")).find("[Event \"Cup {final}\"]"), std::string::npos);
  EXPECT_NE(page.find("<a class=\"lm\"><b>1."), std::string::npos);
  EXPECT_NE(page.find("<div class=\"q\">"), std::string::npos);
  EXPECT_NE(page.find("<b> 1/2-1/2"), std::string::npos);
}

TEST_F(HtmlFiles, ActivePageSetFilesAndViewerEntries) {
  TGame game;
  ClearGame(game, kInternational);
  game.StartBoard = PackBoard(StartPosition(kInternational));
  GoToMove(game, 0);
  TMoveList legal;
  GenerateMoves(game.CurBoard, false, legal, kInternational);
  AddMove(game, legal[0], 0, true);
  game.WhiteName = "A<i>";
  THtmlOptions html;
  html.active = true;
  const THtmlResult r = ExportHtml(SingleGameSource(game), Path("set"), html, {});
  ASSERT_TRUE(r.ok) << r.error;
  for (const char* f :
       {"set.htm", "set.files/brd.htm", "set.files/links.htm", "set.files/game1.htm",
        "set.files/set.pdn", "pics/light.gif", "pics/clear.gif", "pics/bk.gif"})
    EXPECT_TRUE(fs::exists(Path(f))) << f;
  const std::string frames = Slurp(Path("set.htm"));
  EXPECT_NE(frames.find("cols=\"345,*\""), std::string::npos);
  EXPECT_NE(frames.find("<frameset rows=\"390,*\">"), std::string::npos);
  const std::string board = Slurp(Path("set.files/brd.htm"));
  int images = 0;
  for (auto at = board.find("<img "); at != std::string::npos; at = board.find("<img ", at + 1))
    ++images;
  EXPECT_EQ(images, 144);
  const std::string page = Slurp(Path("set.files/game1.htm"));
  EXPECT_NE(page.find("var totalmoves=2"), std::string::npos);
  // One move without continuation: its entry names itself as next, so play stops there.
  EXPECT_TRUE(std::regex_search(page, std::regex("m\\[0\\]=\\[\"[0-6]{144}\",0,1\\];")));
  EXPECT_TRUE(std::regex_search(page, std::regex("m\\[1\\]=\\[\"[0-6]{144}\",0,1\\];")));
  EXPECT_NE(page.find("<a href=\"javascript:to(1)\" class=\"lm\" name=\"0\">"), std::string::npos);
  EXPECT_NE(page.find("A&lt;i&gt;"), std::string::npos);
  // The current game alone has no link line.
  EXPECT_EQ(Slurp(Path("set.files/links.htm")).find("game1.htm"), std::string::npos);
}

TEST_F(HtmlFiles, SetUpStartDiagramButNotForTheThaiInitialPosition) {
  THtmlOptions html;
  html.active = false;
  html.static_diagrams = false;  // the start diagram does not depend on it
  for (const auto& [start, diagram] : {std::pair{"W:W1:B32", true}, std::pair{"", false}}) {
    TGame game;
    ClearGame(game, kThai);
    game.StartBoard = PackBoard(*start ? ParseFEN(start, kThai).board : StartPosition(kThai));
    const THtmlResult r = ExportHtml(SingleGameSource(game), Path("thai"), html, {});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(Slurp(Path("thai.htm")).find("<img src=\"thai.files/") != std::string::npos, diagram)
        << start;
  }
}

TEST_F(HtmlFiles, WriteErrorsAreReported) {
  Spit(Path("file"), "x");
  const TGame game = AnnotatedGame();
  const THtmlResult r = ExportHtml(SingleGameSource(game), Path("file/page"), {}, {});
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error.empty());
}

}  // namespace
}  // namespace kelvra

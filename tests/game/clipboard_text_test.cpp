// Clipboard texts of a position: the diagram-font text and the piece list.

#include "game/clipboard_text.h"

#include <gtest/gtest.h>

#include "game/fen.h"

namespace kelvra {
namespace {

std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (auto end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
  return lines;
}

TEST(TextDiagram, RussianStartPosition) {
  const auto lines = SplitCrLf(TextDiagram(StartPosition(kRussian), kRussian));
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "5111111116");
  EXPECT_EQ(lines[1], "4 e e e e3");  // row 8: black men on the dark squares
  EXPECT_EQ(lines[4], "4i i i i 3");
  EXPECT_EQ(lines[8], "4f f f f 3");  // row 1: a1 dark, bottom-left
  EXPECT_EQ(lines[9], "7222222228");
}

TEST(TextDiagram, BoardSizesMirroringAndColours) {
  // Square 1 (White's left corner) and the last square hold the given pieces.
  struct Case {
    std::uint8_t type;
    std::int8_t first, last;
    std::size_t lines, width;
    int row;
    const char* expected;
  };
  const Case cases[] = {
      // Italian: playable squares on the cells that are light in Russian,
      // square 1 at the bottom right.
      {kItalian, kWhiteMan, kBlackMan, 10, 10, 8, "4 i i i f3"},
      {kItalian, kWhiteMan, kBlackMan, 10, 10, 1, "4e i i i 3"},
      // English and Pool: the first player drawn as black.
      {kEnglish, kWhiteMan, kBlackKing, 10, 10, 8, "4e i i i 3"},
      {kPool, kWhiteKing, kBlackMan, 10, 10, 8, "4a i i i 3"},
      {kPool, kWhiteKing, kBlackMan, 10, 10, 1, "4 i i i f3"},
      {kSpantsiretti, kWhiteMan, kBlackMan, 10, 12, 8, "4f i i i i 3"},
      {kInternational, kWhiteMan, kBlackKing, 12, 12, 1, "4 i i i i a3"},
      {kCanadian, kWhiteMan, kBlackMan, 14, 14, 12, "4f i i i i i 3"},
  };
  for (const Case& c : cases) {
    TBoard board{};
    board[1] = c.first;
    board[GameTypeRules[c.type].Squares] = c.last;
    const auto lines = SplitCrLf(TextDiagram(board, c.type));
    ASSERT_EQ(lines.size(), c.lines) << GameTypeName[c.type];
    EXPECT_EQ(lines[0].size(), c.width);
    EXPECT_EQ(lines[static_cast<std::size_t>(c.row)], c.expected) << GameTypeName[c.type];
  }
}

TEST(PieceList, SidesKingsAndEmptySides) {
  struct Case {
    std::uint8_t type;
    const char* fen;
    const char* expected;
  };
  const Case cases[] = {
      {kRussian, "W:Wc1,Kd2:Bf6,Kh8", "White moves: White c1,Kd2; Black f6,Kh8"},
      {kRussian, "B:Wc1:B", "Black moves: White c1; Black"},
      // Square order: International square 46 is the first square.
      {kInternational, "W:W46,K5:B1", "White moves: White 46,K5; Black 1"},
      // English: the first player is called Black; the FEN's W names the second player.
      {kEnglish, "W:W1:B32", "White moves: Black 32; White 1"},
  };
  for (const Case& c : cases) {
    const FenPosition p = ParseFEN(c.fen, c.type);
    EXPECT_EQ(PieceList(p.board, p.black_to_move, c.type), c.expected) << c.fen;
  }
}

}  // namespace
}  // namespace kelvra

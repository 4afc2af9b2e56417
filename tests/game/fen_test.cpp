/*
 * Checks FEN text for checkers in both directions. WriteFEN writes a tag line with the side to
 * move and the White and Black piece lists, using square names or numbers as the type and options
 * require. ParseFEN reads a wide range of variants back into a board and a side to move. FenValue
 * strips the tag wrapper, and CheckFEN returns nullopt for good text or a message naming the first
 * fault. Round trips over random positions and fuzzing with random text check that parsing never
 * throws and only puts legal codes on the type's own squares.
 */
#include "game/fen.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "rules/movegen.h"

namespace kelvra {
namespace {

TEST(WriteFEN, RussianStartPosition) {
  // Russian uses algebraic names, lists White first, writes "W" for White to move and ends the
  // last list with a full stop.
  EXPECT_EQ(
      WriteFEN(StartPosition(kRussian), false, kRussian),
      "[FEN \"W:Wa1,c1,e1,g1,b2,d2,f2,h2,a3,c3,e3,g3:Bb6,d6,f6,h6,a7,c7,e7,g7,b8,d8,f8,h8.\"]");
}

TEST(WriteFEN, KingsEmptySidesAndItalianTag) {
  TBoard board;
  board[1] = kBlackKing;
  board[32] = kBlackMan;
  // UseItalPDN changes the tag name to Posizione. An empty White list is still written as "W:".
  NotationOptions italian;
  italian.UseItalPDN = true;
  // Italian numbers run from the other corner: index 1 is 32, index 32 is 1.
  EXPECT_EQ(WriteFEN(board, true, kItalian, italian), "[Posizione \"B:W:BK32,1.\"]");
  // An empty board still writes both lists, each with no items.
  EXPECT_EQ(WriteFEN(TBoard{}, false, kInternational), "[FEN \"W:W:B.\"]");
}

TEST(WriteFEN, EnglishExchangesTheColourLetters) {
  const TBoard start = StartPosition(kEnglish);
  const std::string fen = WriteFEN(start, true, kEnglish);
  // English swaps the colour letters: internal White pieces go under B and are numbered 24, 23,
  // ..., so the same board reads back only through ParseFEN for English.
  EXPECT_EQ(fen, "[FEN \"W:B4,3,2,1,8,7,6,5,12,11,10,9:W24,23,22,21,28,27,26,25,32,31,30,29.\"]");
  const FenPosition back = ParseFEN(fen, kEnglish);
  EXPECT_TRUE(back.black_to_move);
  EXPECT_EQ(back.board, start);
  // White to move (false) is written as "B:" and reads back as false.
  EXPECT_FALSE(ParseFEN(WriteFEN(start, false, kEnglish), kEnglish).black_to_move);
}

struct ParseCase {
  std::uint8_t type;
  const char* text;
  bool black_to_move;
  std::vector<std::pair<int, std::int8_t>> pieces;  // every occupied square
};

TEST(ParseFEN, ReadsItemsOfEveryNaming) {
  // International numbers map onto indices: 46 gives index 1, and 05, leading zero and all, gives
  // 50. Numbers past the board, including one too large for an int, name no square, as does j1 on
  // Spantsiretti. Empty text, or "B" alone, gives an empty board with White to move.
  const std::vector<ParseCase> cases = {
      // A king item and a trailing full stop on the last part.
      {kSpanish, "W:WK32:B1,2.", false, {{1, kBlackMan}, {2, kBlackMan}, {32, kWhiteKing}}},
      {kSpanish, "B:B3.:W4", true, {{3, kBlackMan}, {4, kWhiteMan}}},
      // English and Pool: "W:" is internal black's turn, the W list its pieces.
      {kEnglish, "W:W18,K22:B1", true, {{4, kWhiteMan}, {19, kBlackMan}, {23, kBlackKing}}},
      {kPool, "B:B11:W32", false, {{10, kWhiteMan}, {29, kBlackMan}}},
      // Chess names on any 8 x 8 board; numbers are indices for alphanumeric types.
      {kPool, "B:Bc3:Wh8", false, {{10, kWhiteMan}, {32, kBlackMan}}},
      {kRussian, "W:W10,Kc1:B32", false, {{2, kWhiteKing}, {10, kWhiteMan}, {32, kBlackMan}}},
      {kSpantsiretti,
       "B:Wk2,i1:BKk8,38",
       true,
       {{5, kWhiteMan}, {10, kWhiteMan}, {38, kBlackMan}, {40, kBlackKing}}},
      {kInternational, "W:W46,05:B6", false, {{1, kWhiteMan}, {50, kWhiteMan}, {41, kBlackMan}}},
      // Blanks around items and parts; a whole tag line.
      {kSpanish,
       " [FEN \"W: W1 , K2 :B 3\"] ",
       false,
       {{1, kWhiteMan}, {2, kWhiteKing}, {3, kBlackMan}}},
      // Items naming no square are ignored, as are unknown parts.
      {kRussian, "W:Wz9,a2,33,0,20-1,,K,Kc3x:B5:H7", false, {{5, kBlackMan}}},
      // Ranges of numbers, as written by modern sites, stand for every square.
      {kInternational,
       "W:W31-33,K1-2:B",
       false,
       {{16, kWhiteMan}, {17, kWhiteMan}, {18, kWhiteMan}, {46, kWhiteKing}, {47, kWhiteKing}}},
      {kInternational, "W:W51,99999999999999999999:B", false, {}},
      {kSpantsiretti, "W:Wj1:B41", false, {}},
      {kRussian, "", false, {}},
      {kRussian, "B", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(GameTypeName[c.type]) + " " + c.text);
    TBoard expected;
    // Only the listed squares are filled; every other square is expected to stay empty.
    for (const auto& [square, code] : c.pieces) expected[square] = code;
    const FenPosition read = ParseFEN(c.text, c.type);
    EXPECT_EQ(read.board, expected);
    EXPECT_EQ(read.black_to_move, c.black_to_move);
  }
}

TEST(ParseFEN, RoundTripsRandomPositionsOfEveryType) {
  // A fixed seed makes the same positions come up on every run.
  std::mt19937 rng(2024);
  NotationOptions chess_pool;
  chess_pool.PoolChessNotation = true;
  NotationOptions italian_tag;
  italian_tag.UseItalPDN = true;
  for (int t = 1; t <= kGameTypeCount; ++t) {
    const auto type = static_cast<std::uint8_t>(t);
    // Each type is written with default options, with chess names for Pool, and with the Italian
    // tag.
    for (const NotationOptions& options : {NotationOptions{}, chess_pool, italian_tag}) {
      for (int round = 0; round < 20; ++round) {
        // Four piece counts, each drawn from 0 to 8, are passed to GeneratePosition.
        std::uniform_int_distribution<int> count(0, 8);
        const TBoard board =
            GeneratePosition(count(rng), count(rng), count(rng), count(rng), type, rng);
        // The side to move alternates, Black on odd rounds.
        const bool black = round % 2 == 1;
        const std::string fen = WriteFEN(board, black, type, options);
        SCOPED_TRACE(std::string(GameTypeName[type]) + " " + fen);
        const FenPosition back = ParseFEN(fen, type, options);
        EXPECT_EQ(back.board, board);
        EXPECT_EQ(back.black_to_move, black);
        // CheckFEN must accept everything WriteFEN writes, under the same options.
        EXPECT_EQ(CheckFEN(fen, type, options), std::nullopt);
      }
    }
  }
}

TEST(ParseFEN, SurvivesRandomInput) {
  // Random bytes, and random strings over the characters FEN texts use.
  std::mt19937 rng(99);
  const std::string alphabet = "WBK:,.0123456789abcdefghijk \"[]-";
  for (int round = 0; round < 4000; ++round) {
    // Types run from 0 to kGameTypeCount + 1, so both ends include a type that is not valid.
    const auto type = static_cast<std::uint8_t>(round % (kGameTypeCount + 2));
    std::string text(static_cast<std::size_t>(rng() % 40), ' ');
    // Odd rounds use raw bytes from 0 to 255; even rounds use only the characters in `alphabet`.
    for (char& ch : text)
      ch = round % 2 ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
    FenPosition read;
    ASSERT_NO_THROW(read = ParseFEN(text, type));
    ASSERT_NO_THROW((void)CheckFEN(text, type));
    // For an invalid type n is 0, so every square must stay empty.
    const int n = IsValidGameType(type) ? GameTypeRules[type].Squares : 0;
    for (int s = 1; s <= kMaxSquares; ++s) {
      const int code = read.board[s];
      // A code must be 0, or a piece code from -2 to 2 on a square the type has.
      ASSERT_TRUE(code == 0 || (s <= n && code >= -2 && code <= 2)) << text << " square " << s;
    }
  }
}

TEST(FenValue, StripsTheTagWrapper) {
  // The wrapper is stripped with any spacing and even without the closing quote, bare values are
  // trimmed, and other tags such as Event come back unchanged.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"[FEN \"W:W1:B2.\"]", "W:W1:B2."},
      {"  [Posizione \"B:W1:B2\"]\r\n", "B:W1:B2"},
      {"[ FEN  \" W:W1:B2 \" ]", "W:W1:B2"},
      {"[FEN \"W:W1:B2]", "W:W1:B2"},
      {"\tW:W1:B2 ", "W:W1:B2"},
      {"[Event \"x\"]", "[Event \"x\"]"},
      {"", ""},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(FenValue(text), value) << text;
}

TEST(CheckFEN, AcceptsWellFormedTexts) {
  struct Case {
    std::uint8_t type;
    const char* text;
  };
  // Leading zeros, ranges, the B list before the W list, and full stops on both lists are all
  // accepted.
  for (const auto& c : std::vector<Case>{{kRussian, "W:Wa1,Kc3:Bh8."},
                                         {kRussian, "[FEN \"B:W:B1,2.\"]"},
                                         {kInternational, "W:B06,K50:W1"},
                                         {kSpantsiretti, "B:Wk2:Bi1"},
                                         {kEnglish, "W:B1.:W32."},
                                         {kInternational, "W:W31-50:B1-20"}}) {
    EXPECT_EQ(CheckFEN(c.text, c.type), std::nullopt) << c.text;
  }
}

TEST(CheckFEN, ExplainsTheFirstFault) {
  struct Case {
    std::uint8_t type;
    const char* text;
    const char* message;
  };
  // The whole item is quoted, so "K33" keeps its K and "1-60" is reported as one square. Each text
  // gets only the first fault found.
  const std::vector<Case> cases = {
      {kRussian, "W:Wz9:B", "bad FEN: unknown square \"z9\""},
      {kRussian, "W:Wa1:BK33", "bad FEN: unknown square \"K33\""},
      {kInternational, "W:W1-60:B", "bad FEN: unknown square \"1-60\""},
      {kRussian, "W:Wa1,,c1:B", "bad FEN: empty item in the \"W\" list"},
      {kRussian, "W:Wa1:Ba1", "bad FEN: square \"a1\" given twice"},
      {kRussian, "W:Wa1:W2:B", "bad FEN: two \"W\" lists"},
      {kRussian, "W:Wa1:X2:B", "bad FEN: unexpected part \"X2\""},
      {kRussian, "W:Wa1", "bad FEN: missing \"B\" list"},
      {kRussian, "X:Wa1:B", "bad FEN: side to move must be W or B followed by ':'"},
      {kRussian, "Wa1,c1", "bad FEN: side to move must be W or B followed by ':'"},
      {kRussian, "  ", "bad FEN: empty text"},
      {0, "W:W1:B2", "bad FEN: unknown game type"},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckFEN(c.text, c.type), c.message) << c.text;
}

}  // namespace
}  // namespace kelvra

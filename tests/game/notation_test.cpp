/*
 * Tests for writing and reading draughts notation across game types: square names and their
 * parsing, move texts in the full, short and extra short styles, capture paths and capture lists,
 * and matching typed move text to a legal move on a board. Small builders turn square names into
 * indices and lay out boards and moves by hand. The last test checks that writing and reading
 * agree, by generating legal moves in random positions, writing each one and reading it back.
 */
#include "game/notation.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "rules/movegen.h"

namespace kelvra {
namespace {

// Options with PoolChessNotation on, so that Pool squares are named like chess squares instead of
// by number.
NotationOptions ChessPool() {
  NotationOptions options;
  options.PoolChessNotation = true;
  return options;
}

// Index of a square given by its name in the type's own naming.
int Sq(std::uint8_t type, std::string_view name, const NotationOptions& options = {}) {
  auto square = SquareFromName(name, type, options);
  EXPECT_TRUE(square.has_value()) << name;
  // A failed lookup is reported by the EXPECT above and yields 0, which the naming tests treat as
  // off the board, so later checks fail instead of using a real square.
  return square.value_or(0);
}

TMove Plain(int from, int to, std::uint8_t flags = 0) {
  // mv[0] is the start and mv[1] the destination; a plain move sets no capture count.
  TMove m;
  m.mv[0] = static_cast<std::uint8_t>(from);
  m.mv[1] = static_cast<std::uint8_t>(to);
  m.flags = flags;
  return m;
}

// A capture from the start over (jumped, landing) pairs.
TMove Capture(int start, std::initializer_list<int> jumps_and_landings, std::uint8_t flags = 0) {
  // mv[0] is the start, then jumped and landing squares alternate, and lt counts the pairs. For
  // example, Capture(c3, {d4, e5}) gives mv = {c3, d4, e5} and lt = 1.
  TMove m;
  m.mv[0] = static_cast<std::uint8_t>(start);
  std::size_t i = 1;
  for (int s : jumps_and_landings) m.mv[i++] = static_cast<std::uint8_t>(s);
  m.lt = static_cast<std::uint8_t>(jumps_and_landings.size() / 2);
  m.flags = flags;
  return m;
}

// A square's expected name in both forms: padded is the name with the last SquareName argument
// false, unpadded with it true. For example, English square 1 is "04" padded and "4" unpadded.
struct NameCase {
  std::uint8_t type;
  int square;
  const char* padded;
  const char* unpadded;
  NotationOptions options = {};
};

TEST(SquareName, NamesEveryTypeItsOwnWay) {
  const std::vector<NameCase> cases = {
      {kRussian, 1, "a1", "a1"},       {kRussian, 10, "c3", "c3"},
      {kRussian, 32, "h8", "h8"},      {kBrazilian, 29, "b8", "b8"},
      {kCzech, 5, "b2", "b2"},         {kEnglish, 1, "04", "4"},
      {kEnglish, 10, "11", "11"},      {kEnglish, 32, "29", "29"},
      {kPool, 10, "11", "11"},         {kPool, 10, "c3", "c3", ChessPool()},
      {kItalian, 1, "32", "32"},       {kItalian, 32, "01", "1"},
      {kInternational, 1, "46", "46"}, {kInternational, 41, "06", "6"},
      {kInternational, 50, "05", "5"}, {kFrisian, 50, "05", "5"},
      {kSpanish, 7, "07", "7"},        {kSpanish, 32, "32", "32"},
      {kSpantsiretti, 1, "a1", "a1"},  {kSpantsiretti, 5, "i1", "i1"},
      {kSpantsiretti, 6, "b2", "b2"},  {kSpantsiretti, 10, "k2", "k2"},
      {kSpantsiretti, 40, "k8", "k8"}, {kCanadian, 1, "67", "67"},
      {kCanadian, 7, "61", "61"},      {kCanadian, 72, "06", "6"},
      {kThai, 1, "29", "29"},          {kThai, 4, "32", "32"},
      {kThai, 32, "04", "4"},
  };
  // Each case is checked in both forms, with the type and square in the failure trace.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(GameTypeName[c.type]) + " square " + std::to_string(c.square));
    EXPECT_EQ(SquareName(c.square, c.type, false, c.options), c.padded);
    EXPECT_EQ(SquareName(c.square, c.type, true, c.options), c.unpadded);
  }
}

TEST(SquareName, EmptyOutsideTheBoard) {
  // Index 0 and one past the last square name nothing, and so do type 0 and type 13, which lie
  // outside the known types.
  EXPECT_EQ(SquareName(0, kRussian, false), "");
  EXPECT_EQ(SquareName(33, kRussian, false), "");
  EXPECT_EQ(SquareName(51, kInternational, true), "");
  EXPECT_EQ(SquareName(73, kCanadian, true), "");
  EXPECT_EQ(SquareName(1, 0, true), "");
  EXPECT_EQ(SquareName(1, 13, true), "");
}

TEST(SquareFromName, InvertsSquareNameForEveryType) {
  // Types run from 1 to kGameTypeCount and squares from 1 to the type's square count, so each
  // square of each type is named and parsed back.
  for (int t = 1; t <= kGameTypeCount; ++t) {
    const auto type = static_cast<std::uint8_t>(t);
    // Each square is checked under the default and the chess-Pool options, and both the padded and
    // unpadded names must parse back to the same index.
    for (const NotationOptions& options : {NotationOptions{}, ChessPool()}) {
      for (int s = 1; s <= GameTypeRules[type].Squares; ++s) {
        SCOPED_TRACE(std::string(GameTypeName[type]) + " square " + std::to_string(s));
        EXPECT_EQ(SquareFromName(SquareName(s, type, false, options), type, options), s);
        EXPECT_EQ(SquareFromName(SquareName(s, type, true, options), type, options), s);
      }
    }
  }
}

TEST(SquareFromName, RejectsTextsThatNameNoSquare) {
  struct Case {
    std::uint8_t type;
    const char* name;
  };
  // The rejected texts include a bare number or an off-board letter or rank in a lettered type, an
  // uppercase letter, a letter name in a numbered type, a number past the last square, extra
  // leading zeros, empty text and type 0.
  for (const auto& c : std::vector<Case>{{kRussian, "5"},
                                         {kRussian, "i1"},
                                         {kRussian, "c9"},
                                         {kRussian, "d3"},
                                         {kRussian, "C3"},
                                         {kRussian, ""},
                                         {kSpantsiretti, "j1"},
                                         {kInternational, "0"},
                                         {kInternational, "00"},
                                         {kInternational, "51"},
                                         {kInternational, "c3"},
                                         {kPool, "c3"},
                                         {kCanadian, "73"},
                                         {kThai, "0004"},
                                         {0, "1"}}) {
    EXPECT_FALSE(SquareFromName(c.name, c.type).has_value()) << int{c.type} << " " << c.name;
  }
}

// One expected move text for a given type, style, separator and options.
struct TextCase {
  std::uint8_t type;
  TMove move;
  int style;
  const char* separator;
  const char* expected;
  NotationOptions options = {};
};

TEST(MoveToText, WritesTheThreeStyles) {
  const int c3 = Sq(kRussian, "c3"), d4 = Sq(kRussian, "d4"), e5 = Sq(kRussian, "e5");
  const int i6 = Sq(kInternational, "6"), i11 = Sq(kInternational, "11");
  const int i32 = Sq(kInternational, "32"), i28 = Sq(kInternational, "28");
  // The separator is passed as given, "x" or ":", or "-" or empty, and the flags choose between
  // the short and full forms or hide the move altogether.
  const std::vector<TextCase> cases = {
      // A plain move takes the style's separator in place of a capture sign.
      {kRussian, Plain(c3, d4), kStyleFull, "x", "c3-d4"},
      {kRussian, Plain(c3, d4), kStyleFull, ":", "c3-d4"},
      {kRussian, Plain(c3, d4), kStyleShort, "x", "cd4"},
      {kRussian, Plain(c3, d4), kStyleExtraShort, "x", "cd4"},
      {kRussian, Plain(c3, d4, kFlagOnlyToDest), kStyleExtraShort, "x", "d4"},
      {kRussian, Plain(c3, d4, kFlagOnlyToDest), kStyleShort, "x", "cd4"},
      // "-" and "" are used as given.
      {kRussian, Plain(c3, d4), kStyleShort, "-", "c-d4"},
      {kRussian, Plain(c3, d4), kStyleFull, "", "c3d4"},
      // An ambiguous short form falls back to the full one.
      {kRussian, Plain(c3, d4, kFlagFullForm), kStyleShort, "x", "c3-d4"},
      {kRussian, Plain(c3, d4, kFlagFullForm | kFlagOnlyToDest), kStyleExtraShort, "x", "c3-d4"},
      // Black's forced single move is hidden in extra short notation only.
      {kRussian, Plain(c3, d4, kFlagHidden), kStyleExtraShort, "x", ""},
      {kRussian, Plain(c3, d4, kFlagHidden2), kStyleExtraShort, "x", ""},
      {kRussian, Plain(c3, d4, kFlagHidden), kStyleShort, "x", "cd4"},
      {kRussian, Capture(c3, {d4, e5}), kStyleFull, "x", "c3xe5"},
      {kRussian, Capture(c3, {d4, e5}), kStyleShort, ":", "c:e5"},
      {kRussian, Capture(c3, {d4, e5}), kStyleShort, "-", "c-e5"},
      {kInternational, Plain(i32, i28), kStyleFull, "x", "32-28"},
      {kInternational, Plain(i6, i11), kStyleFull, "x", "06-11"},
      {kInternational, Plain(i6, i11), kStyleShort, "x", "6-11"},
      {kInternational, Plain(i6, i11), kStyleShort, "", "611"},
      {kInternational, Plain(i6, i11, kFlagOnlyToDest), kStyleExtraShort, "x", "11"},
      {kInternational, Capture(i6, {Sq(kInternational, "1"), i11}), kStyleFull, ":", "06:11"},
      {kPool, Plain(c3, d4), kStyleShort, "x", "11-15"},
      {kPool, Plain(c3, d4), kStyleShort, "x", "cd4", ChessPool()},
      {kSpantsiretti, Plain(Sq(kSpantsiretti, "k2"), Sq(kSpantsiretti, "i3")), kStyleShort, "x",
       "ki3"},
      // A square outside the board.
      {kRussian, Plain(0, d4), kStyleFull, "x", "ERR"},
      {kRussian, Plain(c3, 33), kStyleExtraShort, "x", "ERR"},
      {kRussian, Capture(c3, {33, e5}), kStyleShort, "x", "ERR"},
      {kInternational, Plain(i6, 51), kStyleShort, "x", "ERR"},
  };
  // The trace names the type, style, separator and expected text, since many cases share a move.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(GameTypeName[c.type]) + " style " + std::to_string(c.style) +
                 " separator \"" + c.separator + "\" expecting " + c.expected);
    EXPECT_EQ(MoveToText(c.move, c.type, c.style, c.separator, c.options), c.expected);
  }
}

TEST(MoveToPathText, JoinsEveryLandingSquare) {
  const auto r = [](std::string_view name) { return Sq(kRussian, name); };
  // Mirrors the MatchMoveText board: c3 jumps d4, lands on e5, then jumps f6 and lands on g7, two
  // captures.
  const TMove russian = Capture(r("c3"), {r("d4"), r("e5"), r("f6"), r("g7")});
  // The path text joins the start and each landing square, skipping the jumped squares.
  EXPECT_EQ(MoveToPathText(russian, kRussian, kStyleFull, ":"), "c3:e5:g7");
  EXPECT_EQ(MoveToPathText(russian, kRussian, kStyleShort, "x"), "c3xe5xg7");
  // The capture list is the start, then the destination, then the jumped squares in order.
  EXPECT_EQ(MoveToCaptureList(russian, kRussian), "c3xg7xd4xf6");

  // Spanish numbers are the indices: padding shows in the full style only.
  const TMove spanish = Capture(1, {6, 10, 15, 19});
  EXPECT_EQ(MoveToPathText(spanish, kSpanish, kStyleFull, "x"), "01x10x19");
  EXPECT_EQ(MoveToPathText(spanish, kSpanish, kStyleShort, "-"), "1-10-19");
  // Worked example: mv = {1, 6, 10, 15, 19} gives start 1, destination 19, then jumped 6 and 15.
  EXPECT_EQ(MoveToCaptureList(spanish, kSpanish), "1x19x6x15");

  // A plain move is written as by MoveToText.
  EXPECT_EQ(MoveToPathText(Plain(r("c3"), r("d4")), kRussian, kStyleShort, "x"), "cd4");
  EXPECT_EQ(MoveToCaptureList(Plain(1, 5), kSpanish), "01-05");

  // A landing square past the board's last one makes the whole text "ERR".
  EXPECT_EQ(MoveToPathText(Capture(1, {6, 40}), kSpanish, kStyleFull, "x"), "ERR");
  // An off-board jumped square also fails, even though the capture list puts jumped squares last.
  EXPECT_EQ(MoveToCaptureList(Capture(1, {0, 10}), kSpanish), "ERR");
}

// Starts from a default board and places each named piece, so squares left out keep whatever the
// default holds.
TBoard Place(std::uint8_t type, std::initializer_list<std::pair<const char*, std::int8_t>> pieces) {
  TBoard board;
  for (const auto& [name, code] : pieces) board[Sq(type, name)] = code;
  return board;
}

TEST(MatchMoveText, ReadsEveryFormOfARussianCapture) {
  // White man c3 takes d4 and f6, landing on e5 and then g7.
  const TBoard board = Place(kRussian, {{"c3", kWhiteMan}, {"d4", kBlackMan}, {"f6", kBlackMan}});
  // Full, short, path, capture-list and even dash-separated forms all name the same two-piece
  // capture.
  for (const char* token :
       {"c3:g7", "c3xg7", "cxg7", "c3:e5:g7", "c3xe5xg7", "c3xg7xd4xf6", "c3-g7", "c:g7"}) {
    SCOPED_TRACE(token);
    auto move = MatchMoveText(token, board, false, kRussian);
    ASSERT_TRUE(move.has_value());
    EXPECT_EQ(move->Start(), Sq(kRussian, "c3"));
    EXPECT_EQ(move->Destination(), Sq(kRussian, "g7"));
    // lt of 2 confirms both black men are taken, not a partial capture.
    EXPECT_EQ(move->lt, 2);
  }
  // None of these names a whole legal capture here: a capture stopped halfway, jumped squares in
  // the wrong order, a start with no piece, a bare square, empty text and a trailing separator.
  for (const char* token : {"c3xe5", "c3xg7xf6xd4", "e5xg7", "g7", "", "c3xg7x"})
    EXPECT_FALSE(MatchMoveText(token, board, false, kRussian).has_value()) << token;
}

TEST(MatchMoveText, ReadsPaddedAndUnpaddedNumbers) {
  // Black man on 6, at the edge of the board: its only move goes to 11.
  TBoard board;
  board[Sq(kInternational, "6")] = kBlackMan;
  board[Sq(kInternational, "45")] = kWhiteMan;
  // Leading zeros and a missing separator are both accepted.
  for (const char* token : {"06-11", "6-11", "0611", "611"}) {
    auto move = MatchMoveText(token, board, true, kInternational);
    ASSERT_TRUE(move.has_value()) << token;
    EXPECT_EQ(move->Start(), Sq(kInternational, "6")) << token;
    EXPECT_EQ(move->Destination(), Sq(kInternational, "11")) << token;
  }
  // Rejected: a capture separator on a plain move, a reversed move and a square the man cannot
  // reach.
  for (const char* token : {"6x11", "06x11", "6:11", "11-6", "6-12"})
    EXPECT_FALSE(MatchMoveText(token, board, true, kInternational).has_value()) << token;
}

TEST(MatchMoveText, PoolReadsNumbersAndChessNames) {
  // Uses the start position, so the tokens must match one of White's opening moves.
  const TBoard board = StartPosition(kPool);
  TMoveList numbered;
  // The list is generated with Pool's default numbered naming, for comparison with moves found
  // from chess-style text.
  GenerateMoves(board, false, numbered, kPool, false);
  const int c3 = Sq(kRussian, "c3"), d4 = Sq(kRussian, "d4");
  for (const char* token : {"11-15", "c3-d4", "c3d4", "cd4"}) {
    SCOPED_TRACE(token);
    auto move = MatchMoveText(token, board, false, kPool);
    ASSERT_TRUE(move.has_value());
    EXPECT_EQ(move->Start(), c3);
    EXPECT_EQ(move->Destination(), d4);
    // The move keeps the flags of the game's own (numbered) list.
    bool in_list = false;
    // The found move must compare equal to an entry of that list, not just share its start and
    // destination.
    for (const auto& m : numbered) in_list = in_list || m == *move;
    EXPECT_TRUE(in_list);
  }
  // With chess notation on, numbers are not Pool's names any more.
  EXPECT_TRUE(MatchMoveText("cd4", board, false, kPool, ChessPool()).has_value());
  // Under chess naming the numbered text matches no move.
  EXPECT_FALSE(MatchMoveText("11-15", board, false, kPool, ChessPool()).has_value());
}

TEST(MatchMoveText, AmbiguousShortTokenMatchesNothing) {
  // Man c3 and king c5 both reach d4 (and b4) from the c file.
  const TBoard board = Place(kRussian, {{"c3", kWhiteMan}, {"c5", kWhiteKing}, {"h8", kBlackMan}});
  // Two pieces on the c file reach d4 and b4, so the short form is ambiguous and matches nothing
  // rather than choosing one.
  EXPECT_FALSE(MatchMoveText("cd4", board, false, kRussian).has_value());
  EXPECT_FALSE(MatchMoveText("cb4", board, false, kRussian).has_value());
  for (const char* from : {"c3", "c5"}) {
    auto move = MatchMoveText(std::string(from) + "-d4", board, false, kRussian);
    ASSERT_TRUE(move.has_value()) << from;
    EXPECT_EQ(move->Start(), Sq(kRussian, from));
    EXPECT_EQ(move->Destination(), Sq(kRussian, "d4"));
  }
  // Only the king reaches b6, so its short form stays readable.
  auto b6 = MatchMoveText("cb6", board, false, kRussian);
  // The king is the only piece on the c file that reaches b6, so its short text has a single
  // match.
  ASSERT_TRUE(b6.has_value());
  EXPECT_EQ(b6->Start(), Sq(kRussian, "c5"));
}

TEST(MatchMoveText, ReadsBackEveryWrittenMove) {
  // Random positions of every type, both sides: each legal move's full and
  // short texts name a move written the same way (captures along different
  // routes may share a text, so the texts are compared, not the moves).
  std::mt19937 rng(7);
  // Type 0 is excluded, as it names no board.
  for (int t = 1; t <= kGameTypeCount; ++t) {
    const auto type = static_cast<std::uint8_t>(t);
    for (int round = 0; round < 30; ++round) {
      // The fixed seed makes the positions the same on every run; even rounds move White and odd
      // rounds Black.
      const TBoard board = GeneratePosition(6, 6, 2, 2, type, rng);
      const bool black = round % 2 == 1;
      TMoveList moves;
      GenerateMoves(board, black, moves, type);
      for (const auto& m : moves) {
        for (int style : {kStyleFull, kStyleShort}) {
          const std::string text = MoveToText(m, type, style, "x");
          SCOPED_TRACE(std::string(GameTypeName[type]) + " " + text);
          auto found = MatchMoveText(text, board, black, type);
          ASSERT_TRUE(found.has_value());
          // Writing the found move in the same style must reproduce the text, which checks both
          // parsing and the written form.
          EXPECT_EQ(MoveToText(*found, type, style, "x"), text);
        }
      }
    }
  }
}

}  // namespace
}  // namespace kelvra

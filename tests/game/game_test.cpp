/*
 * Checks the game record. The tests cover the header's byte layout, board packing, piece counts,
 * result texts, where AddMove puts a move in the tree, and the tree edits promote, delete, clear
 * variations, replay and validation. They also cover recomputing the summary length and flag bits,
 * move signs, and the header, number and opening texts. Moves live in slots of game.Moves linked
 * by parent, and slot 0 is the start. CommentsBef and CommentsAft run parallel to Moves and grow
 * with it. Lines are built either from legal move text or, in StraightLine, from raw slots not
 * checked for legality.
 */
#include "game/game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "game/notation.h"
#include "rules/movegen.h"
#include "test_games.h"

namespace kelvra {
namespace {

using testing::NewGame;
using testing::RandomGame;

// Builds a plain move with mv[0] as the from square and mv[1] as the to square, leaving every
// other field at its default.
TMove Plain(int from, int to) {
  TMove m;
  m.mv[0] = static_cast<std::uint8_t>(from);
  m.mv[1] = static_cast<std::uint8_t>(to);
  return m;
}

// The legal move of the current position written as `text`.
TMove Legal(const TGame& game, std::string_view text) {
  // The text is matched against CurBoard and SideToMove, so the game must first stand at the
  // position the move is played from. On a failed match the test is marked failed and a default
  // move is returned.
  auto m = MatchMoveText(text, game.CurBoard, game.SideToMove == black, game.Header.TypeOfGame);
  EXPECT_TRUE(m.has_value()) << text;
  return m.value_or(TMove{});
}

// Adds the moves one after another along a line starting at `node`.
int PlayLine(TGame& game, int node, std::initializer_list<std::string_view> moves) {
  for (auto text : moves) {
    // GoToMove comes first because Legal reads the current board; each new node becomes the parent
    // of the next move.
    GoToMove(game, node);
    node = AddMove(game, Legal(game, text), node, true);
    EXPECT_NE(node, 0) << text;
  }
  return node;
}

// A tree of `count` slots in one line, the moves not checked for legality.
TGame StraightLine(int count) {
  // Slot s gets parent s - 1 and main set, and both comment lists grow with it so all three stay
  // the same length. The game ends with count + 1 slots, start included.
  TGame game = NewGame(kRussian);
  for (int s = 1; s <= count; ++s) {
    TMove m = Plain(9, 13);
    m.parent = s - 1;
    m.main = true;
    game.Moves.push_back(m);
    game.CommentsBef.emplace_back();
    game.CommentsAft.emplace_back();
  }
  game.Header.LastMove = count;
  return game;
}

// Multi-byte fields are little-endian. White's 0x01020304 puts 0x04 at byte 0 and 0x01 at byte 3,
// and the year 2005 = 0x07D5 lies at bytes 46 and 47 after the day (44) and month (45). LastMove
// 0x00012345 fills bytes 60 to 62, and black as FirstMove stores 1 at byte 56. Bytes such as 5, 9,
// 49, 66 and 87 must be 0.
TEST(GameHeader, FieldsLieAtTheirStoredOffsets) {
  TGameHeader h;
  h.White = {0x01020304, 5, 0x0607, 8};
  h.Black = {0x11121314, 9, 0x1617, 18};
  h.AnnotatorIndex = 21;
  h.TournamentIndex = 22;
  h.SiteIndex = 23;
  h.Round = 24;
  h.Subround = 25;
  h.Date = {3, 7, 2005};
  h.Flags = 0x95;
  h.ShowFrom = 26;
  h.FirstMove = black;
  h.TypeOfGame = 6;
  h.Result = 2;
  h.NumerationFrom = 4;
  h.LastMove = 0x00012345;
  h.GameLength = 0x0102;
  h.Offset = 27;
  h.Length = 28;
  h.Opening = 29;
  h.Medals = 30;
  h.Crc = 31;
  const THeaderBytes b = EncodeHeader(h);
  const std::vector<std::pair<std::size_t, int>> expected = {
      {0, 0x04},  {3, 0x01}, {4, 5},     {5, 0},     {6, 0x07},  {7, 0x06},  {8, 8},     {9, 0},
      {12, 0x14}, {16, 9},   {18, 0x17}, {20, 18},   {24, 21},   {28, 22},   {32, 23},   {36, 24},
      {40, 25},   {44, 3},   {45, 7},    {46, 0xD5}, {47, 0x07}, {48, 0x95}, {49, 0},    {52, 26},
      {56, 1},    {57, 6},   {58, 2},    {59, 4},    {60, 0x45}, {61, 0x23}, {62, 0x01}, {64, 0x02},
      {65, 0x01}, {66, 0},   {68, 27},   {72, 28},   {76, 29},   {80, 30},   {84, 31},   {87, 0}};
  for (const auto& [at, value] : expected) EXPECT_EQ(b[at], value) << "offset " << at;
  // Decoding the bytes must give back the same header.
  EXPECT_EQ(DecodeHeader(b), h);
}

TEST(PackedBoard, UnpackInvertsPackForRandomPositionsOfEveryType) {
  std::mt19937 rng(7);
  for (std::uint8_t type = 1; type <= kGameTypeCount; ++type)
    for (int i = 0; i < 50; ++i) {
      const TBoard board = GeneratePosition(5, 6, 2, 3, type, rng);
      const TPackedBoardNew packed = PackBoard(board);
      // The bound 124 is 5 * 5 * 5 - 1. With the note below, 62 = 2 + 2 * 5 + 2 * 25, and a black
      // king in the lowest cell lowers that cell by 2, giving 60.
      for (std::uint8_t byte : packed) EXPECT_LE(byte, 124);
      EXPECT_EQ(UnpackBoard(packed), board);
    }
  // Byte 62 is three empty cells; the first cell is the lowest digit.
  TBoard one;
  one[1] = kBlackKing;
  EXPECT_EQ(PackBoard(one)[0], 60);
}

TEST(PackedBoard, CountPiecesCountsEveryKind) {
  // The board holds squares up to 72; CountPieces also gives the totals for each side and for all
  // pieces.
  TBoard b;
  b[1] = kWhiteMan;
  b[2] = kWhiteMan;
  b[3] = kWhiteKing;
  b[70] = kBlackKing;
  b[72] = kBlackMan;
  const TPieceCount c = CountPieces(b);
  EXPECT_EQ(std::vector<int>({c.WhiteMen, c.BlackMen, c.WhiteKings, c.BlackKings, c.WhiteTotal,
                              c.BlackTotal, c.All}),
            std::vector<int>({2, 1, 1, 1, 3, 2, 5}));
}

TEST(ResultText, BothStylesAndTheFileDraw) {
  // Codes 0 to 5 are none, White win, draw, Black win, and the two wins marked "t". Style 1
  // doubles the points, and code 6 has no text.
  const std::vector<std::string_view> style0 = {"*", "1-0", "=", "0-1", "1-0t", "0-1t"};
  const std::vector<std::string_view> style1 = {"*", "2-0", "1-1", "0-2", "2-0t", "0-2t"};
  for (int code = 0; code < 6; ++code) {
    EXPECT_EQ(ResultText(code, 0), style0[static_cast<std::size_t>(code)]);
    EXPECT_EQ(ResultText(code, 1), style1[static_cast<std::size_t>(code)]);
  }
  // Only the file text writes the style-0 draw as "1/2-1/2".
  EXPECT_EQ(ResultFileText(kResultDraw, 0), "1/2-1/2");
  EXPECT_EQ(ResultFileText(kResultDraw, 1), "1-1");
  EXPECT_EQ(ResultText(6, 0), "");
}

TEST(AddMove, AnExistingContinuationIsReturnedUnchanged) {
  TGame game = NewGame(kRussian);
  const int first = PlayLine(game, 0, {"c3-d4"});
  game.Modified = false;
  const std::size_t size = game.Moves.size();
  GoToMove(game, 0);
  // Adding a move that already continues the node returns that slot without growing the record or
  // setting Modified.
  EXPECT_EQ(AddMove(game, Legal(game, "c3-d4"), 0, false), first);
  EXPECT_FALSE(game.Modified);
  EXPECT_EQ(game.Moves.size(), size);
}

TEST(AddMove, TheNewMoveQuestionDecidesWhereTheMoveGoes) {
  struct Case {
    TNewMoveAnswer::Choice choice;
    bool select_old;
    std::vector<std::string> children;  // continuations of the start afterwards, in order
  };
  // kNewVariation keeps the old move first. kReplace with no slot chosen keeps both as main, the
  // higher slot first. kReplace with the old slot chosen leaves only the new move. kCancel adds
  // nothing and returns 0.
  const std::vector<Case> cases = {
      {TNewMoveAnswer::kNewVariation, false, {"c3-d4", "a3-b4"}},
      {TNewMoveAnswer::kReplace, false, {"a3-b4", "c3-d4"}},  // both main: higher slot first
      {TNewMoveAnswer::kReplace, true, {"a3-b4"}},
      {TNewMoveAnswer::kCancel, false, {"c3-d4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.choice));
    TGame game = NewGame(kRussian);
    const int old = PlayLine(game, 0, {"c3-d4"});
    std::vector<int> asked;
    TGameUi ui;
    // The question gets the slots of the existing continuations, here only the old move.
    ui.ask_new_move = [&](const TGame&, const std::vector<int>& list) {
      asked = list;
      return TNewMoveAnswer{c.choice, c.select_old ? old : 0};
    };
    GoToMove(game, 0);
    const int added = AddMove(game, Legal(game, "a3-b4"), 0, false, ui);
    EXPECT_EQ(asked, std::vector<int>{old});
    EXPECT_EQ(added == 0, c.choice == TNewMoveAnswer::kCancel);
    std::vector<std::string> texts;
    for (int child : GetChildren(game, 0))
      texts.push_back(MoveToText(game.Moves[static_cast<std::size_t>(child)], kRussian, 0, "-"));
    EXPECT_EQ(texts, c.children);
  }
}

TEST(AddMove, ReusesTheLowestFreedSlot) {
  TGame game = NewGame(kRussian);
  // a is the third move and b its parent, f6-g5. Deleting b also frees a, and the next move fills
  // b's slot, the lowest free one, while LastMove stays 3.
  const int a = PlayLine(game, 0, {"c3-d4", "f6-g5", "b2-c3"});
  const int b = game.Moves[static_cast<std::size_t>(a)].parent;  // f6-g5
  DeleteSubtree(game, b);
  EXPECT_TRUE(game.Moves[static_cast<std::size_t>(a)].free);
  const int first = GetChildren(game, 0).front();
  GoToMove(game, first);
  EXPECT_EQ(AddMove(game, Legal(game, "b6-a5"), first, true), b);
  EXPECT_EQ(game.Header.LastMove, 3);
}

TEST(AddMove, RefusesToGrowBeyondTheSlotLimit) {
  // kMaxSlots moves plus the start fill kMaxSlots + 1 slots, so one more is refused with the
  // message and the record keeps its size.
  TGame game = StraightLine(kMaxSlots);
  std::string message;
  TGameUi ui;
  ui.show_message = [&](std::string_view text) { message = text; };
  EXPECT_EQ(AddMove(game, Plain(10, 14), kMaxSlots, true, ui), 0);
  EXPECT_EQ(message, "Error: no free place");
  EXPECT_EQ(game.Moves.size(), static_cast<std::size_t>(kMaxSlots) + 1);
}

TEST(GameTree, PromoteDeleteAndClearVariations) {
  TGame game = NewGame(kRussian);
  const int main_end = PlayLine(game, 0, {"c3-d4", "f6-g5", "b2-c3"});
  const int first = GetChildren(game, 0).front();
  const int side = PlayLine(game, first, {"b6-a5", "d4-c5"});
  const int side_start = game.Moves[static_cast<std::size_t>(side)].parent;

  // The side line branches below `first`, so promotion makes its first move the first continuation
  // of `first` and the main line first, side_start, side (3 moves).
  PromoteLine(game, side);  // the branch point is below the first move
  EXPECT_EQ(GetChildren(game, first).front(), side_start);
  EXPECT_EQ(MainLineLength(game), 3);

  // Clearing variations keeps only the first continuation at each branch, so the old main move
  // b2-c3 is freed.
  ClearVariations(game);
  EXPECT_EQ(GetChildren(game, first), std::vector<int>{side_start});
  EXPECT_TRUE(game.Moves[static_cast<std::size_t>(main_end)].free);

  GoToMove(game, side_start);
  // Deleting the line after side_start removes it with its reply, moves to `first` and lowers
  // LastMove to that slot.
  DeleteLineAfterMove(game);
  EXPECT_EQ(game.CurMovPos, first);
  EXPECT_EQ(game.Header.LastMove, first);
  EXPECT_EQ(MainLineLength(game), 1);
}

TEST(GameTree, GoToMoveReplaysThePathAndFlipsTheSide) {
  TGame game = NewGame(kRussian);
  // d4xf6 captures a black man, so Black is left with 11 pieces and is to move.
  const int node = PlayLine(game, 0, {"c3-d4", "f6-e5", "d4xf6"});
  GoToMove(game, node);
  EXPECT_EQ(game.SideToMove, black);
  EXPECT_EQ(CountPieces(game.CurBoard).BlackTotal, 11);
  GoBack(game);
  EXPECT_EQ(game.SideToMove, white);
  GoToMove(game, 0);
  GoToLineEnd(game);
  EXPECT_EQ(game.CurMovPos, node);
}

TEST(GameTree, ValidateMoveTreeMarksOrRemovesIllegalMoves) {
  for (bool mark_only : {true, false}) {
    TGame game = NewGame(kRussian);
    const int first = PlayLine(game, 0, {"c3-d4"});
    PlayLine(game, first, {"f6-e5"});
    TMove bad = Plain(1, 20);  // a1 to h5: no legal move
    const int wrong = AddMove(game, bad, first, true);
    // A reply hangs below the illegal move, so removal must take the whole branch.
    AddMove(game, Plain(5, 9), wrong, true);
    // Marking keeps the illegal move with a "%Wrong" comment; otherwise its slot is freed and
    // `first` keeps one child.
    EXPECT_TRUE(ValidateMoveTree(game, mark_only));
    EXPECT_EQ(game.Moves[static_cast<std::size_t>(wrong)].free, !mark_only);
    if (mark_only) {
      EXPECT_EQ(game.CommentsAft[static_cast<std::size_t>(wrong)], "%Wrong");
    }
    EXPECT_EQ(GetChildren(game, first).size(), mark_only ? 2u : 1u);
  }
  std::mt19937 rng(3);
  TGame legal = RandomGame(kInternational, 60, rng, true);
  // A random game of legal moves returns false, meaning nothing was marked or removed.
  EXPECT_FALSE(ValidateMoveTree(legal, false));
}

TEST(GameSummary, LengthCommentAndVariationBits) {
  struct Case {
    int line;
    std::vector<std::string> comments;  // after-comments of slots 1, 2, ...
    int signs;                          // slots (from 1) with a move sign
    int side_lines;                     // slots (from the last) not main
    std::uint16_t length;
    std::uint8_t flags;
  };
  // The length is the count of full moves, rounded up: 10 slots give 5 and 3 give 2, while 600 is
  // held at 255. Flag 32 comes from a 301-character comment or six signed moves, 16 from one sign
  // or short comments, and 4 from a side line.
  const std::vector<Case> cases = {
      {600, {}, 0, 0, 255, 0}, {3, {}, 0, 0, 2, 0},   {10, {std::string(301, 'c')}, 0, 0, 5, 32},
      {10, {}, 6, 0, 5, 32},   {10, {}, 1, 0, 5, 16}, {10, {"a", "b"}, 0, 1, 5, 16 | 4},
      {10, {}, 0, 0, 5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TGame game = StraightLine(c.line);
    for (std::size_t i = 0; i < c.comments.size(); ++i) game.CommentsAft[i + 1] = c.comments[i];
    for (int s = 1; s <= c.signs; ++s) SetAnnotation(game, s, 1, 2);
    for (int k = 0; k < c.side_lines; ++k) {
      // A second child of the start position: a side line.
      game.Moves.push_back(Plain(10, 14));
      game.CommentsBef.emplace_back();
      game.CommentsAft.emplace_back();
      game.Moves.back().parent = 0;
      game.Header.LastMove = static_cast<int>(game.Moves.size()) - 1;
    }
    // kFlagDeleted must survive the recompute, which changes only the summary bits.
    game.Header.Flags = kFlagDeleted;
    RecomputeSummary(game);
    EXPECT_EQ(game.Header.GameLength, c.length);
    EXPECT_EQ(game.Header.Flags, kFlagDeleted | c.flags);
  }
}

TEST(GameSummary, MainLineFollowsTheFirstListedContinuation) {
  // 300 continuations of the start: the list holds 255 of them, and the
  // last main one listed comes first.
  const std::vector<std::vector<int>> mains = {{}, {10, 20}, {10, 300}, {10, 260}, {7, 260}};
  for (const auto& marked : mains) {
    TGame game = NewGame(kRussian);
    for (int s = 1; s <= 300; ++s) {
      TMove m = Plain(9, 13);
      m.main = std::find(marked.begin(), marked.end(), s) != marked.end();
      game.Moves.push_back(m);
    }
    // Slot 301 is one move below continuation 7, so the main line is 2 long only when 7 comes
    // first.
    game.Moves.resize(302);
    game.Moves[301].parent = 7;  // one reply below continuation 7
    game.CommentsBef.resize(302);
    game.CommentsAft.resize(302);
    game.Header.LastMove = 301;
    const int front = GetChildren(game, 0).front();
    // Recomputing sets main on the first listed continuation and leaves it on the slots already
    // marked.
    RecomputeSummary(game);
    for (int s = 1; s <= 300; ++s) {
      const bool expected =
          s == front || std::find(marked.begin(), marked.end(), s) != marked.end();
      EXPECT_EQ(game.Moves[static_cast<std::size_t>(s)].main, expected) << s;
    }
    EXPECT_EQ(MainLineLength(game), front == 7 ? 2 : 1);
  }
}

TEST(GameSummary, StartPositionBits) {
  TGame game = NewGame(kRussian);
  RecomputeSummary(game);
  // The low two bits are 0 for the usual start, 1 for a start with one man shifted, and 2 for any
  // other start.
  EXPECT_EQ(game.Header.Flags & 3, 0);
  TBoard shifted = StartPosition(kRussian);
  shifted[10] = kEmpty;
  shifted[14] = kWhiteMan;
  game.StartBoard = PackBoard(shifted);
  RecomputeSummary(game);
  EXPECT_EQ(game.Header.Flags & 3, 1);
  shifted[14] = kEmpty;
  game.StartBoard = PackBoard(shifted);
  RecomputeSummary(game);
  EXPECT_EQ(game.Header.Flags & 3, 2);
  // Thai starts from its own position, which is not the common 32-square one.
  TGame thai = NewGame(kThai);
  RecomputeSummary(thai);
  EXPECT_EQ(thai.Header.Flags & 3, 2);
}

TEST(GameSummary, ViewingStartOnAFreeSlotIsReset) {
  TGame game = NewGame(kRussian);
  const int node = PlayLine(game, 0, {"c3-d4", "f6-e5"});
  GoToMove(game, node);
  MarkViewingStart(game);
  EXPECT_EQ(game.Header.ShowFrom, node);
  DeleteSubtree(game, node);
  RecomputeSummary(game);
  // A viewing start on a freed slot goes back to the start of the game.
  EXPECT_EQ(game.Header.ShowFrom, 0);
}

TEST(GameEdits, SignsCrossDiagramAndExtraShortFlags) {
  TGame game = NewGame(kRussian);
  const int node = PlayLine(game, 0, {"c3-d4"});
  SetAnnotation(game, node, 1, 3);
  SetAnnotation(game, node, 2, 5);
  // A move sign lies in the low bits and the position sign is stored times 16: 3 + 16 * 5 = 83.
  EXPECT_EQ(game.Moves[1].comm, 3 + 16 * 5);
  ToggleCrossSign(game, node);
  // The cross replaces position sign 5 with 6; toggling again clears the position sign to 0
  // instead of bringing back 5.
  EXPECT_EQ(game.Moves[1].comm, 3 + 16 * 6);
  ToggleCrossSign(game, node);
  EXPECT_EQ(game.Moves[1].comm, 3);
  GoToMove(game, node);
  AddDiagram(game);
  AddDiagram(game);
  // Each diagram appends "[#]" to the after-comment.
  EXPECT_EQ(game.CommentsAft[1], "[#][#]");
  game.Moves[1].flags = kFlagFullForm | kFlagOnlyToDest;
  // Hiding replaces kFlagOnlyToDest with kFlagHidden and keeps kFlagFullForm; showing clears only
  // kFlagHidden.
  SetExtraShortVisible(game, node, false);
  EXPECT_EQ(game.Moves[1].flags, kFlagFullForm | kFlagHidden);
  SetExtraShortVisible(game, node, true);
  EXPECT_EQ(game.Moves[1].flags, kFlagFullForm);
}

TEST(GameText, MoveNumberPrefixes) {
  struct Case {
    TDColor first;
    int numeration_from;
    int half_move;
    bool dots;
    const char* prefix;
  };
  // NumerationFrom 0 numbers from 1. When White starts, half-move 2 is Black's, with no prefix, or
  // "1..." when dots are asked for. When Black starts, half-move 1 is Black's and half-move 2
  // opens move 2.
  const std::vector<Case> cases = {
      {white, 0, 1, false, "1."}, {white, 0, 2, false, ""},    {white, 0, 2, true, "1..."},
      {white, 0, 3, true, "2."},  {black, 0, 1, true, "1..."}, {black, 0, 1, false, ""},
      {black, 0, 2, false, "2."}, {black, 2, 1, true, "2..."}, {white, 2, 1, false, "2."},
  };
  for (const auto& c : cases) {
    TGame game = NewGame(kRussian);
    game.Header.FirstMove = c.first;
    game.Header.NumerationFrom = static_cast<std::uint8_t>(c.numeration_from);
    EXPECT_EQ(MoveNumberPrefix(game, c.half_move, c.dots), c.prefix)
        << c.first << " " << c.numeration_from << " " << c.half_move;
  }
}

TEST(GameText, HeaderLine) {
  TGame game = NewGame(kRussian);
  // A fresh game has no tournament, site, round, date or annotator, so the line is empty.
  EXPECT_EQ(FormatHeaderLine(game, true), "");
  game.Tournament = "Cup";
  game.Site = "Riga";
  game.Header.Round = 3;
  game.Header.Subround = 2;
  game.Header.Date = {5, 7, 987};
  game.AnnotatorName = "Ann";
  // Day and month are padded to two digits and the year to four; the annotator is added only when
  // the flag is true.
  EXPECT_EQ(FormatHeaderLine(game, true), "Cup, Riga [3.2], 05.07.0987 (Ann)");
  EXPECT_EQ(FormatHeaderLine(game, false), "Cup, Riga [3.2], 05.07.0987");
  game = NewGame(kRussian);
  game.Header.Date = {5, 0, 2005};
  // A zero month leaves the year alone, and a zero day leaves month.year.
  EXPECT_EQ(FormatHeaderLine(game, true), "2005");
  game.Header.Date = {0, 11, 2005};
  EXPECT_EQ(FormatHeaderLine(game, true), "11.2005");
}

TEST(GameText, OpeningShiftLabel) {
  TGame game = NewGame(kRussian);
  TBoard board = StartPosition(kRussian);
  board[10] = kEmpty;     // c3
  board[14] = kWhiteMan;  // d4
  board[23] = kEmpty;     // f6
  board[19] = kBlackMan;  // e5
  game.StartBoard = PackBoard(board);
  // Indices 10 and 14 are c3 and d4, and 23 and 19 are f6 and e5, so each side's single shifted
  // man is written from>to.
  DescribeOpeningShift(game);
  EXPECT_EQ(game.CommentsBef[0], "c3>d4 f6>e5");

  board = StartPosition(kRussian);
  board[10] = kEmpty;
  board[14] = kWhiteMan;
  game.StartBoard = PackBoard(board);
  DescribeOpeningShift(game);
  // With only the White man shifted, the Black half is written as "----".
  EXPECT_EQ(game.CommentsBef[0], "c3>d4 ----");

  TGame other = NewGame(kRussian);
  board[1] = kEmpty;  // a second white man away: no label
  board[13] = kWhiteMan;
  other.StartBoard = PackBoard(board);
  DescribeOpeningShift(other);
  // Once two White men are out of place, no label is written.
  EXPECT_EQ(other.CommentsBef[0], "");
}

TEST(GameText, MaskGameNumber) {
  // A single "game N" has each digit turned into x; text with two such numbers, or none, comes
  // back unchanged.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Final, game 7", "Final, game x"},
      {"Final, game 12; blitz", "Final, game xx; blitz"},
      {"Match; game 3, game 4", "Match; game 3, game 4"},
      {"Open", "Open"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(MaskGameNumber(in), out);
}

}  // namespace
}  // namespace kelvra

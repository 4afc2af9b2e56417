#include "rules/movegen.h"

#include <gtest/gtest.h>

#include <random>

#include "test_util.h"

namespace kelvra {
namespace {

using testing::LegalPaths;
using testing::Pos;
using testing::Sq;
using Paths = std::vector<std::string>;

constexpr int W = kWhiteMan, WK = kWhiteKing, B = kBlackMan, BK = kBlackKing;

// Each row: a position, the side to move and the legal moves (sorted paths:
// start and landing squares). Several rows use the same position under two
// types to show where their rules part.
struct RuleCase {
  const char* what;
  std::uint8_t type;
  TBoard board;
  bool black;
  Paths expected;
};

std::vector<RuleCase> RuleCases() {
  const TBoard promote = Pos(kRussian, {{"b6", W}, {"c7", B}, {"f6", B}});
  const TBoard one_or_three =
      Pos(kRussian, {{"a3", W}, {"b4", B}, {"b2", B}, {"d2", B}, {"f4", B}});
  const TBoard king_or_man = Pos(kCzech, {{"a1", WK}, {"d4", W}, {"b2", B}, {"e5", B}, {"g7", B}});
  const TBoard thai_single = Pos(kThai, {{"a1", WK}, {"c3", B}});
  const TBoard thai_pass = Pos(kThai, {{"a1", WK}, {"c3", B}, {"b6", B}, {"f2", B}});
  return {
      {"Russian: a man crowned by its first jump goes on as a king",
       kRussian,
       promote,
       false,
       {"b6:d8:g5", "b6:d8:h4"}},
      {"Pool: the same man goes on only as a man", kPool, promote, false, {"b6:d8"}},
      {"Russian: any capture may be chosen",
       kRussian,
       one_or_three,
       false,
       {"a3:c1:e3:g5", "a3:c5"}},
      {"Brazilian: the capture of the most pieces is compulsory",
       kBrazilian,
       one_or_three,
       false,
       {"a3:c1:e3:g5"}},
      {"Czech: a king capture excludes a longer man capture",
       kCzech,
       king_or_man,
       false,
       {"a1:c3"}},
      {"Russian: the same position allows both",
       kRussian,
       king_or_man,
       false,
       {"a1:c3", "d4:f6:h8"}},
      {"Italian: a man cannot jump a king",
       kItalian,
       Pos(kItalian, {{"c3", W}, {"d4", BK}}),
       false,
       {"c3-b4"}},
      {"Italian: at equal length a king capture beats a man capture",
       kItalian,
       Pos(kItalian, {{"a1", WK}, {"e3", W}, {"b2", B}, {"f4", B}}),
       false,
       {"a1:c3"}},
      {"Italian: at equal length and kings, the capture meeting a king first wins",
       kItalian,
       Pos(kItalian, {{"c3", WK}, {"d4", B}, {"f6", BK}, {"b4", BK}, {"b6", B}}),
       false,
       {"c3:a5:c7"}},
      {"Spanish: at equal length a king capture and a man capture are both legal",
       kSpanish,
       Pos(kSpanish, {{"a1", WK}, {"d4", W}, {"e3", W}, {"b2", B}, {"f4", B}}),
       false,
       {"a1:c3", "e3:g5"}},
      {"Spanish: at equal length and kings, the order the kings are met in is free",
       kSpanish,
       Pos(kSpanish, {{"c1", W}, {"b2", BK}, {"b4", B}, {"d2", B}, {"f4", BK}}),
       false,
       {"c1:a3:c5", "c1:e3:g5"}},
      {"Thai: a king lands directly behind the piece it jumps",
       kThai,
       thai_single,
       false,
       {"a1:d4"}},
      {"Pool: a flying king may land anywhere behind",
       kPool,
       thai_single,
       false,
       {"a1:d4", "a1:e5", "a1:f6", "a1:g7", "a1:h8"}},
      {"Thai: a later jump passes over a square an earlier jump emptied",
       kThai,
       thai_pass,
       false,
       {"a1:d4:a7:g1", "a1:d4:g1:a7"}},
      {"Pool: jumped pieces block until the capture ends",
       kPool,
       thai_pass,
       false,
       {"a1:d4:a7", "a1:d4:g1"}},
      {"International: only the landing square that allows a further jump",
       kInternational,
       Pos(kInternational, {{"a1", WK}, {"g7", W}, {"c3", B}, {"d6", B}}),
       false,
       {"a1:e5:a9", "a1:e5:b8", "a1:e5:c7"}},
      {"Frisian: men capture along a row",
       kFrisian,
       Pos(kFrisian, {{"c1", W}, {"e1", B}}),
       false,
       {"c1:g1"}},
      {"Frisian: men capture along a column",
       kFrisian,
       Pos(kFrisian, {{"a1", W}, {"a3", B}}),
       false,
       {"a1:a5"}},
      {"English: kings move one step; men only forward",
       kEnglish,
       Pos(kEnglish, {{"d4", WK}, {"a3", W}}),
       false,
       {"a3-b4", "d4-c3", "d4-c5", "d4-e3", "d4-e5"}},
      {"Black moves toward the first row",
       kRussian,
       Pos(kRussian, {{"d6", B}, {"h8", BK}}),
       true,
       {"d6-c5", "d6-e5", "h8-a1", "h8-b2", "h8-c3", "h8-d4", "h8-e5", "h8-f6", "h8-g7"}},
  };
}

TEST(MoveGen, RulesOfEachType) {
  for (const auto& c : RuleCases()) {
    SCOPED_TRACE(c.what);
    Paths expected = c.expected;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(LegalPaths(c.type, c.board, c.black), expected);
  }
}

TEST(MoveGen, CrowningAfterCapture) {
  const TBoard promote = Pos(kRussian, {{"b6", W}, {"c7", B}, {"f6", B}});
  for (std::uint8_t type : {kRussian, kPool}) {
    TMoveList moves;
    GenerateMoves(promote, false, moves, type);
    ASSERT_FALSE(moves.empty());
    TBoard after = promote;
    ASSERT_TRUE(MakeMove(moves[0], after, type));
    EXPECT_EQ(after[moves[0].Destination()], kWhiteKing) << GameTypeName[type];
    EXPECT_EQ(after[Sq(type, "c7")], kEmpty);
  }
}

TEST(MoveGen, DuplicateCapturesAreListedAndRemoved) {
  struct Case {
    std::uint8_t type;
    TBoard board;
    std::size_t listed, distinct;
  };
  const Case cases[] = {
      // A man takes four pieces round a diamond, either way round, back to its start.
      {kRussian, Pos(kRussian, {{"c3", W}, {"d4", B}, {"d6", B}, {"b6", B}, {"b4", B}}), 2, 1},
      // A king takes two pieces on one diagonal, stopping on either empty square
      // between them: two routes to each of the four final squares.
      {kInternational, Pos(kInternational, {{"a1", WK}, {"c3", B}, {"f6", B}}), 8, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(GameTypeName[c.type]);
    TMoveList moves;
    GenerateMoves(c.board, false, moves, c.type);
    EXPECT_EQ(moves.size(), c.listed);
    const TMoveList all = moves;
    removedoublemoves(moves, c.board, c.type);
    EXPECT_EQ(moves.size(), c.distinct);
    EXPECT_EQ(moves[0], all[0]);  // the first of equal moves survives

    TCellBoard cells = BoardToNewBoard(c.board, c.type);
    TMoveList cell_moves;
    GenerateCellMoves(cells, false, cell_moves, c.type);
    removedoublemovesnew(cell_moves, cells, c.type);
    EXPECT_EQ(cell_moves.size(), c.distinct);
  }
}

TEST(MoveGen, FrisianKingRestsAfterThreePlainMoves) {
  const std::uint8_t t = kFrisian;
  TBoard board = Pos(t, {{"e5", WK}, {"a1", W}, {"j10", B}});
  const auto king = static_cast<std::uint8_t>(Sq(t, "e5"));
  const auto king_moves = [&](const TBoard& b) {
    TMoveList moves;
    GenerateMoves(b, false, moves, t);
    return std::count_if(moves.begin(), moves.end(),
                         [&](const TMove& m) { return m.mv[0] == king; });
  };
  EXPECT_GT(king_moves(board), 0);

  // Three plain moves of the same king in a row.
  const char* route[] = {"f6", "e7", "f8"};
  std::string from = "e5";
  for (const char* to : route) {
    TMove m{};
    m.mv[0] = static_cast<std::uint8_t>(Sq(t, from));
    m.mv[1] = static_cast<std::uint8_t>(Sq(t, to));
    ASSERT_TRUE(MakeMove(m, board, t));
    from = to;
  }
  EXPECT_EQ(board.nmpiece[white], Sq(t, "f8"));
  EXPECT_EQ(board.nmcount[white], 3);
  TMoveList moves;
  GenerateMoves(board, false, moves, t);
  EXPECT_EQ(testing::Sorted(testing::Paths(t, moves)), (Paths{"a1-b2"}));

  // With the king as the side's only piece it may go on moving.
  TBoard alone = board;
  alone[Sq(t, "a1")] = kEmpty;
  GenerateMoves(alone, false, moves, t);
  EXPECT_FALSE(moves.empty());

  // A man move starts the count again.
  TMove man{};
  man.mv[0] = static_cast<std::uint8_t>(Sq(t, "a1"));
  man.mv[1] = static_cast<std::uint8_t>(Sq(t, "b2"));
  ASSERT_TRUE(MakeMove(man, board, t));
  EXPECT_EQ(board.nmpiece[white], 0);
  TMove again{};
  again.mv[0] = static_cast<std::uint8_t>(Sq(t, "f8"));
  again.mv[1] = static_cast<std::uint8_t>(Sq(t, "g9"));
  ASSERT_TRUE(MakeMove(again, board, t));
  EXPECT_EQ(board.nmcount[white], 1);
}

// Black men on a lattice with an empty square between any two: a white piece
// in the corner can take all of them along thousands of routes.
TBoard Lattice(int columns, int rows, int white_piece) {
  const int per_row = SquaresPerRow(kCanadian);
  const auto square = [&](int col, int row) { return row * per_row + col / 2 + 1; };
  TBoard board;
  for (int i = 0; i < columns; ++i)
    for (int j = 0; j < rows; ++j) board[square(2 * i + 1, 2 * j + 1)] = kBlackMan;
  board[square(0, 0)] = static_cast<std::int8_t>(white_piece);
  return board;
}

TEST(MoveGen, MoreMovesThanAnEightBitCountAllFit) {
  // 25 men: every route takes all of them, the most a move record can hold.
  const TBoard board = Lattice(5, 5, W);
  TMoveList moves;
  const int count = GenerateMoves(board, false, moves, kCanadian);
  EXPECT_EQ(count, 2592);
  EXPECT_EQ(static_cast<std::size_t>(count), moves.size());
  for (const auto& m : moves) {
    ASSERT_EQ(m.lt, kMaxJumps);
    TBoard after = board;
    ASSERT_TRUE(MakeMove(m, after, kCanadian));
    ASSERT_EQ(std::count(after.b.begin(), after.b.end(), kBlackMan), 0);
  }
  removedoublemoves(moves, board, kCanadian);
  EXPECT_LT(moves.size(), 2592u);

  // 30 men: a capture longer than a record can hold is cut at its limit
  // instead of writing past the record.
  GenerateMoves(Lattice(6, 5, WK), false, moves, kCanadian);
  ASSERT_FALSE(moves.empty());
  for (const auto& m : moves) ASSERT_LE(m.lt, kMaxJumps);
}

TEST(MoveGen, MakeMoveRejectsInvalidMoves) {
  const TBoard start = StartPosition(kRussian);
  struct Bad {
    const char* what;
    std::uint8_t lt;
    std::vector<std::uint8_t> mv;
  };
  const Bad cases[] = {
      {"destination 0", 0, {9, 0}},       {"destination above N", 0, {9, 33}},
      {"start above N", 0, {40, 13}},     {"landing above N", 1, {9, 13, 200}},
      {"jumped square 0", 1, {9, 0, 18}}, {"empty start square", 0, {13, 17}},
  };
  for (const auto& c : cases) {
    TMove m{};
    m.lt = c.lt;
    std::copy(c.mv.begin(), c.mv.end(), m.mv.begin());
    TBoard board = start;
    EXPECT_FALSE(MakeMove(m, board, kRussian)) << c.what;
    EXPECT_EQ(board, start) << c.what;
  }
}

// Properties over random positions of every type.
TEST(MoveGen, RandomPositionProperties) {
  std::mt19937 rng(12345);
  for (std::uint8_t type = 1; type <= kGameTypeCount; ++type) {
    SCOPED_TRACE(GameTypeName[type]);
    const int n = GameTypeRules[type].Squares;
    for (int round = 0; round < 150; ++round) {
      std::uniform_int_distribution<int> men(0, n / 4), kings(0, 3);
      const TBoard board = GeneratePosition(men(rng), men(rng), kings(rng), kings(rng), type, rng);
      const bool black = round % 2 == 1;
      TMoveList moves;
      GenerateMoves(board, black, moves, type);

      // The rules are the same for both sides: the mirrored position with the
      // other side to move has the mirrored moves.
      TBoard mirrored = board;
      MirrorBoard(mirrored, type);
      TMoveList mirrored_moves;
      GenerateMoves(mirrored, !black, mirrored_moves, type);
      ASSERT_EQ(moves.size(), mirrored_moves.size());
      std::vector<std::array<std::uint8_t, 52>> a, b;
      for (TMove m : moves) {
        MirrorMove(m, type);
        a.push_back(m.mv);
      }
      for (const TMove& m : mirrored_moves) b.push_back(m.mv);
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      ASSERT_EQ(a, b);
      MirrorBoard(mirrored, type);
      ASSERT_EQ(mirrored, board);

      // Every move applies; a capture removes exactly lt enemy pieces.
      const int sign = black ? -1 : 1;
      const auto enemies = [&](const TBoard& pos) {
        return std::count_if(pos.b.begin(), pos.b.end(),
                             [&](std::int8_t v) { return v * sign < 0; });
      };
      for (const TMove& m : moves) {
        TBoard after = board;
        ASSERT_TRUE(MakeMove(m, after, type));
        ASSERT_EQ(enemies(board) - enemies(after), m.lt);
      }

      // Duplicate removal agrees on both board forms.
      TMoveList unique = moves;
      removedoublemoves(unique, board, type);
      const TCellBoard cells = BoardToNewBoard(board, type);
      TMoveList cell_unique;
      GenerateCellMoves(cells, black, cell_unique, type);
      removedoublemovesnew(cell_unique, cells, type);
      ASSERT_EQ(unique.size(), cell_unique.size());
      for (std::size_t i = 0; i < unique.size(); ++i)
        ASSERT_EQ(unique[i].mv[0], CellToSquare(cell_unique[i].mv[0], type));
    }
  }
}

TEST(MoveGen, NotationFlags) {
  struct Case {
    TBoard board;
    bool black;
    std::vector<std::pair<std::string, int>> flags;  // path -> expected flags
  };
  const int only_from = kFlagOnlyFromStart, only_to = kFlagOnlyToDest;
  const Case cases[] = {
      // c3 and e3 both reach d4, from different files.
      {Pos(kRussian, {{"c3", W}, {"e3", W}, {"b2", W}, {"h8", B}}),
       false,
       {{"b2-a3", only_from | only_to},
        {"c3-b4", only_to},
        {"c3-d4", 0},
        {"e3-d4", 0},
        {"e3-f4", only_to}}},
      // c3 and c5 both reach d4 from the c file: the short form cd4 would be ambiguous.
      {Pos(kRussian, {{"c3", W}, {"c5", WK}, {"h8", B}, {"h6", B}}),
       false,
       {{"c3-b4", kFlagFullForm},
        {"c3-d4", kFlagFullForm},
        {"c5-a3", only_to},
        {"c5-a7", only_to},
        {"c5-b4", kFlagFullForm},
        {"c5-b6", only_to},
        {"c5-d4", kFlagFullForm},
        {"c5-d6", only_to},
        {"c5-e3", only_to},
        {"c5-e7", only_to},
        {"c5-f2", only_to},
        {"c5-f8", only_to},
        {"c5-g1", only_to}}},
      // The second side's only legal move is hidden in extra-short notation.
      {Pos(kRussian, {{"h2", W}, {"a7", B}}), true, {{"a7-b6", only_from | only_to | kFlagHidden}}},
  };
  for (const auto& c : cases) {
    TMoveList moves;
    GenerateMoves(c.board, c.black, moves, kRussian);
    std::vector<std::pair<std::string, int>> actual;
    for (const auto& m : moves) actual.emplace_back(testing::Path(kRussian, m), m.flags);
    std::sort(actual.begin(), actual.end());
    EXPECT_EQ(actual, c.flags);
  }
}

}  // namespace
}  // namespace kelvra

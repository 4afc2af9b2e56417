#include "engine/eval.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "game/fen.h"

namespace kelvra {
namespace {

TBitBoard64 Pos(std::uint8_t type, const std::string& fen) {
  const FenPosition p = ParseFEN(fen, type);
  return BoardToBit64(p.board, type);
}

std::uint64_t Bit(int square, std::uint8_t type) {
  return 1ull << BitOf(square, type);
}

// A parameter set whose listed parameters have the same value in every stage.
std::unique_ptr<TEvalFuncNew> Params(std::vector<std::pair<int, int>> params,
                                     std::vector<TPattern> patterns = {}) {
  auto f = std::make_unique<TEvalFuncNew>();
  for (auto [index, value] : params)
    for (auto& stage : f->Param)
      stage[static_cast<std::size_t>(index)] = static_cast<std::int16_t>(value);
  f->Patt = std::move(patterns);
  DeriveEvalTables(*f);
  return f;
}

TPattern Pattern(std::uint64_t w, std::uint64_t b, std::uint64_t k, std::int32_t v0,
                 std::int32_t v1, std::int32_t v2, std::int32_t v3) {
  return TPattern{{w, b, k}, {v0, v1, v2, v3}};
}

TEST(DeriveEvalTables, SingleSquarePatternsBecomeSquareValuesTheLastOneWinning) {
  const std::uint8_t t = kRussian;
  auto f =
      Params({}, {Pattern(Bit(10, t), 0, 0, 5, 6, 7, 8), Pattern(0, Bit(23, t), 0, -3, -3, -3, -3),
                  Pattern(0, 0, Bit(14, t), 2, 2, 2, 2), Pattern(Bit(10, t), 0, 0, 9, 9, 9, 9),
                  Pattern(Bit(1, t) | Bit(2, t), 0, 0, 0, 0, 0, 0),
                  Pattern(Bit(1, t), Bit(32, t), 0, 0, 0, 4, 0)});
  EXPECT_EQ(f->Size, 6);
  EXPECT_EQ(f->WhiteFields[0][BitOf(10, t)], 9);
  EXPECT_EQ(f->WhiteFields[3][BitOf(10, t)], 9);
  EXPECT_EQ(f->BlackFields[1][BitOf(23, t)], -3);
  EXPECT_EQ(f->ClearFields[2][BitOf(14, t)], 2);
  // Only the multi-square pattern with a nonzero value is tested by Evaluate.
  ASSERT_EQ(f->RealSize, 1);
  EXPECT_EQ(f->RealPatt[0], f->Patt[5]);
}

TEST(DeriveEvalTables, ByteTablesSumManAndSquareValuesOfEverySetBit) {
  std::mt19937_64 gen(7);
  TStageSquares fields{};
  std::vector<TPattern> squares;
  for (int p = 0; p < 64; ++p) {
    for (auto& stage : fields)
      stage[p] = static_cast<std::int16_t>(static_cast<int>(gen() % 41) - 20);
    squares.push_back(
        Pattern(1ull << p, 0, 0, fields[0][p], fields[1][p], fields[2][p], fields[3][p]));
  }
  auto f = Params({{kParamManValue, 100}}, squares);
  for (int trial = 0; trial < 200; ++trial) {
    const std::uint64_t mask = gen();
    for (int s = 0; s < 4; ++s) {
      int expected = 0, from_tables = 0;
      for (int p = 0; p < 64; ++p)
        if (mask >> p & 1) expected += 100 + fields[s][p];
      for (int m = 0; m < 8; ++m) from_tables += f->w[s][m][(mask >> (8 * m)) & 0xFF];
      ASSERT_EQ(from_tables, expected) << "mask " << mask << " stage " << s;
    }
  }
}

TEST(Evaluate, MaterialWithKingValueRounding) {
  struct Case {
    int king_value;
    const char* fen;
    int expected;
  };
  // Kings count as kings x king value div 100 x man value.
  const Case cases[] = {
      {250, "W:WK2,K3:B30", 400},  // two kings 500, one black man -100
      {255, "W:WK2,K3:B30", 400},  // 2 x 255 div 100 = 5 -> 500, not 510
      {199, "W:WK2:B30", 0},       // 199 div 100 = 1 -> 100
      {300, "W:W9,10:BK30", -100},
  };
  for (const Case& c : cases) {
    auto f = Params({{kParamManValue, 100}, {kParamKingValue, c.king_value}});
    EXPECT_EQ(Evaluate(Pos(kRussian, c.fen), 5, 0, kRussian, *f), c.expected)
        << c.fen << " king value " << c.king_value;
  }
}

TEST(Evaluate, KingRoadBonuses) {
  struct Case {
    std::uint8_t type;
    std::vector<int> white_kings, black_kings;  // squares 1..N
    int expected;  // main 1000, double 100, triple 10, White's minus Black's
  };
  const Case cases[] = {
      {kRussian, {1}, {}, 1000},     // a1: the long diagonal
      {kRussian, {14}, {}, 1100},    // d4: long diagonal and a double-corner diagonal
      {kRussian, {11}, {}, 110},     // e3: a double-corner and a triple diagonal
      {kRussian, {11, 4}, {}, 110},  // a second king on the same roads adds nothing
      {kRussian, {3}, {1}, -1000},   // e1: no road; Black's king on a1
      {kEnglish, {14}, {}, 0},       // kings that move one step get no road bonus
      {kItalian, {1}, {}, 0},
      {kSpantsiretti, {1}, {}, 0},        // the 40-square board has no roads
      {kInternational, {1}, {}, 1000},    // the long diagonal of 10 x 10
      {kInternational, {23}, {}, 1100},   // long diagonal and a double-corner one
      {kInternational, {11, 2}, {}, 20},  // both triple diagonals
  };
  for (const Case& c : cases) {
    TBitBoard64 p;
    for (int sq : c.white_kings) p.w |= Bit(sq, c.type);
    for (int sq : c.black_kings) p.b |= Bit(sq, c.type);
    p.k = p.w | p.b;
    // King value 0 and man value 0 leave only the road bonuses.
    auto f = Params({{kParamMainRoad, 1000}, {kParamDoubleRoad, 100}, {kParamTripleRoad, 10}});
    EXPECT_EQ(Evaluate(p, 5, 0, c.type, *f), c.expected)
        << GameTypeName[c.type] << " case " << (&c - cases);
  }
}

TEST(Evaluate, ClampAndCompress) {
  const std::uint8_t t = kRussian;
  struct Case {
    int square_value;  // of the white man on square 10 (negative: black man on 23)
    int compress;
    int expected;
  };
  const Case cases[] = {{1400, 0, 1300}, {-1400, 0, -1300}, {57, 10, 50},
                        {-57, 10, -50},  {57, 0, 57},       {1299, 1000, 1000}};
  for (const Case& c : cases) {
    const TPattern square = c.square_value > 0 ? Pattern(Bit(10, t), 0, 0, c.square_value, 0, 0, 0)
                                               : Pattern(0, Bit(23, t), 0, c.square_value, 0, 0, 0);
    auto f = Params({{kParamCompress, c.compress}}, {square});
    EXPECT_EQ(Evaluate(Pos(t, "W:W10:B23"), 5, 0, t, *f), c.expected)
        << c.square_value << " compress " << c.compress;
  }
}

TEST(Evaluate, SideWithoutPiecesLosesByPly) {
  auto f = Params({{kParamManValue, 100}, {kParamCompress, 7}, {kParamSqueeze, 1}});
  for (int ply : {1, 2, 40})
    EXPECT_EQ(Evaluate(Pos(kRussian, "W:W:B5,K30"), ply, 2, kRussian, *f), ply - 2001);
  EXPECT_EQ(Evaluate(Pos(kInternational, "W:W:B50"), 3, 0, kInternational, *f), -1998);
}

TEST(Evaluate, PatternsMatchMenAndEmptySquaresInTheirStage) {
  const std::uint8_t t = kRussian;
  // White men on 1 and 2, a black man on 30, square 6 empty.
  const TPattern pattern = Pattern(Bit(1, t) | Bit(2, t), Bit(30, t), Bit(6, t), 40, 0, 7, 7);
  auto f = Params({}, {pattern});
  EXPECT_EQ(Evaluate(Pos(t, "W:W1,2:B30"), 5, 0, t, *f), 40);
  EXPECT_EQ(Evaluate(Pos(t, "W:W1,2,9:B30,31"), 5, 2, t, *f), 7);  // extra pieces do not matter
  EXPECT_EQ(Evaluate(Pos(t, "W:W1,2:B30"), 5, 1, t, *f), 0);       // no value in stage 1
  EXPECT_EQ(Evaluate(Pos(t, "W:W1,K2:B30"), 5, 0, t, *f), 0);      // a king is not a man
  EXPECT_EQ(Evaluate(Pos(t, "W:W1,2:BK30"), 5, 0, t, *f), 0);
  EXPECT_EQ(Evaluate(Pos(t, "W:W1,2,6:B30"), 5, 0, t, *f), 0);  // 6 must be empty
  EXPECT_EQ(Evaluate(Pos(t, "W:W1,2:B6,30"), 5, 0, t, *f), 0);
}

TEST(Evaluate, EmptySquareValuesCountOnlyPlayableSquares) {
  const std::uint8_t t = kRussian;
  // 3 points for every empty square, Russian: 32 squares.
  std::vector<TPattern> squares;
  for (int s = 1; s <= 32; ++s) squares.push_back(Pattern(0, 0, Bit(s, t), 3, 3, 3, 3));
  auto f = Params({}, squares);
  EXPECT_EQ(Evaluate(Pos(t, "W:W1:B32"), 5, 0, t, *f), 30 * 3);
  EXPECT_EQ(Evaluate(Pos(t, "W:W1,K2,3:B31,K32"), 5, 0, t, *f), 27 * 3);
}

TEST(Evaluate, SideBalance) {
  struct Case {
    std::uint8_t type;
    const char* fen;
    int weight, extended;
    int expected;
  };
  // Russian left wing holds a1 c1 b2 d2 ... (squares 1 2 5 6 9 10 ...), the
  // right wing e1 g1 f2 h2 ... (3 4 7 8 ...).
  const Case cases[] = {
      {kRussian, "W:W1,2:B30", 10, 0, 20},        // White 2:0 -> 2 x weight
      {kRussian, "W:W1,3,5:B30", 10, 0, 10},      // White 2:1, more on the left: + weight
      {kRussian, "W:W1,3,4:B30", 10, 0, 0},       // White 1:2: nothing
      {kRussian, "W:W1,3:B29,31", 10, 0, 0},      // balanced
      {kRussian, "W:W1,3:B29,30,31", 10, 0, 0},   // Black 2:1: not the favoured surplus
      {kRussian, "W:W1,3:B29,31,32", 10, 0, 10},  // Black 1:2 -> same sign as White's
      {kRussian, "W:W1,3:B29,30", -10, 0, -20},   // Black 2:0 with a penalty weight
      {kRussian, "W:W1,2:B30", 0, 10, 0},         // ... for International only
  };
  for (const Case& c : cases) {
    auto f = Params({{kParamSideBalance, c.weight}, {kParamSideBalanceExt, c.extended}});
    EXPECT_EQ(Evaluate(Pos(c.type, c.fen), 5, 0, c.type, *f), c.expected)
        << GameTypeName[c.type] << " " << c.fen;
  }
  // International: internal squares 1 and 2 lie on the left wing of both pairs,
  // 50 on the right wing.
  const TBitBoard64 p{Bit(1, kInternational) | Bit(2, kInternational), Bit(50, kInternational), 0};
  EXPECT_EQ(Evaluate(p, 5, 0, kInternational, *Params({{kParamSideBalance, 10}})), 30);
  EXPECT_EQ(Evaluate(p, 5, 0, kInternational, *Params({{kParamSideBalanceExt, 10}})), 30);
}

TEST(Evaluate, SqueezeRescalesByTheAveragePieceValue) {
  // Man 100, king 300. White: 3 men (one on a square worth 50) and a king;
  // Black: 4 men. J = 350 + 300 - 400 = 250; n = 8, a = (100 x 7 + 300) div 8
  // = 125; squeezed J = 250 x 100 div 125.
  const std::uint8_t t = kRussian;
  auto f = Params({{kParamManValue, 100}, {kParamKingValue, 300}, {kParamSqueeze, 1}},
                  {Pattern(Bit(9, t), 0, 0, 50, 50, 50, 50)});
  const TBitBoard64 p = Pos(t, "W:W9,10,11,K20:B29,30,31,32");
  EXPECT_EQ(Evaluate(p, 5, 0, t, *f), 200);
  f->Param[0][kParamSqueeze] = 0;
  EXPECT_EQ(Evaluate(p, 5, 0, t, *f), 250);
}

TEST(Evaluate, CountsEveryCallInTheNodeCounter) {
  auto f = Params({{kParamManValue, 100}});
  std::atomic<std::uint64_t> nodes{0};
  Evaluate(Pos(kRussian, "W:W1:B30"), 5, 0, kRussian, *f, &nodes);
  Evaluate(Pos(kRussian, "W::B30"), 5, 0, kRussian, *f, &nodes);
  EXPECT_EQ(nodes.load(), 2u);
}

TEST(GetStage, ThresholdsByPieceCount) {
  auto f = Params({});
  f->Param[0][kParamStagePieces] = 20;
  f->Param[1][kParamStagePieces] = 12;
  f->Param[2][kParamStagePieces] = 6;
  struct Case {
    int pieces;
    int stage;
  };
  for (const Case c : {Case{24, 0}, Case{20, 0}, Case{19, 1}, Case{12, 1}, Case{11, 2}, Case{6, 2},
                       Case{5, 3}, Case{1, 3}}) {
    TBitBoard64 p;
    for (int s = 1; s <= c.pieces; ++s) (s % 2 ? p.w : p.b) |= Bit(s, kRussian);
    EXPECT_EQ(GetStage(p, *f), c.stage) << c.pieces << " pieces";
  }
  // All thresholds 0 (an empty set): always stage 0.
  EXPECT_EQ(GetStage(Pos(kRussian, "W:W1:B30"), *Params({})), 0);
}

}  // namespace
}  // namespace kelvra

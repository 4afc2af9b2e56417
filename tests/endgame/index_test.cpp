#include "endgame/edb_index.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "edb_test_util.h"
#include "endgame/edb_men.h"
#include "endgame/edb_work.h"

namespace kelvra {
namespace {

using testing::Position;

struct BoardCase {
  std::uint8_t type;
  int squares, man_squares, max_side;
};
void PrintTo(const BoardCase& c, std::ostream* os) {
  *os << c.squares << " squares";
}

class MenTableTest : public ::testing::TestWithParam<BoardCase> {};

// Every class holds its sets once, in decreasing lexicographic order of the
// man squares, with idx counting the earlier sets of the class; the classes
// of m men together hold all C(N', m) sets.
TEST_P(MenTableTest, ClassesEnumerateEverySetOnceInOrder) {
  const BoardCase c = GetParam();
  const auto table = SharedMenTable(c.squares);
  ASSERT_TRUE(table);
  const TEdbBoard& board = table->board();
  EXPECT_EQ(board.man_squares, c.man_squares);
  EXPECT_EQ(board.max_side, c.max_side);
  for (int m = 1; m <= 3; ++m) {
    std::uint64_t total = 0;
    for (int t = MinTempo(board, m); t <= MaxTempo(board, m); ++t) {
      const auto& sets = table->ClassSets(m, t);
      ASSERT_FALSE(sets.empty()) << m << " men, tempo " << t;
      total += sets.size();
      std::vector<int> previous;
      for (std::size_t i = 0; i < sets.size(); ++i) {
        const TMenEntry* e = table->Find(sets[i]);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->idx, i);
        EXPECT_EQ(e->cnt, sets.size());
        EXPECT_EQ(e->count, m);
        EXPECT_EQ(e->tempo, t);
        // Man squares high to low; each set is lexicographically below the last.
        std::vector<int> squares;
        for (int s = board.man_squares; s >= 1; --s)
          if (sets[i] >> board.bit_of[s] & 1) squares.push_back(s - 1);
        int tempo = 0;
        for (int q : squares) tempo += q / board.per_row + 1;
        EXPECT_EQ(tempo, t);
        if (!previous.empty()) {
          EXPECT_LT(squares, previous);
        }
        previous = squares;
      }
    }
    EXPECT_EQ(total, Binom(board.man_squares, m));
    EXPECT_EQ(table->ClassSets(m, MinTempo(board, m) - 1).size(), 0u);
    EXPECT_EQ(table->ClassSets(m, MaxTempo(board, m) + 1).size(), 0u);
  }
  // The most men of a side: the class sizes still add up.
  std::uint64_t total = 0;
  for (int t = MinTempo(board, c.max_side); t <= MaxTempo(board, c.max_side); ++t)
    total += table->ClassSets(c.max_side, t).size();
  EXPECT_EQ(total, Binom(board.man_squares, c.max_side));
}

TEST_P(MenTableTest, EmptySetAndSetsOutsideTheTable) {
  const BoardCase c = GetParam();
  const auto table = SharedMenTable(c.squares);
  const TEdbBoard& board = table->board();
  const TMenEntry* empty = table->Find(0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->idx, 0u);
  EXPECT_EQ(empty->cnt, 1u);
  EXPECT_EQ(empty->tempo, 0);
  // A man on the promotion row, a ghost bit, one man too many.
  EXPECT_EQ(table->Find(1ull << board.bit_of[c.squares]), nullptr);
  EXPECT_EQ(table->Find(~board.mask & (1ull << 5)), nullptr);
  std::uint64_t many = 0;
  for (int s = 1; s <= c.max_side + 1; ++s) many |= 1ull << board.bit_of[s];
  EXPECT_EQ(table->Find(many), nullptr);
  // The first set of a class of one man on square 1 ... the highest man square.
  EXPECT_EQ(table->Find(1ull << board.bit_of[1])->tempo, 1);
  EXPECT_EQ(table->Find(1ull << board.bit_of[c.man_squares])->tempo, board.man_rows);
}

INSTANTIATE_TEST_SUITE_P(Boards, MenTableTest,
                         ::testing::Values(BoardCase{1, 32, 28, 7}, BoardCase{10, 40, 35, 6},
                                           BoardCase{6, 50, 45, 5}));

TEST(SliceNames, SignatureAndFileName) {
  const TSlice s{2, 1, 0, 0, 0, 0};
  EXPECT_EQ(SliceFileName(s), "3-2100-0-0");
  EXPECT_EQ(SliceSignature(s), 210000);
  EXPECT_EQ(SliceSignature({1, 0, 2, 3, 14, 9}), 23100000 + 1409);
  EXPECT_EQ(SliceFileName({1, 0, 2, 3, 14, 9}), "6-1023-14-9");
  EXPECT_EQ(SliceFileName({3, 2, 3, 2, 5, 7}), "A-3232-5-7");
  EXPECT_EQ(SliceFileName({4, 4, 2, 2, 5, 7}), "C-4422-5-7");
  for (const TSlice& t : {TSlice{7, 0, 0, 7, 0, 46}, TSlice{1, 2, 3, 4, 5, 6}, s})
    EXPECT_EQ(SliceOfSignature(SliceSignature(t)), t);
  EXPECT_EQ(s.Mirror(), (TSlice{1, 2, 0, 0, 0, 0}));
}

// Two kings against one king live in "3-2100-0-0", ordered by
// C(32, 2) x C(30, 1) = 14880 indices.
TEST(SliceShape, TwoKingsAgainstOneHas14880Positions) {
  const auto table = SharedMenTable(32);
  TSliceShape shape;
  ASSERT_TRUE(MakeSliceShape(*table, {2, 1, 0, 0, 0, 0}, shape));
  EXPECT_EQ(shape.size, 14880u);
  EXPECT_EQ(shape.G, 496u);
  EXPECT_EQ(shape.H, 30u);
  EXPECT_FALSE(MakeSliceShape(*table, {0, 0, 1, 1, 0, 1}, shape));  // tempo 0 with a man
  EXPECT_FALSE(MakeSliceShape(*table, {8, 1, 0, 0, 0, 0}, shape));  // too many pieces
}

struct RoundTripCase {
  std::uint8_t type;
  int max_pieces;
};
void PrintTo(const RoundTripCase& c, std::ostream* os) {
  *os << GameTypeName[c.type] << " up to " << c.max_pieces << " pieces";
}

class IndexRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// position -> index -> position for every index of every slice small
// enough to enumerate; the valid indices are exactly the positions with
// distinct squares, and the enumeration walk gives the same order.
TEST_P(IndexRoundTrip, EveryIndexOfEverySlice) {
  const auto [type, max_pieces] = GetParam();
  const auto table = SharedMenTable(EdbBoardOf(type).squares);
  const TEdbBoard& board = table->board();
  std::uint64_t slices = 0;
  for (const TSlice& first : EdbGenerationOrder(type, 2, max_pieces))
    for (const TSlice& s : {first, first.Mirror()}) {
      TSliceShape shape;
      ASSERT_TRUE(MakeSliceShape(*table, s, shape)) << SliceText(s);
      ++slices;
      std::uint64_t valid = 0;
      for (std::uint64_t i = 0; i < shape.size; ++i) {
        TBitBoard64 p;
        if (!PositionOfIndex(board, shape, i, p)) continue;
        ++valid;
        TPosMaterial m;
        ASSERT_TRUE(PositionMaterial(*table, p, m));
        ASSERT_EQ(m.slice, s);
        ASSERT_EQ(PositionIndex(board, p, m), i) << SliceText(s);
      }
      std::uint64_t walked = 0;
      for (std::uint64_t j = 0; j < shape.cntW * shape.cntB; ++j)
        ForEachPositionOfPair(board, shape, j, [&](const TBitBoard64& p, std::uint64_t index) {
          TBitBoard64 q;
          ASSERT_TRUE(PositionOfIndex(board, shape, index, q));
          ASSERT_EQ(p, q);
          ++walked;
        });
      EXPECT_EQ(walked, valid);
      // Positions with distinct squares: the men pairs without a shared square
      // times the king placements.
      std::uint64_t pairs = 0;
      for (std::uint64_t j = 0; j < shape.cntW * shape.cntB; ++j) {
        std::uint64_t w, b;
        pairs += MenOfPair(board, shape, j, w, b);
      }
      EXPECT_EQ(valid, pairs * shape.G * shape.H);
    }
  EXPECT_GT(slices, 0u);
}

INSTANTIATE_TEST_SUITE_P(Types, IndexRoundTrip,
                         ::testing::Values(RoundTripCase{1, 3}, RoundTripCase{12, 3},
                                           RoundTripCase{10, 3}, RoundTripCase{6, 3}));

// Kings are ranked among the squares left by the men, from the highest down.
TEST(PositionIndex, KingRanksFollowThePart) {
  const auto table = SharedMenTable(32);
  const TEdbBoard& board = table->board();
  // Two white kings on squares 1 and 2, black king on 3: the first indices.
  TPosMaterial m;
  TBitBoard64 p = Position(1, {}, {1, 2}, {}, {3});
  ASSERT_TRUE(PositionMaterial(*table, p, m));
  EXPECT_EQ(PositionIndex(board, p, m), 0u);
  // White kings on 31 and 32, black king on 30: the last index.
  p = Position(1, {}, {31, 32}, {}, {30});
  ASSERT_TRUE(PositionMaterial(*table, p, m));
  EXPECT_EQ(PositionIndex(board, p, m), 14879u);
  // rW = C(s1 - men below, 2) + C(s2 - men below, 1) with squares 0-based.
  p = Position(1, {}, {5, 10}, {}, {1});
  std::uint64_t rW, rB;
  KingRanks(board, p, rW, rB);
  EXPECT_EQ(rW, Binom(9, 2) + Binom(4, 1));
  EXPECT_EQ(rB, 0u);
}

TEST(PositionMaterial, RejectsWhatNoFileHolds) {
  const auto table = SharedMenTable(32);
  TPosMaterial m;
  EXPECT_FALSE(PositionMaterial(*table, Position(1, {29}, {}, {}, {1}), m));  // man on row 8
  EXPECT_FALSE(PositionMaterial(*table, Position(1, {}, {1}, {4}, {}), m));   // black man on row 1
  EXPECT_FALSE(PositionMaterial(*table, Position(1, {}, {1, 2, 3, 4, 5, 6, 7, 8}, {}, {32}), m));
  EXPECT_TRUE(PositionMaterial(*table, Position(1, {}, {1, 2, 3, 4, 5, 6, 7}, {}, {32}), m));
}

}  // namespace
}  // namespace kelvra

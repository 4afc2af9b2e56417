// Known results of draughts endgames, read back through the prober from
// freshly generated files.

#include <gtest/gtest.h>

#include <cstdio>

#include "edb_test_util.h"
#include "endgame/edb.h"
#include "endgame/edb_gen.h"
#include "endgame/edb_work.h"
#include "rules/maskgen.h"

namespace kelvra {
namespace {

using testing::EdbTempDir;
using testing::Position;
namespace fs = std::filesystem;

class KnownResults : public EdbTempDir {
 protected:
  // Generates the kings-only slices 1-1, 2-1 (and 3-1) in both kinds.
  void Generate(std::uint8_t type, int kings) {
    std::vector<TSlice> slices;
    for (int k = 1; k <= kings; ++k) slices.push_back({k, 1, 0, 0, 0, 0});
    for (bool mtw : {false, true}) {
      const TEdbGenResult r = EdbGenerateSlices(Options(type, mtw), slices);
      ASSERT_TRUE(r.ok) << r.message;
    }
    db_.EDPath = (dir_ / "ED").string();
  }

  // Score of a position (White to move) at a level deep enough for WDL, and
  // at the root (MTW).
  std::int16_t Probe(std::uint8_t type, const TBitBoard64& p, std::uint8_t level) {
    std::int16_t score = 12345;
    EXPECT_TRUE(EdbProbe(db_, p, type, level, 0, 0, score));
    return score;
  }

  // Counts the WDL values of every position of a slice the prober may ask for.
  std::array<int, 3> Census(std::uint8_t type, const TSlice& s) {
    const auto table = SharedMenTable(EdbBoardOf(type).squares);
    const TEdbBoard& board = table->board();
    TSliceShape shape;
    EXPECT_TRUE(MakeSliceShape(*table, s, shape));
    std::array<int, 3> count{};
    for (std::uint64_t i = 0; i < shape.size; ++i) {
      TBitBoard64 p;
      if (!PositionOfIndex(board, shape, i, p)) continue;
      if (CanCaptureMasks(p, type) || CanCaptureMasks(Mirrored(p, board.shift), type)) continue;
      int v = -1;
      EXPECT_EQ(EdbLookup(db_, p, type, TEdbKind::Wdl, v), TEdbLookup::Found);
      if (v >= 0 && v <= 2) ++count[static_cast<std::size_t>(v)];
    }
    return count;
  }

  TEndgameDb db_;
};

// One king against one king is a draw, except where the side to move must
// give its king away at once (flying kings: both on the ends of the long
// diagonal; short kings: a king cornered against the edge).
TEST_F(KnownResults, KingAgainstKingIsADraw) {
  for (std::uint8_t type : {kRussian, kEnglish, kInternational}) {
    Generate(type, 1);
    const auto count = Census(type, {1, 1, 0, 0, 0, 0});
    if (type == kEnglish) {
      EXPECT_GT(count[0], 2 * (count[1] + count[2]));
    } else {
      EXPECT_EQ(count[1], 2) << int(type);  // the two ends of the long diagonal
      EXPECT_EQ(count[2], 0) << int(type);
    }
    EXPECT_EQ(Probe(type, Position(type, {}, {1}, {}, {type == kInternational ? 45 : 30}), 1), 0);
    EXPECT_EQ(Probe(type, Position(type, {}, {12}, {}, {type == kInternational ? 38 : 21}), 1), 0);
    EdbClearCache(db_);
  }
  // Russian: the kings on a1 and h8 face each other on the long diagonal;
  // every move of the side to move lands in front of the other king.
  Generate(kRussian, 1);
  // White moves, Black takes, White has nothing left: lost in 3 plies.
  EXPECT_EQ(Probe(kRussian, Position(kRussian, {}, {1}, {}, {32}), 1), 3 - 2001);
}

// A side to move without a legal move has lost: White's man on a7 (25) is
// blocked by Black's man on b8 (29), behind which there is no square to jump to.
TEST_F(KnownResults, NoMoveIsLostInOnePly) {
  for (bool mtw : {false, true}) ASSERT_TRUE(EdbGenerateAll(Options(kRussian, mtw), 2).ok);
  db_.EDPath = (dir_ / "ED").string();
  const TBitBoard64 blocked = Position(kRussian, {25}, {}, {29}, {});
  TMaskMoveList moves;
  ASSERT_EQ(GenerateMaskMoves(blocked, kRussian, moves), 0);
  int v = -1;
  ASSERT_EQ(EdbLookup(db_, blocked, kRussian, TEdbKind::Mtw, v), TEdbLookup::Found);
  EXPECT_EQ(v, 1);
  ASSERT_EQ(EdbLookup(db_, blocked, kRussian, TEdbKind::Wdl, v), TEdbLookup::Found);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(Probe(kRussian, blocked, 1), 1 - 2001);
}

// English checkers: two kings beat one, also when the lone king sits in the
// double corner (squares 4 and 8 are g1 and h2).
TEST_F(KnownResults, EnglishTwoKingsAgainstOneWin) {
  Generate(kEnglish, 2);
  const TBitBoard64 corner = Position(kEnglish, {}, {14, 23}, {}, {4});
  int v = -1;
  ASSERT_EQ(EdbLookup(db_, corner, kEnglish, TEdbKind::Wdl, v), TEdbLookup::Found);
  EXPECT_EQ(v, 2);
  const std::int16_t mtw = Probe(kEnglish, corner, 1);
  EXPECT_GT(mtw, 1500);
  EXPECT_EQ(mtw % 2, 1);  // 2001 - v with v even
  // Two kings to move win, unless the lone king forks them.
  const auto count = Census(kEnglish, {2, 1, 0, 0, 0, 0});
  EXPECT_EQ(count[1], 0);
  EXPECT_GT(count[2], 1000 * count[0]);
}

// Russian draughts: three kings cannot beat a king that holds the long
// diagonal (a1-h8: squares 1, 5, 10, 14, 19, 23, 28, 32) when the side to
// move cannot take it; off the diagonal the three kings win.
TEST_F(KnownResults, RussianThreeKingsAgainstKingOnTheLongDiagonalDraw) {
  Generate(kRussian, 3);
  const TBitBoard64 held = Position(kRussian, {}, {2, 3, 29}, {}, {14});  // c1, e1, b8 : d4
  ASSERT_FALSE(CanCaptureMasks(held, kRussian));
  EXPECT_EQ(Probe(kRussian, held, 1), 0);
  EXPECT_EQ(Probe(kRussian, held, 10), 0);
  TBitBoard64 lone_to_move = held;
  MirrorMasks(lone_to_move, kRussian);
  EXPECT_EQ(Probe(kRussian, lone_to_move, 1), 0);
  // Wherever the three kings stand off the diagonal, the position is a
  // draw unless a shot wins the lone king at once.
  const auto table = SharedMenTable(32);
  const int diagonal[] = {1, 5, 10, 14, 19, 23, 28, 32};
  int draws = 0, wins = 0;
  for (int a = 1; a <= 32; ++a)
    for (int b = a + 1; b <= 32; ++b)
      for (int c = b + 1; c <= 32; ++c)
        for (int d : diagonal) {
          if (d == a || d == b || d == c) continue;
          const TBitBoard64 p = Position(kRussian, {}, {a, b, c}, {}, {d});
          const bool on_diagonal = [&] {
            for (int x : diagonal)
              if (x == a || x == b || x == c) return true;
            return false;
          }();
          if (on_diagonal || CanCaptureMasks(p, kRussian) ||
              CanCaptureMasks(Mirrored(p, 21), kRussian))
            continue;
          const std::int16_t v = Probe(kRussian, p, 1);
          draws += v == 0;
          wins += v > 0;
          // The kings win only by a shot at once: at most 10 plies.
          if (v > 0) {
            EXPECT_GE(v, 2001 - 10) << a << "," << b << "," << c << " : " << d;
          }
        }
  EXPECT_GT(draws, 1000);
  EXPECT_GT(draws, 20 * wins);
  // Off the diagonal (Petrov's triangle) the kings win.
  const TBitBoard64 off = Position(kRussian, {}, {2, 3, 29}, {}, {17});
  const std::int16_t won = Probe(kRussian, off, 1);
  EXPECT_GT(won, 1500);
}

}  // namespace
}  // namespace kelvra

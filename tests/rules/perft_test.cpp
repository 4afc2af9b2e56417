#include "rules/perft.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

#include "rules/maskgen.h"
#include "rules/movegen.h"

namespace kelvra {
namespace {

// Perft of the start positions. "all" counts every generated capture,
// including captures that reach the same position by another route; "unique"
// counts such captures once (removedoublemovesnew at every node).
//
// Published figures: dctl's traversal test tables (Rein Halbersma), the
// International counts also given by Moby Dam and BikDam, the English counts
// by OEIS A133046 and Aart Bik (2009).
//
// Where kings with a long move appear in the tree (Russian from depth 10,
// Czech and Spanish at depth 12) our "all" count is higher than dctl's
// keep-duplicates figure: when a king jumps a piece and then jumps the next
// piece further along the same line, this generator lists the capture once
// for every empty square it may stop on between the two, as separate routes,
// where dctl lists it once. The unique counts agree with the published ones
// at every depth, and counting those stops once gives the published figures
// exactly (PublishedKeepDuplicateCountsDifferOnlyByStraightStops).
struct PerftRow {
  std::uint8_t type;
  int depth;
  std::uint64_t all;
  std::uint64_t unique;
  bool slow;  // run only with KELVRA_SLOW_TESTS=1
};

constexpr PerftRow kRows[] = {
    {kInternational, 8, 6483971, 6483961, false},
    {kRussian, 9, 4570667, 4570586, false},
    {kEnglish, 10, 18391564, 18391564, false},
    {kPool, 9, 4570615, 4570534, false},
    {kBrazilian, 9, 4431847, 4431766, false},
    {kItalian, 9, 3860875, 3860875, false},
    {kCzech, 9, 3963671, 3963671, false},
    {kSpanish, 9, 3860866, 3860866, false},
    {kInternational, 9, 41022614, 41022423, true},
    {kRussian, 10, 22450647, 22444032, true},  // dctl keep-duplicates: 22450628
    {kEnglish, 12, 388623673, 388617999, true},
    {kItalian, 12, 367917147, 367911475, true},
    {kCzech, 12, 386269800, 386262109, true},    // dctl keep-duplicates: 386267783
    {kSpanish, 12, 365735734, 365728331, true},  // dctl keep-duplicates: 365734003
};

void PrintTo(const PerftRow& row, std::ostream* os) {
  *os << GameTypeName[row.type] << " depth " << row.depth;
}

bool SlowTestsEnabled() {
  const char* v = std::getenv("KELVRA_SLOW_TESTS");
  return v != nullptr && std::string(v) == "1";
}

class StartPerft : public ::testing::TestWithParam<PerftRow> {};

TEST_P(StartPerft, MatchesPublishedCounts) {
  const PerftRow& row = GetParam();
  if (row.slow && !SlowTestsEnabled()) GTEST_SKIP() << "set KELVRA_SLOW_TESTS=1 to run";
  const TBoard start = StartPosition(row.type);
  EXPECT_EQ(Perft(start, false, row.depth, row.type), row.all);
  EXPECT_EQ(Perft(start, false, row.depth, row.type, {.unique = true}), row.unique);
  // The 64-bit generator, counting the last ply in bulk.
  EXPECT_EQ(PerftMask(start, false, row.depth, row.type, {false, true}), row.all);
  EXPECT_EQ(PerftMask(start, false, row.depth, row.type, {true, true}), row.unique);
}

INSTANTIATE_TEST_SUITE_P(Published, StartPerft, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<PerftRow>& row) {
                           return std::string(GameTypeName[row.param.type]) + "_d" +
                                  std::to_string(row.param.depth);
                         });

TEST(Perft, ShallowDepths) {
  struct Row {
    std::uint8_t type;
    std::vector<std::uint64_t> counts;  // depth 1, 2, ...
  };
  const Row rows[] = {
      {kInternational, {9, 81, 658, 4265, 27117, 167140, 1049442}},
      {kRussian, {7, 49, 302, 1469, 7482, 37986, 190146}},
      {kEnglish, {7, 49, 302, 1469, 7361, 36768, 179740, 845931, 3963680}},
      // No outside figures exist for these four; the rules are checked position
      // by position in the move generator tests. The counts pin the generator
      // so any later change to it (or a second generator) must agree.
      {kFrisian, {9, 81, 658, 3880, 21345, 103584}},
      {kSpantsiretti, {9, 81, 658, 4265, 27132, 168316}},
      {kCanadian, {11, 121, 1222, 10053, 79049, 584100}},
      {kThai, {7, 49, 392, 3136, 26592, 218695}},
  };
  for (const auto& row : rows) {
    const TBoard start = StartPosition(row.type);
    for (std::size_t d = 0; d < row.counts.size(); ++d)
      EXPECT_EQ(Perft(start, false, static_cast<int>(d + 1), row.type), row.counts[d])
          << GameTypeName[row.type] << " depth " << d + 1;
  }
}

// Direction (cell step) of the jump from `from` over `over` to `land`; 0 when
// the three do not lie in that order on one diagonal.
int JumpDirection(std::uint8_t type, int from, int over, int land) {
  const TGameTypeRule& r = GameTypeRules[type];
  for (int step : {int{r.StepLeft}, int{r.StepRight}, -int{r.StepLeft}, -int{r.StepRight}}) {
    bool passed_over = false;
    for (int c = from + step; c >= 0 && c < kCellCount && (*r.Cells)[static_cast<std::size_t>(c)];
         c += step) {
      passed_over = passed_over || c == over;
      if (c == land) {
        if (passed_over) return step;
        break;
      }
    }
  }
  return 0;
}

// Perft in which captures that differ only in where a king stops between two
// pieces it takes along one line count once: the convention of the published
// keep-duplicates figures.
std::uint64_t StraightStopsOncePerft(const TCellBoard& board, bool black, int depth,
                                     std::uint8_t type) {
  TMoveList moves;
  GenerateCellMoves(board, black, moves, type);
  std::set<std::vector<int>> seen;
  std::uint64_t nodes = 0;
  for (const TMove& m : moves) {
    std::vector<int> key{m.mv[0], m.lt ? 0 : m.mv[1]};
    for (int k = 1; k <= m.lt; ++k) {
      const auto at = [&](int i) { return int{m.mv[static_cast<std::size_t>(i)]}; };
      const int from = k == 1 ? at(0) : at(2 * k - 2);
      const int dir = JumpDirection(type, from, at(2 * k - 1), at(2 * k));
      const bool straight_on = k < m.lt && dir != 0 &&
                               dir == JumpDirection(type, at(2 * k), at(2 * k + 1), at(2 * k + 2));
      key.push_back(at(2 * k - 1));
      key.push_back(straight_on ? -1 : at(2 * k));
    }
    if (!seen.insert(key).second) continue;
    if (depth == 1) {
      ++nodes;
      continue;
    }
    TCellBoard next = board;
    MakeCellMove(m, next, type);
    nodes += StraightStopsOncePerft(next, !black, depth - 1, type);
  }
  return nodes;
}

// The whole difference between our all-captures counts and the published
// keep-duplicates figures is the straight-line stops described above.
TEST(Perft, PublishedKeepDuplicateCountsDifferOnlyByStraightStops) {
  struct Row {
    std::uint8_t type;
    int depth;
    std::uint64_t published;
    bool slow;
  };
  const Row rows[] = {
      {kRussian, 10, 22450628, false},
      {kCzech, 12, 386267783, true},
      {kSpanish, 12, 365734003, true},
  };
  for (const auto& row : rows) {
    if (row.slow && !SlowTestsEnabled()) continue;
    const TCellBoard start = BoardToNewBoard(StartPosition(row.type), row.type);
    EXPECT_EQ(StraightStopsOncePerft(start, false, row.depth, row.type), row.published)
        << GameTypeName[row.type];
  }
}

// The same tree walked on the record form (GenerateMoves, MakeMove) must give
// the same counts as the cell-board walk: both board forms and both make-move
// functions agree, including crowning and the Frisian counters.
std::uint64_t RecordPerft(const TBoard& board, bool black, int depth, std::uint8_t type) {
  if (depth == 0) return 1;
  TMoveList moves;
  GenerateMoves(board, black, moves, type);
  std::uint64_t nodes = 0;
  for (const TMove& m : moves) {
    TBoard next = board;
    EXPECT_TRUE(MakeMove(m, next, type));
    nodes += RecordPerft(next, !black, depth - 1, type);
  }
  return nodes;
}

TEST(Perft, RecordFormAgreesWithCellForm) {
  std::mt19937 rng(7);
  for (std::uint8_t type = 1; type <= kGameTypeCount; ++type) {
    for (int round = 0; round < 4; ++round) {
      const TBoard board = GeneratePosition(6, 6, 2, 2, type, rng);
      EXPECT_EQ(RecordPerft(board, false, 4, type), Perft(board, false, 4, type))
          << GameTypeName[type] << " round " << round;
    }
  }
}

TEST(Perft, DivideSumsToPerft) {
  const TBoard start = StartPosition(kInternational);
  std::uint64_t total = 0;
  const auto entries = PerftDivide(start, false, 5, kInternational);
  ASSERT_EQ(entries.size(), 9u);
  for (const auto& e : entries) total += e.nodes;
  EXPECT_EQ(total, Perft(start, false, 5, kInternational));
  EXPECT_EQ(entries[0].move.mv[0], 16);  // square 16 is the first with a move
}

}  // namespace
}  // namespace kelvra

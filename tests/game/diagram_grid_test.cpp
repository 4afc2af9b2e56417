/*
 * Checks how a diagram places numbered squares on a grid of rows and columns. The tests cover
 * whether the board is mirrored or its colours exchanged for each game type, notation option and
 * diagram kind, where chosen corner and edge squares land, and that every square of every type
 * lands on its own dark cell inside the board. Squares outside the board, or game type 0, get the
 * cell {-1, -1}. Each test is table-driven, and SCOPED_TRACE names the failing case.
 */
#include "game/diagram_grid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kelvra {
namespace {

TEST(DiagramGrid, MirroringAndColoursPerTypeAndKind) {
  NotationOptions jamaican;
  jamaican.ShowJamaican = true;
  NotationOptions white_bottom;
  white_bottom.PoolWhiteBottom = true;
  struct Case {
    std::uint8_t type;
    NotationOptions options;
    DiagramKind kind;
    bool mirrored;
    bool exchanged;
  };
  // Pool is the only type here whose answer depends on both the options and the kind. For an
  // export, ShowJamaican gives mirrored and exchanged, PoolWhiteBottom gives neither, and no
  // option gives exchanged only. In these rows, clipboard text for Pool is exchanged and not
  // mirrored under both options.
  const std::vector<Case> cases = {
      {kRussian, {}, DiagramKind::kExport, false, false},
      {kInternational, jamaican, DiagramKind::kExport, false, false},
      {kItalian, {}, DiagramKind::kExport, true, false},
      {kSpanish, {}, DiagramKind::kClipboardText, true, false},
      {kEnglish, {}, DiagramKind::kExport, false, true},
      {kEnglish, white_bottom, DiagramKind::kClipboardText, false, true},
      {kPool, {}, DiagramKind::kExport, false, true},
      {kPool, jamaican, DiagramKind::kExport, true, true},
      {kPool, white_bottom, DiagramKind::kExport, false, false},
      {kPool, jamaican, DiagramKind::kClipboardText, false, true},
      {kPool, white_bottom, DiagramKind::kClipboardText, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(GameTypeName[c.type]) +
                 (c.kind == DiagramKind::kExport ? " export" : " clipboard"));
    EXPECT_EQ(DiagramMirrored(c.type, c.options, c.kind), c.mirrored);
    EXPECT_EQ(DiagramColoursExchanged(c.type, c.options, c.kind), c.exchanged);
  }
}

TEST(DiagramGrid, CellsOfCornerAndEdgeSquares) {
  struct Case {
    std::uint8_t type;
    int square;
    bool mirrored;
    GridCell cell;
  };
  // Square 1 sits on the bottom row, so rows count down from the top. Mirroring moves only the
  // column, to columns minus one minus column: Russian 5 at {6, 1} becomes Italian 5 at {6, 6}.
  // Rows hold columns / 2 squares: Spantsiretti has 5 per row, so square 10 ends the second row at
  // {6, 9}, and Canadian square 7 starts its second row at {10, 1}.
  const std::vector<Case> cases = {
      {kRussian, 1, false, {7, 0}},       {kRussian, 32, false, {0, 7}},
      {kRussian, 5, false, {6, 1}},       {kItalian, 1, true, {7, 7}},
      {kItalian, 32, true, {0, 0}},       {kItalian, 5, true, {6, 6}},
      {kSpantsiretti, 1, false, {7, 0}},  {kSpantsiretti, 10, false, {6, 9}},
      {kSpantsiretti, 40, false, {0, 9}}, {kInternational, 1, false, {9, 0}},
      {kInternational, 6, false, {8, 1}}, {kInternational, 50, false, {0, 9}},
      {kCanadian, 1, false, {11, 0}},     {kCanadian, 7, false, {10, 1}},
      {kCanadian, 72, false, {0, 11}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(GameTypeName[c.type]) + " square " + std::to_string(c.square));
    EXPECT_EQ(DiagramCellOfSquare(c.square, c.type, c.mirrored), c.cell);
  }
}

TEST(DiagramGrid, EverySquareHasItsOwnDarkCellInsideTheBoard) {
  // Game types are numbered from 1 to kGameTypeCount, and every one is checked both plain and
  // mirrored.
  for (int t = 1; t <= kGameTypeCount; ++t) {
    const auto type = static_cast<std::uint8_t>(t);
    for (bool mirrored : {false, true}) {
      SCOPED_TRACE(std::string(GameTypeName[type]) + (mirrored ? " mirrored" : ""));
      std::set<std::pair<int, int>> cells;
      // Squares are numbered from 1 up to the type's Squares count.
      for (int s = 1; s <= GameTypeRules[type].Squares; ++s) {
        const GridCell cell = DiagramCellOfSquare(s, type, mirrored);
        // ASSERT stops the test at the first cell off the board, before the dark-cell check reads
        // that cell.
        ASSERT_GE(cell.row, 0);
        ASSERT_LT(cell.row, DiagramRows(type));
        ASSERT_GE(cell.column, 0);
        ASSERT_LT(cell.column, DiagramColumns(type));
        // The dark-cell test gets no game type, so one colouring rule must fit every board size
        // the diagram uses.
        EXPECT_TRUE(DiagramDarkCell(cell.row, cell.column, mirrored)) << "square " << s;
        cells.insert({cell.row, cell.column});
      }
      // Distinct cells, and as many as the dark cells of the board.
      EXPECT_EQ(static_cast<int>(cells.size()), DiagramRows(type) * DiagramColumns(type) / 2);
      // With the check above, this means the squares fill exactly the dark half of the grid, each
      // cell once.
      EXPECT_EQ(static_cast<int>(cells.size()), GameTypeRules[type].Squares);
    }
  }
}

TEST(DiagramGrid, SquaresOffTheBoardHaveNoCell) {
  // {-1, -1} is the answer for any square the board has no cell for.
  const GridCell none{-1, -1};
  EXPECT_EQ(DiagramCellOfSquare(0, kRussian, false), none);
  EXPECT_EQ(DiagramCellOfSquare(33, kRussian, false), none);
  // Square 41 is one past Spantsiretti's 40 squares, and mirroring does not change the answer.
  EXPECT_EQ(DiagramCellOfSquare(41, kSpantsiretti, true), none);
  // Type 0 is not a game type, so it has no cells at all and, below, no rows.
  EXPECT_EQ(DiagramCellOfSquare(1, 0, false), none);
  EXPECT_EQ(DiagramRows(kSpantsiretti), 8);
  EXPECT_EQ(DiagramColumns(kSpantsiretti), 10);
  EXPECT_EQ(DiagramRows(0), 0);
}

}  // namespace
}  // namespace kelvra

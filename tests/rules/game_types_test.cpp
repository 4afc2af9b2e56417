#include "rules/game_types.h"

#include <gtest/gtest.h>

#include "rules/board.h"

namespace kelvra {
namespace {

struct TypeRow {
  std::uint8_t type;
  std::string_view name;
  int rows, columns, squares, men;
  int white_promotion_from;  // lowest square of White's promotion row
  int black_promotion_to;    // highest square of Black's promotion row
};

constexpr TypeRow kTypes[] = {
    {kRussian, "Russian", 8, 8, 32, 12, 29, 4},
    {kEnglish, "English", 8, 8, 32, 12, 29, 4},
    {kBrazilian, "Brazilian", 8, 8, 32, 12, 29, 4},
    {kPool, "Pool", 8, 8, 32, 12, 29, 4},
    {kItalian, "Italian", 8, 8, 32, 12, 29, 4},
    {kInternational, "International", 10, 10, 50, 20, 46, 5},
    {kCzech, "Czech", 8, 8, 32, 12, 29, 4},
    {kSpanish, "Spanish", 8, 8, 32, 12, 29, 4},
    {kFrisian, "Frisian", 10, 10, 50, 20, 46, 5},
    {kSpantsiretti, "Spantsiretti", 8, 10, 40, 15, 36, 5},
    {kCanadian, "Canadian", 12, 12, 72, 30, 67, 6},
    {kThai, "Thai", 8, 8, 32, 8, 29, 4},
};

TEST(GameTypes, TableGeometryAndStartPositions) {
  for (const auto& row : kTypes) {
    SCOPED_TRACE(row.name);
    const TGameTypeRule& r = GameTypeRules[row.type];
    EXPECT_EQ(GameTypeName[row.type], row.name);
    EXPECT_EQ(BoardRows(row.type), row.rows);
    EXPECT_EQ(BoardColumns(row.type), row.columns);
    EXPECT_EQ(r.Squares, row.squares);

    // White's men fill the lowest squares, Black's the highest, the rest is empty.
    const TBoard start = StartPosition(row.type);
    for (int s = 1; s <= kMaxSquares; ++s) {
      const int expected =
          s <= row.men ? 1 : (s > row.squares - row.men && s <= row.squares ? -1 : 0);
      ASSERT_EQ(start[s], expected) << "square " << s;
    }

    // Promotion rows, both from PromotionRow and from the cell thresholds.
    for (int s = 1; s <= row.squares; ++s) {
      EXPECT_EQ(PromotionRow(s, white, row.type), s >= row.white_promotion_from) << s;
      EXPECT_EQ(PromotionRow(s, black, row.type), s <= row.black_promotion_to) << s;
      const int cell = SquareToCell(s, row.type);
      EXPECT_EQ(cell > r.WhitePromotionAbove, s >= row.white_promotion_from) << s;
      EXPECT_EQ(cell < r.BlackPromotionBelow, s <= row.black_promotion_to) << s;
    }
  }
}

TEST(GameTypes, CellLayoutsNumberSquaresInOrder) {
  for (const auto& row : kTypes) {
    SCOPED_TRACE(row.name);
    const TGameTypeRule& r = GameTypeRules[row.type];
    int previous = -1;
    for (int s = 1; s <= row.squares; ++s) {
      const int cell = SquareToCell(s, row.type);
      EXPECT_GT(cell, previous);
      EXPECT_NE((*r.Cells)[static_cast<std::size_t>(cell)], 0);
      EXPECT_EQ(CellToSquare(cell, row.type), s);
      previous = cell;
    }
    EXPECT_EQ(SquareToCell(1, row.type), r.FirstCell);
    EXPECT_EQ(SquareToCell(row.squares, row.type), r.LastCell);

    // Square 1 has only its forward-right neighbour; square N only one backward.
    const auto on_board = [&](int cell) {
      return cell >= 0 && cell < kCellCount && (*r.Cells)[static_cast<std::size_t>(cell)] != 0;
    };
    EXPECT_FALSE(on_board(r.FirstCell + r.StepLeft));
    EXPECT_TRUE(on_board(r.FirstCell + r.StepRight));
    EXPECT_FALSE(on_board(r.FirstCell - r.StepLeft));
    EXPECT_FALSE(on_board(r.FirstCell - r.StepRight));
    EXPECT_EQ(on_board(r.LastCell - r.StepLeft) + on_board(r.LastCell - r.StepRight), 1);
    EXPECT_FALSE(on_board(r.LastCell + r.StepLeft));
    EXPECT_FALSE(on_board(r.LastCell + r.StepRight));
  }
}

TEST(GameTypes, TenByTenCellsAndOrthogonalSteps) {
  EXPECT_EQ(SquareToCell(1, kInternational), 13);
  EXPECT_EQ(SquareToCell(5, kInternational), 17);
  EXPECT_EQ(SquareToCell(6, kInternational), 20);
  EXPECT_EQ(SquareToCell(50, kInternational), 76);
  // +13 is two rows up in the same column, +1 the next square of the row.
  EXPECT_EQ(CellToSquare(13 + 13, kFrisian), 11);
  EXPECT_EQ(CellToSquare(13 + 1, kFrisian), 2);
  EXPECT_EQ(CellToSquare(17 + 1, kFrisian), 0);  // past the end of the row
  EXPECT_EQ(CellToSquare(20 - 1, kFrisian), 0);  // before the start of the row
}

TEST(GameTypes, ParseGameTypeByCodeOrName) {
  const std::pair<std::string_view, int> cases[] = {
      {"1", 1},
      {"12", 12},
      {"russian", 1},
      {"RUSSIAN", 1},
      {"International", 6},
      {"spantsiretti", 10},
      {"thai", 12},
      {"0", 0},
      {"13", 0},
      {"", 0},
      {"-1", 0},
      {"rus", 0},
      {"russian ", 0},
      {"6x", 0},
  };
  for (const auto& [text, code] : cases) {
    auto parsed = ParseGameType(text);
    if (code == 0)
      EXPECT_FALSE(parsed.has_value()) << text;
    else
      EXPECT_EQ(parsed.value_or(0), code) << text;
  }
}

}  // namespace
}  // namespace kelvra

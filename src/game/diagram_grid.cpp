#include "game/diagram_grid.h"

namespace kelvra {

bool DiagramMirrored(std::uint8_t type, const NotationOptions& options, DiagramKind kind) {
  if (type == kItalian || type == kSpanish) return true;
  return type == kPool && kind == DiagramKind::kExport && options.ShowJamaican;
}

bool DiagramColoursExchanged(std::uint8_t type, const NotationOptions& options, DiagramKind kind) {
  if (type == kEnglish) return true;
  if (type != kPool) return false;
  return kind == DiagramKind::kClipboardText || !options.PoolWhiteBottom;
}

int DiagramRows(std::uint8_t type) {
  return BoardRows(type);
}

int DiagramColumns(std::uint8_t type) {
  return BoardColumns(type);
}

GridCell DiagramCellOfSquare(int square, std::uint8_t type, bool mirrored) {
  const int per_row = SquaresPerRow(type);
  if (per_row == 0 || square < 1 || square > GameTypeRules[type].Squares) return {-1, -1};
  const int d = square - 1;
  // Square 1 is in the bottom row; the top row of the grid is row 0.
  const int row = DiagramRows(type) - 1 - d / per_row;
  int pair = d % per_row;  // which pair of columns of the row
  if (mirrored) pair = per_row - 1 - pair;
  const bool odd_column = (row % 2 == 0) != mirrored;
  return {row, 2 * pair + (odd_column ? 1 : 0)};
}

bool DiagramDarkCell(int row, int column, bool mirrored) {
  return ((row + column) % 2 == 0) == mirrored;
}

}  // namespace kelvra

#pragma once

// The 12 x 12 grid on which RTF, HTML and text diagrams are drawn.

#include <cstdint>

#include "game/notation.h"

namespace kelvra {

struct GridCell {
  int row = 0;     // 0 at the top
  int column = 0;  // 0 at the left
  friend bool operator==(const GridCell&, const GridCell&) = default;
};

// Which diagram: the exported diagrams (RTF, HTML) or the clipboard text diagram.
enum class DiagramKind { kExport, kClipboardText };

// True when the board is drawn mirrored (Italian, Spanish; Pool with
// ShowJamaican for exports only).
bool DiagramMirrored(std::uint8_t type, const NotationOptions& options, DiagramKind kind);
// True when the first player's pieces are drawn as black (English; Pool unless
// PoolWhiteBottom for exports, Pool always for the clipboard text).
bool DiagramColoursExchanged(std::uint8_t type, const NotationOptions& options, DiagramKind kind);
// Rows and columns the board occupies in the grid.
int DiagramRows(std::uint8_t type);
int DiagramColumns(std::uint8_t type);
// Grid cell of square 1..N; {-1, -1} for a square that is not on the board.
GridCell DiagramCellOfSquare(int square, std::uint8_t type, bool mirrored);
// True when a grid cell is a dark (playing) square.
bool DiagramDarkCell(int row, int column, bool mirrored);

}  // namespace kelvra

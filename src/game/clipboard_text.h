#pragma once

// Texts of a position for the clipboard: the diagram for a draughts diagram
// font and the piece list. (The FEN text is WriteFEN of game/fen.h.)

#include <cstdint>
#include <string>

#include <vector>

#include "game/diagram_grid.h"
#include "game/notation.h"
#include "rules/board.h"

namespace kelvra {

// The R rows of a diagram on the grid, one character per cell: " " light,
// "i" empty dark, "f" white man, "c" white king, "e" black man, "a" black
// king; mirrored and with exchanged colours as the kind of diagram asks.
std::vector<std::string> DiagramCellRows(const TBoard& board, std::uint8_t type,
                                         const NotationOptions& options, DiagramKind kind);

// One character per cell in a frame, lines ended by CR LF: "5" + C x "1" +
// "6", then per row "4" + cells + "3", then "7" + C x "2" + "8". Cells: " "
// light, "i" empty dark, "f" white man, "c" white king, "e" black man, "a"
// black king (English and Pool pieces drawn with exchanged colours).
std::string TextDiagram(const TBoard& board, std::uint8_t type);

// Texts of the piece list that come from the language table.
struct TPieceListTexts {
  std::string white_moves = "White moves";
  std::string black_moves = "Black moves";
  std::string white = "White";
  std::string black = "Black";
};

// "White moves: White c1,Kd2; Black f6,Kh8": the side to move, then the
// squares of each side's pieces in square order, kings with "K". English and
// Pool name the first player Black.
std::string PieceList(const TBoard& board, bool black_to_move, std::uint8_t type,
                      const NotationOptions& options = {}, const TPieceListTexts& texts = {});

}  // namespace kelvra

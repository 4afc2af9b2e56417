#include "game/clipboard_text.h"

namespace kelvra {

std::vector<std::string> DiagramCellRows(const TBoard& board, std::uint8_t type,
                                         const NotationOptions& options, DiagramKind kind) {
  const bool mirrored = DiagramMirrored(type, options, kind);
  const bool exchanged = DiagramColoursExchanged(type, options, kind);
  const int rows = DiagramRows(type);
  const int columns = DiagramColumns(type);
  std::vector<std::string> cells(static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      cells[static_cast<std::size_t>(r)] += DiagramDarkCell(r, c, mirrored) ? 'i' : ' ';
  for (int s = 1; s <= GameTypeRules[type].Squares; ++s) {
    int value = board[s];
    if (exchanged) value = -value;
    const char code = value == 1    ? 'f'
                      : value == 2  ? 'c'
                      : value == -1 ? 'e'
                      : value == -2 ? 'a'
                                    : 0;
    if (!code) continue;
    const GridCell cell = DiagramCellOfSquare(s, type, mirrored);
    cells[static_cast<std::size_t>(cell.row)][static_cast<std::size_t>(cell.column)] = code;
  }
  return cells;
}

std::string TextDiagram(const TBoard& board, std::uint8_t type) {
  const auto cells = DiagramCellRows(board, type, {}, DiagramKind::kClipboardText);
  const auto columns = DiagramColumns(type);
  const auto width = static_cast<std::size_t>(columns);
  std::string out = "5" + std::string(width, '1') + "6\r\n";
  for (const auto& row : cells) out += "4" + row + "3\r\n";
  out += "7" + std::string(width, '2') + "8\r\n";
  return out;
}

std::string PieceList(const TBoard& board, bool black_to_move, std::uint8_t type,
                      const NotationOptions& options, const TPieceListTexts& texts) {
  const bool swapped = type == kEnglish || type == kPool;
  const bool announce_black = black_to_move != swapped;
  auto side = [&](std::string name, int sign) {
    name += ' ';
    for (int s = 1; s <= GameTypeRules[type].Squares; ++s) {
      const int value = board[s] * sign;
      if (value <= 0) continue;
      if (value == 2) name += 'K';
      name += SquareName(s, type, true, options) + ",";
    }
    name.pop_back();  // the last comma, or the blank when the side has no pieces
    return name;
  };
  return (announce_black ? texts.black_moves : texts.white_moves) + ": " +
         side(swapped ? texts.black : texts.white, 1) + "; " +
         side(swapped ? texts.white : texts.black, -1);
}

}  // namespace kelvra

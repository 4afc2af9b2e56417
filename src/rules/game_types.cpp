#include "rules/game_types.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace kelvra {
namespace {

constexpr int CountCells(const TCellLayout& cells) {
  int n = 0;
  for (auto c : cells) n += c != 0;
  return n;
}
static_assert(CountCells(kCells8x8) == 32);
static_assert(CountCells(kCells8x10) == 40);
static_assert(CountCells(kCells10x10) == 50);
static_assert(CountCells(kCells12x12) == 72);

// The tie-breaks order captures of equal length, so they exist only where the
// longest capture is required; the capture order decides only among captures
// taking as many kings.
constexpr bool TieBreaksNested() {
  for (const TGameTypeRule& r : GameTypeRules) {
    if ((r.MostKingsTieBreak || r.CapturingKingTieBreak) && !r.MaxCapture) return false;
    if (r.CaptureOrderTieBreak && !r.MostKingsTieBreak) return false;
  }
  return true;
}
static_assert(TieBreaksNested());

}  // namespace

const std::array<std::string_view, kGameTypeCount + 1> GameTypeName = {
    "",      "Russian", "English", "Brazilian",    "Pool",     "Italian", "International",
    "Czech", "Spanish", "Frisian", "Spantsiretti", "Canadian", "Thai"};

namespace {

// Square <-> cell tables of each layout, computed once.
struct CellMaps {
  std::array<std::uint8_t, kMaxSquares + 1> square_to_cell{};
  std::array<std::uint8_t, kCellCount> cell_to_square{};
};

constexpr CellMaps MakeMaps(const TCellLayout& layout) {
  CellMaps maps{};
  int square = 0;
  for (int c = 0; c < kCellCount; ++c) {
    if (layout[static_cast<std::size_t>(c)] != 0) {
      ++square;
      maps.square_to_cell[static_cast<std::size_t>(square)] = static_cast<std::uint8_t>(c);
      maps.cell_to_square[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(square);
    }
  }
  return maps;
}

constexpr CellMaps kMaps8x8 = MakeMaps(kCells8x8);
constexpr CellMaps kMaps8x10 = MakeMaps(kCells8x10);
constexpr CellMaps kMaps10x10 = MakeMaps(kCells10x10);
constexpr CellMaps kMaps12x12 = MakeMaps(kCells12x12);
static_assert(kMaps10x10.square_to_cell[1] == 13 && kMaps10x10.square_to_cell[50] == 76);

const CellMaps* MapsOf(std::uint8_t type) {
  if (!IsValidGameType(type)) return nullptr;
  switch (GameTypeRules[type].Squares) {
    case 32:
      return &kMaps8x8;
    case 40:
      return &kMaps8x10;
    case 50:
      return &kMaps10x10;
    default:
      return &kMaps12x12;
  }
}

}  // namespace

int BoardRows(std::uint8_t type) {
  if (!IsValidGameType(type)) return 0;
  switch (GameTypeRules[type].Squares) {
    case 32:
      return 8;
    case 40:
      return 8;
    case 50:
      return 10;
    default:
      return 12;
  }
}

int BoardColumns(std::uint8_t type) {
  if (!IsValidGameType(type)) return 0;
  return GameTypeRules[type].Squares == 40 ? 10 : BoardRows(type);
}

int SquaresPerRow(std::uint8_t type) {
  int rows = BoardRows(type);
  return rows ? GameTypeRules[type].Squares / rows : 0;
}

int SquareToCell(int square, std::uint8_t type) {
  const CellMaps* maps = MapsOf(type);
  if (!maps || square < 1 || square > GameTypeRules[type].Squares) return 0;
  return maps->square_to_cell[static_cast<std::size_t>(square)];
}

int CellToSquare(int cell, std::uint8_t type) {
  const CellMaps* maps = MapsOf(type);
  if (!maps || cell < 0 || cell >= kCellCount) return 0;
  return maps->cell_to_square[static_cast<std::size_t>(cell)];
}

bool PromotionRow(int square, TDColor side, std::uint8_t type) {
  if (!IsValidGameType(type)) return false;
  const int n = GameTypeRules[type].Squares;
  const int per_row = SquaresPerRow(type);
  return side == white ? square > n - per_row : square < per_row + 1;
}

std::optional<std::uint8_t> ParseGameType(std::string_view text) {
  int code = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), code);
  if (ec == std::errc() && end == text.data() + text.size()) {
    if (IsValidGameType(code)) return static_cast<std::uint8_t>(code);
    return std::nullopt;
  }
  for (int t = 1; t <= kGameTypeCount; ++t) {
    std::string_view name = GameTypeName[static_cast<std::size_t>(t)];
    if (name.size() == text.size() &&
        std::equal(name.begin(), name.end(), text.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      return static_cast<std::uint8_t>(t);
    }
  }
  return std::nullopt;
}

}  // namespace kelvra

#include "rules/game_types.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <initializer_list>

namespace kelvra {
namespace {

// A layout marks the playable cells first..last except the guards inside.
constexpr TCellLayout MakeLayout(int first, int last, std::initializer_list<int> guards) {
  TCellLayout cells{};
  for (int c = first; c <= last; ++c) cells[static_cast<std::size_t>(c)] = 1;
  for (int g : guards) cells[static_cast<std::size_t>(g)] = 0;
  return cells;
}

constexpr int CountCells(const TCellLayout& cells) {
  int n = 0;
  for (auto c : cells) n += c != 0;
  return n;
}

}  // namespace

constexpr TCellLayout kLayout8x8 = MakeLayout(5, 40, {9, 18, 27, 36});
constexpr TCellLayout kLayout8x10 = MakeLayout(6, 49, {11, 22, 33, 44});
// Each pair of rows takes 13 cells (five squares, two guards, five squares,
// one guard), so +13 is two rows up in the same column and +1 the next square
// of the row: the orthogonal steps of Frisian.
constexpr TCellLayout kLayout10x10 =
    MakeLayout(13, 76, {18, 19, 25, 31, 32, 38, 44, 45, 51, 57, 58, 64, 70, 71});
constexpr TCellLayout kLayout12x12 = MakeLayout(7, 84, {13, 26, 39, 52, 65, 78});
static_assert(CountCells(kLayout8x8) == 32);
static_assert(CountCells(kLayout8x10) == 40);
static_assert(CountCells(kLayout10x10) == 50);
static_assert(CountCells(kLayout12x12) == 72);

const TCellLayout kCells8x8 = kLayout8x8;
const TCellLayout kCells8x10 = kLayout8x10;
const TCellLayout kCells10x10 = kLayout10x10;
const TCellLayout kCells12x12 = kLayout12x12;

// clang-format off
const std::array<TGameTypeRule, kGameTypeCount + 1> GameTypeRules = {{
  // D  K  steps  cells   bpb wpa  N   short  inCapt max    mostK  menK   kingF  atOnce cells         BitMask             shift
  {0, 0, 0, 0, 0,  0,  0,  0,  0,  false, false, false, false, false, false, false, nullptr,      0,                  0},
  {3, 3, 4, 5, 5,  40, 9,  36, 32, false, true,  false, false, true,  false, false, &kCells8x8,   0x79EF3DE7BCFull,   21},  // Russian
  {1, 3, 4, 5, 5,  40, 9,  36, 32, true,  false, false, false, true,  false, false, &kCells8x8,   0x79EF3DE7BCFull,   21},  // English
  {3, 3, 4, 5, 5,  40, 9,  36, 32, false, false, true,  false, true,  false, false, &kCells8x8,   0x79EF3DE7BCFull,   21},  // Brazilian
  {3, 3, 4, 5, 5,  40, 9,  36, 32, false, false, false, false, true,  false, false, &kCells8x8,   0x79EF3DE7BCFull,   21},  // Pool
  {1, 3, 4, 5, 5,  40, 9,  36, 32, true,  false, true,  true,  false, false, false, &kCells8x8,   0x79EF3DE7BCFull,   21},  // Italian
  {3, 3, 6, 7, 13, 76, 18, 71, 50, false, false, true,  false, true,  false, false, &kCells10x10, 0x7DFFBFF7FEFFDFull, 9},   // International
  {1, 3, 4, 5, 5,  40, 9,  36, 32, false, false, false, false, true,  true,  false, &kCells8x8,   0x79EF3DE7BCFull,   21},  // Czech
  {1, 3, 4, 5, 5,  40, 9,  36, 32, false, false, true,  true,  true,  false, false, &kCells8x8,   0x79EF3DE7BCFull,   21},  // Spanish
  {7, 7, 6, 7, 13, 76, 18, 71, 50, false, false, true,  true,  true,  false, false, &kCells10x10, 0,                  0},   // Frisian
  {3, 3, 5, 6, 6,  49, 11, 44, 40, false, true,  false, false, true,  false, false, &kCells8x10,  0xFBFF7FEFFDFull,   20},  // Spantsiretti
  {3, 3, 6, 7, 7,  84, 13, 78, 72, false, false, true,  false, true,  false, false, &kCells12x12, 0,                  0},   // Canadian
  {1, 3, 4, 5, 5,  40, 9,  36, 32, false, false, false, false, true,  false, true,  &kCells8x8,   0x79EF3DE7BCFull,   21},  // Thai
}};
// clang-format on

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

constexpr CellMaps kMaps8x8 = MakeMaps(kLayout8x8);
constexpr CellMaps kMaps8x10 = MakeMaps(kLayout8x10);
constexpr CellMaps kMaps10x10 = MakeMaps(kLayout10x10);
constexpr CellMaps kMaps12x12 = MakeMaps(kLayout12x12);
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

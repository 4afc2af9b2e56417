#pragma once

// The twelve game types, their rules table and the board geometry shared by
// both move generators, the notation and the game records.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace kelvra {

// The two sides. White is always the side that moves first from the start
// position, whatever the user interface calls it.
enum TDColor : std::uint8_t { white = 0, black = 1 };

// Game type codes (stored in every game header as TypeOfGame). 0 names no type.
inline constexpr std::uint8_t kRussian = 1;
inline constexpr std::uint8_t kEnglish = 2;
inline constexpr std::uint8_t kBrazilian = 3;
inline constexpr std::uint8_t kPool = 4;
inline constexpr std::uint8_t kItalian = 5;
inline constexpr std::uint8_t kInternational = 6;
inline constexpr std::uint8_t kCzech = 7;
inline constexpr std::uint8_t kSpanish = 8;
inline constexpr std::uint8_t kFrisian = 9;
inline constexpr std::uint8_t kSpantsiretti = 10;
inline constexpr std::uint8_t kCanadian = 11;
inline constexpr std::uint8_t kThai = 12;
inline constexpr std::uint8_t kGameTypeCount = 12;

// Piece codes of a square or cell.
inline constexpr std::int8_t kEmpty = 0;
inline constexpr std::int8_t kWhiteMan = 1;
inline constexpr std::int8_t kWhiteKing = 2;
inline constexpr std::int8_t kBlackMan = -1;
inline constexpr std::int8_t kBlackKing = -2;
inline constexpr std::int8_t kGuard = 50;  // off-board cell of the cell array

inline constexpr int kMaxSquares = 72;  // squares of the largest board (12 x 12)
inline constexpr int kCellCount = 92;   // cells of the cell array, guards included

using TCellLayout = std::array<std::uint8_t, kCellCount>;

// One entry of the rules table. The cell steps are for White (toward Black);
// Black uses the negatives. The fields are compile-time constants, so the fast
// generator builds each type's code from them.
struct TGameTypeRule {
  std::uint8_t ManCaptureDirs;       // capture directions of a man minus 1: 1, 3 or 7
  std::uint8_t KingCaptureDirs;      // the same for a king: 3 or 7
  std::uint8_t StepLeft;             // diagonal cell step toward Black, to the left
  std::uint8_t StepRight;            // diagonal cell step toward Black, to the right
  std::uint8_t FirstCell;            // first cell of a playable square
  std::uint8_t LastCell;             // last cell of a playable square
  std::uint8_t BlackPromotionBelow;  // a black man stopping below this cell is crowned
  std::uint8_t WhitePromotionAbove;  // a white man stopping above this cell is crowned
  std::uint8_t Squares;              // N, the number of playable squares
  bool ShortKings;                   // kings move and capture one step only
  bool PromoteInCapture;             // a man crowned mid-capture goes on as a king
  bool MaxCapture;                   // only the captures taking the most pieces are legal
  bool MostKingsTieBreak;            // at equal length, only those taking the most kings
  bool CapturingKingTieBreak;        // at equal length, a king's capture beats a man's (first)
  bool CaptureOrderTieBreak;         // at equal length and kings, the one meeting kings earliest
  bool MenCaptureKings;              // a man may jump a king
  bool KingCaptureFirst;             // when a king can capture, men may not
  bool RemoveAtOnce;                 // jumped pieces leave at once; kings land right behind
  const TCellLayout* Cells;          // nonzero for a cell of a playable square
  std::uint64_t BitMask;             // square bits of the 64-bit form; 0 where none exists
  std::uint8_t MirrorShift;          // shift that mirrors the 64-bit form
};

namespace detail {
// A layout marks the playable cells first..last except the guards inside.
constexpr TCellLayout MakeLayout(int first, int last, std::initializer_list<int> guards) {
  TCellLayout cells{};
  for (int c = first; c <= last; ++c) cells[static_cast<std::size_t>(c)] = 1;
  for (int g : guards) cells[static_cast<std::size_t>(g)] = 0;
  return cells;
}
}  // namespace detail

// The four cell layouts (8 x 8, 8 rows x 10 columns, 10 x 10, 12 x 12).
inline constexpr TCellLayout kCells8x8 = detail::MakeLayout(5, 40, {9, 18, 27, 36});
inline constexpr TCellLayout kCells8x10 = detail::MakeLayout(6, 49, {11, 22, 33, 44});
// Each pair of rows takes 13 cells (five squares, two guards, five squares,
// one guard), so +13 is two rows up in the same column and +1 the next square
// of the row: the orthogonal steps of Frisian.
inline constexpr TCellLayout kCells10x10 =
    detail::MakeLayout(13, 76, {18, 19, 25, 31, 32, 38, 44, 45, 51, 57, 58, 64, 70, 71});
inline constexpr TCellLayout kCells12x12 = detail::MakeLayout(7, 84, {13, 26, 39, 52, 65, 78});

// Rules table indexed by game type code; entry 0 is all zero and has no cells.
// Among captures of equal length, a capture made by a king wins first (kingT),
// then the one taking most kings (mostK), then the capture order (order).
// clang-format off
inline constexpr std::array<TGameTypeRule, kGameTypeCount + 1> GameTypeRules = {{
  // D  K  steps  cells   bpb wpa  N   short  inCapt max    mostK  kingT  order  menK   kingF  atOnce cells         BitMask             shift
  {0, 0, 0, 0, 0,  0,  0,  0,  0,  false, false, false, false, false, false, false, false, false, nullptr,      0,                  0},
  {3, 3, 4, 5, 5,  40, 9,  36, 32, false, true,  false, false, false, false, true,  false, false, &kCells8x8,   0x79EF3DE7BCFull,   21},  // Russian
  {1, 3, 4, 5, 5,  40, 9,  36, 32, true,  false, false, false, false, false, true,  false, false, &kCells8x8,   0x79EF3DE7BCFull,   21},  // English
  {3, 3, 4, 5, 5,  40, 9,  36, 32, false, false, true,  false, false, false, true,  false, false, &kCells8x8,   0x79EF3DE7BCFull,   21},  // Brazilian
  {3, 3, 4, 5, 5,  40, 9,  36, 32, false, false, false, false, false, false, true,  false, false, &kCells8x8,   0x79EF3DE7BCFull,   21},  // Pool
  {1, 3, 4, 5, 5,  40, 9,  36, 32, true,  false, true,  true,  true,  true,  false, false, false, &kCells8x8,   0x79EF3DE7BCFull,   21},  // Italian
  {3, 3, 6, 7, 13, 76, 18, 71, 50, false, false, true,  false, false, false, true,  false, false, &kCells10x10, 0x7DFFBFF7FEFFDFull, 9},   // International
  {1, 3, 4, 5, 5,  40, 9,  36, 32, false, false, false, false, false, false, true,  true,  false, &kCells8x8,   0x79EF3DE7BCFull,   21},  // Czech
  {1, 3, 4, 5, 5,  40, 9,  36, 32, false, false, true,  true,  false, false, true,  false, false, &kCells8x8,   0x79EF3DE7BCFull,   21},  // Spanish
  {7, 7, 6, 7, 13, 76, 18, 71, 50, false, false, true,  true,  true,  false, true,  false, false, &kCells10x10, 0,                  0},   // Frisian
  {3, 3, 5, 6, 6,  49, 11, 44, 40, false, true,  false, false, false, false, true,  false, false, &kCells8x10,  0xFBFF7FEFFDFull,   20},  // Spantsiretti
  {3, 3, 6, 7, 7,  84, 13, 78, 72, false, false, true,  false, false, false, true,  false, false, &kCells12x12, 0,                  0},   // Canadian
  {1, 3, 4, 5, 5,  40, 9,  36, 32, false, false, false, false, false, false, true,  false, true,  &kCells8x8,   0x79EF3DE7BCFull,   21},  // Thai
}};
// clang-format on

// Type names as stored ("Russian", ..., "Thai"); index 0 is the empty text.
extern const std::array<std::string_view, kGameTypeCount + 1> GameTypeName;

inline bool IsValidGameType(int type) {
  return type >= 1 && type <= kGameTypeCount;
}

// Rows and columns of the board of a type (8 x 10 for Spantsiretti).
int BoardRows(std::uint8_t type);
int BoardColumns(std::uint8_t type);
// Playable squares in one row: N / rows.
int SquaresPerRow(std::uint8_t type);

// Cell of square 1..N and square of a cell (0 for a guard cell).
int SquareToCell(int square, std::uint8_t type);
int CellToSquare(int cell, std::uint8_t type);

// True when a man of the side standing on the square is on its promotion row.
bool PromotionRow(int square, TDColor side, std::uint8_t type);

// Parses a type given as a code "1".."12" or a type name in any letter case.
std::optional<std::uint8_t> ParseGameType(std::string_view text);

}  // namespace kelvra

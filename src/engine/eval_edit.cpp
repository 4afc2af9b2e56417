/*
 * Gives the parameter editor its operations on a TEvalFuncNew without any window. Layouts map to
 * game types, and EditorSquares places each square of a layout on the board and finds its mask
 * bit. The mark helpers read and set the three masks of a pattern. AddPattern and RemovePattern
 * keep Size in step with Patt but leave RealPatt and the byte tables as they are, so
 * DeriveEvalTables has to run before an edited set is evaluated.
 */
#include "engine/eval_edit.h"

#include <algorithm>
#include <array>
#include <bit>

#include <cctype>
#include "rules/game_types.h"

namespace kelvra {
namespace {

// kLayoutNames and kLayoutTypes run in parallel, both indexed by the layout number.
constexpr std::array<std::string_view, kEditorLayouts> kLayoutNames = {"64", "64 it", "64 en", "80",
                                                                       "100"};
constexpr std::array<std::uint8_t, kEditorLayouts> kLayoutTypes = {kRussian, kItalian, kEnglish,
                                                                   kSpantsiretti, kInternational};

bool ValidLayout(int layout) {
  return layout >= 0 && layout < kEditorLayouts;
}

std::uint64_t Bit(int bit) {
  return std::uint64_t{1} << bit;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::string_view EditorLayoutName(int layout) {
  // An out-of-range layout gives an empty name here, and EditorLayoutType gives kRussian.
  return ValidLayout(layout) ? kLayoutNames[static_cast<std::size_t>(layout)] : "";
}

std::uint8_t EditorLayoutType(int layout) {
  return ValidLayout(layout) ? kLayoutTypes[static_cast<std::size_t>(layout)] : kRussian;
}

std::vector<TEditorSquare> EditorSquares(int layout) {
  const std::uint8_t type = EditorLayoutType(layout);
  const int per_row = SquaresPerRow(type);
  const int n = GameTypeRules[type].Squares;
  // Italian boards have the light square in White's left corner.
  const int shift = type == kItalian ? 1 : 0;
  std::vector<TEditorSquare> out;
  for (int s = 1; s <= n; ++s) {
    TBoard board;
    // A lone white man on square s is converted to the 64-bit form to find that square's bit.
    board[s] = kWhiteMan;
    const std::uint64_t w = BoardToBit64(board, type).w;
    TEditorSquare sq;
    sq.square = s;
    sq.row = (s - 1) / per_row;
    // The squares of a row take every other column, and odd rows are shifted by one; on Italian
    // boards it is the even rows that are shifted. With four squares per row, square 5 is row 1,
    // column 1 (column 0 on an Italian board).
    sq.column = 2 * ((s - 1) % per_row) + ((sq.row + shift) % 2);
    // -1 marks a square with no bit in the mask form; MarkOf and SetMark ignore it.
    sq.bit = w ? std::countr_zero(w) : -1;
    out.push_back(sq);
  }
  return out;
}

TSquareMark MarkOf(const TBitBoard64& marks, int bit) {
  if (bit < 0 || bit > 63) return TSquareMark::kNone;
  if (marks.w & Bit(bit)) return TSquareMark::kWhite;
  if (marks.b & Bit(bit)) return TSquareMark::kBlack;
  if (marks.k & Bit(bit)) return TSquareMark::kMustBeEmpty;
  return TSquareMark::kNone;
}

void SetMark(TBitBoard64& marks, int bit, TSquareMark mark) {
  if (bit < 0 || bit > 63) return;
  const std::uint64_t m = Bit(bit);
  // All three masks are cleared first, so a square carries at most one mark and kNone simply
  // clears it.
  marks.w &= ~m;
  marks.b &= ~m;
  marks.k &= ~m;
  if (mark == TSquareMark::kWhite) marks.w |= m;
  if (mark == TSquareMark::kBlack) marks.b |= m;
  if (mark == TSquareMark::kMustBeEmpty) marks.k |= m;
}

int FindPattern(const TEvalFuncNew& f, const TBitBoard64& marks) {
  for (std::size_t i = 0; i < f.Patt.size(); ++i)
    if (f.Patt[i].B == marks) return static_cast<int>(i) + 1;
  return 0;
}

int AddPattern(TEvalFuncNew& f, const TBitBoard64& marks) {
  if ((marks.w | marks.b | marks.k) == 0) return 0;
  // A duplicate is reported as a negative row, so a caller can tell it from a new row and still
  // select the existing pattern.
  if (const int row = FindPattern(f, marks)) return -row;
  TPattern p;
  p.B = marks;
  // The new pattern has zero values in every stage.
  f.Patt.push_back(p);
  f.Size = static_cast<std::int32_t>(f.Patt.size());
  return f.Size;
}

void RemovePattern(TEvalFuncNew& f, int row) {
  if (row < 1 || row > static_cast<int>(f.Patt.size())) return;
  f.Patt.erase(f.Patt.begin() + (row - 1));
  f.Size = static_cast<std::int32_t>(f.Patt.size());
}

TBitBoard64 ReverseMarks(const TBitBoard64& marks, int layout) {
  const std::vector<TEditorSquare> squares = EditorSquares(layout);
  const std::size_t n = squares.size();
  TBitBoard64 out;
  for (std::size_t i = 0; i < n; ++i) {
    const TSquareMark m = MarkOf(marks, squares[i].bit);
    const TSquareMark turned = m == TSquareMark::kWhite   ? TSquareMark::kBlack
                               : m == TSquareMark::kBlack ? TSquareMark::kWhite
                                                          : m;
    // A half turn reverses the square numbers. The square at index i goes to index n-1-i, so on 32
    // squares square 1 maps to square 32.
    SetMark(out, squares[n - 1 - i].bit, turned);
  }
  return out;
}

void SortPatterns(TEvalFuncNew& f, int stage) {
  if (stage < 0 || stage >= kStages) return;
  const auto s = static_cast<std::size_t>(stage);
  // A stable sort with a strict "greater than" test gives highest first, and equal values keep
  // their file order.
  std::stable_sort(f.Patt.begin(), f.Patt.end(),
                   [s](const TPattern& a, const TPattern& b) { return a.value[s] > b.value[s]; });
}

void CopyStageToAll(TEvalFuncNew& f, int stage) {
  if (stage < 0 || stage >= kStages) return;
  const auto s = static_cast<std::size_t>(stage);
  for (TPattern& p : f.Patt) p.value.fill(p.value[s]);
  for (std::size_t i = 0; i < static_cast<std::size_t>(kParamCount); ++i) {
    if (i == 9) continue;  // the stage thresholds differ by stage
    // This also assigns row s to itself, which changes nothing.
    for (auto& row : f.Param) row[i] = f.Param[s][i];
  }
}

bool IsDefaultEngineFile(const std::filesystem::path& path) {
  const std::string stem = path.stem().string();
  // Types run from 1 to kGameTypeCount and the test ignores case. Only the stem is compared, so
  // the folder and the extension do not matter.
  for (std::uint8_t t = 1; t <= kGameTypeCount; ++t)
    if (EqualsNoCase(stem, GameTypeName[t])) return true;
  return false;
}

std::filesystem::path EngineSavePath(const std::filesystem::path& chosen) {
  std::filesystem::path p = chosen;
  // replace_extension replaces any existing extension or appends one when there is none.
  p.replace_extension(".eng");
  return p;
}

}  // namespace kelvra

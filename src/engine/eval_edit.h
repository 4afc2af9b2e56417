#pragma once

// The parameter editor's operations on a parameter set, without a window:
// the board layouts its patterns are marked on, adding a marked pattern
// (refused when the same one exists), removing, mirroring, sorting, copying
// a stage to all stages, and the guard that keeps the shipped default files
// from being overwritten.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "engine/eval.h"
#include "rules/bitboard64.h"

namespace kelvra {

// The five board layouts: "64", "64 it", "64 en", "80", "100".
inline constexpr int kEditorLayouts = 5;
std::string_view EditorLayoutName(int layout);
// The game type whose squares and masks a layout shows.
std::uint8_t EditorLayoutType(int layout);

// A playing square of a layout: its number, its place on the board (row 0
// at White's side, column 0 at White's left) and its bit in the masks.
struct TEditorSquare {
  int square = 0;
  int row = 0;
  int column = 0;
  int bit = 0;
};
std::vector<TEditorSquare> EditorSquares(int layout);

// What a square is marked as in a pattern.
enum class TSquareMark { kNone, kWhite, kBlack, kMustBeEmpty };
// A pattern's masks: w white men, b black men, k squares that must be empty.
TSquareMark MarkOf(const TBitBoard64& marks, int bit);
void SetMark(TBitBoard64& marks, int bit, TSquareMark mark);

// Adds the marks as a new pattern with zero values. Returns the 1-based row
// of the new pattern, or minus the row of an identical pattern that exists
// already (nothing added); 0 for no marks.
int AddPattern(TEvalFuncNew& f, const TBitBoard64& marks);
// The 1-based row of a pattern with exactly these masks, 0 when none.
int FindPattern(const TEvalFuncNew& f, const TBitBoard64& marks);
// Removes the pattern of the 1-based row (nothing for a row out of range).
void RemovePattern(TEvalFuncNew& f, int row);
// The marks seen from the other side: each square turned half a circle
// round the board's centre, white and black exchanged.
TBitBoard64 ReverseMarks(const TBitBoard64& marks, int layout);
// Sorts the patterns by the stage's value, highest first (equal values keep
// their order).
void SortPatterns(TEvalFuncNew& f, int stage);
// Copies one stage's values to all four, for the patterns and for every
// parameter except the stage thresholds (index 9).
void CopyStageToAll(TEvalFuncNew& f, int stage);

// True when the file's name without extension is one of the type names:
// those files are the shipped defaults and are never overwritten.
bool IsDefaultEngineFile(const std::filesystem::path& path);
// The path to save to: the chosen path with the extension ".eng".
std::filesystem::path EngineSavePath(const std::filesystem::path& chosen);

}  // namespace kelvra

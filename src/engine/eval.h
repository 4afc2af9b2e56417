#pragma once

// The table-driven evaluation of the mask search. A parameter set holds square
// values, multi-square patterns and 64 tuning parameters, each per game stage
// (0 = opening .. 3 = late endgame). Loading a set folds the square values and
// the man value into per-byte tables, so that scoring a position costs 24 table
// lookups plus one test per multi-square pattern.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "rules/bitboard64.h"

namespace kelvra {

inline constexpr int kStages = 4;
inline constexpr int kParamCount = 64;

// Scores are clamped to this range; a side without pieces scores ply - 2001,
// outside it, so that lost positions always rank below any evaluation.
inline constexpr int kMaxEvalScore = 1300;
inline constexpr int kNoPiecesScore = -2001;

// Indices of the tuning parameters that the evaluation and the search read.
enum TParamIndex : int {
  kParamManValue = 0,         // value of one man
  kParamKingValue = 1,        // value of a king in hundredths of a man
  kParamExtendSelf = 2,       // condition code: extend forced moves on odd plies
  kParamReduceAlpha = 3,      // condition code: reduced fail-low test
  kParamReduceBeta = 4,       // condition code: reduced fail-high test
  kParamRangeAlphaSelf = 5,   // fail-low margin, odd plies
  kParamRangeAlphaOpp = 6,    // fail-low margin, even plies
  kParamRangeBetaSelf = 7,    // fail-high margin, odd plies
  kParamRangeBetaOpp = 8,     // fail-high margin, even plies
  kParamStagePieces = 9,      // fewest pieces on the board for this stage
  kParamExtendOpp = 10,       // condition code: extend forced moves on even plies
  kParamSideBalance = 11,     // weight of the left/right balance of a side
  kParamSideBalanceExt = 12,  // the same on the second wing masks (International)
  kParamCompress = 13,        // cut the score toward zero to a multiple of this
  kParamSqueeze = 14,         // nonzero: rescale by the average piece value
  kParamMainRoad = 15,        // king on the long diagonal
  kParamDoubleRoad = 16,      // per double-corner diagonal holding a king
  kParamTripleRoad = 17,      // per triple-road diagonal holding a king
  kParamEdbMaxPieces = 20,    // probe endgame databases up to this many pieces
  kParamUseLearning = 21,     // nonzero: consult the learning store
};

// A pattern: squares that must hold a white man (B.w), a black man (B.b) and
// squares that must be empty (B.k), with its value per stage. A pattern of a
// single square is a square value instead.
struct TPattern {
  TBitBoard64 B;
  std::array<std::int32_t, kStages> value{};
  friend bool operator==(const TPattern&, const TPattern&) = default;
};
static_assert(sizeof(TPattern) == 40);

using TStageSquares = std::array<std::array<std::int16_t, 64>, kStages>;
// [stage][byte position 0..7][byte value]: summed values of the set bits.
using TByteTables = std::array<std::array<std::array<std::int16_t, 256>, 8>, kStages>;

// A parameter set. Patt and Param are what a file holds; every other field
// but Name is derived from them by DeriveEvalTables. About 50 KB: keep it on
// the heap.
struct TEvalFuncNew {
  TStageSquares WhiteFields{};     // value of a white man per stage and bit
  TStageSquares BlackFields{};     // value of a black man (in White's favour)
  TStageSquares ClearFields{};     // value of an empty square
  TByteTables w{};                 // man value + WhiteFields summed per byte
  TByteTables b{};                 // BlackFields - man value summed per byte
  TByteTables c{};                 // ClearFields summed per byte
  std::int32_t Size = 0;           // entries of Patt
  std::int32_t RealSize = 0;       // entries of RealPatt
  std::vector<TPattern> Patt;      // every pattern in file order
  std::vector<TPattern> RealPatt;  // multi-square patterns with a nonzero value
  std::array<std::array<std::int16_t, kParamCount>, kStages> Param{};  // [stage][index]
  std::string Name;                                                    // 8-bit text

  std::int16_t P(int stage, int index) const {
    return Param[static_cast<std::size_t>(stage)][static_cast<std::size_t>(index)];
  }
};

// Rebuilds the square values, RealPatt and the per-byte tables from Patt and
// Param. Later single-square patterns for the same square replace earlier ones;
// multi-square patterns whose four values are zero are dropped.
void DeriveEvalTables(TEvalFuncNew& f);

// Stage 0..3 of a position from its number of pieces and the thresholds
// Param[0..2][9].
int GetStage(const TBitBoard64& p, const TEvalFuncNew& f);

// Static score of a position with White to move, in hundredths of a man from
// White's view, in -1300..1300, or ply - 2001 when White has no piece. The
// type must have a 64-bit form; stage is 0..3. Counts one node in `nodes`
// when given (the search's counter, shared by its threads).
std::int16_t Evaluate(const TBitBoard64& p, int ply, int stage, std::uint8_t type,
                      const TEvalFuncNew& f, std::atomic<std::uint64_t>* nodes = nullptr);

}  // namespace kelvra

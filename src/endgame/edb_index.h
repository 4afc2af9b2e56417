#pragma once

// Material slices and the position index of the endgame databases: one
// file per slice, positions ordered by
//
//   index = ((idxW * cntB + idxB) * G + rW) * H + rB
//
// with G = C(N - wm - bm, wk), H = C(N - wm - bm - wk, bk), idxW/idxB the men
// sets' indices in the men table (Black's seen from Black's side) and rW/rB
// the ranks of the kings' squares among the squares left free.

#include <cstdint>
#include <string>

#include "endgame/edb_men.h"
#include "rules/bitboard64.h"

namespace kelvra {

// One material slice: kings, men and men tempi of both sides, White to move.
struct TSlice {
  int wk = 0, bk = 0, wm = 0, bm = 0, tW = 0, tB = 0;
  int Total() const { return wk + bk + wm + bm; }
  // The same positions seen from the other side.
  TSlice Mirror() const { return {bk, wk, bm, wm, tB, tW}; }
  friend bool operator==(const TSlice&, const TSlice&) = default;
};

// fMask: wm*10000000 + bm*1000000 + wk*100000 + bk*10000 + tW*100 + tB.
std::int32_t SliceSignature(const TSlice& s);
// The slice of a signature (the inverse of SliceSignature).
TSlice SliceOfSignature(std::int32_t signature);

// File name of a slice: T "-" wk bk wm bm "-" tW "-" tB, T one character
// ("1".."9", "A", "B", "C").
std::string SliceFileName(const TSlice& s);

// "wk bk wm bm-tW-tB" as the generator's log writes a slice.
std::string SliceText(const TSlice& s);

// C(n, k) of the index (0 for n < k or negative n).
std::uint64_t Binom(int n, int k);

// Everything the index of a slice needs.
struct TSliceShape {
  TSlice slice;
  std::int32_t signature = 0;
  std::uint64_t cntW = 0, cntB = 0;                   // sizes of the two men classes
  std::uint64_t G = 0, H = 0;                         // king placements of White and Black
  std::uint64_t size = 0;                             // cntW * cntB * G * H positions
  const std::vector<std::uint64_t>* setsW = nullptr;  // White's men sets in index order
  const std::vector<std::uint64_t>* setsB = nullptr;  // Black's, seen from Black's side
  std::uint64_t KingBlock() const { return G * H; }
};

// The shape of a slice on a table's board; false when the slice cannot exist
// there (too many pieces on a side, a tempo outside its class range).
bool MakeSliceShape(const TMenTable& table, const TSlice& slice, TSliceShape& shape);

// Material of a position with White to move, as the prober computes it.
struct TPosMaterial {
  TSlice slice;
  std::int32_t signature = 0;
  std::uint64_t idxW = 0, cntW = 0, idxB = 0, cntB = 0;
};

// The slice and men indices of a position; false when a side has more pieces
// than the board's limit or a men set is not in the table.
bool PositionMaterial(const TMenTable& table, const TBitBoard64& pos, TPosMaterial& material);

// Ranks of White's and Black's kings among the free squares: visiting the
// occupied squares from the highest down, a White king on 0-based square s
// adds C(s - men below s, its number among the White kings counted from the
// lowest), a Black king the same among the squares left by men and White kings.
void KingRanks(const TEdbBoard& board, const TBitBoard64& pos, std::uint64_t& rW,
               std::uint64_t& rB);

// The index of a position of a known material.
std::uint64_t PositionIndex(const TEdbBoard& board, const TBitBoard64& pos,
                            const TPosMaterial& material);

// The position of an index of a slice; false when the index is outside the
// slice or its two men sets share a square (a position that cannot exist).
bool PositionOfIndex(const TEdbBoard& board, const TSliceShape& shape, std::uint64_t index,
                     TBitBoard64& pos);

// The men masks (actual board, White's orientation) of men pair j of a
// slice; false when the two sets share a square.
bool MenOfPair(const TEdbBoard& board, const TSliceShape& shape, std::uint64_t pair,
               std::uint64_t& white_men, std::uint64_t& black_men);

// Puts k pieces on the squares of `free_bits` (bit masks in ascending square
// order) chosen by the combination of rank r; returns their mask.
std::uint64_t UnrankKings(std::uint64_t r, int k, const std::uint64_t* free_bits, int n_free);

}  // namespace kelvra

#pragma once

// The men table of the endgame databases: every set of 1..7 (32
// squares), 1..6 (40) or 1..5 (50) men of one side, keyed by its square mask,
// with the set's class (number of men and tempo), its index inside the class
// and the class size. Sets are given in White's orientation; Black's men are
// looked up after turning the board (MenMaskOfBlack).
//
// A man can stand on every square but its side's promotion row: the man
// squares 1..N' (N' = 28, 35, 45), numbered 0..N'-1. The tempo of a set is the
// sum over its men of (man-square number div squares-per-row) + 1. Inside a
// class the sets are numbered in decreasing lexicographic order of their man
// squares written high to low: (N'-1, ..., N'-m) first, (m-1, ..., 0) last.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "rules/bitboard64.h"

namespace kelvra {

struct TMenEntry {
  std::uint64_t mask = 0;  // the set as a mask of the 64-bit layout (0: empty slot)
  std::uint8_t count = 0;  // number of men
  std::uint8_t tempo = 0;  // tempo of the set
  std::uint32_t idx = 0;   // index of the set inside its class
  std::uint32_t cnt = 0;   // number of sets of the class
};
static_assert(sizeof(TMenEntry) == 24);

// Geometry of one board size as the databases see it.
struct TEdbBoard {
  int squares = 0;      // N: 32, 40 or 50 (0: no databases)
  int per_row = 0;      // squares per row: 4 or 5
  int man_squares = 0;  // N' = N - per_row
  int man_rows = 0;     // N' / per_row: 7 or 9
  int max_side = 0;     // most pieces of one side: 7, 6 or 5
  unsigned shift = 0;   // MirrorShift of the layout
  std::uint64_t mask = 0;
  const std::uint8_t* bit_of = nullptr;  // bit of square 1..N
};

// The database geometry of a game type's board; squares 0 for a type without
// databases (Frisian keeps the 50-square geometry: it has no files).
TEdbBoard EdbBoardOf(std::uint8_t type);
TEdbBoard EdbBoardOfSize(int squares);

// Tempo range of a class of m men (0..0 for no men).
int MinTempo(const TEdbBoard& board, int men);
int MaxTempo(const TEdbBoard& board, int men);

class TMenTable {
 public:
  static constexpr std::size_t kSlots = 3366000;

  explicit TMenTable(int squares);
  TMenTable(const TMenTable&) = delete;
  TMenTable& operator=(const TMenTable&) = delete;

  const TEdbBoard& board() const { return board_; }

  // The entry of a men set (White's orientation); the empty set has idx 0,
  // cnt 1, tempo 0. nullptr when the mask is no set of the table (a man on the
  // promotion row, a ghost bit, too many men).
  const TMenEntry* Find(std::uint64_t mask) const {
    if (mask == 0) return &empty_;
    std::size_t slot = SlotOf(mask);
    for (;;) {
      const TMenEntry& e = slots_[slot];
      if (e.mask == mask) return &e;
      if (e.mask == 0) return nullptr;
      if (++slot == kSlots) slot = 0;
    }
  }

  // The sets of a class in index order (White's orientation); an empty list
  // for a class outside the table.
  const std::vector<std::uint64_t>& ClassSets(int men, int tempo) const;

  // Black's men seen from Black's side (the board turned).
  std::uint64_t Turned(std::uint64_t mask) const { return Mirrored({mask, 0, 0}, board_.shift).b; }

 private:
  static std::size_t SlotOf(std::uint64_t mask) {
    const std::uint64_t h = (mask * 0x9E3779B97F4A7C15ull) >> 32;
    return static_cast<std::size_t>((h * kSlots) >> 32);
  }

  TEdbBoard board_;
  std::vector<TMenEntry> slots_;
  std::vector<std::vector<std::vector<std::uint64_t>>> classes_;  // [men][tempo]
  std::vector<std::uint64_t> none_;
  TMenEntry empty_{0, 0, 0, 0, 1};
};

// The men table of a board size (32, 40 or 50), built on first use and shared
// while anyone holds it; nullptr for other sizes.
std::shared_ptr<const TMenTable> SharedMenTable(int squares);

}  // namespace kelvra

#pragma once

// The fast move generator on the 64-bit form. It produces successor positions
// (White to move, before mirroring) instead of move records; their order is
// stored data (hash and learning tables record a best move as a place in it).
// Frisian and Canadian have no mask form and are not handled here.

#include <cstdint>
#include <vector>

#include "rules/bitboard64.h"

namespace kelvra {

// Successor positions in generation order. Storage grows when needed and is
// kept between calls, so a list reused at every node allocates nothing.
class TMaskMoveList {
 public:
  TMaskMoveList() : v_(256) {}
  int size() const { return n_; }
  bool empty() const { return n_ == 0; }
  const TBitBoard64& operator[](int i) const { return v_[static_cast<std::size_t>(i)]; }
  const TBitBoard64* begin() const { return v_.data(); }
  const TBitBoard64* end() const { return v_.data() + n_; }
  void clear() { n_ = 0; }
  void truncate(int n) {
    if (n < n_) n_ = n;
  }
  void push(const TBitBoard64& p) {
    if (static_cast<std::size_t>(n_) == v_.size()) v_.resize(v_.size() * 2);
    v_[static_cast<std::size_t>(n_++)] = p;
  }
  // Removes every successor equal to an earlier one, keeping the order.
  void RemoveDuplicates();

  bool captures = false;  // the successors are captures

 private:
  std::vector<TBitBoard64> v_;
  int n_ = 0;
};

// True when the type has a 64-bit generator (all but Frisian and Canadian).
bool HasMaskGenerator(std::uint8_t type);

// White men that can capture now.
std::uint64_t MenCanCapture(const TBitBoard64& p, std::uint8_t type);
// White kings that can capture now.
std::uint64_t KingsCanCapture(const TBitBoard64& p, std::uint8_t type);
// True when White has any capture.
bool CanCaptureMasks(const TBitBoard64& p, std::uint8_t type);

// All successors of the position with White to move, in the stored order.
// Replaces the list's contents; returns the count (0 for a type without a
// mask generator).
int GenerateMaskMoves(const TBitBoard64& p, std::uint8_t type, TMaskMoveList& out);

// Number of successors without writing plain moves: captures are generated
// into scratch (duplicates dropped when unique), plain moves are counted.
int CountMaskMoves(const TBitBoard64& p, std::uint8_t type, bool unique, TMaskMoveList& scratch);

struct MaskPerftOptions {
  bool unique = false;  // drop successors equal to an earlier successor of the same node
  bool bulk = false;    // count the last ply without making its moves
};

// Perft with the mask generator, mirroring so the side to move is White.
// 0 for a type without a mask generator.
std::uint64_t PerftMask(const TBoard& board, bool black_to_move, int depth, std::uint8_t type,
                        MaskPerftOptions options = {});

}  // namespace kelvra

#pragma once

// The 64-bit position form used by the fast generator, the hash tables and
// the endgame databases: three masks (white pieces, black pieces, kings).
//
// Square s sits on bit BitOf(s) of its layout. Spare (ghost) bits at row ends
// make the four diagonal steps constant shifts:
//
//   forward-left +5, forward-right +6, backward-right -5, backward-left -6
//
//   32 squares (8 x 8):  rows at bits 0-3, 6-9, 11-14, 17-20, 22-25, 28-31, 33-36, 39-42
//   40 squares (8 x 10): rows at bits 0-4, 6-10, 11-15, 17-21, 22-26, 28-32, 33-37, 39-43
//   50 squares (10x10):  the 40-square rows, then 44-48, 50-54
//
// Every position seen by the generator has White to move; a position with
// Black to move is mirrored first (MirrorMasks). Forward is toward higher bits.

#include <array>
#include <bit>
#include <cstdint>

#include "rules/board.h"

namespace kelvra {

struct TBitBoard64 {
  std::uint64_t w = 0;  // white pieces
  std::uint64_t b = 0;  // black pieces
  std::uint64_t k = 0;  // kings of either colour
  friend bool operator==(const TBitBoard64&, const TBitBoard64&) = default;
};
static_assert(sizeof(TBitBoard64) == 24);

// Square masks of the three layouts.
inline constexpr std::uint64_t kMask32 = 0x79EF3DE7BCFull;
inline constexpr std::uint64_t kMask40 = 0xFBFF7FEFFDFull;
inline constexpr std::uint64_t kMask50 = 0x7DFFBFF7FEFFDFull;

// True when the type has a 64-bit form (every type but Frisian and Canadian
// can be searched on masks; this tells whether its board fits at all).
inline bool HasMaskLayout(std::uint8_t type) {
  return IsValidGameType(type) && GameTypeRules[type].BitMask != 0;
}

namespace detail {
template <int Squares>
constexpr std::array<std::uint8_t, Squares + 1> MakeBitOf() {
  std::array<std::uint8_t, Squares + 1> bits{};
  const int per_row = Squares == 32 ? 4 : 5;
  int row_start = 0;
  for (int row = 0; row * per_row < Squares; ++row) {
    for (int i = 0; i < per_row; ++i)
      bits[static_cast<std::size_t>(row * per_row + i + 1)] =
          static_cast<std::uint8_t>(row_start + i);
    row_start += row % 2 == 0 ? 6 : 5;
  }
  return bits;
}
}  // namespace detail

inline constexpr auto kBitOf32 = detail::MakeBitOf<32>();
inline constexpr auto kBitOf40 = detail::MakeBitOf<40>();
inline constexpr auto kBitOf50 = detail::MakeBitOf<50>();
static_assert(kBitOf32[32] == 42 && kBitOf40[40] == 43 && kBitOf50[50] == 54);

// Bit of square 1..N of a type with a mask layout.
int BitOf(int square, std::uint8_t type);

// Square of each bit of a type's layout (0 for a ghost bit).
int SquareOfBit(int bit, std::uint8_t type);

// Conversions with the square array. Types without a mask layout give zero
// masks; Bit64toBoard of such a type gives an empty board.
TBitBoard64 BoardToBit64(const TBoard& board, std::uint8_t type);
TBoard Bit64toBoard(const TBitBoard64& masks, std::uint8_t type);
// The older 32-square layout: squares 1-4 on bits 0-3, 5-12 on 5-12, 13-20 on
// 14-21, 21-28 on 23-30, 29-32 on 32-35.
TBoard Bit64oldtoBoard(const TBitBoard64& masks);

// Reverses the bit order of a 64-bit word (bit i to bit 63 - i).
constexpr std::uint64_t ReverseBits(std::uint64_t x) {
  x = ((x >> 1) & 0x5555555555555555ull) | ((x & 0x5555555555555555ull) << 1);
  x = ((x >> 2) & 0x3333333333333333ull) | ((x & 0x3333333333333333ull) << 2);
  x = ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((x & 0x0F0F0F0F0F0F0F0Full) << 4);
  return __builtin_bswap64(x);
}

// The same position seen from the other side, the other side now White.
inline TBitBoard64 Mirrored(const TBitBoard64& p, unsigned shift) {
  TBitBoard64 m;
  m.w = ReverseBits(p.b) >> shift;
  m.b = ReverseBits(p.w) >> shift;
  m.k = p.k ? ReverseBits(p.k) >> shift : 0;
  return m;
}
void MirrorMasks(TBitBoard64& masks, std::uint8_t type);

inline int PopCount(std::uint64_t x) {
  return std::popcount(x);
}
// Index of the highest set bit; x must not be 0.
inline int HighestBit(std::uint64_t x) {
  return 63 - std::countl_zero(x);
}

// Start-up tables. They are computed at compile time; these accessors are the
// program's named entry points to them.
struct TMaskTables {
  std::array<std::uint64_t, 64> bit;           // 1 << i
  std::array<std::uint8_t, 65536> popcount16;  // set bits of every 16-bit value
  std::array<std::uint8_t, 65536> highest16;   // highest set bit (0 for 0)
  std::array<std::uint16_t, 65536> reverse16;  // bit-reversal of every 16-bit value
  std::array<std::uint64_t, 3> masks;          // kMask32, kMask40, kMask50
};
// Builds (once) and returns every start-up table of the 64-bit form.
const TMaskTables& init64masks();
// C(n, k) for n, k = 0..64: the combination table of the endgame indices.
const std::array<std::array<std::uint64_t, 65>, 65>& initC();
// Bit-reversal of every 16-bit value.
const std::array<std::uint16_t, 65536>& revinit();
// C(j, i) for i = 0..7, j = 0..50.
const std::array<std::array<std::uint64_t, 8>, 51>& inicntnum();

}  // namespace kelvra

#pragma once

// Positions and records made up from a number, for table tests.

#include <cstdint>
#include <utility>

#include "engine/hash.h"

namespace kelvra::testing {

inline std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// A distinct position for every id: Mix is a bijection, so w differs (and is
// not 0 for any id a test uses). The tables do not care about legality.
inline TBitBoard64 PositionOf(std::uint64_t id) {
  TBitBoard64 p;
  p.w = Mix(id);
  p.b = Mix(~id) & ~p.w;
  p.k = (p.w | p.b) & Mix(id * 3 + 1);
  return p;
}

// A record whose every field follows from its position, so that a record
// mixed from two stores cannot pass RecordOf(rec.pos) == rec.
inline THashRec64 RecordOf(const TBitBoard64& pos) {
  const std::uint64_t h = Mix(pos.w ^ Mix(pos.b) ^ Mix(pos.k + 1));
  THashRec64 r;
  r.pos = pos;
  r.minval = static_cast<std::int16_t>(-static_cast<int>(h % 1000));
  r.maxval = static_cast<std::int16_t>((h >> 10) % 1000);
  r.depth = static_cast<std::uint8_t>(1 + (h >> 20) % 200);
  r.bestmove = static_cast<std::uint8_t>(1 + (h >> 30) % 250);
  r.bestmove2 = 0;
  r.used = 0;
  return r;
}

// Two different positions with the same index in the table's current keys.
inline std::pair<TBitBoard64, TBitBoard64> Colliding(const THash& table, std::uint64_t from = 0) {
  const TBitBoard64 a = PositionOf(from);
  const std::uint32_t home = HashIndex(table, a);
  for (std::uint64_t id = from + 1;; ++id) {
    const TBitBoard64 b = PositionOf(id);
    if (HashIndex(table, b) == home) return {a, b};
  }
}

}  // namespace kelvra::testing

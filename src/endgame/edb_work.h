#pragma once

// Internal to the endgame library: the generator's working arrays, their
// working files, and the walks over the positions of a slice and over the
// predecessors of a position.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "endgame/edb_index.h"
#include "rules/maskgen.h"

namespace kelvra {

// The working array of a slice: one byte per position (MTW: 0 unknown or
// draw, v plies, 255 free) or 2 bits (WDL: 0 unknown or draw, 1 loss, 2 win,
// 3 free; the first position in the lowest bits of a byte).
struct TArray {
  TSliceShape shape;
  bool mtw = false;
  std::vector<std::uint8_t> data;
};

inline std::uint64_t ArrayBytes(const TSliceShape& shape, bool mtw) {
  return mtw ? shape.size : (shape.size + 3) / 4;
}

// 2-bit entries, read and set without a lock by several workers (values
// only ever go from 0 to their final value, so setting is an atomic or).
inline int WdlGet(const std::uint8_t* data, std::uint64_t i) {
  const std::uint8_t byte = std::atomic_ref<std::uint8_t>(const_cast<std::uint8_t&>(data[i >> 2]))
                                .load(std::memory_order_relaxed);
  return (byte >> (2 * (i & 3))) & 3;
}
inline void WdlSet(std::uint8_t* data, std::uint64_t i, int value) {
  std::atomic_ref<std::uint8_t>(data[i >> 2])
      .fetch_or(static_cast<std::uint8_t>(value << (2 * (i & 3))), std::memory_order_relaxed);
}

// Working file: a 64-bit little-endian length and one zlib stream (level 9)
// of the array; arrays above 2 000 000 000 bytes are written raw. Written
// under a temporary name and renamed when complete.
bool SaveWorkingFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& data,
                     std::string& error);
// Loads a working file of exactly `bytes` bytes; false with the message
// ("Needed file ... does not exists!", "Error loading ...") on error.
bool LoadWorkingFile(const std::filesystem::path& path, std::uint64_t bytes,
                     std::vector<std::uint8_t>& data, std::string& error);

// Compression fills the free entries of a block before coding
// it. MTW (values 0..254, 255 free): free bytes take the most frequent other
// value of the block, the lowest of equally frequent ones. WDL (values 0..2,
// 3 free): a run of free entries takes the value before it when the run of
// equal values before it is at least as long as the run of equal values
// after it, else the value after it; a run at the start has an empty run of
// 0 before it, a run at the end takes the value before it.
void FillFreeMtw(std::vector<std::uint8_t>& block);
void FillFreeWdl(std::vector<std::uint8_t>& values);

// The working arrays of a run, keyed by signature, loaded from their working
// files on demand (one loader at a time).
class TArrayStore {
 public:
  void Setup(const std::filesystem::path& root, std::uint8_t type, bool mtw,
             std::shared_ptr<const TMenTable> men) {
    root_ = root;
    type_ = type;
    mtw_ = mtw;
    men_ = std::move(men);
  }
  // Called when a needed working file is missing, before the run fails: it
  // may wait for another process that is writing it (true: try again).
  void SetOnMissing(std::function<bool(const TSlice&)> on_missing) {
    on_missing_ = std::move(on_missing);
  }
  // The array of a slice; nullptr (and the message) when its working file is
  // missing or does not load.
  const TArray* Get(std::int32_t signature, std::string& error);
  void Put(std::shared_ptr<TArray> array);
  // Releases every array when they hold more than `bytes`.
  void ReleaseAbove(std::uint64_t bytes);
  std::uint64_t Bytes() const { return bytes_; }

 private:
  std::mutex mutex_;
  std::unordered_map<std::int32_t, std::shared_ptr<TArray>> arrays_;
  std::uint64_t bytes_ = 0;
  std::filesystem::path root_;
  std::uint8_t type_ = 0;
  bool mtw_ = false;
  std::shared_ptr<const TMenTable> men_;
  std::function<bool(const TSlice&)> on_missing_;
};

// Calls f(mask) for every k-subset of bits[0..n) in the order of its rank
// (colex: the king ranks of the position index, 0, 1, 2, ...).
template <typename F>
void ForEachCombination(const std::uint64_t* bits, int n, int k, F&& f) {
  if (k == 0) {
    f(std::uint64_t{0});
    return;
  }
  if (k > n) return;
  int c[8];
  for (int i = 0; i < k; ++i) c[i] = i;
  for (;;) {
    std::uint64_t mask = 0;
    for (int i = 0; i < k; ++i) mask |= bits[c[i]];
    f(mask);
    int i = 0;
    while (i < k && c[i] + 1 == (i + 1 < k ? c[i + 1] : n)) ++i;
    if (i == k) return;
    ++c[i];
    for (int j = 0; j < i; ++j) c[j] = j;
  }
}

// Calls f(position, index) for every position of men pair `pair` of a slice
// in index order; false (and no call) when the pair's men share a square.
template <typename F>
bool ForEachPositionOfPair(const TEdbBoard& board, const TSliceShape& shape, std::uint64_t pair,
                           F&& f) {
  std::uint64_t wmen, bmen;
  if (!MenOfPair(board, shape, pair, wmen, bmen)) return false;
  std::uint64_t free_bits[64] = {};
  int n = 0;
  for (int s = 1; s <= board.squares; ++s) {
    const std::uint64_t bit = 1ull << board.bit_of[s];
    if (!((wmen | bmen) & bit)) free_bits[n++] = bit;
  }
  std::uint64_t index = pair * shape.KingBlock();
  const int wk = shape.slice.wk, bk = shape.slice.bk;
  ForEachCombination(free_bits, n, wk, [&](std::uint64_t wkings) {
    std::uint64_t rest[64];
    int m = 0;
    for (int i = 0; i < n; ++i)
      if (!(wkings & free_bits[i])) rest[m++] = free_bits[i];
    ForEachCombination(rest, m, bk, [&](std::uint64_t bkings) {
      f(TBitBoard64{wmen | wkings, bmen | bkings, wkings | bkings}, index++);
    });
  });
  return true;
}

// The index of a position whose men sets have indices iW, iB in the slice.
inline std::uint64_t IndexInSlice(const TEdbBoard& board, const TSliceShape& shape,
                                  std::uint64_t iW, std::uint64_t iB, const TBitBoard64& pos) {
  std::uint64_t rW, rB;
  KingRanks(board, pos, rW, rB);
  return ((iW * shape.cntB + iB) * shape.G + rW) * shape.H + rB;
}

// Calls f(r) for every predecessor of p: the positions from which the side
// not to move in p reached p with a plain king move, seen from that side
// (so r has White to move), and in which that side has no capture.
template <typename F>
void ForEachPredecessor(const TEdbBoard& board, std::uint8_t type, bool flying,
                        const TBitBoard64& p, F&& f) {
  const std::uint64_t empty = board.mask & ~(p.w | p.b);
  for (std::uint64_t kings = p.b & p.k; kings; kings &= kings - 1) {
    const int from = std::countr_zero(kings);
    const std::uint64_t king = 1ull << from;
    for (int d : {5, 6, -5, -6}) {
      for (int at = from + d; at >= 0 && at < 64; at += d) {
        const std::uint64_t origin = 1ull << at;
        if (!(empty & origin)) break;
        const TBitBoard64 before{p.w, (p.b & ~king) | origin, (p.k & ~king) | origin};
        const TBitBoard64 r = Mirrored(before, board.shift);
        if (!CanCaptureMasks(r, type)) f(r);
        if (!flying) break;
      }
    }
  }
}

}  // namespace kelvra

/*
 * Converts between positions and their place in a slice file. A slice's material packs into a
 * decimal signature and a file name, MakeSliceShape fixes the four radices of the index,
 * PositionMaterial and PositionIndex turn a bitboard into an index, and PositionOfIndex with
 * MenOfPair and UnrankKings turn it back. Both directions count kings over free squares in
 * ascending square order, so KingRanks and UnrankKings must stay inverse to each other.
 */
#include "endgame/edb_index.h"

#include <array>

namespace kelvra {
namespace {

// 0-based square index of each bit of the three layouts (255 for a ghost bit).
struct TSquareIndex {
  std::array<std::array<std::uint8_t, 64>, 3> of{};
  constexpr TSquareIndex() {
    for (auto& t : of) t.fill(255);
    for (int s = 1; s <= 32; ++s)
      of[0][kBitOf32[static_cast<std::size_t>(s)]] = static_cast<std::uint8_t>(s - 1);
    for (int s = 1; s <= 40; ++s)
      of[1][kBitOf40[static_cast<std::size_t>(s)]] = static_cast<std::uint8_t>(s - 1);
    for (int s = 1; s <= 50; ++s)
      of[2][kBitOf50[static_cast<std::size_t>(s)]] = static_cast<std::uint8_t>(s - 1);
  }
};
constexpr TSquareIndex kSquareIndex;

const std::array<std::uint8_t, 64>& SquareIndexOf(const TEdbBoard& board) {
  // Any size other than 32 or 40, including 0, reads the 50-square row.
  return kSquareIndex.of[board.squares == 32 ? 0 : (board.squares == 40 ? 1 : 2)];
}

// A side without men has exactly one men set, the empty mask, so its class count is 1 and the
// index product stays nonzero; this matches the empty entry TMenTable::Find returns.
const std::vector<std::uint64_t> kNoMen = {0};

}  // namespace

std::uint64_t Binom(int n, int k) {
  // Out-of-range arguments yield 0, which makes a slice size 0 and so rejects it in
  // MakeSliceShape.
  if (n < 0 || k < 0 || k > n || n > 64) return 0;
  return initC()[static_cast<std::size_t>(n)][static_cast<std::size_t>(k)];
}

std::int32_t SliceSignature(const TSlice& s) {
  // The packing can be reversed only while each count stays below 10 and each tempo below 100;
  // e.g. wm 3, wk 1, bk 2, tW 12, tB 0 gives 30121200.
  return s.wm * 10000000 + s.bm * 1000000 + s.wk * 100000 + s.bk * 10000 + s.tW * 100 + s.tB;
}

TSlice SliceOfSignature(std::int32_t sig) {
  TSlice s;
  s.wm = sig / 10000000;
  s.bm = sig / 1000000 % 10;
  s.wk = sig / 100000 % 10;
  s.bk = sig / 10000 % 10;
  s.tW = sig / 100 % 100;
  s.tB = sig % 100;
  return s;
}

std::string SliceFileName(const TSlice& s) {
  const int t = s.Total();
  // Totals 10..12 become 'A'..'C'; one king and 2 men for White, one king and 1 man for Black,
  // tempi 5 and 3, gives "5-1121-5-3".
  const char total = t < 10 ? static_cast<char>('0' + t) : static_cast<char>('A' + t - 10);
  return std::string(1, total) + "-" + std::to_string(s.wk) + std::to_string(s.bk) +
         std::to_string(s.wm) + std::to_string(s.bm) + "-" + std::to_string(s.tW) + "-" +
         std::to_string(s.tB);
}

std::string SliceText(const TSlice& s) {
  return std::to_string(s.wk) + std::to_string(s.bk) + std::to_string(s.wm) + std::to_string(s.bm) +
         "-" + std::to_string(s.tW) + "-" + std::to_string(s.tB);
}

bool MakeSliceShape(const TMenTable& table, const TSlice& s, TSliceShape& shape) {
  const TEdbBoard& board = table.board();
  if (board.squares == 0) return false;
  if (s.wk < 0 || s.bk < 0 || s.wm < 0 || s.bm < 0) return false;
  if (s.wk + s.wm > board.max_side || s.bk + s.bm > board.max_side) return false;
  // A class outside the table, including a tempo below the class minimum, comes back as an empty
  // list and fails the emptiness check below.
  const auto& sets_w = s.wm == 0 ? kNoMen : table.ClassSets(s.wm, s.tW);
  const auto& sets_b = s.bm == 0 ? kNoMen : table.ClassSets(s.bm, s.tB);
  if ((s.wm == 0 && s.tW != 0) || (s.bm == 0 && s.tB != 0)) return false;
  if (sets_w.empty() || sets_b.empty()) return false;
  shape.slice = s;
  shape.signature = SliceSignature(s);
  shape.cntW = sets_w.size();
  shape.cntB = sets_b.size();
  // White kings go on the squares the men leave, Black kings on those left after that; e.g. 32
  // squares, one king each and no men: G 32, H 31, size 992.
  shape.G = Binom(board.squares - s.wm - s.bm, s.wk);
  shape.H = Binom(board.squares - s.wm - s.bm - s.wk, s.bk);
  shape.size = shape.cntW * shape.cntB * shape.G * shape.H;
  // These point into the table or at kNoMen, so the shape is usable only while the table lives.
  shape.setsW = &sets_w;
  shape.setsB = &sets_b;
  return shape.size > 0;
}

bool PositionMaterial(const TMenTable& table, const TBitBoard64& pos, TPosMaterial& m) {
  const TEdbBoard& board = table.board();
  if (board.squares == 0) return false;
  // Ghost bits, a square held by both colours and a king bit on an empty square are rejected
  // before anything is counted.
  if ((pos.w | pos.b) & ~board.mask) return false;
  if ((pos.w & pos.b) || (pos.k & ~(pos.w | pos.b))) return false;
  const std::uint64_t wmen = pos.w & ~pos.k, bmen = pos.b & ~pos.k;
  TSlice& s = m.slice;
  s.wm = PopCount(wmen);
  s.bm = PopCount(bmen);
  s.wk = PopCount(pos.w & pos.k);
  s.bk = PopCount(pos.b & pos.k);
  if (s.wm + s.wk > board.max_side || s.bm + s.bk > board.max_side) return false;
  const TMenEntry* ew = table.Find(wmen);
  // Black's men are turned so that one White-oriented table serves both sides.
  const TMenEntry* eb = table.Find(table.Turned(bmen));
  if (!ew || !eb) return false;
  s.tW = ew->tempo;
  s.tB = eb->tempo;
  m.signature = SliceSignature(s);
  m.idxW = ew->idx;
  m.cntW = ew->cnt;
  m.idxB = eb->idx;
  m.cntB = eb->cnt;
  return true;
}

void KingRanks(const TEdbBoard& board, const TBitBoard64& pos, std::uint64_t& rW,
               std::uint64_t& rB) {
  const auto& sq = SquareIndexOf(board);
  const auto& c = initC();
  const std::uint64_t men = (pos.w | pos.b) & ~pos.k;
  const std::uint64_t wk = pos.w & pos.k, bk = pos.b & pos.k;
  rW = 0;
  rB = 0;
  // With no men and White kings on 0-based squares 3 and 7, this sums C(3,1) + C(7,2) = 3 + 21 =
  // 24.
  for (std::uint64_t x = wk; x; x &= x - 1) {
    const int bit = std::countr_zero(x);
    const std::uint64_t below = (1ull << bit) - 1;
    const int free_below = sq[static_cast<std::size_t>(bit)] - PopCount(men & below);
    rW +=
        c[static_cast<std::size_t>(free_below)][static_cast<std::size_t>(PopCount(wk & below) + 1)];
  }
  for (std::uint64_t x = bk; x; x &= x - 1) {
    const int bit = std::countr_zero(x);
    const std::uint64_t below = (1ull << bit) - 1;
    // White kings count as occupied here, as in PositionOfIndex, which drops them from the free
    // list before it places Black's kings.
    const int free_below = sq[static_cast<std::size_t>(bit)] - PopCount((men | wk) & below);
    rB +=
        c[static_cast<std::size_t>(free_below)][static_cast<std::size_t>(PopCount(bk & below) + 1)];
  }
}

std::uint64_t PositionIndex(const TEdbBoard& board, const TBitBoard64& pos, const TPosMaterial& m) {
  const TSlice& s = m.slice;
  const std::uint64_t G = Binom(board.squares - s.wm - s.bm, s.wk);
  const std::uint64_t H = Binom(board.squares - s.wm - s.bm - s.wk, s.bk);
  std::uint64_t rW, rB;
  KingRanks(board, pos, rW, rB);
  // The men pair selects a block of G*H entries, rW a run of H and rB the entry; G and H are
  // recomputed from the slice rather than read from a shape.
  return ((m.idxW * m.cntB + m.idxB) * G + rW) * H + rB;
}

bool MenOfPair(const TEdbBoard& board, const TSliceShape& shape, std::uint64_t pair,
               std::uint64_t& white_men, std::uint64_t& black_men) {
  // This inverts idxW * cntB + idxB; Black's set is turned back onto the board, the reverse of the
  // turn in PositionMaterial.
  const std::uint64_t iW = pair / shape.cntB, iB = pair % shape.cntB;
  white_men = (*shape.setsW)[iW];
  black_men = Mirrored({(*shape.setsB)[iB], 0, 0}, board.shift).b;
  return (white_men & black_men) == 0;
}

std::uint64_t UnrankKings(std::uint64_t r, int k, const std::uint64_t* free_bits, int n_free) {
  std::uint64_t mask = 0;
  int c = n_free - 1;
  // Greedy unranking: for each king from the highest, it takes the largest c with C(c, i) <= r.
  // With r 24 and k 2 this picks c 7 (C(7,2) = 21), then c 3 for the remaining 3, the squares
  // KingRanks ranked as 24.
  for (int i = k; i >= 1; --i) {
    while (c >= 0 && Binom(c, i) > r) --c;
    // A rank too large for the free squares leaves fewer than k kings placed rather than failing.
    if (c < 0) break;
    r -= Binom(c, i);
    mask |= free_bits[c];
    // Stepping past the chosen c keeps the chosen squares distinct and descending.
    --c;
  }
  return mask;
}

bool PositionOfIndex(const TEdbBoard& board, const TSliceShape& shape, std::uint64_t index,
                     TBitBoard64& pos) {
  if (index >= shape.size) return false;
  const std::uint64_t block = shape.KingBlock();
  // rest / H is White's king rank and rest % H is Black's, as in the index formula.
  const std::uint64_t pair = index / block, rest = index % block;
  std::uint64_t wmen, bmen;
  if (!MenOfPair(board, shape, pair, wmen, bmen)) return false;
  std::uint64_t free_bits[64] = {};
  int n = 0;
  // Free squares are listed in ascending square order, the order in which KingRanks counts.
  for (int s = 1; s <= board.squares; ++s) {
    const std::uint64_t bit = 1ull << board.bit_of[s];
    if (!((wmen | bmen) & bit)) free_bits[n++] = bit;
  }
  const std::uint64_t wk = UnrankKings(rest / shape.H, shape.slice.wk, free_bits, n);
  int m = 0;
  for (int i = 0; i < n; ++i)
    if (!(wk & free_bits[i])) free_bits[m++] = free_bits[i];
  const std::uint64_t bk = UnrankKings(rest % shape.H, shape.slice.bk, free_bits, m);
  pos.w = wmen | wk;
  pos.b = bmen | bk;
  pos.k = wk | bk;
  return true;
}

}  // namespace kelvra

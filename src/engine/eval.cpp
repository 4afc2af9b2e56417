/*
 * Scores positions for the mask search from a parameter set. DeriveEvalTables must run whenever
 * Patt or Param change: it sorts Patt into single-square values and RealPatt, and it folds the
 * square values and the man value into per-byte tables. Evaluate then sums those tables over the
 * bytes of the white men, the black men and the empty squares. On top of that it adds king terms,
 * wing balance and matched multi-square patterns, then applies the squeeze rescale, compression
 * and the clamp. GetStage picks the stage from the piece count.
 */
#include "engine/eval.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdlib>

namespace kelvra {
namespace {

// Diagonals that a king is rewarded for holding (32 and 50 squares).
struct TKingRoads {
  std::uint64_t main;
  std::array<std::uint64_t, 2> double_corner;
  std::array<std::uint64_t, 2> triple;
};
constexpr TKingRoads kRoads32{
    0x41041041041ull, {0x210842108ull, 0x8421084200ull}, {0x20820820800ull, 0x82082082ull}};
constexpr TKingRoads kRoads50{0x41041041041041ull,
                              {0x108421084210ull, 0x4210842108400ull},
                              {0x20820820820800ull, 0x82082082082ull}};

// Left and right wing masks of the side balance.
struct TWings {
  std::uint64_t left, right;
};
constexpr TWings kWingsInternational{0xc718e31c638c7ull, 0x718e31c638c718ull};
constexpr TWings kWingsInternationalExt{0x1c738e71ce39c7ull, 0x71ce39c738e71cull};
constexpr TWings kWingsSpantsiretti{0x18e31c638c7ull, 0xe31c638c718ull};
constexpr TWings kWingsOther{0x18630c618c3ull, 0x618c318630cull};

// King term of one side: kings times the king value, plus the road bonuses.
std::int64_t KingTerm(std::uint64_t kings, int stage, std::uint64_t board_mask, bool short_kings,
                      const TEvalFuncNew& f) {
  if (kings == 0) return 0;
  // The division by 100 comes before the multiplication, so the king value is cut to whole men.
  // Two kings at 250 give 2*250/100*100 = 500; one king at 150 gives 150/100*100 = 100.
  std::int64_t o = std::int64_t{std::popcount(kings)} * f.P(stage, kParamKingValue) / 100 *
                   f.P(stage, kParamManValue);
  // With short kings a king earns only its value and no diagonal bonus.
  if (short_kings) return o;
  // Only the 32- and 50-square masks have diagonal tables; other boards get no road bonus.
  const TKingRoads* roads = board_mask == kMask32   ? &kRoads32
                            : board_mask == kMask50 ? &kRoads50
                                                    : nullptr;
  if (!roads) return o;
  // Each bonus is paid once per diagonal that holds any king, not once per king on it.
  if (kings & roads->main) o += f.P(stage, kParamMainRoad);
  for (std::uint64_t m : roads->double_corner)
    if (kings & m) o += f.P(stage, kParamDoubleRoad);
  for (std::uint64_t m : roads->triple)
    if (kings & m) o += f.P(stage, kParamTripleRoad);
  return o;
}

// Sum of the per-byte table entries for the bytes of a mask.
inline std::int64_t TableSum(const std::array<std::array<std::int16_t, 256>, 8>& t,
                             std::uint64_t mask) {
  std::int64_t sum = 0;
  // Table m covers bits 8m..8m+7 of the mask.
  for (std::size_t m = 0; m < 8; ++m) sum += t[m][(mask >> (8 * m)) & 0xFF];
  return sum;
}

// Balance of one side's pieces over two wings; `favoured_left` says which
// one-piece surplus earns the weight (White's left, Black's right).
std::int64_t Balance(std::uint64_t pieces, const TWings& wings, int weight, bool favoured_left) {
  const int x = std::popcount(pieces & wings.left);
  const int y = std::popcount(pieces & wings.right);
  const int d = std::abs(x - y);
  // A gap of two or more counts against either side: x=5, y=3 gives 2*weight. A gap of one scores
  // only on the favoured wing: with favoured_left, x=4 and y=3 gives weight, while x=3 and y=4
  // gives 0.
  if (d > 1) return std::int64_t{d} * weight;
  if (d == 1 && (favoured_left ? x > y : x < y)) return weight;
  return 0;
}

}  // namespace

void DeriveEvalTables(TEvalFuncNew& f) {
  // Cleared first, so squares whose pattern was removed do not keep an old value.
  f.WhiteFields = {};
  f.BlackFields = {};
  f.ClearFields = {};
  f.RealPatt.clear();
  for (const TPattern& pat : f.Patt) {
    const std::uint64_t all = pat.B.w | pat.B.b | pat.B.k;
    // A one-square pattern goes into the table of the mask that holds its bit, tested in the order
    // w, b, k. A later one for the same square overwrites the earlier one, even with zero values.
    if (std::popcount(all) == 1) {
      const auto bit = static_cast<std::size_t>(std::countr_zero(all));
      TStageSquares& fields = pat.B.w ? f.WhiteFields : pat.B.b ? f.BlackFields : f.ClearFields;
      for (std::size_t s = 0; s < kStages; ++s)
        fields[s][bit] = static_cast<std::int16_t>(pat.value[s]);
    } else if (std::any_of(pat.value.begin(), pat.value.end(), [](auto v) { return v != 0; })) {
      f.RealPatt.push_back(pat);
    }
  }
  f.Size = static_cast<std::int32_t>(f.Patt.size());
  f.RealSize = static_cast<std::int32_t>(f.RealPatt.size());

  // Signed 16-bit sums, as the tables are stored.
  for (std::size_t s = 0; s < kStages; ++s) {
    // The man value is folded into the tables: a white man adds man plus its square value, and a
    // black man adds its square value minus man. Evaluate's sums therefore already hold the
    // material of the men.
    const int man = f.Param[s][kParamManValue];
    for (std::size_t m = 0; m < 8; ++m) {
      for (unsigned v = 0; v < 256; ++v) {
        int w = 0, b = 0, c = 0;
        for (unsigned j = 0; j < 8; ++j) {
          if (!(v & (1u << j))) continue;
          const std::size_t p = 8 * m + j;
          w += man + f.WhiteFields[s][p];
          b += f.BlackFields[s][p] - man;
          c += f.ClearFields[s][p];
        }
        f.w[s][m][v] = static_cast<std::int16_t>(w);
        f.b[s][m][v] = static_cast<std::int16_t>(b);
        f.c[s][m][v] = static_cast<std::int16_t>(c);
      }
    }
  }
}

int GetStage(const TBitBoard64& p, const TEvalFuncNew& f) {
  const int n = std::popcount(p.w | p.b);
  // The first stage whose threshold is at most the count wins. With thresholds 20, 12 and 6, a
  // position with 15 pieces is stage 1 and one with 4 pieces is stage 3.
  for (int s = 0; s < 3; ++s)
    if (n >= f.P(s, kParamStagePieces)) return s;
  return 3;
}

std::int16_t Evaluate(const TBitBoard64& p, int ply, int stage, std::uint8_t type,
                      const TEvalFuncNew& f, std::atomic<std::uint64_t>* nodes) {
  assert(stage >= 0 && stage < kStages);
  assert(HasMaskLayout(type));
  if (nodes) nodes->fetch_add(1, std::memory_order_relaxed);
  // Only White's lack of pieces is tested here. The ply term makes later losses score higher: a
  // loss at ply 3 scores -1998, above one at ply 1 at -2000.
  if (p.w == 0) return static_cast<std::int16_t>(ply + kNoPiecesScore);

  const TGameTypeRule& rule = GameTypeRules[type];
  const auto s = static_cast<std::size_t>(stage);
  // White's king term o is added later and Black's u is subtracted.
  const std::int64_t o = KingTerm(p.w & p.k, stage, rule.BitMask, rule.ShortKings, f);
  const std::int64_t u = KingTerm(p.b & p.k, stage, rule.BitMask, rule.ShortKings, f);

  // Kings are taken out of the men, because the men tables already include the man value and kings
  // are valued by KingTerm.
  const std::uint64_t wm = p.w & ~p.k;
  const std::uint64_t bm = p.b & ~p.k;
  // Restricted to the board mask, so bits outside the board never count as empty squares.
  const std::uint64_t empty = rule.BitMask & ~p.w & ~p.b;
  std::int64_t B = TableSum(f.w[s], wm);
  // C is already negative for material, since the b tables hold BlackFields minus the man value.
  std::int64_t C = TableSum(f.b[s], bm);
  const std::int64_t D = TableSum(f.c[s], empty);

  // Both sides' balance terms are added with the same sign: a weight tuned
  // for White's shape moves Black's term the same way.
  if (const int weight = f.P(stage, kParamSideBalance)) {
    const TWings& wings = type == kInternational  ? kWingsInternational
                          : type == kSpantsiretti ? kWingsSpantsiretti
                                                  : kWingsOther;
    B += Balance(p.w, wings, weight, true);
    C += Balance(p.b, wings, weight, false);
  }
  // The second wing masks exist only for International.
  if (const int weight = f.P(stage, kParamSideBalanceExt); weight && type == kInternational) {
    B += Balance(p.w, kWingsInternationalExt, weight, true);
    C += Balance(p.b, kWingsInternationalExt, weight, false);
  }

  std::int64_t J = 0;
  for (const TPattern& pat : f.RealPatt) {
    const std::int32_t v = pat.value[s];
    // A pattern matches only when each of its w squares holds a white man, each b square holds a
    // black man and each k square is empty; a king never counts as a man here.
    if (v != 0 && (pat.B.w & ~wm) == 0 && (pat.B.b & ~bm) == 0 && (pat.B.k & ~empty) == 0) J += v;
  }
  J += B + C + o + D - u;

  const int man = f.P(stage, kParamManValue);
  // a is the average value of a piece, with the king terms (road bonuses included) counted in. n
  // is not zero, because White has a piece. J is scaled by man/a: with man 100 and ten men and no
  // kings, a is 100 and J is unchanged, and kings worth more shrink J.
  if (f.P(stage, kParamSqueeze) != 0) {
    const int n = std::popcount(p.w | p.b);
    const std::int64_t a =
        (std::int64_t{man} * (std::popcount(wm) + std::popcount(bm)) + o + u) / n;
    J = a != 0 ? J * man / a : 0;
  }
  // C++ % keeps the sign of J, so this cuts toward zero: with mod 10, 137 becomes 130 and -137
  // becomes -130.
  if (const int mod = f.P(stage, kParamCompress)) J -= J % mod;
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(J, -kMaxEvalScore, kMaxEvalScore));
}

}  // namespace kelvra

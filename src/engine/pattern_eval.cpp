/*
 * Builds per-type board geometry for the pattern evaluation, scores positions with it, and moves
 * weights to and from files. MakeGeometry runs once per type under PatternGeometry. Prepare turns
 * the float weights into interleaved 16-bit region entries and 32-bit scalars, which
 * PatternEvaluate reads through SideScore; SideFeatures and PatternScore compute the same terms in
 * floating point. PatternEvaluate needs weights prepared for a type that has a geometry. Encode
 * and Decode share the 32-byte header and a CRC-32 over the weight bytes only.
 */
#include "engine/pattern_eval.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "io/bytes.h"
#include "io/file.h"
#include "rules/game_types.h"

namespace kelvra {
namespace {

// The weight bytes start right after this header, and the checksum at offset 28 covers only them.
constexpr std::size_t kHeaderSize = 32;
constexpr char kMagic[4] = {'K', 'P', 'W', '1'};
// Bound of ordinary scores and base of the no-piece score in PatternEvaluate, which returns ply -
// 2001 when White has no piece.
constexpr int kMaxEvalScore2 = 1300;
constexpr int kLossBase2 = -2001;
// SideScore holds the field values in a fixed array of this size, and MakeGeometry throws when a
// type needs more.
constexpr std::size_t kMaxFields = 32;  // 4-bit fields of the largest board

constexpr std::array<int, 9> kPow3 = {1, 3, 9, 27, 81, 243, 729, 2187, 6561};

// A 4-bit field of own men (low half of the byte) and opposing men (high
// half) as a base-3 number: digit 1 for an own man, 2 for an opposing one;
// bit j of each half is digit j, or digit 3 - j when reversed.
constexpr std::array<std::uint8_t, 256> TernaryOfField(bool reversed) {
  std::array<std::uint8_t, 256> t{};
  // Own and opposing bits of a square are never both set on a board, so each digit is 0..2 and the
  // value is at most 80. For example x = 0x21 (own man on bit 0, opposing man on bit 1) gives 1 +
  // 2*3 = 7, and reversed it gives 27 + 2*9 = 45.
  for (int x = 0; x < 256; ++x)
    for (int j = 0; j < 4; ++j)
      t[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(
          t[static_cast<std::size_t>(x)] + kPow3[static_cast<std::size_t>(reversed ? 3 - j : j)] *
                                               ((x >> j & 1) + 2 * (x >> (j + 4) & 1)));
  return t;
}
// Black's fields are read at mirrored bits, where the square order inside a field runs backwards;
// this is why the reversed table exists.
constexpr auto kTernaryOfField = TernaryOfField(false);
constexpr auto kTernaryOfReversedField = TernaryOfField(true);

// Derives rows, forward steps, regions and the fast field form from the type's rule table. Rows
// are 4 squares wide on 32 squares and 5 wide otherwise, so 32 squares give 8 rows and 50 give 10.
TPatternGeometry MakeGeometry(std::uint8_t type) {
  TPatternGeometry g;
  g.type = type;
  const TGameTypeRule& rule = GameTypeRules[type];
  g.squares = rule.Squares;
  g.per_row = g.squares == 32 ? 4 : 5;
  g.rows = g.squares / g.per_row;
  // Square n (1-based) is the n-th playable cell; White's men move toward
  // higher squares, so row 0 is White's back row.
  std::array<int, 256> square_of_cell{};
  // Numbers the playable cells 1, 2, ... in cell order. Unplayable cells keep 0, which the loops
  // below skip.
  int n = 0;
  for (int c = rule.FirstCell; c <= rule.LastCell; ++c)
    if ((*rule.Cells)[static_cast<std::size_t>(c)])
      square_of_cell[static_cast<std::size_t>(c)] = ++n;
  for (int c = rule.FirstCell; c <= rule.LastCell; ++c) {
    const int s = square_of_cell[static_cast<std::size_t>(c)];
    if (s == 0) continue;
    const int bit = BitOf(s, type);
    g.row_of_bit[static_cast<std::size_t>(bit)] = (s - 1) / g.per_row;
    // A man's forward squares are the playable cells one StepLeft or StepRight away. Targets past
    // LastCell are dropped.
    for (int step : {rule.StepLeft, rule.StepRight}) {
      const int to = c + step;
      if (to > rule.LastCell) continue;
      const int t = square_of_cell[static_cast<std::size_t>(to)];
      if (t != 0) g.ahead[static_cast<std::size_t>(bit)] |= 1ull << BitOf(t, type);
    }
  }
  // Regions: rows r and r + 1, places c .. c + 3 of each row.
  for (int r = 0; r + 1 < g.rows; ++r)
    for (int c = 0; c + 4 <= g.per_row; ++c) {
      // Digits 0..3 are row r and digits 4..7 are row r + 1, which matches the index order of
      // SideFeatures and the lo + 81 * hi split in SideScore. Rows of 4 give one region per row
      // pair (7 on 8 rows); rows of 5 give two, at places 0 and 1 (18 on 10 rows).
      std::array<int, kPatternRegionSquares> region{};
      int k = 0;
      for (int dr = 0; dr < 2; ++dr)
        for (int dc = 0; dc < 4; ++dc)
          region[static_cast<std::size_t>(k++)] = BitOf((r + dr) * g.per_row + c + dc + 1, type);
      g.regions.push_back(region);
      std::array<std::uint8_t, 2> fields{};
      for (int half = 0; half < 2; ++half) {
        const auto bit = static_cast<std::uint8_t>(region[half == 0 ? 0 : 4]);
        // Regions that start a half on the same bit share one field. Each distinct start is stored
        // once, and new starts are appended.
        auto at = std::find(g.field_shifts.begin(), g.field_shifts.end(), bit);
        if (at == g.field_shifts.end()) at = g.field_shifts.insert(at, bit);
        fields[static_cast<std::size_t>(half)] =
            static_cast<std::uint8_t>(at - g.field_shifts.begin());
      }
      g.region_fields.push_back(fields);
      // The fast form reads four bits from each field start, so each half must be four consecutive
      // bits; any other layout throws.
      for (int j = 0; j < kPatternRegionSquares; ++j)
        if (region[static_cast<std::size_t>(j)] !=
            region[j < 4 ? 0 : 4] + (j & 3))  // the layouts keep a row's squares together
          throw std::logic_error("pattern region squares are not consecutive bits");
    }
  if (g.field_shifts.size() > kMaxFields) throw std::logic_error("too many pattern fields");
  for (int s = 1; s <= g.squares; ++s)
    g.row_masks[static_cast<std::size_t>((s - 1) / g.per_row)] |= 1ull << BitOf(s, type);
  // Mirroring takes bit i to bit 63 - shift - i (see Mirrored).
  const unsigned mirror = 63 - rule.MirrorShift;
  // A field at bits b..b+3 mirrors to mirror-b-3..mirror-b, so Black's field starts at the lowest
  // mirrored bit and its digits run in reverse. Example: MirrorShift 0 and b = 5 give a start of
  // 55.
  for (std::uint8_t b : g.field_shifts)
    g.black_field_shifts.push_back(static_cast<std::uint8_t>(mirror - b - 3));
  for (int r = 0; r < g.rows; ++r) {
    const auto rr = static_cast<std::size_t>(r);
    // Each round clears the lowest set bit and sets its mirrored bit under the same row index.
    // Black's rows therefore count from the other edge.
    for (std::uint64_t m = g.row_masks[rr]; m; m &= m - 1)
      g.black_row_masks[rr] |= 1ull << (mirror - static_cast<unsigned>(std::countr_zero(m)));
  }
  return g;
}

// Returns hi when lo > hi.
int Clamp(int v, int lo, int hi) {
  return std::min(std::max(v, lo), hi);
}

}  // namespace

// The first call for a valid type builds the geometry of every type exactly once, even when
// several threads call it. The returned pointer stays valid for the rest of the run.
const TPatternGeometry* PatternGeometry(std::uint8_t type) {
  if (!HasMaskLayout(type)) return nullptr;
  static std::once_flag once;
  // Indexed by type code. Slot 0 and any type without a mask layout keep the default geometry.
  static std::array<TPatternGeometry, kGameTypeCount + 1> geometries;
  std::call_once(once, [] {
    for (std::uint8_t t = 1; t <= kGameTypeCount; ++t)
      if (HasMaskLayout(t)) geometries[t] = MakeGeometry(t);
  });
  return &geometries[type];
}

// Reads the position with White as the side, and men exclude kings. Square j of a region counts
// 3^j, so an own man on square 0 and an opposing man on square 1 give index 1 + 2*3 = 7.
void SideFeatures(const TPatternGeometry& g, const TBitBoard64& p, TSideFeatures& out) {
  const std::uint64_t own = p.w & ~p.k, other = p.b & ~p.k;
  const std::uint64_t empty = GameTypeRules[g.type].BitMask & ~(p.w | p.b);
  out.entries.clear();
  for (int r = 0; r < g.Regions(); ++r) {
    int index = 0;
    const auto& region = g.regions[static_cast<std::size_t>(r)];
    for (int j = 0; j < kPatternRegionSquares; ++j) {
      const std::uint64_t bit = 1ull << region[static_cast<std::size_t>(j)];
      index += kPow3[static_cast<std::size_t>(j)] * ((own & bit) ? 1 : (other & bit) ? 2 : 0);
    }
    // Each entry indexes one phase's weights; PatternScore adds the phase offset.
    out.entries.push_back(r * kPatternRegionEntries + index);
  }
  // Tempo sums the rows of the men, and mobility counts the empty squares ahead of them. Kings
  // count in neither.
  int tempo = 0, mobility = 0;
  for (std::uint64_t m = own; m; m &= m - 1) {
    const auto bit = static_cast<std::size_t>(std::countr_zero(m));
    tempo += g.row_of_bit[bit];
    mobility += std::popcount(g.ahead[bit] & empty);
  }
  // Tempo is divided by the row count here. SideScore instead multiplies the other terms by rows
  // so that it stays integer.
  out.scalars = {static_cast<float>(std::popcount(own)),
                 static_cast<float>(std::popcount(p.w & p.k)), static_cast<float>(tempo) / g.rows,
                 static_cast<float>(mobility)};
}

// The start counts are 24, 30 and 40 pieces for 32 squares, 40 squares and any other count. For
// example 12 pieces on 32 squares give 0.5, and more pieces than the start give 1.
float OpeningShare(const TPatternGeometry& g, const TBitBoard64& p) {
  const int start = g.squares == 32 ? 24 : (g.squares == 40 ? 30 : 40);
  return std::min(1.0f, static_cast<float>(std::popcount(p.w | p.b)) / static_cast<float>(start));
}

// When the type has no geometry or w has the wrong length, region_fixed stays empty and
// scalar_fixed stays zero.
void TPatternWeights::Prepare() {
  region_fixed.clear();
  scalar_fixed = {};
  const TPatternGeometry* g = PatternGeometry(type);
  if (!g || w.size() != static_cast<std::size_t>(g->Weights())) return;
  const std::size_t per_phase = static_cast<std::size_t>(g->PhaseWeights());
  const std::size_t entries = static_cast<std::size_t>(g->Regions() * kPatternRegionEntries);
  region_fixed.resize(2 * entries);
  for (std::size_t ph = 0; ph < kPatternPhases; ++ph) {
    // Entry e of phase ph lands at 2e + ph, so both phases sit side by side. The clamp keeps 2047
    // * 16 = 32752 within int16. Example: 12.3 becomes round(196.8) = 197.
    for (std::size_t e = 0; e < entries; ++e)
      region_fixed[2 * e + ph] = static_cast<std::int16_t>(
          std::lround(std::clamp(w[ph * per_phase + e], -2047.0f, 2047.0f) * 16.0f));
    for (std::size_t k = 0; k < kPatternScalars; ++k)
      scalar_fixed[ph * kPatternScalars + k] = static_cast<std::int32_t>(
          std::lround(std::clamp(w[ph * per_phase + entries + k], -1e6f, 1e6f) * 16.0f));
  }
}

// Without a geometry, only type is set and w stays empty.
TPatternWeights InitialPatternWeights(std::uint8_t type) {
  TPatternWeights weights;
  weights.type = type;
  const TPatternGeometry* g = PatternGeometry(type);
  if (!g) return weights;
  weights.w.assign(static_cast<std::size_t>(g->Weights()), 0.0f);
  for (int ph = 0; ph < kPatternPhases; ++ph) {
    const std::size_t base =
        static_cast<std::size_t>(ph * g->PhaseWeights() + g->Regions() * kPatternRegionEntries);
    // Offsets 0 and 1 after the region entries are the men and kings scalars.
    weights.w[base + 0] = 100.0f;
    weights.w[base + 1] = 300.0f;
  }
  weights.Prepare();
  return weights;
}

// Side 0 is the position itself. Side 1 is the mirrored position, scored with the same weights and
// subtracted. The phases are then blended by OpeningShare.
double PatternScore(const TPatternGeometry& g, std::span<const float> w, const TBitBoard64& p) {
  TSideFeatures f;
  double phase_score[kPatternPhases] = {};
  const int per_phase = g.PhaseWeights();
  const int scalar_base = g.Regions() * kPatternRegionEntries;
  for (int side = 0; side < 2; ++side) {
    const double sign = side == 0 ? 1.0 : -1.0;
    SideFeatures(g, side == 0 ? p : Mirrored(p, GameTypeRules[g.type].MirrorShift), f);
    for (int ph = 0; ph < kPatternPhases; ++ph) {
      const float* pw = w.data() + ph * per_phase;
      double s = 0;
      for (int e : f.entries) s += pw[e];
      for (int k = 0; k < kPatternScalars; ++k) s += pw[scalar_base + k] * f.scalars[k];
      phase_score[ph] += sign * s;
    }
  }
  const double open = OpeningShare(g, p);
  return open * phase_score[0] + (1 - open) * phase_score[1];
}

namespace {

// One side's region and scalar sums, both phases, scaled by the rows so that
// the tempo term (a mean row) stays exact. Each side is scored as White: its
// own men, the opposing men, its fields and rows.
template <bool kWhite>
void SideScore(const TPatternGeometry& g, const TPatternWeights& weights, const TBitBoard64& p,
               std::uint64_t empty, std::int64_t (&phase_score)[kPatternPhases]) {
  const std::uint64_t own = (kWhite ? p.w : p.b) & ~p.k;
  const std::uint64_t other = (kWhite ? p.b : p.w) & ~p.k;
  const std::uint8_t* shifts = kWhite ? g.field_shifts.data() : g.black_field_shifts.data();
  const auto& ternary = kWhite ? kTernaryOfField : kTernaryOfReversedField;
  const std::size_t fields = g.field_shifts.size();
  std::array<int, kMaxFields> field{};
  // Each field's own nibble and opposing nibble form one byte, which the ternary table turns into
  // the base-3 value of four squares.
  for (std::size_t f = 0; f < fields; ++f) {
    const unsigned b = shifts[f];
    field[f] = ternary[((own >> b) & 15) | (((other >> b) & 15) << 4)];
  }
  const std::int16_t* w = weights.region_fixed.data();
  std::int64_t s[kPatternPhases] = {};
  const int regions = g.Regions();
  for (int r = 0; r < regions; ++r) {
    const auto [lo, hi] = g.region_fields[static_cast<std::size_t>(r)];
    // lo holds digits 0..3 and hi holds digits 4..7 (81 = 3^4). The factor 2 steps over the
    // interleaved phase pairs.
    const std::int16_t* e = w + 2 * (r * kPatternRegionEntries + field[lo] + 81 * field[hi]);
    s[0] += e[0];
    s[1] += e[1];
  }
  const auto& rows = kWhite ? g.row_masks : g.black_row_masks;
  int tempo = 0;
  // Row 0 would add nothing, so the loop starts at 1.
  for (int row = 1; row < g.rows; ++row)
    tempo += row * std::popcount(own & rows[static_cast<std::size_t>(row)]);
  // A man steps forward by 5 or 6 bits (White up, Black down); ghost and
  // off-board bits are never empty.
  const int mobility = kWhite
                           ? std::popcount((own << 5) & empty) + std::popcount((own << 6) & empty)
                           : std::popcount((own >> 5) & empty) + std::popcount((own >> 6) & empty);
  const int men = std::popcount(own), kings = std::popcount((kWhite ? p.w : p.b) & p.k);
  for (int ph = 0; ph < kPatternPhases; ++ph) {
    const std::int32_t* sw = weights.scalar_fixed.data() + ph * kPatternScalars;
    // Every term except tempo is multiplied by rows, and tempo here is undivided. The result is
    // therefore rows times the floating score, in sixteenths.
    const std::int64_t v = (s[ph] + std::int64_t{sw[0]} * men + std::int64_t{sw[1]} * kings +
                            std::int64_t{sw[3]} * mobility) *
                               g.rows +
                           std::int64_t{sw[2]} * tempo;
    phase_score[ph] += kWhite ? v : -v;
  }
}

}  // namespace

int PatternEvaluate(const TPatternWeights& weights, const TBitBoard64& p, int ply) {
  if (p.w == 0) return ply + kLossBase2;
  const TPatternGeometry& g = *PatternGeometry(weights.type);
  const std::uint64_t empty = GameTypeRules[g.type].BitMask & ~(p.w | p.b);
  std::int64_t phase_score[kPatternPhases] = {};
  SideScore<true>(g, weights, p, empty, phase_score);
  SideScore<false>(g, weights, p, empty, phase_score);
  // The opening share is pieces / start, kept as a fraction.
  const int start = g.squares == 32 ? 24 : (g.squares == 40 ? 30 : 40);
  const int open = std::min(start, std::popcount(p.w | p.b));
  // Dividing by start * 16 * rows removes the fraction, the fixed-point scale and the row factor;
  // on 32 squares that is 24 * 16 * 8 = 3072. The division truncates toward zero.
  const std::int64_t blended = (open * phase_score[0] + (start - open) * phase_score[1]) /
                               (std::int64_t{start} * 16 * g.rows);
  // The first clamp keeps the 64-bit value within int range before the cast. The second applies
  // the evaluation bound.
  return Clamp(static_cast<int>(std::clamp<std::int64_t>(blended, -100000, 100000)),
               -kMaxEvalScore2, kMaxEvalScore2);
}

// The reflected CRC-32 with polynomial 0xEDB88320 and all-ones start and final values, as in zlib.
// The table is built on the first call.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::uint8_t b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Writes w as it stands. A type without a geometry gets 0 regions, and DecodePatternWeights
// refuses such a file.
std::vector<std::uint8_t> EncodePatternWeights(const TPatternWeights& weights) {
  const TPatternGeometry* g = PatternGeometry(weights.type);
  const std::size_t n = weights.w.size();
  std::vector<std::uint8_t> out(kHeaderSize + 4 * n);
  std::uint8_t* h = out.data();
  std::memcpy(h, kMagic, 4);
  io::PutLE16(h + 4, kPatternVersion);
  h[6] = weights.type;
  h[7] = kPatternLayout;
  io::PutLE32(h + 8, static_cast<std::uint32_t>(g ? g->Regions() : 0));
  io::PutLE32(h + 12, kPatternRegionEntries);
  io::PutLE32(h + 16, kPatternScalars);
  io::PutLE32(h + 20, kPatternPhases);
  io::PutLE32(h + 24, static_cast<std::uint32_t>(n));
  for (std::size_t i = 0; i < n; ++i)
    io::PutLE32(out.data() + kHeaderSize + 4 * i, std::bit_cast<std::uint32_t>(weights.w[i]));
  // Computed only after the weights are in place, over the weight bytes alone.
  io::PutLE32(h + 28, Crc32(std::span(out).subspan(kHeaderSize)));
  return out;
}

std::string DecodePatternWeights(std::span<const std::uint8_t> bytes, std::uint8_t type,
                                 TPatternWeights& out) {
  const TPatternGeometry* g = PatternGeometry(type);
  if (!g) return "the type has no 64-bit board form";
  if (bytes.size() < kHeaderSize) return "shorter than its header";
  const std::uint8_t* h = bytes.data();
  if (std::memcmp(h, kMagic, 4) != 0) return "not a weights file";
  if (io::GetLE16(h + 4) != kPatternVersion)
    return "version " + std::to_string(io::GetLE16(h + 4)) + " (this program reads version " +
           std::to_string(kPatternVersion) + ")";
  if (h[6] != type)
    return std::string("weights of another game type (") +
           (IsValidGameType(h[6]) ? std::string(GameTypeName[h[6]]) : "unknown") + ")";
  if (h[7] != kPatternLayout || io::GetLE32(h + 8) != static_cast<std::uint32_t>(g->Regions()) ||
      io::GetLE32(h + 12) != kPatternRegionEntries || io::GetLE32(h + 16) != kPatternScalars ||
      io::GetLE32(h + 20) != kPatternPhases ||
      io::GetLE32(h + 24) != static_cast<std::uint32_t>(g->Weights()))
    return "another feature layout";
  const std::size_t n = static_cast<std::size_t>(g->Weights());
  if (bytes.size() != kHeaderSize + 4 * n)
    return bytes.size() < kHeaderSize + 4 * n ? "truncated" : "longer than its weights";
  if (Crc32(bytes.subspan(kHeaderSize)) != io::GetLE32(h + 28)) return "checksum mismatch";
  // Builds into a local copy, so out keeps its old value whenever the bytes are refused.
  TPatternWeights w;
  w.type = type;
  w.w.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    w.w[i] = std::bit_cast<float>(io::GetLE32(h + kHeaderSize + 4 * i));
    // Each value must be finite and within 1e6, the same limit Prepare clamps scalars to.
    if (!std::isfinite(w.w[i]) || std::fabs(w.w[i]) > 1e6f) return "a weight out of range";
  }
  w.Prepare();
  out = std::move(w);
  return {};
}

std::string ReadPatternWeights(const std::filesystem::path& file, std::uint8_t type,
                               TPatternWeights& out) {
  std::string bytes;
  const io::Status st = io::ReadFile(file, bytes, 64u << 20);
  if (!st.ok()) return st.Message();
  const std::string error = DecodePatternWeights(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), type, out);
  // Read errors come back as io reports them; decode errors are prefixed with the path.
  return error.empty() ? error : file.string() + ": " + error;
}

bool WritePatternWeights(const std::filesystem::path& file, const TPatternWeights& weights,
                         std::string& error) {
  const std::vector<std::uint8_t> bytes = EncodePatternWeights(weights);
  const io::Status st = io::WriteFileAtomic(
      file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  // error is left untouched on success.
  if (!st.ok()) error = st.Message();
  return st.ok();
}

std::filesystem::path PatternWeightsFile(const std::filesystem::path& program_folder,
                                         std::uint8_t type) {
  // type must be valid, because GameTypeName is indexed directly.
  return program_folder / "Weights" / (std::string(GameTypeName[type]) + ".kpw");
}

}  // namespace kelvra

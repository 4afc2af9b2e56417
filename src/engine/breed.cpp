#include "engine/breed.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <map>
#include <utility>

namespace kelvra {
namespace {

// Additions saturate instead of wrapping, so repeated mutation of an extreme
// value cannot flip its sign.
template <typename T>
T SaturatedAdd(T value, std::int64_t delta) {
  return static_cast<T>(std::clamp<std::int64_t>(
      std::int64_t{value} + delta, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

template <typename T>
T Average(T x, T y) {
  return static_cast<T>((std::int64_t{x} + y) / 2);
}

void MutatePatternValue(std::int32_t& v, bool strong, TBreedRandom& r) {
  if (strong) {
    if (r.OneIn(10)) v = SaturatedAdd(v, r.Between(-2, 2));
    if (r.OneIn(20)) v = SaturatedAdd(v, r.Between(-5, 5));
    if (r.OneIn(300)) v = 0;
    if (r.OneIn(100)) v = SaturatedAdd(v, r.Between(-15, 15));
  } else {
    if (r.OneIn(30)) v = SaturatedAdd(v, r.Between(-2, 2));
    if (r.OneIn(60)) v = SaturatedAdd(v, r.Between(-5, 5));
    if (r.OneIn(300)) v = 0;
    if (r.OneIn(300)) v = SaturatedAdd(v, r.Between(-15, 15));
  }
}

void MutateParam(std::int16_t& v, TBreedRandom& r) {
  if (r.OneIn(20)) v = SaturatedAdd(v, r.Between(-2, 2));
  if (r.OneIn(50)) v = SaturatedAdd(v, r.Between(-15, 15));
  if (r.OneIn(200)) v = SaturatedAdd(v, r.Between(-50, 50));
}

// Mutates parameters 0..17 of stage t; 18..63 never change.
void MutateParams(std::array<std::array<std::int16_t, kParamCount>, kStages>& param, int t,
                  bool mutate_static, bool mutate_dynamic, TBreedRandom& r) {
  auto& p = param[static_cast<std::size_t>(t)];
  for (int i = 0; i <= kParamTripleRoad; ++i) {
    std::int16_t& v = p[static_cast<std::size_t>(i)];
    switch (i) {
      case kParamManValue:
      case kParamKingValue:
      case kParamSideBalance:
      case kParamSideBalanceExt:
      case kParamCompress:
      case kParamMainRoad:
      case kParamDoubleRoad:
      case kParamTripleRoad:
        if (mutate_static) MutateParam(v, r);
        break;
      case kParamRangeAlphaSelf:
      case kParamRangeAlphaOpp:
      case kParamRangeBetaSelf:
      case kParamRangeBetaOpp:
        if (mutate_dynamic) MutateParam(v, r);
        break;
      case kParamExtendSelf:
      case kParamReduceAlpha:
      case kParamReduceBeta:
      case kParamExtendOpp:
        if (mutate_dynamic && r.OneIn(100)) v = SaturatedAdd(v, r.Between(0, 33));
        break;
      case kParamSqueeze:
        if (mutate_static && r.OneIn(100)) v = 0;
        break;
      case kParamStagePieces:
        if (!mutate_static) break;
        if (r.OneIn(20)) v = SaturatedAdd(v, r.Between(-1, 1));
        if (r.OneIn(100)) v = SaturatedAdd(v, r.Between(-5, 5));
        // Keep the thresholds strictly decreasing from stage to stage.
        if (t > 0) v = std::min(v, SaturatedAdd(param[static_cast<std::size_t>(t - 1)][9], -1));
        if (t <= 2) v = std::max(v, SaturatedAdd(param[static_cast<std::size_t>(t + 1)][9], 1));
        break;
      default:
        break;
    }
  }
}

}  // namespace

void BreedParams(const TEvalFuncNew& a, const TEvalFuncNew& b, TEvalFuncNew& c, int stage,
                 bool mutate_static, bool mutate_dynamic, TBreedRandom& random) {
  assert(stage >= 0 && stage <= kBreedAllStages);
  // Built aside first: c may be one of the parents.
  std::vector<TPattern> patt = a.Patt;
  patt.reserve(a.Patt.size() + b.Patt.size());
  using Key = std::array<std::uint64_t, 3>;
  std::map<Key, std::size_t> first;  // masks -> first pattern of the child holding them
  for (std::size_t i = 0; i < patt.size(); ++i)
    first.emplace(Key{patt[i].B.w, patt[i].B.b, patt[i].B.k}, i);
  for (const TPattern& pb : b.Patt) {
    const int d = random.Below(3);
    const auto [it, added] = first.emplace(Key{pb.B.w, pb.B.b, pb.B.k}, patt.size());
    if (added) {
      patt.push_back(pb);
      continue;
    }
    TPattern& pc = patt[it->second];
    for (std::size_t s = 0; s < kStages; ++s) {
      if (d == 0) pc.value[s] = pb.value[s];
      if (d == 1) pc.value[s] = Average(pc.value[s], pb.value[s]);
    }
  }

  auto param = a.Param;
  for (std::size_t i = 0; i < kParamCount; ++i) {
    for (std::size_t s = 0; s < kStages; ++s) {
      const int d = random.Below(3);
      if (d == 1) param[s][i] = b.Param[s][i];
      if (d == 2) param[s][i] = Average(a.Param[s][i], b.Param[s][i]);
    }
  }

  const int t = stage == kBreedAllStages ? random.Below(kStages) : stage;
  if (mutate_static) {
    const bool strong = random.OneIn(10);
    for (TPattern& pat : patt)
      MutatePatternValue(pat.value[static_cast<std::size_t>(t)], strong, random);
  }
  MutateParams(param, t, mutate_static, mutate_dynamic, random);

  c.Name.clear();
  c.Patt = std::move(patt);
  c.Param = param;
  DeriveEvalTables(c);
}

}  // namespace kelvra

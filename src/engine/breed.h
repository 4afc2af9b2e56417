#pragma once

// Breeding of parameter sets for the tuning tools: a child takes its patterns
// and parameters from two parents and is then mutated at random in one stage.

#include <cstdint>
#include <random>

#include "engine/eval.h"

namespace kelvra {

// Uniform draws for breeding. Seeded explicitly, so a run can be repeated.
class TBreedRandom {
 public:
  explicit TBreedRandom(std::uint64_t seed) : gen_(seed) {}
  // A draw from 0..n-1 (n > 0).
  int Below(int n) { return static_cast<int>(gen_() % static_cast<std::uint64_t>(n)); }
  // A draw from lo..hi.
  int Between(int lo, int hi) { return lo + Below(hi - lo + 1); }
  // True with a chance of 1 in n.
  bool OneIn(int n) { return Below(n) == 0; }

 private:
  std::mt19937_64 gen_;
};

// Stage argument of BreedParams that mutates one stage chosen at random.
inline constexpr int kBreedAllStages = 4;

// Makes child c from parents a and b: every pattern of a, then those of b
// (a pattern both have gets b's value, the average or a's value, one choice per
// pattern), each parameter from a, b or their average; then mutates stage
// `stage` (0..3, or kBreedAllStages for a random one): pattern values and the
// evaluation parameters when mutate_static is set, the margins and condition
// codes of the reduced searches when mutate_dynamic is set. c may be a or b.
void BreedParams(const TEvalFuncNew& a, const TEvalFuncNew& b, TEvalFuncNew& c, int stage,
                 bool mutate_static, bool mutate_dynamic, TBreedRandom& random);

}  // namespace kelvra

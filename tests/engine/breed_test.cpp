/*
 * Checks BreedParams, which builds a child parameter set from two parents using a seeded
 * TBreedRandom. The Parents fixture gives A 40 patterns and B 40 patterns, and only the even ones
 * share masks with A's. It also makes every parameter differ between the parents while keeping the
 * stage thresholds equal. The tests require every child value to be A's, B's or their truncated
 * average when mutation is off. They also require the same seed to give the same child even when
 * the child object is also parent A. With mutation on, only the chosen stage and allowed parameter
 * indices may change, and the thresholds must stay strictly decreasing.
 */
#include "engine/breed.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace kelvra {
namespace {

// Two parents that share some patterns and differ in every parameter.
struct Parents {
  std::unique_ptr<TEvalFuncNew> a = std::make_unique<TEvalFuncNew>();
  std::unique_ptr<TEvalFuncNew> b = std::make_unique<TEvalFuncNew>();
  Parents() {
    a->Name = "A";
    b->Name = "B";
    for (int i = 0; i < 40; ++i) {
      // Pattern i has white bit i and black bit 63, with stage values {10i, 11, -12, 13}. Pattern
      // 3 therefore holds {30, 11, -12, 13}.
      a->Patt.push_back(TPattern{{1ull << i, 1ull << 63, 0}, {10 * i, 11, -12, 13}});
      // At even i, B repeats A's masks with other values, so those 20 patterns are matched by
      // mask. At odd i, B's black bit is 62, so B adds 20 patterns of its own and the child ends
      // with 40 + 20 = 60.
      if (i % 2 == 0)  // shared masks
        b->Patt.push_back(TPattern{{1ull << i, 1ull << 63, 0}, {-10 * i + 1, 31, 8, -7}});
      else
        b->Patt.push_back(TPattern{{1ull << i, 1ull << 62, 0}, {5, 5, 5, 5}});
    }
    for (std::size_t s = 0; s < 4; ++s)
      for (std::size_t i = 0; i < kParamCount; ++i) {
        // A's values are all positive and B's all negative, so the parents differ at every index.
        // At stage 1, index 2, A has 107 and B has -52, and the truncated average is 55 / 2 = 27.
        a->Param[s][i] = static_cast<std::int16_t>(100 + 3 * i + s);
        b->Param[s][i] = static_cast<std::int16_t>(-50 - static_cast<int>(i));
      }
    // Stage thresholds: identical in both, so the child's are known.
    for (auto* f : {a.get(), b.get()}) {
      // These assignments run after the loop, so both parents hold thresholds 20 > 12 > 11 > 0.
      // Any mix of them, including their average, gives these same values.
      f->Param[0][kParamStagePieces] = 20;
      f->Param[1][kParamStagePieces] = 12;
      f->Param[2][kParamStagePieces] = 11;
      f->Param[3][kParamStagePieces] = 0;
      // Runs after patterns and parameters are final, so the derived fields such as Size and
      // RealSize describe this data.
      DeriveEvalTables(*f);
    }
  }
};

// Accepts v if it equals either parent's value or their average computed with C++ integer
// division. For x = 107 and y = -52, only 107, -52 or 27 pass.
bool InheritedValue(std::int64_t v, std::int64_t x, std::int64_t y) {
  return v == x || v == y || v == (x + y) / 2;
}

TEST(BreedParams, WithoutMutationEveryValueComesFromTheParents) {
  const Parents p;
  auto c = std::make_unique<TEvalFuncNew>();
  std::set<int> choices;
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    TBreedRandom random(seed);
    // Stage argument 1 with both mutation flags false, so nothing may be mutated.
    BreedParams(*p.a, *p.b, *c, 1, false, false, random);
    EXPECT_EQ(c->Name, "");
    // A's 40 patterns in order, then B's 20 patterns with new masks.
    ASSERT_EQ(c->Size, 60);
    for (int i = 0; i < 40; ++i) {
      const TPattern& pc = c->Patt[static_cast<std::size_t>(i)];
      const TPattern& pa = p.a->Patt[static_cast<std::size_t>(i)];
      ASSERT_EQ(pc.B, pa.B);
      if (i % 2) {
        EXPECT_EQ(pc.value, pa.value);
        continue;
      }
      // Shared: one choice (B's, the average or A's) for all four stages.
      const TPattern& pb = p.b->Patt[static_cast<std::size_t>(i)];
      int choice = -1;
      // d = 0 stands for B's values, 1 for the average and 2 for A's. One choice must hold across
      // all four stages of a pattern, and a later match overwrites an earlier one.
      for (int d = 0; d < 3; ++d) {
        bool all = true;
        for (std::size_t s = 0; s < 4; ++s) {
          const std::int32_t expected = d == 0   ? pb.value[s]
                                        : d == 1 ? (pa.value[s] + pb.value[s]) / 2
                                                 : pa.value[s];
          all &= pc.value[s] == expected;
        }
        if (all) choice = d;
      }
      EXPECT_NE(choice, -1) << "pattern " << i << " seed " << seed;
      choices.insert(choice);
    }
    // B's own patterns come after A's 40, in B's order, from B's odd indices 2i + 1.
    for (int i = 0; i < 20; ++i)
      EXPECT_EQ(c->Patt[static_cast<std::size_t>(40 + i)],
                p.b->Patt[static_cast<std::size_t>(2 * i + 1)]);
    for (std::size_t s = 0; s < 4; ++s)
      for (std::size_t i = 0; i < kParamCount; ++i)
        EXPECT_TRUE(InheritedValue(c->Param[s][i], p.a->Param[s][i], p.b->Param[s][i]))
            << "stage " << s << " index " << i;
    // Each of the 60 patterns covers two squares and has nonzero values, so all of them must
    // appear in RealSize.
    EXPECT_EQ(c->RealSize, 60);  // tables derived
  }
  // Over 20 seeds, each of the three choices must occur at least once.
  EXPECT_EQ(choices.size(), 3u);
}

TEST(BreedParams, SameSeedSameChildAndTheChildMayBeAParent) {
  const Parents p;
  auto c1 = std::make_unique<TEvalFuncNew>();
  TBreedRandom r1(42);
  BreedParams(*p.a, *p.b, *c1, kBreedAllStages, true, true, r1);

  auto a_copy = std::make_unique<TEvalFuncNew>(*p.a);
  TBreedRandom r2(42);
  // The same object is parent A and the output here. It must end up equal to c1, which was built
  // into separate storage from the same seed.
  BreedParams(*a_copy, *p.b, *a_copy, kBreedAllStages, true, true, r2);
  EXPECT_EQ(a_copy->Patt, c1->Patt);
  EXPECT_EQ(a_copy->Param, c1->Param);
  EXPECT_EQ(a_copy->w, c1->w);

  auto c3 = std::make_unique<TEvalFuncNew>();
  TBreedRandom r3(43);
  BreedParams(*p.a, *p.b, *c3, kBreedAllStages, true, true, r3);
  // Seed 43 must give a different child from seed 42 in its patterns or its parameters.
  EXPECT_TRUE(c3->Patt != c1->Patt || c3->Param != c1->Param);
}

TEST(BreedParams, MutationTouchesOnlyTheChosenStageAndTuningParameters) {
  const Parents p;
  auto c = std::make_unique<TEvalFuncNew>();
  for (const auto& [stat, dyn] :
       {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
    int mutated_patterns = 0, mutated_params = 0;
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
      TBreedRandom random(seed);
      // The mutated stage t cycles through 0 to 3 with the seed.
      const int t = static_cast<int>(seed % 4);
      BreedParams(*p.a, *p.b, *c, t, stat, dyn, random);
      ASSERT_EQ(c->Size, 60);
      for (std::size_t i = 0; i < 60; ++i) {
        // For B-only patterns and odd i below 40, pa and pb are the same pattern. InheritedValue
        // then reduces to plain equality, because the average of x and x is x.
        const TPattern& pa = i < 40 ? p.a->Patt[i] : p.b->Patt[2 * (i - 40) + 1];
        const TPattern& pb = i < 40 && i % 2 == 0 ? p.b->Patt[i] : pa;
        for (std::size_t s = 0; s < 4; ++s) {
          if (InheritedValue(c->Patt[i].value[s], pa.value[s], pb.value[s])) continue;
          // A pattern value may leave the parents' range only when static mutation is on, and only
          // in stage t.
          EXPECT_TRUE(stat && static_cast<int>(s) == t) << "pattern " << i << " stage " << s;
          ++mutated_patterns;
        }
      }
      for (std::size_t s = 0; s < 4; ++s)
        for (std::size_t i = 0; i < kParamCount; ++i) {
          // The thresholds are skipped here and checked for order below.
          if (i == kParamStagePieces) continue;
          if (InheritedValue(c->Param[s][i], p.a->Param[s][i], p.b->Param[s][i])) continue;
          ++mutated_params;
          EXPECT_EQ(static_cast<int>(s), t) << "index " << i;
          // A mutated parameter must have index 17 or less. Indices 2 to 8 and kParamExtendOpp
          // need the dynamic flag, and every other index needs the static one.
          EXPECT_LE(i, 17u) << "parameters from 18 on never change";
          const bool dynamic_index = (i >= 2 && i <= 8) || i == kParamExtendOpp;
          EXPECT_TRUE(dynamic_index ? dyn : stat) << "index " << i;
        }
      // Stage thresholds stay strictly decreasing: 20 > t1 > t2 > 0.
      const auto& q = c->Param;
      EXPECT_GT(q[0][kParamStagePieces], q[1][kParamStagePieces]) << "seed " << seed;
      EXPECT_GT(q[1][kParamStagePieces], q[2][kParamStagePieces]) << "seed " << seed;
      EXPECT_GT(q[2][kParamStagePieces], q[3][kParamStagePieces]) << "seed " << seed;
    }
    // Over 300 seeds, patterns change exactly when stat is set, while parameters change in every
    // flag combination.
    EXPECT_EQ(mutated_patterns > 0, stat);
    EXPECT_GT(mutated_params, 0);
  }
}

}  // namespace
}  // namespace kelvra

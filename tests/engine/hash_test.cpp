/*
 * Checks the hash table: how a size in megabytes becomes a slot count, how a position's bytes
 * become a slot index, and how stores, updates and probes behave with and without Replace. It also
 * checks that threads storing and probing at the same time never see a half-written record.
 * Records come from Rec or from RecordOf, whose fields all follow from the position, so a probed
 * record can be checked field by field. Each test builds its own table; the threaded tests share
 * one table and empty it with HashClear between rounds.
 */
#include "engine/hash.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstdint>
#include <thread>
#include <vector>

#include "hash_test_util.h"

namespace kelvra {
namespace {

using testing::Colliding;
using testing::PositionOf;
using testing::RecordOf;

// The narrowing casts mean callers must pass values that fit the record's fields. bestmove2 and
// used are left as a default THashRec64 holds them.
THashRec64 Rec(const TBitBoard64& pos, int depth, int minval, int maxval, int bestmove = 0) {
  THashRec64 r;
  r.pos = pos;
  r.depth = static_cast<std::uint8_t>(depth);
  r.minval = static_cast<std::int16_t>(minval);
  r.maxval = static_cast<std::int16_t>(maxval);
  r.bestmove = static_cast<std::uint8_t>(bestmove);
  return r;
}

TEST(HashSize, SlotsForMegabytes) {
  struct Case {
    std::int64_t megabytes;
    std::int32_t slots;
  };
  // The expected counts fit 32768 slots per megabyte, rounded up to a power of two (7 MB gives
  // 229376, so 262144). Zero or negative sizes give one slot, and a huge size is capped at 1 << 30
  // slots.
  for (const Case& c : {Case{1, 32768}, Case{7, 262144}, Case{128, 4194304}, Case{2048, 67108864},
                        Case{0, 1}, Case{-5, 1}, Case{1 << 30, 1 << 30}})
    EXPECT_EQ(HashSlotsForMegabytes(c.megabytes), c.slots) << c.megabytes << " MB";
}

TEST(HashSize, ResizeGivesAnEmptyTableWithKeysBelowTheSlotCount) {
  THash table(1024, false, 7);
  HashStore(table, Rec(PositionOf(1), 3, 0, 0));
  ASSERT_TRUE(HashResize(table, 1));
  EXPECT_EQ(table.MaxSize(), 32768);
  EXPECT_EQ(table.CurSize(), 0);
  THashRec64 out;
  EXPECT_FALSE(HashProbe(table, PositionOf(1), out));
  // Each key must lie below the new slot count. The index is an XOR of keys, so with a
  // power-of-two count this keeps every index inside the table.
  for (const auto& by_value : table.Keys())
    for (const auto& by_place : by_value)
      for (std::int32_t key : by_place) ASSERT_TRUE(key >= 0 && key < 32768);
}

TEST(HashSize, PhysicalMemoryBoundsTheHashSize) {
  EXPECT_GT(GetMemoryTotalPhys(), std::uint64_t{64} << 20);
  // 2097152 bytes is 2 MB, so the cap equals half the physical memory counted in megabytes.
  EXPECT_EQ(MaxHashMegabytes(), static_cast<std::int64_t>(GetMemoryTotalPhys() / 2097152));
}

TEST(HashSize, MegabytesAndFillOfTheUsableHalf) {
  // 32768 slots make 1 MB. The fill percent is taken against half of the slots, which is why the
  // count is multiplied by 200.
  THash table(32768, false, 2);
  for (std::uint64_t id = 0; id < 4915; ++id) HashStore(table, Rec(PositionOf(id), 1, 0, 0));
  EXPECT_EQ(HashMegabytes(table), 1);
  EXPECT_EQ(HashFillPercent(table), 30);  // 4915 / 32768 x 200 = 29.998
}

TEST(HashStoring, SearchResultBoundsFollowTheWindow) {
  struct Case {
    int score, minval, maxval;
  };
  for (const Case& c : {Case{40, 40, 2000}, Case{55, 40, 2000}, Case{-10, -2000, -10},
                        Case{-90, -2000, -10}, Case{12, 12, 12}}) {
    // The window is -10..40. A score at or above 40 becomes the lower bound 40 (55 gives
    // 40..2000). A score at or below -10 becomes the upper bound -10 (-90 gives -2000..-10). A
    // score inside the window is exact (12 gives 12..12).
    const THashRec64 r = SearchResultRecord(PositionOf(1), 7, 3, c.score, -10, 40);
    EXPECT_EQ(r.minval, c.minval) << c.score;
    EXPECT_EQ(r.maxval, c.maxval) << c.score;
    EXPECT_EQ(r.depth, 7);
    EXPECT_EQ(r.bestmove, 3);
  }
}

// Byte position 0 of a mask is its most significant byte.
TEST(HashIndex, CombinesOneKeyPerByteWithMostSignificantByteFirst) {
  THash table(1 << 16, false, 11);
  const auto& keys = table.Keys();
  // XORs the keys that every zero byte contributes, leaving out one place and mask, so that the
  // key for a single nonzero byte can be added back by hand.
  auto zero_keys = [&](int skip_place, int mask) {
    std::uint32_t x = 0;
    for (int j = 0; j < 8; ++j)
      for (int m = 0; m < 3; ++m)
        if (j != skip_place || m != mask) x ^= static_cast<std::uint32_t>(keys[0][j][m]);
    return x;
  };
  TBitBoard64 p;
  p.w = std::uint64_t{0x42} << 56;
  // The top byte of w is place 0 of mask 0, and the low byte of k is place 7 of mask 2.
  EXPECT_EQ(HashIndex(table, p), zero_keys(0, 0) ^ static_cast<std::uint32_t>(keys[0x42][0][0]));
  p = {};
  p.k = 0x17;
  EXPECT_EQ(HashIndex(table, p), zero_keys(7, 2) ^ static_cast<std::uint32_t>(keys[0x17][7][2]));
  for (std::uint64_t id = 0; id < 1000; ++id) ASSERT_LT(HashIndex(table, PositionOf(id)), 1u << 16);
}

TEST(HashProbing, FindsStoredRecordsAndReportsTheFreeSlotOtherwise) {
  for (bool replace : {false, true}) {
    THash table(1024, replace, 3);
    const THashRec64 r = RecordOf(PositionOf(5));
    HashStore(table, r);
    THashRec64 out;
    ASSERT_TRUE(HashProbe(table, r.pos, out)) << replace;
    EXPECT_EQ(out, r);
    EXPECT_FALSE(HashProbe(table, PositionOf(6), out));
    // On a miss, out holds the free slot where the search stopped, so its w is 0.
    EXPECT_EQ(out.pos.w, 0u);
    HashClear(table);
    EXPECT_FALSE(HashProbe(table, r.pos, out));
    EXPECT_EQ(table.CurSize(), 0);
  }
}

TEST(HashProbing, CollidingPositionsBothFoundWithoutReplace) {
  THash table(64, false, 5);
  // Colliding gives two positions with the same home index. Without Replace the second moves on to
  // another slot, so both are found and both are counted.
  const auto [a, b] = Colliding(table);
  HashStore(table, Rec(a, 4, 1, 1));
  HashStore(table, Rec(b, 2, 2, 2));
  THashRec64 out;
  ASSERT_TRUE(HashProbe(table, a, out));
  EXPECT_EQ(out.minval, 1);
  ASSERT_TRUE(HashProbe(table, b, out));
  EXPECT_EQ(out.minval, 2);
  EXPECT_EQ(table.CurSize(), 2);
}

TEST(HashStoring, HalfFullTableTakesNoNewPositionsButStillUpdates) {
  THash table(32768, false, 9);
  // 16384 is exactly half of 32768. From there the table refuses new positions but still updates
  // the ones it holds, as position 77 shows.
  for (std::uint64_t id = 0; id < 16384; ++id) HashStore(table, Rec(PositionOf(id), 1, 0, 0));
  EXPECT_EQ(table.CurSize(), 16384);
  THashRec64 out;
  HashStore(table, Rec(PositionOf(16384), 1, 0, 0));
  EXPECT_FALSE(HashProbe(table, PositionOf(16384), out));
  EXPECT_EQ(table.CurSize(), 16384);
  HashStore(table, Rec(PositionOf(77), 9, -5, -5));
  ASSERT_TRUE(HashProbe(table, PositionOf(77), out));
  EXPECT_EQ(out.depth, 9);
  EXPECT_EQ(out.maxval, -5);
}

TEST(HashStoring, ReplaceKeepsOneSlotForTheDeeperPosition) {
  // With Replace, each home slot holds one position. A colliding store wins only when it is
  // strictly deeper.
  THash table(64, true, 13);
  const auto [a, b] = Colliding(table);
  THashRec64 out;
  HashStore(table, Rec(a, 5, 0, 0));
  HashStore(table, Rec(b, 4, 0, 0));  // shallower: dropped
  EXPECT_TRUE(HashProbe(table, a, out));
  EXPECT_FALSE(HashProbe(table, b, out));
  HashStore(table, Rec(b, 5, 0, 0));  // equal depth, other position: dropped
  EXPECT_TRUE(HashProbe(table, a, out));
  HashStore(table, Rec(b, 6, 0, 0));  // deeper: evicts
  EXPECT_FALSE(HashProbe(table, a, out));
  EXPECT_TRUE(HashProbe(table, b, out));
  EXPECT_EQ(table.CurSize(), 0);  // not counted with Replace
}

// A second result for the same position: what the slot holds afterwards.
struct UpdateCase {
  const char* name;
  bool replace;
  THashRec64 first, second;  // pos filled in by the test
  // The slot's expected depth, bounds and both best moves after the second store. bestmove2 shows
  // whether the old best move was kept.
  int depth, minval, maxval, bestmove, bestmove2;
};

class HashUpdate : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(HashUpdate, SamePosition) {
  const UpdateCase& c = GetParam();
  THash table(1024, c.replace, 17);
  THashRec64 first = c.first, second = c.second;
  first.pos = second.pos = PositionOf(42);
  HashStore(table, first);
  HashStore(table, second);
  THashRec64 out;
  ASSERT_TRUE(HashProbe(table, first.pos, out));
  EXPECT_EQ(out.depth, c.depth);
  EXPECT_EQ(out.minval, c.minval);
  EXPECT_EQ(out.maxval, c.maxval);
  EXPECT_EQ(out.bestmove, c.bestmove);
  EXPECT_EQ(out.bestmove2, c.bestmove2);
}

const TBitBoard64 kAny{};
// Without Replace, equal depth intersects the bounds (-2000..50 with 30..2000 gives 30..50), a
// deeper store overwrites them and a shallower one is dropped. A new best move pushes the old one
// into bestmove2. With Replace, equal depth overwrites the bounds.
INSTANTIATE_TEST_SUITE_P(
    Cases, HashUpdate,
    ::testing::Values(UpdateCase{"EqualDepthNarrowsBounds", false, Rec(kAny, 6, -2000, 50, 3),
                                 Rec(kAny, 6, 30, 2000, 3), 6, 30, 50, 3, 0},
                      UpdateCase{"DeeperReplacesBounds", false, Rec(kAny, 6, -2000, 50, 3),
                                 Rec(kAny, 7, 30, 2000, 3), 7, 30, 2000, 3, 0},
                      UpdateCase{"ShallowerIsDropped", false, Rec(kAny, 6, -2000, 50, 3),
                                 Rec(kAny, 5, 30, 2000, 4), 6, -2000, 50, 3, 0},
                      UpdateCase{"NewBestMoveKeepsOldOne", false, Rec(kAny, 6, 0, 0, 3),
                                 Rec(kAny, 6, 0, 0, 8), 6, 0, 0, 8, 3},
                      UpdateCase{"DeeperNewBestMoveKeepsOldOne", false, Rec(kAny, 6, 0, 0, 3),
                                 Rec(kAny, 9, 0, 0, 8), 9, 0, 0, 8, 3},
                      UpdateCase{"ReplaceEqualDepthOverwritesBounds", true,
                                 Rec(kAny, 6, -2000, 50, 3), Rec(kAny, 6, 30, 2000, 3), 6, 30, 2000,
                                 3, 0},
                      UpdateCase{"ReplaceNewBestMoveKeepsOldOne", true, Rec(kAny, 6, 0, 0, 3),
                                 Rec(kAny, 6, 0, 0, 8), 6, 0, 0, 8, 3},
                      UpdateCase{"ReplaceShallowerIsDropped", true, Rec(kAny, 6, 0, 0, 3),
                                 Rec(kAny, 2, 1, 1, 8), 6, 0, 0, 3, 0}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(HashStoring, RecordWithoutWhitePiecesIsNotStored) {
  THash table(64, false, 1);
  TBitBoard64 p;
  p.b = 0x10;
  // A w of 0 is what a free slot holds, so this record would look like an empty slot; the table is
  // expected to refuse it.
  HashStore(table, Rec(p, 3, 0, 0));
  EXPECT_EQ(table.CurSize(), 0);
  THashRec64 out;
  EXPECT_FALSE(HashProbe(table, p, out));
}

// Writers fill a small table while readers probe it and read every slot; the
// table is emptied between rounds so that slots keep changing from free to
// occupied. Every record seen must be a free (all-zero) slot or exactly what
// one store wrote; a record mixed from two writes fails RecordOf.
TEST(HashConcurrency, ReadersNeverSeeATornRecord) {
  // Two writers storing 250 records each make 500 records per round in 1024 slots. That stays
  // under the half-full limit of 512, so no store is refused.
  constexpr int kWriters = 2, kReaders = 2, kRounds = 300, kPerWriter = 250;
  THash table(1024, false, 21);
  std::atomic<int> writers_done{0};
  std::atomic<int> round{0};
  std::atomic<long> torn{0}, seen{0};
  // The completion step runs once per round, after all four threads arrive and while none of them
  // touches the table.
  std::barrier sync(kWriters + kReaders, [&]() noexcept {
    HashClear(table);
    writers_done.store(0);
    round.fetch_add(1);
  });
  const THashRec64 free_slot = [] {
    THashRec64 r;
    r.minval = r.maxval = 0;
    return r;
  }();
  auto check = [&](const THashRec64& r) {
    // A zero w must match the free pattern exactly. Any other record must equal what RecordOf
    // derives from its own position.
    if (r.pos.w == 0 ? !(r == free_slot) : !(r == RecordOf(r.pos))) torn.fetch_add(1);
    if (r.pos.w != 0) seen.fetch_add(1, std::memory_order_relaxed);
  };
  // Ids never repeat across rounds or writers: round 1, writer 1, i 3 gives (1×2+1)×250+3 = 753.
  auto id_of = [](int rnd, int writer, int i) {
    return static_cast<std::uint64_t>((rnd * kWriters + writer) * kPerWriter + i);
  };
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w)
    threads.emplace_back([&, w] {
      for (int rnd = 0; rnd < kRounds; ++rnd) {
        for (int i = 0; i < kPerWriter; ++i)
          HashStore(table, RecordOf(PositionOf(id_of(rnd, w, i))));
        writers_done.fetch_add(1);
        sync.arrive_and_wait();
      }
    });
  for (int t = 0; t < kReaders; ++t)
    threads.emplace_back([&, t] {
      for (int rnd = 0; rnd < kRounds; ++rnd) {
        THashRec64 out;
        // Readers repeat until both writers have finished the round, so their reads overlap the
        // stores. The loop runs at least once.
        do {
          for (int i = 0; i < kPerWriter; ++i) {
            HashProbe(table, PositionOf(id_of(rnd, t % kWriters, i)), out);
            check(out);
          }
          const THash::TView view = table.View();
          for (std::uint32_t s = 0; s <= view.Mask(); ++s) check(view.Read(s));
        } while (writers_done.load() < kWriters);
        sync.arrive_and_wait();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(torn.load(), 0);
  // Makes sure the readers actually saw stored records, not only free slots.
  EXPECT_GT(seen.load(), 0);
  EXPECT_EQ(round.load(), kRounds);
}

// Two threads storing the same positions: each position ends up in exactly
// one slot and the filled-slot count matches the table.
TEST(HashConcurrency, ConcurrentStoresOfSamePositionsKeepOneSlotEach) {
  // 1500 positions fit under half of 4096 slots. Two threads each store every position four times,
  // and each position must still end up in exactly one slot.
  THash table(4096, false, 23);
  auto store_all = [&] {
    for (int rep = 0; rep < 4; ++rep)
      for (std::uint64_t id = 0; id < 1500; ++id) HashStore(table, RecordOf(PositionOf(id)));
  };
  std::thread a(store_all), b(store_all);
  a.join();
  b.join();
  const THash::TView view = table.View();
  int occupied = 0;
  for (std::uint32_t s = 0; s <= view.Mask(); ++s) occupied += view.Read(s).pos.w != 0;
  EXPECT_EQ(occupied, 1500);
  EXPECT_EQ(table.CurSize(), 1500);
}

}  // namespace
}  // namespace kelvra

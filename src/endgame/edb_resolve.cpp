#include "endgame/edb_resolve.h"

#include <algorithm>
#include <barrier>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kelvra {
namespace {

constexpr std::uint64_t kSideBit = 1ull << 63;
constexpr int kTop = 255;               // largest distance followed (values above are run-out)
constexpr std::uint8_t kNoLoss = 0xFF;  // MTW count: the position cannot be lost
constexpr std::uint64_t kProgressEvery = 300000;

// What the workers of one slice pair share.
struct TPairState {
  const TResolveContext* cx = nullptr;
  TArray* arr[2] = {};
  const TSliceShape* shape[2] = {};
  bool symmetric = false;
  std::uint64_t pairs = 0;                 // men pairs of slice 0
  std::uint64_t positions = 0;             // positions visited by one full pass
  std::vector<std::uint8_t> cnt[2], m[2];  // MTW: in-pair moves left, distance candidate
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::string error;

  int Other(int side) const { return symmetric ? 0 : 1 - side; }
  bool Fail(const std::string& message) {
    std::lock_guard lock(mutex);
    if (!failed.exchange(true)) error = message;
    return false;
  }
  bool Stopped() {
    if (cx->cancel && cx->cancel->load(std::memory_order_relaxed)) Fail("Cancelled");
    return failed.load(std::memory_order_relaxed);
  }
};

// A successor's value u is seen from its side to move: 0 draw, odd lost, even
// won (MTW: in u plies; WDL: 1 or 2). Through that move the mover draws (u 0),
// wins in u + 1 plies (u odd) or loses in u + 1 plies (u even).
inline int Through(int u) {
  return u == 0 ? 0 : std::min(u + 1, kTop);
}

struct TWorker {
  TWorker(TPairState& state, int index) : ps(state), cx(*state.cx), id(index), memo(4096) {
    if (cx.mtw) buckets.resize(kTop + 1);
  }

  TPairState& ps;
  const TResolveContext& cx;
  int id;
  TMaskMoveList moves;
  struct TMemo {
    std::uint64_t mask = ~0ull;
    const TMenEntry* entry = nullptr;
  };
  std::vector<TMemo> memo;
  std::unordered_map<std::int32_t, const TArray*> arrays;
  std::vector<std::uint64_t> queue;
  bool overflow = false, overflowed = false;
  std::vector<std::vector<std::uint64_t>> buckets;
  std::uint64_t visited = 0;
  bool stored = false;
  int pass = 0;

  const TMenEntry* FindMen(std::uint64_t mask) {
    if (mask == 0) return cx.men->Find(0);
    TMemo& e = memo[(mask * 0x9E3779B97F4A7C15ull) >> 52];
    if (e.mask != mask) e = {mask, cx.men->Find(mask)};
    return e.entry;
  }

  // The value of a position outside the pair (White to move); -1 on failure.
  int Exit(const TBitBoard64& r) {
    if (r.w == 0) return 1;  // no pieces left: lost
    TPosMaterial mat;
    TSlice& s = mat.slice;
    const std::uint64_t wmen = r.w & ~r.k, bmen = r.b & ~r.k;
    const TMenEntry* ew = FindMen(wmen);
    const TMenEntry* eb = FindMen(cx.men->Turned(bmen));
    if (!ew || !eb) {
      ps.Fail("Position outside the men table");
      return -1;
    }
    s.wm = PopCount(wmen);
    s.bm = PopCount(bmen);
    s.wk = PopCount(r.w & r.k);
    s.bk = PopCount(r.b & r.k);
    s.tW = ew->tempo;
    s.tB = eb->tempo;
    mat.signature = SliceSignature(s);
    mat.idxW = ew->idx;
    mat.cntW = ew->cnt;
    mat.idxB = eb->idx;
    mat.cntB = eb->cnt;
    const TArray* a;
    if (auto it = arrays.find(mat.signature); it != arrays.end()) {
      a = it->second;
    } else {
      std::string error;
      a = cx.store->Get(mat.signature, error);
      if (!a) {
        ps.Fail(error);
        return -1;
      }
      arrays.emplace(mat.signature, a);
    }
    const std::uint64_t index = PositionIndex(cx.board, r, mat);
    return cx.mtw ? a->data[index] : WdlGet(a->data.data(), index);
  }

  bool IsInPair(const TBitBoard64& p, const TBitBoard64& q) const {
    return !moves.captures && ((q.w & ~q.k) == (p.w & ~p.k));
  }

  void Progress() {
    if (++visited % kProgressEvery != 0 || cx.threads != 1 || !cx.on_progress) return;
    const TSlice& s = ps.shape[0]->slice;
    char line[160];
    std::snprintf(line, sizeof line, "%d%d%d%d-%d-%d: GEN: %d %s, %.2f%% of %llu Q0=%zu", s.wk,
                  s.wm, s.bk, s.bm, s.tB, s.tW, pass, stored ? "-1" : "0",
                  100.0 * static_cast<double>(visited) / static_cast<double>(ps.positions),
                  static_cast<unsigned long long>(ps.positions), queue.size());
    cx.on_progress(line);
  }

  void Enqueue(int side, std::uint64_t index) {
    if (queue.size() < cx.queue_limit)
      queue.push_back(index | (side ? kSideBit : 0));
    else
      overflow = true;
  }

  // Visits every position of men pairs [j0, j1) of slice 0 and, for a pair,
  // its mirror in slice 1: f(side, index, position, iW, iB).
  template <typename F>
  bool Visit(std::uint64_t j0, std::uint64_t j1, F&& f) {
    const TSliceShape& s0 = *ps.shape[0];
    for (std::uint64_t j = j0; j < j1; ++j) {
      if (ps.Stopped()) return false;
      const std::uint64_t iW = j / s0.cntB, iB = j % s0.cntB;
      ForEachPositionOfPair(cx.board, s0, j, [&](const TBitBoard64& p, std::uint64_t index) {
        f(0, index, p, iW, iB);
        if (!ps.symmetric) {
          const TBitBoard64 q = Mirrored(p, cx.board.shift);
          f(1, IndexInSlice(cx.board, *ps.shape[1], iB, iW, q), q, iB, iW);
        }
        Progress();
      });
    }
    return !ps.failed.load();
  }

  // The position of a queued entry with its men indices.
  void Unpack(std::uint64_t entry, int& side, std::uint64_t& index, TBitBoard64& p,
              std::uint64_t& iW, std::uint64_t& iB) const {
    side = entry & kSideBit ? 1 : 0;
    index = entry & ~kSideBit;
    const TSliceShape& shape = *ps.shape[side];
    PositionOfIndex(cx.board, shape, index, p);
    const std::uint64_t pair = index / shape.KingBlock();
    iW = pair / shape.cntB;
    iB = pair % shape.cntB;
  }

  // --- WDL: passes and queues ----------------------------------------------

  void Store(int side, std::uint64_t index, int value) {
    WdlSet(ps.arr[side]->data.data(), index, value);
    stored = true;
  }

  // The rule for one position p in pass n.
  void Rule(int side, std::uint64_t index, const TBitBoard64& p, std::uint64_t iW, std::uint64_t iB,
            int n) {
    const bool capture = CanCaptureMasks(p, cx.type);
    if ((n == 1 && !capture) || (n > 1 && capture)) return;
    if (WdlGet(ps.arr[side]->data.data(), index) != 0) return;
    GenerateMaskMoves(p, cx.type, moves);
    const int o = ps.Other(side);
    bool draw = false, win = false;
    for (const TBitBoard64& q : moves) {
      const TBitBoard64 r = Mirrored(q, cx.board.shift);
      int u;
      if (IsInPair(p, q)) {
        u = WdlGet(ps.arr[o]->data.data(), IndexInSlice(cx.board, *ps.shape[o], iB, iW, r));
      } else {
        u = Exit(r);
        if (u < 0) return;
      }
      if (u == 0) {
        draw = true;
      } else if (u & 1) {
        win = true;
        break;
      }
    }
    if (win) {
      Store(side, index, 2);
      if (n > 1) Enqueue(side, index);
    } else if (!draw) {
      Store(side, index, 1);
      ForEachPredecessor(cx.board, cx.type, Flying(), p, [&](const TBitBoard64& r) {
        const std::uint64_t ri = IndexInSlice(cx.board, *ps.shape[o], iB, iW, r);
        if (WdlGet(ps.arr[o]->data.data(), ri) != 0) return;
        Store(o, ri, 2);
        if (n > 1) Enqueue(o, ri);
      });
    }
  }

  bool Flying() const { return !GameTypeRules[cx.type].ShortKings; }

  // A full pass over the worker's men pairs.
  bool Pass(std::uint64_t j0, std::uint64_t j1, int n) {
    pass = n;
    visited = 0;
    return Visit(j0, j1,
                 [&](int side, std::uint64_t index, const TBitBoard64& p, std::uint64_t iW,
                     std::uint64_t iB) { Rule(side, index, p, iW, iB, n); });
  }

  // Works off the queue: the predecessors of every queued position are
  // handled by the rule again. False when the queue was full.
  bool WorkQueue(int n) {
    for (std::size_t k = 0; k < queue.size(); ++k) {
      if (k % 4096 == 0 && ps.Stopped()) return true;
      int side;
      std::uint64_t index, iW, iB;
      TBitBoard64 p;
      Unpack(queue[k], side, index, p, iW, iB);
      const int o = ps.Other(side);
      ForEachPredecessor(cx.board, cx.type, Flying(), p, [&](const TBitBoard64& r) {
        Rule(o, IndexInSlice(cx.board, *ps.shape[o], iB, iW, r), r, iB, iW, n);
      });
    }
    const bool full = overflow;
    queue.clear();
    overflow = false;
    return !full;
  }

  // Passes 2, 3, ... with their queues until a queue never fills.
  void LaterPasses(std::uint64_t j0, std::uint64_t j1, int first) {
    for (int n = first;; ++n) {
      if (!Pass(j0, j1, n)) return;
      if (WorkQueue(n)) return;
      overflowed = true;
    }
  }

  // --- MTW: first valuation of every position ----------------------------

  void Schedule(int side, std::uint64_t index, int v) {
    buckets[static_cast<std::size_t>(v)].push_back(index | (side ? kSideBit : 0));
  }

  void Init(int side, std::uint64_t index, const TBitBoard64& p) {
    GenerateMaskMoves(p, cx.type, moves);
    if (moves.empty()) {
      ps.cnt[side][index] = 0;
      Schedule(side, index, 1);
      return;
    }
    int min_win = 0, max_loss = 0, in_pair = 0;
    bool draw = false;
    for (const TBitBoard64& q : moves) {
      if (IsInPair(p, q)) {
        ++in_pair;
        continue;
      }
      const int u = Exit(Mirrored(q, cx.board.shift));
      if (u < 0) return;
      const int t = Through(u);
      if (u == 0)
        draw = true;
      else if (u & 1)
        min_win = min_win == 0 ? t : std::min(min_win, t);
      else
        max_loss = std::max(max_loss, t);
    }
    std::uint8_t& cnt = ps.cnt[side][index];
    std::uint8_t& m = ps.m[side][index];
    if (min_win) {
      cnt = kNoLoss;
      m = static_cast<std::uint8_t>(min_win);
      Schedule(side, index, min_win);
    } else if (draw) {
      cnt = kNoLoss;
      m = 0;
    } else {
      cnt = static_cast<std::uint8_t>(in_pair);
      m = static_cast<std::uint8_t>(max_loss);
      if (in_pair == 0) Schedule(side, index, max_loss);
    }
  }
};

// The share of men pairs of worker t among g.
void Share(std::uint64_t pairs, int g, int t, std::uint64_t& j0, std::uint64_t& j1) {
  const std::uint64_t q = pairs / static_cast<std::uint64_t>(g);
  j0 = static_cast<std::uint64_t>(t) * q;
  j1 = t == g - 1 ? pairs : j0 + q;
}

// Runs body on every worker (on the calling thread when there is one); a
// worker that runs out of memory fails the pair instead of the program.
template <typename F>
void RunWorkers(std::vector<std::unique_ptr<TWorker>>& workers, F&& body) {
  auto guarded = [&body](TWorker& w) {
    try {
      body(w);
    } catch (const std::exception& e) {
      w.ps.Fail(std::string("Generation failed: ") + e.what());
    }
  };
  if (workers.size() == 1) {
    guarded(*workers[0]);
    return;
  }
  std::vector<std::thread> threads;
  for (auto& w : workers) threads.emplace_back([&guarded, &w] { guarded(*w); });
  for (auto& t : threads) t.join();
}

bool ResolveWdl(TPairState& ps, int g) {
  std::vector<std::unique_ptr<TWorker>> workers;
  for (int t = 0; t < g; ++t) workers.push_back(std::make_unique<TWorker>(ps, t));
  std::barrier sync(g);
  RunWorkers(workers, [&](TWorker& w) {
    std::uint64_t j0, j1;
    Share(ps.pairs, g, w.id, j0, j1);
    bool ok = false;
    try {
      ok = w.Pass(j0, j1, 1);
    } catch (const std::exception& e) {
      ps.Fail(std::string("Generation failed: ") + e.what());
    }
    // Every capture position is settled before any worker starts pass 2.
    if (!ok) {
      sync.arrive_and_drop();
      return;
    }
    sync.arrive_and_wait();
    w.LaterPasses(j0, j1, 2);
  });
  // A worker whose queue filled made its own full passes; with several
  // workers a symmetric slice's predecessors may lie in another worker's
  // share, so one worker then goes over everything once more.
  const bool again = g > 1 && std::any_of(workers.begin(), workers.end(),
                                          [](const auto& w) { return w->overflowed; });
  if (again && !ps.failed) workers[0]->LaterPasses(0, ps.pairs, 3);
  return !ps.failed;
}

bool ResolveMtw(TPairState& ps, int g, TResolveStats& stats) {
  for (int side = 0; side < (ps.symmetric ? 1 : 2); ++side) {
    ps.cnt[side].assign(ps.shape[side]->size, 0);
    ps.m[side].assign(ps.shape[side]->size, 0);
  }
  std::vector<std::unique_ptr<TWorker>> workers;
  for (int t = 0; t < g; ++t) workers.push_back(std::make_unique<TWorker>(ps, t));
  RunWorkers(workers, [&](TWorker& w) {
    std::uint64_t j0, j1;
    Share(ps.pairs, g, w.id, j0, j1);
    w.pass = 1;
    w.Visit(j0, j1,
            [&](int side, std::uint64_t index, const TBitBoard64& p, std::uint64_t, std::uint64_t) {
              w.Init(side, index, p);
            });
  });
  if (ps.failed) return false;

  // Settle positions in increasing distance. A position scheduled at v is
  // final when v is reached: a win at the shortest distance through a lost
  // successor, a loss once every successor is won, at the longest distance.
  TWorker& w = *workers[0];
  std::vector<std::vector<std::uint64_t>> buckets(kTop + 1);
  for (auto& worker : workers)
    for (int v = 0; v <= kTop; ++v) {
      auto& from = worker->buckets[static_cast<std::size_t>(v)];
      auto& to = buckets[static_cast<std::size_t>(v)];
      to.insert(to.end(), from.begin(), from.end());
      std::vector<std::uint64_t>().swap(from);
    }
  const bool flying = w.Flying();
  for (int v = 1; v <= kTop; ++v) {
    auto& bucket = buckets[static_cast<std::size_t>(v)];
    for (std::size_t e = 0; e < bucket.size(); ++e) {
      if (e % 65536 == 0 && ps.Stopped()) return false;
      int side;
      std::uint64_t index, iW, iB;
      TBitBoard64 p;
      const std::uint64_t entry = bucket[e];
      side = entry & kSideBit ? 1 : 0;
      index = entry & ~kSideBit;
      std::uint8_t& a = ps.arr[side]->data[index];
      if (a != 0) continue;
      w.Unpack(entry, side, index, p, iW, iB);
      int stored = v;
      if (v >= 254) {
        ++stats.runout;
        stored = v % 2 ? 253 : 254;
      }
      a = static_cast<std::uint8_t>(stored);
      if (stored > stats.max_value) {
        stats.max_value = stored;
        stats.max_position = p;
      }
      const int o = ps.Other(side);
      const int t = std::min(v + 1, kTop);
      ForEachPredecessor(ps.cx->board, ps.cx->type, flying, p, [&](const TBitBoard64& r) {
        const std::uint64_t ri = IndexInSlice(ps.cx->board, *ps.shape[o], iB, iW, r);
        if (ps.arr[o]->data[ri] != 0) return;
        std::uint8_t& cnt = ps.cnt[o][ri];
        std::uint8_t& m = ps.m[o][ri];
        if (v % 2) {  // p lost: r wins in v + 1 unless it already has a shorter win
          if (cnt != kNoLoss) {
            cnt = kNoLoss;
            m = 0;
          }
          if (m == 0 || t < m) {
            m = static_cast<std::uint8_t>(t);
            buckets[static_cast<std::size_t>(t)].push_back(ri | (o ? kSideBit : 0));
          }
        } else if (cnt != kNoLoss) {  // p won: one move of r fewer that might not lose
          m = std::max<std::uint8_t>(m, static_cast<std::uint8_t>(t));
          if (--cnt == 0) buckets[m].push_back(ri | (o ? kSideBit : 0));
        }
      });
    }
    std::vector<std::uint64_t>().swap(bucket);
  }
  for (int side = 0; side < 2; ++side) {
    std::vector<std::uint8_t>().swap(ps.cnt[side]);
    std::vector<std::uint8_t>().swap(ps.m[side]);
  }
  return true;
}

}  // namespace

bool ResolvePair(const TResolveContext& cx, TArray& s, TArray* mirror, TResolveStats& stats,
                 std::string& error) {
  TPairState ps;
  ps.cx = &cx;
  ps.symmetric = mirror == nullptr;
  ps.arr[0] = &s;
  ps.arr[1] = mirror ? mirror : &s;
  ps.shape[0] = &s.shape;
  ps.shape[1] = &ps.arr[1]->shape;
  ps.pairs = s.shape.cntW * s.shape.cntB;
  ps.positions = s.shape.size;
  const int g = static_cast<int>(std::max<std::uint64_t>(
      1, std::min<std::uint64_t>(static_cast<std::uint64_t>(cx.threads), ps.pairs)));
  const bool ok = cx.mtw ? ResolveMtw(ps, g, stats) : ResolveWdl(ps, g);
  if (!ok) error = ps.error;
  return ok;
}

}  // namespace kelvra

#include "engine/search.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <limits>

#include "rules/movegen.h"

namespace kelvra {
namespace {

std::int16_t Clamp16(int v) {
  return static_cast<std::int16_t>(std::clamp(v, -32768, 32767));
}

int Sign(int v) {
  return v < 0 ? -1 : 1;
}

// Moves the entry at place `from` to place `to` (to <= from), shifting the
// entries between them back one place.
void MoveToPlace(int* order, int from, int to) {
  const int v = order[from];
  for (int j = from; j > to; --j) order[j] = order[j - 1];
  order[to] = v;
}

int PlaceOf(const int* order, int m, int index) {
  for (int j = 0; j < m; ++j)
    if (order[j] == index) return j;
  return -1;
}

}  // namespace

bool ConditionHolds(int code, int n, int mn) {
  switch (std::abs(code) % 34) {
    case 0:
      return false;
    case 1:
      return true;
    case 2:
      return n < mn / 2;
    case 3:
      return n <= mn / 2;
    case 4:
      return n == mn / 2;
    case 5:
      return n > mn / 2;
    case 6:
      return n >= mn / 2;
    case 7:
      return n < mn / 3;
    case 8:
      return n <= mn / 3;
    case 9:
      return n == mn / 3;
    case 10:
      return n > mn / 3;
    case 11:
      return n >= mn / 3;
    case 12:
      return n < mn / 3 * 2;
    case 13:
      return n <= mn / 3 * 2;
    case 14:
      return n == mn / 3 * 2;
    case 15:
      return n > mn / 3 * 2;
    case 16:
      return n >= mn / 3 * 2;
    case 17:
      return mn - n >= 2;
    case 18:
      return mn - n >= 3;
    case 19:
      return mn - n >= 4;
    case 20:
      return mn - n >= 5;
    case 21:
      return mn - n >= 6;
    case 22:
      return n >= mn;
    case 23:
      return mn - n < 2;
    case 24:
      return mn - n < 3;
    case 25:
      return mn - n < 4;
    case 26:
      return mn - n < 5;
    default:
      return n > std::abs(code) % 34 - 26;  // 27 "n>1" .. 33 "n>7"
  }
}

std::int64_t NowCentiseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() / 10;
}

int ToTableScore(int score, int ply) {
  const int a = std::abs(score);
  if (a <= kDecidedScore || a >= kFullWindow) return score;
  return Sign(score) * std::min(a + ply - 1, kFullWindow - 1);
}

int FromTableScore(int score, int ply) {
  const int a = std::abs(score);
  if (a <= kDecidedScore || a >= kFullWindow) return score;
  return Sign(score) * (a - ply + 1);
}

TSearchThread::TSearchThread() : plies(kMaxSearchPly + 2) {}

// ---------------------------------------------------------------------------
// Helper threads for the parallel groups. A group hands all its children but
// the first to the queue, searches the first itself, takes back the children
// no helper has started and searches them too, then waits for the rest. While
// it waits it searches queued children of nodes at its own ply or deeper:
// those use only the successor lists below its own, which are free while it
// waits. A thread that waits therefore only waits for work that is running,
// so nested groups cannot deadlock however few helpers there are.
//
// A node with a null window (beta = best + 1) knows the window of its next
// group before the current one ends: best only changes by reaching beta, and
// then no later group counts. Such a node keeps the next group queued while
// the current one runs, so a thread that finishes its child early takes a
// child of the next group instead of idling. The scores are still combined
// group by group in place order, so the node's result is the one the plain
// groups give; children of a group after the first one that reached beta are
// cancelled (TCancelScope) and their results dropped.

struct TGroupTask {
  const TSearchCall* node = nullptr;
  TBitBoard64 successor;
  int index = 0, alpha = 0, beta = 0, depth = 0, stage = 0;
  int* score = nullptr;
  TCancelScope scope;
  std::atomic<int>* cut = nullptr;  // the node's first group reaching beta (null: plain group)
  bool started = false;             // guarded by the pool's mutex
  bool done = true;                 // guarded by the pool's mutex
};

namespace {

void LowerTo(std::atomic<int>& value, int v) {
  int seen = value.load(std::memory_order_relaxed);
  while (v < seen && !value.compare_exchange_weak(seen, v, std::memory_order_relaxed)) {
  }
}

}  // namespace

class TSearchPool {
 public:
  TSearchPool(TSearchEngine& engine, int helpers) : engine_(engine) {
    for (int i = 0; i < helpers; ++i) {
      states_.push_back(std::make_unique<TSearchThread>());
      threads_.emplace_back([this, s = states_.back().get()] { Work(*s); });
    }
  }
  ~TSearchPool() {
    {
      const std::lock_guard lock(m_);
      quit_ = true;
    }
    work_cv_.notify_all();
    for (auto& t : threads_) t.join();
  }

  void RunGroup(TSearchThread& t, TGroupTask* tasks, int n) {
    {
      const std::lock_guard lock(m_);
      for (int k = 1; k < n; ++k) Queue(tasks[k]);
    }
    Announce();
    Run(t, tasks[0]);
    std::array<bool, 64> mine{};
    {
      const std::lock_guard lock(m_);
      for (int k = 1; k < n; ++k)
        if (!tasks[k].started) {
          Unqueue(tasks[k]);
          tasks[k].started = true;
          mine[static_cast<std::size_t>(k)] = true;
        }
    }
    for (int k = 1; k < n; ++k)
      if (mine[static_cast<std::size_t>(k)]) Run(t, tasks[k]);
    std::unique_lock lock(m_);
    for (int k = 1; k < n; ++k)
      if (mine[static_cast<std::size_t>(k)]) tasks[k].done = true;
    HelpUntil(t, lock, tasks[0].node->ply, nullptr, [&] {
      for (int k = 1; k < n; ++k)
        if (!tasks[k].done) return false;
      return true;
    });
  }

  // The children in places first..m-1 of a node with a null window, in groups
  // of g (the last one smaller), each group's windows fixed at (best, beta).
  // Updates best and best_index as the groups in place order do; returns
  // early when the search is aborted.
  void RunPipelined(TSearchThread& t, const TSearchCall& node, const TMaskMoveList& list,
                    const int* order, int first, int m, int g, int depth, int stage, int& best,
                    int& best_index) {
    std::array<TGroupTask, 128> tasks;  // two groups: the current one and the next
    std::array<int, 128> scores{};
    std::atomic<int> cut{std::numeric_limits<int>::max()};
    const int groups = (m - first + g - 1) / g;
    const int alpha = best, beta = node.beta;
    const auto slot = [g](int group, int k) { return static_cast<std::size_t>(group % 2 * g + k); };
    const auto queue_group = [&](int group) {
      const int base = first + group * g;
      for (int k = 0; k < g && base + k < m; ++k) {
        const int index = order[base + k];
        TGroupTask& task = tasks[slot(group, k)];
        task = TGroupTask{&node,
                          list[index],
                          index,
                          alpha,
                          beta,
                          depth,
                          stage,
                          &scores[slot(group, k)],
                          TCancelScope{&cut, group, t.scope},
                          &cut};
        Queue(task);
      }
    };
    {
      const std::lock_guard lock(m_);
      queue_group(0);
      if (groups > 1) queue_group(1);
    }
    Announce();
    const int ply = node.ply;
    for (int group = 0; group < groups; ++group) {
      const int base = first + group * g;
      const int count = std::min(g, m - base);
      {
        std::unique_lock lock(m_);
        HelpUntil(t, lock, ply, &cut, [&] {
          for (int k = 0; k < count; ++k)
            if (!tasks[slot(group, k)].done) return false;
          return true;
        });
      }
      if (engine_.Aborted(t)) break;
      for (int k = 0; k < count; ++k)
        if (scores[slot(group, k)] > best) {
          best = scores[slot(group, k)];
          best_index = order[base + k] + 1;
        }
      if (best >= beta) {
        LowerTo(cut, group);
        break;
      }
      if (group + 2 < groups) {
        {
          const std::lock_guard lock(m_);
          queue_group(group + 2);
        }
        Announce();
      }
    }
    // Nothing of this node may outlive its frame: drop the queued children
    // and wait for the running ones, which are cancelled by now.
    if (engine_.Aborted(t)) cut.store(-1, std::memory_order_relaxed);
    std::unique_lock lock(m_);
    for (TGroupTask& task : tasks)
      if (!task.started) {
        Unqueue(task);
        task.started = true;
        task.done = true;
      }
    done_cv_.wait(lock, [&] {
      return std::all_of(tasks.begin(), tasks.end(), [](const TGroupTask& x) { return x.done; });
    });
  }

 private:
  // Under the lock.
  void Queue(TGroupTask& task) {
    task.started = false;
    task.done = false;
    queue_.push_back(&task);
  }
  void Unqueue(TGroupTask& task) {
    const auto it = std::find(queue_.begin(), queue_.end(), &task);
    if (it != queue_.end()) queue_.erase(it);
  }
  void Announce() {
    work_cv_.notify_all();
    done_cv_.notify_all();  // waiting groups may take them too
  }

  // Waits under the lock until finished() holds, searching queued children
  // meanwhile: first those of the node whose cut marker is own (in place
  // order), then any of a node at ply or deeper.
  template <class Finished>
  void HelpUntil(TSearchThread& t, std::unique_lock<std::mutex>& lock, int ply,
                 const std::atomic<int>* own, Finished finished) {
    while (!finished()) {
      auto it = queue_.end();
      if (own != nullptr)
        it = std::find_if(queue_.begin(), queue_.end(),
                          [own](const TGroupTask* x) { return x->cut == own; });
      if (it == queue_.end())
        it = std::find_if(queue_.begin(), queue_.end(),
                          [ply](const TGroupTask* x) { return x->node->ply >= ply; });
      if (it == queue_.end()) {
        done_cv_.wait(lock);
        continue;
      }
      TGroupTask* task = *it;
      queue_.erase(it);
      task->started = true;
      lock.unlock();
      engine_.ThreadsStarted.fetch_add(1, std::memory_order_relaxed);
      Run(t, *task);
      lock.lock();
      task->done = true;
      done_cv_.notify_all();
    }
  }

  void Run(TSearchThread& t, TGroupTask& task) {
    const TCancelScope* outer = t.scope;
    t.scope = &task.scope;
    *task.score = engine_.ChildScore(t, *task.node, task.successor, task.index, task.alpha,
                                     task.beta, task.depth, task.stage);
    // A score that reaches beta makes every later group useless at once.
    if (task.cut != nullptr && *task.score >= task.beta && !engine_.Aborted(t))
      LowerTo(*task.cut, task.scope.group);
    t.scope = outer;
  }

  void Work(TSearchThread& state) {
    for (;;) {
      TGroupTask* task;
      {
        std::unique_lock lock(m_);
        work_cv_.wait(lock, [&] { return quit_ || !queue_.empty(); });
        if (queue_.empty()) return;
        task = queue_.front();
        queue_.pop_front();
        task->started = true;
      }
      engine_.ThreadsStarted.fetch_add(1, std::memory_order_relaxed);
      Run(state, *task);
      engine_.FlushCounters(state);
      {
        const std::lock_guard lock(m_);
        task->done = true;
      }
      done_cv_.notify_all();
    }
  }

  TSearchEngine& engine_;
  std::mutex m_;
  std::condition_variable work_cv_, done_cv_;
  std::deque<TGroupTask*> queue_;
  bool quit_ = false;
  std::vector<std::unique_ptr<TSearchThread>> states_;
  std::vector<std::thread> threads_;
};

// ---------------------------------------------------------------------------

TSearchEngine::TSearchEngine(THash& trans, TLearnStore* learn, TEndgameDb* edb)
    : trans_(trans),
      learn_(learn),
      edb_(edb),
      eval_(std::make_unique<TEvalFuncNew>()),
      root_thread_(std::make_unique<TSearchThread>()) {}

TSearchEngine::~TSearchEngine() = default;

void TSearchEngine::SetThreadsCount(int n) {
  n = std::clamp(n, 1, 64);
  if (n == threads_) return;
  pool_.reset();
  threads_ = n;
  if (n > 1) pool_ = std::make_unique<TSearchPool>(*this, n - 1);
}

void TSearchEngine::ResetCounters() {
  Nodes.store(0, std::memory_order_relaxed);
  Visited.store(0, std::memory_order_relaxed);
  EdbHits.store(0, std::memory_order_relaxed);
  EdbMaxPieces.store(0, std::memory_order_relaxed);
  ThreadsStarted.store(0, std::memory_order_relaxed);
}

void TSearchEngine::FlushCounters(TSearchThread& t) {
  Nodes.fetch_add(t.evaluations, std::memory_order_relaxed);
  Visited.fetch_add(t.visited, std::memory_order_relaxed);
  EdbHits.fetch_add(t.edb_hits, std::memory_order_relaxed);
  int seen = EdbMaxPieces.load(std::memory_order_relaxed);
  while (t.edb_max_pieces > seen &&
         !EdbMaxPieces.compare_exchange_weak(seen, t.edb_max_pieces, std::memory_order_relaxed)) {
  }
  t.evaluations = t.visited = t.edb_hits = 0;
  t.edb_max_pieces = 0;
}

void TSearchEngine::MaskSearch(TSearchCall& call) {
  MaskSearch(*root_thread_, call);
  FlushCounters(*root_thread_);
}

std::int16_t TSearchEngine::BoardSearch(const TCellBoard& board, int alpha, int beta, int ply,
                                        int depth, bool black, std::uint8_t type) {
  const std::int16_t r = BoardSearch(*root_thread_, board, alpha, beta, ply, depth, black, type);
  FlushCounters(*root_thread_);
  return r;
}

// Score of one successor from the node's side: evaluated at the horizon
// (unless the opponent must capture) and beyond the last ply, searched
// otherwise.
int TSearchEngine::ChildScore(TSearchThread& t, const TSearchCall& node,
                              const TBitBoard64& successor, int index, int alpha, int beta,
                              int depth, int stage) {
  const std::uint8_t type = node.type;
  const TBitBoard64 q = Mirrored(successor, GameTypeRules[type].MirrorShift);
  const int ply = node.ply;
  if ((ply >= depth && !CanCaptureMasks(q, type)) || ply > kMaxMaskPly ||
      ply + 1 >= kMaxSearchPly) {
    ++t.visited;
    ++t.evaluations;
    return -Evaluate(q, ply, stage, type, *eval_);
  }
  TSearchCall c;
  c.position = q;
  c.alpha = Clamp16(-beta);
  c.beta = Clamp16(-alpha);
  c.ply = static_cast<std::uint8_t>(ply + 1);
  c.depth = static_cast<std::uint8_t>(depth);
  c.mirror = false;
  c.root_class_w = node.root_class_w;
  c.root_class_b = node.root_class_b;
  c.type = type;
  c.move_index = static_cast<std::uint8_t>(std::min(index + 1, 255));
  MaskSearch(t, c);
  return -c.result;
}

void TSearchEngine::SearchGroup(TSearchThread& t, const TSearchCall& node,
                                const TMaskMoveList& list, const int* order, int first, int count,
                                int alpha, int beta, int depth, int stage, int* scores) {
  std::array<TGroupTask, 64> tasks;
  for (int k = 0; k < count; ++k) {
    const int index = order[first + k];
    tasks[static_cast<std::size_t>(k)] =
        TGroupTask{&node, list[index], index,
                   alpha, beta,        depth,
                   stage, &scores[k],  TCancelScope{nullptr, 0, t.scope}};
  }
  pool_->RunGroup(t, tasks.data(), count);
}

void TSearchEngine::MaskSearch(TSearchThread& t, TSearchCall& c) {
  c.result = 0;
  ++t.visited;
  const std::uint8_t type = c.type;
  const TGameTypeRule& rule = GameTypeRules[type];
  TBitBoard64 p = c.position;
  if (c.mirror) p = Mirrored(p, rule.MirrorShift);
  const int ply = c.ply;
  int depth = c.depth;
  const int alpha = c.alpha, beta = c.beta;
  const TEvalFuncNew& f = *eval_;

  // The table is probed after the moves are generated; start loading its
  // slot now. Nodes at the depth limit (the ordering searches, captures at
  // the horizon) need the table only when a forced move extends them.
  const THash::TView view = trans_.View();
  bool have_slot = ply < depth;
  std::uint32_t slot = 0;
  if (have_slot) {
    slot = view.Index(p);
    view.Prefetch(slot);
  }
  auto& scratch = t.plies[static_cast<std::size_t>(ply)];
  TMaskMoveList& list = scratch.masks;
  const int m = GenerateMaskMoves(p, type, list);
  if (m == 0) {
    c.result = static_cast<std::int16_t>(ply + kLossBase);
    return;
  }
  const int n = std::popcount(p.w | p.b);
  const int s = n >= f.P(0, kParamStagePieces)   ? 0
                : n >= f.P(1, kParamStagePieces) ? 1
                : n >= f.P(2, kParamStagePieces) ? 2
                                                 : 3;
  const bool odd = ply % 2 == 1;

  // Endgame databases.
  if (edb_ && p.b != 0 && !list.captures && n <= f.P(s, kParamEdbMaxPieces) &&
      (n <= 8 || (rule.BitMask == kMask32 && n <= 10))) {
    std::int16_t v = 0;
    bool hit;
    if (threads_ > 1) {
      const std::lock_guard lock(edb_mutex_);
      hit = EdbProbe(*edb_, p, type, static_cast<std::uint8_t>(ply), c.root_class_w, c.root_class_b,
                     v);
    } else {
      hit = EdbProbe(*edb_, p, type, static_cast<std::uint8_t>(ply), c.root_class_w, c.root_class_b,
                     v);
    }
    if (hit) {
      ++t.edb_hits;
      t.edb_max_pieces = std::max(t.edb_max_pieces, n);
      c.result = static_cast<std::int16_t>(EdbScoreAtPly(v, ply));
      return;
    }
  }

  // A forced move searches one ply deeper when the condition says so.
  if (m == 1 && depth != 255 &&
      ConditionHolds(f.P(s, odd ? kParamExtendSelf : kParamExtendOpp), ply, depth))
    ++depth;

  // Table lookup.
  int table_best = 0, table_best2 = 0;
  if (ply < depth) {
    THashRec64 e;
    if (!have_slot) {
      slot = view.Index(p);
      have_slot = true;
    }
    bool found = HashProbeAt(trans_, view, slot, p, e);
    if (UseLearning && learn_ && learn_->Type() == type && f.P(s, kParamUseLearning) != 0) {
      THashRec64 le;
      if (HashProbe(learn_->LearnTable, p, le)) {
        e = le;
        found = true;
      }
    }
    if (found) {
      table_best = e.bestmove;
      table_best2 = e.bestmove2;
      if (e.depth >= depth - ply + 1) {
        int r = 0;
        bool cut = true;
        if (e.minval >= beta)
          r = e.minval;
        else if (e.maxval <= alpha)
          r = e.maxval;
        else if (e.minval == e.maxval)
          r = e.minval;
        else
          cut = false;
        if (cut) {
          c.result = Clamp16(FromTableScore(r, ply));
          return;
        }
      }
    }
  }

  // Reduced fail-low and fail-high tests: a shallower search of the same
  // position with a window beyond the node's.
  if (RunsReducedTests(ply, depth)) {
    TSearchCall rc = c;
    rc.position = p;
    rc.mirror = false;
    rc.ply = static_cast<std::uint8_t>(ply + 1);
    rc.depth = static_cast<std::uint8_t>(depth - 2);
    if (ConditionHolds(f.P(s, kParamReduceAlpha), ply, depth)) {
      const int r = f.P(s, odd ? kParamRangeAlphaSelf : kParamRangeAlphaOpp);
      rc.alpha = Clamp16(alpha - r - 1);
      rc.beta = Clamp16(alpha - r);
      MaskSearch(t, rc);
      if (Aborted(t)) return;
      if (rc.result < alpha - r) {
        c.result = rc.result;
        return;
      }
    }
    if (ConditionHolds(f.P(s, kParamReduceBeta), ply, depth)) {
      const int r = f.P(s, odd ? kParamRangeBetaSelf : kParamRangeBetaOpp);
      rc.alpha = Clamp16(beta + r);
      rc.beta = Clamp16(beta + r + 1);
      MaskSearch(t, rc);
      if (Aborted(t)) return;
      const int score = rc.result >= 32000 ? 0 : rc.result;
      if (score > beta + r) {
        c.result = Clamp16(score);
        return;
      }
    }
  }

  // Move order: a shallow search of every successor where at least four
  // plies remain, then the table's best and second-best moves in front.
  if (static_cast<int>(scratch.order.size()) < m) {
    scratch.order.resize(static_cast<std::size_t>(m));
    scratch.score.resize(static_cast<std::size_t>(m));
  }
  int* order = scratch.order.data();
  int* score = scratch.score.data();
  for (int i = 0; i < m; ++i) order[i] = i;
  if (RunsOrderingSearch(m, ply, depth)) {
    if (NowCentiseconds() - StartTime.load(std::memory_order_relaxed) >
        HardLimit.load(std::memory_order_relaxed))
      StopSearch.store(1, std::memory_order_relaxed);
    for (int i = 0; i < m; ++i) {
      TSearchCall sc;
      sc.position = list[i];
      sc.alpha = -kFullWindow;
      sc.beta = kFullWindow;
      sc.ply = static_cast<std::uint8_t>(ply + 1);
      sc.depth = static_cast<std::uint8_t>(ply + 1);
      sc.mirror = true;
      sc.root_class_w = c.root_class_w;
      sc.root_class_b = c.root_class_b;
      sc.type = type;
      sc.move_index = static_cast<std::uint8_t>(std::min(i + 1, 255));
      MaskSearch(t, sc);
      score[i] = -sc.result;
      if (Aborted(t)) return;
    }
    for (int i = 0; i < m - 1; ++i) {
      int k = i;
      for (int j = i + 1; j < m; ++j)
        if (score[order[j]] > score[order[k]]) k = j;
      std::swap(order[i], order[k]);
    }
  }
  if (table_best >= 1 && table_best <= m) MoveToPlace(order, PlaceOf(order, m, table_best - 1), 0);
  if (table_best2 >= 1 && table_best2 <= m && table_best2 != table_best && m > 1)
    MoveToPlace(order, PlaceOf(order, m, table_best2 - 1), 1);

  // Main loop.
  int best = alpha;
  int best_index = 0;
  for (int i = 0; i < m;) {
    const int g = std::min(GroupSize(threads_, ply, depth, i, m), 64);
    if (g > 1 && beta - best == 1) {
      pool_->RunPipelined(t, c, list, order, i, m, std::min(threads_, 64), depth, s, best,
                          best_index);
      if (Aborted(t)) return;
      break;
    }
    std::array<int, 64> scores;
    if (g == 1)
      scores[0] = ChildScore(t, c, list[order[i]], order[i], best, beta, depth, s);
    else
      SearchGroup(t, c, list, order, i, g, best, beta, depth, s, scores.data());
    if (Aborted(t)) return;
    for (int k = 0; k < g; ++k)
      if (scores[static_cast<std::size_t>(k)] > best) {
        best = scores[static_cast<std::size_t>(k)];
        best_index = order[i + k] + 1;
      }
    if (best >= beta) break;
    i += g;
  }

  c.result = Clamp16(best);
  if (ply >= depth) return;

  const int remaining = depth - ply + 1;
  const THashRec64 rec = SearchResultRecord(
      p, remaining, best_index != 0 ? std::min(best_index, 255) : table_best,
      ToTableScore(best, ply), ToTableScore(alpha, ply), ToTableScore(beta, ply));
  HashStoreAt(trans_, view, slot, rec);

  if (learn_ && learn_->Type() == type && remaining > 14 && n >= 11 && !list.captures &&
      learn_->SelfTeaching.load(std::memory_order_relaxed)) {
    ++t.evaluations;
    learn_->LearnStore(rec, Evaluate(p, 1, s, type, f));
  }
}

// ---------------------------------------------------------------------------
// Board search

std::int16_t BoardEvaluate(bool black, const TCellBoard& board, int /*ply*/, std::uint8_t type,
                           std::atomic<std::uint64_t>* nodes) {
  if (nodes) nodes->fetch_add(1, std::memory_order_relaxed);
  const TGameTypeRule& rule = GameTypeRules[type];
  const int first = rule.FirstCell, last = rule.LastCell, squares = rule.Squares;
  int white_sum = 0, black_sum = 0;
  for (int cell = first; cell <= last; ++cell) {
    const int v = board.c[static_cast<std::size_t>(cell)];
    if (v == kWhiteMan)
      white_sum += 100 + cell * 10 / squares;
    else if (v == kWhiteKing)
      white_sum += 300 + cell * 10 / squares;
    else if (v == kBlackMan)
      black_sum += 100 + (first + last - cell) * 10 / squares;
    else if (v == kBlackKing)
      black_sum += 300 + (first + last - cell) * 10 / squares;
  }
  return static_cast<std::int16_t>(black ? black_sum - white_sum : white_sum - black_sum);
}

std::int16_t TSearchEngine::BoardSearch(TSearchThread& t, const TCellBoard& board, int alpha,
                                        int beta, int ply, int depth, bool black,
                                        std::uint8_t type) {
  ++t.visited;
  if (ply >= kMaxSearchPly) {
    ++t.evaluations;
    return BoardEvaluate(black, board, ply, type);
  }
  auto& scratch = t.plies[static_cast<std::size_t>(ply)];
  TMoveList& moves = scratch.cells;
  const int m = GenerateCellMoves(board, black, moves, type);
  if (m == 0) return static_cast<std::int16_t>(ply + kLossBase);

  if (static_cast<int>(scratch.order.size()) < m) {
    scratch.order.resize(static_cast<std::size_t>(m));
    scratch.score.resize(static_cast<std::size_t>(m));
  }
  int* order = scratch.order.data();
  int* score = scratch.score.data();
  for (int i = 0; i < m; ++i) order[i] = i;
  if (depth > ply + 3) {
    // The time check the mask search makes at the same nodes; without it a
    // deep board search would run past the clock.
    if (NowCentiseconds() - StartTime.load(std::memory_order_relaxed) >
        HardLimit.load(std::memory_order_relaxed))
      StopSearch.store(1, std::memory_order_relaxed);
    for (int i = 0; i < m; ++i) {
      TCellBoard child = board;
      MakeCellMove(moves[static_cast<std::size_t>(i)], child, type);
      score[i] = -BoardSearch(t, child, -kFullWindow, kFullWindow, ply + 1, ply + 1, !black, type);
      if (Stopped()) return 0;
    }
    for (int i = 0; i < m - 1; ++i) {
      int k = i;
      for (int j = i + 1; j < m; ++j)
        if (score[order[j]] > score[order[k]]) k = j;
      std::swap(order[i], order[k]);
    }
  }

  const bool captures = moves[0].lt > 0;
  int best = alpha;
  for (int i = 0; i < m; ++i) {
    TCellBoard child = board;
    MakeCellMove(moves[static_cast<std::size_t>(order[i])], child, type);
    int v;
    if (ply >= depth && !captures) {
      ++t.visited;
      ++t.evaluations;
      v = -BoardEvaluate(!black, child, ply, type);
    } else {
      v = -BoardSearch(t, child, -beta, -best, ply + 1, depth, !black, type);
    }
    best = std::max(best, v);
    if (Stopped()) return 0;
    if (best >= beta) break;
  }
  return Clamp16(best);
}

}  // namespace kelvra

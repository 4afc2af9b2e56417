#pragma once

// The two search generations below the root:
//
//  - the mask search (MaskSearch): alpha-beta on the 64-bit form with the
//    table evaluation, the transposition table, the learning store and the
//    endgame databases; forced moves are extended, reduced searches prune,
//    moves are ordered by a shallow search, and at plies 2 and 3 sibling
//    subtrees may be searched in parallel;
//  - the board search (BoardSearch): plain alpha-beta on the cell board with
//    a material-and-advancement evaluation, for every type.
//
// Scores are hundredths of a man from the side to move's view; a side with
// no legal move loses with ply - 2001, so shorter wins score higher. The
// position of a mask search node always has White to move (a position with
// Black to move is mirrored first).
//
// TSearchEngine holds what the searches share: the tables, the evaluation
// parameters, the counters, the stop flag and the time limit, and the pool
// of helper threads. Each thread that searches owns a TSearchThread with its
// successor lists, one per ply, so that no node allocates.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "endgame/edb.h"
#include "engine/eval.h"
#include "engine/hash.h"
#include "engine/learn.h"
#include "rules/board.h"
#include "rules/maskgen.h"

namespace kelvra {

// Scores.
inline constexpr int kLossBase = -2001;     // a side without a move at ply p scores p - 2001
inline constexpr int kFullWindow = 2000;    // the window (-2000, 2000) of a full search
inline constexpr int kDecidedScore = 1400;  // beyond this a score is a win or loss in plies

// Last ply at which the mask search still searches on; deeper children are
// evaluated.
inline constexpr int kMaxMaskPly = 98;
// Successor lists per thread. The mask search never goes deeper than about
// ply 160 (reduced searches below ply 99 shrink the remaining depth by three
// a step); the board search follows captures only, which end. Nodes beyond
// the last list are evaluated.
inline constexpr int kMaxSearchPly = 250;

// Condition code |code| mod 34 tested with n = the node's ply and mn = its
// depth limit (see the parameter editor's list: 0 never, 1 always,
// 2 "n<mn/2", ..., 33 "n>7").
bool ConditionHolds(int code, int n, int mn);

// Where a mask search node at `ply` with depth limit `depth` runs the reduced
// fail-low/fail-high tests (more than one ply left) and the ordering search
// (more than one move and at least four plies left).
constexpr bool RunsReducedTests(int ply, int depth) {
  return depth - ply > 1;
}
constexpr bool RunsOrderingSearch(int moves, int ply, int depth) {
  return moves > 1 && ply + 3 < depth;
}
// Children searched together from place i (0-based) of m moves: the first
// move alone, then groups of up to `threads`, only at plies 2 and 3 and with
// a depth limit of at least 12.
constexpr int GroupSize(int threads, int ply, int depth, int i, int m) {
  if (threads <= 1 || i == 0 || (ply != 2 && ply != 3) || depth < 12) return 1;
  const int left = m - i;
  return left < threads ? left : threads;
}
// Score of an endgame database value v found at `ply`, counted from the root.
constexpr int EdbScoreAtPly(int v, int ply) {
  return v == 0 ? 0 : v > 0 ? v - ply + 1 : v + ply - 1;
}

// Centiseconds on a steady clock; only differences are used.
std::int64_t NowCentiseconds();

// Call record of one mask search node, filled by the caller.
struct TSearchCall {
  TBitBoard64 position;
  std::int16_t alpha = 0, beta = 0;
  std::uint8_t ply = 0;
  std::uint8_t depth = 0;  // the depth limit; a node may raise it for its subtree
  bool mirror = false;     // mirror the position first (it has Black to move)
  std::int32_t root_class_w = 0, root_class_b = 0;  // endgame classes of the root
  std::uint8_t type = 0;
  std::uint8_t move_index = 0;  // place of this node's move in its parent's list
  std::int16_t result = 0;      // out: the score; 0 while not computed or after a stop
};

// A mask score as the tables keep it: a decided score counts its plies from
// the node instead of from the root, so an entry means the same at any ply.
// FromTableScore is the inverse at the probing node.
int ToTableScore(int score, int ply);
int FromTableScore(int score, int ply);

// Where a parallel child stands among the speculative work of its node. A
// node with a null window queues its next group while the current one runs;
// once a group holds a score that reaches beta, the later groups are of no use
// and the threads searching them (and everything they queued) stop at their
// next check. cut_group is the node's first group with such a score.
struct TCancelScope {
  const std::atomic<int>* cut_group = nullptr;  // null: this child is never cut off
  int group = 0;
  const TCancelScope* parent = nullptr;  // the scope of the thread that queued the child
  bool Cancelled() const {
    for (const TCancelScope* s = this; s != nullptr; s = s->parent)
      if (s->cut_group != nullptr && s->group > s->cut_group->load(std::memory_order_relaxed))
        return true;
    return false;
  }
};

// Per-thread search state: successor lists and ordering scratch per ply, and
// counters added to the engine's totals when the thread's work is done.
struct TSearchThread {
  TSearchThread();
  struct TPlyScratch {
    TMaskMoveList masks;
    TMoveList cells;
    std::vector<int> order;
    std::vector<int> score;
  };
  std::vector<TPlyScratch> plies;
  std::uint64_t evaluations = 0;
  std::uint64_t visited = 0;
  std::uint64_t edb_hits = 0;
  int edb_max_pieces = 0;
  const TCancelScope* scope = nullptr;  // the parallel child being searched, if any
};

class TSearchPool;

class TSearchEngine {
 public:
  // The tables the searches use. learn and edb may be null.
  TSearchEngine(THash& trans, TLearnStore* learn, TEndgameDb* edb);
  ~TSearchEngine();
  TSearchEngine(const TSearchEngine&) = delete;
  TSearchEngine& operator=(const TSearchEngine&) = delete;

  THash& TransTable() { return trans_; }
  TLearnStore* Learn() { return learn_; }
  TEndgameDb* Edb() { return edb_; }

  // The parameter set the mask search evaluates with. Change it only while no
  // search runs.
  TEvalFuncNew& EvalParams() { return *eval_; }
  const TEvalFuncNew& EvalParams() const { return *eval_; }

  // Option "Use Learning base": the search reads the learning store.
  bool UseLearning = true;

  // Threads for sibling subtrees (1 = none). Only while no search runs.
  void SetThreadsCount(int n);
  int ThreadsCount() const { return threads_; }

  // Stop flag: nonzero asks every search thread to return at once. Read at
  // every node: it sits on a cache line of its own, away from the counters.
  alignas(64) std::atomic<int> StopSearch{0};
  // Search start and hard limit, centiseconds: the mask search raises
  // StopSearch once the time since the start exceeds the limit.
  std::atomic<std::int64_t> StartTime{0};
  std::atomic<std::int64_t> HardLimit{100000000};

  // Counters: evaluations (the node counter), nodes entered (every search
  // node and every evaluated leaf), endgame hits and the largest piece count
  // of a hit, and the number of parallel children started.
  alignas(64) std::atomic<std::uint64_t> Nodes{0};
  std::atomic<std::uint64_t> Visited{0};
  std::atomic<std::uint64_t> EdbHits{0};
  std::atomic<int> EdbMaxPieces{0};
  std::atomic<std::uint64_t> ThreadsStarted{0};
  void ResetCounters();

 private:
  // Keeps what follows off the counters' cache line.
  alignas(64) char counters_end_ = 0;

 public:
  // The state of the thread that calls the searches from the root.
  TSearchThread& RootThread() { return *root_thread_; }

  // One mask search node (the whole subtree below it), on thread state t.
  void MaskSearch(TSearchThread& t, TSearchCall& call);
  // The same on the root thread; adds its counters to the totals.
  void MaskSearch(TSearchCall& call);

  // Board search of the cell board with the side to move given by black.
  std::int16_t BoardSearch(TSearchThread& t, const TCellBoard& board, int alpha, int beta, int ply,
                           int depth, bool black, std::uint8_t type);
  std::int16_t BoardSearch(const TCellBoard& board, int alpha, int beta, int ply, int depth,
                           bool black, std::uint8_t type);

  // Adds a thread's counters to the totals and zeroes them.
  void FlushCounters(TSearchThread& t);

 private:
  friend class TSearchPool;
  bool Stopped() const { return StopSearch.load(std::memory_order_relaxed) != 0; }
  // A stop, or the speculative child that thread t searches was cut off.
  bool Aborted(const TSearchThread& t) const {
    return Stopped() || (t.scope != nullptr && t.scope->Cancelled());
  }
  int ChildScore(TSearchThread& t, const TSearchCall& node, const TBitBoard64& successor, int index,
                 int alpha, int beta, int depth, int stage);
  void SearchGroup(TSearchThread& t, const TSearchCall& node, const TMaskMoveList& list,
                   const int* order, int first, int count, int alpha, int beta, int depth,
                   int stage, int* scores);

  THash& trans_;
  TLearnStore* learn_;
  TEndgameDb* edb_;
  std::unique_ptr<TEvalFuncNew> eval_;
  std::unique_ptr<TSearchThread> root_thread_;
  int threads_ = 1;
  std::unique_ptr<TSearchPool> pool_;
  // The endgame cache loads files on demand; parallel threads take turns.
  std::mutex edb_mutex_;
};

// Material-and-advancement score of a cell board for the side given by
// black; counts one evaluation in nodes when given.
std::int16_t BoardEvaluate(bool black, const TCellBoard& board, int ply, std::uint8_t type,
                           std::atomic<std::uint64_t>* nodes = nullptr);

}  // namespace kelvra

#include "engine/search2.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

#include "rules/maskgen.h"

namespace kelvra {
namespace {

constexpr int kInfinity = 32000;
// Deepest ply searched; beyond it positions are evaluated. Leaves room in
// the per-ply lists for the quiescence search below it.
constexpr int kLastPly = kMaxSearchPly - 4;
// The reduced-depth cut test: a null-window search this much above beta and
// this many plies shallower that still fails high ends the node.
constexpr int kProbCutMargin = 60;
constexpr int kProbCutReduction = 4;
constexpr int kProbCutMinDepth = 5;
// Ordering scores.
constexpr int kTableMoveScore = 1 << 30;
constexpr int kCaptureScore = 1 << 24;
constexpr int kPromotionScore = 1 << 22;
constexpr int kKillerScore = 1 << 21;
constexpr int kHistoryCap = 1 << 20;

// From and to bits of the mover's piece as one key (0: not a plain shift,
// e.g. a capture that ends on its start square).
std::uint32_t MoveKey(const TBitBoard64& p, const TBitBoard64& s) {
  const std::uint64_t from = p.w & ~s.w;
  const std::uint64_t to = s.w & ~p.w;
  if (from == 0 || to == 0) return 0;
  return static_cast<std::uint32_t>(std::countr_zero(from) * 64 + std::countr_zero(to)) + 1;
}

}  // namespace

std::uint8_t Search2DefaultOff(std::uint8_t type) {
  return type == kInternational ? 0 : kSearch2DefaultOff;
}

struct TSearch2::TThread {
  TThread() : plies(kMaxSearchPly + 2) {}
  struct TPly {
    TMaskMoveList list;
    std::array<int, 256> score{};
    std::array<std::uint32_t, 2> killers{};
  };
  std::vector<TPly> plies;
  std::vector<std::int32_t> history = std::vector<std::int32_t>(64 * 64 + 1);
  bool main = false;
  std::uint32_t check = 0;
  std::uint64_t evaluations = 0, visited = 0, edb_hits = 0;
  int edb_max_pieces = 0;

  void Clear() {
    for (auto& p : plies) p.killers = {};
    std::fill(history.begin(), history.end(), 0);
  }
};

TSearch2::TSearch2(TSearchEngine& shared) : se_(shared), main_(std::make_unique<TThread>()) {
  main_->main = true;
}

TSearch2::~TSearch2() {
  EndSearch();
}

void TSearch2::BeginSearch(const TSearch2Root& root, std::uint8_t disabled_rules,
                           std::shared_ptr<const TPatternWeights> weights) {
  EndSearch();
  root_ = root;
  weights_ = weights && weights->type == root.type ? std::move(weights) : nullptr;
  disabled_ = disabled_rules;
  main_->Clear();
  const int helpers = se_.ThreadsCount() - 1;
  while (static_cast<int>(helper_states_.size()) < helpers)
    helper_states_.push_back(std::make_unique<TThread>());
  helpers_stop_.store(false);
  for (int i = 0; i < helpers; ++i) {
    helper_states_[static_cast<std::size_t>(i)]->Clear();
    helpers_.emplace_back([this, i] { HelperLoop(i); });
  }
}

void TSearch2::EndSearch() {
  helpers_stop_.store(true);
  for (auto& h : helpers_) h.join();
  helpers_.clear();
}

bool TSearch2::Aborted(const TThread& t) const {
  return se_.StopSearch.load(std::memory_order_relaxed) != 0 ||
         (!t.main && helpers_stop_.load(std::memory_order_relaxed));
}

void TSearch2::Flush(TThread& t) {
  se_.Nodes.fetch_add(t.evaluations, std::memory_order_relaxed);
  se_.Visited.fetch_add(t.visited, std::memory_order_relaxed);
  se_.EdbHits.fetch_add(t.edb_hits, std::memory_order_relaxed);
  int seen = se_.EdbMaxPieces.load(std::memory_order_relaxed);
  while (t.edb_max_pieces > seen && !se_.EdbMaxPieces.compare_exchange_weak(
                                        seen, t.edb_max_pieces, std::memory_order_relaxed)) {
  }
  t.evaluations = t.visited = t.edb_hits = 0;
  t.edb_max_pieces = 0;
}

// Helpers deepen on their own, odd helpers one ply ahead, each starting at
// another root move; what they find reaches the main thread via the table.
void TSearch2::HelperLoop(int id) {
  TThread& t = *helper_states_[static_cast<std::size_t>(id)];
  const int n = static_cast<int>(root_.children.size());
  if (n == 0) return;
  for (int depth = 1 + (id & 1); depth < kMaxMaskPly && !Aborted(t); ++depth) {
    for (int k = 0; k < n && !Aborted(t); ++k) {
      const int child = (k + id + 1) % n;
      Search(t, root_.children[static_cast<std::size_t>(child)], -kFullWindow, kFullWindow,
             depth - 1, 2, true);
    }
    Flush(t);
  }
  Flush(t);
}

int TSearch2::SearchChild(const TBitBoard64& q, int alpha, int beta, int depth) {
  const int v = Search(*main_, q, alpha, beta, depth - 1, 2, beta - alpha > 1);
  Flush(*main_);
  return v;
}

int TSearch2::EvaluateLeaf(TThread& t, const TBitBoard64& p, int ply) {
  ++t.evaluations;
  if (weights_) return PatternEvaluate(*weights_, p, ply);
  const TEvalFuncNew& f = se_.EvalParams();
  return Evaluate(p, ply, GetStage(p, f), root_.type, f);
}

// Captures are compulsory, so a position with one has no static value: the
// captures are searched until the side to move has none.
int TSearch2::Quiesce(TThread& t, const TBitBoard64& p, int alpha, int beta, int ply) {
  ++t.visited;
  const std::uint8_t type = root_.type;
  if (ply >= kMaxSearchPly || !CanCaptureMasks(p, type)) return EvaluateLeaf(t, p, ply);
  TMaskMoveList& list = t.plies[static_cast<std::size_t>(ply)].list;
  const int m = GenerateMaskMoves(p, type, list);
  const unsigned shift = GameTypeRules[type].MirrorShift;
  int best = -kInfinity;
  for (int i = 0; i < m; ++i) {
    const int v = -Quiesce(t, Mirrored(list[i], shift), -beta, -std::max(alpha, best), ply + 1);
    if (Aborted(t)) return 0;
    if (v > best) {
      best = v;
      if (best >= beta) break;
    }
  }
  return best;
}

int TSearch2::Search(TThread& t, const TBitBoard64& p, int alpha, int beta, int depth, int ply,
                     bool pv) {
  if (depth <= 0) return Quiesce(t, p, alpha, beta, ply);
  if (Aborted(t)) return 0;
  ++t.visited;
  if (t.main && (++t.check & 1023) == 0) {
    if (NowCentiseconds() - se_.StartTime.load(std::memory_order_relaxed) >
        se_.HardLimit.load(std::memory_order_relaxed))
      se_.StopSearch.store(1, std::memory_order_relaxed);
    Flush(t);
  }
  if (ply >= kLastPly) return EvaluateLeaf(t, p, ply);

  const std::uint8_t type = root_.type;
  const TGameTypeRule& rule = GameTypeRules[type];
  const TEvalFuncNew& f = se_.EvalParams();
  THash& trans = se_.TransTable();
  const THash::TView view = trans.View();
  const std::uint32_t slot = view.Index(p);
  view.Prefetch(slot);

  // Table: a deep enough bound that decides the window ends the node.
  int table_move = 0;
  {
    THashRec64 e;
    if (HashProbeAt(trans, view, slot, p, e)) {
      table_move = e.bestmove;
      if (!pv && e.depth >= depth) {
        const int lo = FromTableScore(e.minval, ply), hi = FromTableScore(e.maxval, ply);
        if (lo >= beta) return lo;
        if (hi <= alpha) return hi;
        if (lo == hi) return lo;
      }
    }
  }

  // Reduced-depth cut test of this position: when a much shallower search
  // already clears beta by a margin, the full one almost surely would.
  if (!pv && depth >= kProbCutMinDepth && !(disabled_ & kSearch2NoProbCut) &&
      std::abs(beta) < kDecidedScore) {
    const int rbeta = beta + kProbCutMargin;
    const int v = Search(t, p, rbeta - 1, rbeta, depth - kProbCutReduction, ply, false);
    if (Aborted(t)) return 0;
    if (v >= rbeta) return v;
  }

  auto& scratch = t.plies[static_cast<std::size_t>(ply)];
  TMaskMoveList& list = scratch.list;
  const int m = GenerateMaskMoves(p, type, list);
  if (m == 0) return ply + kLossBase;

  // Endgame databases, as the mask search probes them.
  if (TEndgameDb* edb = se_.Edb(); edb && p.b != 0 && !list.captures) {
    const int n = std::popcount(p.w | p.b);
    if (n <= f.P(GetStage(p, f), kParamEdbMaxPieces) &&
        (n <= 8 || (rule.BitMask == kMask32 && n <= 10))) {
      std::int16_t v = 0;
      if (EdbProbe(*edb, p, type, static_cast<std::uint8_t>(ply), root_.class_w, root_.class_b,
                   v)) {
        ++t.edb_hits;
        t.edb_max_pieces = std::max(t.edb_max_pieces, n);
        return EdbScoreAtPly(v, ply);
      }
    }
  }

  // Order: the table's move, captures by men taken, promotions, killers,
  // then history.
  const int limit = std::min(m, 256);
  int* score = scratch.score.data();
  std::uint32_t keys[256];
  const unsigned shift = rule.MirrorShift;
  // Children of depth 1 or more read the table first: start loading their
  // slots now, while the moves are ordered and the first ones searched.
  const bool prefetch = depth >= 2;
  for (int i = 0; i < limit; ++i) {
    const TBitBoard64& s = list[i];
    if (prefetch) view.Prefetch(view.Index(Mirrored(s, shift)));
    keys[i] = MoveKey(p, s);
    int v;
    if (i + 1 == table_move)
      v = kTableMoveScore;
    else if (list.captures)
      v = kCaptureScore + std::popcount(p.b & ~s.b) * 16 + std::popcount(p.b & p.k & ~s.b);
    else if (s.w & s.k & ~p.k)
      v = kPromotionScore;
    else if (keys[i] != 0 && keys[i] == scratch.killers[0])
      v = kKillerScore + 1;
    else if (keys[i] != 0 && keys[i] == scratch.killers[1])
      v = kKillerScore;
    else
      v = t.history[keys[i]];
    score[i] = v;
  }
  int order[256];
  for (int i = 0; i < limit; ++i) order[i] = i;

  const int extension = m == 1 ? 1 : 0;
  int best = -kInfinity;
  int best_index = 0;
  int a = alpha;
  for (int i = 0; i < limit; ++i) {
    // Selection of the best remaining move.
    int k = i;
    for (int j = i + 1; j < limit; ++j)
      if (score[order[j]] > score[order[k]]) k = j;
    std::swap(order[i], order[k]);
    const int idx = order[i];
    const TBitBoard64 child = Mirrored(list[idx], shift);
    const int new_depth = depth - 1 + extension;
    int v;
    if (i == 0) {
      v = -Search(t, child, -beta, -a, new_depth, ply + 1, pv);
    } else {
      int r = 0;
      if (!(disabled_ & kSearch2NoLmr) && depth >= 3 && i >= 3 && !list.captures &&
          score[idx] < kKillerScore) {
        r = 1 + (i >= 8 && depth >= 6 ? 1 : 0);
        if (pv) --r;
      }
      v = -Search(t, child, -a - 1, -a, new_depth - r, ply + 1, false);
      if (!Aborted(t) && v > a && r > 0)
        v = -Search(t, child, -a - 1, -a, new_depth, ply + 1, false);
      if (!Aborted(t) && pv && v > a && v < beta)
        v = -Search(t, child, -beta, -a, new_depth, ply + 1, true);
    }
    if (Aborted(t)) return 0;
    if (v > best) {
      best = v;
      best_index = idx + 1;
      if (v > a) {
        a = v;
        if (a >= beta) {
          if (!list.captures && keys[idx] != 0) {
            if (scratch.killers[0] != keys[idx]) {
              scratch.killers[1] = scratch.killers[0];
              scratch.killers[0] = keys[idx];
            }
            std::int32_t& h = t.history[keys[idx]];
            h = std::min(h + depth * depth, kHistoryCap);
          }
          break;
        }
      }
    }
  }

  const THashRec64 rec = SearchResultRecord(p, std::min(depth, 255), std::min(best_index, 255),
                                            ToTableScore(best, ply), ToTableScore(alpha, ply),
                                            ToTableScore(beta, ply));
  HashStoreAt(trans, view, slot, rec);
  return best;
}

}  // namespace kelvra

#pragma once

// The third search generation (TEngineParams::Engine = 2) on the 64-bit
// form: principal variation search with a transposition table (the one the
// mask search uses, with the same record meaning), killer and history move
// ordering, late move reductions, a reduced-depth null-window cut test of the
// node's own position (ProbCut), a single-reply extension and a capture-only
// quiescence search that follows forced captures to a quiet position. Extra
// threads search the same root independently and meet in the shared table.
//
// It shares the tables, the evaluation, the counters, the stop flag and the
// clock with the mask search through TSearchEngine; scores mean the same
// (hundredths of a man, ply - 2001 for a side without a move, endgame
// database scores as EdbProbe gives them), so the driver reads lines and
// texts of both generations alike. Positions have the side to move as White.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "engine/pattern_eval.h"
#include "engine/search.h"

namespace kelvra {

// Rules the generation can leave out, for measuring what each one is worth.
inline constexpr std::uint8_t kSearch2NoLmr = 1;         // late move reductions
inline constexpr std::uint8_t kSearch2NoProbCut = 2;     // the reduced-depth cut test
inline constexpr std::uint8_t kSearch2NoAspiration = 4;  // root aspiration windows
// What plays by default: the reductions and the cut test where a match
// against generation 1 showed their gain (International, see the README's
// measurements); elsewhere they stay off until a match shows one.
inline constexpr std::uint8_t kSearch2DefaultOff = kSearch2NoLmr | kSearch2NoProbCut;
std::uint8_t Search2DefaultOff(std::uint8_t type);

// The root as the helpers and the node search see it.
struct TSearch2Root {
  std::uint8_t type = 0;
  std::int32_t class_w = 0, class_b = 0;  // endgame classes of the root position
  std::vector<TBitBoard64> children;      // root moves' positions, the opponent to move as White
};

class TSearch2 {
 public:
  explicit TSearch2(TSearchEngine& shared);
  ~TSearch2();
  TSearch2(const TSearch2&) = delete;
  TSearch2& operator=(const TSearch2&) = delete;

  // Starts a search of the root: clears killers and history and, with more
  // than one thread, starts the helpers. End it with EndSearch.
  // weights: the learned evaluation (null: the parameter set's).
  void BeginSearch(const TSearch2Root& root, std::uint8_t disabled_rules,
                   std::shared_ptr<const TPatternWeights> weights);
  void EndSearch();

  // Score of a root move's position q (the opponent to move as White) from
  // the opponent's side with the window (alpha, beta), `depth` plies below
  // the root counting the root move (depth 1: q is evaluated after the
  // captures it has).
  int SearchChild(const TBitBoard64& q, int alpha, int beta, int depth);

  struct TThread;

 private:
  int Search(TThread& t, const TBitBoard64& p, int alpha, int beta, int depth, int ply, bool pv);
  int Quiesce(TThread& t, const TBitBoard64& p, int alpha, int beta, int ply);
  int EvaluateLeaf(TThread& t, const TBitBoard64& p, int ply);
  bool Aborted(const TThread& t) const;
  void Flush(TThread& t);
  void HelperLoop(int id);

  TSearchEngine& se_;
  TSearch2Root root_;
  std::uint8_t disabled_ = 0;
  std::shared_ptr<const TPatternWeights> weights_;
  std::unique_ptr<TThread> main_;
  std::vector<std::unique_ptr<TThread>> helper_states_;
  std::vector<std::thread> helpers_;
  std::atomic<bool> helpers_stop_{false};
};

}  // namespace kelvra

/*
 * Plays the engine against itself on worker threads and appends each game's quiet positions to a
 * self-play file. RunSelfPlay opens the writer, which reports the game numbers the file already
 * holds, and lists the missing numbers in first_game..games. Each thread owns its own engine and
 * takes the next list index from a shared atomic counter. PlayGame fills one TSelfPlayGame per
 * game, and a single mutex guards the writer and the result counters. A game that PlayGame rejects
 * is still written, under its number, with no positions.
 */
#include "play/selfplay.h"

#include <algorithm>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "engine/search.h"
#include "engine/train.h"
#include "game/draw_rules.h"
#include "play/engine_driver.h"
#include "rules/bitboard64.h"
#include "rules/maskgen.h"
#include "rules/movegen.h"

namespace kelvra {
namespace {

// Plays game `number`; false when its opening ended the game (then it is
// not written).
bool PlayGame(TEngineDriver& engine, const TSelfPlayOptions& o, std::uint32_t number,
              TSelfPlayGame& out) {
  const std::uint8_t type = o.type;
  auto game = std::make_unique<TGame>();
  ClearGame(*game, type);
  game->CurBoard = StartPosition(type);
  game->StartBoard = PackBoard(game->CurBoard);
  game->SideToMove = white;
  game->Header.FirstMove = white;
  // The generator depends only on the seed and the game number, so game n gets the same random
  // opening whichever thread plays it.
  std::mt19937_64 rng(o.seed * 0x9E3779B97F4A7C15ull + number);
  TMoveList moves;
  // AddMove returns 0 when the move cannot be added; the node, board and side are changed only
  // after it succeeds.
  const auto play = [&](const TMove& m) {
    const int node = AddMove(*game, m, game->CurMovPos, true);
    if (node == 0) return false;
    game->CurMovPos = node;
    MakeMove(m, game->CurBoard, type);
    game->SideToMove = game->SideToMove == white ? black : white;
    return true;
  };
  for (int i = 0; i < o.random_plies; ++i) {
    GenerateMoves(game->CurBoard, game->SideToMove == black, moves, type);
    // A side left without moves during the random opening discards the game instead of scoring it.
    if (moves.empty()) return false;
    if (!play(moves[static_cast<std::size_t>(rng() % moves.size())])) return false;
  }

  TEngineRequest request;
  request.task = TEngineTask::Search;
  request.params = *o.params;
  request.depth_limit = o.depth;
  request.go_on_single = false;
  // Positions wait here until the result is known; the flag lets the result be turned to the side
  // to move at the end.
  std::vector<std::pair<TTrainPosition, bool>> seen;  // position, White to move
  int result = 0;                                     // for White: 1, 0, -1
  for (int ply = 0;; ++ply) {
    if (o.stop && o.stop->load()) return false;
    const bool black_to_move = game->SideToMove == black;
    const int n = GenerateMoves(game->CurBoard, black_to_move, moves, type);
    // The side to move has no moves and loses: Black to move gives White +1.
    if (n == 0) {
      result = black_to_move ? 1 : -1;
      break;
    }
    // A rule draw or reaching max_plies leaves result at 0, a draw.
    if ((ply > 0 && IsDrawByRule(*game, game->CurMovPos)) || ply >= o.max_plies) break;
    int score = 0;
    // score keeps the lower bound of the first move from the last reported iteration, and stays 0
    // when none is reported.
    const TEngineResult r =
        engine.Think(*game, request, [&](TProgressEvent event, const TAnalysisInfo& info) {
          if (event == TProgressEvent::Iteration && !info.Moves.empty())
            score = info.Moves.front().Eval.min;
        });
    if (!r.has_move) return false;
    TBitBoard64 p = BoardToBit64(game->CurBoard, type);
    // Mirroring for Black stores every position from the mover's side, the same side the search
    // score is from.
    if (black_to_move) MirrorMasks(p, type);
    // Positions with a capture available are not stored.
    if (!CanCaptureMasks(p, type)) {
      TTrainPosition t;
      t.pos = p;
      // Clamped to ±2000, which fits the 16-bit field.
      t.score = static_cast<std::int16_t>(std::clamp(score, -2000, 2000));
      seen.push_back({t, !black_to_move});
    }
    // A decided score ends the game: the search has seen it through.
    if (std::abs(score) >= kDecidedScore) {
      // Black to move with a decided positive score: (true) != true is false, so result -1, a
      // White loss.
      result = (score > 0) != black_to_move ? 1 : -1;
      break;
    }
    if (!play(r.move)) break;
  }
  out.number = number;
  out.positions.clear();
  for (auto& [t, white_to_move] : seen) {
    // Results are stored from the mover's side: if White wins (1), every Black-to-move position
    // gets -1.
    t.result = static_cast<std::int8_t>(white_to_move ? result : -result);
    out.positions.push_back(t);
  }
  return true;
}

}  // namespace

TSelfPlayResult RunSelfPlay(const std::filesystem::path& file, const TSelfPlayOptions& o) {
  TSelfPlayResult result;
  if (!HasMaskGenerator(o.type)) {
    result.error = "self-play needs a type with the 64-bit move generator";
    return result;
  }
  TSelfPlayWriter writer;
  std::vector<std::uint32_t> done_numbers;
  if (std::string e = writer.Open(file, o.type, done_numbers); !e.empty()) {
    result.error = e;
    return result;
  }
  const std::set<std::uint32_t> done(done_numbers.begin(), done_numbers.end());
  result.games_before = static_cast<int>(done.size());
  std::vector<std::uint32_t> todo;
  // Numbers start at 1; a first_game above games leaves nothing to do.
  for (int n = std::max(1, o.first_game); n <= o.games; ++n)
    if (!done.count(static_cast<std::uint32_t>(n))) todo.push_back(static_cast<std::uint32_t>(n));

  std::mutex m;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const auto worker = [&] {
    TEngineDriver engine({.hash_megabytes = 4, .threads = 1, .root_learning = false});
    TSelfPlayGame g;
    for (;;) {
      if ((o.stop && o.stop->load()) || failed.load()) return;
      // fetch_add gives each index to exactly one thread.
      const std::size_t k = next.fetch_add(1);
      if (k >= todo.size()) return;
      if (!PlayGame(engine, o, todo[k], g)) g = TSelfPlayGame{todo[k], {}};
      // A game cut short by the stop is not written, so a later run plays it again.
      if (o.stop && o.stop->load()) return;  // the game may have been cut short
      const std::lock_guard lock(m);
      // A failed write sets failed, and the other workers quit before their next game.
      if (std::string e = writer.Append(g); !e.empty()) {
        result.error = e;
        failed.store(true);
        return;
      }
      ++result.games_played;
      result.positions += g.positions.size();
      // The total counts the whole range, including games the file already held.
      if (o.progress)
        o.progress(result.games_before + result.games_played,
                   o.games - std::max(1, o.first_game) + 1);
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < std::max(1, o.threads); ++i) threads.emplace_back(worker);
  for (auto& t : threads) t.join();
  // A stop after every listed game was written does not count as stopped.
  result.stopped =
      o.stop && o.stop->load() && static_cast<std::size_t>(result.games_played) < todo.size();
  return result;
}

}  // namespace kelvra

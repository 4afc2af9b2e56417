/*
 * Plays an engine game to its end. Each turn checks the position, searches it synchronously
 * through Think with the mover's parameters and the shared clocks, enters the move, charges its
 * time and comments it. Afterwards it writes a result comment outside matches and both final
 * clocks.
 */
#include "play/engine_game.h"

#include "engine/search.h"
#include "rules/movegen.h"

namespace kelvra {
namespace {

std::string& CommentAfter(TGame& game, int node) {
  const auto i = static_cast<std::size_t>(node);
  if (game.CommentsAft.size() <= i) game.CommentsAft.resize(i + 1);
  return game.CommentsAft[i];
}

}  // namespace

int PlayEngineGame(TEngineDriver& d, TGame& game, const TEngineParams& p0, const TEngineParams& p1,
                   bool match, TTimeControl& t, int level,
                   const std::function<void(const TGameEnd&)>& on_end,
                   const std::function<void(const TGame&)>& on_move) {
  TEngineRequest request;
  request.task = TEngineTask::PlayMove;
  request.level = level;
  int last = 0;
  for (;;) {
    // A match commits the result without an endgame database probe; otherwise the database is
    // probed but nothing is committed.
    const TGameEnd end = match ? d.CheckResult(game, false, false, true, true)
                               : d.CheckResult(game, true, false, false, true);
    if (on_end && !end.message.empty()) on_end(end);
    last = end.result;
    if (last != 0) break;

    const int side = game.SideToMove == black ? 1 : 0;
    TMoveList moves;
    // Only the move count is used: forced moves get no comment.
    GenerateMoves(game.CurBoard, side == 1, moves, game.Header.TypeOfGame);
    removedoublemoves(moves, game.CurBoard, game.Header.TypeOfGame);
    const std::int64_t start = NowCentiseconds();
    request.params = side == 0 ? p0 : p1;
    request.time_control = t;
    const TEngineResult r = d.Think(game, request);
    const int node = ApplyEngineMove(game, r);
    // A stop returns before the clock is charged, though the move may already be entered.
    if (d.StopRequested()) return -1;

    if (!ChargeMoveTime(t, side, static_cast<std::int32_t>(NowCentiseconds() - start))) {
      // The mover ran out of time: side 0 (White) gives kResultBlackOnTime.
      game.Header.Result = side == 0 ? kResultBlackOnTime : kResultWhiteOnTime;
      last = game.Header.Result;
      break;
    }
    // A move that could not be entered (the record is full) ends the game
    // instead of asking the engine for the same move forever.
    if (node == 0) break;

    if (moves.size() > 1 && !r.from_book) {
      // Depth 0 means no search ran; a comment reads like "0.25/13 - 4.07".
      const TAnalysisInfo info = d.Snapshot();
      if (info.Depth > 0)
        CommentAfter(game, node) = EvalText(info.Eval) + "/" + std::to_string(info.Depth) + " - " +
                                   SecondsText(info.Elapsed);
    }
    if (on_move) on_move(game);
  }

  if (!match && last >= 1 && last <= 3) {
    // Indexed by result codes 1 to 3, so the texts are White's: code 3 (Black won) reads "lost".
    static constexpr const char* kTexts[] = {"won", "draw", "lost"};
    CommentAfter(game, game.CurMovPos) = kTexts[last - 1];
  }
  // Written only when slot 1 holds a move; the clocks read hh:mm:ss, White's first.
  if (game.CommentsBef.size() > 1 && game.Moves.size() > 1 && !game.Moves[1].free)
    game.CommentsBef[1] = ClockText2(t[0]) + "-" + ClockText2(t[1]);
  return last;
}

}  // namespace kelvra

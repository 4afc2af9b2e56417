#include "play/engine_game.h"

#include <bit>

#include "game/draw_rules.h"
#include "rules/bitboard64.h"
#include "rules/maskgen.h"
#include "rules/movegen.h"

namespace kelvra {
namespace {

std::string& CommentAfter(TGame& game, int node) {
  const auto i = static_cast<std::size_t>(node);
  if (game.CommentsAft.size() <= i) game.CommentsAft.resize(i + 1);
  return game.CommentsAft[i];
}

}  // namespace

int CheckResult(TEngineDriver& d, TGame& game, bool probe, bool draw_message, bool commit) {
  int r = 0;
  try {
    const std::uint8_t type = game.Header.TypeOfGame;
    const bool black_to_move = game.SideToMove == black;
    TMoveList moves;
    const int n = GenerateMoves(game.CurBoard, black_to_move, moves, type);
    r = n > 0 ? 0 : (black_to_move ? kResultWhiteWins : kResultBlackWins);

    if (probe && HasMaskLayout(type)) {
      TBitBoard64 p = BoardToBit64(game.CurBoard, type);
      if (black_to_move) MirrorMasks(p, type);
      std::int16_t v = 0;
      if (std::popcount(p.w | p.b) <= 10 && p.w != 0 && p.b != 0 && !CanCaptureMasks(p, type) &&
          EdbProbe(d.Edb, p, type, 1, 0, 0, v)) {
        if (v == 0)
          r = kResultDraw;
        else
          r = (v > 0) != black_to_move ? kResultWhiteWins : kResultBlackWins;
        if (commit) game.Header.Result = static_cast<std::uint8_t>(r);
      }
    }

    if (commit && game.Header.Result != 0) r = game.Header.Result;

    if (IsDrawByRule(game, game.CurMovPos)) {
      r = kResultDraw;
      if (draw_message) d.ShowThreadMessage("Draw", game.Header.Result != 0);
      if (commit && game.Header.Result == 0) {
        game.Header.Result = kResultDraw;
        d.NotationRequest.fetch_or(16);
      }
    }

    if (!d.AnalysisMode && game.Header.Result == 0 && n == 0) {
      d.ClockRunning.store(false);
      game.Header.Result = black_to_move ? kResultWhiteWins : kResultBlackWins;
      d.NotationRequest.fetch_or(16);
      // English and Pool call the first player Black.
      const bool swapped_names = type == kEnglish || type == kPool;
      const bool first_player_lost = !black_to_move;
      d.ShowThreadMessage(first_player_lost != swapped_names ? "Black win!" : "White win!", false);
    }
  } catch (...) {
    d.ShowThreadMessage("ERROR: Exception in Check Result!", false);
  }
  return r;
}

int PlayEngineGame(TEngineDriver& d, TGame& game, const TEngineParams& p0, const TEngineParams& p1,
                   bool match) {
  TTimeControl& t = d.TimeControl;
  int last = 0;
  for (;;) {
    last =
        match ? CheckResult(d, game, false, false, true) : CheckResult(d, game, true, false, false);
    if (last != 0) break;

    const int side = game.SideToMove == black ? 1 : 0;
    const auto s = static_cast<std::size_t>(side);
    TMoveList moves;
    GenerateMoves(game.CurBoard, side == 1, moves, game.Header.TypeOfGame);
    removedoublemoves(moves, game.CurBoard, game.Header.TypeOfGame);
    {
      const std::lock_guard lock(d.InfoLock);
      d.AnalysisInfo.Depth.clear();
    }
    const std::int64_t start = NowCentiseconds();
    const int node_before = game.CurMovPos;
    PlayMove(d, game, side == 0 ? p0 : p1);
    if (d.StopRequest.load()) return -1;

    const auto elapsed = static_cast<std::int32_t>(NowCentiseconds() - start);
    if (t[2] != 0) {
      t[s] += elapsed;
    } else {
      t[s] -= elapsed;
      if (t[s] < 0) {
        t[s] = 0;
        game.Header.Result = side == 0 ? kResultBlackOnTime : kResultWhiteOnTime;
        last = game.Header.Result;
        break;
      }
    }
    // A move that could not be entered (the record is full) ends the game
    // instead of asking the engine for the same move forever.
    if (game.CurMovPos == node_before) break;

    std::string depth, time;
    TEval eval;
    {
      const std::lock_guard lock(d.InfoLock);
      depth = d.AnalysisInfo.Depth;
      time = d.AnalysisInfo.Time;
      eval = d.AnalysisInfo.Eval;
    }
    if (moves.size() > 1 && !depth.empty())
      CommentAfter(game, game.CurMovPos) = EvalText(eval) + "/" + depth + " - " + time;
  }

  d.ClockRunning.store(false);
  if (!match && last >= 1 && last <= 3) {
    static constexpr const char* kTexts[] = {"won", "draw", "lost"};
    CommentAfter(game, game.CurMovPos) = kTexts[last - 1];
  }
  if (game.CommentsBef.size() > 1 && game.Moves.size() > 1 && !game.Moves[1].free)
    game.CommentsBef[1] = ClockText2(t[0]) + "-" + ClockText2(t[1]);
  return last;
}

}  // namespace kelvra

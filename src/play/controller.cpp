#include "play/controller.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "game/draw_rules.h"
#include "play/board_input.h"
#include "rules/movegen.h"

namespace kelvra {
namespace {

// Ticks between two moves of the view autoplay.
constexpr int kAutoplayTicks = 50;

bool FirstPlayerCalledBlack(std::uint8_t type) {
  return type == kEnglish || type == kPool;
}

int ClampField(int value) {
  return std::clamp(value, 0, TSetTime::kMaxField);
}

}  // namespace

// ---------------------------------------------------------- time controls

TTimeControl SetTimeControl(const TSetTime& set_time) {
  TTimeControl t{};
  t[2] = ClampField(set_time.moves);
  t[3] = ClampField(set_time.white_minutes) * 6000 + ClampField(set_time.white_seconds) * 100;
  t[4] = ClampField(set_time.black_minutes) * 6000 + ClampField(set_time.black_seconds) * 100;
  if (t[2] == 0) {
    t[0] = t[3];
    t[1] = t[4];
  }
  return t;
}

TTimeControl TimeControlOfItem(int item, const TSetTime& set_time) {
  if (item < 0 || item >= static_cast<int>(kTimeItems.size()))
    return TimeControlOfItem(kDefaultTimeItem);
  if (item == kSetTimeItem) return SetTimeControl(set_time);
  const TTimeItem& it = kTimeItems[static_cast<std::size_t>(item)];
  return it.per_move ? PerMove(it.period_cs) : SuddenDeath(it.period_cs);
}

std::array<int, 2> SideLabelTexts(std::uint8_t type) {
  if (FirstPlayerCalledBlack(type)) return {lang::kBlack, lang::kWhite};
  return {lang::kWhite, lang::kBlack};
}

std::array<int, 2> ToMoveLabelTexts(std::uint8_t type, bool pool_white_bottom) {
  if (type == kEnglish || (type == kPool && !pool_white_bottom))
    return {lang::kBlack, lang::kWhite};
  return {lang::kWhite, lang::kBlack};
}

std::string NewGameTournament(const TTimeControl& t, const std::string& new_game_text) {
  if (t[2] != 0)
    return new_game_text + " " + std::to_string(t[3] / 100) + " s / " +
           (t[2] != 1 ? std::to_string(t[2]) : std::string()) + "m";
  return new_game_text + " " + std::to_string(t[3] / 6000) + " min";
}

// ----------------------------------------------------------------- clocks

TClockStep AdvanceClock(TClock& clock, TTimeControl& t, TDColor side, std::int64_t now,
                        std::uint8_t& result) {
  TClockStep step;
  if (!clock.running) return step;
  // A clock that went backwards costs nobody time.
  const std::int64_t elapsed = std::max<std::int64_t>(0, now - clock.last);
  clock.last = now;
  std::int32_t& value = t[side == black ? 1 : 0];
  if (t[2] != 0) {
    value = static_cast<std::int32_t>(
        std::min<std::int64_t>(value + elapsed, std::numeric_limits<std::int32_t>::max()));
    return step;
  }
  const std::int64_t left = static_cast<std::int64_t>(value) - elapsed;
  if (left >= 0) {
    value = static_cast<std::int32_t>(left);
    return step;
  }
  clock.Stop();
  value = 0;
  step.flag_fell = true;
  if (result == kResultNone) {
    result = side == white ? kResultBlackOnTime : kResultWhiteOnTime;
    step.result_set = true;
  }
  return step;
}

std::string ClockLabel(const TTimeControl& t) {
  return ClockText(t[0]) + " " + ClockText(t[1]);
}

// ------------------------------------------------------------- status bar

int TempoCount(const TBoard& board, std::uint8_t type) {
  if (!IsValidGameType(type)) return 0;
  const int n = GameTypeRules[type].Squares;
  const int per_row = SquaresPerRow(type);
  int tempo = 0;
  for (int s = 1; s <= n; ++s) {
    if (board[s] == kWhiteMan) tempo += (s - 1) / per_row;
    if (board[s] == kBlackMan) tempo -= (n - s) / per_row;
  }
  return tempo;
}

std::string MaterialText(const TBoard& board, std::uint8_t type) {
  const TPieceCount c = CountPieces(board);
  std::string text = c.WhiteKings > 0 ? std::to_string(c.WhiteKings) + "+" : " ";
  text += std::to_string(c.WhiteMen) + " vs ";
  if (c.BlackKings > 0) text += std::to_string(c.BlackKings) + "+";
  text += std::to_string(c.BlackMen) + "  (";
  const int tempo = TempoCount(board, type);
  if (tempo > 0) text += "+";
  return text + std::to_string(tempo) + ")";
}

std::string TypePanelText(std::uint8_t type, const TTextOf& text_of) {
  if (!IsValidGameType(type) || !text_of) return " ";
  return " " + text_of(kGameTypeNameText[type]);
}

// ------------------------------------------------------------ end of game

int NoMoveWinnerText(std::uint8_t type, bool black_to_move) {
  const bool first_player_lost = !black_to_move;
  return first_player_lost != FirstPlayerCalledBlack(type) ? lang::kBlackWins : lang::kWhiteWins;
}

bool EdbProbeApplies(const TPieceCount& count, bool capture_pending) {
  return count.All <= 10 && count.WhiteTotal > 0 && count.BlackTotal > 0 && !capture_pending;
}

TEndCheck DecideEndOfGame(const TEndCheckInput& in) {
  TEndCheck out;
  out.result = in.result;
  const std::uint8_t side_lost = in.black_to_move ? kResultWhiteWins : kResultBlackWins;
  out.r = in.has_legal_move ? kResultNone : side_lost;

  if (in.edb_score) {
    const int v = *in.edb_score;
    if (v == 0)
      out.r = kResultDraw;
    else
      out.r = (v > 0) != in.black_to_move ? kResultWhiteWins : kResultBlackWins;
    // A game already decided (on time, say) keeps its result.
    if (in.commit && out.result == kResultNone) out.result = static_cast<std::uint8_t>(out.r);
  }

  if (in.commit && out.result != kResultNone) out.r = out.result;

  if (in.draw_by_rule) {
    out.r = kResultDraw;
    if (in.draw_message) {
      out.draw_message = lang::kDraw;
      out.draw_in_box = out.result == kResultNone;
    }
    if (in.commit && out.result == kResultNone) {
      out.result = kResultDraw;
      out.rebuild_notation = true;
    }
  }

  if (in.play_mode && out.result == kResultNone && !in.has_legal_move) {
    out.stop_clock = true;
    out.result = side_lost;
    out.rebuild_notation = true;
    out.win_message = NoMoveWinnerText(in.type, in.black_to_move);
  }
  return out;
}

TEndCheckInput EndCheckInputOf(const TGame& game) {
  TEndCheckInput in;
  in.type = game.Header.TypeOfGame;
  in.black_to_move = game.SideToMove == black;
  TMoveList moves;
  in.has_legal_move = IsValidGameType(in.type) &&
                      GenerateMoves(game.CurBoard, in.black_to_move, moves, in.type) > 0;
  in.draw_by_rule = IsDrawByRule(game, game.CurMovPos);
  in.result = game.Header.Result;
  return in;
}

// -------------------------------------------------------------- draw offer

TDrawOffer OfferDraw(bool analysis_mode, std::uint8_t result, int pieces, int eval_max, int coin) {
  if (analysis_mode || result != kResultNone) return TDrawOffer::kIgnored;
  if (pieces <= 8 && eval_max < 5 && coin == 1) return TDrawOffer::kAccepted;
  return TDrawOffer::kDeclined;
}

// ---------------------------------------------------- switching game type

TSwitchPlan PlanSwitchGameType(std::uint8_t current, std::uint8_t engine_type, std::uint8_t code,
                               bool keep_game) {
  TSwitchPlan plan;
  if (!IsValidGameType(code)) return plan;
  if (code != current) {
    plan.save_old_learning = IsValidGameType(current);
    if (plan.save_old_learning)
      plan.save_path = "Learn/Export/" + std::string(GameTypeName[current]) + ".lrn";
    plan.load_new_learning = true;
  }
  plan.reset_engine_tables = code != engine_type;
  const int old_squares = IsValidGameType(current) ? GameTypeRules[current].Squares : 0;
  plan.new_game = !keep_game && old_squares != GameTypeRules[code].Squares;
  plan.type_name_text = kGameTypeNameText[code];
  return plan;
}

// ------------------------------------------------------------- user moves

bool BoardInputAllowed(bool engine_busy, bool analysis_mode) {
  return analysis_mode || !engine_busy;
}

bool NavigationAllowed(bool engine_busy, bool analysis_mode, bool game_analysis_running) {
  return !engine_busy || (analysis_mode && !game_analysis_running);
}

int PlayUserMove(TGame& game, const TMove& move, const TGameUi& ui) {
  const int node = AddMove(game, move, game.CurMovPos, false, ui);
  if (node == 0) return 0;
  game.CurMovPos = node;
  MakeMove(move, game.CurBoard, game.Header.TypeOfGame);
  game.SideToMove = game.SideToMove == white ? black : white;
  return node;
}

TAfterUserMove AfterUserMove(const TGame& game, bool analysis_mode, bool analysis_paused,
                             bool auto_capture_on) {
  TAfterUserMove after;
  const TMoveList legal =
      UserMoves(game.CurBoard, game.SideToMove == black, game.Header.TypeOfGame);
  if (legal.size() == 1 && analysis_mode && auto_capture_on) {
    after.auto_capture = legal.front();
    return after;
  }
  if (analysis_mode && analysis_paused) {
    after.set_draw_panel = true;
    after.draw_panel_text = IsDrawByRule(game, game.CurMovPos) ? lang::kDraw : 0;
  } else {
    after.start_thinking = true;
  }
  after.book_refresh = analysis_mode;
  return after;
}

// ---------------------------------------------------------- the controller

int TGameController::Depth() const {
  const int item = std::clamp(level_item, 0, static_cast<int>(kLevelItems.size()) - 1);
  return kLevelItems[static_cast<std::size_t>(item)].depth;
}

void TGameController::SelectLevel(int item) {
  if (item >= 0 && item < static_cast<int>(kLevelItems.size())) level_item = item;
}

void TGameController::SelectTime(int item) {
  if (item < 0 || item >= static_cast<int>(kTimeItems.size())) return;
  time_item = item;
  time = TimeControlOfItem(item, set_time);
}

void TGameController::ApplySetTime(const TSetTime& fields) {
  set_time = fields;
  set_time.white_minutes = ClampField(fields.white_minutes);
  set_time.white_seconds = ClampField(fields.white_seconds);
  set_time.black_minutes = ClampField(fields.black_minutes);
  set_time.black_seconds = ClampField(fields.black_seconds);
  set_time.moves = ClampField(fields.moves);
  SelectTime(kSetTimeItem);
}

void TGameController::NewGame() {
  time = TimeControlOfItem(time_item, set_time);
  // The clock starts with the engine, not with the board.
  clock.Stop();
  modes.reversed = false;
  modes.blind = false;
}

TNotationPlace TGameController::EnterAnalysisMode(bool engine_busy) {
  clock.Stop();
  modes.analysis = true;
  modes.analysis_paused = !engine_busy;
  return kAnalysisModePlace;
}

TNotationPlace TGameController::EnterPlayMode() {
  modes.analysis = false;
  modes.view_autoplay = false;
  return kPlayModePlace;
}

bool TGameController::ToggleTournamentMode() {
  modes.tournament = !modes.tournament;
  return modes.tournament;
}

std::uint32_t TGameController::Compute(TGame& game) {
  std::uint32_t actions = kCmdStartThinking;
  if (modes.analysis) {
    modes.analysis_paused = false;
  } else if (game.Header.Result == kResultNone && game.Header.LastMove == 0) {
    std::swap(time[0], time[1]);
    std::swap(game.WhiteName, game.BlackName);
    modes.reversed = true;
    actions |= kCmdSwapSides;
  }
  return actions;
}

std::uint32_t TGameController::StopButton(TGame& game, bool engine_busy) {
  if (!engine_busy) return Compute(game);
  modes.analysis_paused = true;
  modes.stop_request = true;
  clock.Stop();
  return kCmdStopThinking;
}

bool TGameController::ToggleExtendedAnalysis(bool engine_busy) {
  modes.extended = !modes.extended;
  return engine_busy;
}

bool TGameController::ToggleViewAutoplay(bool engine_busy) {
  if (!NavigationAllowed(engine_busy, modes.analysis, modes.game_analysis)) return false;
  modes.view_autoplay = !modes.view_autoplay;
  return true;
}

TNavigationPlan TGameController::Navigate(TNavigate command, bool engine_busy, bool has_target) {
  TNavigationPlan plan;
  if (!NavigationAllowed(engine_busy, modes.analysis, modes.game_analysis)) return plan;
  plan.allowed = true;
  if (!has_target) {
    if (command == TNavigate::kForward) modes.view_autoplay = false;
    return plan;
  }
  plan.stop_first =
      command == TNavigate::kFirst || command == TNavigate::kBack || command == TNavigate::kLast;
  plan.move = true;
  plan.start_after = modes.analysis && !modes.analysis_paused;
  return plan;
}

std::string_view TimerStepError(TTickAction action) {
  switch (action) {
    case kTickForward:
      return "Exception in Clock Module - Autoplay!";
    case kTickRepaint:
      return "Exception in Clock Module - Repaint Board!";
    case kTickShowTree:
      return "Exception in Clock Module - Rebuild Game - ShowTree!";
    case kTickBuildTree:
      return "Exception in Clock Module - Rebuild Game - BuildTree!";
    case kTickReadHeader:
      return "Exception in Clock Module - Rebuild Game - Header!";
    case kTickBookMoves:
      return "Exception in Clock Module - Opening moves!";
    case kTickStartButton:
      return "Exception in Clock Module - Stop Button!";
    case kTickLostOnTime:
    case kTickClockLabel:
      return "Exception in Clock Module - PlayMode!";
    case kTickThreadMessage:
      return "Exception in Clock Module - Thread Message!";
    case kTickSearchInfo:
      return "Exception in Clock Module - SearchInfo!";
  }
  return "Exception in Clock Module!";
}

TTickResult TGameController::Tick(const TTickInput& in, TGame& game) {
  TTickResult out;
  if (in_tick_) return out;
  in_tick_ = true;

  if (modes.view_autoplay) {
    autoplay_counter_ = (autoplay_counter_ + 1) % kAutoplayTicks;
    if (autoplay_counter_ == 0) out.actions |= kTickForward;
  }
  if (in.repaint) out.actions |= kTickRepaint;
  if (in.notation & 1) out.actions |= kTickShowTree;
  if (in.notation & 16) out.actions |= kTickBuildTree;
  if (in.notation & 256) out.actions |= kTickReadHeader;
  if (in.book_refresh) out.actions |= kTickBookMoves;
  if (in.engine_finished) out.actions |= kTickStartButton;

  if (in.engine_clock_stopped) clock.Stop();
  if (!modes.analysis) {
    const TClockStep step = AdvanceClock(clock, time, in.side_to_move, in.now, game.Header.Result);
    if (step.result_set) {
      out.actions |= kTickLostOnTime;
      out.lost_on_time_in_box = in.timeout_messages;
    }
    std::string label = ClockLabel(time);
    if (label != clock_label_) {
      clock_label_ = label;
      out.clock_label = std::move(label);
      out.actions |= kTickClockLabel;
    }
  }

  if (in.thread_message) out.actions |= kTickThreadMessage;
  if (in.info_updated && ShowsEngineStatus()) out.actions |= kTickSearchInfo;
  return out;
}

std::string SearchLabel(const TAnalysisInfo& info, const TTextOf& text_of) {
  auto word = [&](int n, const char* english) {
    return text_of ? text_of(n) : std::string(english);
  };
  std::string text = info.EngineType + " [" + info.EngineNm + "]: " + word(lang::kDepth, "Depth") +
                     " " + std::to_string(info.Depth) + " (" + std::to_string(info.CurrentMove) +
                     "/" + std::to_string(info.TotalMoves) + "), " + word(lang::kSpeed, "Speed") +
                     "=" + SpeedText(info) + ",  " + word(lang::kTime, "Time") + "=" +
                     SecondsText(info.Elapsed) + ",  ";
  if (info.EdbHits > 0)
    text += "EDB" + std::to_string(info.EdbMaxPieces) + "=" + EdbText(info) + "\r";
  else
    text += "EDB n/a";
  return text + "\r" + EvalText(info.Eval) + " " + info.PV + "\r\r";
}

std::optional<TStatusView> TakeStatusView(const TAnalysisInfo& info, std::uint64_t& shown_version,
                                          bool analysis_mode, bool tournament_mode,
                                          const TTextOf& text_of) {
  if (info.Version == shown_version || !(analysis_mode || !tournament_mode)) return std::nullopt;
  shown_version = info.Version;
  TStatusView view;
  view.label = SearchLabel(info, text_of);
  if (analysis_mode && info.TotalMoves > 0) {
    view.fill_grid = true;
    view.rows = RootGridRows(info);
  }
  return view;
}

bool AtInitialPosition(const TBoard& board, std::uint8_t type) {
  return IsValidGameType(type) && board.b == InitialPositionOfBoardSize(type).b;
}

TBookDisplay BookDisplay(const TOpenMoves& moves, std::string_view book_file_name,
                         bool analysis_mode, bool tournament_mode, bool initial_position) {
  TBookDisplay display;
  display.label = std::string(book_file_name);
  if (!moves.openposcomm.empty() || initial_position) display.info_panel = moves.openposcomm;
  if ((analysis_mode || !tournament_mode) && !moves.moves.empty()) {
    display.show_grid = true;
    for (const TOpenMoveEntry& e : moves.moves) display.rows.emplace_back(e.move, e.stat);
  }
  return display;
}

}  // namespace kelvra

#include "play/controller.h"

#include <gtest/gtest.h>

#include "game/fen.h"
#include "play/board_input.h"
#include "play_test_util.h"

namespace kelvra {
namespace {

using testing::MakeBoard;
using testing::MakeGame;
using testing::Play;

int Sq(const char* name) {
  return SquareFromName(name, kRussian).value_or(0);
}

TEST(TimeControls, MenuItems) {
  struct Case {
    int item;
    TTimeControl t;
  } cases[] = {
      {0, {18000, 18000, 0, 18000, 18000}},      // "3 minutes"
      {1, {30000, 30000, 0, 30000, 30000}},      // "5 minutes"
      {4, {360000, 360000, 0, 360000, 360000}},  // "60 minutes"
      {5, {0, 0, 1, 100, 100}},                  // "1 sec"
      {6, {0, 0, 1, 300, 300}},                  // "3 sec"
      {10, {0, 0, 1, 3000, 3000}},               // "30sec"
      {kSetTimeItem, {18000, 18000, 0, 18000, 18000}},
  };
  for (const Case& k : cases) EXPECT_EQ(TimeControlOfItem(k.item), k.t) << k.item;
  EXPECT_EQ(kTimeItems[kDefaultTimeItem].text, "3 minutes");
  EXPECT_EQ(TimeControlOfItem(99), TimeControlOfItem(kDefaultTimeItem));
}

TEST(TimeControls, SetTimeWindow) {
  struct Case {
    TSetTime fields;
    TTimeControl t;
  } cases[] = {
      {{5, 30, 2, 0, 0}, {33000, 12000, 0, 33000, 12000}},
      {{1, 0, 1, 0, 40}, {0, 0, 40, 6000, 6000}},  // a period of moves: clocks count up from 0
      // Fields beyond the spin boxes' range are limited, so the
      // centiseconds cannot overflow.
      {{-4, -1, 0, 0, -2}, {0, 0, 0, 0, 0}},
      {{2000000, 0, 0, 2000000, 0}, {59994000, 999900, 0, 59994000, 999900}},
  };
  for (const Case& k : cases) EXPECT_EQ(SetTimeControl(k.fields), k.t);

  TGameController c;
  c.ApplySetTime({5, 30, 2, 0, 0});
  EXPECT_EQ(c.time_item, kSetTimeItem);
  EXPECT_EQ(c.time, (TTimeControl{33000, 12000, 0, 33000, 12000}));
  c.time[0] = 5;
  c.NewGame();  // applies the ticked "Set time" again
  EXPECT_EQ(c.time[0], 33000);
}

TEST(TimeControls, TextsAroundTheTimeControl) {
  EXPECT_EQ(NewGameTournament(TimeControlOfItem(0), "New Game"), "New Game 3 min");
  EXPECT_EQ(NewGameTournament(TimeControlOfItem(7), "New Game"), "New Game 5 s / m");
  EXPECT_EQ(NewGameTournament(SetTimeControl({90, 0, 90, 0, 40}), "Neue Partie"),
            "Neue Partie 5400 s / 40m");
  EXPECT_EQ(SideLabelTexts(kRussian), (std::array<int, 2>{lang::kWhite, lang::kBlack}));
  EXPECT_EQ(SideLabelTexts(kEnglish), (std::array<int, 2>{lang::kBlack, lang::kWhite}));
  EXPECT_EQ(SideLabelTexts(kPool), (std::array<int, 2>{lang::kBlack, lang::kWhite}));
  const std::array<int, 2> normal{lang::kWhite, lang::kBlack};
  const std::array<int, 2> exchanged{lang::kBlack, lang::kWhite};
  EXPECT_EQ(ToMoveLabelTexts(kRussian, false), normal);
  EXPECT_EQ(ToMoveLabelTexts(kEnglish, true), exchanged);
  EXPECT_EQ(ToMoveLabelTexts(kPool, false), exchanged);
  EXPECT_EQ(ToMoveLabelTexts(kPool, true), normal);
}

TEST(Levels, DepthOfEachItem) {
  TGameController c;
  EXPECT_EQ(c.Depth(), 50);
  const int depths[] = {50, 15, 13, 11, 9, 7};
  for (int i = 0; i < 6; ++i) {
    c.SelectLevel(i);
    EXPECT_EQ(c.Depth(), depths[i]) << kLevelItems[static_cast<std::size_t>(i)].text;
  }
  c.SelectLevel(6);  // no such item: unchanged
  EXPECT_EQ(c.Depth(), 7);
}

// A controller in play mode whose clock was started at time 0.
struct ClockFixture : ::testing::Test {
  TGameController c;
  std::unique_ptr<TGame> game = MakeGame(kRussian, StartPosition(kRussian), false);

  TTickResult TickAt(std::int64_t now, TDColor side) {
    TTickInput in;
    in.now = now;
    in.side_to_move = side;
    TTickResult r = c.Tick(in, *game);
    c.TickDone();
    return r;
  }
};

TEST_F(ClockFixture, PerMoveClocksCountUpAndNeverFall) {
  c.SelectTime(6);  // "3 sec"
  EXPECT_EQ(TickAt(0, white).clock_label, "0:00:00 0:00:00");
  c.EngineStarted(100);
  EXPECT_EQ(TickAt(350, white).clock_label, "0:00:02 0:00:00");
  EXPECT_EQ(TickAt(500, black).clock_label, "0:00:02 0:00:01");
  EXPECT_EQ(c.time[0], 250);
  EXPECT_EQ(c.time[1], 150);
  // An hour on one move: far beyond 3 s, still no flag.
  const TTickResult r = TickAt(500 + 360000, black);
  EXPECT_FALSE(r.Has(kTickLostOnTime));
  EXPECT_EQ(r.clock_label, "0:00:02 1:00:01");
  EXPECT_EQ(game->Header.Result, kResultNone);
  EXPECT_TRUE(c.clock.running);
}

TEST_F(ClockFixture, FlagFallDecidesTheGameOnce) {
  struct Case {
    TDColor side;
    std::uint8_t result_before;
    std::uint8_t result_after;
    bool message;
  } cases[] = {
      {white, kResultNone, kResultBlackOnTime, true},
      {black, kResultNone, kResultWhiteOnTime, true},
      // A game that has already ended keeps its result, and is not
      // announced as lost by time.
      {white, kResultDraw, kResultDraw, false},
  };
  for (const Case& k : cases) {
    c = TGameController{};
    game->Header.Result = k.result_before;
    c.SelectTime(0);       // "3 minutes"
    c.time[k.side] = 100;  // 0:00:01 left
    c.EngineStarted(0);
    TTickResult r = TickAt(60, k.side);
    EXPECT_FALSE(r.Has(kTickLostOnTime));
    EXPECT_EQ(c.time[k.side], 40);
    r = TickAt(101, k.side);
    EXPECT_EQ(r.Has(kTickLostOnTime), k.message);
    EXPECT_EQ(game->Header.Result, k.result_after);
    EXPECT_EQ(c.time[k.side], 0);
    EXPECT_FALSE(c.clock.running);
    // Later ticks change nothing.
    r = TickAt(500, k.side);
    EXPECT_FALSE(r.Has(kTickLostOnTime));
    EXPECT_FALSE(r.Has(kTickClockLabel));
    EXPECT_EQ(game->Header.Result, k.result_after);
  }
}

TEST_F(ClockFixture, WhereTheClockDoesNotRun) {
  c.SelectTime(0);
  TickAt(0, white);
  // Not started: no time passes.
  TickAt(5000, white);
  EXPECT_EQ(c.time[0], 18000);
  // A clock that goes backwards costs nothing.
  c.EngineStarted(10000);
  TickAt(9000, white);
  EXPECT_EQ(c.time[0], 18000);
  TickAt(9100, white);
  EXPECT_EQ(c.time[0], 17900);
  // The engine's end-of-game check stopped it.
  TTickInput in;
  in.now = 9500;
  in.engine_clock_stopped = true;
  c.Tick(in, *game);
  c.TickDone();
  EXPECT_EQ(c.time[0], 17900);
  EXPECT_FALSE(c.clock.running);
  // In analysis mode the clock neither runs nor is shown.
  c.EngineStarted(20000);
  c.EnterAnalysisMode(true);
  const TTickResult r = TickAt(30000, white);
  EXPECT_FALSE(r.Has(kTickClockLabel));
  EXPECT_EQ(c.time[0], 17900);
  EXPECT_FALSE(c.clock.running);
}

TEST(ClockLabel, Texts) {
  EXPECT_EQ(ClockLabel({18000, 30000, 0, 0, 0}), "0:03:00 0:05:00");
  EXPECT_EQ(ClockLabel({0, 0, 1, 300, 300}), "0:00:00 0:00:00");
  EXPECT_EQ(ClockLabel({366100, 99, 0, 0, 0}), "1:01:01 0:00:00");
}

TEST(TimerTick, RequestsBecomeActionsInStepOrder) {
  struct Case {
    TTickInput in;
    bool analysis, tournament;
    std::uint32_t actions;
  } cases[] = {
      {{}, true, false, 0},
      {{.repaint = true}, true, false, kTickRepaint},
      {{.notation = 1 | 16 | 256}, true, false, kTickShowTree | kTickBuildTree | kTickReadHeader},
      {{.notation = 16}, true, false, kTickBuildTree},
      {{.book_refresh = true, .engine_finished = true},
       true,
       false,
       kTickBookMoves | kTickStartButton},
      {{.thread_message = true}, true, false, kTickThreadMessage},
      // The engine status is hidden in play mode under "Tournament mode".
      {{.info_updated = true}, true, true, kTickSearchInfo},
      {{.info_updated = true}, false, false, kTickSearchInfo | kTickClockLabel},
      {{.info_updated = true}, false, true, kTickClockLabel},
  };
  for (const Case& k : cases) {
    TGameController c;
    auto game = MakeGame(kRussian, StartPosition(kRussian), false);
    c.modes.analysis = k.analysis;
    c.modes.tournament = k.tournament;
    const TTickResult r = c.Tick(k.in, *game);
    EXPECT_EQ(r.actions, k.actions);
    for (std::uint32_t bit = 1; bit <= kTickSearchInfo; bit <<= 1)
      EXPECT_FALSE(TimerStepError(static_cast<TTickAction>(bit)).empty());
  }
}

TEST(TimerTick, ReentryAndAutoplay) {
  TGameController c;
  auto game = MakeGame(kRussian, StartPosition(kRussian), false);
  c.modes.analysis = true;
  c.modes.view_autoplay = true;
  // A tick while the previous one is still carried out does nothing.
  c.Tick({}, *game);
  EXPECT_EQ(c.Tick({.repaint = true}, *game).actions, 0u);
  c.TickDone();
  EXPECT_EQ(c.Tick({.repaint = true}, *game).actions, kTickRepaint);
  c.TickDone();
  // View autoplay moves forward every 50th tick.
  int forwards = 0, first = 0;
  for (int i = 3; i <= 150; ++i) {
    if (c.Tick({}, *game).Has(kTickForward)) {
      ++forwards;
      if (!first) first = i;
    }
    c.TickDone();
  }
  EXPECT_EQ(forwards, 3);
  EXPECT_EQ(first, 50);
}

TEST(EndOfGame, Decisions) {
  struct Case {
    const char* what;
    TEndCheckInput in;
    int r;
    std::uint8_t result;
    int draw_message;
    bool draw_in_box;
    int win_message;
    bool stop_clock;
  } cases[] = {
      {"game goes on", {.type = kRussian}, 0, 0, 0, false, 0, false},
      {"black has no move",
       {.type = kRussian, .black_to_move = true, .has_legal_move = false, .play_mode = true},
       1,
       1,
       0,
       false,
       lang::kWhiteWins,
       true},
      {"white has no move",
       {.type = kRussian, .has_legal_move = false, .play_mode = true},
       3,
       3,
       0,
       false,
       lang::kBlackWins,
       true},
      {"the first player is called Black in English",
       {.type = kEnglish, .has_legal_move = false, .play_mode = true},
       3,
       3,
       0,
       false,
       lang::kWhiteWins,
       true},
      {"no move in analysis mode: reported, not stored",
       {.type = kRussian, .black_to_move = true, .has_legal_move = false},
       1,
       0,
       0,
       false,
       0,
       false},
      {"database win for White to move",
       {.type = kRussian, .edb_score = 1500, .commit = true},
       1,
       1,
       0,
       false,
       0,
       false},
      {"database win for Black to move",
       {.type = kRussian, .black_to_move = true, .edb_score = 1500},
       3,
       0,
       0,
       false,
       0,
       false},
      {"database loss for White to move",
       {.type = kRussian, .edb_score = -1500},
       3,
       0,
       0,
       false,
       0,
       false},
      {"database draw",
       {.type = kRussian, .edb_score = 0, .commit = true},
       2,
       2,
       0,
       false,
       0,
       false},
      {"a result on time stays",
       {.type = kRussian, .edb_score = 0, .result = kResultBlackOnTime, .commit = true},
       5,
       5,
       0,
       false,
       0,
       false},
      {"draw by rule",
       {.type = kRussian, .draw_by_rule = true, .draw_message = true, .commit = true},
       2,
       2,
       lang::kDraw,
       true,
       0,
       false},
      {"draw by rule after the end: info panel, result kept",
       {.type = kRussian, .draw_by_rule = true, .result = 1, .draw_message = true, .commit = true},
       2,
       1,
       lang::kDraw,
       false,
       0,
       false},
      {"draw by rule without committing",
       {.type = kRussian, .draw_by_rule = true},
       2,
       0,
       0,
       false,
       0,
       false},
  };
  for (const Case& k : cases) {
    const TEndCheck e = DecideEndOfGame(k.in);
    EXPECT_EQ(e.r, k.r) << k.what;
    EXPECT_EQ(e.result, k.result) << k.what;
    EXPECT_EQ(e.draw_message, k.draw_message) << k.what;
    EXPECT_EQ(e.draw_in_box, k.draw_in_box) << k.what;
    EXPECT_EQ(e.win_message, k.win_message) << k.what;
    EXPECT_EQ(e.stop_clock, k.stop_clock) << k.what;
  }
  TPieceCount few;
  few.WhiteTotal = 2, few.BlackTotal = 1, few.All = 3;
  EXPECT_TRUE(EdbProbeApplies(few, false));
  EXPECT_FALSE(EdbProbeApplies(few, true));
  few.BlackTotal = 0, few.All = 2;
  EXPECT_FALSE(EdbProbeApplies(few, false));
  TPieceCount many;
  many.WhiteTotal = 6, many.BlackTotal = 5, many.All = 11;
  EXPECT_FALSE(EdbProbeApplies(many, false));
}

TEST(EndOfGame, PositionsOfRealGames) {
  // Black to move without a move: White has won.
  auto blocked = MakeGame(kRussian, ParseFEN("B:Wa1,c1:Bb2", kRussian).board, true);
  TEndCheckInput in = EndCheckInputOf(*blocked);
  EXPECT_FALSE(in.has_legal_move);
  in.play_mode = true;
  in.commit = true;
  TEndCheck e = DecideEndOfGame(in);
  EXPECT_EQ(e.r, kResultWhiteWins);
  EXPECT_EQ(e.result, kResultWhiteWins);

  // The third occurrence of a position with the same side to move is a
  // draw; the second is not.
  auto game = MakeGame(kRussian, ParseFEN("W:WKa1:BKh2", kRussian).board, false);
  for (const char* m : {"a1-b2", "h2-g1", "b2-a1", "g1-h2"}) ASSERT_TRUE(Play(*game, m));
  EXPECT_FALSE(EndCheckInputOf(*game).draw_by_rule);
  for (const char* m : {"a1-b2", "h2-g1", "b2-a1", "g1-h2"}) ASSERT_TRUE(Play(*game, m));
  in = EndCheckInputOf(*game);
  EXPECT_TRUE(in.has_legal_move);
  EXPECT_TRUE(in.draw_by_rule);
  in.commit = true;
  EXPECT_EQ(DecideEndOfGame(in).result, kResultDraw);
}

TEST(OfferDraw, Decision) {
  struct Case {
    bool analysis;
    std::uint8_t result;
    int pieces, eval_max, coin;
    TDrawOffer offer;
  } cases[] = {
      {false, 0, 8, 4, 1, TDrawOffer::kAccepted},
      {false, 0, 9, 4, 1, TDrawOffer::kDeclined},
      {false, 0, 8, 5, 1, TDrawOffer::kDeclined},
      {false, 0, 8, -300, 0, TDrawOffer::kDeclined},
      {false, 0, 2, kEvalUnbounded, 1, TDrawOffer::kDeclined},
      {true, 0, 2, 0, 1, TDrawOffer::kIgnored},
      {false, 1, 2, 0, 1, TDrawOffer::kIgnored},
  };
  for (const Case& k : cases)
    EXPECT_EQ(OfferDraw(k.analysis, k.result, k.pieces, k.eval_max, k.coin), k.offer)
        << k.pieces << " pieces, eval " << k.eval_max;
}

TEST(StatusBar, MaterialAndTempo) {
  TBoard after_c3d4 = StartPosition(kRussian);
  MakeMove(UserMoves(after_c3d4, false, kRussian)[0], after_c3d4, kRussian);
  struct Case {
    std::uint8_t type;
    TBoard board;
    const char* text;
  } cases[] = {
      {kRussian, StartPosition(kRussian), " 12 vs 12  (0)"},
      {kInternational, StartPosition(kInternational), " 20 vs 20  (0)"},
      {kCanadian, StartPosition(kCanadian), " 30 vs 30  (0)"},
      {kRussian, after_c3d4, " 12 vs 12  (+1)"},
      // White's men one and six rows up, Black's man two rows down: 7 - 2.
      {kRussian, MakeBoard({5, 25}, {21}, {1, 2}, {32}), "2+2 vs 1+1  (+5)"},
      {kRussian, MakeBoard({}, {1}, {}, {}), " 0 vs 1  (-7)"},
  };
  for (const Case& k : cases) EXPECT_EQ(MaterialText(k.board, k.type), k.text);
  const TTextOf english = [](int n) { return n == 244 ? std::string("Thai") : std::to_string(n); };
  EXPECT_EQ(TypePanelText(kThai, english), " Thai");
}

TEST(SwitchGameType, Plans) {
  struct Case {
    std::uint8_t current, engine, code;
    bool keep;
    bool save, reset, new_game;
    const char* path;
    int text;
  } cases[] = {
      {kRussian, kRussian, kRussian, false, false, false, false, "", 6},
      {kRussian, 0, kRussian, false, false, true, false, "", 6},  // first switch at start-up
      {kRussian, kRussian, kInternational, false, true, true, true, "Learn/Export/Russian.lrn", 11},
      {kRussian, kRussian, kInternational, true, true, true, false, "Learn/Export/Russian.lrn", 11},
      {kRussian, kRussian, kThai, false, true, true, false, "Learn/Export/Russian.lrn", 244},
      {kFrisian, kFrisian, kSpantsiretti, false, true, true, true, "Learn/Export/Frisian.lrn", 197},
      {kCanadian, kRussian, kCanadian, false, false, true, false, "", 198},
  };
  for (const Case& k : cases) {
    const TSwitchPlan p = PlanSwitchGameType(k.current, k.engine, k.code, k.keep);
    EXPECT_EQ(p.save_old_learning, k.save);
    EXPECT_EQ(p.load_new_learning, k.save);
    EXPECT_EQ(p.save_path, k.path);
    EXPECT_EQ(p.reset_engine_tables, k.reset);
    EXPECT_EQ(p.new_game, k.new_game);
    EXPECT_EQ(p.type_name_text, k.text);
  }
  EXPECT_EQ(PlanSwitchGameType(kRussian, kRussian, 13, false).type_name_text, 0);
}

TEST(Commands, ComputeHandsTheFirstMoveToTheEngine) {
  TGameController c;
  auto game = MakeGame(kRussian, StartPosition(kRussian), false);
  game->WhiteName = "Player";
  game->BlackName = "Engine";
  c.ApplySetTime({5, 0, 2, 0, 0});
  EXPECT_EQ(c.Compute(*game), kCmdSwapSides | kCmdStartThinking);
  EXPECT_EQ(c.time[0], 12000);
  EXPECT_EQ(c.time[1], 30000);
  EXPECT_EQ(game->WhiteName, "Engine");
  EXPECT_TRUE(c.modes.reversed);

  // With a move played or a result, Compute only starts the engine.
  auto moved = MakeGame(kRussian, StartPosition(kRussian), false);
  ASSERT_TRUE(Play(*moved, "c3-d4"));
  EXPECT_EQ(c.Compute(*moved), kCmdStartThinking);
  auto decided = MakeGame(kRussian, StartPosition(kRussian), false);
  decided->Header.Result = kResultDraw;
  EXPECT_EQ(c.Compute(*decided), kCmdStartThinking);

  // In analysis mode it ends the pause.
  c.EnterAnalysisMode(false);
  EXPECT_TRUE(c.modes.analysis_paused);
  EXPECT_EQ(c.Compute(*moved), kCmdStartThinking);
  EXPECT_FALSE(c.modes.analysis_paused);
}

TEST(Commands, StopButtonAndModes) {
  TGameController c;
  auto game = MakeGame(kRussian, StartPosition(kRussian), false);
  ASSERT_TRUE(Play(*game, "c3-d4"));
  c.EngineStarted(0);
  EXPECT_EQ(c.StopButton(*game, true), kCmdStopThinking);
  EXPECT_TRUE(c.modes.analysis_paused);
  EXPECT_TRUE(c.modes.stop_request);
  EXPECT_FALSE(c.clock.running);
  EXPECT_EQ(c.StopButton(*game, false), kCmdStartThinking);

  const TNotationPlace analysis = c.EnterAnalysisMode(true);
  EXPECT_EQ(analysis.top, 62);
  EXPECT_EQ(analysis.bottom_margin, 282);
  EXPECT_FALSE(c.modes.analysis_paused);  // the engine was thinking
  c.modes.view_autoplay = true;
  const TNotationPlace play = c.EnterPlayMode();
  EXPECT_EQ(play.top, 95);
  EXPECT_EQ(play.bottom_margin, 315);
  EXPECT_FALSE(c.modes.view_autoplay);

  EXPECT_TRUE(c.ToggleTournamentMode());
  EXPECT_FALSE(c.ShowsEngineStatus());
  EXPECT_FALSE(c.ToggleTournamentMode());

  c.modes.reversed = c.modes.blind = true;
  c.EngineStarted(0);
  c.NewGame();
  EXPECT_FALSE(c.modes.reversed);
  EXPECT_FALSE(c.modes.blind);
  EXPECT_FALSE(c.clock.running);
}

TEST(Commands, Navigation) {
  struct Case {
    bool analysis, paused, game_analysis, busy;
    TNavigate command;
    bool has_target;
    TNavigationPlan plan;  // allowed, stop_first, move, start_after
  } cases[] = {
      {false, false, false, false, TNavigate::kBack, true, {true, true, true, false}},
      {false, false, false, false, TNavigate::kForward, true, {true, false, true, false}},
      {false, false, false, true, TNavigate::kForward, true, {false, false, false, false}},
      {true, false, false, true, TNavigate::kFirst, true, {true, true, true, true}},
      {true, false, false, true, TNavigate::kLast, true, {true, true, true, true}},
      {true, false, false, true, TNavigate::kToMove, true, {true, false, true, true}},
      {true, true, false, false, TNavigate::kBack, true, {true, true, true, false}},
      {true, false, true, true, TNavigate::kBack, true, {false, false, false, false}},
      {true, false, false, false, TNavigate::kForward, false, {true, false, false, false}},
  };
  for (const Case& k : cases) {
    TGameController c;
    c.modes.analysis = k.analysis;
    c.modes.analysis_paused = k.paused;
    c.modes.game_analysis = k.game_analysis;
    const TNavigationPlan p = c.Navigate(k.command, k.busy, k.has_target);
    EXPECT_EQ(p.allowed, k.plan.allowed);
    EXPECT_EQ(p.stop_first, k.plan.stop_first);
    EXPECT_EQ(p.move, k.plan.move);
    EXPECT_EQ(p.start_after, k.plan.start_after);
  }

  // Forward at the end of the line ends view autoplay; the button is
  // ignored while the engine plays.
  TGameController c;
  c.modes.analysis = true;
  EXPECT_TRUE(c.ToggleViewAutoplay(true));
  EXPECT_TRUE(c.modes.view_autoplay);
  c.Navigate(TNavigate::kForward, true, false);
  EXPECT_FALSE(c.modes.view_autoplay);
  c.EnterPlayMode();
  EXPECT_FALSE(c.ToggleViewAutoplay(true));
  EXPECT_FALSE(c.modes.view_autoplay);

  EXPECT_TRUE(c.ToggleExtendedAnalysis(true));
  EXPECT_TRUE(c.modes.extended);
  EXPECT_FALSE(c.ToggleExtendedAnalysis(false));
  EXPECT_FALSE(c.modes.extended);
}

TEST(Commands, InputWhileTheEngineThinks) {
  struct Case {
    bool busy, analysis, game_analysis;
    bool input, navigation;
  } cases[] = {
      {false, false, false, true, true}, {true, false, false, false, false},
      {true, true, false, true, true},   {true, true, true, true, false},
      {false, true, true, true, true},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(BoardInputAllowed(k.busy, k.analysis), k.input);
    EXPECT_EQ(NavigationAllowed(k.busy, k.analysis, k.game_analysis), k.navigation);
  }
}

std::optional<TMove> MoveNamed(const TGame& game, const char* text) {
  const TMoveList legal = UserMoves(game.CurBoard, game.SideToMove == black, kRussian);
  if (auto i = MatchTypedMove(text, legal, kRussian)) return legal[*i];
  return std::nullopt;
}

TEST(UserMove, PlayingAndWhatFollows) {
  auto game = MakeGame(kRussian, StartPosition(kRussian), false);
  const int node = PlayUserMove(*game, *MoveNamed(*game, "c3-d4"));
  EXPECT_NE(node, 0);
  EXPECT_EQ(game->CurMovPos, node);
  EXPECT_EQ(game->SideToMove, black);
  EXPECT_EQ(game->CurBoard[Sq("d4")], kWhiteMan);

  TAfterUserMove after = AfterUserMove(*game, false, false, true);
  EXPECT_TRUE(after.start_thinking);
  EXPECT_FALSE(after.auto_capture);
  EXPECT_FALSE(after.book_refresh);
  after = AfterUserMove(*game, true, true, false);
  EXPECT_FALSE(after.start_thinking);
  EXPECT_TRUE(after.set_draw_panel);
  EXPECT_EQ(after.draw_panel_text, 0);
  EXPECT_TRUE(after.book_refresh);

  // A different move where the node has a continuation: "Cancel" changes
  // nothing.
  GoToMove(*game, 0);
  TGameUi cancel;
  cancel.ask_new_move = [](const TGame&, const std::vector<int>&) {
    return TNewMoveAnswer{TNewMoveAnswer::kCancel, 0};
  };
  const TBoard before = game->CurBoard;
  EXPECT_EQ(PlayUserMove(*game, *MoveNamed(*game, "c3-b4"), cancel), 0);
  EXPECT_EQ(game->CurMovPos, 0);
  EXPECT_EQ(game->CurBoard, before);
  EXPECT_EQ(game->SideToMove, white);
}

TEST(UserMove, ForcedReplyIsPlayedInAnalysisWithAutoCapture) {
  auto game = MakeGame(kRussian, ParseFEN("W:Wc3:Be5,h8", kRussian).board, false);
  ASSERT_NE(PlayUserMove(*game, *MoveNamed(*game, "c3-d4")), 0);
  const TAfterUserMove after = AfterUserMove(*game, true, false, true);
  ASSERT_TRUE(after.auto_capture);
  EXPECT_EQ(MoveToText(*after.auto_capture, kRussian, kStyleFull, "x"), "e5xc3");
  EXPECT_FALSE(after.start_thinking);
  // Without the option, or in play mode, the engine takes over.
  EXPECT_TRUE(AfterUserMove(*game, true, false, false).start_thinking);
  EXPECT_TRUE(AfterUserMove(*game, false, false, true).start_thinking);
}

TEST(UserMove, DrawShownWhilePaused) {
  auto game = MakeGame(kRussian, ParseFEN("W:WKa1:BKh2", kRussian).board, false);
  for (const char* m : {"a1-b2", "h2-g1", "b2-a1", "g1-h2", "a1-b2", "h2-g1", "b2-a1"})
    ASSERT_TRUE(Play(*game, m)) << m;
  ASSERT_NE(PlayUserMove(*game, *MoveNamed(*game, "g1-h2")), 0);  // third time
  const TAfterUserMove after = AfterUserMove(*game, true, true, false);
  EXPECT_TRUE(after.set_draw_panel);
  EXPECT_EQ(after.draw_panel_text, lang::kDraw);
}

// A status record as the engine leaves it during an iteration.
TAnalysisInfo SampleInfo() {
  TAnalysisInfo info;
  info.EngineType = "Kelvra 3.0";
  info.EngineNm = "default";
  info.Depth = 9;
  info.CurrentMove = 1;
  info.TotalMoves = 7;
  info.Nodes = 360000;  // in 0.45 s: 800 kN/s
  info.Elapsed = 45;
  info.Eval = {25, 25};
  info.PV = "1.c3-d4";
  return info;
}

TEST(SearchLabel, NumbersWordsAndEndgameUse) {
  TAnalysisInfo info = SampleInfo();
  const TTextOf german = [](int n) {
    return n == lang::kDepth   ? std::string("Tiefe")
           : n == lang::kSpeed ? std::string("Tempo")
                               : std::string("Zeit");
  };
  EXPECT_EQ(SearchLabel(info, german),
            "Kelvra 3.0 [default]: Tiefe 9 (1/7), Tempo=800kN/s,  Zeit=0.45,  EDB n/a\r0.25 "
            "1.c3-d4\r\r");
  // With endgame database hits: the largest piece count, the hits and the
  // data in memory; English words without a table.
  info.EdbHits = 12;
  info.EdbMaxPieces = 6;
  info.EdbFiles = 1;
  info.EdbBytes = 3 * 1048576 + 5;
  info.Eval = {-32000, 35};
  info.Elapsed = 107;
  info.Nodes = 5457000;
  EXPECT_EQ(SearchLabel(info, {}),
            "Kelvra 3.0 [default]: Depth 9 (1/7), Speed=5100kN/s,  Time=1.07,  "
            "EDB6=12 (1, 3MB)\r\r<0.35 1.c3-d4\r\r");
}

TEST(SearchLabel, StatusViewOnlyWhenChangedAndShown) {
  TAnalysisInfo info = SampleInfo();
  info.TotalMoves = 2;
  info.CurrentMove = 1;
  info.Moves.resize(2);
  info.Moves[0].PVs = "1.c3-d4";
  info.Moves[0].Eval = {10, 10};
  info.Moves[1].PVs = "1.a3-b4";
  info.Moves[1].Eval = {-32000, 10};
  std::uint64_t shown = 0;
  EXPECT_FALSE(TakeStatusView(info, shown, true, false, {}));  // nothing new
  info.Version = 1;
  EXPECT_FALSE(TakeStatusView(info, shown, false, true, {}));  // tournament mode in play
  EXPECT_EQ(shown, 0u);
  auto view = TakeStatusView(info, shown, false, false, {});
  ASSERT_TRUE(view);
  EXPECT_FALSE(view->fill_grid);  // the grid is an analysis display
  EXPECT_EQ(shown, 1u);
  EXPECT_FALSE(TakeStatusView(info, shown, true, false, {}));  // shown already
  info.Version = 2;
  view = TakeStatusView(info, shown, true, true, {});
  ASSERT_TRUE(view);
  EXPECT_EQ(view->label, SearchLabel(info, {}));
  ASSERT_TRUE(view->fill_grid);
  ASSERT_EQ(view->rows.size(), 2u);
  EXPECT_EQ(view->rows[0].mark, "*");
  EXPECT_EQ(view->rows[1].mark, "");
  EXPECT_EQ(view->rows[1].eval, "<0.10");
  EXPECT_EQ(view->rows[1].line, "1.a3-b4");
}

TEST(BookDisplay, GridCommentAndLabel) {
  TOpenMoves moves;
  moves.moves.resize(2);
  moves.moves[0].move = "c3-d4!";
  moves.moves[0].stat = "+3-1=2";
  moves.moves[1].move = "a3-b4";
  TBookDisplay d = BookDisplay(moves, "russian.cbk", false, false, false);
  EXPECT_EQ(d.label, "russian.cbk");
  EXPECT_FALSE(d.info_panel);  // no comment away from the start: panel untouched
  ASSERT_TRUE(d.show_grid);
  EXPECT_EQ(d.rows[0], (std::pair<std::string, std::string>{"c3-d4!", "+3-1=2"}));
  EXPECT_EQ(d.rows[1].second, "");
  // Tournament mode hides the book while playing, not while analysing.
  EXPECT_FALSE(BookDisplay(moves, "", false, true, false).show_grid);
  EXPECT_TRUE(BookDisplay(moves, "", true, true, false).show_grid);
  // The start position clears the panel; a comment is always shown.
  EXPECT_EQ(BookDisplay(moves, "", false, false, true).info_panel, "");
  moves.openposcomm = "Old opening";
  EXPECT_EQ(BookDisplay(moves, "", false, false, false).info_panel, "Old opening");
  EXPECT_FALSE(BookDisplay(TOpenMoves{}, "", true, false, false).show_grid);

  EXPECT_TRUE(AtInitialPosition(StartPosition(kRussian), kThai));
  EXPECT_TRUE(AtInitialPosition(StartPosition(kCanadian), kCanadian));
  EXPECT_FALSE(AtInitialPosition(StartPosition(kRussian), kInternational));
}

}  // namespace
}  // namespace kelvra

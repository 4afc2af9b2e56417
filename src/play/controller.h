#pragma once

// The game controller without a display: modes, levels and time controls,
// the two clocks, the steps of the window's 25 ms timer, the end of a game,
// "Offer draw", switching the game type and the status bar texts. The window
// feeds in what it has read (requests, the time, the engine's state) and
// carries out the actions returned; nothing here talks to the engine or
// draws anything.
//
// Texts the window shows are given as numbers of the language table (the
// window looks them up there) or, where no entry exists, as fixed texts.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/book.h"
#include "game/game.h"
#include "play/engine_driver.h"

namespace kelvra {

// Language table numbers of the controller's texts.
namespace lang {
inline constexpr int kTime = 24;
inline constexpr int kMinutesGame = 27;
inline constexpr int kSetTime = 28;
inline constexpr int kMinutesGameFirst = 43;
inline constexpr int kStop = 44;
inline constexpr int kSecMove = 53;
inline constexpr int kBlackWins = 55;
inline constexpr int kWhiteWins = 56;
inline constexpr int kWhite = 57;
inline constexpr int kBlack = 58;
inline constexpr int kNewGame = 59;
inline constexpr int kDepth = 60;
inline constexpr int kLostByTime = 63;
inline constexpr int kSpeed = 64;
inline constexpr int kDraw = 148;
inline constexpr int kGrandmaster = 227;
inline constexpr int kMaster = 228;
inline constexpr int kCandidate = 229;
inline constexpr int kStart = 309;
}  // namespace lang

// A text of the language table by number.
using TTextOf = std::function<std::string(int)>;

// Language numbers of the game type names, by type code (0: none).
inline constexpr std::array<int, kGameTypeCount + 1> kGameTypeNameText = {
    0, 6, 7, 8, 9, 10, 11, 147, 133, 196, 197, 198, 244};

// ---------------------------------------------------------------- levels

struct TLevelItem {
  std::string_view text;  // menu text
  int text_number;        // language number of the menu text; 0: the text as it stands
  int depth;              // depth limit of the engine's move
};
inline constexpr std::array<TLevelItem, 6> kLevelItems = {{
    {"Grandmaster", lang::kGrandmaster, kLevelGrandmaster},
    {"Master", lang::kMaster, kLevelMaster},
    {"Candidate", lang::kCandidate, kLevelCandidate},
    {"1", 0, kLevel1},
    {"2", 0, kLevel2},
    {"3", 0, kLevel3},
}};
inline constexpr int kDefaultLevelItem = 0;

// --------------------------------------------------------- time controls

struct TTimeItem {
  std::string_view text;    // English menu text
  std::string_view prefix;  // the menu shows prefix + language text number text_number
  int text_number;
  bool per_move;           // a fixed time for every move (the clocks count up)
  std::int32_t period_cs;  // time of the period: the game or one move
};
inline constexpr std::array<TTimeItem, 12> kTimeItems = {{
    {"3 minutes", "3 ", lang::kMinutesGameFirst, false, 18000},
    {"5 minutes", "5 ", lang::kMinutesGame, false, 30000},
    {"10 minutes", "10 ", lang::kMinutesGame, false, 60000},
    {"30 minutes", "30 ", lang::kMinutesGame, false, 180000},
    {"60 minutes", "60 ", lang::kMinutesGame, false, 360000},
    {"1 sec", "1 ", lang::kSecMove, true, 100},
    {"3 sec", "3 ", lang::kSecMove, true, 300},
    {"5 sec", "5 ", lang::kSecMove, true, 500},
    {"10 sec", "10 ", lang::kSecMove, true, 1000},
    {"15 sec", "15 ", lang::kSecMove, true, 1500},
    {"30sec", "30 ", lang::kSecMove, true, 3000},
    {"Set time", "", lang::kSetTime, false, 0},
}};
inline constexpr int kDefaultTimeItem = 0;
inline constexpr int kSetTimeItem = 11;

// The fields of the "Set time" window.
struct TSetTime {
  int white_minutes = 3, white_seconds = 0;
  int black_minutes = 3, black_seconds = 0;
  int moves = 0;  // moves per period; 0: the whole game
  // Largest value a field takes (the spin boxes' range).
  static constexpr int kMaxField = 9999;
};

// The time control of a "Set time" choice: the per-period times, and both
// clocks at 0 (counting up) with moves per period, else at those times.
TTimeControl SetTimeControl(const TSetTime& set_time);

// The time control of a "Time" menu item (set_time for "Set time").
TTimeControl TimeControlOfItem(int item, const TSetTime& set_time = {});

// Labels of the "Set time" window's two sides: White's and Black's label
// numbers, exchanged for English and Pool, whose first player is "Black".
std::array<int, 2> SideLabelTexts(std::uint8_t type);

// Labels of the setup mode's "To move:" buttons: exchanged for English,
// and for Pool unless it is drawn with White at the bottom.
std::array<int, 2> ToMoveLabelTexts(std::uint8_t type, bool pool_white_bottom);

// The tournament name of a new game: "New Game 3 min" or, in a per-move
// control, "New Game 5 s / m" (with the moves per period when not 1).
std::string NewGameTournament(const TTimeControl& t, const std::string& new_game_text);

// ----------------------------------------------------------------- clocks

// The clock of the side to move runs while `running`; `last` is the time
// of the last reading in centiseconds.
struct TClock {
  bool running = false;
  std::int64_t last = 0;
  void Start(std::int64_t now) {
    running = true;
    last = now;
  }
  void Stop() { running = false; }
};

struct TClockStep {
  bool flag_fell = false;   // the side's time ran out on this reading
  bool result_set = false;  // and that decided the game (result 4 or 5)
};

// One reading of the running clock: the side to move's clock counts up
// with moves per period and down otherwise. A clock that runs out stops at
// 0; a game still without a result is lost on time (5 when White's flag
// fell, 4 when Black's).
TClockStep AdvanceClock(TClock& clock, TTimeControl& t, TDColor side, std::int64_t now,
                        std::uint8_t& result);

// The clock label: White's clock, a blank, Black's clock ("0:03:00 0:03:00").
std::string ClockLabel(const TTimeControl& t);

// ------------------------------------------------------------- status bar

// Tempo count: the rows White's men have advanced minus the rows Black's
// men have advanced.
int TempoCount(const TBoard& board, std::uint8_t type);

// Material panel: " 12 vs 12  (0)", "2+10 vs 1+11  (+3)".
std::string MaterialText(const TBoard& board, std::uint8_t type);

// Status panel 0: a blank and the type's name.
std::string TypePanelText(std::uint8_t type, const TTextOf& text_of);

// ------------------------------------------------------------ end of game

// What the end-of-game check knows about the position.
struct TEndCheckInput {
  std::uint8_t type = 0;
  bool black_to_move = false;
  bool has_legal_move = true;
  std::optional<int> edb_score{};  // endgame database result (side to move's view)
  bool draw_by_rule = false;       // repetition or the king-move rules
  std::uint8_t result = 0;         // the game's result so far
  bool play_mode = false;
  bool draw_message = false;  // show the draw message
  bool commit = false;        // store the result in the game
};

// What the check decides.
struct TEndCheck {
  int r = 0;                 // result code returned
  std::uint8_t result = 0;   // the game's result afterwards
  int draw_message = 0;      // language number to show (kDraw) or 0
  bool draw_in_box = false;  // the draw message in a message box, else the info panel
  int win_message = 0;       // kBlackWins / kWhiteWins in a message box, or 0
  bool rebuild_notation = false;
  bool stop_clock = false;
};

TEndCheck DecideEndOfGame(const TEndCheckInput& in);

// The input for the game's current position: type, side to move, legal
// moves, the draw rules and the result so far (no database score; the mode
// and message flags are the caller's).
TEndCheckInput EndCheckInputOf(const TGame& game);

// The message when the side to move has no move: "Black win!" when the
// first player is to move (shown as "Black" in English and Pool, so there
// the words are exchanged).
int NoMoveWinnerText(std::uint8_t type, bool black_to_move);

// True when the endgame databases may be asked about a position: at most 10
// pieces, both sides present, no capture for the side to move.
bool EdbProbeApplies(const TPieceCount& count, bool capture_pending);

// -------------------------------------------------------------- draw offer

enum class TDrawOffer { kIgnored, kDeclined, kAccepted };

// "Offer draw": ignored in analysis mode and after the game's end; accepted
// with at most 8 pieces on the board, the engine's last upper bound below 5
// and a coin (0 or 1) showing 1.
TDrawOffer OfferDraw(bool analysis_mode, std::uint8_t result, int pieces, int eval_max, int coin);

// ---------------------------------------------------- switching game type

struct TSwitchPlan {
  bool save_old_learning = false;    // save the old type's learning store ...
  std::string save_path;             // ... to this path (relative to the program folder)
  bool load_new_learning = false;    // and load the new type's
  bool reset_engine_tables = false;  // set the engine for the new type, empty the EDB cache
  bool new_game = false;             // the board size changed
  int type_name_text = 0;            // status panel 0: " " + this language text
};

// What switching from `current` (the game's type) to `code` does; the
// engine was last set up for `engine_type` (0 before the first switch).
// Afterwards, in every case: the engine and the game take the new type, its
// evaluation parameters and its book; the move tree is checked
// (kDamagedMovesQuestion); repaint, notation and book moves are refreshed.
TSwitchPlan PlanSwitchGameType(std::uint8_t current, std::uint8_t engine_type, std::uint8_t code,
                               bool keep_game);

inline constexpr std::string_view kDamagedMovesQuestion =
    "The Game contains wrong/damaged moves. Remove?";

// ------------------------------------------------------------- user moves

// Input on the board or by keys: in play mode not while the engine thinks.
bool BoardInputAllowed(bool engine_busy, bool analysis_mode);
// Navigation and view autoplay: not while an engine thread runs, except in
// analysis mode without a game analysis.
bool NavigationAllowed(bool engine_busy, bool analysis_mode, bool game_analysis_running);

// Enters the user's move after the current node (asking through `ui` when
// the node has other continuations), makes it on the board and passes the
// move to the other side. Returns the new node, or 0 when nothing changed.
int PlayUserMove(TGame& game, const TMove& move, const TGameUi& ui = {});

// What follows the user's move.
struct TAfterUserMove {
  std::optional<TMove> auto_capture;  // play this forced move after 200 ms
  bool start_thinking = false;        // the engine answers / the analysis restarts
  bool set_draw_panel = false;        // status panel 2 := draw_panel_text
  int draw_panel_text = 0;            // kDraw, or 0 for an empty panel
  bool book_refresh = false;
};
TAfterUserMove AfterUserMove(const TGame& game, bool analysis_mode, bool analysis_paused,
                             bool auto_capture_on);

// Interval of the automatic forced moves.
inline constexpr int kAutoCaptureDelayMs = 200;

// ---------------------------------------------------------- the controller

// Program-wide mode flags and menu states.
struct TModes {
  bool analysis = false;  // "Analysis/view mode"; false in "Play mode"
  bool analysis_paused = false;
  bool game_analysis = false;  // the whole-game analysis runs
  bool stop_request = false;   // "STOP!" ends game analysis, autoplay and matches
  bool view_autoplay = false;  // the notation advances every 50 ticks
  bool setup = false;          // the board is being set up
  bool reversed = false;       // board drawn upside down
  bool blind = false;          // "Blind play": pieces hidden
  bool tournament = false;     // "Tournament mode": engine status and book hidden in play mode
  bool extended = false;       // "Extended Analysis"
};

// Where the notation panel sits in each mode: top and the client height
// minus `bottom_margin` as its height.
struct TNotationPlace {
  int top;
  int bottom_margin;
};
inline constexpr TNotationPlace kPlayModePlace{95, 315};
inline constexpr TNotationPlace kAnalysisModePlace{62, 282};

// Actions of one timer tick, to be carried out in increasing bit order,
// each in its own exception guard (TimerStepError gives the guard's text).
enum TTickAction : std::uint32_t {
  kTickForward = 1u << 0,        // view autoplay: the forward command
  kTickRepaint = 1u << 1,        // redraw the board
  kTickShowTree = 1u << 2,       // notation: show the game tree
  kTickBuildTree = 1u << 3,      // notation: rebuild it from the game
  kTickReadHeader = 1u << 4,     // notation: re-read the header
  kTickBookMoves = 1u << 5,      // refresh the book display
  kTickStartButton = 1u << 6,    // stop button: "Start!" (309) in green
  kTickLostOnTime = 1u << 7,     // rebuild the notation, show "Lost by time!" (63)
  kTickClockLabel = 1u << 8,     // the clock label shows a new text
  kTickThreadMessage = 1u << 9,  // show the pending thread message
  kTickSearchInfo = 1u << 10,    // show the engine status (search label, root grid)
};

// Text of the message box for an exception in the step of an action.
std::string_view TimerStepError(TTickAction action);

// What the window has read for a tick. Requests are taken (read and cleared)
// by the window before the tick.
struct TTickInput {
  std::int64_t now = 0;          // centiseconds
  TDColor side_to_move = white;  // of the current game
  bool repaint = false;
  int notation = 0;  // request bits: 1 show, 16 rebuild, 256 header
  bool book_refresh = false;
  bool engine_finished = false;
  bool thread_message = false;    // a message is pending
  bool info_updated = false;      // the engine's status record changed
  bool timeout_messages = false;  // "Lost by time!" in a message box, else the info panel
  // The engine's end-of-game check stopped the clock (no legal move).
  bool engine_clock_stopped = false;
};

struct TTickResult {
  std::uint32_t actions = 0;
  std::string clock_label;           // with kTickClockLabel
  bool lost_on_time_in_box = false;  // with kTickLostOnTime
  bool Has(TTickAction a) const { return (actions & a) != 0; }
};

// The navigation commands of the notation: the buttons first, back,
// forward, last, and a click on a move of the notation.
enum class TNavigate { kFirst, kBack, kForward, kLast, kToMove };

struct TNavigationPlan {
  bool allowed = false;      // false: the command is ignored
  bool stop_first = false;   // ask the engine to stop before moving
  bool move = false;         // go to the target node
  bool start_after = false;  // restart the analysis on the new position
};

// Outcome of "Compute!" and "STOP!".
enum TCommandAction : std::uint32_t {
  kCmdSwapSides = 1u << 0,      // the names were exchanged, the board reversed:
                                // repaint, re-read the header, refresh the clock label
  kCmdStartThinking = 1u << 1,  // start the engine
  kCmdStopThinking = 1u << 2,   // ask the engine to stop
};

class TGameController {
 public:
  TModes modes;
  int level_item = kDefaultLevelItem;
  int time_item = kDefaultTimeItem;
  TSetTime set_time;
  TTimeControl time = TimeControlOfItem(kDefaultTimeItem);
  TClock clock;

  // Depth limit of the engine's moves.
  int Depth() const;

  void SelectLevel(int item);
  // Ticks a "Time" menu item and applies its time control.
  void SelectTime(int item);
  // "OK" of the "Set time" window: ticks "Set time" and applies it.
  void ApplySetTime(const TSetTime& fields);
  // A new game: both clocks from the ticked item again, the clock stopped,
  // "Reversed" and "Blind play" off.
  void NewGame();

  // "Analysis/view mode": the clock stops; the analysis counts as paused
  // unless the engine is thinking.
  TNotationPlace EnterAnalysisMode(bool engine_busy);
  // "Play mode": view autoplay ends; a running search goes on.
  TNotationPlace EnterPlayMode();
  // "Tournament mode" toggled; true when the search label and the book grid
  // are to be emptied (it became checked).
  bool ToggleTournamentMode();
  // Whether the engine status is shown.
  bool ShowsEngineStatus() const { return modes.analysis || !modes.tournament; }

  // "Compute!": in play mode before the first move of a game without a
  // result the engine takes the first move: the clocks and the player names
  // are exchanged and the board turned. In analysis mode the pause ends.
  std::uint32_t Compute(TGame& game);
  // "STOP!": with the engine thinking, pause, stop it, raise the stop
  // request and stop the clock; otherwise "Compute!".
  std::uint32_t StopButton(TGame& game, bool engine_busy);
  // "Extended Analysis" toggled: the check, the engine's AnalyseAll and the
  // root-move grid follow modes.extended; true when the engine is thinking
  // and must be restarted to see it.
  bool ToggleExtendedAnalysis(bool engine_busy);
  // The view-autoplay button; false when it is ignored.
  bool ToggleViewAutoplay(bool engine_busy);
  // A navigation command; `has_target` is false when there is no node to go
  // to (forward at the end of a line, which also ends view autoplay).
  TNavigationPlan Navigate(TNavigate command, bool engine_busy, bool has_target);

  // The engine is started: its clock runs from now.
  void EngineStarted(std::int64_t now) { clock.Start(now); }

  // One tick of the 25 ms timer. Returns no actions while the previous
  // tick is still being carried out (call TickDone when it is).
  TTickResult Tick(const TTickInput& in, TGame& game);
  void TickDone() { in_tick_ = false; }

  // The last clock label handed out.
  const std::string& ShownClockLabel() const { return clock_label_; }

 private:
  int autoplay_counter_ = 0;
  bool in_tick_ = false;
  std::string clock_label_;
};

// The search label of the engine status, with the words "Depth", "Speed"
// and "Time" from the language table: engine and parameter set, depth and
// root move, speed, time, endgame database use ("EDB n/a" without hits),
// then the score and the line of the best move. Lines end with "\r".
std::string SearchLabel(const TAnalysisInfo& info, const TTextOf& text_of);

// What the window shows of the engine's status record.
struct TStatusView {
  std::string label;       // the search label; also cell (2, 0) of the root-move grid
  bool fill_grid = false;  // analysis mode with root moves: the grid gets rows.size() + 1 rows
  std::vector<TRootGridRow> rows;  // rows 1.. of the grid
};

// The status to show when the record changed since the version last shown
// and the status is shown (analysis mode, or "Tournament mode" off); then
// shown_version takes the record's version.
std::optional<TStatusView> TakeStatusView(const TAnalysisInfo& info, std::uint64_t& shown_version,
                                          bool analysis_mode, bool tournament_mode,
                                          const TTextOf& text_of);

// The book display beside the notation.
struct TBookDisplay {
  std::string label;  // the book's file name, empty without a book
  // The position's book comment for the info panel; also an empty one at an
  // initial position, to clear the panel. Nothing: leave the panel alone.
  std::optional<std::string> info_panel;
  bool show_grid = false;
  std::vector<std::pair<std::string, std::string>> rows;  // move text, statistics
};
// True at the initial position of the type's board size, where the book
// display clears the info panel.
bool AtInitialPosition(const TBoard& board, std::uint8_t type);
TBookDisplay BookDisplay(const TOpenMoves& moves, std::string_view book_file_name,
                         bool analysis_mode, bool tournament_mode, bool initial_position);

}  // namespace kelvra

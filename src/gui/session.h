#pragma once

// The desktop program's state without a display: settings, language, log,
// the engine settings of every type, the learning store, the opening book,
// the open games and the game controller, with the start-up and close
// sequences and the game commands that need no window. The windows build on
// it; tests drive it directly.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app_log.h"
#include "app/ini_file.h"
#include "app/language.h"
#include "app/settings.h"
#include "db/ballots.h"
#include "engine/book.h"
#include "engine/engine_params.h"
#include "engine/learn.h"
#include "game/codepage.h"
#include "game/game.h"
#include "game/notation.h"
#include "gui/engine_link.h"
#include "play/controller.h"
#include "render/board_picture.h"

namespace kelvra::gui {

inline constexpr const char* kConfigFileName = "kelvra36.ini";
inline constexpr const char* kLogFileName = "kelvra36.log";

// One item of the "Window" menu: tag -1 "New", -2 "Close", -3 a separator,
// else the slot index.
struct TWindowMenuItem {
  int tag = 0;
  std::string text;  // 8-bit text
  bool checked = false;
};

class TSession {
 public:
  TSession();
  ~TSession();
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  // The start-up sequence on a program folder: log, configuration, language,
  // parameter files, learning, book, endgame folder, the first new game.
  // Problems with files never stop it: each is logged once and kept in
  // Problems() for the info panel; defaults apply.
  void Init(const std::filesystem::path& program_folder);
  const std::vector<std::string>& Problems() const { return problems_; }

  // The close sequence after the save question: the engine stopped, every
  // setting stored, the configuration file written, the learning store
  // exported, the log closed. False (with the reason) when the
  // configuration file could not be written.
  bool Close(std::string* error = nullptr);

  // Texts of the language table.
  const std::string& Text(int n) const { return language.Text(n); }
  // 8-bit text of the program to UTF-8 for display.
  std::string ToUtf8(std::string_view text);

  // ----------------------------------------------------------- games
  TGame& Game() { return games_[static_cast<std::size_t>(current_)]; }
  const TGame& Game() const { return games_[static_cast<std::size_t>(current_)]; }
  std::uint8_t Type() const { return Game().Header.TypeOfGame; }
  int CurrentSlot() const { return current_; }
  int SlotCount() const { return static_cast<int>(games_.size()); }
  bool SlotClosed(int slot) const { return games_[static_cast<std::size_t>(slot)].Closed; }

  // A new game in the current slot (no save question: the window asks):
  // kind 0 plain, 1 from a "2-move" ballot, 2 from a "Full" ballot (8 x 8
  // types with ballot files; others start plain). The names, tournament and
  // date follow the new-game rules in every case.
  TBallotLoad NewGame(int kind = 0);
  // Puts a game into the current slot, switching to its type when it is
  // another, and shows it from its viewing start.
  void LoadGame(const TGame& game);
  // The "Window" menu and its commands.
  std::vector<TWindowMenuItem> WindowMenu() const;
  void WindowCommand(int tag);

  // Switches the game type (the engine stopped first). keep_game keeps the
  // current game when the board size changes. Returns the plan carried out.
  TSwitchPlan SwitchGameType(std::uint8_t code, bool keep_game);

  // The engine settings of the current type.
  TEngineParams& Params() { return params_[Type()]; }
  TEngineParams& ParamsOf(std::uint8_t type) { return params_[type]; }

  // Notation settings of the configuration.
  NotationOptions Notation() const;
  // The four configured piece pictures; a relative path counts from the
  // program folder, so the shipped sets are found whatever the working folder.
  render::TPieceFiles PieceFiles() const;
  int NotationStyle() const { return settings.Integer(TSetting::Notation); }
  std::string CaptureSign() const { return settings.Integer(TSetting::TakeChar) ? "x" : ":"; }

  // The main line as text, one move after another with move numbers.
  std::string MainLineText() const;
  // The highlighted squares of the current move (empty when off or at the start).
  std::vector<int> Highlight() const;

  // Legal moves of the current position as the user may choose them.
  TMoveList LegalMoves() const;

  // The opening book of the current type and the book moves of the current
  // position (looked up again by RefreshBook).
  void RefreshBook();
  const TOpenMoves& BookMoves() const { return book_moves_; }
  // The open book of the current type (the grid's sign menu writes into it).
  TBook& Book() { return book_; }
  std::string BookFileName() const;
  // Opens the current type's book again (a new path or new book limits).
  void ReopenBook();

  // Starts the engine on the current game with the controller's settings.
  void StartThinking(std::int64_t now);
  // Applies what the engine did when it finished: its move (play mode, while
  // the game stands at the position searched), then the end-of-game check.
  TThinkOutcome FinishEngine();

  TSettings settings;
  TIniFile ini;
  TLanguageTable language;
  TAppLog log;
  TGameController ctl;
  std::unique_ptr<TLearnStore> learn;
  std::unique_ptr<TEngineLink> engine;
  std::filesystem::path folder;

 private:
  void Problem(const std::string& text);
  void OpenBook();

  std::vector<std::string> problems_;
  std::array<TEngineParams, kGameTypeCount + 1> params_{};
  std::vector<TGame> games_;
  int current_ = 0;
  std::uint8_t engine_type_ = 0;
  TBook book_;
  TOpenMoves book_moves_;
  TCodePageConverter cp_;
};

// The program folder: --home or KELVRA_HOME when given, else the
// executable's folder when it holds the shipped data, else the source tree's
// data. A given folder without the shipped data is seeded with a copy of it.
std::filesystem::path ResolveProgramFolder(const std::string& home);

}  // namespace kelvra::gui

#pragma once

// The desktop program's one way to the engine. Every call into the engine
// goes through this class, so the window never touches the driver itself.
// The engine always works on a copy of the game taken when it starts; the
// window applies the engine's move to its own game when the engine has
// finished. Nothing here blocks except StopAndWait.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/engine_params.h"
#include "engine/learn.h"
#include "game/game.h"
#include "play/controller.h"
#include "play/engine_driver.h"

namespace kelvra::gui {

// What the window asks the engine to do.
struct TLinkRequest {
  bool analysis = false;  // analyse the position, else play a move
  bool extended = false;  // every root move gets an exact score
  int level = kLevelGrandmaster;
  TTimeControl time = SuddenDeath(18000);
};

// What the engine left when it finished.
struct TLinkResult {
  std::optional<TMove> move;  // the move it played (play mode)
  std::uint8_t result = 0;    // the game's result code after its end-of-game check
  // The position the engine searched.
  int game_pos = -1;
  TBoard position{};
  TDColor side_to_move = white;
};

class TEngineLink {
 public:
  TEngineLink(std::int64_t hash_megabytes, TLearnStore* learn);
  ~TEngineLink();
  TEngineLink(const TEngineLink&) = delete;
  TEngineLink& operator=(const TEngineLink&) = delete;

  // Settings that outlive one search.
  void SetThreads(int threads);
  void SetEdb(const std::string& ed_path, const std::filesystem::path& program_folder);
  void SetBook(TBookHook hook);
  void SetNotation(const TDriverNotation& notation);
  void SetLearning(bool root_learning);
  // The engine's tables for a game type: the endgame cache is emptied.
  void SwitchType(std::uint8_t type);
  void ClearHash();
  void SetHashReplace(bool replace);

  // Starts the engine on a copy of the game (stopping a running search
  // first).
  void Start(const TGame& game, const TEngineParams& params, const TLinkRequest& request);
  // Asks the search to stop; returns at once.
  void Stop();
  // Stops the search and waits until the engine is idle.
  void StopAndWait();
  bool Busy() const;

  // True once after the engine finished; then Result() tells what it did.
  bool TakeFinished();
  // What the engine did, for `game`: its move only while the game is still
  // at the position the engine started from (a game changed meanwhile,
  // another game or a new one, never gets a move meant for another
  // position).
  TLinkResult Result(const TGame& game) const;

  // The engine's status for the window when it changed and is to be shown.
  std::optional<TStatusView> TakeStatus(bool analysis_mode, bool tournament_mode,
                                        const TTextOf& text_of);
  // The last score bounds of the engine (for "Offer draw").
  TEval LastEval();
  // A message posted by the engine: text and whether it goes to the info panel.
  bool TakeMessage(std::string& text, bool& info_panel);
  // The engine asked for the book display to be refreshed.
  bool TakeBookRefresh();

 private:
  // Applies changed options once the engine is idle.
  void ApplyOptions();
  // Plays the finished search's move on the engine's copy of the game and
  // runs the end-of-game check there, keeping its message for TakeMessage.
  void Finish();

  TEngineOptions options_;
  bool options_changed_ = false;
  std::unique_ptr<TEngineDriver> driver_;
  TGame work_;  // the copy of the game the engine was started on
  bool analysis_ = false;
  TLinkResult result_;
  std::string message_;
  bool message_pending_ = false;
  bool message_info_ = false;
  bool book_refresh_ = false;
  std::uint64_t shown_version_ = 0;
  std::int64_t shown_elapsed_ = 0;
};

}  // namespace kelvra::gui

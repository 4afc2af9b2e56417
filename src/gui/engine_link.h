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

// What the engine is asked to do.
struct TEngineRequest {
  bool analysis = false;  // analyse the position, else play a move
  bool extended = false;  // every root move gets an exact score
  int level = kLevelGrandmaster;
  TTimeControl time = SuddenDeath(18000);
};

// What the engine left when it finished.
struct TEngineResult {
  std::optional<TMove> move;  // the move it played (play mode)
  std::uint8_t result = 0;    // the game's result code after its end-of-game check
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
  void Start(const TGame& game, const TEngineParams& params, const TEngineRequest& request);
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
  TEngineResult Result(const TGame& game) const;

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
  TLearnStore* learn_;
  std::unique_ptr<TEngineDriver> driver_;
  std::unique_ptr<TGame> work_;  // the engine's copy of the game
  int start_node_ = 0;
  std::size_t start_size_ = 0;
  TBoard start_board_{};
  // Interval of the live time and speed while the engine thinks.
  static constexpr std::int64_t kLiveStatusCs = 20;
  std::int64_t last_status_cs_ = 0;
  TDColor start_side_ = white;
};

}  // namespace kelvra::gui

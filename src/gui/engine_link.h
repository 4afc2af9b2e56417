#pragma once

// The desktop program's one way to the engine. Every call into the engine
// goes through this class, so the window never touches the engine object
// itself. The engine always works on a copy of the game taken when it
// starts; the window applies the engine's move to its own game when the
// engine has finished, and only while that game still stands at the
// position searched. Nothing here blocks except StopAndWait.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_params.h"
#include "engine/learn.h"
#include "game/game.h"
#include "play/controller.h"
#include "play/engine_driver.h"

namespace kelvra::gui {

// What the engine is asked to do.
struct TThinkRequest {
  bool analysis = false;  // analyse the position, else play a move
  bool extended = false;  // every root move gets an exact score
  int level = kLevelGrandmaster;
  TTimeControl time = SuddenDeath(18000);
};

// What finishing did to the window's game.
struct TThinkOutcome {
  bool moved = false;  // the engine's move was entered
  TGameEnd end;        // the end-of-game check afterwards (result, message)
  std::string error;   // a failure inside the engine
};

class TEngineLink {
 public:
  TEngineLink(std::int64_t hash_megabytes, TLearnStore* learn);
  ~TEngineLink();
  TEngineLink(const TEngineLink&) = delete;
  TEngineLink& operator=(const TEngineLink&) = delete;

  // Settings that outlive one search; each stops the engine first.
  void SetThreads(int threads);
  void SetEdb(const std::string& ed_path, const std::filesystem::path& program_folder);
  // Megabytes of endgame files kept in memory (the cache is emptied).
  void SetEdbMemory(int megabytes);
  void SetBook(TBookHook hook);
  void SetNotation(const TDriverNotation& notation);
  void SetLearning(bool root_learning);
  // "Use learning base": whether the search reads the learning store.
  void SetUseLearning(bool use);
  void SetHashReplace(bool replace);
  // The engine's tables for another game type: emptied.
  void SwitchType(std::uint8_t type);
  void ClearHash();

  // The transposition table at another size: the engine object is made
  // anew with the same settings (the table starts empty).
  void SetHashSize(std::int64_t megabytes);

  // Runs a long job on the engine's thread (game analysis, autoplay); the
  // job searches through the engine object it is given and ends early when
  // the engine's StopRequested turns true (Stop). Finish ignores a job: the
  // job hands its results over itself.
  void RunJob(std::function<void(TEngineDriver&)> job);

  // Starts the engine on a copy of the game (stopping a running search
  // first).
  void Start(const TGame& game, const TEngineParams& params, const TThinkRequest& request);
  // Asks the search to stop; returns at once.
  void Stop();
  // Stops the search and waits until the engine is idle.
  void StopAndWait();
  bool Busy() const;

  // True once after the engine finished a search.
  bool TakeFinished();
  // Enters the finished engine's move into `game` when it still stands at
  // the position searched (play mode), then checks the game's end.
  TThinkOutcome Finish(TGame& game, bool play_mode);

  // The engine's status for the window when it changed and is to be shown;
  // while the engine thinks at least every kLiveStatusCs (time and speed
  // move on within a long root move).
  std::optional<TStatusView> TakeStatus(bool analysis_mode, bool tournament_mode,
                                        const TTextOf& text_of);
  // The line of root move `row` (1-based) as last shown, with the node of
  // the position it starts from; empty when there is none.
  std::vector<TMove> ShownLine(int row, int& from_node) const;
  // The last score bounds of the engine (for "Offer draw").
  TEval LastEval() const;
  // The endgame cache's counters and its memory limit in megabytes.
  TEdbCounters EdbCounters() const;
  int EdbMegabytes() const { return options_.edb_megabytes; }

  static constexpr std::int64_t kLiveStatusCs = 20;

 private:
  void Update();

  TEngineOptions options_;
  std::unique_ptr<TEngineDriver> driver_;
  bool analysing_ = false;
  bool job_ = false;  // the last work started was a job
  std::uint64_t shown_version_ = 0;
  std::int64_t last_shown_cs_ = 0;
  std::vector<std::vector<TMove>> shown_lines_;
  int shown_node_ = -1;
};

}  // namespace kelvra::gui

#pragma once

// An outside engine that speaks Hub, run as a child process: version 2
// (`id`/`param`/`wait`, `pos`/`level`/`go`, `done`) or the early line-based
// form (`name ...`/`wait`, `pos`/`move`/`time`/`go`, `move ...`), chosen by
// how the engine answers `hub`. Every answer is checked: a child that crashes,
// stops answering, overruns its time by more than the margin or answers an
// illegal move fails the request with the reason, and the next game starts
// it anew.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "game/game.h"
#include "protocol/child_process.h"

namespace kelvra {

// "hub:PATH[,arg...]": the program and its arguments.
struct THubEngineCommand {
  std::string path;
  std::vector<std::string> args;
};
// nullopt when the text does not start with "hub:" or names no program.
std::optional<THubEngineCommand> ParseHubEngineCommand(std::string_view text);

// One progress line of the engine.
struct THubInfo {
  int depth = 0;
  std::optional<double> score;  // in men, from the side to move
  std::uint64_t nodes = 0;
  double seconds = 0;
  double mnps = 0;
  std::string pv;  // as the engine wrote it
};

// What limits a search. Times in seconds; 0 leaves a limit out.
struct THubLimits {
  double move_time = 0;  // this move
  double time_left = 0;  // the engine's clock (with moves: until the next period)
  int moves = 0;
  double increment = 0;
  int depth = 0;
  bool analyse = false;  // `go analyze`: no book, a single legal move searched too
};

enum class THubFailure {
  None,
  Start,        // the program did not start or did not finish the handshake
  Crash,        // it ended (or closed its output) during the game
  Hang,         // no answer after the time and the margin, even after `stop`
  TimeOverrun,  // an answer, but later than the time plus the margin
  IllegalMove,  // the answer names no legal move
  Protocol,     // an answer without a move
  Stopped,      // our own stop request (Ctrl+C): not the engine's fault
};

struct THubMoveResult {
  THubFailure failure = THubFailure::None;
  std::string reason;  // for a failure: why, in words
  TMove move;
  std::string move_text;
  double seconds = 0;  // from `go` to the answer
  THubInfo last_info;  // the last progress line (depth 0 when none)
};

struct THubOptions {
  THubEngineCommand program;
  // Run in this folder; empty: the folder of the program (engines read
  // their data files from there).
  std::filesystem::path folder;
  std::chrono::milliseconds handshake_timeout{10000};
  std::chrono::milliseconds init_timeout{120000};
  // An answer later than the limit plus this margin loses the game.
  double margin_seconds = 1.0;
  // After `stop` at the deadline, how long the engine has to answer.
  double stop_grace_seconds = 2.0;
  // `set-param` lines sent before init, each only when the engine lists that
  // parameter (version 2); the early form gets none.
  std::vector<std::pair<std::string, std::string>> params;
  std::uint8_t type = kInternational;
  const std::atomic<bool>* cancel = nullptr;  // polled while waiting
  // Every line exchanged ("> " sent, "< " received), for a log; may be empty.
  std::function<void(const std::string&)> trace;
};

class THubEngine {
 public:
  explicit THubEngine(THubOptions options);
  ~THubEngine();
  THubEngine(const THubEngine&) = delete;
  THubEngine& operator=(const THubEngine&) = delete;

  // Starts the program, the handshake and `init`; empty on success, else why.
  std::string Start();
  // The engine's name from its handshake (the program's file name until then).
  const std::string& Name() const { return name_; }
  bool Early() const { return early_; }
  bool Running() const { return child_.Running(); }

  // Tells the engine a new game starts; restarts it when it is not running.
  // Empty on success.
  std::string NewGame();

  // A move for the game's current position (the engine gets the game's start
  // position and the moves played since). on_info receives every progress line.
  THubMoveResult Think(const TGame& game, const THubLimits& limits,
                       const std::function<void(const THubInfo&)>& on_info = {});

  // `quit`, then ends the process (killed when it does not end soon).
  void Quit();

 private:
  bool Send(const std::string& line);
  // Reads one line until the deadline (or the cancel flag); Closed, Timeout
  // or Line.
  TLineReader::TStatus Receive(std::string& line, std::chrono::steady_clock::time_point deadline,
                               bool& cancelled, bool watch_cancel = true);
  std::string Fail(const std::string& what);
  std::optional<THubInfo> ParseInfo(const std::string& line) const;

  THubOptions options_;
  TChildProcess child_;
  std::string name_;
  bool early_ = false;
  bool started_once_ = false;
};

// A game's moves from its start position to its current node.
std::vector<TMove> MovesToCurrent(const TGame& game);

}  // namespace kelvra

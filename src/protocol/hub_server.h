#pragma once

// Our engine behind the Hub protocol (version 2): the lines a GUI sends go
// to HandleLine, the answers leave through the `send` callback, and Poll
// (called every few milliseconds) sends the progress lines and the move of a
// search that runs on the engine's thread. Every line is checked; a line
// that cannot be obeyed gets an `error` line and changes nothing.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/book.h"
#include "engine/engine_params.h"
#include "game/game.h"
#include "play/engine_driver.h"

namespace kelvra {

struct THubServerOptions {
  std::uint8_t type = kInternational;
  std::filesystem::path program_folder;          // EvalFunc/ and ED/ are found there
  std::function<void(const std::string&)> send;  // one line, without its line end
  std::string version = "0.1";
};

class THubServer {
 public:
  explicit THubServer(THubServerOptions options);
  ~THubServer();
  THubServer(const THubServer&) = delete;
  THubServer& operator=(const THubServer&) = delete;

  // One line of the GUI; false once `quit` arrived.
  bool HandleLine(std::string_view line);
  // Sends what the running search has to say; call it often.
  void Poll();
  bool Searching() const { return searching_; }
  // Stops a running search and waits for it (without sending `done`).
  void Shutdown();

 private:
  void Error(const std::string& message);
  void Send(const std::string& line);
  void Hello();
  void SetParam(const std::string& name, const std::string& value);
  void Init();
  void Position(const std::string& pos, const std::string* moves);
  void Level(const struct THubLine& line);
  void Go(const std::string& mode);
  void FinishSearch();
  void PonderHit();

  THubServerOptions options_;
  std::uint8_t type_;
  // Settings (set-param), used at init.
  int threads_ = 1;
  int hash_mb_ = 128;
  std::string book_path_, edb_folder_, params_file_;
  bool initialised_ = false;
  std::unique_ptr<TEngineDriver> driver_;
  std::unique_ptr<TEngineParams> params_;
  std::unique_ptr<TBook> book_;
  TBookHook book_hook_;

  std::unique_ptr<TGame> game_;  // the position of `pos`; null before one
  // Limits of `level`.
  double move_time_ = 0, time_left_ = 0, increment_ = 0;
  int moves_ = 0, depth_ = 0;
  std::uint64_t nodes_ = 0;
  bool infinite_ = false;

  bool searching_ = false;
  // `go ponder`: the search runs without a clock until `ponder-hit` (then it
  // gets the move's budget from that moment) or `stop`. A search that ends
  // by itself while pondering holds its answer until one of them arrives.
  bool pondering_ = false;
  bool ponder_finished_ = false;
  std::int64_t after_hit_cs_ = 0;  // the budget after ponder-hit (0: none)
  std::int64_t hit_at_cs_ = -1;    // when ponder-hit arrived (-1: not yet)
  std::mutex info_mutex_;
  std::vector<std::string> pending_;  // info lines from the engine's thread
};

}  // namespace kelvra

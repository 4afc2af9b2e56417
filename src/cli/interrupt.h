#pragma once

// Ctrl+C and SIGTERM for the long commands: one handler sets a flag, the
// commands poll it at their safe points and end with exit code 130. A second
// signal ends the program at once (for commands that have no safe point).

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace kelvra::cli {

inline constexpr int kExitInterrupted = 130;

// Installs the SIGINT/SIGTERM handler (once; later calls do nothing).
void InstallInterruptHandler();

// The flag the handler sets; commands poll it and hand it to the libraries
// as their cancel flag.
std::atomic<bool>& InterruptFlag();

inline bool InterruptRequested() {
  return InterruptFlag().load(std::memory_order_relaxed);
}

// While it lives, calls `stop` once when a signal arrives (polled every
// 20 ms on a thread of its own): for work that blocks, like a search.
class StopOnInterrupt {
 public:
  explicit StopOnInterrupt(std::function<void()> stop);
  ~StopOnInterrupt();
  StopOnInterrupt(const StopOnInterrupt&) = delete;
  StopOnInterrupt& operator=(const StopOnInterrupt&) = delete;

 private:
  std::jthread watcher_;
};

// Thrown by a command that stopped at a safe point after a signal; the text
// (one line) says what was kept and how to go on.
struct Interrupted : std::runtime_error {
  explicit Interrupted(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace kelvra::cli

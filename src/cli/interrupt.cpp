#include "cli/interrupt.h"

#include <signal.h>

#include <chrono>

namespace kelvra::cli {
namespace {

std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void OnInterrupt(int) {
  g_interrupted.store(true, std::memory_order_relaxed);
}

}  // namespace

void InstallInterruptHandler() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // Restart interrupted reads and writes: the commands notice the flag
    // at their next safe point instead of seeing failed I/O. The handler
    // serves once: a second signal ends at once a command without safe points.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    return true;
  }();
  (void)installed;
}

std::atomic<bool>& InterruptFlag() {
  return g_interrupted;
}

StopOnInterrupt::StopOnInterrupt(std::function<void()> stop)
    : watcher_([stop = std::move(stop)](std::stop_token done) {
        while (!done.stop_requested()) {
          if (InterruptRequested()) {
            stop();
            return;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      }) {}

StopOnInterrupt::~StopOnInterrupt() = default;

}  // namespace kelvra::cli
